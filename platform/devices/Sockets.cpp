// The terminal's sockets: real BSD sockets of the host behind a table of small descriptors, with the
// host's errno turned into the terminal's socket codes, and TLS on them through OpenSSL.
//
// Every connection or datagram to a peer asks PeerAllowed first, so an application under test reaches
// only loopback and the peers its user named. Waits in qxSelect are real time (the peer is real); on
// the virtual clock that time passes for the terminal too, so time-outs measured in ticks still end.
#include "devices/Sockets.h"
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"
#include "storage/FileOps.h"
#include "zivov_network.h"
#include "zivov_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace zivov::detail {
namespace {

// One entry of the descriptor table: the host socket, and the TLS session over it once a handshake
// has succeeded. An fd of -1 marks the entry as free.
struct Slot {
    int fd = -1;
    SSL* ssl = nullptr;
};

// Shared by every call below. The slots are indexed by the terminal's descriptor number. sslMode
// is -1 until qxSSLInitialize succeeds, and then holds the mode it was given.
struct SocketState {
    Slot slots[QX_SOCKET_MAX];
    // Only Fail writes this field, so a successful call leaves the previous code in place for
    // qxSocketLastError.
    int lastError = 0;
    // The client context is built by qxSSLInitialize. The server context is built by the first
    // qxSSLAccept that needs one. FreeContexts frees both.
    SSL_CTX* client = nullptr;
    SSL_CTX* server = nullptr;
    int sslMode = -1;
    // Names the terminal resolved, by address (network order): TLS checks the certificate against the
    // name the application asked for, not the bare address it connected to.
    std::map<uint32_t, std::string> resolved;
};

// A function-local static, so the table is built on first use and every slot starts with fd -1.
SocketState& Sockets() {
    static SocketState state;
    return state;
}

// A blocking call (Connect, Accept, Recv, Send on a full buffer) gives up after this long, as a wait
// on a port does when no peer sends anything: a peer that stalls must not hold a run for ever.
constexpr int kBlockingLimitSeconds = 120;

// Once either limit passes, a blocking receive fails with EAGAIN, which SocketErrorOf turns into
// QX_SOCK_EWOULDBLOCK for the application.
void BoundBlocking(int fd) {
    timeval tv{kBlockingLimitSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Records the code for qxSocketLastError and returns -1, so each entry point can fail with a
// single return of Fail(code).
int Fail(int code) {
    Sockets().lastError = code;
    return -1;
}

// Valid descriptors run from 0 to QX_SOCKET_MAX-1 and must name a slot in use. A closed or
// out-of-range descriptor gives nullptr, which callers report as QX_SOCK_ENOTSOCK.
Slot* SlotOf(int s) {
    if (s < 0 || s >= QX_SOCKET_MAX || Sockets().slots[s].fd < 0) return nullptr;
    return &Sockets().slots[s];
}

// Sends the TLS close notice through the still-open fd, then frees the session. The fd itself is
// left for the caller to close. Nulling ssl makes a second call do nothing.
void FreeSsl(Slot& slot) {
    if (!slot.ssl) return;
    SSL_shutdown(slot.ssl);
    SSL_free(slot.ssl);
    slot.ssl = nullptr;
}

// Takes the oldest queued OpenSSL error and clears the rest, so the next failure is not reported
// with a stale reason. An empty queue after a failed handshake is read as the peer hanging up.
std::string OpenSslReason() {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return "the peer closed the connection during the handshake";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

// No bytes are swapped: the port and address of QxSockAddr are copied as they stand. The terminal
// therefore supplies both in network order, as qxHtons produces.
sockaddr_in HostAddress(const QxSockAddr* a) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = a->port;
    in.sin_addr.s_addr = a->address;
    return in;
}

// The reverse of HostAddress. out may be null when the caller does not want the address. size,
// when given, is set to sizeof(QxSockAddr).
void TerminalAddress(const sockaddr_in& in, QxSockAddr* out, int* size) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->family = QX_AF_INET;
    out->port = in.sin_port;
    out->address = in.sin_addr.s_addr;
    if (size) *size = sizeof *out;
}

// Whether the terminal may reach the peer; the log says why not.
bool Reachable(const QxSockAddr* a) {
    std::string why;
    if (PeerAllowed(ntohl(a->address), ntohs(a->port), &why)) return true;
    Log("socket: " + why);
    return false;
}

// Called before a fresh qxSSLInitialize as well as on reset and exit. sslMode goes back to -1.
void FreeContexts() {
    SocketState& st = Sockets();
    if (st.client) SSL_CTX_free(st.client);
    if (st.server) SSL_CTX_free(st.server);
    st.client = st.server = nullptr;
    st.sslMode = -1;
}

} // namespace

// "{0,2}" for the call log: the descriptors a set names.
std::string SetText(const QxFdSet* set) {
    // Never reads more than QX_SOCKET_MAX entries, so even an over-long set, which qxSelect
    // rejects, can still be logged.
    if (!set) return "null";
    std::string text = "{";
    for (uint32_t i = 0; i < set->count && i < QX_SOCKET_MAX; ++i)
        text += (i ? "," : "") + std::to_string(set->fds[i]);
    return text + "}";
}

// Any errno not listed becomes QX_SOCK_EINVAL. On Linux EWOULDBLOCK equals EAGAIN, so a single
// case covers both.
int SocketErrorOf(int e) {
    switch (e) {
    case EINTR: return QX_SOCK_EINTR;
    case EACCES: case EPERM: return QX_SOCK_EACCES;
    case EFAULT: return QX_SOCK_EFAULT;
    case EINVAL: return QX_SOCK_EINVAL;
    case EMFILE: case ENFILE: return QX_SOCK_EMFILE;
    case EAGAIN: return QX_SOCK_EWOULDBLOCK;
    case EINPROGRESS: return QX_SOCK_EINPROGRESS;
    case EALREADY: return QX_SOCK_EALREADY;
    case ENOTSOCK: case EBADF: return QX_SOCK_ENOTSOCK;
    case EMSGSIZE: return QX_SOCK_EMSGSIZE;
    case EAFNOSUPPORT: return QX_SOCK_EAFNOSUPPORT;
    case EADDRINUSE: return QX_SOCK_EADDRINUSE;
    case EADDRNOTAVAIL: return QX_SOCK_EADDRNOTAVAIL;
    case ENETDOWN: return QX_SOCK_ENETDOWN;
    case ENETUNREACH: return QX_SOCK_ENETUNREACH;
    case ECONNABORTED: return QX_SOCK_ECONNABORTED;
    case ECONNRESET: return QX_SOCK_ECONNRESET;
    case ENOBUFS: case ENOMEM: return QX_SOCK_ENOBUFS;
    case EISCONN: return QX_SOCK_EISCONN;
    case ENOTCONN: return QX_SOCK_ENOTCONN;
    case EPIPE: case ESHUTDOWN: return QX_SOCK_ESHUTDOWN;
    case ETIMEDOUT: return QX_SOCK_ETIMEDOUT;
    case ECONNREFUSED: return QX_SOCK_ECONNREFUSED;
    case EHOSTUNREACH: return QX_SOCK_EHOSTUNREACH;
    default: return QX_SOCK_EINVAL;
    }
}

// Returns everything to its starting state. Each TLS session is freed before its fd is closed,
// because SSL_shutdown writes through that fd. The remembered host names and the FTP state are
// cleared too.
void ResetSockets() {
    SocketState& st = Sockets();
    for (Slot& slot : st.slots) {
        FreeSsl(slot);
        if (slot.fd >= 0) close(slot.fd);
        slot.fd = -1;
    }
    FreeContexts();
    st.lastError = 0;
    st.resolved.clear();
    ResetFtp();
}

// Gives -1 for a free or out-of-range descriptor, just as SlotOf rejects them.
int HostDescriptor(int s) {
    Slot* slot = SlotOf(s);
    return slot ? slot->fd : -1;
}

// Waits until any of the fds is readable (or writable when write is set), or until ms passes; a
// negative ms waits without a limit. A hang-up or error also ends the wait. The real time spent is
// added to the terminal's clock: a peer that answers after 350 ms moves the clock on by 350 ms.
// The result is false on time-out or on a poll error.
bool WaitReady(const std::vector<int>& fds, bool write, int64_t ms) {
    std::vector<pollfd> polls;
    for (int fd : fds)
        polls.push_back({fd, static_cast<short>(write ? POLLOUT : POLLIN), 0});
    auto start = std::chrono::steady_clock::now();
    int n;
    do {
        n = poll(polls.data(), polls.size(), static_cast<int>(ms));
    } while (n < 0 && errno == EINTR);
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    AdvanceTo(NowMs() + spent.count());
    return n > 0;
}

// With verify set, the peer must present a certificate that chains to the system's default
// authorities or to any PEM certificate in trustPem. TLS 1.2 is the lowest version accepted either
// way. The caller owns the returned context, and why is written only on failure.
SSL_CTX* TlsClientContext(bool verify, const std::string& trustPem, std::string* why) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        *why = OpenSslReason();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (verify) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_paths(ctx);
        if (!trustPem.empty()) {
            BIO* bio = BIO_new_mem_buf(trustPem.data(), static_cast<int>(trustPem.size()));
            X509_STORE* store = SSL_CTX_get_cert_store(ctx);
            // Reads certificates until one fails to parse. Running off the end of the buffer
            // leaves an error on OpenSSL's queue, which the clear that follows removes so it
            // cannot show up as the reason for a later failure. The store keeps its own reference,
            // so the local copy is freed.
            while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(store, cert);
                X509_free(cert);
            }
            ERR_clear_error();
            BIO_free(bio);
        }
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    return ctx;
}

// A client given a dotted IPv4 address sends no SNI, since SNI carries only names. Such an address
// is checked against the certificate's IP entries; any other host is checked as a host name. Both
// checks apply only when the context verifies peers. On failure the session is freed, and why
// prefers the certificate's verification error over the generic OpenSSL reason.
SSL* TlsHandshake(SSL_CTX* ctx, int fd, const std::string& host, bool client, std::string* why) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (client && !host.empty()) {
        in_addr a{};
        bool literal = inet_pton(AF_INET, host.c_str(), &a) == 1;
        if (!literal) SSL_set_tlsext_host_name(ssl, host.c_str());
        if (SSL_get_verify_mode(ssl) & SSL_VERIFY_PEER) {
            X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
            if (literal)
                X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
            else
                X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
        }
    }
    // This call blocks on the socket, so the limits set by BoundBlocking also bound the handshake.
    int r = client ? SSL_connect(ssl) : SSL_accept(ssl);
    if (r == 1) return ssl;
    long verify = SSL_get_verify_result(ssl);
    if (client && verify != X509_V_OK)
        *why = std::string("the peer's certificate is not trusted: ") + X509_verify_cert_error_string(verify);
    else
        *why = OpenSslReason();
    SSL_free(ssl);
    return nullptr;
}

} // namespace zivov::detail

using namespace zivov::detail;

extern "C" {

// Takes the lowest free slot: with slots 0 and 1 in use, the new socket is 2. Only IPv4 stream and
// datagram sockets are made, and protocol is passed on unchanged. SOCK_CLOEXEC keeps the host fd
// out of any child process.
int qxSocket(int family, int type, int protocol) {
    QX_ENTER(family, type, protocol);
    if (family != QX_AF_INET || (type != QX_SOCK_STREAM && type != QX_SOCK_DGRAM))
        return qxCall.Return(Fail(QX_SOCK_EAFNOSUPPORT));
    SocketState& st = Sockets();
    int s = 0;
    while (s < QX_SOCKET_MAX && st.slots[s].fd >= 0) ++s;
    if (s == QX_SOCKET_MAX) return qxCall.Return(Fail(QX_SOCK_EMFILE));
    int fd = socket(AF_INET, (type == QX_SOCK_STREAM ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, protocol);
    if (fd < 0) return qxCall.Return(Fail(SocketErrorOf(errno)));
    BoundBlocking(fd);
    // Lets a listener bind again to a port still held in TIME_WAIT by an earlier connection.
    if (type == QX_SOCK_STREAM) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    st.slots[s].fd = fd;
    return qxCall.Return(s);
}

// The TLS session goes first, so its close notice can still be sent while the fd is open.
int qxCloseSocket(int s) {
    QX_ENTER(s);
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    FreeSsl(*slot);
    close(slot->fd);
    slot->fd = -1;
    return qxCall.Return(0);
}

// size only has to cover a QxSockAddr; a larger value is accepted.
int qxBind(int s, const QxSockAddr* address, int size) {
    QX_ENTER(s, size);
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    if (!address || size < static_cast<int>(sizeof(QxSockAddr))) return qxCall.Return(Fail(QX_SOCK_EFAULT));
    sockaddr_in in = HostAddress(address);
    // The all-ones address stands for "any of the terminal's addresses" here: a bind to the broadcast
    // address could never succeed.
    if (in.sin_addr.s_addr == 0xFFFFFFFFu) in.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(slot->fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0)
        return qxCall.Return(Fail(SocketErrorOf(errno)));
    return qxCall.Return(0);
}

// how (0, 1 or 2) indexes kHow, so it is range-checked before use.
int qxShutdown(int s, int how) {
    QX_ENTER(s, how);
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    if (how < 0 || how > 2) return qxCall.Return(Fail(QX_SOCK_EINVAL));
    static const int kHow[] = {SHUT_RD, SHUT_WR, SHUT_RDWR};
    if (shutdown(slot->fd, kHow[how]) != 0) return qxCall.Return(Fail(SocketErrorOf(errno)));
    return qxCall.Return(0);
}

// The peer check comes before any host call, so a refused peer sends no packet and gives
// QX_SOCK_EACCES. connect is retried when a signal interrupts it.
int qxConnect(int s, const QxSockAddr* address, int size) {
    QX_ENTER(s, size);
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    if (!address || size < static_cast<int>(sizeof(QxSockAddr))) return qxCall.Return(Fail(QX_SOCK_EFAULT));
    if (!Reachable(address)) return qxCall.Return(Fail(QX_SOCK_EACCES));
    sockaddr_in in = HostAddress(address);
    int r;
    do {
        r = connect(slot->fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return qxCall.Return(Fail(SocketErrorOf(errno)));
    return qxCall.Return(0);
}

// backlog is passed to the host unchanged.
int qxListen(int s, int backlog) {
    QX_ENTER(s, backlog);
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    if (listen(slot->fd, backlog) != 0) return qxCall.Return(Fail(SocketErrorOf(errno)));
    return qxCall.Return(0);
}

// A free slot is found before accept, so a full table fails without taking a connection off the
// listen queue. The accepted socket gets the same blocking limits, and the peer's address is
// written out when the caller asks for it.
int qxAccept(int s, QxSockAddr* address, int* size) {
    QX_ENTER(s);
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    SocketState& st = Sockets();
    int n = 0;
    while (n < QX_SOCKET_MAX && st.slots[n].fd >= 0) ++n;
    if (n == QX_SOCKET_MAX) return qxCall.Return(Fail(QX_SOCK_EMFILE));
    sockaddr_in in{};
    socklen_t length = sizeof in;
    int fd;
    do {
        fd = accept4(slot->fd, reinterpret_cast<sockaddr*>(&in), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return qxCall.Return(Fail(SocketErrorOf(errno)));
    BoundBlocking(fd);
    st.slots[n].fd = fd;
    TerminalAddress(in, address, size);
    return qxCall.Return(n);
}

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, reported as QX_SOCK_ESHUTDOWN,
// instead of raising SIGPIPE in the process. Only QX_MSG_DONTWAIT is taken from flags. A zero
// length with null data is allowed. The result may be smaller than length.
int qxSend(int s, const void* data, int length, int flags) {
    QX_ENTER(s, length, flags);
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    if (length < 0 || (!data && length > 0)) return qxCall.Return(Fail(QX_SOCK_EFAULT));
    ssize_t n;
    do {
        n = send(slot->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | ((flags & QX_MSG_DONTWAIT) ? MSG_DONTWAIT : 0));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return qxCall.Return(Fail(SocketErrorOf(errno)));
    return qxCall.Return(static_cast<int>(n));
}

// Every datagram is checked against PeerAllowed, not just the first. Apart from MSG_NOSIGNAL, no
// flags reach sendto.
int qxSendto(int s, const void* data, int length, int flags, const QxSockAddr* to, int size) {
    QX_ENTER(s, length, flags, size);
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    if (length < 0 || (!data && length > 0) || !to || size < static_cast<int>(sizeof(QxSockAddr)))
        return qxCall.Return(Fail(QX_SOCK_EFAULT));
    if (!Reachable(to)) return qxCall.Return(Fail(QX_SOCK_EACCES));
    sockaddr_in in = HostAddress(to);
    ssize_t n;
    do {
        n = sendto(slot->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&in),
                   sizeof in);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return qxCall.Return(Fail(SocketErrorOf(errno)));
    return qxCall.Return(static_cast<int>(n));
}

// buffer must be non-null even for a zero length. Only peek and don't-wait are passed on. A result
// of 0 means the stream's peer has closed.
int qxRecv(int s, void* buffer, int length, int flags) {
    QX_ENTER(s, length, flags);
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    if (length < 0 || !buffer) return qxCall.Return(Fail(QX_SOCK_EFAULT));
    ssize_t n;
    do {
        n = recv(slot->fd, buffer, static_cast<size_t>(length),
                 ((flags & QX_MSG_PEEK) ? MSG_PEEK : 0) | ((flags & QX_MSG_DONTWAIT) ? MSG_DONTWAIT : 0));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return qxCall.Return(Fail(SocketErrorOf(errno)));
    return qxCall.Return(static_cast<int>(n));
}

// Of the flags, only peek is passed on. The sender's address goes to from.
int qxRecvfrom(int s, void* buffer, int length, int flags, QxSockAddr* from, int* size) {
    QX_ENTER(s, length, flags);
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    if (length < 0 || !buffer) return qxCall.Return(Fail(QX_SOCK_EFAULT));
    sockaddr_in in{};
    socklen_t inLength = sizeof in;
    ssize_t n;
    do {
        n = recvfrom(slot->fd, buffer, static_cast<size_t>(length), (flags & QX_MSG_PEEK) ? MSG_PEEK : 0,
                     reinterpret_cast<sockaddr*>(&in), &inLength);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return qxCall.Return(Fail(SocketErrorOf(errno)));
    TerminalAddress(in, from, size);
    return qxCall.Return(static_cast<int>(n));
}

// Shared by both name queries; peer chooses between the remote end and the local end. The
// functions take no QX_ENTER of their own because their callers do that.
static int NameOf(int s, QxSockAddr* address, int* size, bool peer) {
    Slot* slot = SlotOf(s);
    if (!slot) return Fail(QX_SOCK_ENOTSOCK);
    sockaddr_in in{};
    socklen_t length = sizeof in;
    int r = peer ? getpeername(slot->fd, reinterpret_cast<sockaddr*>(&in), &length)
                 : getsockname(slot->fd, reinterpret_cast<sockaddr*>(&in), &length);
    if (r != 0) return Fail(SocketErrorOf(errno));
    TerminalAddress(in, address, size);
    return 0;
}

int qxGetpeername(int s, QxSockAddr* address, int* size) {
    QX_ENTER(s);
    return qxCall.Return(NameOf(s, address, size, true));
}

int qxGetsockname(int s, QxSockAddr* address, int* size) {
    QX_ENTER(s);
    return qxCall.Return(NameOf(s, address, size, false));
}

// The three sets become one poll array, built in read, write, except order. After the wait each
// set is rewritten in place to hold only its ready descriptors, in their original order, and the
// total is returned. For example, read {0,2} and write {2} poll [0 in, 2 in, 2 out]. If socket 2
// is readable and writable, read becomes {2}, write becomes {2}, and the result is 2: a descriptor
// counts once per set.
int qxSelect(int nfds, QxFdSet* readSet, QxFdSet* writeSet, QxFdSet* exceptSet, const QxTimeVal* timeOut) {
    QX_ENTER(nfds, SetText(readSet), SetText(writeSet), SetText(exceptSet),
             timeOut ? static_cast<int>(timeOut->seconds * 1000 + timeOut->microseconds / 1000) : -1);
    std::vector<pollfd> polls;
    struct Origin {
        QxFdSet* set;
        short events;
    };
    std::vector<Origin> origins;
    // The except set waits for urgent data (POLLPRI).
    for (auto [set, events] : {Origin{readSet, POLLIN}, Origin{writeSet, POLLOUT}, Origin{exceptSet, POLLPRI}}) {
        if (!set) continue;
        // Every set is checked before any wait. A bad count or descriptor fails the whole call and
        // leaves every set unchanged.
        if (set->count > QX_SOCKET_MAX) return qxCall.Return(Fail(QX_SOCK_EINVAL));
        for (uint32_t i = 0; i < set->count; ++i) {
            Slot* slot = SlotOf(set->fds[i]);
            if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
            polls.push_back({slot->fd, events, 0});
            origins.push_back({set, events});
        }
    }
    // A null time-out waits without a limit. {1, 500000} waits 1500 ms. Microseconds below 1000
    // are dropped, so {0, 999} polls once without waiting. Long waits are capped at INT32_MAX ms.
    int ms = -1;
    if (timeOut) {
        if (timeOut->seconds < 0 || timeOut->microseconds < 0) return qxCall.Return(Fail(QX_SOCK_EINVAL));
        ms = static_cast<int>(std::min<int64_t>(int64_t{timeOut->seconds} * 1000 + timeOut->microseconds / 1000,
                                                INT32_MAX));
    }
    // Bytes already inside a TLS session count as readable: the socket below them may be quiet.
    bool buffered = false;
    if (readSet)
        for (uint32_t i = 0; i < readSet->count; ++i)
            if (Slot* slot = SlotOf(readSet->fds[i]); slot && slot->ssl && SSL_pending(slot->ssl) > 0) buffered = true;
    auto start = std::chrono::steady_clock::now();
    int n;
    do {
        // When a TLS session already holds data, the poll only looks and does not wait, so that
        // data is returned at once.
        n = poll(polls.data(), polls.size(), buffered ? 0 : ms);
    } while (n < 0 && errno == EINTR);
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // As in WaitReady, the real time waited also passes on the terminal's clock.
    AdvanceTo(NowMs() + spent.count());
    if (n < 0) return qxCall.Return(Fail(SocketErrorOf(errno)));
    // Keep only the ready descriptors, set by set.
    size_t at = 0;
    int ready = 0;
    for (QxFdSet* set : {readSet, writeSet, exceptSet}) {
        if (!set) continue;
        uint32_t kept = 0;
        // at walks polls in the order they were built, so the sets must still hold the descriptors
        // they held when polls was filled.
        for (uint32_t i = 0; i < set->count; ++i, ++at) {
            short got = polls[at].revents;
            // A hang-up or error makes a descriptor ready in any set, so the application wakes and
            // then sees 0 or an error from its next call.
            bool isReady = (got & (polls[at].events | POLLHUP | POLLERR)) != 0;
            if (set == readSet) {
                Slot* slot = SlotOf(set->fds[i]);
                // slot cannot be null here, because every descriptor in the read set passed SlotOf
                // before the poll.
                if (slot->ssl && SSL_pending(slot->ssl) > 0) isReady = true;
            }
            if (isReady) set->fds[kept++] = set->fds[i];
        }
        ready += static_cast<int>(kept);
        set->count = kept;
    }
    return qxCall.Return(ready);
}

// A success does not clear this, so the code stays that of the last failure.
int qxSocketLastError(void) {
    return Sockets().lastError;
}

// Turns a port into the network order QxSockAddr needs.
uint16_t qxHtons(uint16_t value) {
    return htons(value);
}

// Looks up IPv4 addresses only and keeps at most three distinct ones. On failure host is left
// untouched and the error is QX_SOCK_HOST_NOT_FOUND. The memset, together with copying one byte
// short, keeps both strings terminated.
int qxGetHostByName(const char* name, QxHostEnt* host) {
    QX_ENTER(name);
    if (!name || !host) return qxCall.Return(Fail(QX_SOCK_EFAULT));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return qxCall.Return(Fail(QX_SOCK_HOST_NOT_FOUND));
    std::memset(host, 0, sizeof *host);
    const char* canonical = found->ai_canonname ? found->ai_canonname : name;
    std::strncpy(host->name, canonical, sizeof host->name - 1);
    // The second field: the name the application asked for when it differs from the canonical one.
    std::strncpy(host->alias, name, sizeof host->alias - 1);
    // A repeated address is skipped without using up a slot. Each address kept maps to the
    // requested name, replacing any earlier name for it, so a later qxSSLConnect to that address
    // checks the certificate against this name.
    int slots = 0;
    for (addrinfo* at = found; at && slots < 3; at = at->ai_next) {
        uint32_t a = reinterpret_cast<sockaddr_in*>(at->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (int i = 0; i < slots; ++i)
            seen = seen || host->addresses[i] == a;
        if (seen) continue;
        host->addresses[slots++] = a;
        Sockets().resolved[a] = name;
    }
    freeaddrinfo(found);
    return qxCall.Return(0);
}

// Discards every key still waiting.
void qxClearKeyBuffer(void) {
    while (HasKey())
        TakeKey();
}

// Mode 0 verifies peers, using the trust file (up to 1 MiB) on top of the default authorities; a
// failed read of that file is ignored. Mode 1 checks no certificate. Any earlier contexts, the
// server one included, are freed first, so the next qxSSLAccept loads its file again. On failure
// sslMode stays -1.
int qxSSLInitialize(int mode) {
    QX_ENTER(mode);
    if (mode != 0 && mode != 1) return qxCall.Return(Fail(QX_SOCK_EINVAL));
    FreeContexts();
    SocketState& st = Sockets();
    std::string why;
    std::string trust;
    if (mode == 0) (void)ReadNamedFile(QX_SSL_TRUST_FILE, trust, 1 << 20);
    st.client = TlsClientContext(mode == 0, trust, &why);
    if (!st.client) {
        Log("socket: TLS cannot start: " + why);
        return qxCall.Return(Fail(QX_SOCK_SSL));
    }
    if (mode == 1) Log("socket: TLS peers are taken on trust: their certificates are not checked");
    st.sslMode = mode;
    return qxCall.Return(0);
}

// Ends every TLS session and frees both contexts. The sockets stay open for plain sends and
// receives.
int qxSSLExit(void) {
    QX_ENTER();
    SocketState& st = Sockets();
    for (Slot& slot : st.slots)
        FreeSsl(slot);
    FreeContexts();
    return qxCall.Return(0);
}

// Needs a connected socket and a successful qxSSLInitialize. The name checked against the
// certificate is the one qxGetHostByName resolved for the peer's address, or else its dotted
// address. The session number returned is s + 1, so socket 0 gives session 1 and 0 is never a
// session.
int qxSSLConnect(int s) {
    QX_ENTER(s);
    SocketState& st = Sockets();
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    if (!st.client) {
        Log("socket: TLS is not initialised (SSLInitialize)");
        return qxCall.Return(Fail(QX_SOCK_EINVAL));
    }
    // A socket can carry only one TLS session at a time.
    if (slot->ssl) return qxCall.Return(Fail(QX_SOCK_EISCONN));
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(slot->fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return qxCall.Return(Fail(SocketErrorOf(errno)));
    std::string host;
    if (auto it = st.resolved.find(peer.sin_addr.s_addr); it != st.resolved.end())
        host = it->second;
    else {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        host = text;
    }
    std::string why;
    slot->ssl = TlsHandshake(st.client, slot->fd, host, true, &why);
    if (!slot->ssl) {
        Log("socket: TLS with " + host + " failed: " + why);
        return qxCall.Return(Fail(QX_SOCK_SSL));
    }
    return qxCall.Return(s + 1);
}

// The server context is built on first use from QX_SSL_SERVER_FILE, a PEM file holding the
// certificate and its private key. It is kept until FreeContexts. Client certificates are not
// requested.
int qxSSLAccept(int s) {
    QX_ENTER(s);
    SocketState& st = Sockets();
    Slot* slot = SlotOf(s);
    if (!slot) return qxCall.Return(Fail(QX_SOCK_ENOTSOCK));
    if (slot->ssl) return qxCall.Return(Fail(QX_SOCK_EISCONN));
    if (!st.server) {
        std::string pem;
        if (ReadNamedFile(QX_SSL_SERVER_FILE, pem, 1 << 20) != 0) {
            Log(std::string("socket: TLS as a server needs a certificate and key in ") + QX_SSL_SERVER_FILE);
            return qxCall.Return(Fail(QX_SOCK_SSL));
        }
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        // Each PEM reader needs its own buffer starting at the top of the file, because the
        // certificate and the key may appear in either order.
        bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        // The context takes its own references to the certificate and key, so the local copies are
        // freed whether or not this succeeds. check_private_key confirms the key belongs to the
        // certificate.
        bool ok = ctx && cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
        if (cert) X509_free(cert);
        if (key) EVP_PKEY_free(key);
        if (!ok) {
            Log(std::string("socket: TLS cannot use ") + QX_SSL_SERVER_FILE + ": " + OpenSslReason());
            if (ctx) SSL_CTX_free(ctx);
            return qxCall.Return(Fail(QX_SOCK_SSL));
        }
        st.server = ctx;
    }
    std::string why;
    slot->ssl = TlsHandshake(st.server, slot->fd, "", false, &why);
    if (!slot->ssl) {
        Log("socket: TLS with a client failed: " + why);
        return qxCall.Return(Fail(QX_SOCK_SSL));
    }
    return qxCall.Return(s + 1);
}

// session - 1 is the socket. An unknown session, or one without TLS, still returns 0. The socket
// stays open.
int qxSSLClose(int session) {
    QX_ENTER(session);
    Slot* slot = SlotOf(session - 1);
    if (slot) FreeSsl(*slot);
    return qxCall.Return(0);
}

// Unlike qxSend, a zero length is rejected. Any write failure is returned as QX_SOCK_ECONNRESET,
// with OpenSSL's reason in the log.
int qxSSLSend(int session, const void* data, int length) {
    QX_ENTER(session, length);
    Slot* slot = SlotOf(session - 1);
    if (!slot || !slot->ssl) return qxCall.Return(Fail(QX_SOCK_ENOTCONN));
    if (length <= 0 || !data) return qxCall.Return(Fail(QX_SOCK_EINVAL));
    int n = SSL_write(slot->ssl, data, length);
    if (n <= 0) {
        Log("socket: TLS send failed: " + OpenSslReason());
        return qxCall.Return(Fail(QX_SOCK_ECONNRESET));
    }
    return qxCall.Return(n);
}

// Both a proper TLS close and a peer that simply drops the connection, which leaves OpenSSL's
// error queue empty, give 0, just as qxRecv does at end of stream. Any other failure is returned
// as QX_SOCK_ECONNRESET.
int qxSSLRecv(int session, void* buffer, int length) {
    QX_ENTER(session, length);
    Slot* slot = SlotOf(session - 1);
    if (!slot || !slot->ssl) return qxCall.Return(Fail(QX_SOCK_ENOTCONN));
    if (length <= 0 || !buffer) return qxCall.Return(Fail(QX_SOCK_EINVAL));
    int n = SSL_read(slot->ssl, buffer, length);
    if (n > 0) return qxCall.Return(n);
    int e = SSL_get_error(slot->ssl, n);
    if (e == SSL_ERROR_ZERO_RETURN) return qxCall.Return(0);
    if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return qxCall.Return(0); // closed without notice
    Log("socket: TLS receive failed: " + OpenSslReason());
    return qxCall.Return(Fail(QX_SOCK_ECONNRESET));
}

} // extern "C"
