// Screen: text and graphics output on the display.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

// Screen. DrawLine's and DrawBox's colour may be left out by the script; the catalogue counts it.
constexpr Member kScreenProperties[] = {
    Property(0, "topPos"),
    Property(1, "posx"),
    Property(2, "posy"),
    Property(3, "font"),
    Property(4, "reverse"),
    Property(5, "fontSize"),
    Property(6, "multiColumn"),
    Property(7, "fontGapx"),
    Property(8, "fontGapy"),
    Property(9, "status"),
    Property(10, "statusClock"),
    Property(11, "update"),
    Property(12, "statusInfo"),
    Property(13, "coordinate"),
    Property(14, "foreColor"),
    Property(15, "backColor"),
    Property(16, "selectForeColor"),
    Property(17, "selectBackColor"),
    Property(18, "compatibleMode"),
    Property(19, "compatibleType"),
};
constexpr Member kScreenMethods[] = {
    Method(0, "Initialize", 0), Method(1, "Clear", 0),
    Method(2, "OutputText", 1), Method(3, "DrawLine", 5),
    Method(4, "DrawBox", 6),    Method(5, "Viewer", 4),
    Method(6, "Read", 1),       Method(7, "Write", 1),
    Method(8, "DrawCursor", 5), Method(9, "ConvertCoordinate", 2),
    Method(10, "Arc", 6),       Method(11, "Image", 6),
};

} // namespace

extern const ClassBinding kScreenClass = {
    ClassKind::Static, 25, 125, 4400, 20, 12, "Screen", true, kScreenProperties, kScreenMethods};
