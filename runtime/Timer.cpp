// Timer: the script's timers, named by their tags.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kTimerProperties[] = {
    ReadOnlyProperty(0, "timerCount"),
    Property(1, "onTimer"),
};
constexpr Member kTimerMethods[] = {
    Method(0, "Set", 1),
    Method(1, "Kill", 0),
};

} // namespace

extern const ClassBinding kTimerClass = {
    ClassKind::Instance, 2, 154, 22000, 2, 2, "Timer", true, kTimerProperties, kTimerMethods};
