// Utility and UserObj across the application's life.
#pragma once

// Every start of the application begins with no trace, an empty user-function area and no user objects.
void ResetUtility();
// The user objects hold values of the runtime heap, which is laid out afresh before every module runs:
// they are dropped (not released: the heap they lived in is gone) on every start and module switch.
void ResetUserObjects();

// The event trace, as the event delivery's hooks (InstallEventTrace): on while Utility.eventWatch is
// 1 or 2; the delivery writes each event's line and its mark, which go to that port (qxTraceWrite).
bool EventTraceActive();
void EventTraceBegin();
void EventTraceWrite(const char* bytes, int length);
