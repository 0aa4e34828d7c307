/*
 * Runs the built-in classes' lifecycle hooks for the host. Each entry point picks one hook member,
 * and ForEachHook calls it on every bound class, statics first, skipping null bindings and null
 * hooks.
 */
#include "host/ObjectLifecycle.h"

#include "classes/ClassTable.h"
#include "runtime/Events.h"

namespace {

// Each class's hook of one kind, in class-list order (static classes, then instance classes).
template <class Hook> void ForEachHook(Hook ClassLifecycle::*hook) {
    const ClassTable& table = TerminalClassTable();
    for (auto classes : {table.statics, table.instances})
        for (const ClassBinding* c : classes)
            if (c != nullptr && c->lifecycle.*hook != nullptr) (c->lifecycle.*hook)();
}

} // namespace

void InitializeObjects(bool firstStart) {
    // On the first start, firstStart hooks run before start hooks.
    if (firstStart) ForEachHook(&ClassLifecycle::firstStart);
    ForEachHook(&ClassLifecycle::start);
}

void ResetEventState() {
    ResetEventsForProgramStart();
}

void ResetModuleObjects() {
    ForEachHook(&ClassLifecycle::load);
}

void ReleaseHeapValues() {
    ForEachHook(&ClassLifecycle::releaseHeapValues);
}
