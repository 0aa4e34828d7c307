// LCD: the display's status line, backlight and blinking.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kLcdProperties[] = {
    Property(0, "status"),           Property(1, "statusClock"),      Property(2, "update"),
    Property(3, "statusInfo"),       Property(4, "backLightMode"),    Property(5, "backLightNormal"),
    Property(6, "backLightStandby"), Property(7, "backLightTimer"),   Property(8, "enableTouchPanel"),
    Property(9, "volume"),           Property(10, "onTime"),          Property(11, "offTime"),
    Property(12, "loopCount"),       Property(13, "synchronization"),
};
constexpr Member kLcdMethods[] = {
    Method(0, "Initialize", 0),
    Method(1, "Blink", 0),
    Method(2, "BlinkStop", 0),
};

} // namespace

extern const ClassBinding kLCDClass = {ClassKind::Static, 47,         169, 12000, 14, 3, "LCD", true,
                                       kLcdProperties,    kLcdMethods};
