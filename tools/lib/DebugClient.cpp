/*
 * Connects to a terminal's debug port and reads its framed messages. Open chooses by what the
 * address is: a character device is opened as a pseudo-terminal in raw mode, and anything else is
 * split at its last colon into host and port for TCP. Either is retried every 50 ms until the wait
 * runs out. Send writes every byte or marks the connection gone. Next polls and reads into
 * buffer_, and TakeMessage skips to the next "\r\r\n" and ends a frame at "\r\n" or, for the two
 * raw forms, after the declared byte count.
 */
#include "DebugClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vozur {

namespace {

using Clock = std::chrono::steady_clock;

// Only the first address that getaddrinfo returns is tried.
int ConnectTcp(const std::string& host, const std::string& port, std::string* error) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); code != 0 || !found) {
        *error = "cannot resolve " + host + ": " + gai_strerror(code);
        return -1;
    }
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        *error = "cannot connect to " + host + ":" + port + ": " + std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        int on = 1;
        // Commands are short lines; TCP_NODELAY sends each one at once instead of holding it back
        // to merge with later bytes.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

int OpenPty(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    // cfmakeraw turns off echo, line editing and CR/LF translation, so the "\r\r\n" framing
    // arrives as sent; when tcgetattr fails, the device is used as it is.
    termios raw{};
    if (tcgetattr(fd, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

// "NNNN:" right after `lead` at `at`: the raw byte count, or -1 when the message is not of that form.
long RawCount(const std::string& buffer, size_t at, const char* lead) {
    // The five bytes after the lead must be four digits and a colon, so at most 9999 raw bytes.
    // For example, "\r\r\nprint 0012:" read at 3 with lead "print " gives 12.
    size_t n = std::strlen(lead);
    if (buffer.compare(at, n, lead) != 0 || buffer.size() < at + n + 5) return -1;
    long count = 0;
    for (size_t i = at + n; i < at + n + 4; ++i) {
        if (buffer[i] < '0' || buffer[i] > '9') return -1;
        count = count * 10 + (buffer[i] - '0');
    }
    return buffer[at + n + 4] == ':' ? count : -1;
}

} // namespace

DebugClient::~DebugClient() {
    Close();
}

void DebugClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool DebugClient::Open(const std::string& where, int waitMs, std::string* error) {
    Close();
    gone_ = false;
    buffer_.clear();
    auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    struct stat info {};
    // Decided once, before the retries: a path that does not exist yet is not a device and falls
    // to the HOST:PORT branch.
    bool device = stat(where.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
    size_t colon = where.rfind(':');
    for (;;) {
        if (device)
            fd_ = OpenPty(where, error);
        else if (colon == std::string::npos || colon == 0)
            *error = "not a HOST:PORT address nor a pseudo-terminal: " + where;
        else
            fd_ = ConnectTcp(where.substr(0, colon), where.substr(colon + 1), error);
        if (fd_ >= 0) return true;
        // The wait covers all attempts together; with waitMs of 0 exactly one attempt is made.
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool DebugClient::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried; zero bytes written or any other error means
        // the terminal is gone.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            gone_ = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> DebugClient::TakeMessage(std::string& buffer) {
    size_t start = buffer.find("\r\r\n");
    if (start == std::string::npos) {
        // Keep a possible start of a frame that has not fully arrived.
        if (buffer.size() > 2) buffer.erase(0, buffer.size() - 2);
        return std::nullopt;
    }
    // After this the frame starts at 0, and its text begins at body, just past "\r\r\n".
    buffer.erase(0, start);
    size_t body = 3;
    long raw = RawCount(buffer, body, "var 3,");
    size_t lead = 6;
    if (raw < 0) {
        raw = RawCount(buffer, body, "print ");
        lead = 6;
    }
    size_t end;
    if (raw >= 0) {
        // A raw frame ends after the lead, four digits, colon and count: "print 0003:abc" ends at
        // 3+6+5+3 = 17. So raw bytes may contain "\r\n" without ending the frame.
        end = body + lead + 5 + static_cast<size_t>(raw);
        // The whole frame plus the two bytes that close it must be held; those two bytes are
        // skipped without being looked at.
        if (buffer.size() < end + 2) return std::nullopt;
    } else {
        end = buffer.find("\r\n", body);
        if (end == std::string::npos) return std::nullopt;
    }
    std::string text = buffer.substr(body, end - body);
    buffer.erase(0, std::min(buffer.size(), end + 2));
    return text;
}

std::optional<std::string> DebugClient::Next(int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Frames already buffered are handed out first, even after the connection went away.
        if (auto message = TakeMessage(buffer_)) return message;
        if (fd_ < 0 || gone_) return std::nullopt;
        // The time left is recomputed on each pass, so all the waiting together stays within
        // timeoutMs.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd in{fd_, POLLIN, 0};
        int ready = poll(&in, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char bytes[4096];
        ssize_t n = read(fd_, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of stream or a read error marks the connection gone; the loop goes round again so
        // frames already read are still returned before nothing is.
        if (n <= 0) {
            gone_ = true;
            continue; // what arrived before the end is still taken
        }
        buffer_.append(bytes, static_cast<size_t>(n));
    }
}

} // namespace vozur
