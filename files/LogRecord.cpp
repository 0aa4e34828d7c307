// LogRecord: the log record file the platform keeps.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kLogRecordProperties[] = {
    Property(0, "name"),     Property(1, "separator"), ReadOnlyProperty(2, "recordCount"),
    Property(3, "fieldNum"), Property(4, "header"),
};
constexpr Member kLogRecordMethods[] = {
    Method(0, "Initialize", 0), Method(1, "Read", 1),
    Method(2, "Append", 0),     Method(3, "Delete", 1),
    Method(4, "Modify", 1),     Method(5, "GetData", 1),
    Method(6, "SetData", 2),    Method(7, "SetLogHeaderType", 1),
};

} // namespace

extern const ClassBinding kLogRecordClass = {
    ClassKind::Static, 29, 130, 5300, 5, 8, "LogRecord", true, kLogRecordProperties, kLogRecordMethods};
