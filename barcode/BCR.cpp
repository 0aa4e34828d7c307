// BCR: the barcode reader object.
// Its handlers are not built yet, except its event-handler properties (kept with the runtime's
// events): the other members answer -1 until they land.
#include "runtime/Events.h"
#include "vm/ClassBinding.h"

namespace {

// BCR. `data` is read-only to scripts although its handler also takes an assignment. SetAction's
// outcome may be left out by the script; the catalogue counts it.
constexpr Member kBcrProperties[] = {
    Property(0, "lastType"),
    Property(1, "compareCount"),
    Property(2, "timeOut"),
    Property(3, "ignoreIdentical"),
    Property(4, "reverse"),
    Property(5, "scanWidth"),
    Property(6, "trigger"),
    ReadOnlyProperty(7, "data"),
    Property(8, "scanType2D"),
    ReadOnlyProperty(9, "count"),
    Property(10, "inverse"),
    ReadOnlyProperty(11, "quality"),
    ReadOnlyProperty(12, "extraType"),
    Property(13, "filterLevel"),
    Property(14, "rinforcement"),
    Property(15, "scanTimeOut"),
    Property(16, "autoScanMode"),
    Property(17, "onScanComplete", GetEventHandler, SetEventHandler),
    Property(18, "onScanTimeout", GetEventHandler, SetEventHandler),
    Property(19, "onScanError", GetEventHandler, SetEventHandler),
    Property(20, "codeLink"),
    ReadOnlyProperty(21, "isCodeLink"),
    Property(22, "scanMode2D"),
    Property(23, "scanIllumination"),
    Property(24, "KZV"),
    Property(25, "scanFilterMode"),
    Property(26, "scanFilterParameter"),
    ReadOnlyProperty(27, "convertedData"),
    Property(28, "header"),
    Property(29, "terminator"),
    Property(30, "replace"),
    ReadOnlyProperty(31, "composite"),
    Property(32, "focusMode"),
    Property(33, "focusPosAF"),
    Property(34, "focusPosFixed"),
    Property(35, "laserMode"),
    Property(36, "liveViewDecoding"),
    Property(37, "distanceLED"),
    Property(38, "scanExtIllumination"),
    Property(39, "scanExtTargetBrightness"),
    Property(40, "extAttachment"),
    Property(41, "threeDMode"),
    Property(42, "scanExtLowDirection"),
};
constexpr Member kBcrMethods[] = {
    Method(0, "Initialize", 0),       Method(1, "CheckDigit", 3),     Method(2, "GetPict", 1),
    Method(3, "GetData", 1),          Method(4, "GetQRData", 1),      Method(5, "Input", 0),
    Method(6, "SetFullDetection", 3), Method(7, "SetAction", 2),      Method(8, "GetHeader", 0),
    Method(9, "SetHeader", 2),        Method(10, "GetTerminator", 0), Method(11, "SetTerminator", 2),
    Method(12, "GetReplace", 1),      Method(13, "SetReplace", 2),
};

} // namespace

extern const ClassBinding kBCRClass = {ClassKind::Static, 17,         117, 2400, 43, 14, "BCR", true,
                                       kBcrProperties,    kBcrMethods};
