#include "host/ObjectLifecycle.h"

#include "barcode/BCR.h"
#include "device/Signals.h"
#include "runtime/Events.h"
#include "runtime/Timer.h"

// Each class family adds its own initialisation and reset here as it is built.
void InitializeObjects(bool) {
    ResetSignals();
    SetEventKeyMask(0);
    ResetReaderObjects();
}
// Every module start: handlers of the old module's code are dropped with its heap, timers stopped,
// the queue emptied.
void ResetEventState() {
    ResetTimers();
    ResetEventsForProgramStart();
}
void ResetModuleObjects() {}
void ReleaseListTableStore() {}
