// Socket: TCP and UDP sockets, and TLS on them. The platform owns the sockets; this object turns script
// values into its calls, numbers the sockets for the script (the platform's descriptor + 1, so the
// first socket is 1 and 0 never names one), adds sending and receiving that wait with a time-out and
// the cancel key, and formats addresses.
#include "device/Keys.h"
#include "runtime/ErrorReport.h"
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "zivov.h"
#include "zivov_socket.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The category passed to FormatErrorName for every socket error name this file stores in `error`.
constexpr int kSocketCategory = 9;
// The size of every receive buffer here. Recv, Recvfrom and SslRecv take at most this many bytes
// per call, and SyncRecv accepts lengths only up to it. The int16_t length casts later can hold
// 8192.
constexpr int kBufferSize = 8192;
// The longest cancel key name SetCancelKey accepts, in bytes.
constexpr int kCancelKeyMax = 100;
// The last-error value that Sync treats as "nothing can move right now" rather than as a failure.
constexpr int kWouldBlock = 10035;
constexpr int kInvalidAddress = -1; // the address text is no dotted IPv4 address: "SOCK_INADDR_NONE"
// The length of one wait slice in Sync, in microseconds: 100000 µs is a tenth of a second.
constexpr int kSyncPollUs = 100000;

// State shared by every socket call of the running program; ResetSocket replaces it at each
// program start. While an *Unset flag is true, the matching property getter leaves the result
// untouched instead of giving a value.
struct SocketState {
    std::string retIp;
    bool retIpUnset = true;
    int32_t retPort = 0;
    bool retPortUnset = true;
    // The last error name. Failing methods overwrite it, and Sync empties it at the start of each
    // run.
    char error[kErrorNameBuffer] = {};
    // Read and written only through the timeOut property.
    int32_t timeOut = 30;
    // It starts as "C" with cancelKeyUnset false, so SyncSend and SyncRecv can be cancelled with C
    // until the script assigns False.
    std::string cancelKey = "C";
    bool cancelKeyUnset = false;
};

SocketState gSocket;

// Installed as the class's start hook, so each program begins with no last sender, an empty error,
// a time-out of 30 and the cancel key "C".
void ResetSocket() {
    gSocket = SocketState{};
}

// snprintf cuts text that is longer than the buffer and always ends it with a NUL.
void SetError(const char* text) {
    std::snprintf(gSocket.error, sizeof gSocket.error, "%s", text);
}

// `error` from the platform's last socket error; the method answers False.
int PlatformFailed(MemberCall& call) {
    // It does not call Fail, so nothing is raised: the script sees False and reads the reason from
    // `error`.
    FormatErrorName(qxSocketLastError(), gSocket.error, kSocketCategory);
    ValueSetFalse(call.Result());
    return 0;
}

// "a.b.c.d" into an address in network byte order; false for anything else.
bool ParseAddress(std::string_view text, uint32_t* out) {
    uint8_t parts[4];
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        // from_chars leaves value untouched on failure, but ec is checked before value is used;
        // value > 255 rejects octets such as 300.
        unsigned value = 256;
        auto [next, ec] = std::from_chars(at, end, value);
        // from_chars for an unsigned type rejects a sign or an empty run of digits, so "-1", "+1"
        // and "1..2" fail here. A leading zero, as in "01", parses as 1.
        if (ec != std::errc() || next == at || value > 255) return false;
        parts[i] = static_cast<uint8_t>(value);
        at = next;
        if (i < 3) {
            // Each of the first three octets must be followed by a dot, so "1.2.3" fails when the
            // fourth read finds nothing.
            if (at == end || *at != '.') return false;
            ++at;
        }
    }
    if (at != end) return false;
    std::memcpy(out, parts, 4);
    return true;
}

// Builds an IPv4 address record. The address must already be in network byte order; the port is
// converted here after a cast to 16 bits, so 65537 becomes port 1.
QxSockAddr Record(uint32_t address, int port) {
    QxSockAddr a{};
    a.family = QX_AF_INET;
    a.port = qxHtons(static_cast<uint16_t>(port));
    a.address = address;
    return a;
}

std::string Dotted(uint32_t address, const char* format) {
    // Reads the four bytes in memory order, so a network-order address prints its first octet
    // first; this is the inverse of ParseAddress.
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    char text[20];
    std::snprintf(text, sizeof text, format, b[0], b[1], b[2], b[3]);
    return text;
}

// An argument that may be left out: not given, or False.
bool Absent(const MemberCall& call, int i) {
    // False counts as left out, so a script can skip a middle argument by passing False.
    return !call.Given(i) || call.Arg(i)->type == VT_FALSE;
}

// The descriptor of a socket number argument.
Checked<int32_t> Descriptor(MemberCall& call, int i) {
    // Script numbers are the descriptor + 1, and a failed conversion is passed on unchanged. A
    // script number 0 becomes descriptor -1, which goes to the platform as it is.
    auto n = call.Int(i);
    if (!n) return n;
    return Checked<int32_t>(*n - 1);
}

// Turns a platform status into the script's True, or, when the status is negative, into False with
// the platform's error name stored.
int TrueOrFailed(MemberCall& call, int result) {
    if (result < 0) return PlatformFailed(call);
    ValueSetTrue(call.Result());
    return 0;
}

// ---- properties ----

int GetRetIp(MemberCall& call) {
    // Before the first successful Recvfrom, the result is left untouched.
    if (gSocket.retIpUnset) return 0;
    return ValueSetString(call.Result(), gSocket.retIp.c_str());
}

int GetRetPort(MemberCall& call) {
    if (gSocket.retPortUnset) return 0;
    return ValueSetInt(call.Result(), gSocket.retPort);
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gSocket.error);
}

int GetTimeOut(MemberCall& call) {
    return ValueSetInt(call.Result(), gSocket.timeOut);
}

// Accepts 1 to 3000; any other number sets PARAM_ERR and raises with code -1. A non-number fails
// in call.Int under this context.
int SetTimeOut(MemberCall& call) {
    call.SetContext("SOCKET:TIMEOUT");
    auto n = call.Int(0);
    if (!n) return n.Failure();
    if (*n < 1 || *n > 3000) {
        SetError("PARAM_ERR");
        return call.Fail(-1);
    }
    gSocket.timeOut = *n;
    return 0;
}

int GetCancelKey(MemberCall& call) {
    if (gSocket.cancelKeyUnset) return 0;
    return ValueSetString(call.Result(), gSocket.cancelKey.c_str());
}

int SetCancelKey(MemberCall& call) {
    call.SetContext("Socket:cancelKey");
    // A falsy assignment turns cancelling off, so Sync builds a zero mask and never reads the
    // keyboard.
    if (!ValueTruthy(call.Assigned())) {
        gSocket.cancelKeyUnset = true;
        gSocket.cancelKey.clear();
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // A name KeyNameToMask does not know, or one over 100 bytes, raises without changing the
    // stored key or `error`.
    if (text->size() > static_cast<size_t>(kCancelKeyMax) || KeyNameToMask(*text) == -1) return call.Fail(-1);
    gSocket.cancelKey = std::string(*text);
    gSocket.cancelKeyUnset = false;
    return 0;
}

// ---- methods ----

int Open(MemberCall& call) {
    auto type = call.Text(0);
    if (!type) return type.Failure();
    // Only these two exact texts are accepted; anything else, lower case included, raises with
    // context SOCKET_OPEN.
    int kind = *type == "SOCK_STREAM" ? QX_SOCK_STREAM : *type == "SOCK_DGRAM" ? QX_SOCK_DGRAM : 0;
    if (kind == 0) return call.Fail(-1, "SOCKET_OPEN");
    int s = qxSocket(QX_AF_INET, kind, 0);
    if (s < 0) return PlatformFailed(call);
    // The script sees descriptor + 1: platform descriptor 0 gives socket 1, so 0 never names a
    // socket.
    return ValueSetInt(call.Result(), s + 1);
}

int Close(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    return TrueOrFailed(call, qxCloseSocket(*s));
}

int Bind(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    // When the address is left out or False, the all-ones address goes to the platform.
    uint32_t address = 0xFFFFFFFFu;
    if (!Absent(call, 1)) {
        auto text = call.Text(1);
        if (!text) return text.Failure();
        // An address text that does not parse also falls back to all-ones here, where Connect and
        // Sendto stop instead.
        if (!ParseAddress(*text, &address)) address = 0xFFFFFFFFu;
    }
    auto port = call.Int(2);
    if (!port) return port.Failure();
    QxSockAddr a = Record(address, *port);
    return TrueOrFailed(call, qxBind(*s, &a, sizeof a));
}

int Shutdown(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    auto how = call.Text(1);
    if (!how) return how.Failure();
    // SEND, RECV and BOTH map to 0, 1 and 2; any other text raises.
    int code = *how == "SEND" ? 0 : *how == "RECV" ? 1 : *how == "BOTH" ? 2 : -1;
    if (code < 0) return call.Fail(-1, "SOCKET_SHUTDOWN");
    return TrueOrFailed(call, qxShutdown(*s, code));
}

int Connect(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    auto text = call.Text(1);
    if (!text) return text.Failure();
    auto port = call.Int(2);
    if (!port) return port.Failure();
    uint32_t address = 0;
    // An unparsable address stores the invalid-address error name and returns without raising and
    // without setting the result; no connect is tried.
    if (!ParseAddress(*text, &address)) {
        FormatErrorName(kInvalidAddress, gSocket.error, kSocketCategory);
        return 0;
    }
    QxSockAddr a = Record(address, *port);
    return TrueOrFailed(call, qxConnect(*s, &a, sizeof a));
}

int Listen(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    auto backlog = call.Int(1);
    if (!backlog) return backlog.Failure();
    return TrueOrFailed(call, qxListen(*s, *backlog));
}

int Accept(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    QxSockAddr peer{};
    int size = sizeof peer;
    // The peer's address is not kept. Only the new descriptor, shown + 1, reaches the script.
    int n = qxAccept(*s, &peer, &size);
    if (n < 0) return PlatformFailed(call);
    return ValueSetInt(call.Result(), n + 1);
}

int Send(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    // Absence is checked before conversion, so False as data raises with SOCKET_SEND rather than
    // being sent as text.
    if (Absent(call, 1)) return call.Fail(-1, "SOCKET_SEND");
    auto data = call.Text(1);
    if (!data) return data.Failure();
    // A single send call: the count returned may be less than the data's length, and the script
    // has to send the rest; SyncSend loops for it.
    int n = qxSend(*s, data->data(), static_cast<int>(data->size()), 0);
    if (n < 0) return PlatformFailed(call);
    return ValueSetInt(call.Result(), n);
}

int Sendto(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    if (Absent(call, 1)) return call.Fail(-1, "SOCKET_SENDTO");
    auto data = call.Text(1);
    if (!data) return data.Failure();
    // When the address is left out or False, the datagram goes to the all-ones address. A given
    // text that does not parse stores the invalid-address error and returns without sending.
    uint32_t address = 0xFFFFFFFFu;
    if (!Absent(call, 2)) {
        auto text = call.Text(2);
        if (!text) return text.Failure();
        if (!ParseAddress(*text, &address)) {
            FormatErrorName(kInvalidAddress, gSocket.error, kSocketCategory);
            return 0;
        }
    }
    auto port = call.Int(3);
    if (!port) return port.Failure();
    QxSockAddr a = Record(address, *port);
    int n = qxSendto(*s, data->data(), static_cast<int>(data->size()), 0, &a, sizeof a);
    if (n < 0) return PlatformFailed(call);
    return ValueSetInt(call.Result(), n);
}

int Recv(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    int flags = 0;
    if (!Absent(call, 1)) {
        auto flag = call.Text(1);
        if (!flag) return flag.Failure();
        // Any other flag text is ignored, and the receive is a plain one.
        if (*flag == "MSG_PEEK") flags = QX_MSG_PEEK;
    }
    char buffer[kBufferSize];
    int n = qxRecv(*s, buffer, sizeof buffer, flags);
    if (n < 0) return PlatformFailed(call);
    // n is at most 8192, so the int16_t length cannot overflow; zero bytes give the empty text.
    return ValueSetStringN(call.Result(), buffer, static_cast<int16_t>(n));
}

int Recvfrom(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    char buffer[kBufferSize];
    QxSockAddr from{};
    int size = sizeof from;
    int n = qxRecvfrom(*s, buffer, sizeof buffer, 0, &from, &size);
    if (n < 0) return PlatformFailed(call);
    gSocket.retIp = Dotted(from.address, "%d.%d.%d.%d");
    gSocket.retIpUnset = false;
    // Swaps the two bytes of the stored port value, e.g. a stored 0x901F becomes 0x1F90, port
    // 8080. The mask drops the bits the left shift pushed above 16.
    gSocket.retPort = (from.port >> 8 | from.port << 8) & 0xFFFF;
    gSocket.retPortUnset = false;
    return ValueSetStringN(call.Result(), buffer, static_cast<int16_t>(n));
}

int Name(MemberCall& call, bool peer) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    QxSockAddr a{};
    int size = sizeof a;
    int r = peer ? qxGetpeername(*s, &a, &size) : qxGetsockname(*s, &a, &size);
    if (r < 0) return PlatformFailed(call);
    return ValueSetString(call.Result(), Dotted(a.address, "%03d.%03d.%03d.%03d").c_str());
}
int Getpeername(MemberCall& call) {
    return Name(call, true);
}
int Getsockname(MemberCall& call) {
    return Name(call, false);
}

// A ';'-separated list of socket numbers ("0" alone: none) into a descriptor set.
bool ParseList(std::string_view text, QxFdSet* set) {
    // Reset first: "0" leaves an empty set, and a failure may leave the items parsed before it.
    set->count = 0;
    // Only the exact text "0" means none; a 0 inside a list, as in "1;0", fails the n < 1 check.
    if (text == "0") return true;
    while (true) {
        size_t end = text.find(';');
        std::string_view item = text.substr(0, end);
        int n = 0;
        // Each item must be digits only, so "", "1;" (an empty last item) and " 1" all fail.
        auto [next, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
        if (ec != std::errc() || next != item.data() + item.size() || n < 1 || set->count == QX_SOCKET_MAX)
            return false;
        // Stores the descriptor: "1;3" gives descriptors 0 and 2.
        set->fds[set->count++] = n - 1;
        if (end == std::string_view::npos) return true;
        text.remove_prefix(end + 1);
    }
}

int Select(MemberCall& call) {
    auto reads = call.Text(0);
    if (!reads) return reads.Failure();
    QxFdSet readSet{};
    QxFdSet writeSet{};
    QxFdSet none{};
    // Both lists are parsed before the check, so a bad read list still has its write list
    // converted. A list longer than QX_SOCKET_MAX also counts as bad.
    bool listsGood = ParseList(*reads, &readSet);
    auto writes = call.Text(1);
    if (!writes) return writes.Failure();
    listsGood = ParseList(*writes, &writeSet) && listsGood;
    auto t = call.Int(2);
    if (!t) return t.Failure();
    // Bad lists or a negative wait set PARAM_ERR and return without raising and without setting
    // the result.
    if (!listsGood || *t < 0) {
        SetError("PARAM_ERR");
        return 0;
    }
    // The wait is given in tenths of a second: 25 gives 2 seconds plus 500000 microseconds, so 2.5
    // s; 0 gives no wait at all.
    QxTimeVal wait{*t / 10, (*t % 10) * 100000};
    // The exception set passed is always empty.
    int n = qxSelect(0, &readSet, &writeSet, &none, &wait);
    if (n < 0) return PlatformFailed(call);
    return ValueSetInt(call.Result(), n);
}

// The held key (the low byte of the status word) is the cancel key when its mask bit is in `mask`.
bool CancelHeld(int32_t mask) {
    // A zero mask, which means no cancel key, never reads the terminal.
    if (mask == 0) return false;
    int code = static_cast<int>(qxGetTerminalStatus(0) & QX_STATUS_HELD_KEY);
    if (code == 0) return false;
    // The held key's code is turned into its name and then its mask, so the comparison is between
    // masks, not key codes.
    int32_t held = KeyNameToMask(KeyNameOfCode(code));
    return held != -1 && (held & mask) != 0;
}

// SyncSend and SyncRecv: wait on the socket in slices of a tenth of a second until everything moved,
// the time-out (t × 10 ticks of a millisecond) passed, the cancel key was pressed or the socket failed;
// what moved until then is the result either way, and `error` says why it stopped early.
struct SyncResult {
    std::string received;
    int sent = 0;
};

// Shared by SyncSend and SyncRecv. Argument and range errors return before the loop; once the loop
// starts, the call always answers with what moved.
int Sync(MemberCall& call, bool sending) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    std::string_view data;
    int length = 0;
    if (sending) {
        if (Absent(call, 1)) return call.Fail(-1, "SOCKET_SYNCSEND");
        auto text = call.Text(1);
        if (!text) return text.Failure();
        data = *text;
        // Empty data answers 0 at once, without waiting, checking the time-out or touching
        // `error`.
        if (data.empty()) return ValueSetInt(call.Result(), 0);
    } else {
        auto n = call.Int(1);
        if (!n) return n.Failure();
        length = *n;
    }
    auto t = call.Int(2);
    if (!t) return t.Failure();
    // SyncRecv's length must be 1 to 8192 so that one buffer holds every part, and the time-out
    // must be 1 to 500 for both. Anything else gives PARAM_ERR without raising.
    if ((!sending && (length < 1 || length > kBufferSize)) || *t < 1 || *t > 500) {
        SetError("PARAM_ERR");
        return 0;
    }
    int32_t mask = 0;
    if (!gSocket.cancelKeyUnset) {
        // The stored name was checked when it was assigned, so a -1 here raises.
        mask = KeyNameToMask(gSocket.cancelKey);
        if (mask == -1) return call.Fail(-1, "Socket:cancelkey");
    }
    // Emptied so that a run that finishes leaves an empty `error`.
    SetError("");
    SyncResult r;
    std::string data_copy(data); // the script's text may move while the platform waits
    char buffer[kBufferSize];
    // The time-out in ticks: 50 gives 500. The largest, 500, gives 5000, which fits in uint16_t.
    const uint16_t limit = static_cast<uint16_t>(*t * 10);
    uint32_t start = qxGetTickCount();
    // Checked once before the first wait, so a key already held ends the call before anything
    // moves.
    bool cancelled = CancelHeld(mask);
    while (!cancelled) {
        // A set of this one socket: it waits to be writable when sending and readable when
        // receiving, for at most one 100 ms slice.
        QxFdSet set{1, {*s}};
        QxTimeVal slice{0, kSyncPollUs};
        int ready = sending ? qxSelect(0, nullptr, &set, nullptr, &slice) : qxSelect(0, &set, nullptr, nullptr, &slice);
        if (ready < 0) {
            FormatErrorName(qxSocketLastError(), gSocket.error, kSocketCategory);
            break;
        }
        if (ready > 0) {
            // Never waiting inside the call: a peer that stops reading must not hold the terminal
            // past the time-out or the cancel key.
            int n = sending ? qxSend(*s, data_copy.data() + r.sent, static_cast<int>(data_copy.size()) - r.sent,
                                     QX_MSG_DONTWAIT)
                            : qxRecv(*s, buffer, length - static_cast<int>(r.received.size()), QX_MSG_DONTWAIT);
            // Would-block is not fatal: n stays negative, nothing is counted, and the loop goes on
            // to the time and key checks.
            if (n < 0 && qxSocketLastError() != kWouldBlock) {
                FormatErrorName(qxSocketLastError(), gSocket.error, kSocketCategory);
                break;
            }
            if (n == 0 && !sending) {
                // The peer closed its side: nothing more can come, so waiting out the time is useless.
                FormatErrorName(QX_SOCK_ENOTCONN, gSocket.error, kSocketCategory);
                break;
            }
            // Progress is added after each partial move. The next send starts at data_copy + sent,
            // and the next receive asks only for the bytes still missing, so received never
            // exceeds length.
            if (n > 0) {
                if (sending)
                    r.sent += n;
                else
                    r.received.append(buffer, static_cast<size_t>(n));
            }
            // Completion is checked before the clock, so bytes that finish in the last slice still
            // leave `error` empty.
            if (sending ? r.sent == static_cast<int>(data_copy.size()) : static_cast<int>(r.received.size()) == length)
                break;
        }
        uint32_t now = qxGetTickCount();
        // Unsigned subtraction keeps the difference right when the tick counter wraps between
        // start and now.
        uint16_t elapsed = static_cast<uint16_t>(now - start);
        if (elapsed >= limit) {
            SetError("SOCK_TIMEOUT");
            break;
        }
        // Checked after every slice, so a key press ends the wait within about a tenth of a second
        // plus the send or receive.
        cancelled = CancelHeld(mask);
    }
    // The loop leaves a cancel with `error` still empty; it becomes SOCK_CANCEL here, and the key
    // buffer is emptied of the press.
    if (cancelled) {
        SetError("SOCK_CANCEL");
        qxClearKeyBuffer();
    }
    // A partial result comes back the same way as a complete one; the script tells them apart by
    // `error`.
    if (sending) return ValueSetInt(call.Result(), r.sent);
    return ValueSetStringN(call.Result(), r.received.data(), static_cast<int16_t>(r.received.size()));
}

int SyncSend(MemberCall& call) {
    return Sync(call, true);
}
int SyncRecv(MemberCall& call) {
    return Sync(call, false);
}

int GetHostByName(MemberCall& call) {
    auto name = call.Text(0);
    if (!name) return name.Failure();
    QxHostEnt host{};
    if (qxGetHostByName(name->data(), &host) < 0) return PlatformFailed(call);
    // Both text fields are ended inside their arrays, so a name that fills its field cannot run
    // past it.
    host.name[sizeof host.name - 1] = host.alias[sizeof host.alias - 1] = '\0';
    std::string text = std::string(host.name) + "," + host.alias;
    for (uint32_t a : host.addresses)
        text += a ? "," + Dotted(a, "%03d.%03d.%03d.%03d") : ",";
    return ValueSetString(call.Result(), text.c_str());
}

int SslInitialize(MemberCall& call) {
    // TryInt does not raise, so a non-number sets PARAM_ERR and leaves the result untouched.
    auto mode = call.TryInt(0);
    if (!mode) {
        SetError("PARAM_ERR");
        return 0;
    }
    return TrueOrFailed(call, qxSSLInitialize(*mode));
}

int SslExit(MemberCall& call) {
    qxSSLExit();
    ValueSetTrue(call.Result());
    return 0;
}

int SslConnect(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    // The session number comes back unchanged, not shifted by one as socket numbers are. SslClose,
    // SslSend and SslRecv take it as given.
    int session = qxSSLConnect(*s);
    if (session < 0) return PlatformFailed(call);
    return ValueSetInt(call.Result(), session);
}

int SslAccept(MemberCall& call) {
    auto s = Descriptor(call, 0);
    if (!s) return s.Failure();
    // Answers only True or False; no session number is returned here.
    return TrueOrFailed(call, qxSSLAccept(*s));
}

int SslClose(MemberCall& call) {
    auto session = call.Int(0);
    if (!session) return session.Failure();
    // The platform's result is ignored, so closing always answers True.
    qxSSLClose(*session);
    ValueSetTrue(call.Result());
    return 0;
}

int SslSend(MemberCall& call) {
    auto session = call.Int(0);
    if (!session) return session.Failure();
    // A missing payload and an empty one both set PARAM_ERR and return without raising, where Send
    // raises.
    if (Absent(call, 1)) {
        SetError("PARAM_ERR");
        return 0;
    }
    auto data = call.Text(1);
    if (!data) return data.Failure();
    if (data->empty()) {
        SetError("PARAM_ERR");
        return 0;
    }
    return TrueOrFailed(call, qxSSLSend(*session, data->data(), static_cast<int>(data->size())));
}

// The bytes that came, up to 8192 (a receive that threw them away would be of no use); False when the
// session failed or the peer closed it.
int SslRecv(MemberCall& call) {
    auto session = call.Int(0);
    if (!session) return session.Failure();
    char buffer[kBufferSize];
    int n = qxSSLRecv(*session, buffer, sizeof buffer);
    if (n < 0) return PlatformFailed(call);
    // Zero bytes means the peer closed. The not-connected error name is stored, and the result is
    // left untouched.
    if (n == 0) {
        FormatErrorName(QX_SOCK_ENOTCONN, gSocket.error, kSocketCategory);
        return 0;
    }
    return ValueSetStringN(call.Result(), buffer, static_cast<int16_t>(n));
}

// The shared result description for methods whose answer comes from TrueOrFailed.
constexpr const char* kTrueFalse = "True, or False when the platform refused (error tells why)";

// Each number is the index the getter and setter are called with. onWrite and onRead share the
// generic handler accessors.
constexpr Member kSocketProperties[] = {
    ReadOnlyProperty(0, "retIp", GetRetIp).Doc("text, or False", "The sender's address of the last Recvfrom (\"a.b.c.d\")."),
    ReadOnlyProperty(1, "retPort", GetRetPort).Doc("number, or False", "The sender's port of the last Recvfrom."),
    ReadOnlyProperty(2, "error", GetError)
        .Doc("text", "Why the last call failed or stopped early: a socket error name, \"PARAM_ERR\", \"SOCK_TIMEOUT\" or \"SOCK_CANCEL\"."),
    Property(3, "timeOut", GetTimeOut, SetTimeOut).Doc("1 to 3000", "A time-out kept for the application; another value raises."),
    Property(4, "cancelKey", GetCancelKey, SetCancelKey)
        .Doc("\"C\", \"ENT\", \"F1\" to \"F4\", \"SFT\", \"ANY\", or False",
             "The key that ends SyncSend and SyncRecv early (\"C\" at the start); False for none; another name raises."),
    Property(5, "onWrite", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when a socket can be written to again."),
    Property(6, "onRead", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when data arrived on a socket."),
};
// Bind's and Sendto's address and Recv's flag may be left out by the script; the catalogue counts them.
constexpr Member kSocketMethods[] = {
    Method(0, "Open", 1, Open)
        .Doc("\"SOCK_STREAM\" or \"SOCK_DGRAM\"", "socket number (from 1), or False", "Makes a TCP or UDP socket; another type raises."),
    Method(1, "Close", 1, Close).Doc("socket", kTrueFalse, "Closes the socket."),
    Method(2, "Bind", 3, Bind).Doc("socket, address or False, port", kTrueFalse, "Binds the socket to a local address (False: any) and port."),
    Method(3, "Shutdown", 2, Shutdown)
        .Doc("socket, \"SEND\" / \"RECV\" / \"BOTH\"", kTrueFalse, "Shuts a direction of the connection; another text raises."),
    Method(4, "Connect", 3, Connect)
        .Doc("socket, address, port", kTrueFalse,
             "Connects to a peer; the terminal reaches loopback and the peers its user named only."),
    Method(5, "Listen", 2, Listen).Doc("socket, backlog", kTrueFalse, "Listens for connections."),
    Method(6, "Accept", 1, Accept).Doc("socket", "new socket number, or False", "Takes the next connection, waiting for it."),
    Method(7, "Send", 2, Send).Doc("socket, data", "bytes sent, or False", "Sends the data once; no data raises."),
    Method(8, "Sendto", 4, Sendto)
        .Doc("socket, data, address or False, port", "bytes sent, or False", "Sends a datagram (False: to every host); no data raises."),
    Method(9, "Recv", 2, Recv)
        .Doc("socket, \"MSG_PEEK\" or False", "the bytes received (at most 8192), or False",
             "Receives what came, waiting for it; MSG_PEEK leaves it to be received again."),
    Method(10, "Recvfrom", 1, Recvfrom)
        .Doc("socket", "the bytes received, or False", "Receives a datagram; its sender is left in retIp and retPort."),
    Method(11, "Getpeername", 1, Getpeername).Doc("socket", "\"aaa.bbb.ccc.ddd\", or False", "The peer's address."),
    Method(12, "Getsockname", 1, Getsockname).Doc("socket", "\"aaa.bbb.ccc.ddd\", or False", "The socket's own address."),
    Method(13, "Select", 3, Select)
        .Doc("read list, write list, tenths of a second", "number of ready sockets, or False",
             "Waits until a socket of the lists (\"1;3\", \"0\" for none) can be read or written."),
    Method(14, "SyncSend", 3, SyncSend)
        .Doc("socket, data, time-out (1 to 500 hundredths of a second)", "bytes sent",
             "Sends all the data, waiting at most the time-out; the cancel key ends it early."),
    Method(15, "SyncRecv", 3, SyncRecv)
        .Doc("socket, length (1 to 8192), time-out (1 to 500 hundredths of a second)", "the bytes received",
             "Receives the length, waiting at most the time-out; the cancel key ends it early."),
    Method(16, "GetHostByName", 1, GetHostByName)
        .Doc("host name", "\"name,alias,address,address,address\", or False",
             "Resolves a name to up to three addresses (empty slots stay empty)."),
    Method(17, "SSLInitialize", 1, SslInitialize)
        .Doc("0 or 1", kTrueFalse,
             "Prepares TLS: 0 checks peers' certificates (the default way), 1 takes every peer on trust."),
    Method(18, "SSLExit", 0, SslExit).Doc("", "True", "Ends every TLS session."),
    Method(19, "SSLConnect", 1, SslConnect)
        .Doc("socket", "TLS session number, or False", "Starts TLS as a client on a connected socket; an untrusted peer is refused."),
    Method(20, "SSLAccept", 1, SslAccept)
        .Doc("socket", kTrueFalse, "Starts TLS as a server on an accepted socket; the session number is the socket number."),
    Method(21, "SSLClose", 1, SslClose).Doc("session", "True", "Ends a TLS session."),
    Method(22, "SSLSend", 2, SslSend).Doc("session, data", kTrueFalse, "Sends the data over TLS; no data gives PARAM_ERR."),
    Method(23, "SSLRecv", 1, SslRecv)
        .Doc("session", "the bytes received (at most 8192), or False", "Receives over TLS, waiting for it."),
};

// onWrite, onRead: the event table has no rows for them, so only a program start touches them.
Value gSocketHandlers[2];
// firstProperty 5 is onWrite's index, so onWrite and onRead line up with the two entries of
// gSocketHandlers.
constexpr ClassEvents kSocketEvents = {
    .tableName = "Socket", .firstProperty = 5, .handlers = gSocketHandlers};

} // namespace

// ResetSocket is the start hook, so every program begins from a fresh SocketState.
extern const ClassBinding kSocketClass = BindClass(ClassOf::Socket, kSocketProperties, kSocketMethods,
                                                   {.lifecycle = {.start = ResetSocket}, .events = &kSocketEvents});
