// vozur host: the host PC's side of the file transfer (docs/transfer-protocol.md). `serve` answers a
// terminal's requests inside one folder; `send`, `get`, `delete` and `rename` drive a terminal that
// waits in Comm.Listen. Every name a terminal sends is kept inside the served folder: no "..", no
// absolute name, no link followed.
#include "Commands.h"
#include "HostFiles.h"
#include "RequestService.h"
#include "platform/devices/TransferProtocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vozur {

namespace fs = std::filesystem;
namespace tp = zivov::transfer;

// ---- names on this side ----

// The file of the root that a terminal's name means. Every existing step is looked at without
// following links: a link anywhere on the way is refused, whatever it points at.
HostName Inside(const fs::path& root, std::string_view name, bool createFolders) {
    // SafeRelativeName turns away names the protocol does not allow. What remains is split on '/',
    // for example "a/b" into "a" and "b".
    std::optional<std::string> relative = tp::SafeRelativeName(name);
    if (!relative) return {{}, tp::kRefused};
    std::vector<std::string> parts;
    // The loop runs while start <= size, so the final part is taken even without a trailing slash.
    // For "a/b", end is 1, giving "a", then end is 3, giving "b", and start becomes 4, which ends
    // the loop.
    for (size_t start = 0; start <= relative->size();) {
        size_t end = std::min(relative->find('/', start), relative->size());
        parts.push_back(relative->substr(start, end - start));
        start = end + 1;
    }
    fs::path path = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        path /= parts[i];
        bool last = i + 1 == parts.size();
        // lstat checks each step without following it: any link is refused, earlier steps must be
        // folders and the last step must be a regular file. A missing last step is allowed, since
        // a PUT or RENAME target may not exist yet.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return {{}, tp::kRefused};
            if (!last && !S_ISDIR(st.st_mode)) return {{}, tp::kRefused};
            if (last && !S_ISREG(st.st_mode)) return {{}, tp::kRefused};
        } else if (!last) {
            // A missing folder partway along is created only when the caller asked for that (PUT
            // and RENAME's target); otherwise it reads as file not found. Any mkdir failure
            // refuses the name.
            if (!createFolders) return {{}, tp::kFileNotFound};
            if (mkdir(path.c_str(), 0755) != 0) return {{}, tp::kRefused};
        }
    }
    // The returned path may name a file that does not exist yet, so callers that read it must
    // handle ENOENT themselves.
    return {path, 0};
}

int32_t ReadHostFile(const fs::path& path, std::string& bytes) {
    // O_NOFOLLOW makes open fail instead of following a link at the final name. O_NONBLOCK keeps
    // open from blocking on a FIFO, which fstat then rejects as not a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? tp::kFileNotFound : tp::kRefused;
    struct stat st {};
    // The size limit is checked before any byte is read, so a file larger than kFileLimit is
    // refused whole rather than cut short.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kFileLimit) {
        close(fd);
        return tp::kRefused;
    }
    bytes.clear();
    char buffer[65536];
    // Reads until read returns 0 at end of file. EINTR is retried and any other read error gives
    // kOther.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return tp::kOther;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return 0;
}

// Writes beside the destination and renames into place: a cut transfer never leaves half a file.
int32_t WriteHostFile(const fs::path& path, std::string_view bytes) {
    // The temporary file sits in the destination's own folder, so the rename stays on one
    // filesystem. mkstemp replaces the XXXXXX in temp in place with a unique name.
    std::string temp = (path.parent_path() / ".vozur-receiving-XXXXXX").string();
    int fd = mkstemp(temp.data());
    if (fd < 0) return tp::kRefused;
    bool ok = true;
    // Partial writes carry on from where they stopped. A result of 0 counts as a failure so the
    // loop cannot spin forever.
    for (size_t at = 0; ok && at < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) at += static_cast<size_t>(n);
    }
    // mkstemp creates the file with mode 0600, and fchmod widens it to 0644. fsync runs before the
    // rename so the final name only ever points at complete data.
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    close(fd);
    // rename replaces an existing destination in one step; on any failure the temporary file is
    // removed.
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return tp::kRefused;
    }
    return 0;
}

namespace {

const char* kHostUsageLine =
    "usage: vozur host serve --root DIR [--listen ADDR:PORT | --connect HOST:PORT] [OPTIONS]\n"
    "       vozur host send|get|delete|rename [--connect HOST:PORT | --listen ADDR:PORT] ARGS";

const char* kHostHelp =
    "usage: vozur host COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "The host PC's side of the terminal's file transfer (Comm), as docs/transfer-protocol.md\n"
    "describes it.\n"
    "\n"
    "commands:\n"
    "  serve --root DIR         answer the terminal's requests (Comm.PutFile, GetFile, DeleteFile,\n"
    "                           RenameFile, QuQuery, PutLogFiles, SystemCheck, SystemUpdate) with the\n"
    "                           files of DIR; names the terminal sends never leave DIR\n"
    "  send LOCAL [NAME]        send the file LOCAL to a terminal waiting in Comm.Listen, stored there\n"
    "                           as NAME (default: LOCAL's own name on drive 2)\n"
    "  get NAME [LOCAL]         fetch the terminal's file NAME into LOCAL (default: its own name)\n"
    "  delete NAME              delete the terminal's file NAME\n"
    "  rename OLD NEW           rename the terminal's file OLD to NEW\n"
    "\n"
    "options:\n"
    "  --listen ADDR:PORT       wait for the terminal to connect (default 127.0.0.1:0: loopback, any\n"
    "                           free port; where is printed on standard error)\n"
    "  --connect HOST:PORT      connect to a terminal whose device listens (SOCK_PASSIVE)\n"
    "  --port-file FILE         write the port listened on into FILE once listening\n"
    "  --token-file FILE        a shared token: the terminal must present the same\n"
    "                           (vozur run --host-token-file); FILE should be readable by you only\n"
    "  --compressed             send/get: move the file as a zlib stream\n"
    "  --once                   serve: end after one session\n"
    "\n"
    "the request service of serve (RemoteDB, RemoteFile, RemoteUD; docs/request-protocol.md):\n"
    "  --db FILE                the SQLite database of requests that name no database; a database\n"
    "                           name NAME means NAME or NAME.db beside it\n"
    "  --allow-sql              answer SQL text from the terminal (ExecSQL), on a read-only connection\n"
    "  --allow-sql-write        let that SQL text write too\n"
    "  --ud-handler PROGRAM     run PROGRAM for each user-defined request: the request on its standard\n"
    "                           input, its answer on its standard output (KEY=VALUE lines)\n"
    "  --app NAME               the program file of the root offered as the application update\n"
    "                           (default W_Apl.sb3)\n"
    "  --wait SECONDS           how long to wait for the terminal and for each answer (default 30)\n"
    "  --help                   this text\n";

// Settings gathered from the command line. waitSeconds bounds connecting, accepting and each frame
// receive; args holds the positional words after the command.
struct Options {
    std::string command;
    std::string root;
    std::string listen = "127.0.0.1:0";
    std::string connect;
    std::string portFile;
    std::string token;
    bool compressed = false;
    bool once = false;
    int waitSeconds = 30;
    std::string database;
    std::string udHandler;
    std::string app = "W_Apl.sb3";
    bool allowSql = false;
    bool allowSqlWrite = false;
    std::vector<std::string> args;
};

int Usage(const std::string& what) {
    return UsageError("host", what, kHostUsageLine);
}

// Splits at the last colon, so "[::1]:8080" gives host "::1" (brackets stripped) and port "8080".
// An empty host or port, or a port with anything but digits, is rejected.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return port.find_first_not_of("0123456789") == std::string::npos;
}

addrinfo* Resolve(const std::string& text, bool passive, std::string& error) {
    std::string host, port;
    if (!SplitHostPort(text, host, port)) {
        error = "'" + text + "' is not HOST:PORT";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV requires the port as a number. AI_PASSIVE is set for addresses to listen on.
    // The caller owns the returned list and must free it with freeaddrinfo; ListenOn and Dial use
    // only its first entry.
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    if (int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); code != 0) {
        error = "cannot resolve '" + host + "': " + gai_strerror(code);
        return nullptr;
    }
    return found;
}

// One connection to a terminal: frames in and out, each wait bounded.
class Peer {
  public:
    // The wait is kept in milliseconds because poll takes milliseconds.
    explicit Peer(int fd, int waitSeconds) : fd_(fd), waitMs_(waitSeconds * 1000) {}
    ~Peer() {
        if (fd_ >= 0) close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // A frame is written in full or the send reports failure. MSG_NOSIGNAL turns a closed
    // connection into an error rather than SIGPIPE.
    bool Send(tp::Type type, std::string_view payload) {
        std::string bytes = tp::EncodeFrame(type, payload);
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    bool Fail(int32_t code, std::string_view why) { return Send(tp::Type::Fail, tp::MakeFail(code, why)); }

    // The next frame; false with `error` set when the terminal went away, was silent too long, or
    // sent something that is not a frame.
    bool Receive(tp::Frame& frame, std::string& error) {
        // Bytes already buffered are tried before any waiting, so a frame that has already arrived
        // needs no further poll.
        for (;;) {
            std::string why;
            switch (tp::DecodeFrame(in_, frame, &why)) {
            case tp::DecodeStatus::Frame: return true;
            case tp::DecodeStatus::Invalid:
                // The terminal is sent a FAIL before the session gives up on the broken frame.
                Fail(tp::kInvalid, why);
                error = "the terminal sent a broken frame: " + why;
                return false;
            case tp::DecodeStatus::NeedMore: break;
            }
            pollfd p{fd_, POLLIN, 0};
            int ready = poll(&p, 1, waitMs_);
            // The timeout applies to each poll, not to a whole frame, so bytes arriving slowly can
            // keep a frame going longer than waitMs_.
            if (ready == 0) {
                error = "the terminal sent nothing for " + std::to_string(waitMs_ / 1000) + " s";
                return false;
            }
            // An interrupted poll is retried with the full wait again.
            if (ready < 0 && errno == EINTR) continue;
            char buffer[65536];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // 0 means the terminal closed the connection; a read error is reported the same way.
            if (n <= 0) {
                error = "the terminal went away";
                return false;
            }
            in_.append(buffer, static_cast<size_t>(n));
        }
    }

  private:
    int fd_;
    int waitMs_;
    std::string in_;
};

int ListenOn(const std::string& address, std::string& where, std::string& error) {
    addrinfo* found = Resolve(address, true, error);
    if (!found) return -1;
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // SO_REUSEADDR lets a fixed port be bound again straight after an earlier run has closed it.
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 4) != 0) {
        error = "cannot listen on " + address + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        freeaddrinfo(found);
        return -1;
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    char host[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (bound.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&bound);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
    }
    where = std::string(host) + ":" + std::to_string(port);
    return fd;
}

// A negative waitMs waits without limit (Serve passes -1). A timed-out or failed poll returns -1
// without accepting.
int Accept(int listener, int waitMs) {
    pollfd p{listener, POLLIN, 0};
    if (waitMs >= 0 && poll(&p, 1, waitMs) <= 0) return -1;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        int on = 1;
        // TCP_NODELAY sends each small frame at once instead of holding it back to merge with
        // later ones.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

// Connects, trying again until the terminal listens or the wait is over.
int Dial(const std::string& address, int waitSeconds, std::string& error) {
    // The deadline covers every attempt together, with 100 ms between tries. A name that will not
    // resolve ends the loop at once without retrying.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        addrinfo* found = Resolve(address, false, error);
        if (!found) return -1;
        int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool ok = fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0;
        freeaddrinfo(found);
        if (ok) {
            int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        // error keeps only the most recent failure, and that is what the caller prints once the
        // time is up.
        error = "cannot connect to " + address + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        if (std::chrono::steady_clock::now() >= until) return -1;
        usleep(100 * 1000);
    }
}

// A body of `size` bytes (DATA frames, then END), checked.
bool ReceiveBody(Peer& peer, uint64_t size, std::string& body, std::string& error) {
    // Appends to body without clearing it. The size check runs before each DATA payload is
    // appended, so the body never holds more than size bytes. END must carry a CRC32, and both the
    // length and the CRC are checked against the bytes received.
    for (;;) {
        tp::Frame frame;
        if (!peer.Receive(frame, error)) return false;
        if (frame.type == tp::Type::Data) {
            if (body.size() + frame.payload.size() > size) {
                peer.Fail(tp::kInvalid, "more bytes than announced");
                error = "more bytes than announced";
                return false;
            }
            body += frame.payload;
            continue;
        }
        uint32_t crc = 0;
        if (frame.type != tp::Type::End || !tp::ParseU32(frame.payload, crc)) {
            peer.Fail(tp::kInvalid, "expected DATA or END");
            error = "expected DATA or END";
            return false;
        }
        if (body.size() != size || crc != tp::Crc32(body)) {
            peer.Fail(tp::kInvalid, "size or CRC does not match");
            error = "the file's size or CRC does not match";
            return false;
        }
        return true;
    }
}

// Payloads are at most kMaxPayload bytes. An empty body sends only END, and a body of 2.5 ×
// kMaxPayload bytes sends three DATA frames.
bool SendBody(Peer& peer, std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += tp::kMaxPayload)
        if (!peer.Send(tp::Type::Data, bytes.substr(at, tp::kMaxPayload))) return false;
    return peer.Send(tp::Type::End, tp::MakeU32(tp::Crc32(bytes)));
}

void Note(const std::string& text) {
    std::fprintf(stderr, "vozur host: %s\n", text.c_str());
    std::fflush(stderr);
}

// ---- serve ----

// Answers one request; false when the session cannot go on.
bool ServeRequest(Peer& peer, const fs::path& root, const tp::Frame& frame, std::string& error) {
    // refuse logs the request, then sends FAIL and returns whether that send worked. A refused
    // request therefore keeps the session going only when the FAIL actually went out.
    auto refuse = [&](int32_t code, const std::string& what) {
        Note(what + ": refused (" + std::to_string(code) + ")");
        return peer.Fail(code, what);
    };
    switch (frame.type) {
    case tp::Type::Put: {
        tp::PutRequest put;
        // A malformed PUT ends the session whatever the FAIL send returned.
        if (!tp::ParsePut(frame.payload, put)) {
            refuse(tp::kInvalid, "malformed PUT");
            error = "malformed PUT";
            return false;
        }
        // The size is checked before any folder is created or any OK is sent.
        if (put.size > kFileLimit) return refuse(tp::kBigData, "PUT " + put.name + " (too large)");
        // Folders on the way are created here, and they stay even if the transfer fails later.
        HostName target = Inside(root, put.name, true);
        if (target.refused) return refuse(tp::kRefused, "PUT " + put.name);
        // The first OK lets the terminal start sending DATA. The second OK, after the file is
        // written, confirms that it was stored.
        if (!peer.Send(tp::Type::Ok, tp::MakeOk())) return false;
        std::string body;
        // A failed body leaves the stream in an unknown place, so the session ends rather than
        // reading the rest as new requests.
        if (!ReceiveBody(peer, put.size, body, error)) return false;
        if (put.compressed) {
            // The expanded size is capped at kFileLimit as well, just like an uncompressed body.
            std::optional<std::string> expanded = tp::Expand(body, kFileLimit);
            if (!expanded) return refuse(tp::kInvalid, "PUT " + put.name + " (not a zlib stream)");
            body = std::move(*expanded);
        }
        if (int32_t code = WriteHostFile(target.path, body)) return refuse(code, "PUT " + put.name);
        Note("PUT " + put.name + " (" + std::to_string(body.size()) + " bytes)" + (put.compressed ? " compressed" : ""));
        return peer.Send(tp::Type::Ok, tp::MakeOk());
    }
    case tp::Type::Get: {
        tp::GetRequest get;
        if (!tp::ParseGet(frame.payload, get)) return refuse(tp::kInvalid, "malformed GET");
        HostName source = Inside(root, get.name, false);
        if (source.refused) return refuse(source.refused, "GET " + get.name);
        std::string bytes;
        if (int32_t code = ReadHostFile(source.path, bytes)) return refuse(code, "GET " + get.name);
        // plain keeps the uncompressed size for the log, because the size sent is the compressed
        // one when compression is asked for.
        size_t plain = bytes.size();
        if (get.compressed) bytes = tp::Compress(bytes);
        Note("GET " + get.name + " (" + std::to_string(plain) + " bytes)" + (get.compressed ? " compressed" : ""));
        // FILE announces the count of bytes actually sent (compressed when asked), followed by the
        // DATA frames and END.
        return peer.Send(tp::Type::File, tp::MakeU64(bytes.size())) && SendBody(peer, bytes);
    }
    case tp::Type::Delete: {
        std::string name;
        if (!tp::ParseName(frame.payload, name)) return refuse(tp::kInvalid, "malformed DELETE");
        HostName target = Inside(root, name, false);
        if (target.refused) return refuse(target.refused, "DELETE " + name);
        // Inside has already refused links and anything that is not a regular file, so only
        // regular files reach unlink. A missing last step shows up here as ENOENT.
        if (unlink(target.path.c_str()) != 0)
            return refuse(errno == ENOENT ? tp::kFileNotFound : tp::kRefused, "DELETE " + name);
        Note("DELETE " + name);
        return peer.Send(tp::Type::Ok, tp::MakeOk());
    }
    case tp::Type::Rename: {
        std::string from, to;
        if (!tp::ParseRename(frame.payload, from, to)) return refuse(tp::kInvalid, "malformed RENAME");
        HostName a = Inside(root, from, false);
        // The target's folders are created even when the rename is then refused.
        HostName b = Inside(root, to, true);
        if (a.refused || b.refused) return refuse(a.refused ? a.refused : b.refused, "RENAME " + from + " " + to);
        struct stat st {};
        // Inside lets a missing last step through, so lstat is what tells a missing source (file
        // not found) apart.
        if (lstat(a.path.c_str(), &st) != 0) return refuse(tp::kFileNotFound, "RENAME " + from + " " + to);
        // link + unlink: the new name is taken only when it is free, never replaced.
        if (link(a.path.c_str(), b.path.c_str()) != 0) return refuse(tp::kRefused, "RENAME " + from + " " + to);
        unlink(a.path.c_str());
        Note("RENAME " + from + " " + to);
        return peer.Send(tp::Type::Ok, tp::MakeOk());
    }
    case tp::Type::Query: {
        std::string name;
        if (!tp::ParseName(frame.payload, name)) return refuse(tp::kInvalid, "malformed QUERY");
        HostName source = Inside(root, name, false);
        if (source.refused) return refuse(source.refused, "QUERY " + name);
        std::string bytes;
        if (int32_t code = ReadHostFile(source.path, bytes)) return refuse(code, "QUERY " + name);
        // A file that ProgramFileInfo cannot read still gets an answer: an empty FileInfo carrying
        // only the name.
        tp::FileInfo info = tp::ProgramFileInfo(bytes).value_or(tp::FileInfo{});
        info.name = name;
        Note("QUERY " + name);
        return peer.Send(tp::Type::Info, tp::MakeInfo(info));
    }
    case tp::Type::Check: {
        tp::CheckRequest check;
        if (!tp::ParseCheck(frame.payload, check)) return refuse(tp::kInvalid, "malformed CHECK");
        HostName source = Inside(root, check.name, false);
        if (source.refused) return refuse(source.refused, "CHECK " + check.name);
        std::string bytes;
        if (int32_t code = ReadHostFile(source.path, bytes)) return refuse(code, "CHECK " + check.name);
        // CompareVersions is given the file's info, which is empty when the file is not a readable
        // program, and the verdict goes back inside OK.
        uint32_t verdict = tp::CompareVersions(check, tp::ProgramFileInfo(bytes));
        Note("CHECK " + check.name + " -> " + std::to_string(verdict));
        return peer.Send(tp::Type::Ok, tp::MakeOk(verdict));
    }
    default:
        // Any other frame type ends the session after a FAIL.
        refuse(tp::kInvalid, "unexpected message");
        error = "unexpected message";
        return false;
    }
}

// The greeting from the terminal; false (and the terminal told) when it cannot go on.
bool Greet(Peer& peer, const Options& options, uint8_t& mode, std::string& error) {
    tp::Frame frame;
    if (!peer.Receive(frame, error)) return false;
    tp::Hello hello;
    if (frame.type != tp::Type::Hello || !tp::ParseHello(frame.payload, hello)) {
        peer.Fail(tp::kInvalid, "expected HELLO");
        error = "the terminal did not greet";
        return false;
    }
    if (hello.version != tp::kVersion) {
        peer.Fail(tp::kInvalid, "version");
        error = "the terminal speaks version " + std::to_string(hello.version);
        return false;
    }
    // The token is checked only when one was read from a file, so an empty token file turns the
    // check off.
    if (!options.token.empty() && hello.token != options.token) {
        peer.Fail(tp::kRefused, "token");
        error = "the terminal's token does not match";
        return false;
    }
    // mode works both ways. A serving host (kModeTerminalAsks) also accepts a terminal that opens
    // the request channel, and switches mode so that ServeSession can see it. Drive starts with
    // kModeHostAsks, which never switches.
    if (hello.mode == tp::kModeRequests && mode == tp::kModeTerminalAsks) mode = tp::kModeRequests;
    if (hello.mode != mode) {
        peer.Fail(tp::kInvalid, mode == tp::kModeTerminalAsks ? "this host serves requests; the terminal waits for them"
                                                            : "the terminal is not in Listen");
        error = mode == tp::kModeTerminalAsks ? "the terminal is in Listen: drive it with vozur host send/get"
                                              : "the terminal is not in Listen";
        return false;
    }
    // The reply is the host role and the agreed mode; the other Hello fields keep their defaults.
    tp::Hello mine;
    mine.role = tp::kRoleHost;
    mine.mode = mode;
    return peer.Send(tp::Type::Hello, tp::MakeHello(mine));
}

void ServeSession(int fd, const fs::path& root, const Options& options, RequestService& requests) {
    // Peer owns fd and closes it when the session returns.
    Peer peer(fd, options.waitSeconds);
    std::string error;
    uint8_t mode = tp::kModeTerminalAsks;
    if (!Greet(peer, options, mode, error)) {
        Note("session ended: " + error);
        return;
    }
    if (mode == tp::kModeRequests) {
        // The request service talks over this same connection through these two callbacks, and its
        // session runs until it returns.
        FrameLink link{[&](tp::Type type, std::string_view payload) { return peer.Send(type, payload); },
                       [&](tp::Frame& frame, std::string& why) { return peer.Receive(frame, why); }};
        requests.Session(link, error);
        Note(error.empty() ? "request channel closed" : "request channel ended: " + error);
        return;
    }
    for (;;) {
        tp::Frame frame;
        if (!peer.Receive(frame, error)) break;
        // BYE is a normal end, so error is cleared and the log reads "session ended".
        if (frame.type == tp::Type::Bye) {
            error.clear();
            break;
        }
        if (!ServeRequest(peer, root, frame, error)) break;
    }
    Note(error.empty() ? "session ended" : "session ended: " + error);
}

int Serve(const Options& options) {
    if (options.root.empty()) return Usage("serve needs --root DIR");
    std::error_code failed;
    // canonical resolves links in the root itself once; names inside it are then checked step by
    // step by Inside.
    fs::path root = fs::canonical(options.root, failed);
    if (failed || !fs::is_directory(root)) {
        ReportUnreadable("host", options.root, "not a folder");
        return 2;
    }
    RequestServiceOptions serviceOptions;
    serviceOptions.root = root;
    serviceOptions.database = options.database;
    // The handler runs in the served folder: a name given relative to here must still find it.
    if (!options.udHandler.empty()) {
        // The handler's name is made absolute against the current folder before any session
        // starts.
        serviceOptions.udHandler = fs::absolute(options.udHandler).string();
        if (access(serviceOptions.udHandler.c_str(), X_OK) != 0) {
            ReportUnreadable("host", options.udHandler, "not a program this user may run");
            return 2;
        }
    }
    serviceOptions.app = options.app;
    serviceOptions.allowSql = options.allowSql;
    serviceOptions.allowSqlWrite = options.allowSqlWrite;
    serviceOptions.waitSeconds = options.waitSeconds;
    if (!options.database.empty() && !fs::is_regular_file(options.database)) {
        ReportUnreadable("host", options.database, "not a database file");
        return 2;
    }
    RequestService requests(serviceOptions);
    std::string error;
    if (!options.connect.empty()) {
        // In connect mode every session dials again. A failed dial ends serve with status 1, even
        // after earlier sessions went well.
        do {
            int fd = Dial(options.connect, options.waitSeconds, error);
            if (fd < 0) {
                Note(error);
                return 1;
            }
            ServeSession(fd, root, options, requests);
        } while (!options.once);
        return 0;
    }
    std::string where;
    int listener = ListenOn(options.listen, where, error);
    if (listener < 0) {
        Note(error);
        return 1;
    }
    Note("serving " + root.string() + " on " + where +
         (where.rfind("127.", 0) == 0 || where.rfind("::1", 0) == 0 ? " (loopback only)" : " (reachable from the network)"));
    if (!options.portFile.empty()) {
        // Only the port is written: the text after the last colon, which also works for an
        // unbracketed IPv6 address.
        std::ofstream(options.portFile) << where.substr(where.rfind(':') + 1) << "\n";
    }
    do {
        // Accept waits without limit here, and a failed accept simply tries again.
        int fd = Accept(listener, -1);
        if (fd < 0) continue;
        ServeSession(fd, root, options, requests);
    } while (!options.once);
    // Reached only with --once; otherwise serving never ends.
    close(listener);
    return 0;
}

// ---- driving a terminal in Listen ----

int Drive(const Options& options) {
    const std::string& c = options.command;
    // send and get take 1 or 2 words, delete exactly 1 and rename exactly 2.
    size_t need = c == "send" || c == "get" ? 1 : c == "delete" ? 1 : 2;
    size_t most = c == "delete" ? 1 : 2;
    if (options.args.size() < need || options.args.size() > most)
        return Usage(c + " takes " + (c == "send" ? "LOCAL [NAME]" : c == "get" ? "NAME [LOCAL]" : c == "delete" ? "NAME" : "OLD NEW"));
    std::string body;
    if (c == "send") {
        // The local file is read before any connection is made, so a missing file fails without
        // touching the terminal.
        std::ifstream in(options.args[0], std::ios::binary);
        if (!in) {
            ReportUnreadable("host", options.args[0], std::strerror(errno));
            return 2;
        }
        body.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string error;
    int fd = -1;
    if (!options.connect.empty()) {
        fd = Dial(options.connect, options.waitSeconds, error);
    } else {
        std::string where;
        int listener = ListenOn(options.listen, where, error);
        if (listener >= 0) {
            Note("waiting for the terminal on " + where);
            if (!options.portFile.empty())
                std::ofstream(options.portFile) << where.substr(where.rfind(':') + 1) << "\n";
            // Exactly one connection is accepted, and the listener is closed right after, so no
            // second terminal can connect.
            fd = Accept(listener, options.waitSeconds * 1000);
            if (fd < 0) error = "no terminal connected within " + std::to_string(options.waitSeconds) + " s";
            close(listener);
        }
    }
    if (fd < 0) {
        Note(error);
        return 1;
    }
    Peer peer(fd, options.waitSeconds);
    uint8_t mode = tp::kModeHostAsks;
    if (!Greet(peer, options, mode, error)) {
        Note(error);
        return 1;
    }
    // answer turns a FAIL into error, giving its reason and code; any other frame is passed back
    // for the caller to check its type.
    auto answer = [&](tp::Frame& frame) -> bool {
        if (!peer.Receive(frame, error)) return false;
        tp::Failure f;
        if (frame.type == tp::Type::Fail && tp::ParseFail(frame.payload, f)) {
            error = "the terminal refused: " + f.reason + " (" + std::to_string(f.code) + ")";
            return false;
        }
        return true;
    };
    tp::Frame frame;
    bool ok = false;
    if (c == "send") {
        // The default name is "2:" plus the local file's name, so "/tmp/app.sb3" is stored as
        // "2:app.sb3".
        std::string name = options.args.size() > 1 ? options.args[1] : "2:" + fs::path(options.args[0]).filename().string();
        std::string sent = options.compressed ? tp::Compress(body) : body;
        // Each step runs only if the one before it worked: PUT, OK, the body, then a second OK
        // confirming the terminal stored it.
        ok = peer.Send(tp::Type::Put, tp::MakePut({name, sent.size(), options.compressed})) && answer(frame) &&
             frame.type == tp::Type::Ok && SendBody(peer, sent) && answer(frame) && frame.type == tp::Type::Ok;
        if (ok) Note("sent " + options.args[0] + " as " + name + " (" + std::to_string(body.size()) + " bytes)");
    } else if (c == "get") {
        // The default local name is NAME after its first colon (the whole NAME when it has none,
        // since npos + 1 is 0), passed through SafeRelativeName. It falls back to "received" when
        // that name is refused, so "2:W_Apl.sb3" becomes "W_Apl.sb3".
        std::string local = options.args.size() > 1 ? options.args[1] : std::string(tp::SafeRelativeName(options.args[0].substr(options.args[0].find(':') + 1)).value_or("received"));
        uint64_t size = 0;
        std::string received;
        ok = peer.Send(tp::Type::Get, tp::MakeGet({options.args[0], options.compressed})) && answer(frame) &&
             frame.type == tp::Type::File && tp::ParseU64(frame.payload, size) && size <= kFileLimit &&
             ReceiveBody(peer, size, received, error);
        if (ok && options.compressed) {
            std::optional<std::string> expanded = tp::Expand(received, kFileLimit);
            ok = expanded.has_value();
            if (ok) received = std::move(*expanded);
            else error = "the terminal's stream does not expand";
        }
        if (ok) {
            // Writing to LOCAL.part and then renaming means LOCAL is only ever replaced by a
            // complete file.
            std::string temp = local + ".part";
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(received.data(), static_cast<std::streamsize>(received.size()));
            out.close();
            // The stream state is tested after close, so a failed write or close is caught before
            // the rename.
            ok = out && std::rename(temp.c_str(), local.c_str()) == 0;
            if (!ok) error = "cannot write " + local;
            else Note("got " + options.args[0] + " into " + local + " (" + std::to_string(received.size()) + " bytes)");
        }
    } else if (c == "delete") {
        ok = peer.Send(tp::Type::Delete, tp::MakeName(options.args[0])) && answer(frame) && frame.type == tp::Type::Ok;
        if (ok) Note("deleted " + options.args[0]);
    } else {
        ok = peer.Send(tp::Type::Rename, tp::MakeRename(options.args[0], options.args[1])) && answer(frame) &&
             frame.type == tp::Type::Ok;
        if (ok) Note("renamed " + options.args[0] + " to " + options.args[1]);
    }
    // BYE is sent whatever the outcome, and its result is not used.
    peer.Send(tp::Type::Bye, {});
    if (!ok) {
        Note(error.empty() ? "the terminal answered something unexpected" : error);
        return 1;
    }
    return 0;
}

// Only the first line counts. Trailing carriage returns and spaces are dropped, so a file saved
// with CRLF line ends still matches.
bool ReadToken(const std::string& path, std::string& token) {
    std::ifstream in(path);
    if (!in) return false;
    std::getline(in, token);
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
    return true;
}

} // namespace

int HostCommand(int argc, char** argv) {
    // With SIGPIPE ignored, writing to a closed socket returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    std::vector<std::string> words(argv, argv + argc);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // value takes the next word and skips over it; it fails when the option is the last word.
        auto value = [&](std::string& into) {
            if (i + 1 >= words.size()) return false;
            into = words[++i];
            return true;
        };
        if (w == "--help" || w == "-h") {
            std::fputs(kHostHelp, stdout);
            return 0;
        } else if (w == "--root") {
            if (!value(options.root)) return Usage("--root takes a folder");
        } else if (w == "--listen") {
            if (!value(options.listen)) return Usage("--listen takes ADDR:PORT");
        } else if (w == "--connect") {
            if (!value(options.connect)) return Usage("--connect takes HOST:PORT");
        } else if (w == "--port-file") {
            if (!value(options.portFile)) return Usage("--port-file takes a file");
        } else if (w == "--token-file") {
            std::string path;
            if (!value(path)) return Usage("--token-file takes a file");
            if (!ReadToken(path, options.token)) {
                ReportUnreadable("host", path, std::strerror(errno));
                return 2;
            }
        } else if (w == "--wait") {
            std::string text;
            // At most five digits keeps stoi from overflowing, so the wait is between 1 and 99999
            // seconds.
            if (!value(text) || text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(text) < 1)
                return Usage("--wait takes a number of seconds, 1 or more");
            options.waitSeconds = std::stoi(text);
        } else if (w == "--compressed") {
            options.compressed = true;
        } else if (w == "--once") {
            options.once = true;
        } else if (w == "--db") {
            if (!value(options.database)) return Usage("--db takes a SQLite file");
        } else if (w == "--ud-handler") {
            if (!value(options.udHandler)) return Usage("--ud-handler takes a program");
        } else if (w == "--app") {
            if (!value(options.app)) return Usage("--app takes a name inside the root");
        } else if (w == "--allow-sql") {
            options.allowSql = true;
        } else if (w == "--allow-sql-write") {
            // Allowing SQL writes turns on SQL text as well.
            options.allowSql = options.allowSqlWrite = true;
        } else if (!w.empty() && w[0] == '-' && w != "-") {
            return Usage("unknown option '" + w + "'");
        } else if (options.command.empty()) {
            options.command = w;
        } else {
            options.args.push_back(w);
        }
    }
    if (options.command.empty()) return Usage("no command given");
    if (options.command == "serve") {
        if (!options.args.empty()) return Usage("serve takes no arguments");
        return Serve(options);
    }
    if (options.command == "send" || options.command == "get" || options.command == "delete" ||
        options.command == "rename")
        return Drive(options);
    return Usage("unknown command '" + options.command + "'");
}

} // namespace vozur
