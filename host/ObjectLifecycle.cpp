#include "host/ObjectLifecycle.h"

#include "device/Signals.h"
#include "device/Terminal.h"
#include "runtime/Events.h"
#include "runtime/Timer.h"

// Each class family adds its own initialisation and reset here as it is built.
// The terminal's objects as their Initialize methods leave them, the terminal told each setting.
void InitializeObjects(bool) {
    ResetSignals();
    InitializeHandy(true);
    InitializeKey(true);
    InitializeLcd(true);
}
// Every module start: handlers of the old module's code are dropped with its heap, timers stopped,
// the queue emptied.
void ResetEventState() {
    ResetTimers();
    ResetEventsForProgramStart();
}
void ResetModuleObjects() {}
void ReleaseListTableStore() {}
