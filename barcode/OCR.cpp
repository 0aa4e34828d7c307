// OCR: the optical character reader.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kOcrProperties[] = {
    Property(0, "enableType"),
    Property(1, "pattern"),
    Property(2, "adDigit"),
    Property(3, "dayExist"),
    Property(4, "oneDigitMD"),
    Property(5, "outDateFormat"),
    Property(6, "enableDispOnAlert"),
    Property(7, "enableBuzzerOnAlert"),
    Property(8, "enableVibrationOnAlert"),
    Property(9, "enableLedOnAlert"),
    ReadOnlyProperty(10, "isOCRAvailable"),
};
constexpr Member kOcrMethods[] = {
    Method(0, "Initialize", 0),    Method(1, "SetActionOnAlert", 1), Method(2, "GetActionOnAlert", 1),
    Method(3, "SetFormatInfo", 4), Method(4, "GetFormatInfo", 1),    Method(5, "SaveConfig", 2),
    Method(6, "LoadConfig", 1),
};

} // namespace

extern const ClassBinding kOCRClass = {ClassKind::Static, 59,         174, 16000, 11, 7, "OCR", true,
                                       kOcrProperties,    kOcrMethods};
