// The terminal's FTP: a client of real FTP servers (passive and active data connections, explicit
// FTPS) and a small server of the terminal's own drives, both on real sockets.
//
// Safety: the client reaches only the peers the terminal may reach, takes a passive data address
// from the control connection rather than from the server's reply (a server cannot send the
// terminal elsewhere), always checks an FTPS server's certificate chain, and never logs a password.
// The server needs the login the terminal's settings give (never anonymous), listens on loopback
// only, keeps every path inside the drives, and sends active data connections only to its client.
#include "devices/Sockets.h"
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"
#include "storage/FileNames.h"
#include "storage/FileOps.h"
#include "zivov.h"
#include "zivov_network.h"
#include "zivov_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zivov::detail {
namespace {

// The platform's negative error codes. Every failure in this file returns one of them, while
// non-negative results are FTP reply codes from the peer or 0.
constexpr int kFileNotFound = -309;
constexpr int kNetDown = -311;
constexpr int kTimeOut = -312;
constexpr int kCanceled = -313;
constexpr int kRefused = -314;
constexpr int kNotConnected = -317;
constexpr int kInvalid = -320;
// The most sent in one send or SSL_write. It is also the size of the stack buffers that data is
// read into.
constexpr size_t kChunk = 65536;
constexpr size_t kReplyMax = 8192;   // a reply longer than this is cut (servers send a few lines)
// 1 GiB: the most read from a file to upload or serve, and the longest directory listing kept.
constexpr size_t kFileLimit = size_t{1} << 30;
// Waits are cut into slices this long, so the cancel key and the deadline are checked about ten
// times a second.
constexpr int kSliceMs = 100;

// One end of a connection, plain or TLS.
struct Link {
    // -1 when closed. ssl is set only after a TLS handshake, and in holds bytes received beyond
    // the last line returned.
    int fd = -1;
    SSL* ssl = nullptr;
    std::string in;
    // Sends TLS close_notify before the socket is closed. Clearing in keeps leftover bytes of this
    // connection from being read as a reply on the next. On a closed link it only clears in.
    void Close() {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (fd >= 0) close(fd);
        fd = -1;
        in.clear();
    }
};

// The client's whole state, one per process through Ftp(). parameters holds what qxFtpSetParameter
// stored. ftps is 0 (off), 1 (AUTH TLS) or 2 (AUTH SSL). tls is built at the first handshake and
// dropped whenever a TLS setting changes or the session ends.
struct FtpState {
    QxFtpSession session{};
    std::map<int, int32_t> parameters;
    int ftps = 0;
    bool dataEncrypt = false;
    bool verify = false;
    std::string cerFile;
    Link control;
    SSL_CTX* tls = nullptr;
    std::string serverHost; // dotted, for the certificate's name check and the data connections
    uint32_t serverAddress = 0; // network order
};

// The function-local static is created on the first call and lives until the process ends.
FtpState& Ftp() {
    static FtpState state;
    return state;
}

void FreeTls() {
    FtpState& f = Ftp();
    if (f.tls) SSL_CTX_free(f.tls);
    f.tls = nullptr;
}

// A parameter never set reads as 0.
int32_t Parameter(int number) {
    auto it = Ftp().parameters.find(number);
    return it == Ftp().parameters.end() ? 0 : it->second;
}

// The time-out and cancel key of the session record, for every wait of one call.
struct Call {
    // Built once per API call by CurrentCall, so every wait of that call uses the same time-out
    // and cancel mask.
    int64_t timeOutMs = 30000;
    int32_t mask = 0;
};
// timeOut is in seconds, and zero or negative means 30. For example 5 gives 5000 ms.
Call CurrentCall() {
    const QxFtpSession& s = Ftp().session;
    return {int64_t{s.timeOut > 0 ? s.timeOut : 30} * 1000, s.cancelKeyMask};
}

// Empties the key queue up to the first key whose bit is in mask, consuming it and returning true.
// Keys before it are thrown away, keys after it stay queued. With a zero mask the queue is left
// alone.
bool CancelPressed(int32_t mask) {
    if (mask == 0) return false;
    while (HasKey()) {
        if (KeyMaskBit(PeekKey()) & mask) {
            TakeKey();
            return true;
        }
        TakeKey(); // another key does nothing during a transfer
    }
    return false;
}

// Gives the blocking socket an operating-system time-out, so a blocked recv, send or connect fails
// with EAGAIN. For example 1500 ms becomes 1 s and 500000 µs.
void Bound(int fd, const Call& c) {
    timeval tv{static_cast<time_t>(c.timeOutMs / 1000), static_cast<suseconds_t>((c.timeOutMs % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Waits until the link has bytes to read: 0, or the time-out or cancel code.
int WaitReadable(const Link& link, const Call& c) {
    // SSL_pending is checked first: TLS may already hold decrypted bytes read from the socket, and
    // polling the descriptor would not report them. The deadline holds across all slices.
    int64_t deadline = NowMs() + c.timeOutMs;
    for (;;) {
        if (link.ssl && SSL_pending(link.ssl) > 0) return 0;
        if (CancelPressed(c.mask)) return kCanceled;
        int64_t left = deadline - NowMs();
        if (left <= 0) return kTimeOut;
        // Each wait lasts at most one slice, so the cancel key and the remaining time are checked
        // again after it.
        if (WaitReady({link.fd}, false, std::min<int64_t>(left, kSliceMs))) return 0;
    }
}

// Some bytes into `out`: the count, 0 when the peer closed, or a negative code.
int ReadSome(Link& link, const Call& c, char* out, size_t size) {
    // An orderly TLS close, or a peer closing the socket without close_notify (SSL_ERROR_SYSCALL
    // with an empty error queue), returns 0 like a plain close.
    if (int r = WaitReadable(link, c); r != 0) return r;
    if (link.ssl) {
        int n = SSL_read(link.ssl, out, static_cast<int>(size));
        if (n > 0) return n;
        int e = SSL_get_error(link.ssl, n);
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) return 0;
        // The OpenSSL error queue is cleared so that a later call on another link does not see
        // this error.
        ERR_clear_error();
        return kNetDown;
    }
    ssize_t n;
    do {
        n = recv(link.fd, out, size, 0);
    } while (n < 0 && errno == EINTR);
    // EAGAIN here means the SO_RCVTIMEO set by Bound expired.
    if (n < 0) return errno == EAGAIN ? kTimeOut : kNetDown;
    return static_cast<int>(n);
}

// Writes in pieces of at most kChunk, checking the cancel key before each and continuing after
// partial writes. MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE ending the
// process.
int WriteAll(Link& link, const Call& c, std::string_view bytes) {
    while (!bytes.empty()) {
        if (CancelPressed(c.mask)) return kCanceled;
        size_t part = std::min(bytes.size(), kChunk);
        if (link.ssl) {
            int n = SSL_write(link.ssl, bytes.data(), static_cast<int>(part));
            if (n <= 0) {
                ERR_clear_error();
                return kNetDown;
            }
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        ssize_t n = send(link.fd, bytes.data(), part, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN ? kTimeOut : kNetDown;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// One line without its CR LF; a negative code on failure.
int ReadLine(Link& link, const Call& c, std::string& line) {
    for (;;) {
        size_t end = link.in.find('\n');
        if (end != std::string::npos) {
            line = link.in.substr(0, end);
            link.in.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return 0;
        }
        if (link.in.size() > kReplyMax) {
            line = link.in.substr(0, kReplyMax);
            link.in.clear();
            return 0;
        }
        char buffer[4096];
        int n = ReadSome(link, c, buffer, sizeof buffer);
        if (n == 0) return kNetDown;
        if (n < 0) return n;
        link.in.append(buffer, static_cast<size_t>(n));
    }
}

// Only the first three characters count: "227 Entering Passive Mode" gives 227, while "22 x" or
// "OK" give false.
bool ReplyCode(const std::string& line, int* code) {
    if (line.size() < 3 || !isdigit(static_cast<unsigned char>(line[0])) ||
        !isdigit(static_cast<unsigned char>(line[1])) || !isdigit(static_cast<unsigned char>(line[2])))
        return false;
    *code = std::stoi(line.substr(0, 3));
    return true;
}

// A whole reply (every line of a multi-line one): its code, or a negative code.
int ReadReply(Link& link, const Call& c, std::string* text = nullptr) {
    std::string line;
    if (int r = ReadLine(link, c, line); r < 0) return r;
    int code = 0;
    if (!ReplyCode(line, &code)) return kInvalid;
    std::string all = line;
    if (line.size() > 3 && line[3] == '-') {
        std::string end = line.substr(0, 3) + " ";
        do {
            if (int r = ReadLine(link, c, line); r < 0) return r;
            if (all.size() < kReplyMax) all += "\r\n" + line;
        } while (line.compare(0, 4, end) != 0);
    }
    if (text) *text = all.substr(0, kReplyMax);
    return code;
}

void LogCommand(const std::string& command) {
    // Passwords never reach the log.
    if (command.compare(0, 5, "PASS ") == 0)
        Log("ftp: > PASS ****");
    else
        Log("ftp: > " + command);
}

// Sends one command line on the control connection and reads its whole reply. A kNetDown closes
// the connection, so later calls get kNotConnected. A time-out or cancel leaves it open.
int Command(const std::string& command, std::string* text = nullptr) {
    FtpState& f = Ftp();
    if (f.control.fd < 0) return kNotConnected;
    Call c = CurrentCall();
    LogCommand(command);
    if (int r = WriteAll(f.control, c, command + "\r\n"); r < 0) return r;
    int code = ReadReply(f.control, c, text);
    if (code == kNetDown) {
        Log("ftp: the server closed the connection");
        f.control.Close();
    }
    return code;
}

// Cuts after the last ':', '\' or '/': "2:\DIR\UP.TXT" and "2:UP.TXT" both give "UP.TXT".
std::string LocalTail(const char* local) {
    std::string name = local;
    size_t cut = name.find_last_of(":\\/");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// TLS over a connected link (the control connection, or a data connection): the server's chain is
// always checked; with `verify` its certificate must also name the server.
int StartTls(Link& link) {
    // The context is built once for the session. Its trust list is the cerFile's contents (at most
    // 1 MiB; an unreadable file is only logged) followed by QX_SSL_TRUST_FILE.
    FtpState& f = Ftp();
    if (!f.tls) {
        std::string trust;
        if (!f.cerFile.empty() && ReadNamedFile(f.cerFile.c_str(), trust, 1 << 20) != 0)
            Log("ftp: the certificate file " + f.cerFile + " cannot be read");
        std::string extra;
        if (ReadNamedFile(QX_SSL_TRUST_FILE, extra, 1 << 20) == 0) trust += "\n" + extra;
        std::string why;
        f.tls = TlsClientContext(true, trust, &why);
        if (!f.tls) {
            Log("ftp: TLS cannot start: " + why);
            return kRefused;
        }
    }
    std::string why;
    // The control connection and data connections share the context and the name check.
    link.ssl = TlsHandshake(f.tls, link.fd, f.verify ? f.serverHost : "", true, &why);
    if (!link.ssl) {
        Log("ftp: TLS with " + f.serverHost + " refused: " + why);
        return kRefused;
    }
    return 0;
}

// address is in network order, while PeerAllowed is given host order. Connection refused maps to
// kRefused, a send time-out (EAGAIN) or ETIMEDOUT to kTimeOut, and anything else to kNetDown.
int ConnectTo(uint32_t address, uint16_t port, const Call& c, Link& link) {
    std::string why;
    if (!PeerAllowed(ntohl(address), port, &why)) {
        Log("ftp: " + why);
        return kRefused;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kNetDown;
    Bound(fd, c);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = address;
    if (connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
        int e = errno;
        close(fd);
        return e == ECONNREFUSED ? kRefused : e == EAGAIN || e == ETIMEDOUT ? kTimeOut : kNetDown;
    }
    link.fd = fd;
    return 0;
}

// The data connection of one transfer: opened before the command (passive) or taken after it
// (active).
struct Data {
    // The destructor closes the data link and any active listener on every return path of
    // Transfer.
    Link link;
    int listener = -1;
    ~Data() {
        link.Close();
        if (listener >= 0) close(listener);
    }
};

// Returns 0 when the data connection is ready to use, a negative code, or the server's reply code
// when it refused PASV or PORT. Active mode is used only when port mode is 1 and the passive
// parameter is not 1.
int PrepareData(Data& d) {
    FtpState& f = Ftp();
    Call c = CurrentCall();
    bool active = Parameter(QX_FTP_PORT_MODE) == 1 && Parameter(QX_FTP_PASSIVE) != 1;
    if (!active) {
        std::string reply;
        int code = Command("PASV", &reply);
        if (code < 0) return code;
        if (code != 227) return code;
        size_t open = reply.find('(');
        // For example "(10,0,0,5,195,80)" gives port 195 * 256 + 80 = 50000. The four address
        // numbers are read but not used.
        unsigned h[4], p[2];
        if (open == std::string::npos ||
            std::sscanf(reply.c_str() + open + 1, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6 ||
            p[0] > 255 || p[1] > 255)
            return kInvalid;
        // The address in the reply is ignored: the data goes to the server the terminal connected to.
        return ConnectTo(f.serverAddress, static_cast<uint16_t>(p[0] << 8 | p[1]), c, d.link);
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The listener takes the local address of the control connection with port 0. The kernel picks
    // a free port, and PORT advertises the interface the server already reaches.
    getsockname(f.control.fd, reinterpret_cast<sockaddr*>(&local), &length);
    d.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    local.sin_port = 0;
    if (d.listener < 0 || bind(d.listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(d.listener, 1) != 0)
        return kNetDown;
    length = sizeof local;
    getsockname(d.listener, reinterpret_cast<sockaddr*>(&local), &length);
    const auto* a = reinterpret_cast<const uint8_t*>(&local.sin_addr.s_addr);
    uint16_t port = ntohs(local.sin_port);
    char text[64];
    std::snprintf(text, sizeof text, "PORT %u,%u,%u,%u,%u,%u", a[0], a[1], a[2], a[3], port >> 8, port & 0xFF);
    int code = Command(text);
    // 200 becomes 0, a negative code passes through, and any other reply code is returned as the
    // refusal.
    return code < 0 || code == 200 ? (code < 0 ? code : 0) : code;
}

// After the server's 1xx answer: the active connection comes in now; TLS starts on either.
int OpenData(Data& d) {
    FtpState& f = Ftp();
    Call c = CurrentCall();
    if (d.listener >= 0) {
        Link waiting;
        waiting.fd = d.listener;
        int r = WaitReadable(waiting, c);
        if (r < 0) return r;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = accept4(d.listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) return kNetDown;
        if (peer.sin_addr.s_addr != f.serverAddress) {
            close(fd);
            Log("ftp: a data connection from another host than the server was refused");
            return kRefused;
        }
        Bound(fd, c);
        d.link.fd = fd;
    }
    if (f.ftps && f.dataEncrypt) return StartTls(d.link);
    return 0;
}

// Closes the control connection and drops the TLS context. Parameters and the session record stay.
void EndClient() {
    FtpState& f = Ftp();
    f.control.Close();
    FreeTls();
}

// A command that moves data: the server's final reply code, or a negative code. `send` (not null)
// is uploaded; otherwise what comes is appended to *received, at most `limit` bytes.
int Transfer(const std::string& command, const std::string* send, std::string* received, size_t limit) {
    FtpState& f = Ftp();
    if (f.control.fd < 0) return kNotConnected;
    Call c = CurrentCall();
    // Transfer mode 1 sends TYPE I (bytes as they are). Any other value sends TYPE A, letting the
    // server convert line ends.
    int32_t binary = Parameter(QX_FTP_TRANS_MODE) == 1;
    int code = Command(binary ? "TYPE I" : "TYPE A");
    if (code < 0 || code >= 300) return code;
    Data d;
    code = PrepareData(d);
    if (code != 0) return code;
    code = Command(command);
    // Only a 1xx preliminary reply means data follows. For example 550 for a missing file is
    // returned at once.
    if (code < 0 || code >= 200) return code; // no data connection follows a refusal
    if (int r = OpenData(d); r < 0) return r;
    int result = 0;
    if (send) {
        result = WriteAll(d.link, c, *send);
    } else {
        char buffer[kChunk];
        for (;;) {
            int n = ReadSome(d.link, c, buffer, sizeof buffer);
            if (n <= 0) {
                result = n;
                break;
            }
            // The limit is checked before appending. With limit 1 MiB, 1000000 bytes held and
            // 65536 arriving, the transfer is abandoned.
            if (received->size() + static_cast<size_t>(n) > limit) {
                Log("ftp: the server sends more than the terminal can keep; the transfer is abandoned");
                result = kInvalid;
                break;
            }
            received->append(buffer, static_cast<size_t>(n));
        }
    }
    d.link.Close(); // the end of the data tells the server the upload is complete
    if (result < 0) {
        // The server's answer to the broken transfer is still to come, and the session cannot tell
        // it from the next command's: the session ends here, and the script opens a new one.
        Log("ftp: the transfer broke off (" + std::to_string(result) + "); the session is closed");
        EndClient();
        return result;
    }
    return ReadReply(f.control, c);
}

} // namespace

// Ends any client session and returns every setting to its start. The session record is zeroed,
// not given the defaults of qxFtpInitSession.
void ResetFtp() {
    EndClient();
    FtpState& f = Ftp();
    f.parameters.clear();
    f.ftps = 0;
    f.dataEncrypt = f.verify = false;
    f.cerFile.clear();
    f.session = {};
}

// ---- the server ----
namespace {

// One client's session of the terminal's server. PASV sets passive (a listener) and PORT sets
// active; each clears the other, and each is used by one transfer only. call is fixed when the
// client is accepted. renameFrom lasts from RNFR to the next RNTO.
struct Server {
    Link control;
    std::string cwd = "/";
    bool loggedIn = false;
    std::string user;
    std::string renameFrom;
    int passive = -1;
    std::optional<sockaddr_in> active;
    uint32_t clientAddress = 0;
    Call call;
    std::string results; // one line per file the client moved, for the result file
    ~Server() {
        control.Close();
        if (passive >= 0) close(passive);
    }
};

// "STOR 2:UP.TXT OK", or the platform's code instead of OK.
void Note(Server& s, const std::string& verb, const std::string& name, int code) {
    s.results += verb + " " + name + " " + (code == 0 ? std::string("OK") : std::to_string(code)) + "\r\n";
}

// The reply's write result is ignored at every call site, so a failed reply surfaces only as a
// failed read of the next command.
int Reply(Server& s, const std::string& line) {
    return WriteAll(s.control, s.call, line + "\r\n");
}

// A client path into the virtual tree: "/" holds one folder per drive ("/2/sub/file"). ".." never
// climbs above "/". The drive and the rest as a terminal name ("2:\sub\file"); drive -1 for "/".
struct VirtualPath {
    std::string path; // normalised, from "/"
    int drive = -1;
    std::string terminalName;
};

// Empty parts from "//" and "." are skipped, and the loop's <= also takes the last part. For
// example cwd "/2/sub" with "../x/y" gives path "/2/x/y", drive 2 and terminalName "2:x\y". Parts
// holding '\' or ':' are refused, and so is a first part that is not the digit of an available
// drive.
std::optional<VirtualPath> Resolve(const std::string& cwd, const std::string& argument) {
    std::string joined = !argument.empty() && argument[0] == '/' ? argument : cwd + "/" + argument;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= joined.size()) {
        size_t end = joined.find('/', at);
        if (end == std::string::npos) end = joined.size();
        std::string part = joined.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (part.find('\\') != std::string::npos || part.find(':') != std::string::npos) return std::nullopt;
            parts.push_back(part);
        }
        at = end + 1;
    }
    VirtualPath v;
    for (const std::string& p : parts)
        v.path += "/" + p;
    if (v.path.empty()) v.path = "/";
    if (parts.empty()) return v;
    if (parts[0].size() != 1 || !isdigit(static_cast<unsigned char>(parts[0][0]))) return std::nullopt;
    v.drive = parts[0][0] - '0';
    if (!DriveAvailable(v.drive)) return std::nullopt;
    v.terminalName = parts[0] + ":";
    for (size_t i = 1; i < parts.size(); ++i)
        v.terminalName += (i > 1 ? "\\" : "") + parts[i];
    return v;
}

// The host folder of a virtual directory, kept inside its drive.
std::optional<std::filesystem::path> Folder(const VirtualPath& v) {
    std::filesystem::path drive;
    if (v.drive < 0 || !DriveFolder(v.drive, drive)) return std::nullopt;
    size_t slash = v.path.find('/', 1);
    if (slash == std::string::npos) return drive;
    ParsedName parsed;
    ResolvedName resolved;
    if (LocateFile(v.terminalName.c_str(), parsed, resolved) != 0) return std::nullopt;
    std::error_code ec;
    std::filesystem::path p = resolved.Path();
    if (!std::filesystem::is_directory(p, ec) || !InsideDrive(parsed, p)) return std::nullopt;
    return p;
}

// A line in the Unix long listing form that FTP clients parse. The size is right-aligned in 12
// columns, and the month, day and time come from gmtime_r, so they are UTC.
std::string ListLine(const std::string& name, bool directory, uint64_t size, time_t when) {
    char date[32];
    tm t{};
    gmtime_r(&when, &t);
    std::strftime(date, sizeof date, "%b %d %H:%M", &t);
    char line[512];
    std::snprintf(line, sizeof line, "%s 1 terminal terminal %12llu %s %s", directory ? "drwxr-xr-x" : "-rw-r--r--",
                  static_cast<unsigned long long>(size), date, name.c_str());
    return line;
}

// Under "/" each configured drive that is available is listed as a directory with size 0 and time
// 0. In a folder, entries that fail stat or are work files are skipped. namesOnly gives the bare
// names NLST sends.
std::optional<std::string> Listing(const VirtualPath& v, bool namesOnly) {
    std::string out;
    if (v.drive < 0) {
        for (int d : CurrentConfig().drives)
            if (DriveAvailable(d))
                out += (namesOnly ? std::to_string(d) : ListLine(std::to_string(d), true, 0, 0)) + "\r\n";
        return out;
    }
    auto folder = Folder(v);
    if (!folder) return std::nullopt;
    for (const std::string& name : ListFolder(*folder)) {
        struct stat st{};
        if (stat((*folder / name).c_str(), &st) != 0) continue;
        if (IsWorkFile(*folder / name)) continue;
        out += (namesOnly ? name : ListLine(name, S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size), st.st_mtime)) +
               "\r\n";
    }
    return out;
}

// A passive listener is closed after its one accept, successful or not, and an accepted peer must
// have the client's address. An active address is dropped after its connect succeeds. Without
// either it returns kInvalid.
int OpenServerData(Server& s, Link& data) {
    if (s.passive >= 0) {
        Link waiting;
        waiting.fd = s.passive;
        if (int r = WaitReadable(waiting, s.call); r < 0) return r;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = accept4(s.passive, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        close(s.passive);
        s.passive = -1;
        if (fd < 0) return kNetDown;
        if (peer.sin_addr.s_addr != s.clientAddress) {
            close(fd);
            return kRefused;
        }
        Bound(fd, s.call);
        data.fd = fd;
        return 0;
    }
    if (!s.active) return kInvalid;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Bound(fd, s.call);
    if (connect(fd, reinterpret_cast<sockaddr*>(&*s.active), sizeof *s.active) != 0) {
        close(fd);
        return kNetDown;
    }
    s.active.reset();
    data.fd = fd;
    return 0;
}

// Sends bytes over a new data connection, with the replies around it.
void SendData(Server& s, const std::string& bytes) {
    Link data;
    (void)Reply(s, "150 Opening data connection");
    if (OpenServerData(s, data) != 0) {
        (void)Reply(s, "425 Cannot open data connection");
        return;
    }
    int r = WriteAll(data, s.call, bytes);
    data.Close();
    (void)Reply(s, r == 0 ? "226 Transfer complete" : "426 Connection closed; transfer aborted");
}

// On success no final reply is sent: the caller answers 226 or 552 once the file is written. On
// failure the 425, 426 or 552 is already sent. For STOR and APPE the limit is the drive's
// capacity.
std::optional<std::string> ReceiveData(Server& s, size_t limit) {
    Link data;
    (void)Reply(s, "150 Opening data connection");
    if (OpenServerData(s, data) != 0) {
        (void)Reply(s, "425 Cannot open data connection");
        return std::nullopt;
    }
    std::string bytes;
    char buffer[kChunk];
    for (;;) {
        int n = ReadSome(data, s.call, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 || bytes.size() + static_cast<size_t>(n) > limit) {
            (void)Reply(s, n < 0 ? "426 Connection closed; transfer aborted" : "552 Exceeded storage allocation");
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

// Every byte up to the longer length is compared and the differences ORed together, so the time
// taken does not depend on where the strings first differ. A length difference alone also makes
// diff non-zero.
bool SameSecret(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() != b.size();
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        diff |= static_cast<unsigned char>((i < a.size() ? a[i] : 0) ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

// Serves one client until it quits or stays silent for the time-out. 0 when it quit.
int Serve(Server& s) {
    const Config& config = CurrentConfig();
    int failures = 0;
    (void)Reply(s, "220 Terminal FTP server ready");
    for (;;) {
        std::string line;
        int r = ReadLine(s.control, s.call, line);
        if (r < 0) return r == kNetDown ? 0 : r;
        size_t space = line.find(' ');
        // Only the verb is upper-cased: the argument keeps its case and any further spaces.
        std::string verb = line.substr(0, space);
        for (char& ch : verb)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
        Log(verb == "PASS" ? "ftp server: < PASS ****" : "ftp server: < " + line);
        if (verb == "QUIT") {
            (void)Reply(s, "221 Goodbye");
            return 0;
        }
        if (verb == "USER") {
            s.user = arg;
            // A new USER always logs out, even a logged-in client.
            s.loggedIn = false;
            (void)Reply(s, "331 Password required");
            continue;
        }
        if (verb == "PASS") {
            bool ok = !config.ftpUser.empty() && s.user == config.ftpUser && SameSecret(arg, config.ftpPassword);
            if (ok) {
                s.loggedIn = true;
                Log("ftp server: " + s.user + " logged in");
                (void)Reply(s, "230 Logged in");
            } else {
                Log("ftp server: a login as " + s.user + " was refused");
                (void)Reply(s, "530 Login incorrect");
                if (++failures == 3) return kRefused;
            }
            continue;
        }
        if (verb == "SYST") {
            (void)Reply(s, "215 UNIX Type: L8");
            continue;
        }
        if (verb == "NOOP") {
            (void)Reply(s, "200 OK");
            continue;
        }
        if (verb == "FEAT") {
            (void)Reply(s, "211-Features:\r\n PASV\r\n SIZE\r\n211 End");
            continue;
        }
        // Before login only QUIT, USER, PASS, SYST, NOOP and FEAT are answered.
        if (!s.loggedIn) {
            (void)Reply(s, "530 Please log in with USER and PASS");
            continue;
        }
        if (verb == "PWD" || verb == "XPWD") {
            (void)Reply(s, "257 \"" + s.cwd + "\" is the current directory");
        } else if (verb == "CWD" || verb == "CDUP") {
            auto v = Resolve(s.cwd, verb == "CDUP" ? ".." : arg);
            if (v && (v->drive < 0 || Folder(*v))) {
                s.cwd = v->path;
                (void)Reply(s, "250 Directory changed to " + s.cwd);
            } else {
                (void)Reply(s, "550 No such directory");
            }
        } else if (verb == "TYPE") {
            (void)Reply(s, "200 Type set");
        } else if (verb == "MODE" || verb == "STRU") {
            (void)Reply(s, arg == "S" || arg == "F" ? "200 OK" : "504 Not supported");
        } else if (verb == "PASV") {
            // A new PASV replaces an earlier listener and any PORT address.
            if (s.passive >= 0) close(s.passive);
            s.active.reset();
            s.passive = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in in{};
            in.sin_family = AF_INET;
            // The passive listener is on loopback only, and the reply always names 127,0,0,1.
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof in;
            if (bind(s.passive, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || listen(s.passive, 1) != 0 ||
                getsockname(s.passive, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
                (void)Reply(s, "425 Cannot open a passive connection");
                continue;
            }
            uint16_t port = ntohs(in.sin_port);
            (void)Reply(s, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) + "," +
                               std::to_string(port & 0xFF) + ")");
        } else if (verb == "PORT") {
            unsigned h[4], p[2];
            if (std::sscanf(arg.c_str(), "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6 ||
                h[0] > 255 || h[1] > 255 || h[2] > 255 || h[3] > 255 || p[0] > 255 || p[1] > 255) {
                (void)Reply(s, "501 Bad PORT");
                continue;
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]);
            to.sin_port = htons(static_cast<uint16_t>(p[0] << 8 | p[1]));
            if (to.sin_addr.s_addr != s.clientAddress) {
                // A data connection to a third host would let a client use the terminal against it.
                (void)Reply(s, "504 PORT to another host than the client is refused");
                continue;
            }
            // The latest of PORT and PASV decides how the next transfer connects.
            if (s.passive >= 0) close(s.passive);
            s.passive = -1;
            s.active = to;
            (void)Reply(s, "200 PORT command successful");
        } else if (verb == "LIST" || verb == "NLST") {
            std::string target = arg;
            // "LIST -la" and the like list the current directory.
            if (!target.empty() && target[0] == '-') target.clear(); // options such as -la
            auto v = Resolve(s.cwd, target);
            std::optional<std::string> text = v ? Listing(*v, verb == "NLST") : std::nullopt;
            if (!text)
                (void)Reply(s, "550 No such directory");
            else
                SendData(s, *text);
        } else if (verb == "RETR" || verb == "SIZE") {
            auto v = Resolve(s.cwd, arg);
            std::string bytes;
            // RETR and SIZE both read the whole file, up to kFileLimit. SIZE answers with the
            // length of what was read.
            int code = v && v->drive >= 0 ? ReadNamedFile(v->terminalName.c_str(), bytes, kFileLimit) : kInvalid;
            if (code != 0)
                (void)Reply(s, "550 No such file");
            else if (verb == "SIZE")
                (void)Reply(s, "213 " + std::to_string(bytes.size()));
            else
                SendData(s, bytes);
            // Of the two, only RETR is recorded in the results.
            if (verb == "RETR") Note(s, verb, v ? v->terminalName : arg, code);
        } else if (verb == "STOR" || verb == "APPE") {
            auto v = Resolve(s.cwd, arg);
            // A path without a second '/' is "/" or a drive's own folder, so a file must be named
            // inside a drive.
            if (!v || v->drive < 0 || v->path.find('/', 1) == std::string::npos) {
                (void)Reply(s, "553 Not a file name on a drive");
                continue;
            }
            std::string old;
            // A file that cannot be read leaves old empty, so APPE on a new name creates it.
            if (verb == "APPE") (void)ReadNamedFile(v->terminalName.c_str(), old, kFileLimit);
            auto bytes = ReceiveData(s, DriveCapacity(v->drive));
            if (!bytes) continue;
            // The whole file is written again, any old content followed by the received bytes.
            int code = WriteNamedFile(v->terminalName.c_str(), old + *bytes);
            Note(s, verb, v->terminalName, code);
            (void)Reply(s, code == 0 ? "226 Transfer complete" : "552 The file cannot be written (" +
                                                                     std::to_string(code) + ")");
        } else if (verb == "DELE") {
            auto v = Resolve(s.cwd, arg);
            int code = v && v->drive >= 0 ? qxFileDelete(v->terminalName.c_str()) : kInvalid;
            Note(s, verb, v ? v->terminalName : arg, code);
            (void)Reply(s, code == 0 ? "250 Deleted" : "550 Cannot delete");
        } else if (verb == "RNFR") {
            auto v = Resolve(s.cwd, arg);
            if (!v || v->drive < 0) {
                (void)Reply(s, "550 No such file");
                continue;
            }
            // RNFR only remembers the name: whether the file exists is found by RNTO's qxRename.
            s.renameFrom = v->terminalName;
            (void)Reply(s, "350 Ready for RNTO");
        } else if (verb == "RNTO") {
            auto v = Resolve(s.cwd, arg);
            int code = !s.renameFrom.empty() && v && v->drive >= 0
                           ? qxRename(s.renameFrom.c_str(), v->terminalName.c_str())
                           : kInvalid;
            Note(s, verb, s.renameFrom + " " + (v ? v->terminalName : arg), code);
            // Cleared after every RNTO, so a second RNTO without a new RNFR fails with kInvalid.
            s.renameFrom.clear();
            (void)Reply(s, code == 0 ? "250 Renamed" : "553 Cannot rename");
        } else {
            (void)Reply(s, "502 Command not implemented");
        }
    }
}

} // namespace

} // namespace zivov::detail

using namespace zivov::detail;

extern "C" {

// A number never set reads as 0.
int qxFtpGetParameter(int number, int32_t* value) {
    QX_ENTER(number);
    if (!value) return qxCall.Return(kInvalid);
    *value = Parameter(number);
    return qxCall.Return(0);
}

// Only the listed numbers are accepted. Their values are stored as given, unchecked.
int qxFtpSetParameter(int number, int32_t value) {
    QX_ENTER(number, static_cast<int>(value));
    switch (number) {
    case QX_FTP_PORT_MODE: case QX_FTP_PASSIVE: case QX_FTP_TRANS_MODE: case QX_FTP_TMP_DRIVE:
    case QX_FTP_DIR_MODE: case QX_FTP_PUT_MODE: break;
    default: return qxCall.Return(kInvalid);
    }
    Ftp().parameters[number] = value;
    return qxCall.Return(0);
}

int qxFtpsSetOpt(int option, int value, const char* text) {
    QX_ENTER(option, value, text ? text : "");
    FtpState& f = Ftp();
    switch (option) {
    case QX_FTPS_ENABLE:
        if (value < 0 || value > 2) return qxCall.Return(kInvalid);
        f.ftps = value;
        break;
    case QX_FTPS_DATA_ENCRYPT: f.dataEncrypt = value != 0; break;
    case QX_FTPS_VERIFY: f.verify = value != 0; break;
    case QX_FTPS_CER_FILE: f.cerFile = text ? text : ""; break;
    default: return qxCall.Return(kInvalid);
    }
    FreeTls(); // the next handshake takes the new settings
    return qxCall.Return(0);
}

// Every field is zero except the time-out of 30 seconds and port 21.
int qxFtpInitSession(QxFtpSession* session) {
    QX_ENTER();
    if (!session) return qxCall.Return(kInvalid);
    std::memset(session, 0, sizeof *session);
    session->timeOut = 30;
    session->port = 21;
    return qxCall.Return(0);
}

// Writing NUL at index 64 of user and password and at 255 of resultFileName makes any later string
// use of them stop there at the latest.
int qxFtpSetSession(const QxFtpSession* session) {
    QX_ENTER(); // the record holds the password: it is not logged
    if (!session) return qxCall.Return(kInvalid);
    Ftp().session = *session;
    Ftp().session.user[64] = Ftp().session.password[64] = Ftp().session.resultFileName[255] = '\0';
    return qxCall.Return(0);
}

// Closes any earlier session first. It then connects, expects 220, runs AUTH, the TLS handshake,
// PBSZ 0 and PROT when FTPS is on, then USER and PASS. Returns the last reply code of the login
// (for example 230) or a negative code, and on any failure the connection is closed.
int qxFtpOpen(void) {
    QX_ENTER();
    FtpState& f = Ftp();
    EndClient();
    Call c = CurrentCall();
    // The two values 0 and all ones are refused before any connection is tried.
    if (f.session.address == 0xFFFFFFFFu || f.session.address == 0) {
        Log("ftp: the server address is not a dotted IPv4 address");
        return qxCall.Return(kInvalid);
    }
    char host[INET_ADDRSTRLEN] = {};
    in_addr a{f.session.address};
    inet_ntop(AF_INET, &a, host, sizeof host);
    f.serverHost = host;
    f.serverAddress = f.session.address;
    Log("ftp: connecting to " + f.serverHost + ":" + std::to_string(f.session.port));
    if (int r = ConnectTo(f.session.address, f.session.port, c, f.control); r < 0) return qxCall.Return(r);
    int code = ReadReply(f.control, c);
    if (code < 0 || code != 220) {
        EndClient();
        return qxCall.Return(code < 0 ? code : code);
    }
    if (f.ftps) {
        code = Command(f.ftps == 2 ? "AUTH SSL" : "AUTH TLS");
        // Either 234 or 334 is taken as the server accepting TLS.
        if (code != 234 && code != 334) {
            Log("ftp: the server does not take TLS (" + std::to_string(code) + ")");
            EndClient();
            return qxCall.Return(code < 0 ? code : kRefused);
        }
        if (int r = StartTls(f.control); r < 0) {
            EndClient();
            return qxCall.Return(r);
        }
        code = Command("PBSZ 0");
        // PROT P is asked only when data encryption is on, matching the TLS OpenData starts on
        // data connections.
        if (code >= 0) code = Command(f.dataEncrypt ? "PROT P" : "PROT C");
        if (code < 0 || code >= 300) {
            EndClient();
            return qxCall.Return(code < 0 ? code : kRefused);
        }
    }
    code = Command(std::string("USER ") + f.session.user);
    // PASS is sent only when the server asks for it: a 230 straight after USER is a login without
    // password.
    if (code == 331 || code == 332) code = Command(std::string("PASS ") + f.session.password);
    if (code < 0 || code >= 300) {
        Log("ftp: the server refused the login (" + std::to_string(code) + ")");
        EndClient();
    }
    return qxCall.Return(code);
}

// Returns QUIT's reply code, or kNotConnected without a session. The connection is closed either
// way.
int qxFtpQuit(void) {
    QX_ENTER();
    int code = Command("QUIT");
    EndClient();
    return qxCall.Return(code);
}

// The whole local file is read into memory, up to 1 GiB, and sent by STOR, or by APPE when put
// mode is 2. The remote name defaults to the local file's name without drive or folders.
int qxFtpPutFile(const char* local, const char* remote) {
    QX_ENTER(local ? local : "", remote ? remote : "");
    if (!local || !*local) return qxCall.Return(kInvalid);
    std::string bytes;
    int code = ReadNamedFile(local, bytes, kFileLimit);
    // A missing file is reported with this file's own not-found code.
    if (code != 0) return qxCall.Return(code == QX_ERR_FILE_NOT_EXIST ? kFileNotFound : code);
    std::string name = remote && *remote ? remote : LocalTail(local);
    const char* verb = Parameter(QX_FTP_PUT_MODE) == 2 ? "APPE " : "STOR ";
    return qxCall.Return(Transfer(verb + name, &bytes, nullptr, 0));
}

// The local name is parsed only to find its drive, whose capacity bounds the download. The file is
// written only after a 2xx final reply, so a failed transfer leaves any local file unchanged.
int qxFtpGetFile(const char* local, const char* remote) {
    QX_ENTER(local ? local : "", remote ? remote : "");
    if (!local || !*local) return qxCall.Return(kInvalid);
    std::string name = remote && *remote ? remote : LocalTail(local);
    ParsedName parsed;
    if (ParseName(local, Wildcards::Refused, parsed) != 0) return qxCall.Return(kInvalid);
    std::string bytes;
    int code = Transfer("RETR " + name, nullptr, &bytes, DriveCapacity(parsed.drive));
    if (code < 200 || code >= 300) return qxCall.Return(code);
    if (int w = WriteNamedFile(local, bytes); w != 0) return qxCall.Return(w);
    return qxCall.Return(code);
}

// RNTO is sent only after RNFR's 350. Otherwise RNFR's own code is returned.
int qxFtpRename(const char* from, const char* to) {
    QX_ENTER(from ? from : "", to ? to : "");
    if (!from || !to || !*from || !*to) return qxCall.Return(kInvalid);
    int code = Command(std::string("RNFR ") + from);
    if (code == 350) code = Command(std::string("RNTO ") + to);
    return qxCall.Return(code);
}

int qxFtpDelete(const char* name) {
    QX_ENTER(name ? name : "");
    if (!name || !*name) return qxCall.Return(kInvalid);
    return qxCall.Return(Command(std::string("DELE ") + name));
}

// For "257 "/pub" is the current directory" the buffer gets /pub. Without two quotes it gets the
// reply after its first four characters. snprintf cuts to size - 1 characters and always ends the
// string. The reply code is returned even when it is not 257.
int qxFtpPwd(char* buffer, int size) {
    QX_ENTER(size);
    if (!buffer || size <= 0) return qxCall.Return(kInvalid);
    std::string reply;
    int code = Command("PWD", &reply);
    if (code < 0) return qxCall.Return(code);
    size_t open = reply.find('"');
    size_t close = open == std::string::npos ? open : reply.find('"', open + 1);
    std::string path = close == std::string::npos ? reply.substr(std::min<size_t>(4, reply.size()))
                                                  : reply.substr(open + 1, close - open - 1);
    std::snprintf(buffer, static_cast<size_t>(size), "%s", path.c_str());
    return qxCall.Return(code);
}

int qxFtpCwd(const char* directory) {
    QX_ENTER(directory ? directory : "");
    if (!directory || !*directory) return qxCall.Return(kInvalid);
    return qxCall.Return(Command(std::string("CWD ") + directory));
}

// The result file is required before anything is sent. Dir mode 1 uses NLST (names only), any
// other value LIST. The listing is written only after a 2xx final reply.
int qxFtpDir(const char* path) {
    QX_ENTER(path ? path : "");
    FtpState& f = Ftp();
    if (!f.session.resultFileName[0]) {
        Log("ftp: Dir needs a result file (resultFileName)");
        return qxCall.Return(kInvalid);
    }
    std::string verb = Parameter(QX_FTP_DIR_MODE) == 1 ? "NLST" : "LIST";
    std::string listing;
    int code = Transfer(path && *path ? verb + " " + path : verb, nullptr, &listing, kFileLimit);
    if (code < 200 || code >= 300) return qxCall.Return(code);
    if (int w = WriteNamedFile(f.session.resultFileName, listing); w != 0) return qxCall.Return(w);
    return qxCall.Return(code);
}

// A command holding CR or LF is refused, so one call sends exactly one command line. The reply
// text is copied cut to fit the buffer.
int qxFtpCommand(const char* command, char* buffer, int size) {
    QX_ENTER(command && std::strncmp(command, "PASS", 4) == 0 ? "PASS ****" : command ? command : "");
    if (!command || !*command || std::strpbrk(command, "\r\n")) return qxCall.Return(kInvalid);
    std::string reply;
    int code = Command(command, &reply);
    if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", reply.c_str());
    return qxCall.Return(code);
}

// Refuses to start unless both a login name and a password are configured. It listens on loopback
// at the session's port, waits at most the time-out for one client, and closes the listener once
// it is accepted. It serves that client until it ends, then writes the lines of moved files to the
// result file when one is named.
int qxFtpListen(void) {
    QX_ENTER();
    FtpState& f = Ftp();
    if (zivov::CurrentConfig().ftpUser.empty() || zivov::CurrentConfig().ftpPassword.empty()) {
        Log("ftp server: no login is set for the terminal's FTP server (vozur run --ftp-user and "
            "--ftp-password-file), so it does not start");
        return qxCall.Return(kRefused);
    }
    Call c = CurrentCall();
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // SO_REUSEADDR lets the port be bound again while a connection of an earlier session on it is
    // still closing.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(f.session.port);
    if (bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || listen(listener, 1) != 0) {
        Log("ftp server: cannot listen on 127.0.0.1:" + std::to_string(f.session.port) + ": " + strerror(errno));
        close(listener);
        return qxCall.Return(kNetDown);
    }
    Log("ftp server: listening on 127.0.0.1:" + std::to_string(f.session.port));
    Link waiting;
    waiting.fd = listener;
    int r = WaitReadable(waiting, c);
    if (r < 0) {
        close(listener);
        return qxCall.Return(r);
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    close(listener);
    if (fd < 0) return qxCall.Return(kNetDown);
    Server s;
    s.control.fd = fd;
    s.clientAddress = peer.sin_addr.s_addr;
    // The time-out and cancel key read here apply to the whole time this client is served.
    s.call = c;
    Bound(fd, c);
    int result = Serve(s);
    if (f.session.resultFileName[0]) {
        if (int w = WriteNamedFile(f.session.resultFileName, s.results); w != 0)
            Log(std::string("ftp server: the result file ") + f.session.resultFileName + " cannot be written");
    }
    return qxCall.Return(result);
}

} // extern "C"
