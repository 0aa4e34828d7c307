#include "host/ObjectLifecycle.h"

#include "device/Signals.h"
#include "files/FileHolders.h"

// Each class family adds its own initialisation and reset here as it is built.
void InitializeObjects(bool) {
    ResetSignals();
    ResetFileObjects();
}
void ResetEventState() {}
// Files stay open between calls only within one module's run.
void ResetModuleObjects() {
    ResetFileObjects();
}
void ReleaseListTableStore() {}
