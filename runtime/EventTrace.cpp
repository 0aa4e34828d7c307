#include "runtime/EventTrace.h"

#include "zivov.h"

#include <cstdio>

namespace {

int16_t gEventWatch = 0;

void Write(const char* bytes, int length) {
    // The trace is a debugging aid: a port that refuses it must not disturb the delivery of events.
    if (EventTraceOn()) (void)qxTraceWrite(gEventWatch, bytes, length);
}

} // namespace

int16_t EventWatchPort() {
    return gEventWatch;
}
void SetEventWatchPort(int16_t port) {
    gEventWatch = port;
}
bool EventTraceOn() {
    return gEventWatch == 1 || gEventWatch == 2;
}

void TraceEventTaken(int msgId, int evId, int subParam) {
    if (!EventTraceOn()) return;
    char line[96];
    int length =
        std::snprintf(line, sizeof line, "EVENT:[msg_id]%d [ev_id]%d [sub_param]%d", msgId, evId, subParam);
    Write(line, length);
}

void TraceEventOutcome(bool delivered) {
    // Code page 932: a white circle (0x81 0x9B) or a cross (0x81 0x7E), then CR LF.
    static const char kCircle[] = "\x81\x9B\r\n";
    static const char kCross[] = "\x81\x7E\r\n";
    Write(delivered ? kCircle : kCross, 4);
}
