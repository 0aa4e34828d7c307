// The input objects: InputString, InputDecimal, InputDate and InputByList.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

// Input objects.
constexpr Member kInputStringProperties[] = {
    Property(0, "data"),          Property(1, "posx"),           Property(2, "posy"),
    Property(3, "multiColumn"),   Property(4, "inputAreaSize"),  Property(5, "maxLength"),
    Property(6, "minLength"),     Property(7, "enableKeyInput"), Property(8, "scanMode"),
    Property(9, "font"),          Property(10, "reverse"),       Property(11, "shift"),
    Property(12, "useEdit"),      Property(13, "editTitle"),     Property(14, "initErase"),
    Property(15, "escapeInput"),  Property(16, "coordinate"),    Property(17, "passwordMode"),
    Property(18, "shiftPattern"), Property(19, "initBufClear"),
};
constexpr Member kInputMethods[] = {
    Method(0, "Initialize", 0),
    Method(1, "Exec", 0),
};
constexpr Member kInputDecimalProperties[] = {
    Property(0, "data"),          Property(1, "posx"),          Property(2, "posy"),
    Property(3, "multiColumn"),   Property(4, "inputAreaSize"), Property(5, "maxValue"),
    Property(6, "minValue"),      Property(7, "font"),          Property(8, "reverse"),
    Property(9, "useCalculator"), Property(10, "decimal"),      Property(11, "initErase"),
    Property(12, "escapeInput"),  Property(13, "coordinate"),
};
constexpr Member kInputDateProperties[] = {
    Property(0, "data"), Property(1, "posx"), Property(2, "posy"),
    Property(3, "font"), Property(4, "step"), Property(5, "coordinate"),
};
constexpr Member kInputByListProperties[] = {
    Property(0, "data"),     Property(1, "posx"),      Property(2, "posy"),
    Property(3, "font"),     Property(4, "reverse"),   Property(5, "row"),
    Property(6, "fileName"), Property(7, "separator"), Property(8, "coordinate"),
};

} // namespace

extern const ClassBinding kInputStringClass =
    BindClass(ClassOf::InputString, kInputStringProperties, kInputMethods);
extern const ClassBinding kInputDecimalClass =
    BindClass(ClassOf::InputDecimal, kInputDecimalProperties, kInputMethods);
extern const ClassBinding kInputDateClass =
    BindClass(ClassOf::InputDate, kInputDateProperties, kInputMethods);
extern const ClassBinding kInputByListClass =
    BindClass(ClassOf::InputByList, kInputByListProperties, kInputMethods);
