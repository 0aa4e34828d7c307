// Events as the runtime delivers them: the event table, the delivery loop (Event.Wait and the drain
// after an interrupted blocking call), and the handler values scripts store in event properties.
//
// Where handler values live: the runtime owns the handler arrays of every class that has event
// properties (one array per family, sized as the classes define them), because the delivery loop
// below must reach them and the classes sit in layers above it. A class binds its event properties
// to GetEventHandler / SetEventHandler, which find the family and the slot from the class index and
// the property number (one table in EventLoop.cpp). What lives inside per-object records of upper
// layers (widget records, the reader's scanned data, the trace port) is reached through the
// EventSources hooks, which those layers install when they are built; until then the hooks are
// empty and their events are dropped as events without a handler.
#pragma once
#include "vm/ClassBinding.h"
#include "vm/Value.h"

#include <cstdint>
#include <string_view>

enum class EventFamily : uint8_t { BCR, Key, Handy, Network, WLAN, Bluetooth, Socket, Event, Timer };
constexpr int kEventFamilies = 9;
constexpr int kTimerCount = 8; // timer numbers 1 to 8

// The handler array of a family: slot 0 up. Null for a slot the family does not have.
Value* EventHandlerSlot(EventFamily family, int slot);
int EventHandlerCount(EventFamily family);
// Empties a family's handlers (the classes' Initialize methods), releasing their values.
void ClearEventHandlers(EventFamily family);

// Member handlers for event properties: the value is copied both ways. The Network family also
// keeps a present flag per slot, set by an assignment (it routes link events, see FindEventRow).
int GetEventHandler(MemberCall& call);
int SetEventHandler(MemberCall& call);
bool NetworkHandlerPresent(int slot);

// Key.onPress is delivered only for keys in this mask (kept here for the Key class).
uint32_t EventKeyMask();
void SetEventKeyMask(uint32_t mask);

// Hooks for what upper layers hold. Any of them may be null.
struct EventSources {
    // The widget record whose id is `id`: its 13 handler values, its name text and its type.
    bool (*findWidget)(int id, Value** handlers, const char** name, int* nameLength, int* type);
    // The id of the first widget record whose name equals `name`; 0 when none.
    int (*widgetIdByName)(std::string_view name);
    // Before BCR.onScanComplete runs: read the scanned data into the BCR object.
    void (*fetchScanData)();
    // After a focus-in event of a widget of type 1 or 2: re-apply the reader options for it.
    void (*afterWidgetFocusIn)(int id, int type);
    // The event trace of Utility.eventWatch: traceActive answers whether it is on, traceBegin opens
    // its port (the outermost loop starts), traceWrite sends bytes.
    bool (*traceActive)();
    void (*traceBegin)();
    void (*traceWrite)(const char* bytes, int length);
};
// Sets the hooks that are not null in `sources`; the others stay as they were.
void InstallEventSources(const EventSources& sources);
// Removes every hook (tests).
void ClearEventSources();
// widgetIdByName through the hook: 0 when no widget has the name (or none exist yet).
int EventWidgetIdByName(std::string_view name);

// The event table's rows: 37 rows and an end row whose msgId is -1.
#pragma pack(push, 1)
struct EventRow {
    int16_t msgId;
    char className[20];
    char eventName[26];
    int16_t slot;
    int16_t evId;
    int16_t subParam;
};
#pragma pack(pop)
static_assert(sizeof(EventRow) == 54, "an event table row is 54 bytes");
constexpr int kEventRows = 37;
extern const EventRow kEventTable[kEventRows + 1];

// The link-kind words carried by link events, by code 0 to 9; -1 for another word.
int LinkKindCode(std::string_view word);
const char* LinkKindWord(int code); // null outside 0 to 9

bool FindEventByName(std::string_view className, std::string_view eventName, int* msgId, int* evId);
bool FindEventRow(int msgId, int evId, int subParam, int* slot, int* row);
// n = 0: empties the queue; n > 0: takes at most n events.
void ClearEventQueue(int n);
// Called by a blocking method whose platform call was interrupted by events: its result becomes
// "EVENT_RAISED" and the queued events are handled at once. Answers the delivery's result (0, or the
// run-time error of a failing handler, which becomes the method's error).
int RaiseEvents(Value* result, const char* methodName);
// The delivery loop: wait mode (Event.Wait) takes events until Event.Exit; drain mode stops when the
// queue is empty and never delivers key events. 0, or the first failing handler call's result.
int DeliverEvents(bool drain);

// The state the Event class shows.
constexpr int kSenderTextMax = 255;
constexpr int kFuncnameMax = 100;
struct EventState {
    int16_t loopActive = 1;
    int16_t nestCount = 0;
    double senderNumber = 0;
    char senderText[kSenderTextMax + 1] = {};
    int senderTextLength = 0;
    int16_t noNumber = 1;
    int16_t noText = 1;
    char inFuncname[kFuncnameMax + 1] = {};
    int16_t nameEmpty = 1;
};
extern EventState gEventState;

// Event.Initialize's part of the state: sender and interrupted name cleared, loopActive = 1.
void InitializeEventState();
// A program starts: handlers dropped (the heap they lived in is gone), the event state as after
// Initialize, no loop running, the queue emptied. (The key mask belongs to the Key object, which
// the objects' own initialisation resets.)
void ResetEventsForProgramStart();
