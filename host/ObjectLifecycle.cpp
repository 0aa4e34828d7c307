#include "host/ObjectLifecycle.h"

// No built-in class keeps state across runs yet; the classes add their steps as they are built.
void InitializeObjects(bool) {}
void ResetEventState() {}
void ResetModuleObjects() {}
void ReleaseListTableStore() {}
