#include "runtime/Debugger.h"

// Nothing starts the debugger yet, so the state stays "off" and the hooks have nothing to serve.
int32_t gDebuggerState = kDebuggerOff;

namespace {
int32_t gStepDepth = kNoStepDepth;
bool gHasStepTarget = false;
bool gStepInPending = false;
DebugBreakReason gBreakRequest = kBreakNone;
} // namespace

int DebugHookRunning() {
    return 0;
}
int DebugHookSuspended() {
    return -1;
}
void DebuggerStartConnection() {}
void DebuggerModuleName(const char*) {}
void DebugProgramStart() {}
void DebugProgramEnded(int32_t, int32_t) {}
void DebugSendHalt() {}
void DebugPrint(const char*, int) {}
bool DebugWatchHit(const WatchAccess&) {
    return false;
}

int32_t DebugStepDepth() {
    return gStepDepth;
}
void DebugSetStepDepth(int32_t depth) {
    gStepDepth = depth;
}
bool DebugHasStepTarget() {
    return gHasStepTarget;
}
void DebugClearStepTarget() {
    gHasStepTarget = false;
}
bool DebugTakeStepIn() {
    bool pending = gStepInPending;
    gStepInPending = false;
    return pending;
}
void DebugRequestBreak(DebugBreakReason reason) {
    gBreakRequest = reason;
}
