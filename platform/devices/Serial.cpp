// The serial-type devices (infrared, RS-232C, cradle, Bluetooth serial, modem), BiCom's framed link
// and the printer's network connection. Each device is a line through one of the terminal's ports
// (Ports.cpp): bytes go straight to the peer, received bytes wait here until the program reads them.
// A device whose port has nothing bound is a cable with nothing at its end: it opens, writes vanish
// and reads time out, as on the terminal.
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"
#include "devices/TransferLine.h"
#include "zivov_network.h"
#include "zivov_serial.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <termios.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace zivov::detail {
namespace {

// The network printer's port, the same one PortOf gives QX_SERIAL_NET.
constexpr int kNetPort = 9;
// A peer usually answers within this much real time; only a longer wait is the session's to fill.
constexpr int kQuickWaitMs = 200;
// Cap on the unread bytes held per line. Take drops a whole batch that would push a line past 1
// MiB rather than keep part of it.
constexpr size_t kReceiveLimit = 1 << 20;

// Per-device state. The settings survive closing and are applied to the line again on each Open.
struct Line {
    QxSerialEnv env{115200, 1, 0, 8, 0};
    bool open = false;
    std::string inbound; // received, not yet read
};

// Values are indexed by the QX_BICOM_* constants. `connected` is set only by qxBiComConnect, and
// Send and Disconnect check it.
struct BiComState {
    int32_t parameters[6] = {0x02, 0x03, 0, 0, 300, 100};
    bool connected = false;
};

// All of this module's state lives in one object, so ResetSerial can replace it in a single
// assignment.
struct SerialState {
    std::map<int, Line> lines;
    BiComState bicom;
    bool netBoundHere = false; // port 9 was bound by qxPrinterNetOpen, and is unbound by its close
};

SerialState& Serial() {
    static SerialState state;
    return state;
}

// Maps a device to its port. 0 means the device is not a serial device, and Find then answers
// null.
int PortOf(int device) {
    switch (device) {
    case QX_SERIAL_IRDA: return 2;
    case QX_SERIAL_232C: return 1;
    case QX_SERIAL_CRADLE: return 3;
    case QX_SERIAL_BLUETOOTH: return 4;
    case QX_SERIAL_MODEM: return 10;
    case QX_SERIAL_NET: return kNetPort;
    default: return 0;
    }
}

// operator[] creates a default Line the first time a known device is used, so each valid device
// has its Line from then on.
Line* Find(int device) {
    if (PortOf(device) == 0) return nullptr;
    return &Serial().lines[device];
}

// Accepts five baud rates, 1 or 2 stop bits, parity 0 to 2, 7 or 8 data bits, and flow 0 or 3.
// Callers check this before they store a setting.
bool ValidEnv(const QxSerialEnv& env) {
    switch (env.baudRate) {
    case 9600: case 19200: case 38400: case 57600: case 115200: break;
    default: return false;
    }
    return (env.stopBits == 1 || env.stopBits == 2) && env.parity >= 0 && env.parity <= 2 &&
           (env.dataLen == 7 || env.dataLen == 8) && (env.flow == 0 || env.flow == 3);
}

// Only validated rates reach this function, so the default arm stands for 115200.
speed_t Speed(int32_t baud) {
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
    }
}

// A pseudo-terminal carries the settings, so the peer can check that the program set the line up
// as the device at the other end needs; bytes still pass unchanged (raw mode).
void ApplyToLine(int device, const QxSerialEnv& env) {
    // When the port has no pty side there is nothing to configure. If the current settings cannot
    // be read, the line is left as it is.
    int fd = LineSlaveFd(PortOf(device));
    if (fd < 0) return;
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    cfsetispeed(&t, Speed(env.baudRate));
    cfsetospeed(&t, Speed(env.baudRate));
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= env.dataLen == 7 ? CS7 : CS8;
    // Parity 1 sets PARODD as well, for odd parity. Parity 2 sets PARENB alone, which termios
    // treats as even parity.
    if (env.parity != 0) t.c_cflag |= PARENB;
    if (env.parity == 1) t.c_cflag |= PARODD;
    if (env.stopBits == 2) t.c_cflag |= CSTOPB;
    // XON/XOFF stays with the program: the line discipline would swallow those bytes of binary data.
    tcsetattr(fd, TCSANOW, &t);
}

// Looks at queued keys without blocking. Keys outside the mask are thrown away, and the first key
// inside it stays queued and gives true. A mask of 0 never cancels and leaves the queue alone.
bool CancelKey(int32_t mask) {
    if (mask == 0) return false;
    while (HasKey()) {
        if (KeyMaskBit(PeekKey()) & mask) return true;
        TakeKey(); // another key does nothing while the line waits
    }
    return false;
}

// Moves the bytes the port has received into `inbound`. An unbound port has none to give.
void Take(int device, Line& line) {
    int port = PortOf(device);
    if (!LineBound(port)) return;
    std::string got;
    LineTake(port, got);
    if (line.inbound.size() + got.size() <= kReceiveLimit) line.inbound += got;
    else Log("serial: the program reads too slowly; received bytes were dropped");
}

// Waits until `want` bytes are there, the deadline (terminal ms) passes or the cancel key is pressed.
int WaitFor(int device, Line& line, size_t want, int64_t deadline, int32_t cancelMask) {
    int port = PortOf(device);
    for (;;) {
        Take(device, line);
        if (line.inbound.size() >= want) return 0;
        if (CancelKey(cancelMask)) return QX_ERR_SERIAL_CANCELED;
        // Running out of time returns 0, not an error, and the caller then hands over whatever has
        // arrived, which may be nothing.
        if (NowMs() >= deadline) return 0;
        if (LineBound(port) && !LineLost(port)) {
            // A moment of real time for the peer; a line that stirs without bytes (a pty's state)
            // does not count as an answer.
            size_t before = line.inbound.size();
            bool stirred = LineWaitReal(port, kQuickWaitMs);
            Take(device, line);
            if (stirred && line.inbound.size() > before) continue;
            if (line.inbound.size() >= want) return 0;
        }
        // Otherwise the session takes over the wait. The predicate ends it once enough bytes or a
        // cancel key have arrived.
        WaitRequest request{WaitKind::Port};
        request.connections = LineBound(port);
        request.keys = cancelMask != 0;
        WaitResult r = WaitForInput(
            request,
            [&] {
                Take(device, line);
                return line.inbound.size() >= want || CancelKey(cancelMask);
            },
            deadline, true);
        if (r != WaitResult::Ready) {
            Take(device, line);
            if (CancelKey(cancelMask)) return QX_ERR_SERIAL_CANCELED;
            return 0;
        }
    }
}

// timeOut is counted in 10 ms units, so 50 gives a 500 ms deadline. Fewer bytes than asked may
// come back: with count 8 and only 3 arrived at the deadline, it returns 3 and empties `inbound`.
int Read(int device, void* buffer, int count, int timeOut, int32_t cancelMask) {
    Line* line = Find(device);
    if (!line) return QX_ERR_SERIAL_DEVICE;
    if (!line->open) return QX_ERR_SERIAL_NOT_OPEN;
    if (!buffer || count < 1 || timeOut < 0) return QX_ERR_SERIAL_PARAM;
    int code = WaitFor(device, *line, static_cast<size_t>(count), NowMs() + int64_t{timeOut} * 10, cancelMask);
    if (code < 0) return code;
    size_t n = std::min(line->inbound.size(), static_cast<size_t>(count));
    std::memcpy(buffer, line->inbound.data(), n);
    line->inbound.erase(0, n);
    return static_cast<int>(n);
}

// The bytes go straight to the port, so a success always reports all of them. An unbound port also
// reports the full count.
int Write(int device, const void* data, int count) {
    Line* line = Find(device);
    if (!line) return QX_ERR_SERIAL_DEVICE;
    if (!line->open) return QX_ERR_SERIAL_NOT_OPEN;
    if (!data || count < 0) return QX_ERR_SERIAL_PARAM;
    int port = PortOf(device);
    if (!LineBound(port)) return count; // nothing at the end of the cable
    if (LineWrite(port, std::string_view(static_cast<const char*>(data), static_cast<size_t>(count))) != 0)
        return QX_ERR_SERIAL_NOT_OPEN;
    return count;
}

// Opening an unbound port succeeds. The open flag is not checked, so opening a line again only
// reapplies its settings.
int Open(int device) {
    Line* line = Find(device);
    if (!line) return QX_ERR_SERIAL_DEVICE;
    int port = PortOf(device);
    if (LineBound(port) && LineOpen(port) != 0) return QX_ERR_SERIAL_PEER;
    ApplyToLine(device, line->env);
    line->open = true;
    return 0;
}

// Closing drops unread bytes and may be repeated. The network device also hangs up, and unbinds
// port 9 only if qxPrinterNetOpen bound it.
int Close(int device) {
    Line* line = Find(device);
    if (!line) return QX_ERR_SERIAL_DEVICE;
    line->open = false;
    line->inbound.clear();
    if (device == QX_SERIAL_NET) {
        LineHangUp(kNetPort);
        if (Serial().netBoundHere) UnbindPort(kNetPort);
        Serial().netBoundHere = false;
    }
    return 0;
}

// Bit 1 of `which` means received data. Bytes still waiting at the port are pulled in first so
// they are discarded too. A value of 2 alone changes nothing.
int Clear(int device, int which) {
    Line* line = Find(device);
    if (!line) return QX_ERR_SERIAL_DEVICE;
    if (which < 1 || which > 3) return QX_ERR_SERIAL_PARAM;
    if (which & 1) {
        Take(device, *line);
        line->inbound.clear();
    }
    // Bytes handed to the port have already reached the peer: nothing waits to be sent.
    return 0;
}

// Closes the device and puts its settings back to the defaults Line starts with.
int ResetDevice(int device) {
    Close(device);
    Serial().lines[device].env = QxSerialEnv{115200, 1, 0, 8, 0};
    return 0;
}

// ---- BiCom ----

std::string BiComFrame(const void* data, int count) {
    // The frame is: a header byte if the header parameter is 0 or more, a body, an optional
    // checksum byte, and a terminator byte if that parameter is 0 or more. The body is an optional
    // 2-byte big-endian count followed by the data. For data 10 20 with a count, the body is 00 02
    // 10 20 and the checksum byte is 0x32.
    const BiComState& b = Serial().bicom;
    std::string frame;
    if (b.parameters[QX_BICOM_HEADER] >= 0) frame += static_cast<char>(b.parameters[QX_BICOM_HEADER]);
    std::string body;
    if (b.parameters[QX_BICOM_FORMATLEN]) {
        body += static_cast<char>((count >> 8) & 0xFF);
        body += static_cast<char>(count & 0xFF);
    }
    body.append(static_cast<const char*>(data), static_cast<size_t>(count));
    frame += body;
    if (b.parameters[QX_BICOM_CHECKSUM]) {
        unsigned sum = 0;
        for (unsigned char c : body)
            sum += c;
        frame += static_cast<char>(sum & 0xFF);
    }
    if (b.parameters[QX_BICOM_TERMINATOR] >= 0) frame += static_cast<char>(b.parameters[QX_BICOM_TERMINATOR]);
    return frame;
}

} // namespace

// Port 9 is unbound before the state is wiped, since wiping clears the flag that records who bound
// it.
void ResetSerial() {
    SerialState& s = Serial();
    if (s.netBoundHere) UnbindPort(kNetPort);
    s = SerialState{};
}

} // namespace zivov::detail

extern "C" {

using namespace zivov::detail;

// Works on a closed device too, since the settings are kept apart from the open state.
int qxSerialGetEnv(int device, QxSerialEnv* env) {
    QX_ENTER(device);
    Line* line = Find(device);
    if (!line) return qxCall.Return(QX_ERR_SERIAL_DEVICE);
    if (!env) return qxCall.Return(QX_ERR_SERIAL_PARAM);
    *env = line->env;
    return qxCall.Return(0);
}

// A rejected setting leaves the stored one as it was. A valid one reaches an open line at once.
int qxSerialSetEnv(int device, const QxSerialEnv* env) {
    QX_ENTER(device, env ? env->baudRate : 0, env ? env->stopBits : 0, env ? env->parity : 0,
             env ? env->dataLen : 0, env ? env->flow : 0);
    Line* line = Find(device);
    if (!line) return qxCall.Return(QX_ERR_SERIAL_DEVICE);
    if (!env || !ValidEnv(*env)) return qxCall.Return(QX_ERR_SERIAL_PARAM);
    line->env = *env;
    if (line->open) ApplyToLine(device, line->env);
    return qxCall.Return(0);
}

// An unknown device reports 0, the same as a closed one.
int qxSerialIsOpen(int device) {
    QX_ENTER(device);
    Line* line = Find(device);
    return qxCall.Return(line && line->open ? 1 : 0);
}

int qxSerialOpen(int device) {
    QX_ENTER(device);
    return qxCall.Return(Open(device));
}

int qxSerialClose(int device) {
    QX_ENTER(device);
    return qxCall.Return(Close(device));
}

int qxSerialRead(int device, void* buffer, int count, int timeOut, int32_t cancelMask) {
    QX_ENTER(device, count, timeOut, static_cast<int>(cancelMask));
    return qxCall.Return(Read(device, buffer, count, timeOut, cancelMask));
}

int qxSerialWrite(int device, const void* data, int count, int32_t cancelMask) {
    QX_ENTER(device, count, static_cast<int>(cancelMask));
    return qxCall.Return(Write(device, data, count));
}

int qxSerialcommClear(int device, int which) {
    QX_ENTER(device, which);
    return qxCall.Return(Clear(device, which));
}

// A closed line reports 0 without pulling anything from the port.
int qxSerialPending(int device) {
    QX_ENTER(device);
    Line* line = Find(device);
    if (!line) return qxCall.Return(QX_ERR_SERIAL_DEVICE);
    if (!line->open) return qxCall.Return(0);
    Take(device, *line);
    return qxCall.Return(static_cast<int>(line->inbound.size()));
}

// Only the flow setting changes here, and it takes the same two values that ValidEnv accepts.
int qxSerialSetLine(int device, int parameter) {
    QX_ENTER(device, parameter);
    Line* line = Find(device);
    if (!line) return qxCall.Return(QX_ERR_SERIAL_DEVICE);
    if (parameter != 0 && parameter != 3) return qxCall.Return(QX_ERR_SERIAL_PARAM);
    line->env.flow = static_cast<int16_t>(parameter);
    if (line->open) ApplyToLine(device, line->env);
    return qxCall.Return(0);
}

// Waits up to ticks × 100 ms of real time, and negative ticks wait 0. It returns at once if bytes
// are already waiting or the line is closed, unbound or lost. The result is always 0.
int qxSerialAwait(int device, int ticks) {
    QX_ENTER(device, ticks);
    Line* line = Find(device);
    if (!line) return qxCall.Return(QX_ERR_SERIAL_DEVICE);
    int port = PortOf(device);
    Take(device, *line);
    if (!line->inbound.empty() || !line->open || !LineBound(port) || LineLost(port)) return qxCall.Return(0);
    LineWaitReal(port, std::max(ticks, 0) * 100);
    Take(device, *line);
    return qxCall.Return(0);
}

// The cancel key is consumed only when it is reported.
int qxSerialCancelPressed(int32_t mask) {
    QX_ENTER(static_cast<int>(mask));
    if (!CancelKey(mask)) return qxCall.Return(0);
    TakeKey();
    return qxCall.Return(1);
}

int qxIrdaRead(void* buffer, int count, int timeOut, int32_t cancelMask) {
    QX_ENTER(count, timeOut, static_cast<int>(cancelMask));
    return qxCall.Return(Read(QX_SERIAL_IRDA, buffer, count, timeOut, cancelMask));
}
int qxIrdaWrite(const void* data, int count, int32_t cancelMask) {
    QX_ENTER(count, static_cast<int>(cancelMask));
    return qxCall.Return(Write(QX_SERIAL_IRDA, data, count));
}
int qxIrdaClear(int which) {
    QX_ENTER(which);
    return qxCall.Return(Clear(QX_SERIAL_IRDA, which));
}
int qxIrdaReset(void) {
    QX_ENTER();
    return qxCall.Return(ResetDevice(QX_SERIAL_IRDA));
}
int qxRs232cRead(void* buffer, int count, int timeOut, int32_t cancelMask) {
    QX_ENTER(count, timeOut, static_cast<int>(cancelMask));
    return qxCall.Return(Read(QX_SERIAL_232C, buffer, count, timeOut, cancelMask));
}
int qxRs232cWrite(const void* data, int count, int32_t cancelMask) {
    QX_ENTER(count, static_cast<int>(cancelMask));
    return qxCall.Return(Write(QX_SERIAL_232C, data, count));
}
int qxRs232cClear(int which) {
    QX_ENTER(which);
    return qxCall.Return(Clear(QX_SERIAL_232C, which));
}
int qxRs232cReset(void) {
    QX_ENTER();
    return qxCall.Return(ResetDevice(QX_SERIAL_232C));
}

int qxBiComGetParameter(int index, int32_t* value) {
    QX_ENTER(index);
    if (index < 0 || index > 5 || !value) return qxCall.Return(QX_ERR_BICOM_PARAM);
    *value = Serial().bicom.parameters[index];
    return qxCall.Return(0);
}

// Header and terminator accept -1 to 255, where -1 leaves that byte out of frames. Timeouts are in
// 10 ms units, from 1 to 6000.
int qxBiComSetParameter(int index, int32_t value) {
    QX_ENTER(index, static_cast<int>(value));
    bool ok = false;
    switch (index) {
    case QX_BICOM_HEADER:
    case QX_BICOM_TERMINATOR: ok = value >= -1 && value <= 255; break;
    case QX_BICOM_CHECKSUM:
    case QX_BICOM_FORMATLEN: ok = value == 0 || value == 1; break;
    case QX_BICOM_TIMEOUT:
    case QX_BICOM_TIMEOUT2: ok = value >= 1 && value <= 6000; break;
    default: break;
    }
    if (!ok) return qxCall.Return(QX_ERR_BICOM_PARAM);
    Serial().bicom.parameters[index] = value;
    return qxCall.Return(0);
}

// An argument of -1 keeps the current value. The merged settings are validated as a whole before
// anything is stored, and `connected` is set only after Open succeeds.
int qxBiComConnect(int baudRate, int parity, int stopBits) {
    QX_ENTER(baudRate, parity, stopBits);
    Line* line = Find(QX_SERIAL_232C);
    QxSerialEnv env = line->env;
    if (baudRate != -1) env.baudRate = baudRate;
    if (parity != -1) env.parity = static_cast<int16_t>(parity);
    if (stopBits != -1) env.stopBits = static_cast<int16_t>(stopBits);
    if (!ValidEnv(env)) return qxCall.Return(QX_ERR_BICOM_PARAM);
    line->env = env;
    if (int code = Open(QX_SERIAL_232C); code < 0) return qxCall.Return(code);
    Serial().bicom.connected = true;
    return qxCall.Return(0);
}

int qxBiComDisconnect(void) {
    QX_ENTER();
    if (!Serial().bicom.connected) return qxCall.Return(QX_ERR_BICOM_NOT_CONNECTED);
    Serial().bicom.connected = false;
    Close(QX_SERIAL_232C);
    return qxCall.Return(0);
}

// The count is limited to 0xFFFF so it fits the frame's 2-byte count. Input is cleared beforehand
// so a stale byte cannot pass for the answer. ACK (0x06) and NAK (0x15) end the wait, and any
// other byte is skipped.
int qxBiComSend(const void* data, int count, int wantAck) {
    QX_ENTER(count, wantAck);
    if (!Serial().bicom.connected) return qxCall.Return(QX_ERR_BICOM_NOT_CONNECTED);
    if (!data || count < 0 || count > 0xFFFF) return qxCall.Return(QX_ERR_BICOM_PARAM);
    Line& line = *Find(QX_SERIAL_232C);
    Take(QX_SERIAL_232C, line);
    line.inbound.clear(); // an answer belongs to the frame it follows
    std::string frame = BiComFrame(data, count);
    int sent = Write(QX_SERIAL_232C, frame.data(), static_cast<int>(frame.size()));
    if (sent < 0) return qxCall.Return(sent);
    if (!wantAck) return qxCall.Return(0);
    // QX_BICOM_TIMEOUT in 10 ms units, so 300 gives 3 seconds.
    int64_t deadline = NowMs() + int64_t{Serial().bicom.parameters[QX_BICOM_TIMEOUT]} * 10;
    for (;;) {
        WaitFor(QX_SERIAL_232C, line, 1, deadline, 0);
        while (!line.inbound.empty()) {
            unsigned char c = static_cast<unsigned char>(line.inbound[0]);
            line.inbound.erase(0, 1);
            if (c == 0x06) return qxCall.Return(0);
            if (c == 0x15) return qxCall.Return(QX_ERR_BICOM_NAK);
        }
        if (NowMs() >= deadline) return qxCall.Return(QX_ERR_BICOM_TIMEOUT);
    }
}

int qxPrinterNetOpen(const char* host, int port) {
    QX_ENTER(host ? host : "", port);
    SerialState& s = Serial();
    // If port 9 is already bound, host and port are ignored and the existing binding is opened.
    if (!LineBound(kNetPort)) {
        if (!host || port < 1 || port > 65535) return qxCall.Return(QX_ERR_SERIAL_PARAM);
        // Only numeric addresses and names the resolver gives an IPv4 address for; the policy decides.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return qxCall.Return(QX_ERR_SERIAL_PEER);
        // Only the first IPv4 result is used, and it is checked against the peer policy before
        // anything is bound.
        uint32_t address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
        freeaddrinfo(found);
        std::string why;
        if (!zivov::PeerAllowed(address, static_cast<uint16_t>(port), &why)) {
            Log("printer: " + why);
            return qxCall.Return(QX_ERR_SERIAL_PEER);
        }
        std::string error;
        if (!zivov::BindPort(kNetPort, "tcp:" + std::string(host) + ":" + std::to_string(port), &error)) {
            Log("printer: " + error);
            return qxCall.Return(QX_ERR_SERIAL_PEER);
        }
        s.netBoundHere = true;
    }
    int code = Open(QX_SERIAL_NET);
    if (code < 0) {
        // Close unbinds the port only when this call bound it, so a binding made elsewhere stays
        // in place.
        Close(QX_SERIAL_NET);
        return qxCall.Return(code);
    }
    return qxCall.Return(0);
}

} // extern "C"
