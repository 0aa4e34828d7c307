// vozur dap: the debugger for editors. Speaks the Debug Adapter Protocol on standard input and
// output (how editors start an adapter) or on one loopback connection (--listen), and drives a
// terminal's remote debugger: one it starts with 'vozur run --debug' (launch) or one already running
// (attach). The protocol work is the adapter's (tools/lib/DapAdapter); this unit moves the bytes.
#include "Commands.h"
#include "DapAdapter.h"
#include "DebugTerminal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vozur {

namespace {

const char* kDapUsageLine = "usage: vozur dap [--listen 127.0.0.1:PORT] [--wait SECONDS]";

const char* kDapUsage =
    "usage: vozur dap [OPTIONS]\n"
    "\n"
    "A debug adapter for editors: speaks the Debug Adapter Protocol on standard input and output\n"
    "(or on one connection with --listen) and debugs a program on an emulated terminal through the\n"
    "terminal's remote debugger. Set it up in the editor as described in docs/editors.md.\n"
    "\n"
    "options:\n"
    "  --listen ADDRESS:PORT  wait for the editor on this address instead of standard input (PORT 0:\n"
    "                         a free one; where is printed on standard error); serves one session\n"
    "  --wait SECONDS         how long to wait for the terminal's answer (default 10)\n"
    "  --help                 this text\n"
    "\n"
    "launch request: \"program\" (the .sb3 file, required), \"listing\" (its map, default PROGRAM.map),\n"
    "  \"terminal\" (a terminal directory), \"script\" (a session script), \"args\" (more options of\n"
    "  'vozur run'), \"stopOnEntry\" (stop before the first instruction)\n"
    "attach request: \"address\" (HOST:PORT or the pseudo-terminal 'vozur run --debug' printed),\n"
    "  \"program\" and \"listing\" (for source lines and names), \"stopOnEntry\"\n"
    "\n"
    "Without a listing map the program is shown as its disassembly, one instruction per line.\n"
    "\n"
    "exit status: 0 the editor disconnected; 1 the editor's stream ended or broke without a\n"
    "disconnect, or --listen could not listen; 64 a usage error.\n";

// The adapter's link to the process. Write sends framed messages to the editor's descriptor, and
// StartTerminal runs a DebugTerminal whose output sink appends lines under lock_ and writes one
// byte to the wake pipe, so the poll loop in DapCommand wakes and collects them with TakeLines.
class Environment : public dap::Environment {
  public:
    explicit Environment(int out) : out_(out) {
        // If pipe2 fails, both ends stay -1: the sink then skips its wake byte and poll ignores
        // the negative descriptor, so lines are still collected on the loop's 100 ms timeout.
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    }
    ~Environment() override {
        terminal_.Stop();
        for (int fd : wake_)
            if (fd >= 0) close(fd);
    }

    // Partial writes are resumed and EINTR is retried; with SIGPIPE ignored, a closed editor gives
    // an error here, and the rest of the message is dropped.
    void Write(const std::string& framed) override {
        size_t done = 0;
        while (done < framed.size()) {
            ssize_t n = write(out_, framed.data() + done, framed.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return; // the editor went away; its end of input follows
            done += static_cast<size_t>(n);
        }
    }

    bool StartTerminal(const dap::LaunchPlan& plan, std::string* address, std::string* error) override {
        auto sink = [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock_);
            lines_.push_back(line);
            // The pipe is non-blocking, so a full pipe makes this write fail, which is harmless
            // because a full pipe already wakes poll; (void)! discards the result without a
            // warning.
            if (wake_[1] >= 0) (void)!write(wake_[1], "", 1);
        };
        return terminal_.Start(plan.program, plan.runOptions, sink, address, error);
    }

    void StopTerminal() override {
        // Records the exit status only for a terminal that is running, for TakeEnd to report once.
        if (terminal_.Running()) stoppedStatus_ = terminal_.Finish(0);
    }

    int WakeFd() const { return wake_[0]; }

    // The wake bytes are drained before the lines are taken, so a line that arrives in between
    // leaves a fresh byte and the next poll wakes for it; moving lines_ out leaves it empty.
    std::vector<std::string> TakeLines() {
        char drain[256];
        while (wake_[0] >= 0 && read(wake_[0], drain, sizeof drain) > 0) {
        }
        std::lock_guard<std::mutex> hold(lock_);
        return std::move(lines_);
    }

    // The terminal's exit status once it has ended (by itself or stopped), reported once.
    std::optional<int> TakeEnd() {
        // An end the terminal reports itself comes first; otherwise a status saved by StopTerminal
        // is handed out and cleared.
        if (std::optional<int> status = terminal_.Ended()) return status;
        std::optional<int> stopped = stoppedStatus_;
        stoppedStatus_.reset();
        return stopped;
    }

  private:
    int out_;
    int wake_[2] = {-1, -1};
    DebugTerminal terminal_;
    std::mutex lock_;
    std::vector<std::string> lines_;
    std::optional<int> stoppedStatus_;
};

// Listens on ADDRESS:PORT and takes one connection. -1 (with the reason said) when it cannot.
int AcceptOne(const std::string& where) {
    size_t colon = where.rfind(':');
    std::string host = where.substr(0, colon), port = where.substr(colon + 1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); code != 0 || !found) {
        std::fprintf(stderr, "vozur dap: cannot listen on %s: %s\n", where.c_str(), gai_strerror(code));
        return -1;
    }
    int server = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // SO_REUSEADDR allows binding a port that is still held by an earlier connection's closing
    // state.
    if (server >= 0) setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bool loopback = false;
    if (found->ai_family == AF_INET)
        loopback = (ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr) >> 24) == 127;
    else if (found->ai_family == AF_INET6)
        loopback = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr);
    // A backlog of 1, since only one editor session is served.
    if (server < 0 || bind(server, found->ai_addr, found->ai_addrlen) != 0 || listen(server, 1) != 0) {
        std::fprintf(stderr, "vozur dap: cannot listen on %s: %s\n", where.c_str(), std::strerror(errno));
        if (server >= 0) close(server);
        freeaddrinfo(found);
        return -1;
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the system picks a port, and this reads back which one, so the printed line
    // tells the editor where to connect.
    getsockname(server, reinterpret_cast<sockaddr*>(&bound), &length);
    char name[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
    getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, name, sizeof name, service, sizeof service,
                NI_NUMERICHOST | NI_NUMERICSERV);
    // Whoever connects can read and change every variable of the program: say who can.
    std::fprintf(stderr, "vozur dap: listening on %s:%s %s\n", name, service,
                 loopback ? "(loopback only)" : "(reachable from other machines: anyone who connects drives the terminal)");
    std::fflush(stderr);
    int client = -1;
    do
        client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    while (client < 0 && errno == EINTR);
    if (client < 0) std::fprintf(stderr, "vozur dap: no connection: %s\n", std::strerror(errno));
    // The listening socket is closed after the first accept, so no second client can connect.
    close(server);
    return client;
}

} // namespace

int DapCommand(int argc, char** argv) {
    std::string listen;
    int waitSeconds = 10;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kDapUsage, stdout);
            return 0;
        } else if (arg == "--listen") {
            // A missing colon or an empty host is refused here; an empty or non-numeric port is
            // left for getaddrinfo in AcceptOne to reject.
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind(':') == std::string::npos ||
                std::string(argv[i + 1]).rfind(':') == 0)
                return UsageError("dap", "--listen takes ADDRESS:PORT, such as 127.0.0.1:0", kDapUsageLine);
            listen = argv[++i];
        } else if (arg == "--wait") {
            char* end = nullptr;
            // The whole argument must be digits in range, so "10s" or "0" is refused; when no
            // argument follows, the length test comes first and end is never read.
            long seconds = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
            if (i + 1 >= argc || *end != '\0' || seconds < 1 || seconds > 3600)
                return UsageError("dap", "--wait takes seconds from 1 to 3600", kDapUsageLine);
            waitSeconds = static_cast<int>(seconds);
            ++i;
        } else {
            return UsageError("dap", "unknown argument '" + arg + "'", kDapUsageLine);
        }
    }
    // With SIGPIPE ignored, writing to an editor or terminal that has closed fails with an error
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    int in = STDIN_FILENO, out = STDOUT_FILENO;
    if (!listen.empty()) {
        in = out = AcceptOne(listen);
        if (in < 0) return 1;
    }
    int status = 1;
    {
        Environment env(out);
        dap::Adapter adapter(env, waitSeconds * 1000);
        std::vector<char> bytes(65536);
        while (!adapter.Finished()) {
            // The third entry holds the adapter's terminal descriptor; poll ignores any negative
            // descriptor, so a missing wake pipe or a missing terminal connection is harmless, and
            // the 100 ms timeout makes sure that TakeEnd is checked regularly even when no events
            // arrive.
            pollfd fds[3] = {{in, POLLIN, 0}, {env.WakeFd(), POLLIN, 0}, {adapter.TerminalFd(), POLLIN, 0}};
            int ready = poll(fds, 3, 100);
            if (ready < 0 && errno != EINTR) break;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = read(in, bytes.data(), bytes.size());
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                // A read of zero means the editor closed its stream; the adapter is told before
                // the loop ends.
                if (n <= 0) {
                    adapter.InputClosed();
                    break;
                }
                adapter.Feed(bytes.data(), static_cast<size_t>(n));
            }
            // The bytes just fed may have been a disconnect request, so the loop stops before it
            // touches the terminal again.
            if (adapter.Finished()) break;
            if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) adapter.TerminalReadable();
            for (const std::string& line : env.TakeLines())
                adapter.TerminalLine(line);
            if (std::optional<int> ended = env.TakeEnd()) {
                // Lines still queued are passed on before the end is reported, so the terminal's
                // last output reaches the editor ahead of TerminalEnded.
                for (const std::string& line : env.TakeLines())
                    adapter.TerminalLine(line);
                adapter.TerminalEnded(*ended);
            }
        }
        // The status is read inside the block; leaving it destroys the Environment, which stops
        // the terminal before the socket is closed.
        status = adapter.ExitStatus();
    }
    // Only the accepted socket is closed; standard input is left open.
    if (!listen.empty()) close(in);
    return status;
}

} // namespace vozur
