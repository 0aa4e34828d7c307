// UserObj: the application's own objects, kept in pools of slots.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kUserObjMethods[] = {
    Method(0, "Open", 0), Method(1, "Close", 0), Method(2, "Set", 2),   Method(3, "Get", 1),
    Method(4, "Exec", 1), Method(5, "Exec2", 2), Method(6, "Clear", 0),
};

} // namespace

extern const ClassBinding kUserObjClass = {
    ClassKind::Instance, 16, 171, 36000, 0, 7, "UserObj", true, {}, kUserObjMethods, Unlisted::Accepted};
