// What the interpreter asks of the remote debugger. The debugger lives above the machine and plugs
// its protocol in through one table of hooks; until it does, the machine behaves as if no debugger were
// attached. The interpreter reaches the hooks only behind one test of the debugger state, so an absent
// debugger costs one branch.
#pragma once
#include <cstdint>

enum DebuggerState : int32_t {
    kDebuggerOff = 0,       // not debugging
    kDebuggerRunning = 1,   // attached, program running
    kDebuggerSuspended = 2, // attached, program stopped
    kDebuggerWaiting = 3,   // started with "-debug", not yet released by the tool (acts as suspended)
};

// Read inline by the interpreter before every instruction, so that an absent debugger costs one branch.
extern int32_t gDebuggerState;

inline bool DebuggerAttached() {
    return gDebuggerState != kDebuggerOff;
}
inline bool DebuggerAttachedAndRunning() {
    return gDebuggerState == kDebuggerRunning;
}

// Why the interpreter asks the debugger to stop before the next instruction.
enum DebugBreakReason : int32_t {
    kBreakNone = 0,
    kBreakStep = 1,
    kBreakWatch = 2,
};

// One variable access checked against the watch list. Kinds: 0 local, 1 local array, 2 argument,
// 3 argument array, 4 global, 5 global array. frame: word 1 of the frame marker (the code offset of the
// function's ENTER) for locals and arguments, 0 for globals. access: 1 read, 2 write.
struct WatchAccess {
    int32_t kind;
    int32_t index;
    int32_t frame;
    int32_t access;
};

enum WatchKind : int32_t {
    kWatchLocal = 0,
    kWatchLocalArray = 1,
    kWatchArgument = 2,
    kWatchArgumentArray = 3,
    kWatchGlobal = 4,
    kWatchGlobalArray = 5,
};
enum WatchAccessMode : int32_t {
    kWatchRead = 1,
    kWatchWrite = 2,
};

// The debugger's side of the protocol.
struct DebuggerHooks {
    // Before every instruction while running: 0 to go on, any other value ends the interpreter with it.
    int (*hookRunning)();
    // Before every instruction: -1 at once unless suspended; otherwise serves commands until resumed and
    // answers -1 (resumed), or the value the interpreter returns (7 after "reset", the "listen" result).
    int (*hookSuspended)();
    // Before a program runs: sends "suspended load" and suspends.
    void (*programStart)();
    // After the interpreter returned while running: an unhandled error (errorPc, errorCode) is reported
    // as an exception, errorCode 0 as "halt"; either way the debugger suspends.
    void (*programEnded)(int32_t errorPc, int32_t errorCode);
    // Sends "halt" (Interpret mode 4).
    void (*sendHalt)();
    // Program output (System method 1, Handy.DebugOut) sent to the tool while running.
    void (*print)(const char* text, int length);
    // True when the access matches an active watch entry.
    bool (*watchHit)(const WatchAccess& access);
};

// Plugs a debugger in; null puts back the machine's own "no debugger".
void InstallDebuggerHooks(const DebuggerHooks* hooks);
const DebuggerHooks& ActiveDebuggerHooks();

inline int DebugHookRunning() {
    return ActiveDebuggerHooks().hookRunning();
}
inline int DebugHookSuspended() {
    return ActiveDebuggerHooks().hookSuspended();
}
inline void DebugProgramStart() {
    ActiveDebuggerHooks().programStart();
}
inline void DebugProgramEnded(int32_t errorPc, int32_t errorCode) {
    ActiveDebuggerHooks().programEnded(errorPc, errorCode);
}
inline void DebugSendHalt() {
    ActiveDebuggerHooks().sendHalt();
}
inline void DebugPrint(const char* text, int length) {
    ActiveDebuggerHooks().print(text, length);
}
inline bool DebugWatchHit(const WatchAccess& access) {
    return ActiveDebuggerHooks().watchHit(access);
}

// Stepping state, kept by the machine. The debugger's step commands set the step depth and target; the
// interpreter compares the depth with its call depth on jumps, error handling and returns.
constexpr int32_t kNoStepDepth = -1;
int32_t DebugStepDepth();
void DebugSetStepDepth(int32_t depth);
bool DebugHasStepTarget();
void DebugClearStepTarget();
void DebugSetStepTarget();
// Takes a pending "step in" request (true once per request).
bool DebugTakeStepIn();
void DebugRequestStepIn();
void DebugRequestBreak(DebugBreakReason reason);
DebugBreakReason DebugBreakRequest();
