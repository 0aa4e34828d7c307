// Printer: the printer object and its drivers.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kPrinterProperties[] = {
    Property(0, "printerType"), Property(1, "portType"), Property(2, "baudRate"),
    Property(3, "cancelKey"),   Property(4, "id"),       Property(5, "ipAddress"),
    Property(6, "port"),        Property(7, "logOut"),   Property(8, "noModeChange"),
};
constexpr Member kPrinterMethods[] = {
    Method(0, "Initialize", 0),
    Method(1, "SendCommand", 1),
    Method(2, "CreateBMPCommand", 4),
};

} // namespace

extern const ClassBinding kPrinterClass = BindClass(ClassOf::Printer, kPrinterProperties, kPrinterMethods);
