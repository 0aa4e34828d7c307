#include "host/ObjectLifecycle.h"

#include "device/Signals.h"
#include "runtime/Events.h"
#include "runtime/Timer.h"
#include "ui/Screen.h"

// Each class family adds its own initialisation and reset here as it is built.
void InitializeObjects(bool) {
    ResetSignals();
    ScreenInitialize(0);
    SetEventKeyMask(0);
}
// Every module start: handlers of the old module's code are dropped with its heap, timers stopped,
// the queue emptied.
void ResetEventState() {
    ResetTimers();
    ResetEventsForProgramStart();
}
void ResetModuleObjects() {}
void ReleaseListTableStore() {}
