#include "host/ObjectLifecycle.h"

#include "device/Signals.h"

// Each class family adds its own initialisation and reset here as it is built.
void InitializeObjects(bool) {
    ResetSignals();
}
void ResetEventState() {}
void ResetModuleObjects() {}
void ReleaseListTableStore() {}
