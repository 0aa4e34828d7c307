// The event trace: while Utility.eventWatch names a trace port (1 or 2), the event delivery loop writes
// one line per event it takes: the event's numbers, then a mark for whether a handler was called.
// Utility owns the setting through these functions; the delivery loop, below the classes, calls the
// two writers and needs nothing else.
#pragma once
#include <cstdint>

// 0: no trace; 1 or 2: the port the trace goes to. Any other value is kept (the script may store it)
// but traces nothing.
int16_t EventWatchPort();
void SetEventWatchPort(int16_t port);
bool EventTraceOn();

// "EVENT:[msg_id]%d [ev_id]%d [sub_param]%d", no line end: written when the loop has taken an event.
void TraceEventTaken(int msgId, int evId, int subParam);
// The circle mark and a line end when the event's handler is called, the cross mark and a line end when
// it is not (no handler, or not delivered).
void TraceEventOutcome(bool delivered);
