// The terminal's ports, and what is plugged into them. Every numbered port and communication device
// of the emulated terminal reaches the outside world through one mechanism: a port is bound, from the
// command line or by a test, to a real endpoint, and the port calls move bytes through it.
//
// Endpoints (BindPort):
//   "pty"                   a pseudo-terminal; its slave side is linked as DIR/ports/N, for a terminal
//                           program or a tool to open. Raw mode: bytes pass unchanged.
//   "tcp-listen:ADDR:PORT"  a listening socket (port 0: the system picks one; PortAddress says which).
//                           One peer at a time; when it leaves, the next one is accepted.
//   "tcp:HOST:PORT"         the terminal connects when the port is opened.
// An unbound port has nothing attached: opening it answers QX_ERR_PORT_NONE.
//
// Bytes the terminal sends before a listening port has a peer are kept for the first peer (up to
// kPendingOutLimit), so a tool that connects late still sees the greeting. Bytes received wait in
// the port until the program takes them. A peer that goes away makes the next call answer
// QX_ERR_PORT_REOPEN once; opening the port again waits for (or dials) the next peer.
//
// Waiting: a blocking read waits in the terminal's one wait (InputQueue.cpp), which asks this unit
// (WaitOnPorts) to block on the connections once the session's steps are used up. On the virtual
// clock the real time spent there moves terminal time on by as much. A wait in which no peer sends
// anything for longer than the peer-wait limit powers the terminal off, so a run whose tool never
// comes cannot hang.
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"
#include "devices/TransferLine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace zivov::detail {

namespace {

constexpr size_t kPendingOutLimit = 1 << 20;
constexpr size_t kInboundLimit = 1 << 20;
constexpr int kSendWaitMs = 10000; // a peer that takes nothing for this long is treated as gone
constexpr int64_t kDefaultPeerWaitMs = 120'000;

enum class EndpointKind { Pty, TcpListen, Tcp };

struct Endpoint {
    EndpointKind kind = EndpointKind::Pty;
    std::string host; // what the user named
    int tcpPort = 0;
    int listenFd = -1;
    int connFd = -1;  // the peer's connection, or the pty master
    int slaveFd = -1; // the pty slave, held open so the master never sees a hang-up
    std::filesystem::path link;
    std::string address; // where a peer finds it
    bool open = false;   // qxPortOpen'ed by the program
    bool lost = false;   // the peer went away: the next call answers QX_ERR_PORT_REOPEN
    std::string inbound;
    std::string pendingOut;
};

struct PortsState {
    std::map<int, Endpoint> endpoints;
    int64_t peerWaitLimitMs = kDefaultPeerWaitMs;
    int64_t idleMs = 0; // real time waited on connections with nothing coming
    int commDevice = 0;
    std::function<int(int, int32_t, const char*)> listen;
};

PortsState& Ports() {
    static PortsState ports;
    return ports;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void DropConnection(Endpoint& e) {
    if (e.kind == EndpointKind::Pty) return; // a line has no ends to lose
    CloseFd(e.connFd);
    e.lost = true;
}

bool WriteAll(int fd, const char* bytes, size_t count) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendWaitMs);
    while (count > 0) {
        ssize_t n = send(fd, bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, static_cast<int>(left.count()));
    }
    return true;
}

void FlushPending(Endpoint& e) {
    if (e.connFd < 0 || e.pendingOut.empty()) return;
    if (!WriteAll(e.connFd, e.pendingOut.data(), e.pendingOut.size())) DropConnection(e);
    e.pendingOut.clear();
}

void TryAccept(Endpoint& e) {
    if (e.kind != EndpointKind::TcpListen || e.connFd >= 0 || e.listenFd < 0) return;
    int fd = accept4(e.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    e.connFd = fd;
    e.lost = false;
    Ports().idleMs = 0;
    Log("port: a peer connected to " + e.address);
    FlushPending(e);
}

// Takes what the peer has sent, without waiting. True when bytes arrived or a peer came or went.
bool Drain(Endpoint& e) {
    bool changed = false;
    if (e.kind == EndpointKind::TcpListen && e.connFd < 0) {
        TryAccept(e);
        changed = e.connFd >= 0;
    }
    if (e.connFd < 0) return changed;
    char buffer[4096];
    while (e.inbound.size() < kInboundLimit) {
        ssize_t n = read(e.connFd, buffer, sizeof buffer);
        if (n > 0) {
            e.inbound.append(buffer, static_cast<size_t>(n));
            changed = true;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            if (e.kind != EndpointKind::Pty) {
                Log("port: the peer of " + e.address + " went away");
                DropConnection(e);
                changed = true;
            }
        }
        break;
    }
    return changed;
}

Endpoint* Find(int port) {
    auto it = Ports().endpoints.find(port);
    return it == Ports().endpoints.end() ? nullptr : &it->second;
}

void Unbind(Endpoint& e) {
    CloseFd(e.connFd);
    CloseFd(e.listenFd);
    CloseFd(e.slaveFd);
    if (!e.link.empty()) {
        std::error_code ignored;
        std::filesystem::remove(e.link, ignored);
    }
}

// "HOST:PORT" split at the last colon; the port 0 to 65535.
bool SplitHostPort(std::string_view text, std::string* host, int* port) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    *host = std::string(text.substr(0, colon));
    *port = value;
    return true;
}

bool Resolve(const std::string& host, int port, sockaddr_storage* address, socklen_t* length, std::string* error) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); code != 0 || !found) {
        *error = "cannot resolve '" + host + "': " + gai_strerror(code);
        return false;
    }
    std::memcpy(address, found->ai_addr, found->ai_addrlen);
    *length = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

std::string SocketAddressText(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
    char host[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (address.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    port = ntohs(v6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool OpenListener(Endpoint& e, std::string* error) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!Resolve(e.host, e.tcpPort, &address, &length, error)) return false;
    int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
        *error = "cannot listen on " + e.host + ":" + std::to_string(e.tcpPort) + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    e.listenFd = fd;
    e.address = SocketAddressText(fd);
    return true;
}

bool OpenPty(Endpoint& e, int port, std::string* error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        *error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) close(master);
        return false;
    }
    char name[128] = {};
    if (ptsname_r(master, name, sizeof name) != 0) {
        *error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        close(master);
        return false;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        *error = std::string("cannot open the pseudo-terminal: ") + std::strerror(errno);
        close(master);
        return false;
    }
    termios raw{};
    if (tcgetattr(slave, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    SetNonBlocking(master);
    e.connFd = master;
    e.slaveFd = slave;
    e.address = name;
    const std::filesystem::path& dir = GetState().config.terminalDir;
    if (!dir.empty()) {
        std::error_code failed;
        std::filesystem::create_directories(dir / "ports", failed);
        e.link = dir / "ports" / std::to_string(port);
        std::filesystem::remove(e.link, failed);
        std::filesystem::create_symlink(name, e.link, failed);
        if (failed) e.link.clear();
    }
    return true;
}

bool Dial(Endpoint& e) {
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string error;
    if (!Resolve(e.host, e.tcpPort, &address, &length, &error)) {
        Log("port: " + error);
        return false;
    }
    int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        Log("port: cannot connect to " + e.address + ": " + std::strerror(errno));
        close(fd);
        return false;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SetNonBlocking(fd);
    e.connFd = fd;
    e.lost = false;
    return true;
}

// The call on a port that is not usable answers its code; 0 when it is.
int Usable(const Endpoint* e) {
    if (!e) return QX_ERR_PORT_NONE;
    if (!e->open) return QX_ERR_PORT_NOT_OPEN;
    if (e->lost) return QX_ERR_PORT_REOPEN;
    return 0;
}

int Take(Endpoint& e, void* buffer, int count) {
    int n = static_cast<int>(std::min<size_t>(e.inbound.size(), static_cast<size_t>(count)));
    std::memcpy(buffer, e.inbound.data(), static_cast<size_t>(n));
    e.inbound.erase(0, static_cast<size_t>(n));
    return n;
}

} // namespace

bool PortsMayBringInput() {
    for (auto& [number, e] : Ports().endpoints) {
        if (e.kind == EndpointKind::Pty || e.listenFd >= 0 || e.connFd >= 0) return true;
    }
    return false;
}

PortWait WaitOnPorts(int64_t ms) {
    PortsState& ports = Ports();
    bool changed = false;
    for (auto& [number, e] : ports.endpoints)
        changed |= Drain(e);
    if (changed) {
        ports.idleMs = 0;
        return PortWait::Changed;
    }
    std::vector<pollfd> fds;
    for (auto& [number, e] : ports.endpoints) {
        // A port whose program has left a full buffer unread is not waited on: its peer's next bytes
        // would wake the wait at once, again and again.
        if (e.connFd >= 0 && e.inbound.size() < kInboundLimit) fds.push_back({e.connFd, POLLIN, 0});
        else if (e.connFd < 0 && e.listenFd >= 0) fds.push_back({e.listenFd, POLLIN, 0});
    }
    int64_t slice = std::clamp<int64_t>(ms, 0, std::max<int64_t>(ports.peerWaitLimitMs - ports.idleMs, 0));
    auto start = std::chrono::steady_clock::now();
    int ready = poll(fds.data(), fds.size(), static_cast<int>(slice));
    int64_t spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // On the virtual clock the terminal's time stands still unless something moves it: the time the
    // terminal really waited passes for it too (the real clock has moved by itself).
    if (GetState().config.clock == ClockKind::Virtual) AdvanceTo(NowMs() + spent);
    if (ready > 0) {
        for (auto& [number, e] : ports.endpoints)
            changed |= Drain(e);
    }
    if (changed) {
        ports.idleMs = 0;
        return PortWait::Changed;
    }
    ports.idleMs += spent;
    if (ports.idleMs >= ports.peerWaitLimitMs) {
        ports.idleMs = 0;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(ports.peerWaitLimitMs) / 1000.0);
        PowerOff(std::string("no peer sent anything for ") + seconds +
                 " s while the program waited on a port (the peer-wait limit)");
        return PortWait::PoweredOff;
    }
    return PortWait::Nothing;
}

// The debug port needs no opening of its own: it is the serial port, used for one print or read.
constexpr int kDebugSerialPort = 1;

bool DebugPortPlugged() {
    return Find(kDebugSerialPort) != nullptr;
}

namespace {

Endpoint* ReadyDebugPort() {
    Endpoint* e = Find(kDebugSerialPort);
    if (!e) return nullptr;
    if (e->kind == EndpointKind::Tcp && (e->connFd < 0 || e->lost)) {
        CloseFd(e->connFd);
        if (!Dial(*e)) return nullptr;
    }
    e->lost = false;
    Drain(*e);
    return e;
}

} // namespace

bool DebugPortWrite(const char* bytes, int count) {
    Endpoint* e = ReadyDebugPort();
    if (!e || count < 0) return false;
    if (e->connFd < 0) {
        size_t room = kPendingOutLimit - std::min(kPendingOutLimit, e->pendingOut.size());
        e->pendingOut.append(bytes, std::min(room, static_cast<size_t>(count)));
        return true;
    }
    if (WriteAll(e->connFd, bytes, static_cast<size_t>(count))) return true;
    DropConnection(*e);
    return false;
}

int DebugPortRead(char* buffer, int length, int timeOutSeconds) {
    Endpoint* e = ReadyDebugPort();
    if (!e || length < 0) return -1;
    if (e->inbound.empty()) {
        zivov::WaitRequest request{zivov::WaitKind::Port};
        request.connections = true;
        std::optional<int64_t> deadline;
        if (timeOutSeconds > 0) deadline = NowMs() + int64_t{timeOutSeconds} * 1000;
        WaitForInput(request, [e] { return !e->inbound.empty() || e->lost; }, deadline, true);
    }
    if (e->inbound.empty() && e->lost) return -1;
    return Take(*e, buffer, length);
}

// Before the terminal switches off: a pseudo-terminal drops what its far side has not read once
// this side closes, so its peer gets a moment (up to maxMs) to read the last bytes. Bytes written a
// moment ago may still be on their way through the kernel and not yet counted in the far side's
// queue; asking the far side whether it can be read (poll) moves them in first, where a count of
// the queue alone would miss them and let the terminal close with the last reply unread.
void SettlePorts(int64_t maxMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(maxMs, 0));
    for (auto& [number, e] : Ports().endpoints) {
        if (e.kind != EndpointKind::Pty || e.slaveFd < 0) continue;
        while (std::chrono::steady_clock::now() < until) {
            pollfd unread{e.slaveFd, POLLIN, 0};
            if (poll(&unread, 1, 0) <= 0 || (unread.revents & POLLIN) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

void UnbindAllPorts() {
    for (auto& [number, e] : Ports().endpoints)
        Unbind(e);
    Ports().endpoints.clear();
    Ports().idleMs = 0;
}

void ResetComm() {
    Ports().commDevice = 0;
    ResetTransfer();
    ResetRequestClient();
    ResetSerial();
}

// ---- the file transfer's line ----
// The transfer moves whole frames through a device's port without the program's open/close calls
// (and without their entries in the call log).

bool LineBound(int port) {
    return Find(port) != nullptr;
}

int LineOpen(int port) {
    Endpoint* e = Find(port);
    if (!e) return QX_ERR_PORT_NONE;
    if (e->kind == EndpointKind::Tcp && (e->connFd < 0 || e->lost)) {
        CloseFd(e->connFd);
        if (!Dial(*e)) return QX_ERR_PORT_NONE;
    }
    e->lost = false;
    Drain(*e);
    return 0;
}

bool LineHasPeer(int port) {
    Endpoint* e = Find(port);
    return e && (e->connFd >= 0 || e->kind == EndpointKind::Pty);
}

bool LineLost(int port) {
    Endpoint* e = Find(port);
    return !e || e->lost;
}

int LineWrite(int port, std::string_view bytes) {
    Endpoint* e = Find(port);
    if (!e) return QX_ERR_PORT_NONE;
    Drain(*e);
    if (e->lost) return QX_ERR_PORT_REOPEN;
    if (e->connFd < 0) {
        if (e->pendingOut.size() + bytes.size() > kPendingOutLimit) return QX_ERR_PORT_REOPEN;
        e->pendingOut.append(bytes);
        return 0;
    }
    if (!WriteAll(e->connFd, bytes.data(), bytes.size())) {
        DropConnection(*e);
        return QX_ERR_PORT_REOPEN;
    }
    return 0;
}

size_t LineTake(int port, std::string& into) {
    Endpoint* e = Find(port);
    if (!e) return 0;
    Drain(*e);
    size_t n = e->inbound.size();
    into.append(e->inbound);
    e->inbound.clear();
    return n;
}

bool LineWaitReal(int port, int ms) {
    Endpoint* e = Find(port);
    if (!e) return false;
    if (Drain(*e) || !e->inbound.empty()) return true;
    int fd = e->connFd >= 0 ? e->connFd : e->listenFd;
    if (fd < 0) return false;
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, ms) <= 0) return false;
    return Drain(*e) || !e->inbound.empty();
}

void LineHangUp(int port) {
    Endpoint* e = Find(port);
    if (!e || e->kind == EndpointKind::Pty) return;
    CloseFd(e->connFd);
    e->inbound.clear();
    e->pendingOut.clear();
    e->lost = false;
}

// The pseudo-terminal's slave side of a port (-1 for any other endpoint), for the serial devices,
// which apply their line settings to it.
int LineSlaveFd(int port) {
    Endpoint* e = Find(port);
    return e && e->kind == EndpointKind::Pty ? e->slaveFd : -1;
}

void SetListenHandler(std::function<int(int, int32_t, const char*)> handler) {
    Ports().listen = std::move(handler);
}

} // namespace zivov::detail

namespace zivov {

bool BindPort(int port, std::string_view endpoint, std::string* error) {
    using namespace detail;
    std::string ignored;
    if (!error) error = &ignored;
    if (port < 1 || port > kMaxPort) {
        *error = "ports are numbered 1 to " + std::to_string(kMaxPort);
        return false;
    }
    Endpoint e;
    constexpr std::string_view kListen = "tcp-listen:";
    constexpr std::string_view kDial = "tcp:";
    if (endpoint == "pty") {
        e.kind = EndpointKind::Pty;
        if (!OpenPty(e, port, error)) return false;
    } else if (endpoint.substr(0, kListen.size()) == kListen) {
        e.kind = EndpointKind::TcpListen;
        if (!SplitHostPort(endpoint.substr(kListen.size()), &e.host, &e.tcpPort)) {
            *error = "tcp-listen takes ADDRESS:PORT (port 0: any free port), e.g. tcp-listen:127.0.0.1:0";
            return false;
        }
        if (!OpenListener(e, error)) return false;
    } else if (endpoint.substr(0, kDial.size()) == kDial) {
        e.kind = EndpointKind::Tcp;
        if (!SplitHostPort(endpoint.substr(kDial.size()), &e.host, &e.tcpPort) || e.tcpPort == 0) {
            *error = "tcp takes HOST:PORT, e.g. tcp:127.0.0.1:5000";
            return false;
        }
        e.address = std::string(endpoint.substr(kDial.size()));
    } else {
        *error = "a port is bound to pty, tcp-listen:ADDRESS:PORT or tcp:HOST:PORT";
        return false;
    }
    if (Endpoint* old = Find(port)) Unbind(*old);
    Ports().endpoints[port] = std::move(e);
    return true;
}

void UnbindPort(int port) {
    if (detail::Endpoint* e = detail::Find(port)) {
        detail::Unbind(*e);
        detail::Ports().endpoints.erase(port);
    }
}

std::string PortAddress(int port) {
    detail::Endpoint* e = detail::Find(port);
    if (!e) return "";
    if (!e->link.empty()) return e->link.string();
    return e->address;
}

std::string PortPeerAddress(int port) {
    detail::Endpoint* e = detail::Find(port);
    return e ? e->address : "";
}

void SetPeerWaitLimit(int64_t ms) {
    detail::Ports().peerWaitLimitMs = std::max<int64_t>(ms, 1);
}

void SettlePorts(int64_t maxMs) {
    detail::SettlePorts(maxMs);
}

} // namespace zivov

extern "C" {

int qxPortOpen(int port) {
    QX_ENTER(port);
    using namespace zivov::detail;
    Endpoint* e = Find(port);
    if (!e) return qxCall.Return(QX_ERR_PORT_NONE);
    if (e->kind == EndpointKind::Tcp && (e->connFd < 0 || e->lost)) {
        CloseFd(e->connFd);
        if (!Dial(*e)) return qxCall.Return(QX_ERR_PORT_NONE);
    }
    e->lost = false;
    e->open = true;
    Drain(*e);
    return qxCall.Return(0);
}

int qxPortClose(int port, int flags) {
    QX_ENTER(port, flags);
    using namespace zivov::detail;
    Endpoint* e = Find(port);
    if (!e) return qxCall.Return(QX_ERR_PORT_NONE);
    e->open = false;
    // A connection the terminal dialled is hung up; a peer of a listening port or a line stays, for
    // the next opening of the port.
    if (e->kind == EndpointKind::Tcp) CloseFd(e->connFd);
    return qxCall.Return(0);
}

int qxPortSend(int port, const void* bytes, int count, int flags) {
    QX_ENTER(port, count, flags);
    using namespace zivov::detail;
    Endpoint* e = Find(port);
    if (int code = Usable(e)) return qxCall.Return(code);
    if (!bytes || count < 0) return qxCall.Return(kErrArgRange);
    const char* data = static_cast<const char*>(bytes);
    Drain(*e); // a peer that has gone is seen before its bytes are lost
    if (e->lost) return qxCall.Return(QX_ERR_PORT_REOPEN);
    if (e->connFd < 0) {
        // Nobody connected yet: the bytes wait for the first peer, as far as there is room.
        size_t room = kPendingOutLimit - std::min(kPendingOutLimit, e->pendingOut.size());
        size_t kept = std::min(room, static_cast<size_t>(count));
        e->pendingOut.append(data, kept);
        return qxCall.Return(static_cast<int>(kept));
    }
    if (!WriteAll(e->connFd, data, static_cast<size_t>(count))) {
        DropConnection(*e);
        return qxCall.Return(QX_ERR_PORT_REOPEN);
    }
    return qxCall.Return(count);
}

int qxPortRecv(int port, void* buffer, int count, int wait, int flags) {
    QX_ENTER(port, count, wait, flags);
    using namespace zivov::detail;
    Endpoint* e = Find(port);
    if (int code = Usable(e)) return qxCall.Return(code);
    if (!buffer || count < 0 || wait < 0) return qxCall.Return(kErrArgRange);
    Drain(*e);
    if (e->inbound.empty() && !e->lost && wait > 0) {
        zivov::WaitRequest request{zivov::WaitKind::Port};
        request.connections = true;
        WaitForInput(
            request, [e] { return !e->inbound.empty() || e->lost; }, NowMs() + int64_t{wait} * 100, true);
    }
    if (!e->inbound.empty()) return qxCall.Return(Take(*e, buffer, count));
    if (e->lost) return qxCall.Return(QX_ERR_PORT_REOPEN);
    return qxCall.Return(0);
}

int qxPortPending(int port) {
    QX_ENTER(port);
    using namespace zivov::detail;
    Endpoint* e = Find(port);
    if (int code = Usable(e)) return qxCall.Return(code);
    Drain(*e);
    if (!e->inbound.empty()) return qxCall.Return(static_cast<int>(std::min<size_t>(e->inbound.size(), INT32_MAX)));
    return qxCall.Return(e->lost ? QX_ERR_PORT_REOPEN : 0);
}

int qxCommGetDevice(void) {
    QX_ENTER();
    return qxCall.Return(zivov::detail::Ports().commDevice);
}

int qxCommSelectDevice(int device) {
    QX_ENTER(device);
    if (device < 0 || device > QX_COMM_DEVICE_MAX) return qxCall.Return(zivov::detail::kErrArgRange);
    zivov::detail::Ports().commDevice = device;
    return qxCall.Return(0);
}

int qxCommListen(int timeOut, int32_t cancelKeyMask, const char* resultFileName) {
    QX_ENTER(timeOut, static_cast<int>(cancelKeyMask), resultFileName);
    auto& listen = zivov::detail::Ports().listen;
    // A test may stand in for the file transfer's own host-driven session.
    if (!listen) return qxCall.Return(zivov::detail::CommListen(timeOut, cancelKeyMask, resultFileName));
    return qxCall.Return(listen(timeOut, cancelKeyMask, resultFileName));
}

} // extern "C"
