// The delivery loop and the handler values it calls. Events are never looked at between
// instructions: only Event.Wait (wait mode) and a blocking method that an event interrupted (drain
// mode) take them off the platform's queue, find their table row and call the script's handler.
#include "runtime/Events.h"

#include "vm/Interpreter.h"
#include "vm/MemberContext.h"
#include "vm/Registry.h"
#include "zivov.h"

#include <cstdio>
#include <cstring>

EventState gEventState;

namespace {

EventTrace gTrace;

// ---- the trace of Utility.eventWatch ----

bool Tracing() {
    return gTrace.active != nullptr && gTrace.write != nullptr && gTrace.active();
}

void Trace(const char* bytes, int length) {
    if (Tracing()) gTrace.write(bytes, length);
}

constexpr char kCrossMark[] = "\x81\x7E\r\n";  // not delivered
constexpr char kCircleMark[] = "\x81\x9B\r\n"; // delivered

// ---- one event's handler and argument ----

struct Work {
    Value handler{};
    Value ret{};
    Value arg{};
    void Release() {
        ValueRelease(&handler);
        ValueRelease(&ret);
        ValueRelease(&arg);
    }
};

const Value* HandlerOf(const ClassEvents& events, int slot, int subParam) {
    if (events.findHandler != nullptr) return events.findHandler(slot, subParam);
    if (slot < 0 || slot >= static_cast<int>(events.handlers.size())) return nullptr;
    return &events.handlers[static_cast<size_t>(slot)];
}

// Fills the work values for one event of the class's row. Answers 0, or the error of an argument that
// could not be made (a full heap). No handler leaves w.handler False.
int Fetch(Work& w, const ClassEvents& events, int slot, int subParam) {
    const Value* handler = HandlerOf(events, slot, subParam);
    if (handler == nullptr) return 0;
    int code =
        events.argument != nullptr ? events.argument(slot, subParam, &w.arg) : ValueSetInt(&w.arg, subParam);
    if (code == 0) code = ValueCopy(&w.handler, handler);
    return code;
}

template <class Visit> void ForEachClass(Visit visit) {
    const ClassTable& table = InstalledClassTable();
    for (auto classes : {table.statics, table.instances})
        for (const ClassBinding* c : classes)
            if (c != nullptr) visit(*c);
}

} // namespace

const ClassBinding* EventClass(std::string_view tableName) {
    const ClassBinding* found = nullptr;
    ForEachClass([&](const ClassBinding& c) {
        if (found == nullptr && c.events != nullptr && c.events->tableName == tableName) found = &c;
    });
    return found;
}

void InstallEventTrace(const EventTrace& trace) {
    gTrace = trace;
}

// ---- the queue and the loop ----

void ClearEventQueue(int n) {
    int32_t reserved = 0, msgId = 0, evId = 0, subParam = 0;
    for (int taken = 0; n == 0 || taken < n; ++taken) {
        if (qxEventCount() <= 0) return;
        // A queue that counts events but will not hand them over cannot be emptied: stop rather
        // than spin.
        if (qxEventGet(1, &reserved, &msgId, &evId, &subParam) != 0) return;
    }
}

int DeliverEvents(bool drain) {
    EventState& s = gEventState;
    if (s.nestCount == 0 && Tracing() && gTrace.begin != nullptr) gTrace.begin();
    ++s.nestCount;
    Work w;
    int result = 0;
    while (s.loopActive != 0) {
        if (drain && qxEventCount() == 0) break;
        int32_t reserved = 0, msgId = 0, evId = 0, subParam = 0;
        if (qxEventGet(0, &reserved, &msgId, &evId, &subParam) != 0) continue;
        if (Tracing()) {
            char line[80];
            int n = std::snprintf(line, sizeof line, "EVENT:[msg_id]%d [ev_id]%d [sub_param]%d", msgId, evId,
                                  subParam);
            Trace(line, n);
        }
        int slot = 0, row = 0;
        if (!FindEventRow(msgId, evId, subParam, &slot, &row)) continue;
        const ClassBinding* owner = EventClass(kEventTable[row].className);
        const ClassEvents* events = owner != nullptr ? owner->events : nullptr;
        w.Release();
        if (events != nullptr) {
            if (int code = Fetch(w, *events, slot, subParam); code != 0) {
                result = code;
                break;
            }
        }
        if (w.handler.type == VT_FALSE) {
            Trace(kCrossMark, 4);
        } else if (events->beforeDelivery == nullptr || events->beforeDelivery(evId, subParam, drain)) {
            Trace(kCircleMark, 4);
            if (int code = CallScriptFunction1(&w.handler, &w.ret, &w.arg); code != 0) {
                result = code;
                break;
            }
        } else {
            Trace(kCrossMark, 4);
        }
        if (events != nullptr && events->afterDelivery != nullptr) events->afterDelivery(evId, subParam);
    }
    w.Release();
    s.loopActive = 1;
    --s.nestCount;
    return result;
}

int RaiseEvents(Value* result, const char* methodName) {
    EventState& s = gEventState;
    size_t length = strnlen(methodName, kFuncnameMax);
    std::memcpy(s.inFuncname, methodName, length);
    s.inFuncname[length] = '\0';
    s.nameEmpty = 0;
    if (int code = ValueSetString(result, "EVENT_RAISED"); code != 0) return code;
    return DeliverEvents(true);
}

// ---- state ----

void InitializeEventState() {
    EventState& s = gEventState;
    s.senderNumber = 0;
    s.senderText[0] = '\0';
    s.senderTextLength = 0;
    s.noNumber = 1;
    s.noText = 1;
    s.inFuncname[0] = '\0';
    s.nameEmpty = 1;
    s.loopActive = 1;
}

void ResetEventsForProgramStart() {
    // The heap these values lived in is laid out anew: they are dropped, not released. What else a
    // class drops at a program start (its timers, its flags) its own hook does.
    ForEachClass([](const ClassBinding& c) {
        if (c.lifecycle.programStart != nullptr) c.lifecycle.programStart();
        if (c.events != nullptr)
            for (Value& v : c.events->handlers)
                v = Value{};
    });
    InitializeEventState();
    gEventState.nestCount = 0;
    ClearEventQueue(0);
}
