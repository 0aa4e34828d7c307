#include "host/ObjectLifecycle.h"

#include "device/IME.h"
#include "device/Signals.h"
#include "device/Utility.h"

// Each class family adds its own initialisation and reset here as it is built.
void InitializeObjects(bool) {
    ResetSignals();
    ResetUtility();
    ResetUserObjects();
    ResetIme();
}
void ResetEventState() {}
void ResetModuleObjects() {
    ResetUserObjects();
}
void ReleaseListTableStore() {}
