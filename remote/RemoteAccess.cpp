// RemoteAccess: requests to the host server about the application itself.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

// Host requests.
constexpr Member kRemoteAccessProperties[] = {
    Property(0, "enable"),
    ReadOnlyProperty(1, "fileVersion"),
    ReadOnlyProperty(2, "fileTitle"),
    Property(3, "enableTAT"),
    ReadOnlyProperty(4, "error"),
    Property(5, "timeOut"),
    Property(6, "timeOutFile"),
    Property(7, "syncTime"),
};
constexpr Member kRemoteAccessMethods[] = {
    Method(0, "Initialize", 0), Method(1, "FindTrouble", 0), Method(2, "UpdateApp", 0),
    Method(3, "GetTAT", 1),     Method(4, "WaitFT", 1),
};

} // namespace

extern const ClassBinding kRemoteAccessClass =
    BindClass(ClassOf::RemoteAccess, kRemoteAccessProperties, kRemoteAccessMethods);
