// PPP: dial-up settings. It has no methods: every method call answers -1.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kPppProperties[] = {
    Property(0, "telNumber"), Property(1, "username"), Property(2, "password"),     Property(3, "pap"),
    Property(4, "chap"),      Property(5, "timeOut"),  Property(6, "enableHangUp"),
};

} // namespace

extern const ClassBinding kPPPClass = BindClass(ClassOf::PPP, kPppProperties, {});
