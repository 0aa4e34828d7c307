// Printer: sends a command file the script prepared to a portable printer with the exchange its
// family expects, and turns a monochrome BMP into a graphics command file. The wire rules are in
// docs/printer-protocol.md; vozur printer is the printer at the other end.
//
// Results inside the drivers: 0 or more is success, -2 the cancel key, other negative values a
// failure. Only the parameter checks, "Debugger Used" and an invalid cancel key raise; every failure
// of a print answers False with a record the script can read, and the port is always given back as
// the script had it.
#include "comm/SerialPorts.h"
#include "device/Keys.h"
#include "files/FileHolders.h"
#include "printer/PrinterImage.h"
#include "printer/PrinterWire.h"
#include "runtime/Debugger.h"
#include "vm/ClassBinding.h"
#include "zivov.h"
#include "zivov_serial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace printer_wire;

// Size of the cancel key and IP address buffers, not counting the terminator; CopyCut cuts longer
// texts to this many bytes.
constexpr int kTextMax = 100;
// The cancel result of the drivers. Lapin status failures are -2 minus a nonzero status byte, so
// they never equal it; RecvMessage uses -15 for a cancel instead.
constexpr int kCanceled = -2;
constexpr char kTecLog[] = "2:__prtlog_tec.dat";
constexpr char kRicohLog[] = "2:__prtlog_Ricoh.dat";
// Scratch file that ConvertBmpFile writes and CreateBmpCommand reads back. It is deleted on every
// path once it has been read or has failed.
constexpr char kPictureFile[] = "2:PRNBMP.DAT";

// Settings shared by the properties and SendCommand. The member initialisers are the defaults that
// Initialize and the class start bring back, and they match the property docs.
struct PrinterState {
    int16_t printerType = 1;
    int16_t portType = 1;
    int32_t baudRate = 19200;
    char cancelKey[kTextMax + 1] = "C";
    // False by default, so the "C" key cancels a print until the script assigns False.
    bool cancelKeyUnset = false;
    int16_t id = 0;
    char ipAddress[kTextMax + 1] = {};
    // While this or portUnset is true, OpenLine and TecNetwork refuse a network print with -1 and
    // open nothing.
    bool ipAddressUnset = true;
    int16_t port = 0;
    bool portUnset = true;
    bool logOut = false;
    bool noModeChange = false;
};

// The one set of settings for the class. Every property and every print reads and writes this
// object.
PrinterState gPrinter;

void ResetPrinter() {
    gPrinter = PrinterState{};
}

// Copies at most size - 1 bytes and always terminates, so size must be at least 1. For example, a
// 120-byte text in a 101-byte buffer keeps 100 bytes and the NUL.
void CopyCut(char* out, size_t size, std::string_view text) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// ---- the exchange log ----

// Each entry is appended on its own, so a log survives a transfer that never ends.
struct ExchangeLog {
    // Never owned: it points at kTecLog or kRicohLog, set by SendCommand.
    const char* file = nullptr; // none: logging is off
    uint32_t start = 0;

    // Opens, appends and closes for each entry. If the open fails, the entry is dropped without an
    // error and the print goes on.
    void Write(const std::string& entry) const {
        if (!file) return;
        int handle = qxFileOpen(file, "a");
        if (handle < 0) return;
        qxFileWrite(handle, entry.data(), static_cast<int>(entry.size()));
        qxFileClose(handle);
    }
    // Ticks since `start`, zero-padded to eight digits. The unsigned subtraction keeps the
    // difference right across a wrap of the tick counter.
    std::string Stamp() const {
        char text[16];
        std::snprintf(text, sizeof text, "[%08d]", static_cast<int>(qxGetTickCount() - start));
        return text;
    }
    // Adds no newline; every caller ends its text with "\n".
    void Text(const char* text) const {
        if (file) Write(Stamp() + text);
    }
    // One line per transfer. For example, three sent bytes 1B 4D 0A at tick 12 give "[00000012]S
    // [0003][1b 4d 0a ]".
    void Data(bool sent, const uint8_t* bytes, int n) const {
        if (!file) return;
        std::string entry = Stamp() + (sent ? "S " : "R ");
        char text[16];
        std::snprintf(text, sizeof text, "[%04d][", n);
        entry += text;
        for (int i = 0; i < n; ++i) {
            std::snprintf(text, sizeof text, "%02x ", bytes[i]);
            entry += text;
        }
        entry += "]\n";
        Write(entry);
    }
};

// ---- one print ----

struct Job {
    const char* file;
    int type;
    int portType;
    int device; // the line the driver talks on (QX_SERIAL_...)
    // Key mask from KeyNameToMask; 0 when no cancel key is set, and then CancelPressed is always
    // false.
    int32_t mask;
    ExchangeLog log;
};

// Only a return of exactly 1 counts as a press; errors from qxSerialCancelPressed read as "not
// pressed".
bool CancelPressed(const Job& job) {
    return job.mask != 0 && qxSerialCancelPressed(job.mask) == 1;
}

// The printer's time to answer: real time on the line, which the session's steps do not fill.
void Pause(const Job& job, int ticks) {
    qxSerialAwait(job.device, ticks);
}

// Port type 3 opens the network connection with the stored address and port. Every other port type
// opens the serial device from DeviceOf. A negative result is passed on as the driver's failure.
int OpenLine(Job& job) {
    if (job.portType == 3) {
        if (gPrinter.ipAddressUnset || gPrinter.portUnset) return -1;
        return qxPrinterNetOpen(gPrinter.ipAddress, gPrinter.port);
    }
    return qxSerialOpen(job.device);
}

// A write of n > 0 bytes that sends none becomes -1, and a negative write keeps its own code. So
// callers can test < 0 alone. Bytes are logged only when something went out, or for an empty send.
int Send(Job& job, const void* bytes, int n) {
    int sent = qxSerialWrite(job.device, bytes, n, job.mask);
    if (sent >= 1 || n == 0) job.log.Data(true, static_cast<const uint8_t*>(bytes), n);
    return sent < 1 && n > 0 ? (sent < 0 ? sent : -1) : sent;
}

// Sends the view's bytes as they are, so a NUL placed inside the string goes out too.
int Send(Job& job, std::string_view bytes) {
    return Send(job, bytes.data(), static_cast<int>(bytes.size()));
}

// One byte within `wait` hundredths of a second: 1 and the byte, 0 none, kCanceled, or a failure.
// The wait is the line's (real time for the printer to answer); with `userWait` it is the
// program's, which a person (or a session) may end with the cancel key.
int ReceiveByte(Job& job, uint8_t* byte, int wait, bool log = true, bool userWait = false) {
    // With a line wait, the read itself never blocks. Nothing pending means an await of wait/10
    // ticks, at least 1, before the read. So wait 10 is one tick and wait 1 still one tick.
    if (!userWait && qxSerialPending(job.device) <= 0) qxSerialAwait(job.device, std::max(1, wait / 10));
    int got = qxSerialRead(job.device, byte, 1, userWait ? wait : 0, job.mask);
    if (got == QX_ERR_SERIAL_CANCELED) {
        qxSerialCancelPressed(job.mask); // the press is taken
        return kCanceled;
    }
    // RecvMessage passes log = false and logs its whole message at once instead of byte by byte.
    if (got == 1 && log) job.log.Data(false, byte, 1);
    return got;
}

std::string Escape(std::string_view text) {
    return std::string(1, static_cast<char>(kEsc)) + std::string(text);
}

// ---- Tec and Ricoh over a serial line ----

// Sends the file in pieces of 255 bytes, reading what the printer says between them; an XOFF holds
// the transfer until XON. The cancel key ends it with kCanceled.
int SendDataSerial(Job& job) {
    // The start entry uses the log's own stamp; the end entry adds the time spent in this
    // function.
    job.log.Text("SendData start\n");
    uint32_t started = qxGetTickCount();
    // The file is opened before the line, so a missing file fails without touching the port. A
    // line failure closes the file again.
    int file = qxFileOpen(job.file, "r");
    if (file < 0) return file;
    int result = OpenLine(job);
    if (result < 0) {
        qxFileClose(file);
        return result;
    }
    // Same line setting as TecModeSerial and RicohMode use before they send anything.
    qxSerialSetLine(job.device, 3);
    uint8_t piece[255];
    bool held = false;
    // The cancel key is checked before each piece, so a press takes effect at a piece boundary.
    while (result >= 0) {
        if (CancelPressed(job)) {
            result = kCanceled;
            break;
        }
        // A read error becomes the result. End of file (0) leaves the result from OpenLine, which
        // is never negative here.
        int n = qxFileRead(file, piece, sizeof piece);
        if (n < 0) result = n;
        if (n <= 0) break;
        if (int sent = Send(job, piece, n); sent < 0) {
            result = sent;
            break;
        }
        // One tick for the printer to answer (a real wait for the line, whatever the terminal's
        // clock does), then what else came; while held, wait for the XON.
        uint8_t first = 0;
        // Wait 10 means one tick of line await. A negative answer (failure or kCanceled) ends the
        // transfer.
        int answered = ReceiveByte(job, &first, 10);
        if (answered < 0) {
            result = answered;
            break;
        }
        if (answered == 1 && first == kXoff) held = true;
        // Drains whatever the printer sent after the piece. While held with nothing pending, it
        // waits with a cancellable program wait of 10 until an XON clears `held`. When nothing is
        // pending and the line is not held, the next piece goes.
        for (;;) {
            uint8_t byte = 0;
            int waiting = qxSerialPending(job.device);
            if (waiting <= 0 && !held) break;
            if (waiting <= 0 && CancelPressed(job)) {
                result = kCanceled;
                break;
            }
            // A pending byte is read at once with no await. With nothing pending the line is held,
            // so the read waits as the program (userWait), where the cancel key can end it.
            int got = ReceiveByte(job, &byte, waiting > 0 ? 1 : 10, true, waiting <= 0);
            if (got < 0) {
                result = got;
                break;
            }
            if (got == 1 && byte == kXoff) held = true;
            if (got == 1 && byte == kXon) held = false;
        }
    }
    // Both are closed on every path after a successful open, whatever the result.
    qxSerialClose(job.device);
    qxFileClose(file);
    char text[48];
    std::snprintf(text, sizeof text, "[%08d]SendData end\n", static_cast<int>(qxGetTickCount() - started));
    job.log.Text(text);
    // A non-negative result may be the positive value OpenLine gave; RunDriver treats any result
    // >= 0 as success.
    return result;
}

// Only called for types 3 to 5. kModes[type - 3] maps type 3 to '0', 4 to '1' and 5 to 'A'. The
// command is ESC "M;0\n" for type 3.
int TecModeSerial(Job& job) {
    static constexpr char kModes[] = {'0', '1', 'A'};
    int result = OpenLine(job);
    if (result < 0) return result;
    qxSerialSetLine(job.device, 3);
    std::string command = Escape(std::string("M;") + kModes[job.type - 3] + "\n");
    // The NUL is added explicitly, because building from the string literal stops before it. It
    // goes out as the sixth byte.
    command += '\0';
    result = Send(job, command);
    qxSerialClose(job.device);
    // A positive byte count collapses to 0.
    return result < 0 ? result : 0;
}

// ---- Tec over the network ----

int TecNetwork(Job& job, bool modeSwitch) {
    // Every log line of a run starts with this word, followed by START, an ERR END tag, Cancel or
    // END.
    const char* what = modeSwitch ? "ChangeMode" : "SendData";
    auto text = [&](const char* tail) { job.log.Text((std::string(what) + tail).c_str()); };
    text(" START\n");
    // Checks the address itself, rather than calling OpenLine, so the log can tell a missing
    // setting (END1) from a failed connection (END2).
    if (gPrinter.ipAddressUnset || gPrinter.portUnset) {
        text(" ERR END1\n");
        return -1;
    }
    if (qxPrinterNetOpen(gPrinter.ipAddress, gPrinter.port) < 0) {
        text(" ERR END2\n");
        return -1;
    }
    int result = 0;
    if (modeSwitch) {
        static constexpr char kModes[] = {'0', '1', 'A'};
        std::string command = Escape(std::string("M;") + kModes[job.type - 3] + "\n");
        command += '\0';
        result = Send(job, command);
        // Gives the printer two ticks to take the mode command before the cancel key is looked at.
        Pause(job, 2);
        if (result >= 0 && CancelPressed(job)) result = kCanceled;
    } else {
        int file = qxFileOpen(job.file, "r");
        if (file < 0) {
            result = file;
        } else {
            // Network pieces are 1024 bytes with a five-tick pause after each. No answer is read
            // between them, unlike the serial exchange.
            uint8_t piece[1024];
            for (;;) {
                int n = qxFileRead(file, piece, sizeof piece);
                if (n < 0) result = n;
                if (n <= 0) break;
                if (int sent = Send(job, piece, n); sent < 0) {
                    result = sent;
                    text(" ERR END4\n");
                    break;
                }
                Pause(job, 5);
                if (CancelPressed(job)) {
                    result = kCanceled;
                    break;
                }
            }
            qxFileClose(file);
        }
    }
    qxSerialClose(job.device);
    text(result == kCanceled ? " Cancel\n" : " END\n");
    // Failures keep their code and successes become 0.
    return result < 0 ? result : 0;
}

// ---- Ricoh ----

int RecvMessage(Job& job, uint8_t* reply, int n, int tries) {
    // Reads exactly n bytes, polling one tick at a time. Empty polls are counted over the whole
    // message and never reset. With tries 10, ten empty polls give -16, with the partial reply
    // logged. The cancel key gives -15, and n is returned on success.
    job.log.Text("RecvMessage\n");
    int got = 0;
    int empty = 0;
    while (got < n) {
        uint8_t byte = 0;
        int r = ReceiveByte(job, &byte, 10, false);
        if (r == kCanceled) return -15;
        if (r < 0) return r;
        if (r == 1) {
            reply[got++] = byte;
            continue;
        }
        if (CancelPressed(job)) return -15;
        if (++empty >= tries) {
            job.log.Data(false, reply, got);
            return -16;
        }
    }
    job.log.Data(false, reply, got);
    return n;
}

// 0: the printer is in the wanted mode; 1: it was told to change, and nothing is printed this time.
int RicohMode(Job& job) {
    // Type 6 wants mode '1' and type 7 mode '2'. The printer answers ESC "CM\n" with three bytes,
    // and the middle one is its current mode.
    char wanted = job.type == 6 ? '1' : '2';
    int result = OpenLine(job);
    if (result < 0) return result;
    qxSerialSetLine(job.device, 3);
    result = Send(job, Escape("CM\n"));
    if (result >= 0) {
        Pause(job, 2);
        uint8_t reply[256] = {};
        result = RecvMessage(job, reply, 3, 10);
        // A different mode sends the switch and returns 1. RunDriver then fails this print with a
        // note, so the script must send again. A short or cancelled reply leaves RecvMessage's
        // negative code.
        if (result == 3 && reply[1] != static_cast<uint8_t>(wanted)) {
            result = Send(job, Escape(std::string("M;") + wanted + "\n"));
            if (result >= 0) result = 1;
        } else if (result == 3) {
            result = 0;
        }
    }
    qxSerialClose(job.device);
    return result;
}

// ---- Lapin, framed ----

int LapinFramed(Job& job) {
    int file = qxFileOpen(job.file, "r");
    if (file < 0) return file;
    int result = OpenLine(job);
    if (result < 0) {
        qxFileClose(file);
        return result;
    }
    // Only type 2 on the network or infrared port adds a CRC.
    bool withCrc = job.type == 2 && (job.portType == 3 || job.portType == 4);
    // The CRC starts after STX: it covers the file bytes and the ETX only.
    uint16_t crc = 0;
    const uint8_t stx = kStx;
    result = Send(job, &stx, 1);
    // Static, so the 8 KiB buffer is kept off the stack and shared by every call.
    static uint8_t piece[8192];
    while (result >= 0) {
        int n = qxFileRead(file, piece, sizeof piece);
        if (n < 0) result = n;
        if (n <= 0) break;
        if (withCrc) crc = Crc16(crc, piece, static_cast<size_t>(n));
        if (int sent = Send(job, piece, n); sent < 0) result = sent;
        else if (CancelPressed(job)) result = kCanceled;
    }
    if (result >= 0) {
        uint8_t end[3] = {kEtx, 0, 0};
        if (withCrc) {
            crc = Crc16(crc, end, 1);
            end[1] = static_cast<uint8_t>(crc >> 8);
            // High byte first here, unlike Frame, which puts the low byte first.
            end[2] = static_cast<uint8_t>(crc & 0xFF);
        }
        result = Send(job, end, withCrc ? 3 : 1);
    }
    // The printer's answer: ACK, NAK or a status message.
    bool acknowledged = false;
    // Runs only after a successful send. Each empty one-tick wait counts, and any received byte
    // resets the count. Eleven empty waits in a row end the answer with -1.
    for (int empty = 0; result >= 0;) {
        uint8_t byte = 0;
        int got = ReceiveByte(job, &byte, 10);
        if (got < 0) {
            result = got;
            break;
        }
        if (got == 0) {
            if (++empty >= 11) result = -1;
            continue;
        }
        empty = 0;
        // For type 8, an ACK makes it send ENQ and keep reading for a status. Other types read one
        // more byte: none or 0 is success, and a nonzero byte b gives -1000 - b, so 0x05 gives
        // -1005.
        if (byte == kAck && !acknowledged) {
            acknowledged = true;
            if (job.type == 8) {
                const uint8_t enq = kEnq;
                result = Send(job, &enq, 1);
                continue;
            }
            uint8_t after = 0;
            got = ReceiveByte(job, &after, 10);
            result = got < 0 ? got : (got == 1 && after != 0) ? -1000 - after : 0;
            break;
        }
        if (byte == kNak && !acknowledged) {
            result = -1;
            break;
        }
        // Any other byte is skipped until an STX starts a status message.
        if (byte != kStx) continue;
        uint8_t status[10] = {};
        // After STX, a type 8 status is ten bytes and the others five. The last must be ETX, and
        // the status code is the third byte.
        int need = job.type == 8 ? 10 : 5;
        int have = 0;
        while (have < need) {
            got = ReceiveByte(job, &status[have], 10);
            if (got <= 0) break;
            ++have;
        }
        if (got < 0) {
            result = got;
            break;
        }
        if (have < need || status[need - 1] != kEtx) {
            result = -1;
            break;
        }
        uint8_t s = status[2];
        if (job.type == 8) {
            // These four codes make it pause two ticks and send ENQ again, so the loop reads a
            // further status.
            if (s == 'G' || s == 'H' || s == 'S' || s == 'T') {
                Pause(job, 2);
                const uint8_t enq = kEnq;
                result = Send(job, &enq, 1);
                continue;
            }
            bool ok = s == 0 || s == 1 || s == '0' || s == '1' || s == 'A' || s == 'B' || s == 'N' || s == 'M';
            // A failing status s gives -2 - s. For example, 'E' (69) gives -71.
            result = ok ? 0 : -2 - s;
            break;
        }
        // Status 1 or '1' is success after a two-tick pause; 0 or '0' is success at once.
        if (s == 1 || s == '1') Pause(job, 2);
        result = (s == 0 || s == '0' || s == 1 || s == '1') ? 0 : -2 - s;
        break;
    }
    qxSerialClose(job.device);
    qxFileClose(file);
    return result;
}

// ---- Lapin, block transfer of PRTFL.DAT ----

enum Answer { kAcknowledged = 0, kResend = 1, kRefused = 2, kNoAnswer = 3, kCancelledAnswer = 4 };

// The two id bytes go into every control and data frame. Enquiry replaces them with the printer's
// own id.
struct BlockLink {
    Job& job;
    uint8_t id[2];
};

// A state machine over at most `tries` polls, where each byte or empty wait uses one. The answer
// is DLE, then ACK, NAK or EOT; an ACK is followed by two id bytes. With `learn`, the id is taken.
// Otherwise a mismatched id restarts the scan, and a line failure reads as kNoAnswer.
Answer ReadLinkAnswer(BlockLink& link, int tries, bool learn) {
    int state = 0;
    uint8_t got[2] = {};
    for (int i = 0; i < tries; ++i) {
        uint8_t byte = 0;
        int r = ReceiveByte(link.job, &byte, 10);
        if (r == kCanceled) return kCancelledAnswer;
        if (r < 0) return kNoAnswer;
        if (r == 0) continue;
        switch (state) {
        case 0: state = byte == kDle ? 1 : 0; break;
        case 1:
            if (byte == kAck) state = 2;
            else if (byte == kNak) return kResend;
            else if (byte == kEot) return kRefused;
            else state = byte == kDle ? 1 : 0;
            break;
        case 2: got[0] = byte; state = 3; break;
        default:
            got[1] = byte;
            if (learn) {
                link.id[0] = got[0];
                link.id[1] = got[1];
                return kAcknowledged;
            }
            if (got[0] == link.id[0] && got[1] == link.id[1]) return kAcknowledged;
            state = 0; // an answer meant for another terminal
            break;
        }
    }
    return kNoAnswer;
}

// Four bytes: DLE, the control byte and the two id bytes.
int SendControl(BlockLink& link, uint8_t control) {
    uint8_t frame[4] = {kDle, control, link.id[0], link.id[1]};
    return Send(link.job, frame, 4);
}

// 0 when the printer says it is ready (its id learnt), kCanceled, or -1 after 60 tries.
int Enquiry(BlockLink& link) {
    // Up to 60 ENQ rounds, each reading at most ten polls. A NAK or an EOT simply leads to the
    // next round. On giving up, EOT is sent, its result is ignored, and the result is -1.
    for (int i = 0; i < 60; ++i) {
        if (int sent = SendControl(link, kEnq); sent < 0) return sent;
        Answer a = ReadLinkAnswer(link, 10, true);
        if (a == kAcknowledged) return 0;
        if (a == kCancelledAnswer) return kCanceled;
    }
    SendControl(link, kEot);
    return -1;
}

// A frame sent until the printer acknowledges it (10 sends at most).
int SendFrame(BlockLink& link, const std::string& frame, bool pause) {
    // A NAK resends the frame and an EOT gives -1. No answer runs a full Enquiry, which relearns
    // the id, and then resends. So one frame can cost up to ten sends plus the Enquiry rounds.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (int sent = Send(link.job, frame); sent < 0) return sent;
        if (pause) Pause(link.job, 1);
        switch (ReadLinkAnswer(link, 10, false)) {
        case kAcknowledged: return 0;
        case kResend: continue;
        case kRefused: return -1;
        case kCancelledAnswer: return kCanceled;
        case kNoAnswer: {
            // Ask whether the printer is still there; when it is, the frame goes again.
            int ready = Enquiry(link);
            if (ready < 0) return ready;
            continue;
        }
        }
    }
    SendControl(link, kEot);
    return -1;
}

// Pads to at least `width` digits without cutting wider values: Digits(7, 5) is "00007".
std::string Digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// DLE `open`, the body, DLE ETX and the CRC (low byte first) of the body and ETX; every DLE of the
// data is doubled on the wire, counted once in the CRC.
std::string Frame(uint8_t open, const std::string& head, const std::string& data) {
    // The head is copied without doubling; only the data's DLE bytes are doubled. So a data byte
    // 0x10 goes out as 0x10 0x10 but enters the CRC once.
    std::string frame{static_cast<char>(kDle), static_cast<char>(open)};
    frame += head;
    for (char c : data) {
        frame += c;
        if (static_cast<uint8_t>(c) == kDle) frame += c;
    }
    std::string counted = head + data + static_cast<char>(kEtx);
    uint16_t crc = Crc16(0, reinterpret_cast<const uint8_t*>(counted.data()), counted.size());
    frame += static_cast<char>(kDle);
    frame += static_cast<char>(kEtx);
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

// A header frame, the data blocks, then EOT until acknowledged. Every block is kBlockSize bytes,
// zero-filled past the end of the file.
int LapinBlocks(Job& job) {
    QxFileInfo info{};
    // The size is read first, because the block count goes in the header before any data.
    if (int code = qxFileInfo(job.file, &info); code < 0) return code;
    int file = qxFileOpen(job.file, "r");
    if (file < 0) return file;
    int result = OpenLine(job);
    if (result < 0) {
        qxFileClose(file);
        return result;
    }
    // The starting id is gPrinter.id, low byte first. Enquiry replaces it before the header is
    // sent.
    BlockLink link{job, {static_cast<uint8_t>(gPrinter.id & 0xFF), static_cast<uint8_t>((gPrinter.id >> 8) & 0xFF)}};
    auto idText = [&] { return std::string{static_cast<char>(link.id[0]), static_cast<char>(link.id[1])}; };
    // Two blocks more than the whole blocks of the file. A file of 2.5 blocks gives 4, and the
    // reads past its end leave those blocks all zero.
    int blocks = static_cast<int>(info.size / kBlockSize) + 2;
    result = Enquiry(link);
    if (result >= 0)
        result = SendFrame(link, Frame(kSoh, idText() + kBlockFileName + Digits(blocks, 5) + "01240", ""), false);
    for (int number = 1; result >= 0 && number <= blocks; ++number) {
        std::string data(kBlockSize, '\0');
        // For type 1, block 1 carries the CAN instead of file data, so the file starts in block 2.
        if (number == 1 && job.type == 1) {
            data[0] = static_cast<char>(kCan); // the first block clears what the printer held
        } else {
            int n = qxFileRead(file, data.data(), kBlockSize);
            if (n < 0) {
                result = n;
                break;
            }
        }
        // Each data block is followed by a one-tick pause before its answer is read.
        result = SendFrame(link, Frame(kStx, idText() + Digits(number, 5), data), true);
        if (result >= 0 && CancelPressed(job)) result = kCanceled;
    }
    if (result >= 0) {
        // Stays -1 unless an EOT is acknowledged within 60 rounds; a failed send also leaves -1.
        result = -1;
        for (int i = 0; i < 60; ++i) {
            if (SendControl(link, kEot) < 0) break;
            Answer a = ReadLinkAnswer(link, 10, false);
            if (a == kAcknowledged) {
                result = 0;
                break;
            }
            if (a == kCancelledAnswer) {
                result = kCanceled;
                break;
            }
        }
    }
    qxSerialClose(job.device);
    qxFileClose(file);
    return result;
}

// ---- SendCommand ----

bool ValidBaud(int32_t baud) {
    return baud == 9600 || baud == 19200 || baud == 38400 || baud == 57600 || baud == 115200;
}

int DeviceOf(int portType) {
    switch (portType) {
    case 2: return QX_SERIAL_232C;
    case 3: return QX_SERIAL_NET;
    default: return QX_SERIAL_IRDA; // port set 1 and the infrared port
    }
}

// An open file counts as existing, since qxFileInfo reports it with QX_ERR_FILE_ALREADY_OPEN.
bool FileExists(const char* name) {
    QxFileInfo info{};
    int code = qxFileInfo(name, &info);
    return code >= 0 || code == QX_ERR_FILE_ALREADY_OPEN;
}

// The driver of (type, port); its result, with the records a failure leaves.
int RunDriver(MemberCall& call, Job& job) {
    // Types 3 to 5 are Tec and 6 to 7 Ricoh. Everything else reaching here is Lapin (1, 2, 8).
    // Each failure records a note named after the failing step, except the two unsupported port
    // cases, which return -1 bare.
    int type = job.type, port = job.portType;
    if (type >= 3 && type <= 7) {
        bool tec = type <= 5;
        if (tec && port == 3) {
            int result = 0;
            // On the network the mode switch comes before the file check; on a serial line the
            // file is checked first.
            if (!gPrinter.noModeChange) result = TecNetwork(job, true);
            if (result < 0) {
                call.Note(result, "prnTecChangeMode");
                return result;
            }
            // The comma expression records the note, then returns -1.
            if (!FileExists(job.file)) return call.Note(-1, "prnTecSendData"), -1;
            result = TecNetwork(job, false);
            if (result < 0) call.Note(result, "prnTecSendData");
            return result;
        }
        if (!tec && port == 4) return -1; // no infrared Ricoh driver
        if (!FileExists(job.file)) return call.Note(-1, tec ? "prnTecSendData" : "prnRicohSendData"), -1;
        if (!gPrinter.noModeChange) {
            int result = tec ? TecModeSerial(job) : RicohMode(job);
            if (tec && result < 0) return call.Note(result, "prnTecChangeMode"), result;
            // A requested mode change fails the print with note code 1, though the printer
            // answered.
            if (!tec && result == 1) return call.Note(1, "prnRicohChangeMode:Change"), -1;
            if (!tec && result < 0) return call.Note(result, "prnRicohChangeMode"), result;
        }
        int result = SendDataSerial(job);
        if (result < 0) call.Note(result, tec ? "prnTecSendData" : "prnRicohSendData");
        return result;
    }
    // Lapin: the block transfer on port set 1 (and type 1 on port set 2), framed elsewhere.
    int result;
    // Type 1 on the network or infrared fails with -1 and no note. Port set 1 uses the block
    // transfer for every Lapin type, port set 2 only for type 1; types 2 and 8 elsewhere are
    // framed.
    if (type == 1 && (port == 3 || port == 4)) return -1;
    if (port == 1 || type == 1) result = LapinBlocks(job);
    else result = LapinFramed(job);
    if (result < 0) call.Note(result, "prnLapinSendData");
    return result;
}

// Settings errors raise through call.Fail. Everything after that only decides whether the result
// is True.
int SendCommand(MemberCall& call) {
    call.SetContext("Printer:SendCommand");
    auto file = call.Text(0);
    if (!file) return file.Failure();
    int type = gPrinter.printerType, port = gPrinter.portType;
    if ((port == 2 && DebuggerOwnsPort(3)) || (port == 4 && DebuggerOwnsPort(7)))
        return call.Fail(21, "Debugger Used");
    // The settings are range-checked here rather than when they are set.
    if (type < 1 || type > 8 || port < 1 || port > 4 || !ValidBaud(gPrinter.baudRate)) return call.Fail(-1);
    int32_t mask = 0;
    if (!gPrinter.cancelKeyUnset) {
        mask = KeyNameToMask(gPrinter.cancelKey);
        if (mask == -1) return call.Fail(-1);
    }
    // The script's own file object may still hold the file it has just written: it lets it go.
    QxFileInfo info{};
    // Only called when the file is open, so a closed file is left as it is.
    if (qxFileInfo(file->data(), &info) == QX_ERR_FILE_ALREADY_OPEN) ReleaseFileHolder(file->data());
    Job job{file->data(), type, port, DeviceOf(port), mask, {}};
    // Only Tec and Ricoh types get a log; Lapin never logs.
    if ((type >= 3 && type <= 5 && gPrinter.logOut)) job.log.file = kTecLog;
    if ((type == 6 || type == 7) && gPrinter.logOut) job.log.file = kRicohLog;
    job.log.start = qxGetTickCount();

    // Only the serial port sets have a line environment to save and restore, and they are
    // suspended from other use for the print.
    bool serialSet = port == 1 || port == 2;
    if (serialSet) CommPortSuspend(job.device);
    QxSerialEnv saved{};
    int result = 0;
    if (serialSet) {
        result = qxSerialGetEnv(job.device, &saved);
        QxSerialEnv env = saved;
        env.baudRate = gPrinter.baudRate;
        // Tec on port set 2 always runs at 9600 baud with two stop bits, whatever baudRate says.
        if (port == 2 && type >= 3 && type <= 5) {
            env.baudRate = 9600;
            env.stopBits = 2;
        }
        if (result >= 0) result = qxSerialSetEnv(job.device, &env);
        // Also reached when reading the environment failed; then nothing was set. The port is
        // resumed and the result stays False.
        if (result < 0) {
            call.Note(result, "SetEnv");
            CommPortResume(job.device);
            return 0;
        }
    }
    // A key still held from starting the print must not cancel it at once.
    for (int i = 0; i < 30 && (qxGetTerminalStatus(0) & QX_STATUS_HELD_KEY) != 0; ++i)
        qxWait(1, 0);
    result = RunDriver(call, job);
    // The saved environment is put back before the port is resumed, on every path after the
    // driver.
    if (serialSet) qxSerialSetEnv(job.device, &saved);
    if (serialSet) CommPortResume(job.device);
    // Any negative result, kCanceled included, leaves the result False.
    if (result >= 0) ValueSetTrue(call.Result());
    return 0;
}

// ---- CreateBMPCommand ----

int CreateBmpCommand(MemberCall& call) {
    // Raises only for bad argument types. Every other failure records a note and leaves False.
    call.SetContext("Printer:CreateBMPCommand");
    auto bmp = call.Text(0);
    if (!bmp) return bmp.Failure();
    auto out = call.Text(1);
    if (!out) return out.Failure();
    auto x = call.Int(2);
    if (!x) return x.Failure();
    auto y = call.Int(3);
    if (!y) return y.Failure();
    if (FileExists(out->data())) return call.Note(-1);
    // x and y must both be -1 or both be non-negative; (-1, 5) fails.
    if (!(*x == -1 && *y == -1) && (*x < 0 || *y < 0)) return call.Note(-1);
    if (int code = ConvertBmpFile(bmp->data(), kPictureFile); code < 0) {
        qxFileDelete(kPictureFile);
        return call.Note(code);
    }
    std::string bytes;
    PrinterPicture picture;
    std::string command;
    // The scratch file is deleted right after reading, whether or not the read worked.
    int code = ReadWholeFile(kPictureFile, &bytes);
    qxFileDelete(kPictureFile);
    if (code < 0) return call.Note(code);
    // The command format follows the current printerType, so it should be set before this call.
    if (!DecodePictureFile(bytes, &picture) || !GraphicsCommand(gPrinter.printerType, picture, *x, *y, &command))
        return call.Note(-1);
    if (int written = WriteWholeFile(out->data(), command); written < 0) return call.Note(written);
    ValueSetTrue(call.Result());
    return 0;
}

// ---- properties ----

int Initialize(MemberCall&) {
    // Also runs at class start through the lifecycle binding.
    ResetPrinter();
    return 0;
}

// Indices 0 to 2 are the first three properties. Everything else, in practice index 4, reads the
// id.
int GetNumber(MemberCall& call) {
    switch (call.Index()) {
    case 0: return ValueSetInt(call.Result(), gPrinter.printerType);
    case 1: return ValueSetInt(call.Result(), gPrinter.portType);
    case 2: return ValueSetInt(call.Result(), gPrinter.baudRate);
    default: return ValueSetInt(call.Result(), gPrinter.id);
    }
}

int SetNumber(MemberCall& call) {
    auto n = call.Int(0);
    if (!n) return n.Failure();
    switch (call.Index()) {
    // Stored without any check; SendCommand rejects values outside 1 to 8.
    case 0: gPrinter.printerType = static_cast<int16_t>(*n); break; // checked when a print starts
    case 1: gPrinter.portType = static_cast<int16_t>(*n); break;
    // Kept at full width; only the five speeds ValidBaud accepts pass SendCommand.
    case 2: gPrinter.baudRate = *n; break;
    default: gPrinter.id = static_cast<int16_t>(*n); break;
    }
    return 0;
}

int GetCancelKey(MemberCall& call) {
    // An unset key leaves the result untouched, which the property doc gives as False.
    if (gPrinter.cancelKeyUnset) return 0;
    return ValueSetString(call.Result(), gPrinter.cancelKey);
}

// A falsy value clears the key, so no key cancels a print. Any other name must map to a mask, or
// the call raises and the previous key stays.
int SetCancelKey(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        gPrinter.cancelKeyUnset = true;
        gPrinter.cancelKey[0] = '\0';
        return 0;
    }
    call.SetContext("Printer:cancelKey");
    auto text = call.Text(0);
    if (!text) return text.Failure();
    if (KeyNameToMask(*text) == -1) return call.Fail(-1);
    CopyCut(gPrinter.cancelKey, sizeof gPrinter.cancelKey, *text);
    gPrinter.cancelKeyUnset = false;
    return 0;
}

int GetIpAddress(MemberCall& call) {
    if (gPrinter.ipAddressUnset) return 0;
    return ValueSetString(call.Result(), gPrinter.ipAddress);
}

// The address is not checked here, only cut to kTextMax bytes. A bad one shows up as a failed
// network open.
int SetIpAddress(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        gPrinter.ipAddressUnset = true;
        gPrinter.ipAddress[0] = '\0';
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    CopyCut(gPrinter.ipAddress, sizeof gPrinter.ipAddress, *text);
    gPrinter.ipAddressUnset = false;
    return 0;
}

int GetPort(MemberCall& call) {
    if (gPrinter.portUnset) return 0;
    return ValueSetInt(call.Result(), gPrinter.port);
}

int SetPort(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        // The old number is kept but ignored while unset.
        gPrinter.portUnset = true;
        return 0;
    }
    auto n = call.Int(0);
    if (!n) return n.Failure();
    gPrinter.port = static_cast<int16_t>(*n);
    gPrinter.portUnset = false;
    return 0;
}

int GetFlag(MemberCall& call) {
    // Index 7 reads logOut and index 8 noModeChange; false leaves the result untouched.
    if (call.Index() == 7 ? gPrinter.logOut : gPrinter.noModeChange) ValueSetTrue(call.Result());
    return 0;
}

// The conditional picks which flag the reference binds to.
int SetFlag(MemberCall& call) {
    (call.Index() == 7 ? gPrinter.logOut : gPrinter.noModeChange) = call.Bool(0);
    return 0;
}

// The indices must match the cases in GetNumber, SetNumber, GetFlag and SetFlag, which switch on
// call.Index().
constexpr Member kPrinterProperties[] = {
    Property(0, "printerType", GetNumber, SetNumber)
        .Doc("1 to 8", "The printer family and mode: 1, 2, 8 Lapin; 3, 4, 5 Tec modes 0, 1, 2; 6, 7 Ricoh modes 1, 2 (1 after Initialize)."),
    Property(1, "portType", GetNumber, SetNumber)
        .Doc("1 to 4", "Where the printer is: 1 and 2 the serial port sets, 3 the network, 4 infrared (1 after Initialize)."),
    Property(2, "baudRate", GetNumber, SetNumber)
        .Doc("9600, 19200, 38400, 57600 or 115200", "The line speed; checked when SendCommand starts (19200 after Initialize)."),
    Property(3, "cancelKey", GetCancelKey, SetCancelKey)
        .Doc("\"C\", \"ENT\", \"F1\" to \"F4\", \"SFT\", \"ANY\", or False",
             "The key that cancels a print (\"C\" after Initialize); another name raises."),
    Property(4, "id", GetNumber, SetNumber).Doc("number", "The printer id the block transfer starts with (0 after Initialize)."),
    Property(5, "ipAddress", GetIpAddress, SetIpAddress)
        .Doc("text of up to 100 bytes, or False", "The network printer's address (False after Initialize)."),
    Property(6, "port", GetPort, SetPort).Doc("number, or False", "The network printer's TCP port (False after Initialize)."),
    Property(7, "logOut", GetFlag, SetFlag)
        .Doc("True or False", "Logs the Tec and Ricoh exchanges to 2:__prtlog_tec.dat and 2:__prtlog_Ricoh.dat; off after Initialize, as they hold what was printed."),
    Property(8, "noModeChange", GetFlag, SetFlag)
        .Doc("True or False", "Skips the Tec and Ricoh mode switch before the data (False after Initialize)."),
};
constexpr Member kPrinterMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Puts every setting back to its default."),
    Method(1, "SendCommand", 1, SendCommand)
        .Doc("command file name", "True when the printer took it, else False",
             "Sends the file with the exchange of the printer's family; the cancel key ends it. Bad settings raise."),
    Method(2, "CreateBMPCommand", 4, CreateBmpCommand)
        .Doc("BMP file, output file, x, y", "True, or False when the output exists or the BMP cannot be used",
             "Writes the printer's graphics command for a 1-bit BMP of up to 400 x 400 dots; x and y -1 leave out the positioning."),
};

} // namespace

// ResetPrinter as the start hook means every start of the class begins from the defaults.
extern const ClassBinding kPrinterClass = BindClass(ClassOf::Printer, kPrinterProperties, kPrinterMethods,
                                                    {.lifecycle = {.start = ResetPrinter}});
