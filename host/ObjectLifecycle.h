// What the host asks of the built-in objects around each run: it walks the lifecycle hooks each
// class declares in its binding (vm/ClassBinding.h), and names no class itself.
#pragma once

// Application start: every class's `start`, after `firstStart` the very first time.
void InitializeObjects(bool firstStart);
// Before every module load: the event state starts empty (and each class's `programStart`).
void ResetEventState();
// After System.Load switched modules: each class's `load`.
void ResetModuleObjects();
// Before the heap is laid out again: each class's `releaseHeapValues`.
void ReleaseHeapValues();
