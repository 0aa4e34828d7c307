// The delivery loop and the handler values it calls. Events are never looked at between
// instructions: only Event.Wait (wait mode) and a blocking method that an event interrupted (drain
// mode) take them off the platform's queue, find their table row and call the script's handler.
#include "runtime/Events.h"

#include "vm/Interpreter.h"
#include "vm/MemberContext.h"
#include "zivov.h"

#include <cstdio>
#include <cstring>

EventState gEventState;

namespace {

struct Family {
    int count;
    Value* slots;
};

Value gBCR[3], gKey[1], gHandy[5], gNetwork[4], gWLAN[3], gBluetooth[3], gSocket[2], gUserEvent[1],
    gTimer[kTimerCount];
bool gNetworkPresent[4];
uint32_t gKeyMask;
EventSources gSources;

// In EventFamily order.
const Family kFamilies[kEventFamilies] = {
    {3, gBCR},       {1, gKey},    {5, gHandy},     {4, gNetwork},         {3, gWLAN},
    {3, gBluetooth}, {2, gSocket}, {1, gUserEvent}, {kTimerCount, gTimer},
};

// Static classes whose event properties are a run of property numbers starting at `first`.
struct EventProperties {
    int16_t classIndex;
    EventFamily family;
    int16_t first;
};
constexpr EventProperties kEventProperties[] = {
    {17, EventFamily::BCR, 17},     {48, EventFamily::Key, 7},   {35, EventFamily::Handy, 21},
    {49, EventFamily::Network, 18}, {50, EventFamily::WLAN, 21}, {51, EventFamily::Bluetooth, 8},
    {40, EventFamily::Socket, 5},   {53, EventFamily::Event, 2},
};

Value* SlotOf(const MemberCall& call, EventFamily* family) {
    if (call.IsInstance()) return nullptr;
    for (const EventProperties& p : kEventProperties) {
        if (p.classIndex != call.Class().index) continue;
        *family = p.family;
        return EventHandlerSlot(p.family, call.Index() - p.first);
    }
    return nullptr;
}

const Family& Of(EventFamily family) {
    return kFamilies[static_cast<int>(family)];
}

// ---- the trace of Utility.eventWatch ----

bool Tracing() {
    return gSources.traceActive != nullptr && gSources.traceWrite != nullptr && gSources.traceActive();
}

void Trace(const char* bytes, int length) {
    if (Tracing()) gSources.traceWrite(bytes, length);
}

constexpr char kCrossMark[] = "\x81\x7E\r\n";  // not delivered
constexpr char kCircleMark[] = "\x81\x9B\r\n"; // delivered

// ---- one event's handler and argument ----

enum : int {
    kGroupHandy = 1,
    kGroupKey = 2,
    kGroupLink = 4,
    kGroupReader = 5,
    kGroupWidget = 8,
    kGroupUser = 999
};
constexpr int kTimerEvent = 1;
constexpr int kScanComplete = 1;
constexpr int kFocusIn = 1;
constexpr int kFirstWirelessRow = 20;
constexpr int kLastWirelessRow = 31;

struct Work {
    Value handler{};
    Value ret{};
    Value arg{};
    int widgetId = 0;
    int widgetType = -1;
    void Release() {
        ValueRelease(&handler);
        ValueRelease(&ret);
        ValueRelease(&arg);
        widgetId = 0;
        widgetType = -1;
    }
};

// The network argument: the link kinds a Network handler is told about by name.
const char* NetworkLinkText(int code) {
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7: return LinkKindWord(code);
    default: return "";
    }
}

// Fills the work values for one event. Answers 0, or the error of an argument that could not be
// made (a full heap).
int Fetch(Work& w, int msgId, int evId, int subParam, int slot, int row) {
    const Value* handler = nullptr;
    int code = 0;
    switch (msgId) {
    case kGroupUser:
        handler = EventHandlerSlot(EventFamily::Event, 0);
        code = ValueSetInt(&w.arg, subParam);
        break;
    case kGroupHandy:
        handler = evId == kTimerEvent ? EventHandlerSlot(EventFamily::Timer, subParam - 1)
                                      : EventHandlerSlot(EventFamily::Handy, slot);
        code = ValueSetInt(&w.arg, subParam);
        break;
    case kGroupKey:
        handler = EventHandlerSlot(EventFamily::Key, 0);
        code = ValueSetInt(&w.arg, subParam);
        break;
    case kGroupLink:
        if (row >= kFirstWirelessRow && row <= kLastWirelessRow) {
            bool wlan = subParam == 1 || subParam == 2;
            handler = EventHandlerSlot(wlan ? EventFamily::WLAN : EventFamily::Bluetooth, slot);
            code = ValueSetString(&w.arg, LinkKindWord(subParam));
        } else {
            handler = EventHandlerSlot(EventFamily::Network, slot);
            code = ValueSetString(&w.arg, NetworkLinkText(subParam));
        }
        break;
    case kGroupReader:
        handler = EventHandlerSlot(EventFamily::BCR, slot);
        ValueSetFalse(&w.arg);
        break;
    case kGroupWidget: {
        Value* handlers = nullptr;
        const char* name = nullptr;
        int nameLength = 0;
        int type = -1;
        if (gSources.findWidget != nullptr &&
            gSources.findWidget(subParam, &handlers, &name, &nameLength, &type)) {
            handler = &handlers[slot];
            w.widgetId = subParam;
            w.widgetType = type;
            code = ValueSetStringN(&w.arg, name, static_cast<int16_t>(nameLength));
        }
        break;
    }
    default: break;
    }
    if (handler != nullptr && code == 0) code = ValueCopy(&w.handler, handler);
    return code;
}

} // namespace

// ---- handler arrays ----

Value* EventHandlerSlot(EventFamily family, int slot) {
    const Family& f = Of(family);
    return slot >= 0 && slot < f.count ? &f.slots[slot] : nullptr;
}

int EventHandlerCount(EventFamily family) {
    return Of(family).count;
}

void ClearEventHandlers(EventFamily family) {
    const Family& f = Of(family);
    for (int i = 0; i < f.count; ++i)
        ValueRelease(&f.slots[i]);
    if (family == EventFamily::Network) std::memset(gNetworkPresent, 0, sizeof gNetworkPresent);
}

int GetEventHandler(MemberCall& call) {
    EventFamily family{};
    const Value* slot = SlotOf(call, &family);
    return slot == nullptr ? -1 : ValueCopy(call.Result(), slot);
}

int SetEventHandler(MemberCall& call) {
    EventFamily family{};
    Value* slot = SlotOf(call, &family);
    if (slot == nullptr) return -1;
    if (int code = ValueCopy(slot, call.Assigned()); code != 0) return code;
    if (family == EventFamily::Network) gNetworkPresent[slot - gNetwork] = true;
    return 0;
}

bool NetworkHandlerPresent(int slot) {
    return slot >= 0 && slot < 4 && gNetworkPresent[slot];
}

uint32_t EventKeyMask() {
    return gKeyMask;
}

void SetEventKeyMask(uint32_t mask) {
    gKeyMask = mask;
}

// Layers install their hooks independently and in any order: only the fields given replace what
// is there, so one layer's installation never drops another's.
void InstallEventSources(const EventSources& sources) {
    auto take = [](auto& field, auto given) {
        if (given != nullptr) field = given;
    };
    take(gSources.findWidget, sources.findWidget);
    take(gSources.widgetIdByName, sources.widgetIdByName);
    take(gSources.fetchScanData, sources.fetchScanData);
    take(gSources.afterWidgetFocusIn, sources.afterWidgetFocusIn);
    take(gSources.traceActive, sources.traceActive);
    take(gSources.traceBegin, sources.traceBegin);
    take(gSources.traceWrite, sources.traceWrite);
}

void ClearEventSources() {
    gSources = EventSources{};
}

int EventWidgetIdByName(std::string_view name) {
    return gSources.widgetIdByName != nullptr ? gSources.widgetIdByName(name) : 0;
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
    if (s.nestCount == 0 && Tracing() && gSources.traceBegin != nullptr) gSources.traceBegin();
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
        w.Release();
        if (int code = Fetch(w, msgId, evId, subParam, slot, row); code != 0) {
            result = code;
            break;
        }
        if (w.handler.type == VT_FALSE) {
            Trace(kCrossMark, 4);
        } else {
            bool delivered =
                msgId != kGroupKey || ((gKeyMask & static_cast<uint32_t>(subParam)) != 0 && !drain);
            if (msgId == kGroupReader && evId == kScanComplete && gSources.fetchScanData != nullptr)
                gSources.fetchScanData();
            if (delivered) {
                Trace(kCircleMark, 4);
                if (int code = CallScriptFunction1(&w.handler, &w.ret, &w.arg); code != 0) {
                    result = code;
                    break;
                }
            } else {
                Trace(kCrossMark, 4);
            }
        }
        if (msgId == kGroupWidget && evId == kFocusIn && (w.widgetType == 1 || w.widgetType == 2) &&
            gSources.afterWidgetFocusIn != nullptr)
            gSources.afterWidgetFocusIn(w.widgetId, w.widgetType);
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
    // The heap these values lived in is laid out anew: they are dropped, not released.
    for (const Family& f : kFamilies)
        for (int i = 0; i < f.count; ++i)
            f.slots[i] = Value{};
    std::memset(gNetworkPresent, 0, sizeof gNetworkPresent);
    InitializeEventState();
    gEventState.nestCount = 0;
    ClearEventQueue(0);
}
