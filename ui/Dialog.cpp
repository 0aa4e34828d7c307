// Dialog: menus, calendars and messages. It has no properties: every property number is accepted
// and does nothing.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

// AsyncMessage takes six arguments of which the fourth and fifth are not used.
constexpr Member kDialogMethods[] = {
    Method(0, "Menu", 4),    Method(1, "File", 0),         Method(2, "Calendar", 1),
    Method(3, "Message", 6), Method(4, "AsyncMessage", 6),
};

} // namespace

extern const ClassBinding kDialogClass = {
    ClassKind::Static, 54, 167, 10000, 0, 5, "Dialog", true, {}, kDialogMethods, Unlisted::Accepted};
