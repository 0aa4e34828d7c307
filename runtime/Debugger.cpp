#include "runtime/Debugger.h"

// The connection to the tool is not built yet: the protocol hooks answer as a debugger that never
// attaches, so the state stays "off" and the interpreter never reaches them.
namespace {

int HookRunning() {
    return 0;
}
int HookSuspended() {
    return -1;
}
void ProgramStart() {}
void ProgramEnded(int32_t, int32_t) {}
void SendHalt() {}
void Print(const char*, int) {}
bool WatchHit(const WatchAccess&) {
    return false;
}

constexpr DebuggerHooks kRemoteDebugger = {HookRunning, HookSuspended, ProgramStart, ProgramEnded,
                                           SendHalt,    Print,         WatchHit};

} // namespace

void InstallRemoteDebugger() {
    InstallDebuggerHooks(&kRemoteDebugger);
}
void DebuggerStartConnection() {}
void DebuggerModuleName(const char*) {}
