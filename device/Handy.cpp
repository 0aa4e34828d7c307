// Handy: the terminal itself (identity, clock, keys, power, system dialogs, alarms).
// Its handlers are not built yet, except its event-handler properties (kept with the runtime's
// events): the other members answer -1 until they land.
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "vm/SystemClass.h"

namespace {

// Handy: properties whose assignment is ignored or refused are marked read-only. Indexes 28,
// 32 to 43, 45 and 46 have no names.
constexpr Member kHandyProperties[] = {
    ReadOnlyProperty(0, "systemVersion"),
    ReadOnlyProperty(1, "version"),
    Property(2, "date"),
    Property(3, "time"),
    Property(4, "leftKey"),
    Property(5, "rightKey"),
    Property(6, "minusKey"),
    Property(7, "backLight"),
    Property(8, "backLightTimer"),
    Property(9, "autoPowerOff"),
    ReadOnlyProperty(10, "batteryLevel"),
    Property(11, "resumeOn"),
    ReadOnlyProperty(12, "fileVersion"),
    ReadOnlyProperty(13, "fileTitle"),
    Property(14, "enablePowerKey"),
    ReadOnlyProperty(15, "serialId"),
    Property(16, "wakeupOn"),
    Property(17, "id"),
    ReadOnlyProperty(18, "model"),
    Property(19, "language"),
    ReadOnlyProperty(20, "subBatteryLevel"),
    Property(21, "onResume", GetEventHandler, SetEventHandler),
    Property(22, "onCradle", GetEventHandler, SetEventHandler),
    Property(23, "onBatteryLevelChange", GetEventHandler, SetEventHandler),
    Property(24, "onUSBConnect", GetEventHandler, SetEventHandler),
    Property(25, "onCradleW", GetEventHandler, SetEventHandler),
    Property(26, "debugPort"),
    ReadOnlyProperty(27, "cradleStatus"),
    Property(29, "focusMoveMode"),
    Property(30, "colorPattern"),
    Property(31, "inputFixKey"),
    Property(44, "dfinfoMode"),
};
// ShowMenu/ShowMenu2: title, first item, three further items (False for none), start number.
constexpr Member kHandyMethods[] = {
    Method(0, "Initialize", 0),
    Method(1, "ShowContrastDialog", 1),
    Method(2, "ShowClickVolumeDialog", 1),
    Method(3, "ShowMessageBox", 2),
    Method(4, "ShowMenu", 6),
    Method(5, "ShowMenu2", 6),
    Method(kHandyDebugOut, "DebugOut", 1),
    Method(kHandyDebugIn, "DebugIn", 2),
    Method(8, "Wait", 2),
    Method(9, "KeyWait", 0),
    Method(10, "KeySense", 0),
    Method(11, "Reset", 0),
    Method(12, "ShowLineMessage", 4),
    Method(13, "KeyWaitEx", 2),
    Method(14, "GetTickCount", 0),
    Method(15, "SetApplicationSchedule", 4),
    Method(16, "KillApplicationSchedule", 1),
    Method(17, "SetAlarm", 5),
    Method(18, "KillAlarm", 1),
    Method(19, "PropertySave", 0),
    Method(20, "ShowScreenPassword", 6),
    Method(21, "ShowVolumeDialog", 1),
    Method(22, "GetTickCount1", 0),
    Method(23, "GetApplicationSchedule", 1),
    Method(24, "GetAlarm", 1),
    Method(25, "PhotoSave", 3),
    Method(26, "LiveView", 1),
    Method(27, "SetIllumination", 1),
    Method(28, "FirmUpdate", 0),
    Method(29, "LoadConfig", 1),
    Method(30, "SaveConfig", 2),
};

} // namespace

extern const ClassBinding kHandyClass = {
    ClassKind::Static, kHandyClassIndex, 136, 6200, 47, 31, "Handy", true, kHandyProperties, kHandyMethods};
