// Events as the runtime delivers them: the event table, the delivery loop (Event.Wait and the drain
// after an interrupted blocking call) and the loop's state.
//
// Where handler values live: each class with event properties keeps its own, and says how the loop
// reaches them in its binding (`ClassEvents`, vm/ClassBinding.h). The loop finds the class of a table
// row by the row's class name among the installed classes, so the runtime names no class above it.
#pragma once
#include "vm/ClassBinding.h"
#include "vm/Value.h"

#include <cstdint>
#include <string_view>

constexpr int kTimerCount = 8; // timer numbers 1 to 8

// The installed class that takes the event table's rows of `tableName`; null when none does.
const ClassBinding* EventClass(std::string_view tableName);

// The event trace of Utility.eventWatch, installed by the class that owns it: active answers whether
// it is on, begin opens its port (the outermost loop starts), write sends bytes. Null fields: no trace.
struct EventTrace {
    bool (*active)() = nullptr;
    void (*begin)() = nullptr;
    void (*write)(const char* bytes, int length) = nullptr;
};
void InstallEventTrace(const EventTrace& trace);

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
// A program starts: the handlers of every class's `events.handlers` dropped (the heap they lived in
// is gone), the event state as after Initialize, no loop running, the queue emptied. (What classes
// keep beyond that, timers and the key mask, their own lifecycle hooks reset.)
void ResetEventsForProgramStart();
