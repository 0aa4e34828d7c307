// The signal classes: Led, Vibration and Buzzer share their methods and most of their properties.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kLedProperties[] = {
    Property(0, "onTime"),          Property(1, "offTime"), Property(2, "loopCount"),
    Property(3, "synchronization"), Property(4, "color"),
};
constexpr Member kSignalMethods[] = {
    Method(0, "Initialize", 0),
    Method(1, "Exec", 0),
    Method(2, "Stop", 0),
};
constexpr Member kVibrationProperties[] = {
    Property(0, "onTime"),
    Property(1, "offTime"),
    Property(2, "loopCount"),
    Property(3, "synchronization"),
};
constexpr Member kBuzzerProperties[] = {
    Property(0, "onTime"),          Property(1, "offTime"), Property(2, "loopCount"),
    Property(3, "synchronization"), Property(4, "pitch"),   Property(5, "volume"),
};

} // namespace

extern const ClassBinding kLedClass = {ClassKind::Static, 18, 118, 3000, 5, 3, "Led", true, kLedProperties,
                                       kSignalMethods};
extern const ClassBinding kVibrationClass = {
    ClassKind::Static, 19, 119, 3100, 4, 3, "Vibration", true, kVibrationProperties, kSignalMethods};
extern const ClassBinding kBuzzerClass = {
    ClassKind::Static, 20, 120, 3200, 6, 3, "Buzzer", true, kBuzzerProperties, kSignalMethods};
