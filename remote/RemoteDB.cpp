// RemoteDB: database requests to the host server.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kRemoteDbProperties[] = {
    Property(0, "databaseName"),
    Property(1, "tableName"),
    Property(2, "keyFieldNum"),
    Property(3, "newFieldNum"),
    ReadOnlyProperty(4, "resultFieldNum"),
    Property(5, "htFileName"),
    Property(6, "index"),
    Property(7, "operator"),
    Property(8, "data"),
    ReadOnlyProperty(9, "result"),
    ReadOnlyProperty(10, "error"),
};
constexpr Member kRemoteDbMethods[] = {
    Method(0, "Initialize", 0), Method(1, "SetData", 2),   Method(2, "GetData", 2), Method(3, "Exec", 1),
    Method(4, "SetOption", 2),  Method(5, "GetOption", 2), Method(6, "ExecSQL", 1), Method(7, "Retry", 0),
};

} // namespace

extern const ClassBinding kRemoteDBClass =
    BindClass(ClassOf::RemoteDB, kRemoteDbProperties, kRemoteDbMethods);
