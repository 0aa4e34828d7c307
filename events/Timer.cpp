// Timer: the script's eight timers, named by their tags ("1" to "8"). Each timer number has a handler
// and a stopped flag; an expiry arrives as the event (1, 1, number) and reaches the handler of that
// number through the delivery loop.
#include "events/Timer.h"
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstdint>

namespace {

// 1 = not running.
int16_t gStopped[kTimerCount] = {1, 1, 1, 1, 1, 1, 1, 1};
Value gOnTimer[kTimerCount];

// The event's sender is the timer number.
Value* HandlerOfTimer(int, int number) {
    return number >= 1 && number <= kTimerCount ? &gOnTimer[number - 1] : nullptr;
}

// The timer number of the call's tag; 0 when the tag is not a number from 1 to 8.
int TimerNumber(const MemberCall& call) {
    int32_t number = 0;
    if (qxStrToInt(call.Tag(), &number) != 0 || number < 1 || number > kTimerCount) return 0;
    return number;
}

// A tag that names no timer is reported under one context, whatever the member.
int BadTag(MemberCall& call) {
    return call.Fail(-1, "Timer:TIMER_ID");
}

int GetTimerCount(MemberCall& call) {
    if (TimerNumber(call) == 0) return BadTag(call);
    int running = 0;
    for (int16_t stopped : gStopped)
        running += stopped == 0 ? 1 : 0;
    return ValueSetInt(call.Result(), running);
}

int GetOnTimer(MemberCall& call) {
    int number = TimerNumber(call);
    if (number == 0) return BadTag(call);
    return ValueCopy(call.Result(), &gOnTimer[number - 1]);
}

int SetOnTimer(MemberCall& call) {
    int number = TimerNumber(call);
    if (number == 0) return BadTag(call);
    return ValueCopy(&gOnTimer[number - 1], call.Assigned());
}

// The interval is in tens of milliseconds; the platform counts milliseconds.
int Set(MemberCall& call) {
    int number = TimerNumber(call);
    if (number == 0) return BadTag(call);
    // A bad interval is a failed runtime check, whatever the conversion said.
    int32_t interval = 0;
    if (!call.Given(0) || ValueToNumber(call.Arg(0), &interval) != 0) return call.Fail(-1);
    // Ten times an interval beyond 214748364 does not fit the platform's argument.
    int64_t platformInterval = int64_t{interval} * 10;
    if (platformInterval > INT32_MAX || platformInterval < INT32_MIN) return call.Fail(-1);
    if (qxTimerSet(number, static_cast<int>(platformInterval), 1) == 0) {
        gStopped[number - 1] = 0;
        ValueSetTrue(call.Result());
    } else {
        ValueSetFalse(call.Result());
    }
    return 0;
}

int Kill(MemberCall& call) {
    int number = TimerNumber(call);
    if (number == 0) return BadTag(call);
    (void)qxTimerKill(number);
    gStopped[number - 1] = 1;
    return 0;
}

constexpr Member kTimerProperties[] = {
    ReadOnlyProperty(0, "timerCount", GetTimerCount)
        .Doc("number", "How many of the eight timers are running."),
    Property(1, "onTimer", GetOnTimer, SetOnTimer)
        .Doc("handler", "Function called each time this timer runs out; it receives the timer number."),
};
constexpr Member kTimerMethods[] = {
    Method(0, "Set", 1, Set)
        .Doc("interval", "True when the timer started, else False",
             "Starts the timer (the object's tag is its number, 1 to 8) to run out every interval tens of "
             "milliseconds: Set(50) fires every half second."),
    Method(1, "Kill", 0, Kill).Doc("", "False", "Stops the timer."),
};

} // namespace

void ResetTimers() {
    for (int i = 0; i < kTimerCount; ++i) {
        if (gStopped[i] == 0) (void)qxTimerKill(i + 1);
        gStopped[i] = 1;
        gOnTimer[i] = Value{};
    }
}

bool TimerRunning(int number) {
    return number >= 1 && number <= kTimerCount && gStopped[number - 1] == 0;
}

constexpr ClassEvents kTimerEvents = {
    .tableName = "Timer", .firstProperty = 1, .findHandler = HandlerOfTimer};
extern const ClassBinding kTimerClass =
    BindClass(ClassOf::Timer, kTimerProperties, kTimerMethods,
              {.lifecycle = {.programStart = ResetTimers}, .events = &kTimerEvents});
