// The page of `vozur run --web`, served with Boost.Beast: HTTP for the page's own files, one WebSocket
// per open page for everything live. Two threads meet here: the terminal's, which runs the program and
// asks for the next step whenever it waits, and the server's, which owns every connection. They share
// only the inbox of steps (a lock) and the messages the terminal's thread hands over (posted to the
// server's thread), so no connection ever touches the terminal and no step bypasses the session.
#include "WebFront.h"

#include "platform/emulator.h"
#include "platform/emulator_indicators.h"
#include "zivov.h"

#include <utility> // before Boost 1.74's asio, which uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vozur {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// What the page may send at once: a photo of a label, not a film.
constexpr size_t kMaxPicture = 8u << 20;
// The page's own files are small; anything larger in the folder is not one of them.
constexpr off_t kMaxServedFile = 4 << 20;
// Log lines a page opened late is shown first.
constexpr size_t kLogHistory = 2000;

std::string RandomToken() {
    std::random_device random; // the kernel's random source
    std::string token;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        uint32_t word = random();
        for (int j = 0; j < 8; ++j, word >>= 4)
            token += kHex[word & 15];
    }
    return token;
}

// Compares every byte whatever the first difference, so that the time taken tells nothing of the token.
bool SameToken(std::string_view given, std::string_view token) {
    if (given.size() != token.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

// The value of `name` in a query ("a=1&token=x") or a cookie header ("a=1; token=x").
std::string FindValue(std::string_view text, std::string_view name, char separator) {
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(separator, at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(at, end - at);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
        at = end + 1;
    }
    return "";
}

const char* ContentType(const std::string& name) {
    auto ends = [&](const char* ext) {
        size_t n = std::strlen(ext);
        return name.size() >= n && name.compare(name.size() - n, n, ext) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

// A name of a file directly in the web folder: letters, digits, '.', '-', '_', not starting with a
// dot. Anything else (a slash, "..", an escape) names no file of the page.
bool PlainName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name[0] == '.') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

// The bytes of a regular file of the folder; nullopt when there is none by that name. A link is not
// followed, so nothing outside the folder is reached through one.
std::optional<std::string> ReadServedFile(const fs::path& folder, const std::string& name) {
    int fd = open((folder / name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxServedFile) {
        std::string data(static_cast<size_t>(info.st_size), '\0');
        ssize_t got = read(fd, data.data(), data.size());
        if (got == static_cast<ssize_t>(data.size())) bytes = std::move(data);
    }
    close(fd);
    return bytes;
}

const char* KindName(zivov::WaitKind kind) {
    switch (kind) {
    case zivov::WaitKind::Event: return "event";
    case zivov::WaitKind::Question: return "question";
    case zivov::WaitKind::Sleep: return "sleep";
    case zivov::WaitKind::Scan: return "scan";
    case zivov::WaitKind::Ended: return "ended";
    case zivov::WaitKind::Key: return "key";
    case zivov::WaitKind::Choice: return "choice";
    case zivov::WaitKind::Date: return "date";
    case zivov::WaitKind::Field: return "field";
    case zivov::WaitKind::Port: return "port";
    }
    return "event";
}

struct Message {
    std::string bytes;
    bool binary = false; // the screen; everything else is a JSON text
};
using MessagePtr = std::shared_ptr<const Message>;

class Front;

// One open page: a WebSocket that the server's thread reads and writes.
class Peer : public std::enable_shared_from_this<Peer> {
  public:
    Peer(tcp::socket socket, Front& front) : ws_(std::move(socket)), front_(front) {}
    void Accept(http::request<http::string_body> request);
    // Queues a message; a screen not yet on its way is replaced by a newer one, so a slow page skips
    // pictures instead of falling behind.
    void Send(MessagePtr message);
    bool Open() const { return open_; }

  private:
    void Read();
    void Write();

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<MessagePtr> queue_;
    bool writing_ = false;
    bool open_ = false;
    Front& front_;
};

class Front final : public WebFront {
  public:
    Front(std::string host, fs::path folder) : acceptor_(io_), host_(std::move(host)), folder_(std::move(folder)) {}

    bool Bind(const std::string& address, int port, std::string* error) {
        beast::error_code ec;
        net::ip::address ip = net::ip::make_address(address == "localhost" ? "127.0.0.1" : address, ec);
        if (ec) {
            *error = "--web: '" + address + "' is not an address to listen on";
            return false;
        }
        tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            *error = "--web: cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
            return false;
        }
        port_ = acceptor_.local_endpoint().port();
        token_ = RandomToken();
        // From now on, not from the first wait: the program may light the LED before it first waits, and
        // a page opened then still shows it (messages wait for the server's thread to run).
        zivov::SetIndicatorSink([this](const zivov::IndicatorSignal& s) {
            Publish(Text({{"type", "indicator"}, {"device", s.device}, {"on", s.on}, {"colour", s.colour},
                          {"onTime", s.onTime}, {"offTime", s.offTime}, {"loopCount", s.loopCount},
                          {"pitch", s.pitch}, {"volume", s.volume}, {"muted", s.muted}}));
        });
        return true;
    }

    std::string Url() const override {
        std::string host = host_;
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        return "http://" + host + ":" + std::to_string(port_) + "/?token=" + token_;
    }

    void Start() override {
        if (started_) return;
        started_ = true;
        char pattern[] = "/tmp/vozur-web-XXXXXX";
        if (mkdtemp(pattern)) pictures_ = pattern; // mode 0700: only this user reads what was dropped
        Accept();
        thread_ = std::thread([this] { io_.run(); });
        thread_.detach(); // the session ends the process; the server goes with it
    }

    Item Next(const zivov::WaitRequest& request, std::optional<int64_t> waitMs) override {
        Start();
        ShowTerminal(&request);
        std::unique_lock lock(mutex_);
        auto arrived = [this] { return !inbox_.empty(); };
        if (waitMs) {
            if (!arrivedSignal_.wait_for(lock, std::chrono::milliseconds(*waitMs), arrived)) return {Item::Idle, ""};
        } else {
            arrivedSignal_.wait(lock, arrived);
        }
        Item item = std::move(inbox_.front());
        inbox_.pop_front();
        return item;
    }

    void Logged(const std::string& line) override {
        Publish(Text({{"type", "log"}, {"line", line}}));
    }

    void Say(const std::string& text) override {
        Publish(Text({{"type", "said"}, {"text", text}}));
    }

    void Close(const std::string& why) override {
        if (!started_) return;
        ShowTerminal(nullptr);
        Publish(Text({{"type", "ended"}, {"text", why}}));
        // The last screen and the reason reach the page before the process ends (a page that does not
        // read is not waited for long).
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while ((pending_.load() > 0 || posted_.load() > 0) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!pictures_.empty()) {
            std::error_code ignored;
            fs::remove_all(pictures_, ignored);
        }
    }

    // ---- the server's thread ----

    // What a page that opens is shown first: the screen, the state, the log so far.
    void Greet(const std::shared_ptr<Peer>& peer) {
        peers_.push_back(peer);
        if (screen_) peer->Send(screen_);
        if (state_) peer->Send(state_);
        for (const MessagePtr& line : history_)
            peer->Send(line);
        for (const auto& [device, signal] : indicators_)
            peer->Send(signal);
        if (ended_) peer->Send(ended_);
    }

    void Received(const std::string& bytes, bool binary) {
        Item item;
        if (binary) {
            if (pictures_.empty() || bytes.empty()) return;
            fs::path file = fs::path(pictures_) / ("picture-" + std::to_string(++pictureCount_));
            std::FILE* out = std::fopen(file.c_str(), "wb");
            if (!out) return;
            bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            if (std::fclose(out) != 0 || !written) return;
            item = {Item::Picture, file.string()};
        } else {
            Json message = Json::parse(bytes, nullptr, false);
            if (!message.is_object()) return;
            if (message.value("end", false)) {
                item = {Item::End, ""};
            } else if (auto step = message.find("step"); step != message.end() && step->is_string()) {
                std::string line = step->get<std::string>();
                // One step is one line: a page cannot slip a second one in.
                if (line.find_first_of("\r\n") != std::string::npos) return;
                item = {Item::Line, line};
            } else {
                return;
            }
        }
        {
            std::lock_guard lock(mutex_);
            inbox_.push_back(std::move(item));
        }
        arrivedSignal_.notify_one();
    }

    void Written(int count) { pending_ -= count; }
    void Queued() { ++pending_; }
    size_t MaxPicture() const { return kMaxPicture; }

  private:
    static MessagePtr Text(const Json& json) {
        return std::make_shared<const Message>(Message{json.dump(-1, ' ', false, Json::error_handler_t::replace), false});
    }

    // The terminal's thread: the screen when it changed, and what the terminal waits for.
    void ShowTerminal(const zivov::WaitRequest* request) {
        std::vector<uint8_t> image = zivov::ScreenImage();
        if (image != lastScreen_) {
            lastScreen_ = image;
            Publish(std::make_shared<const Message>(Message{std::string(image.begin(), image.end()), true}));
        }
        int cradle = 0;
        qxHandyGetParameter(QX_PARAM_CRADLE, &cradle);
        Json state = {{"type", "state"},
                      {"waiting", request ? zivov::Describe(*request) : "nothing: the session is over"},
                      {"kind", request ? KindName(request->kind) : "ended"},
                      {"battery", qxGetBatteryLevel()},
                      {"cradle", cradle != 0},
                      {"card", zivov::CardInserted()},
                      {"screenText", zivov::ScreenText()}};
        if (request && request->lastChoice >= request->firstChoice)
            state["choices"] = {request->firstChoice, request->lastChoice};
        std::string text = state.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (text != lastState_) {
            lastState_ = text;
            Publish(std::make_shared<const Message>(Message{std::move(text), false}));
        }
    }

    // Hands a message to the server's thread, which keeps what a page opened later needs and sends it
    // to every open page.
    void Publish(MessagePtr message) {
        ++posted_;
        net::post(io_, [this, message] {
            Json peek;
            if (message->binary) {
                screen_ = message;
            } else {
                peek = Json::parse(message->bytes, nullptr, false);
                std::string type = peek.value("type", "");
                if (type == "state") state_ = message;
                if (type == "ended") ended_ = message;
                if (type == "indicator") indicators_[peek.value("device", "")] = message;
                if (type == "log" || type == "said") {
                    history_.push_back(message);
                    if (history_.size() > kLogHistory) history_.pop_front();
                }
            }
            std::erase_if(peers_, [](const std::weak_ptr<Peer>& p) {
                auto peer = p.lock();
                return !peer || !peer->Open();
            });
            for (const auto& p : peers_)
                if (auto peer = p.lock()) peer->Send(message);
            --posted_;
        });
    }

    void Accept();
    void Serve(tcp::socket socket);

    net::io_context io_;
    tcp::acceptor acceptor_;
    std::string host_;
    fs::path folder_;
    int port_ = 0;
    std::string token_;
    bool started_ = false;
    std::thread thread_;
    std::string pictures_; // where pictures the page sends are kept until read
    int pictureCount_ = 0;
    std::atomic<int> pending_{0}; // messages queued to pages and not yet written
    std::atomic<int> posted_{0};  // messages handed to the server's thread and not yet queued

    // The inbox, shared by both threads.
    std::mutex mutex_;
    std::condition_variable arrivedSignal_;
    std::deque<Item> inbox_;

    // The terminal's thread only.
    std::vector<uint8_t> lastScreen_;
    std::string lastState_;

    // The server's thread only.
    std::vector<std::weak_ptr<Peer>> peers_;
    MessagePtr screen_, state_, ended_;
    std::map<std::string, MessagePtr> indicators_;
    std::deque<MessagePtr> history_;

    friend class HttpConnection;
};

std::string_view View(beast::string_view text) {
    return {text.data(), text.size()};
}

// One HTTP connection: the page's files, or the upgrade to the page's WebSocket.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    HttpConnection(tcp::socket socket, Front& front) : stream_(std::move(socket)), front_(front) {}

    void Read() {
        request_ = {};
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, request_,
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (!ec) self->Answer();
                         });
    }

  private:
    // The token, from the page's address or the cookie the page was given with it.
    bool Allowed(std::string_view query) const {
        std::string given = FindValue(query, "token", '&');
        if (given.empty() && request_.count(http::field::cookie))
            given = FindValue(View(request_[http::field::cookie]), CookieName(), ';');
        return SameToken(given, front_.token_);
    }

    std::string CookieName() const { return "vozur-token-" + std::to_string(front_.port_); }

    void Answer() {
        std::string_view target = View(request_.target());
        size_t mark = target.find('?');
        std::string path(target.substr(0, mark));
        std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
        bool allowed = Allowed(query);
        if (websocket::is_upgrade(request_)) {
            if (path != "/ws" || !allowed) return Reply(http::status::forbidden, "text/plain", Refusal());
            stream_.expires_never();
            auto peer = std::make_shared<Peer>(stream_.release_socket(), front_);
            peer->Accept(std::move(request_));
            return;
        }
        if (request_.method() != http::verb::get && request_.method() != http::verb::head)
            return Reply(http::status::method_not_allowed, "text/plain", "Only GET is served here.\n");
        if (!allowed) return Reply(http::status::forbidden, "text/plain", Refusal());
        std::string name = path == "/" ? "index.html" : path.substr(1);
        std::optional<std::string> bytes;
        if (PlainName(name)) bytes = ReadServedFile(front_.folder_, name);
        if (!bytes) return Reply(http::status::not_found, "text/plain", "No such file of the page.\n");
        Reply(http::status::ok, ContentType(name), std::move(*bytes), path == "/");
    }

    static std::string Refusal() {
        return "This page needs the address that 'vozur run --web' printed, with its token.\n";
    }

    void Reply(http::status status, const char* type, std::string body, bool giveCookie = false) {
        auto response = std::make_shared<http::response<http::string_body>>(status, request_.version());
        response->set(http::field::content_type, type);
        response->set(http::field::cache_control, "no-store");
        response->set("X-Content-Type-Options", "nosniff");
        // Everything the page needs is its own: nothing from elsewhere may be loaded or framed.
        response->set("Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; frame-ancestors 'none'");
        if (giveCookie)
            response->set(http::field::set_cookie, CookieName() + "=" + front_.token_ +
                                                       "; Path=/; HttpOnly; SameSite=Strict");
        response->keep_alive(request_.keep_alive());
        if (request_.method() == http::verb::head) {
            response->content_length(body.size());
        } else {
            response->body() = std::move(body);
            response->prepare_payload();
        }
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response](beast::error_code ec, size_t) {
                              if (ec) return;
                              if (response->keep_alive()) self->Read();
                              else self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                          });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    Front& front_;
};

void Front::Accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (!ec) {
            // A screen's last bytes must not wait for the page's acknowledgement of the ones before.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpConnection>(std::move(socket), *this)->Read();
        }
        if (ec != net::error::operation_aborted) Accept();
    });
}

void Peer::Accept(http::request<http::string_body> request) {
    ws_.read_message_max(front_.MaxPicture());
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // A screen is mostly runs of one colour: compressed, it is a few kilobytes instead of 225, which
    // matters when the page is on another machine.
    websocket::permessage_deflate deflate;
    deflate.server_enable = true;
    ws_.set_option(deflate);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        self->open_ = true;
        self->front_.Greet(self);
        self->Read();
    });
}

void Peer::Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) {
            self->open_ = false;
            self->front_.Written(static_cast<int>(self->queue_.size()));
            self->queue_.clear();
            return;
        }
        self->front_.Received(beast::buffers_to_string(self->buffer_.data()), !self->ws_.got_text());
        self->buffer_.consume(self->buffer_.size());
        self->Read();
    });
}

void Peer::Send(MessagePtr message) {
    if (!open_) return;
    if (message->binary) {
        // The one being written stays; a newer screen takes the place of one still waiting.
        for (size_t i = writing_ ? 1 : 0; i < queue_.size(); ++i)
            if (queue_[i]->binary) {
                queue_[i] = std::move(message);
                return;
            }
    }
    queue_.push_back(std::move(message));
    front_.Queued();
    if (!writing_) Write();
}

void Peer::Write() {
    writing_ = true;
    const MessagePtr& message = queue_.front();
    ws_.binary(message->binary);
    ws_.async_write(net::buffer(message->bytes), [self = shared_from_this()](beast::error_code ec, size_t) {
        self->writing_ = false;
        if (ec) {
            self->open_ = false;
            self->front_.Written(static_cast<int>(self->queue_.size()));
            self->queue_.clear();
            return;
        }
        self->queue_.pop_front();
        self->front_.Written(1);
        if (!self->queue_.empty()) self->Write();
    });
}

} // namespace

std::unique_ptr<WebFront> WebFront::Listen(const std::string& address, const fs::path& folder, std::string* error) {
    std::string host;
    int port = 0;
    if (!ParseWebAddress(address, &host, &port)) {
        *error = "--web takes ADDRESS:PORT (127.0.0.1:8080; port 0: any free one)";
        return nullptr;
    }
    std::error_code ignored;
    if (!fs::is_regular_file(folder / "index.html", ignored)) {
        *error = "--web: the page's files are missing (no " + (folder / "index.html").string() + ")";
        return nullptr;
    }
    auto front = std::make_unique<Front>(host, folder);
    if (!front->Bind(host, port, error)) return nullptr;
    return front;
}

bool ParseWebAddress(const std::string& text, std::string* address, int* port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;
    }
    std::string digits = text.substr(colon + 1);
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    int number = std::stoi(digits);
    if (number > 65535) return false;
    beast::error_code ec;
    if (host != "localhost") net::ip::make_address(host, ec);
    if (ec) return false;
    *address = host;
    *port = number;
    return true;
}

fs::path WebFolder() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path() / "share" / "vozur" / "web";
}

} // namespace vozur
