// The serial ports: the Serial instances (one per device, named by the instance's tag), and the
// static Comm1 (infrared) and Comm2 (RS-232C), which read and write hexadecimal text. All three keep
// one settings record per port, check each setting as it is written, and leave the line itself to
// the platform.
#include "comm/SerialPorts.h"
#include "device/Keys.h"
#include "runtime/Debugger.h"
#include "runtime/ErrorReport.h"
#include "vm/ClassBinding.h"
#include "zivov.h"
#include "zivov_network.h"
#include "zivov_serial.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

// Declared here so that Resolve can compare a call's class by address before these bindings are
// defined at the end.
extern const ClassBinding kComm1Class;
extern const ClassBinding kComm2Class;

namespace {

// The category that FormatErrorName uses to turn platform codes into the error names stored in a
// record.
constexpr int kSerialCategory = 4;
// The longest cancel key name that is stored; the record's buffer holds one more byte for the NUL.
constexpr int kCancelKeyMax = 100;
// Caps a Comm read at 4096 bytes, which is 8192 hexadecimal characters.
constexpr int kCommReadMax = 4096;
// The qxNetworkIsOpen answer that Open accepts as the link being open; any other answer stops the
// open.
constexpr int kNetworkOpen = -2;

// The defaults here are what Initialize restores. enabled is 1 only after a successful Open, and
// error holds the name of the last failure, which a successful Read or Write clears.
struct PortRecord {
    int32_t timeOut = 500;
    int32_t baudRate = 115200;
    int16_t stopBits = 1;
    int16_t parity = 0;
    int16_t dataLen = 8;
    int16_t enabled = 0;
    char cancelKey[kCancelKeyMax + 1] = "C";
    // True after a false assignment to cancelKey. Read and Write then pass a mask of 0, and the
    // getter leaves its result unset.
    bool cancelKeyUnset = false;
    char error[kErrorNameBuffer] = {};
};

struct SerialDevice {
    const char* tag;
    int code;
};
// A Serial instance's tag must match one of these tags exactly; the matching index also selects
// that device's record in gSerial.
constexpr SerialDevice kDevices[] = {
    {"IrDA", QX_SERIAL_IRDA},           {"232C", QX_SERIAL_232C},   {"Bluetooth", QX_SERIAL_BLUETOOTH},
    {"Cradle", QX_SERIAL_CRADLE},       {"Modem", QX_SERIAL_MODEM},
};
constexpr int kDeviceCount = sizeof kDevices / sizeof kDevices[0];

// One record per kDevices entry, at the same index.
PortRecord gSerial[kDeviceCount];
PortRecord gComm1;
// Comm2 differs from the other defaults only in timeOut 5; Reset with comm2 set restores this
// value.
PortRecord gComm2 = [] {
    PortRecord r;
    r.timeOut = 5;
    return r;
}();

// Cuts text to size - 1 bytes and always writes the NUL, so size must be at least 1.
void CopyCut(char* out, size_t size, std::string_view text) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Which port a call is about: a Serial device, Comm1 or Comm2.
struct Port {
    // Points at the record in gSerial, gComm1 or gComm2 that holds this port's settings.
    PortRecord* record = nullptr;
    // The platform device code passed to the qxSerial calls.
    int device = 0;
    bool comm = false; // Comm1 or Comm2: the hexadecimal objects
};

// The port of this call; for a Serial tag that names no device, the failure to return.
int Resolve(MemberCall& call, Port& port) {
    // Classes are told apart by the address of their binding, so Comm1 and Comm2 never reach the
    // tag lookup.
    if (&call.Class() == &kComm1Class) {
        port = {&gComm1, QX_SERIAL_IRDA, true};
        return 0;
    }
    if (&call.Class() == &kComm2Class) {
        port = {&gComm2, QX_SERIAL_232C, true};
        // While the debugger holds the RS-232C line, every Comm2 call fails with 21, and the
        // record's error reads "Debugger Used".
        if (DebuggerOwnsPort(QX_SERIAL_232C)) {
            CopyCut(gComm2.error, sizeof gComm2.error, "Debugger Used");
            return call.Fail(21, "Debugger Used");
        }
        return 0;
    }
    std::string_view tag = call.Tag();
    // Finds the device whose tag equals the instance's tag; the same debugger check applies to
    // each device.
    for (int i = 0; i < kDeviceCount; ++i) {
        if (tag != kDevices[i].tag) continue;
        port = {&gSerial[i], kDevices[i].code, false};
        if (DebuggerOwnsPort(kDevices[i].code)) {
            CopyCut(gSerial[i].error, sizeof gSerial[i].error, "Debugger Used");
            return call.Fail(21, "Debugger Used");
        }
        return 0;
    }
    // An unknown tag raises without touching any record.
    return call.Fail(-1, "Serial:DEVICE_NAME");
}

void SetError(PortRecord& r, const char* text) {
    CopyCut(r.error, sizeof r.error, text);
}

QxSerialEnv EnvOf(const PortRecord& r) {
    // The last field is always 0; only the four stored settings reach the platform.
    return QxSerialEnv{r.baudRate, r.stopBits, r.parity, r.dataLen, 0};
}

bool ValidBaud(int32_t baud) {
    return baud == 9600 || baud == 19200 || baud == 38400 || baud == 57600 || baud == 115200;
}

// ---- properties ----

int GetEnable(MemberCall& call) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    // Reads 1 only after a successful Open and 0 after a close, a failed link check or Initialize.
    return ValueSetInt(call.Result(), p.record->enabled);
}

int Open(MemberCall& call, Port& p) {
    PortRecord& r = *p.record;
    if (!p.comm) {
        // A Serial IrDA or 232C instance cannot open its device while the script's Comm1 or Comm2
        // holds that same device.
        if ((p.device == QX_SERIAL_IRDA && gComm1.enabled) || (p.device == QX_SERIAL_232C && gComm2.enabled))
            return call.Fail(-1, "AlreadyOpen");
        if (p.device == QX_SERIAL_BLUETOOTH || p.device == QX_SERIAL_MODEM) {
            bool bluetooth = p.device == QX_SERIAL_BLUETOOTH;
            // Bluetooth and Modem each need their network link open first, and each passes its own
            // link number to the check.
            int state = qxNetworkIsOpen(bluetooth ? 3 : 6);
            if (state != kNetworkOpen) {
                SetError(r, bluetooth ? "BLUETOOTH_NOTOPEN" : "MODEM_NOTOPEN");
                r.enabled = 0;
                // A link that is not open is recorded without raising: the error names the link,
                // enabled drops to 0, and the result stays unset.
                return call.Note(state, "isOpen");
            }
        }
    }
    // Only these ports get the stored line settings; Bluetooth and Modem open with whatever the
    // platform already has. Settings changed while a port is open take effect only at the next
    // Open.
    if (p.comm || p.device == QX_SERIAL_IRDA || p.device == QX_SERIAL_232C || p.device == QX_SERIAL_CRADLE) {
        QxSerialEnv env = EnvOf(r);
        if (int code = qxSerialSetEnv(p.device, &env); code < 0) return call.Fail(code, "SetEnv");
    }
    // An already open device is not opened again, so enabling twice only reapplies the settings.
    if (!qxSerialIsOpen(p.device)) {
        if (int code = qxSerialOpen(p.device); code < 0) {
            // The platform code becomes the record's error name before the failure is raised.
            FormatErrorName(code, r.error, kSerialCategory);
            return call.Fail(code, "Open");
        }
    }
    r.enabled = 1;
    return 0;
}

int SetEnable(MemberCall& call) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    const Value* v = call.Assigned();
    // The assigned value is checked by its exact type: True opens and False closes.
    if (v && v->type == VT_TRUE) return Open(call, p);
    if (v && v->type == VT_FALSE) {
        // False closes the device and marks the record closed whether or not it was open.
        qxSerialClose(p.device);
        p.record->enabled = 0;
        return 0;
    }
    // Any other value raises code 3; Serial adds a context, Comm does not.
    return p.comm ? call.Fail(3) : call.Fail(3, "Serial:enable");
}

// A numeric setting, checked against its allowed values: a bad one sets PARAM_ERR and raises (3,
// context).
template <class T> int SetChecked(MemberCall& call, T PortRecord::*field, bool (*valid)(int32_t), const char* context) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    auto n = call.Int(0);
    if (!n) return n.Failure();
    if (!valid(*n)) {
        SetError(*p.record, "PARAM_ERR");
        return call.Fail(3, context);
    }
    // The checks only let through values that fit, so the cast to a 16-bit field keeps them whole.
    // An invalid value such as baudRate 4800 sets PARAM_ERR, raises (3, "BAUDRATE"), and leaves
    // the record unchanged.
    p.record->*field = static_cast<T>(*n);
    return 0;
}

template <class T> int GetNumber(MemberCall& call, T PortRecord::*field) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    return ValueSetInt(call.Result(), p.record->*field);
}

int GetTimeOut(MemberCall& call) { return GetNumber(call, &PortRecord::timeOut); }
int GetBaudRate(MemberCall& call) { return GetNumber(call, &PortRecord::baudRate); }
int GetStopBits(MemberCall& call) { return GetNumber(call, &PortRecord::stopBits); }
int GetDataLen(MemberCall& call) { return GetNumber(call, &PortRecord::dataLen); }
int GetParity(MemberCall& call) { return GetNumber(call, &PortRecord::parity); }

int SetTimeOut(MemberCall& call) {
    // Counted in hundredths of a second: 6000 is one minute.
    return SetChecked(call, &PortRecord::timeOut, [](int32_t n) { return n >= 1 && n <= 6000; }, "TIMEOUT");
}
int SetBaudRate(MemberCall& call) {
    return SetChecked(call, &PortRecord::baudRate, ValidBaud, "BAUDRATE");
}
int SetStopBits(MemberCall& call) {
    return SetChecked(call, &PortRecord::stopBits, [](int32_t n) { return n == 1 || n == 2; }, "STOPBITS");
}
int SetDataLen(MemberCall& call) {
    return SetChecked(call, &PortRecord::dataLen, [](int32_t n) { return n == 7 || n == 8; }, "DATALEN");
}
int SetParity(MemberCall& call) {
    return SetChecked(call, &PortRecord::parity, [](int32_t n) { return n >= 0 && n <= 2; }, "PARITY");
}

int GetCancelKey(MemberCall& call) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    // With no cancel key, the result is left unset.
    if (p.record->cancelKeyUnset) return 0;
    return ValueSetString(call.Result(), p.record->cancelKey);
}

int SetCancelKey(MemberCall& call) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    // A false-like assignment clears the key; any other value must be the name of a key.
    if (!ValueTruthy(call.Assigned())) {
        p.record->cancelKeyUnset = true;
        p.record->cancelKey[0] = '\0';
        return 0;
    }
    call.SetContext("Comm:cancelKey");
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // The name is rejected when it is too long or when KeyNameToMask does not know it, so only
    // names that map to a mask are stored.
    if (text->size() > kCancelKeyMax || KeyNameToMask(*text) == -1) return call.Fail(-1);
    CopyCut(p.record->cancelKey, sizeof p.record->cancelKey, *text);
    p.record->cancelKeyUnset = false;
    return 0;
}

int GetError(MemberCall& call) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    return ValueSetString(call.Result(), p.record->error);
}

int GetRecvLength(MemberCall& call) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    // A closed port reads 0, and a negative answer from the platform is shown as 0 as well.
    int n = p.record->enabled ? qxSerialPending(p.device) : 0;
    return ValueSetInt(call.Result(), std::max(n, 0));
}

// ---- methods ----

void Reset(PortRecord& r, bool comm2) {
    // Reassigning the whole record also clears error, sets enabled to 0 and restores the cancel
    // key "C".
    r = PortRecord{};
    if (comm2) r.timeOut = 5;
}

int Initialize(MemberCall& call) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    // The Comm ports are reset through the platform's port resets, while a Serial port is closed
    // first if it is open.
    if (p.comm && p.device == QX_SERIAL_IRDA) {
        Reset(gComm1, false);
        qxIrdaReset();
    } else if (p.comm) {
        Reset(gComm2, true);
        if (!DebuggerOwnsPort(QX_SERIAL_232C)) qxRs232cReset();
    } else {
        if (p.record->enabled) qxSerialClose(p.device);
        Reset(*p.record, false);
    }
    return 0;
}

// The checks Read and Write share: the port open and the cancel key valid. A closed port answers
// False (done = true); an invalid cancel key raises.
struct Ready {
    // The cancel key as a mask for the platform read or write, or 0 when no key is set.
    int32_t mask = 0;
    int failure = 0;
    // When true, the caller returns failure at once: 0 for a closed port, so the result stays
    // False, or the raised failure for a bad key.
    bool done = false;
};

Ready CheckReady(MemberCall& call, PortRecord& r) {
    Ready ready;
    if (!r.enabled) {
        SetError(r, "PORT_NOT_OPEN");
        ready.done = true;
        return ready;
    }
    if (!r.cancelKeyUnset) {
        ready.mask = KeyNameToMask(r.cancelKey);
        // A stored key can stop mapping to a mask, so it is checked again on every Read and Write.
        if (ready.mask == -1) {
            ready.failure = call.Fail(-1, "cancelkey");
            ready.done = true;
        }
    }
    return ready;
}

// A failed platform read or write: error named, recorded unraised, False.
int Failed(MemberCall& call, PortRecord& r, int code, const char* context) {
    // A not-open answer uses the same name as the record's own closed check; every other code is
    // named through FormatErrorName.
    if (code == QX_ERR_SERIAL_NOT_OPEN) SetError(r, "PORT_NOT_OPEN");
    else FormatErrorName(code, r.error, kSerialCategory);
    return call.Note(code, context);
}

std::string ToHex(const unsigned char* bytes, int n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        // Each byte gives two upper-case digits, high nibble first: 0xA7 gives 'A' from 10 and '7'
        // from 7.
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

int HexDigit(char c) {
    // Accepts both cases, so "a7" and "A7" write the same byte.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int Read(MemberCall& call) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    PortRecord& r = *p.record;
    auto n = call.Int(0);
    if (!n) return n.Failure();
    // The port is checked before the count, so a closed port reports PORT_NOT_OPEN even when the
    // count is also bad.
    if (!r.enabled) {
        SetError(r, "PORT_NOT_OPEN");
        return 0;
    }
    if (*n < 1) {
        SetError(r, "PARAM_ERR");
        return 0;
    }
    Ready ready = CheckReady(call, r);
    if (ready.done) return ready.failure;
    // A script text holds at most 32767 bytes; Comm's hexadecimal text two per byte.
    int count = p.comm ? std::min(*n, kCommReadMax) : std::min(*n, 32767);
    std::string buffer(static_cast<size_t>(count), '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    int got = p.comm ? (p.device == QX_SERIAL_IRDA ? qxIrdaRead(bytes, count, r.timeOut, ready.mask)
                                                    : qxRs232cRead(bytes, count, r.timeOut, ready.mask))
                     : qxSerialRead(p.device, bytes, count, r.timeOut, ready.mask);
    if (got < 0) return Failed(call, r, got, "Read");
    // A read that succeeds clears the last error, even when nothing arrived; the result then stays
    // False.
    r.error[0] = '\0';
    if (got == 0) return 0;
    if (p.comm) return ValueSetString(call.Result(), ToHex(bytes, got).c_str());
    // count is at most 32767, so the byte count fits the 16-bit length.
    return ValueSetStringN(call.Result(), bytes, static_cast<int16_t>(got));
}

int Write(MemberCall& call) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    PortRecord& r = *p.record;
    // A Comm Write with no argument raises before any conversion.
    if (p.comm && !call.Given(0)) return call.Fail(-1, "WRITE");
    auto text = call.Text(0);
    if (!text) return text.Failure();
    Ready ready = CheckReady(call, r);
    if (ready.done) return ready.failure;
    int result;
    if (p.comm) {
        std::string bytes;
        // Converts two digits at a time. A text with an odd length stops before its last digit and
        // is rejected below; for "ABC", only "AB" is converted, then the length check fails and
        // nothing is sent.
        for (size_t i = 0; i + 1 < text->size(); i += 2) {
            int hi = HexDigit((*text)[i]), lo = HexDigit((*text)[i + 1]);
            if (hi < 0 || lo < 0) {
                SetError(r, "PARAM_ERR");
                return call.Fail(-1, "WRITE");
            }
            bytes += static_cast<char>(hi << 4 | lo);
        }
        if (text->size() % 2 != 0) {
            SetError(r, "PARAM_ERR");
            return call.Fail(-1, "WRITE");
        }
        // An empty text sends zero bytes and still answers True.
        int size = static_cast<int>(bytes.size());
        result = p.device == QX_SERIAL_IRDA ? qxIrdaWrite(bytes.data(), size, ready.mask)
                                             : qxRs232cWrite(bytes.data(), size, ready.mask);
    } else {
        // A Serial port sends the text's bytes unchanged.
        result = qxSerialWrite(p.device, text->data(), static_cast<int>(text->size()), ready.mask);
    }
    if (result < 0) return Failed(call, r, result, "Write");
    r.error[0] = '\0';
    ValueSetTrue(call.Result());
    return 0;
}

int Clear(MemberCall& call) {
    Port p;
    if (int f = Resolve(call, p)) return f;
    auto k = call.Int(0);
    if (!k) return k.Failure();
    // The selector is checked before the port, so a bad selector raises even on a closed port, and
    // each kind of port reports its own context.
    if (*k < 1 || *k > 3) {
        const char* context = !p.comm ? "Serial:qxSerialcommClear"
                              : p.device == QX_SERIAL_IRDA ? "qxIrdaClear"
                                                           : "qxRs232cClear";
        return call.Fail(-1, context);
    }
    // A closed port discards nothing and answers False.
    if (!p.record->enabled) return 0;
    if (p.comm && p.device == QX_SERIAL_IRDA) qxIrdaClear(*k);
    else if (p.comm) qxRs232cClear(*k);
    else qxSerialcommClear(p.device, *k);
    return 0;
}

// Bound as Comm1's start hook, so it resets every Serial record and both Comm records, closing
// each Serial device left open.
void ResetAll() {
    for (int i = 0; i < kDeviceCount; ++i) {
        if (gSerial[i].enabled) qxSerialClose(kDevices[i].code);
        Reset(gSerial[i], false);
    }
    // A port the program never opened needs no platform reset (and a run that uses none makes no call).
    if (gComm1.enabled) qxIrdaReset();
    Reset(gComm1, false);
    // The Comm2 reset also waits for the debugger to give up the RS-232C line.
    if (gComm2.enabled && !DebuggerOwnsPort(QX_SERIAL_232C)) qxRs232cReset();
    Reset(gComm2, true);
}

// The property list shared by every port class, with indices 0 to 7; only the text describing
// error differs between them.
#define PORT_PROPERTIES(errorDoc)                                                                            \
    Property(0, "enable", GetEnable, SetEnable)                                                              \
        .Doc("True or False", "Opens (True) or closes (False) the port; reads 1 open, 0 closed."),           \
        Property(1, "timeOut", GetTimeOut, SetTimeOut)                                                       \
            .Doc("1 to 6000", "How long Read waits for its bytes, in hundredths of a second."),              \
        Property(2, "baudRate", GetBaudRate, SetBaudRate)                                                    \
            .Doc("9600, 19200, 38400, 57600 or 115200", "The line speed (115200 after Initialize)."),        \
        Property(3, "stopBits", GetStopBits, SetStopBits).Doc("1 or 2", "Stop bits (1 after Initialize)."),  \
        Property(4, "dataLen", GetDataLen, SetDataLen).Doc("7 or 8", "Bits per character (8 after Initialize)."), \
        Property(5, "parity", GetParity, SetParity).Doc("0 none, 1 odd, 2 even", "Parity (0 after Initialize)."), \
        Property(6, "cancelKey", GetCancelKey, SetCancelKey)                                                 \
            .Doc("\"C\", \"ENT\", \"F1\" to \"F4\", \"SFT\", \"ANY\", or False",                              \
                 "The key that ends a waiting Read or Write (\"C\" after Initialize); False for none."),      \
        ReadOnlyProperty(7, "error", GetError).Doc("text", errorDoc)

constexpr Member kCommPortProperties[] = {
    PORT_PROPERTIES("The name of the last failure (\"PORT_NOT_OPEN\", \"PARAM_ERR\" ...)."),
};
// Serial adds recvLength as index 8.
constexpr Member kSerialProperties[] = {
    PORT_PROPERTIES("The name of the last failure (\"PORT_NOT_OPEN\", \"PARAM_ERR\", \"BLUETOOTH_NOTOPEN\" ...)."),
    ReadOnlyProperty(8, "recvLength", GetRecvLength).Doc("number", "Received bytes waiting to be read (0 when closed)."),
};
// Comm1 and Comm2 share these handlers, and Resolve tells their ports apart.
constexpr Member kCommPortMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Puts the settings back to their defaults and resets the port."),
    Method(1, "Read", 1, Read)
        .Doc("byte count", "the bytes as upper-case hexadecimal text, or False",
             "Reads up to the count (at most 4096) within timeOut; False when nothing came, the port is closed or the count is below 1."),
    Method(2, "Write", 1, Write)
        .Doc("hexadecimal text", "True, or False when the port is closed or the send failed",
             "Sends the bytes the text spells, two digits each."),
    Method(3, "Clear", 1, Clear).Doc("selector", "False", "Throws away what waits: 1 received bytes, 2 unsent bytes, 3 both; another selector raises."),
};
constexpr Member kSerialMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Closes the port and puts its settings back to their defaults."),
    Method(1, "Read", 1, Read)
        .Doc("byte count", "the bytes read as text, or False",
             "Reads up to the count within timeOut; False when nothing came, the port is closed or the count is below 1."),
    Method(2, "Write", 1, Write).Doc("data", "True, or False when the port is closed or the send failed", "Sends every byte of the data."),
    Method(3, "Clear", 1, Clear).Doc("selector", "False", "Throws away what waits: 1 received bytes, 2 unsent bytes, 3 both; another selector raises."),
};

} // namespace

bool CommPortOpen(int device) {
    // Only the IrDA and RS-232C devices have Comm objects; any other device answers false.
    if (device == QX_SERIAL_IRDA) return gComm1.enabled != 0;
    if (device == QX_SERIAL_232C) return gComm2.enabled != 0;
    return false;
}

void CommPortSuspend(int device) {
    // Only the platform device is closed. enabled stays set, so CommPortResume can tell that the
    // port was held and open it again.
    if (CommPortOpen(device)) qxSerialClose(device);
}

void CommPortResume(int device) {
    if (!CommPortOpen(device)) return;
    PortRecord& r = device == QX_SERIAL_IRDA ? gComm1 : gComm2;
    QxSerialEnv env = EnvOf(r);
    // Applies the record's current settings before reopening, so the port returns the way the
    // script left it.
    qxSerialSetEnv(device, &env);
    qxSerialOpen(device);
}

// ResetAll runs as Comm1's start hook, so all the port records are reset from this single binding.
extern const ClassBinding kComm1Class =
    BindClass(ClassOf::Comm1, kCommPortProperties, kCommPortMethods, {.lifecycle = {.start = ResetAll}});
extern const ClassBinding kComm2Class = BindClass(ClassOf::Comm2, kCommPortProperties, kCommPortMethods);
extern const ClassBinding kSerialClass = BindClass(ClassOf::Serial, kSerialProperties, kSerialMethods);
