// Key: key functions, key masks and the key backlight.
// Its handlers are not built yet, except its event-handler properties (kept with the runtime's
// events): the other members answer -1 until they land.
#include "runtime/Events.h"
#include "vm/ClassBinding.h"

namespace {

constexpr Member kKeyProperties[] = {
    Property(0, "leftKey"),      Property(1, "rightKey"),
    Property(2, "minusKey"),     Property(3, "f1Key"),
    Property(4, "f2Key"),        Property(5, "f3Key"),
    Property(6, "maskKey"),      Property(7, "onPress", GetEventHandler, SetEventHandler),
    Property(8, "keyBacklight"),
};
constexpr Member kKeyMethods[] = {
    Method(0, "Initialize", 0),
    Method(1, "SetVolume", 1),
};

} // namespace

extern const ClassBinding kKeyClass = {ClassKind::Static, 48,         153, 3300, 9, 2, "Key", true,
                                       kKeyProperties,    kKeyMethods};
