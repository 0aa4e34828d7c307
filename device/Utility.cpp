// Utility: dates, CRCs, conversions, sorting, switching applications.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kUtilityProperties[] = {
    Property(0, "retctrl"),
    Property(1, "eventWatch"),
    Property(2, "userFuncAddress"),
    ReadOnlyProperty(3, "userFuncOutStr"),
};
constexpr Member kUtilityMethods[] = {
    Method(0, "Initialize", 0),
    Method(1, "AddDate", 2),
    Method(2, "DiffDate", 2),
    Method(3, "Han2Zen", 1),
    Method(4, "Sort", 3),
    Method(5, "SetGaiji", 2),
    Method(6, "MbCheck", 2),
    Method(7, "ChangeApplication", 1),
    Method(8, "CalcCRC_HEX", 5),
    Method(9, "CalcCRC", 5),
    Method(10, "Bin2HexChar", 1),
    Method(11, "HexChar2Bin", 1),
    Method(12, "Dmy1", 2),
    Method(13, "Dmy2", 3),
    Method(14, "Dmy3", 3),
    Method(15, "Dmy4", 2),
    Method(16, "Dmy5", 0),
    Method(17, "Dmy6", 0),
    Method(18, "Dmy7", 0),
    Method(19, "Dmy8", 0),
    Method(20, "ProcUserFunction", 5),
    Method(21, "LoadUserFunction", 1),
    Method(22, "StartExe", 3),
};

} // namespace

extern const ClassBinding kUtilityClass = {
    ClassKind::Static, 34, 135, 6100, 4, 23, "Utility", true, kUtilityProperties, kUtilityMethods};
