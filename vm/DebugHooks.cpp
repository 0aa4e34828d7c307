/*
 * Holds the debugger hooks in use and the stepping and break requests the interpreter reads, all
 * as file-level state. Until InstallDebuggerHooks is given a table, every hook is a do-nothing
 * default; the step-in request is one-shot, cleared by the call that takes it.
 */
#include "vm/DebugHooks.h"

// Nothing attaches a debugger until the debugger starts, so the state stays "off".
int32_t gDebuggerState = kDebuggerOff;

namespace {

int NoHookRunning() {
    return 0;
}
int NoHookSuspended() {
    return -1;
}
void NoProgramStart() {}
void NoProgramEnded(int32_t, int32_t) {}
void NoSendHalt() {}
void NoPrint(const char*, int) {}
bool NoWatchHit(const WatchAccess&) {
    return false;
}

// Default table, filled in the member order of DebuggerHooks: it answers 0 for running, -1 for
// suspended and false for every watch hit.
constexpr DebuggerHooks kNoDebugger = {NoHookRunning, NoHookSuspended, NoProgramStart, NoProgramEnded,
                                       NoSendHalt,    NoPrint,         NoWatchHit};
const DebuggerHooks* gHooks = &kNoDebugger;

int32_t gStepDepth = kNoStepDepth;
bool gHasStepTarget = false;
bool gStepInPending = false;
DebugBreakReason gBreakRequest = kBreakNone;

} // namespace

// Null puts the defaults back, so gHooks is never null and ActiveDebuggerHooks can dereference it
// unchecked.
void InstallDebuggerHooks(const DebuggerHooks* hooks) {
    gHooks = hooks != nullptr ? hooks : &kNoDebugger;
}
const DebuggerHooks& ActiveDebuggerHooks() {
    return *gHooks;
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
void DebugSetStepTarget() {
    gHasStepTarget = true;
}
// Read and clear: one DebugRequestStepIn is answered true by exactly one call here.
bool DebugTakeStepIn() {
    bool pending = gStepInPending;
    gStepInPending = false;
    return pending;
}
void DebugRequestStepIn() {
    gStepInPending = true;
}
// A later request overwrites an earlier one; nothing in this file clears it.
void DebugRequestBreak(DebugBreakReason reason) {
    gBreakRequest = reason;
}
DebugBreakReason DebugBreakRequest() {
    return gBreakRequest;
}
