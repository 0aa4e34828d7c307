// RemoteUD: user-defined requests to the host server.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kRemoteUdProperties[] = {
    Property(0, "type"),       Property(1, "pcPath"),         Property(2, "pcFileName"),
    Property(3, "htFileName"), ReadOnlyProperty(4, "result"), ReadOnlyProperty(5, "error"),
};
constexpr Member kRemoteUdMethods[] = {
    Method(0, "Initialize", 0), Method(1, "Exec", 0),  Method(2, "SetOption", 2),
    Method(3, "GetOption", 2),  Method(4, "Retry", 0),
};

} // namespace

extern const ClassBinding kRemoteUDClass =
    BindClass(ClassOf::RemoteUD, kRemoteUdProperties, kRemoteUdMethods);
