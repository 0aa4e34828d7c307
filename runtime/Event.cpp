// Event: the event loop as the script sees it.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kEventProperties[] = {
    Property(0, "sender"),         ReadOnlyProperty(1, "nestCount"),  Property(2, "onUserEvent"),
    Property(3, "resumeEventQue"), ReadOnlyProperty(4, "inFuncname"), ReadOnlyProperty(5, "count"),
};
constexpr Member kEventMethods[] = {
    Method(0, "Initialize", 0),   Method(1, "Wait", 0),  Method(2, "Exit", 0),
    Method(3, "Clear", 0),        Method(4, "Throw", 2), Method(5, "SetEventMode", 3),
    Method(6, "GetEventMode", 2),
};

} // namespace

extern const ClassBinding kEventClass = {ClassKind::Static, 53,           152, 9000, 6, 7, "Event", true,
                                         kEventProperties,  kEventMethods};
