#include "host/ObjectLifecycle.h"

#include "barcode/BCR.h"
#include "device/IME.h"
#include "device/Signals.h"
#include "device/Terminal.h"
#include "device/Utility.h"
#include "files/FileHolders.h"
#include "runtime/Events.h"
#include "runtime/Timer.h"
#include "ui/Screen.h"
#include "ui/WidgetRecords.h"
#include "ui/Widgets.h"

namespace {

// What the event delivery reaches in the classes above it; the hooks of classes not built yet stay
// empty, and their events are dropped as events without a handler.
EventSources ClassEventSources() {
    EventSources sources{};
    sources.traceActive = EventTraceActive;
    sources.traceBegin = EventTraceBegin;
    sources.traceWrite = EventTraceWrite;
    sources.findWidget = FindWidgetForEvent;
    sources.widgetIdByName = WidgetIdByName;
    sources.afterWidgetFocusIn = AfterWidgetFocusIn;
    return sources;
}

} // namespace

// Each class family adds its own initialisation and reset here as it is built.
// The terminal's objects as their Initialize methods leave them, the terminal told each setting.
void InitializeObjects(bool) {
    InstallEventSources(ClassEventSources());
    ResetSignals();
    ScreenInitialize(0);
    SetEventKeyMask(0);
    InitializeHandy(true);
    InitializeKey(true);
    InitializeLcd(true);
    ResetReaderObjects();
    ResetUtility();
    ResetUserObjects();
    ResetIme();
    ResetFileObjects();
    ResetWidgetTable();
}
// Every module start: handlers of the old module's code are dropped with its heap, timers stopped,
// the queue emptied.
void ResetEventState() {
    ResetTimers();
    ResetEventsForProgramStart();
    DropWidgetHandlers();
}
// After System.Load: user objects and the files held open belong to the old module's run.
void ResetModuleObjects() {
    ResetUserObjects();
    ResetFileObjects();
}
void ReleaseListTableStore() {}
