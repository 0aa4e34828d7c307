// The remote debugger. A development tool on a PC drives the program over communication port 1:
// it stops and resumes it, sets breakpoints and watchpoints, steps, reads and writes variables, lists
// the call stack, installs a new program, and resets or releases the terminal.
//
// States: off; running under the tool; suspended; waiting (started with "-debug" and not yet
// released, which acts as suspended). While running, the tool is polled at most once every 10 ticks
// and only the commands that make sense on a moving program are acted on; while suspended, the
// interpreter waits here, serving one command after another, until the tool lets it go.
//
// The tool has the power to read and write every variable and to install a program: the port it uses
// is whatever the terminal's user plugged into port 1, and a program it sends is checked by the loader
// like any other before it runs.
#include "runtime/Debugger.h"

#include "runtime/DebugProtocol.h"
#include "vm/Interpreter.h"
#include "zivov.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kBreakEntries = 20;
constexpr int kWatchEntries = 5;
constexpr int kStackEntries = 255;
constexpr int kPollTicks = 10;
constexpr int kLogWrapBytes = 16384;
constexpr int kLogPieceBytes = 512;
constexpr int kDebugModeParameter = QX_PARAM_DEBUG_MODE;
constexpr int kSendFailed = -2;
// A text value announced by "var set" whose bytes stop coming: given up after this many empty reads.
constexpr int kRawReadAttempts = 5;
constexpr int32_t kCancelKeyC = 0x8000;
constexpr int kListenSeconds = 30;
constexpr const char kLogFileName[] = "__dbglog.l0g";
// "Waiting for input from the script debugger", shown until the tool's first command arrives.
constexpr const char kWaitingMessage[] = "\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67\n"
                                         "\x83\x66\x83\x6f\x83\x62\x83\x4b\x82\xa9\x82\xe7\x82\xcc\n"
                                         "\x93\xfc\x97\xcd\x91\xd2\x82\xbf\x82\xc5\x82\xb7";

struct BreakEntry {
    int32_t position; // -1: free
    int32_t active;   // the entry's file is the program now loaded
    char fileName[kDebugFileNameBytes];
};
static_assert(sizeof(BreakEntry) == 40);

struct WatchEntry {
    int32_t varKind, varA, varB, varC;
    int32_t watchMode; // 0: free
    int32_t active;
    char fileName[kDebugFileNameBytes];
};
static_assert(sizeof(WatchEntry) == 56);

struct Debugger {
    BreakEntry breaks[kBreakEntries];
    WatchEntry watches[kWatchEntries];
    char programName[kDebugFileNameBytes + 1];
    DebugInput input;
    bool portJustOpened;
    bool messageShown;
    uint32_t lastPoll;
    bool polled;
    int32_t stepPosition; // -1: none
    int32_t stepFrame;
    int32_t resumedAt; // the position the program was let go at: its breakpoint is not hit again at once
    int watchHit;      // the entry a watch hit matched
    bool portGone; // nothing is attached to the port any more: no tool can ever come
    bool ownershipKnown;
    bool ownsPorts;
    int logHandle; // 0: no log
};

Debugger gDbg;
char gText[kDebugTextMax];

Machine& m = gMachine;

// ---- the log file ----

void LogRaw(const char* bytes, int n) {
    if (gDbg.logHandle <= 0 || n <= 0) return;
    qxFileWrite(gDbg.logHandle, bytes, n);
    if (qxFileTell(gDbg.logHandle) > kLogWrapBytes) {
        static const char kEnd[] = "***end***\r\n";
        qxFileWrite(gDbg.logHandle, kEnd, static_cast<int>(sizeof kEnd - 1));
        qxFileSeek(gDbg.logHandle, 0, 0);
    }
}

[[gnu::format(printf, 1, 2)]] void LogEntry(const char* format, ...) {
    if (gDbg.logHandle <= 0) return;
    char entry[512];
    int n = std::snprintf(entry, sizeof entry, "[%05d]\t", static_cast<int>(qxGetTickCount() & 0xFFFF));
    va_list args;
    va_start(args, format);
    int m2 = std::vsnprintf(entry + n, sizeof entry - static_cast<size_t>(n), format, args);
    va_end(args);
    n += m2 < 0 ? 0 : m2;
    if (n > static_cast<int>(sizeof entry) - 1) n = static_cast<int>(sizeof entry) - 1;
    LogRaw(entry, n);
}

void LogBytes(const char* tag, const char* bytes, int n) {
    if (gDbg.logHandle <= 0) return;
    if (n < 3 || n > 255)
        LogEntry("[%s]%d:...\r\n", tag, n);
    else
        LogEntry("[%s]%d:%.*s\r\n", tag, n, n, bytes);
}

void LogBreakTable() {
    if (gDbg.logHandle <= 0) return;
    LogEntry("<<break point lists>>\r\n");
    for (int i = 0; i < kBreakEntries; ++i) {
        const BreakEntry& e = gDbg.breaks[i];
        if (e.position == -1)
            LogEntry("%d:%d not used\r\n", i, e.active);
        else
            LogEntry("%d:%d %d@%s\r\n", i, e.active, e.position, e.fileName);
    }
}

void LogWatchTable() {
    if (gDbg.logHandle <= 0) return;
    LogEntry("<<watch point lists>>\r\n");
    for (int i = 0; i < kWatchEntries; ++i) {
        const WatchEntry& e = gDbg.watches[i];
        LogEntry("%d:%d {%d %d %d %d},%d @%s\r\n", i, e.active, e.varKind, e.varA, e.varB, e.varC, e.watchMode,
                 e.fileName);
    }
}

void StartLog() {
    if (gDbg.logHandle > 0) qxFileClose(gDbg.logHandle);
    gDbg.logHandle = qxFileOpen(kLogFileName, "w");
    if (gDbg.logHandle <= 0) {
        gDbg.logHandle = 0;
        return;
    }
    static const char kStart[] = "***start***\r\n";
    LogRaw(kStart, static_cast<int>(sizeof kStart - 1));
}

// ---- the port ----

void Reopen() {
    qxPortClose(kDebuggerPort, 0);
    qxPortOpen(kDebuggerPort);
}

// Sends bytes as they are; a lost connection is opened again once.
int SendRaw(const char* bytes, int n) {
    int sent = qxPortSend(kDebuggerPort, bytes, n, 0);
    if (sent == QX_ERR_PORT_REOPEN) {
        Reopen();
        sent = qxPortSend(kDebuggerPort, bytes, n, 0);
    }
    return sent == n ? 0 : kSendFailed;
}

// "\r\r\n" TEXT [RAW BYTES] "\r\n" in one send.
int SendFramed(const char* text, int textLength, const char* raw = nullptr, int rawLength = 0) {
    static char frame[kDebugTextMax + 128];
    if (textLength < 0 || rawLength < 0 || textLength + rawLength + 5 > static_cast<int>(sizeof frame))
        return kSendFailed;
    int n = 0;
    std::memcpy(frame, "\r\r\n", 3);
    n += 3;
    std::memcpy(frame + n, text, static_cast<size_t>(textLength));
    n += textLength;
    if (rawLength > 0) std::memcpy(frame + n, raw, static_cast<size_t>(rawLength));
    n += rawLength;
    std::memcpy(frame + n, "\r\n", 2);
    n += 2;
    LogBytes("S", frame, n);
    return SendRaw(frame, n);
}

[[gnu::format(printf, 1, 2)]] int Reply(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return kSendFailed;
    if (n >= static_cast<int>(sizeof text)) n = static_cast<int>(sizeof text) - 1;
    return SendFramed(text, n);
}

int ReplyVariable(const char* lead, const DebugCommand& c) {
    char text[160];
    int n = std::snprintf(text, sizeof text, "%s", lead);
    n += FormatDebugVariable(text + n, static_cast<int>(sizeof text) - n, c.varKind, c.varA, c.varB, c.varC,
                             c.watchMode, c.fileName);
    return SendFramed(text, n);
}

// Moves what the port holds into the receive buffer: the byte count, 0 when nothing came in the wait.
int Receive(int count, int wait) {
    if (count > gDbg.input.Room()) count = gDbg.input.Room();
    if (count <= 0) return 0;
    int n = qxPortRecv(kDebuggerPort, gDbg.input.Tail(), count, wait, 0);
    if (n == QX_ERR_PORT_REOPEN) {
        Reopen();
        n = qxPortRecv(kDebuggerPort, gDbg.input.Tail(), count, wait, 0);
    }
    if (n < 0 && n != QX_ERR_PORT_REOPEN) gDbg.portGone = true;
    if (n <= 0) return 0;
    LogBytes("R2", gDbg.input.Tail(), n);
    gDbg.input.Received(n);
    return n;
}

// Whether the tool has sent anything, asked at most once every 10 ticks while the program runs.
bool ToolHasSent() {
    if (gDbg.input.HasReceived()) return true;
    uint32_t now = qxGetTickCount();
    if (gDbg.polled && now - gDbg.lastPoll < kPollTicks) return false;
    gDbg.polled = true;
    gDbg.lastPoll = now;
    int pending = qxPortPending(kDebuggerPort);
    if (pending == QX_ERR_PORT_REOPEN) {
        Reopen();
        pending = qxPortPending(kDebuggerPort);
    }
    if (pending < 0 && pending != QX_ERR_PORT_REOPEN) gDbg.portGone = true;
    return pending > 0;
}

// The next complete command line, or false when none came (at once while running; within one read's
// wait while suspended).
bool ReadCommand(bool wait) {
    if (gDbg.portJustOpened) {
        gDbg.portJustOpened = false;
        qxShowMessage(kWaitingMessage, 1, "", QX_SHOW_MESSAGE_OPEN);
        gDbg.messageShown = true;
    }
    if (!wait && !ToolHasSent()) return false;
    for (;;) {
        if (gDbg.input.TakeLine()) {
            if (gDbg.messageShown) {
                gDbg.messageShown = false;
                qxShowMessage("", 1, "", QX_SHOW_MESSAGE_CLOSE);
            }
            return true;
        }
        int got = gDbg.input.Assembling() ? Receive(40, 1) : Receive(1, 20);
        if (got == 0) return false;
    }
}

// The raw bytes of a text value: exactly `count` into gText (or dropped when `keep` is false).
bool ReadRaw(int count, bool keep) {
    int have = 0, empty = 0;
    while (have < count) {
        int taken = gDbg.input.TakeRaw(keep ? gText + have : nullptr, count - have);
        have += taken;
        if (have == count) break;
        if (taken > 0) continue;
        int want = count - have < kDebugReceiveBytes ? count - have : kDebugReceiveBytes;
        if (Receive(want, 20) == 0 && ++empty >= kRawReadAttempts) return false;
    }
    return true;
}

// ---- tables ----

void RecomputeActive() {
    for (BreakEntry& e : gDbg.breaks)
        e.active = e.position != -1 && std::strcmp(e.fileName, gDbg.programName) == 0;
    for (WatchEntry& e : gDbg.watches)
        e.active = e.watchMode != 0 && std::strcmp(e.fileName, gDbg.programName) == 0;
}

void ClearBreak(BreakEntry& e) {
    e.position = -1;
    e.active = 0;
    std::memset(e.fileName, 0, sizeof e.fileName);
}

void ClearTables() {
    for (BreakEntry& e : gDbg.breaks)
        ClearBreak(e);
    std::memset(gDbg.watches, 0, sizeof gDbg.watches);
}

bool SetBreak(const DebugCommand& c) {
    for (BreakEntry& e : gDbg.breaks)
        if (e.position == c.position && std::strcmp(e.fileName, c.fileName) == 0) return true;
    for (BreakEntry& e : gDbg.breaks) {
        if (e.position != -1) continue;
        e.position = c.position;
        std::memcpy(e.fileName, c.fileName, sizeof e.fileName);
        return true;
    }
    return false;
}

bool RemoveBreak(const DebugCommand& c) {
    for (BreakEntry& e : gDbg.breaks) {
        if (e.position == -1 || e.position != c.position || std::strcmp(e.fileName, c.fileName) != 0) continue;
        ClearBreak(e);
        return true;
    }
    return false;
}

bool SameWatchedVariable(const WatchEntry& e, const DebugCommand& c) {
    return e.varKind == c.varKind && e.varA == c.varA && e.varC == c.varC &&
           std::strcmp(e.fileName, c.fileName) == 0;
}

void FillWatch(WatchEntry& e, const DebugCommand& c) {
    e.varKind = c.varKind;
    e.varA = c.varA;
    e.varB = c.varB;
    e.varC = c.varC;
    e.watchMode = c.watchMode;
    std::memcpy(e.fileName, c.fileName, sizeof e.fileName);
}

bool SetWatch(const DebugCommand& c) {
    for (WatchEntry& e : gDbg.watches) {
        if (e.watchMode != 0 && SameWatchedVariable(e, c)) {
            FillWatch(e, c);
            return true;
        }
    }
    for (WatchEntry& e : gDbg.watches) {
        if (e.watchMode != 0) continue;
        FillWatch(e, c);
        return true;
    }
    return false;
}

bool RemoveWatch(const DebugCommand& c) {
    for (WatchEntry& e : gDbg.watches) {
        if (e.watchMode == 0 || !SameWatchedVariable(e, c)) continue;
        if ((e.watchMode & c.watchMode) == 0 && !(e.watchMode == 0 && c.watchMode == 0)) continue;
        std::memset(&e, 0, sizeof e);
        return true;
    }
    return false;
}

// ---- variables ----

Value* CellAt(int32_t index) {
    if (index < 0 || index > m.sp || index >= m.stackCap) return nullptr;
    return &m.stack[index];
}

// The frame marker of the function at code offset `function`, skipping `skip` frames of it, innermost first.
int32_t FindFrame(int32_t function, int32_t skip) {
    int32_t f = m.fp;
    for (int guard = 0; f > 0 && f > m.base && guard < 32768; ++guard) {
        const Value* frame = CellAt(f);
        if (!frame || frame->type != VT_FRAME) return -1;
        if (frame->w1 == function && skip-- <= 0) return f;
        int32_t outer = ValueLow16(frame);
        if (outer >= f) return -1;
        f = outer;
    }
    return -1;
}

// The variable a command names (the array itself for the array kinds); null when there is none.
Value* Variable(const DebugCommand& c) {
    if (c.varKind == kDebugGlobal || c.varKind == kDebugGlobalArray)
        return c.varA >= 0 && c.varA <= m.base ? CellAt(c.varA) : nullptr;
    if (c.varKind < 0 || c.varKind > kDebugGlobalArray || c.varA < 1) return nullptr;
    int32_t f = FindFrame(c.varC, c.varD < 0 ? 0 : c.varD);
    if (f < 0) return nullptr;
    bool local = c.varKind == kDebugLocal || c.varKind == kDebugLocalArray;
    int32_t index = local ? f + c.varA : f - 2 - c.varA;
    if (!local && index <= m.base) return nullptr;
    return CellAt(index);
}

bool IsArrayKind(int32_t kind) {
    return kind == kDebugLocalArray || kind == kDebugArgumentArray || kind == kDebugGlobalArray;
}

// The cell a command reads or writes: the variable, or for an array kind one of its elements (or
// the array as a whole for "*").
Value* Target(const DebugCommand& c) {
    Value* v = Variable(c);
    if (!v || !IsArrayKind(c.varKind) || c.varB == -1) return v;
    if (!ValueIsArray(v) || c.varB < 0 || c.varB >= ValueArrayCount(v)) return nullptr;
    return ValueArrayElement(v, c.varB);
}

int ReplyValue(const Value* v) {
    switch (v->type) {
    case VT_NUMBER: return Reply("var 2,%f", ValueNumber(v));
    case VT_STRING: {
        const char* text = nullptr;
        int length = 0;
        if (ValueGetText(0, v, &text, &length) != 0) return Reply("ng varget");
        char lead[16];
        int n = std::snprintf(lead, sizeof lead, "var 3,%04d:", length);
        return SendFramed(lead, n, text, length);
    }
    case VT_RETADDR:
    case VT_HANDLER:
    case VT_FRAME:
    case VT_FUNCREF: return Reply("var %d,%d", v->type, v->w1);
    default: return Reply("var %d", v->type);
    }
}

int GetVariable(const DebugCommand& c) {
    const Value* v = Target(c);
    return v ? ReplyValue(v) : Reply("ng varget");
}

int SetVariable(const DebugCommand& c) {
    Value fresh = c.value;
    if (c.value.type == VT_STRING) {
        int count = c.position;
        if (count > kDebugTextMax) {
            ReadRaw(count, false); // the bytes are taken off the line, so the next command reads clean
            return Reply("ng varset");
        }
        if (count < 1 || !ReadRaw(count, true)) return Reply("ng varset");
        fresh = Value{};
        if (ValueSetStringN(&fresh, gText, static_cast<int16_t>(count)) != 0) return Reply("ng varset");
    }
    Value* v = Target(c);
    // A whole array is not replaced: the program's code relies on what it dimensioned.
    if (!v || (IsArrayKind(c.varKind) && c.varB == -1)) {
        ValueRelease(&fresh);
        return Reply("ng varset");
    }
    ValueRelease(v);
    *v = fresh;
    return Reply("ok varset");
}

int ArrayCount(const DebugCommand& c) {
    const Value* v = Variable(c);
    if (!v || !ValueIsArray(v)) return Reply("ng arraynum");
    return Reply("arraynum %d", ValueArrayCount(v));
}

int StackList() {
    char text[16 + kStackEntries * 12];
    int n = std::snprintf(text, sizeof text, "stacklist %d", m.pc);
    int32_t f = m.fp;
    for (int entries = 0; f > 0 && f > m.base && entries < kStackEntries; ++entries) {
        const Value* frame = CellAt(f);
        const Value* ret = CellAt(f - 1);
        if (!frame || frame->type != VT_FRAME || !ret || ret->type != VT_RETADDR) return Reply("ng stack");
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "#%d", ret->w1 - 8);
        int32_t outer = ValueLow16(frame);
        if (outer >= f) return Reply("ng stack");
        f = outer;
    }
    return SendFramed(text, n);
}

// ---- states ----

void Suspend() {
    gDebuggerState = kDebuggerSuspended;
    gDbg.stepPosition = -1;
    gDbg.stepFrame = -1;
    DebugSetStepDepth(kNoStepDepth);
    DebugClearStepTarget();
    (void)DebugTakeStepIn();
}

void LetGo() {
    gDebuggerState = kDebuggerRunning;
    gDbg.resumedAt = m.pc;
    gDbg.polled = false;
}

int Step(const DebugCommand& c, int code) {
    const char* name = code == kCmdStepOver ? "stepover" : code == kCmdStepIn ? "stepin" : "stepout";
    if (code != kCmdStepOut && c.position == 0) return Reply("ng %s", name);
    gDbg.stepPosition = code == kCmdStepOut ? -1 : c.position;
    gDbg.stepFrame = m.fp;
    DebugSetStepDepth(m.callDepth);
    if (code == kCmdStepOut)
        DebugClearStepTarget();
    else
        DebugSetStepTarget();
    if (code == kCmdStepIn) DebugRequestStepIn();
    int sent = Reply("resumed %s", name);
    LetGo();
    return sent;
}

// "run": the tool lets the terminal go for good; the port is free for the program's own use.
void ReleasePort() {
    qxPortClose(kDebuggerPort, 0);
    Suspend(); // forgets any step in progress
    gDebuggerState = kDebuggerOff;
    gDbg.ownershipKnown = true;
    gDbg.ownsPorts = false;
}

// "listen": the tool sends a program through the file transfer on the debugger's own port. 0 when
// one was received (the host then starts it, through the loader's checks), else 7.
int Listen() {
    Reply("ok listen");
    qxPortClose(kDebuggerPort, 0);
    int device = qxCommGetDevice();
    qxCommSelectDevice(kDebuggerCommDevice);
    int received = qxCommListen(kListenSeconds, kCancelKeyC, nullptr);
    qxCommSelectDevice(device);
    return received >= 0 ? 0 : kResultHalt;
}

void SendLog() {
    if (gDbg.logHandle <= 0) return;
    int position = qxFileTell(gDbg.logHandle);
    qxFileSeek(gDbg.logHandle, 0, 0);
    char piece[kLogPieceBytes];
    for (int n; (n = qxFileRead(gDbg.logHandle, piece, kLogPieceBytes)) > 0;)
        if (SendRaw(piece, n) != 0) break;
    qxFileSeek(gDbg.logHandle, position, 0);
}

constexpr int kContinue = -1;

bool ActedOnWhileRunning(int code) {
    return code == kCmdSuspend || code == kCmdBreakSet || code == kCmdBreakClear || code == kCmdWatchSet ||
           code == kCmdWatchClear || code == kCmdReset;
}

const char* NgWord(int code) {
    switch (code) {
    case kCmdBreakSet: return "breakset";
    case kCmdBreakClear: return "breakclear";
    case kCmdWatchSet: return "watchset";
    case kCmdWatchClear: return "watchclear";
    case kCmdVarGet: return "varget";
    case kCmdVarSet: return "varset";
    case kCmdVarArrayNum: return "arraynum";
    default: return nullptr;
    }
}

// Acts on one command line. kContinue to go on; otherwise what the interpreter returns (7 reset, the
// listen result).
int Act(const char* line, int length) {
    DebugCommand c;
    int code = ParseDebugCommand(line, length, &c);
    bool running = gDebuggerState == kDebuggerRunning;
    if (code < 0) {
        if (running && !ActedOnWhileRunning(-code)) return kContinue;
        if (const char* word = NgWord(-code)) Reply("ng %s", word);
        return kContinue;
    }
    if (running && !ActedOnWhileRunning(code)) return kContinue;
    switch (code) {
    case kCmdDebug: Reply("ready %s", gDbg.programName); break;
    case kCmdSuspend:
        if (running) {
            Reply("suspended client");
            Suspend();
        }
        break;
    case kCmdResume:
        Reply("resumed client");
        LetGo();
        break;
    case kCmdBreakSet:
    case kCmdBreakClear: {
        bool set = code == kCmdBreakSet;
        bool done = set ? SetBreak(c) : RemoveBreak(c);
        RecomputeActive();
        LogBreakTable();
        const char* word = set ? "breakset" : "breakclear";
        if (done)
            Reply("ok %s %d,%s", word, c.position, c.fileName);
        else
            Reply("ng %s", word);
        break;
    }
    case kCmdBreakClearAll:
        for (BreakEntry& e : gDbg.breaks)
            ClearBreak(e);
        LogBreakTable();
        Reply("ok breakclearall");
        break;
    case kCmdWatchSet:
    case kCmdWatchClear: {
        bool set = code == kCmdWatchSet;
        bool done = set ? SetWatch(c) : RemoveWatch(c);
        RecomputeActive();
        LogWatchTable();
        const char* word = set ? "watchset" : "watchclear";
        if (done)
            ReplyVariable(set ? "ok watchset" : "ok watchclear", c);
        else
            Reply("ng %s", word);
        break;
    }
    case kCmdWatchClearAll:
        std::memset(gDbg.watches, 0, sizeof gDbg.watches);
        LogWatchTable();
        Reply("ok watchclearall");
        break;
    case kCmdStepOver:
    case kCmdStepIn:
    case kCmdStepOut: Step(c, code); break;
    case kCmdStack: StackList(); break;
    case kCmdVarGet: GetVariable(c); break;
    case kCmdVarSet: SetVariable(c); break;
    case kCmdVarArrayNum: ArrayCount(c); break;
    case kCmdListen: return Listen();
    case kCmdRun:
        Reply("ok run");
        ReleasePort();
        break;
    case kCmdReset:
        Reply("ok reset");
        if (gDebuggerState != kDebuggerWaiting) {
            if (running) Suspend();
            return kResultHalt;
        }
        break;
    case kCmdLogStart: StartLog(); break;
    case kCmdLogOut: SendLog(); break;
    default: break;
    }
    return kContinue;
}

// ---- the hooks ----

// The port was taken away (the terminal's user unplugged it): waiting for a tool that can no longer
// come would hang the terminal, so the program goes on without the debugger.
void Detach() {
    Suspend();
    gDebuggerState = kDebuggerOff;
}

int HookRunning() {
    DebugBreakReason reason = DebugBreakRequest();
    if (reason == kBreakWatch) {
        DebugRequestBreak(kBreakNone);
        const WatchEntry& e = gDbg.watches[gDbg.watchHit];
        char text[160];
        int n = std::snprintf(text, sizeof text, "suspended watch");
        n += FormatDebugVariable(text + n, static_cast<int>(sizeof text) - n, e.varKind, e.varA, e.varB, e.varC,
                                 e.watchMode, nullptr);
        SendFramed(text, n);
        Suspend();
        m.watchReported = true; // the access that was caught runs once the tool lets the program go
        return 0;
    }
    bool reached = gDbg.stepPosition != -1 && m.pc == gDbg.stepPosition && m.fp == gDbg.stepFrame;
    if (reason == kBreakStep || reached) {
        DebugRequestBreak(kBreakNone);
        Reply("suspended step");
        Suspend();
        return 0;
    }
    int32_t resumedAt = gDbg.resumedAt;
    gDbg.resumedAt = -1;
    if (gDbg.portGone) {
        Detach();
        return 0;
    }
    if (ReadCommand(false)) {
        int r = Act(gDbg.input.Line(), gDbg.input.LineLength());
        if (r == kResultHalt) return r;
        if (gDebuggerState != kDebuggerRunning) return 0;
    }
    if (m.pc == resumedAt) return 0;
    for (const BreakEntry& e : gDbg.breaks) {
        if (e.active && e.position == m.pc) {
            Reply("suspended break %d", m.pc);
            Suspend();
            return 0;
        }
    }
    return 0;
}

int HookSuspended() {
    while (gDebuggerState == kDebuggerSuspended || gDebuggerState == kDebuggerWaiting) {
        if (!ReadCommand(true)) {
            if (gDbg.portGone) Detach();
            continue;
        }
        int r = Act(gDbg.input.Line(), gDbg.input.LineLength());
        if (r != kContinue) return r;
    }
    return -1;
}

void ProgramStart() {
    Reply("suspended load");
    if (gDebuggerState != kDebuggerWaiting) gDebuggerState = kDebuggerSuspended;
}

void ProgramEnded(int32_t errorPc, int32_t errorCode) {
    if (errorCode != 0)
        Reply("exception %d,%d", errorPc, errorCode);
    else
        Reply("halt");
    Suspend();
}

void SendHalt() {
    Reply("halt");
}

void Print(const char* text, int length) {
    if (length < 0) length = 0;
    if (length > kDebugTextMax) length = kDebugTextMax;
    char lead[16];
    int n = std::snprintf(lead, sizeof lead, "print %04d:", length);
    SendFramed(lead, n, text, length);
}

bool WatchHit(const WatchAccess& access) {
    for (int i = 0; i < kWatchEntries; ++i) {
        const WatchEntry& e = gDbg.watches[i];
        if (!e.active || e.varKind != access.kind || e.varA != access.index) continue;
        bool global = e.varKind == kDebugGlobal || e.varKind == kDebugGlobalArray;
        if (!global && e.varC != access.frame) continue;
        if ((e.watchMode & access.access) == 0) continue;
        gDbg.watchHit = i;
        return true;
    }
    return false;
}

constexpr DebuggerHooks kRemoteDebugger = {HookRunning, HookSuspended, ProgramStart, ProgramEnded,
                                           SendHalt,    Print,         WatchHit};

void CheckOwnership() {
    if (gDbg.ownershipKnown) return;
    gDbg.ownershipKnown = true;
    int32_t mode = 0;
    gDbg.ownsPorts = qxHandyGetParameter(kDebugModeParameter, &mode) >= 0 && mode == 1;
}

} // namespace

void InstallRemoteDebugger() {
    if (gDbg.logHandle > 0) qxFileClose(gDbg.logHandle);
    gDbg = Debugger{};
    ClearTables();
    gDbg.stepPosition = -1;
    gDbg.stepFrame = -1;
    gDbg.resumedAt = -1;
    gDebuggerState = kDebuggerOff;
    InstallDebuggerHooks(&kRemoteDebugger);
}

void DebuggerStartConnection() {
    ClearTables();
    gDbg.input.Clear();
    if (qxPortOpen(kDebuggerPort) < 0) return; // nothing on the port: no tool can come
    gDbg.portJustOpened = true;
    gDbg.portGone = false;
    gDbg.polled = false;
    gDebuggerState = kDebuggerWaiting;
    gDbg.stepPosition = -1;
    gDbg.stepFrame = -1;
    DebugClearStepTarget();
}

void DebuggerModuleName(const char* name) {
    if (gDebuggerState == kDebuggerOff) return;
    std::snprintf(gDbg.programName, sizeof gDbg.programName, "%s", name ? name : "");
    RecomputeActive();
    LogBreakTable();
    LogWatchTable();
    Reply("load %s", gDbg.programName);
}

bool DebuggerOwnsPort(int device) {
    CheckOwnership();
    return gDbg.ownsPorts && (device == kDebuggerCommDevice || device == 13);
}

bool DebuggerOwnsBluetoothMode(int mode) {
    CheckOwnership();
    return gDbg.ownsPorts && (mode == 0 || mode == 6 || mode == 7);
}
