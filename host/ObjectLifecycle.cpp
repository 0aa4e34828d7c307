#include "host/ObjectLifecycle.h"

#include "device/Signals.h"
#include "files/FileHolders.h"
#include "runtime/Events.h"
#include "runtime/Timer.h"

// Each class family adds its own initialisation and reset here as it is built.
void InitializeObjects(bool) {
    ResetSignals();
    SetEventKeyMask(0);
    ResetFileObjects();
}
// Every module start: handlers of the old module's code are dropped with its heap, timers stopped,
// the queue emptied.
void ResetEventState() {
    ResetTimers();
    ResetEventsForProgramStart();
}
// Files stay open between calls only within one module's run.
void ResetModuleObjects() {
    ResetFileObjects();
}
void ReleaseListTableStore() {}
