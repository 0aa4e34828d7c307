// Drawing: lines, boxes, arcs and bitmaps.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kDrawingProperties[] = {
    Property(0, "lineColor"),     Property(1, "fillColor"),    Property(2, "lineWidth"),
    Property(3, "lineType"),      Property(4, "fontSize"),     Property(5, "underLine"),
    Property(6, "strikeThrough"), Property(7, "bold"),         Property(8, "transparent"),
    Property(9, "reverse"),       Property(10, "magnificate"), Property(11, "multiColumn"),
    Property(12, "fontGapx"),     Property(13, "fontGapy"),    Property(14, "targetCanvas"),
};
constexpr Member kDrawingMethods[] = {
    Method(0, "Initialize", 0), Method(1, "Text", 3), Method(2, "String", 3), Method(3, "Line", 4),
    Method(4, "Rectangle", 4),  Method(5, "Arc", 5),  Method(6, "Clear", 0),
};

} // namespace

extern const ClassBinding kDrawingClass = BindClass(ClassOf::Drawing, kDrawingProperties, kDrawingMethods);
