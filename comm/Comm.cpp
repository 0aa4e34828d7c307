// Comm: file transfer with a host PC.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kCommProperties[] = {
    Property(0, "deviceId"),
    Property(1, "resultFileName"),
    Property(2, "timeOut"),
    Property(3, "cancelKey"),
    ReadOnlyProperty(4, "error"),
    ReadOnlyProperty(5, "quQueryFileVersion"),
    ReadOnlyProperty(6, "quQueryFileTitle"),
    ReadOnlyProperty(7, "quQueryFileName"),
    Property(8, "transMode"),
};
constexpr Member kCommMethods[] = {
    Method(0, "Initialize", 0),       Method(1, "Listen", 0),           Method(2, "Connect", 0),
    Method(3, "Disconnect", 0),       Method(4, "PutFile", 2),          Method(5, "GetFile", 2),
    Method(6, "PutLogFiles", 1),      Method(7, "QuQuery", 1),          Method(8, "DeleteFile", 1),
    Method(9, "RenameFile", 2),       Method(10, "CompressFile", 3),    Method(11, "UnCompressFile", 2),
    Method(12, "PutFileCompress", 2), Method(13, "GetFileCompress", 2), Method(14, "SystemUpdate", 3),
    Method(15, "SystemCheck", 1),
};

} // namespace

extern const ClassBinding kCommClass = BindClass(ClassOf::Comm, kCommProperties, kCommMethods);
