// BiCom: the two-way serial link.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kBiComProperties[] = {
    Property(0, "header"),  Property(1, "terminator"), Property(2, "checkSum"),      Property(3, "formatLen"),
    Property(4, "timeOut"), Property(5, "timeOut2"),   ReadOnlyProperty(6, "error"),
};
// Connect takes three arguments, any of which may be False.
constexpr Member kBiComMethods[] = {
    Method(0, "Connect", 3),
    Method(1, "Disconnect", 0),
    Method(2, "Send", 2),
};

} // namespace

extern const ClassBinding kBiComClass = BindClass(ClassOf::BiCom, kBiComProperties, kBiComMethods);
