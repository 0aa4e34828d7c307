// The serial ports: Comm1, Comm2 and the Serial instances share one layout.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

// Comm1 and Comm2 share one layout: Serial's without `recvLength`.
constexpr Member kCommPortProperties[] = {
    Property(0, "enable"),  Property(1, "timeOut"), Property(2, "baudRate"),  Property(3, "stopBits"),
    Property(4, "dataLen"), Property(5, "parity"),  Property(6, "cancelKey"), ReadOnlyProperty(7, "error"),
};
constexpr Member kPortMethods[] = {
    Method(0, "Initialize", 0),
    Method(1, "Read", 1),
    Method(2, "Write", 1),
    Method(3, "Clear", 1),
};
constexpr Member kSerialProperties[] = {
    Property(0, "enable"),    Property(1, "timeOut"),       Property(2, "baudRate"),
    Property(3, "stopBits"),  Property(4, "dataLen"),       Property(5, "parity"),
    Property(6, "cancelKey"), ReadOnlyProperty(7, "error"), ReadOnlyProperty(8, "recvLength"),
};

} // namespace

extern const ClassBinding kComm1Class = BindClass(ClassOf::Comm1, kCommPortProperties, kPortMethods);
extern const ClassBinding kComm2Class = BindClass(ClassOf::Comm2, kCommPortProperties, kPortMethods);
extern const ClassBinding kSerialClass = BindClass(ClassOf::Serial, kSerialProperties, kPortMethods);
