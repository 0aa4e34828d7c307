// RemoteFile: file requests to the host server.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kRemoteFileProperties[] = {
    Property(0, "path"),           Property(1, "name"),          Property(2, "currentPos"),
    ReadOnlyProperty(3, "result"), ReadOnlyProperty(4, "error"),
};
constexpr Member kRemoteFileMethods[] = {
    Method(0, "Initialize", 0), Method(1, "Gets", 1),    Method(2, "Puts", 2),    Method(3, "Read", 1),
    Method(4, "Write", 2),      Method(5, "PutFile", 2), Method(6, "GetFile", 2), Method(7, "SetOption", 2),
    Method(8, "GetOption", 2),  Method(9, "Retry", 0),
};

} // namespace

extern const ClassBinding kRemoteFileClass =
    BindClass(ClassOf::RemoteFile, kRemoteFileProperties, kRemoteFileMethods);
