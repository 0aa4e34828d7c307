// Real peers on loopback for the socket and FTP tests: a TCP server on a thread that runs a handler for
// each connection, a certificate made by the openssl command, and a process in the background.
#pragma once
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testing_support {

inline bool ToolExists(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// A listening socket on 127.0.0.1 (port 0: any free one).
inline int ListenLoopback(int* port, int type = SOCK_STREAM) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    if (type == SOCK_STREAM) listen(fd, 8);
    socklen_t length = sizeof in;
    getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    *port = ntohs(in.sin_port);
    return fd;
}

// A port that was free a moment ago, for a server the terminal itself opens.
inline int FreePort() {
    int port = 0;
    close(ListenLoopback(&port));
    return port;
}

// Accepts connections until destroyed; each runs `handler(fd)` on the server thread, one at a time,
// and is closed after it. The handler should give up once `stopping` is set.
class TcpPeer {
  public:
    explicit TcpPeer(std::function<void(int fd, const std::atomic<bool>& stopping)> handler)
        : handler_(std::move(handler)) {
        listener_ = ListenLoopback(&port_);
        thread_ = std::thread([this] { Loop(); });
    }
    ~TcpPeer() {
        stopping_ = true;
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }

  private:
    void Loop() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            ++connections_;
            handler_(fd, stopping_);
            close(fd);
        }
    }
    std::function<void(int, const std::atomic<bool>&)> handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Waits up to `ms` for the descriptor to be readable.
inline bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// Sends back whatever comes, until the peer closes or the server stops.
inline void Echo(int fd, const std::atomic<bool>& stopping) {
    char buffer[65536];
    while (!stopping) {
        if (!Readable(fd, 50)) continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        if (send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
}

// A self-signed certificate for "localhost" and 127.0.0.1 with its key, made by the openssl command
// (cert.pem and key.pem in `folder`). False when openssl is missing or failed.
inline bool MakeCertificate(const std::filesystem::path& folder) {
    if (!ToolExists("/usr/bin/openssl")) return false;
    std::string command = "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                          " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
                          (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() +
                          "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A process in the background (its output into `log`), killed when the object goes.
class Process {
  public:
    Process(std::vector<std::string> args, const std::filesystem::path& log) {
        pid_ = fork();
        if (pid_ == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Process() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits for the process to end by itself (up to ms); its exit status, or -1.
    int Wait(int ms) {
        for (int waited = 0; waited < ms; waited += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(20000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
};

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits up to ms for a file to hold a line (a server writes its port there once it listens).
inline std::string WaitForLine(const std::filesystem::path& path, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        std::string text = ReadAll(path);
        if (text.find('\n') != std::string::npos) return text.substr(0, text.find('\n'));
        usleep(20000);
    }
    return "";
}

} // namespace testing_support
