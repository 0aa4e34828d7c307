// What the host asks of the built-in objects around each run. Each class family adds its own
// initialisation and reset here as it lands.
#pragma once

// Application start: the very first time a full initialisation, later a re-initialisation.
void InitializeObjects(bool firstStart);
// Before every module load: the event state starts empty.
void ResetEventState();
// After System.Load switched modules: objects tied to the old module are dropped.
void ResetModuleObjects();
// Before the heap is laid out again: values the list-table store holds are released.
void ReleaseListTableStore();
