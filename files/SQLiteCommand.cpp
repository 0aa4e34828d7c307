// SQLiteCommand: statements on the SQL database. It has no properties: every property number is
// accepted and does nothing.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kSqliteCommandMethods[] = {
    Method(0, "Create", 1),          Method(1, "Delete", 1),        Method(2, "SetCommandText", 2),
    Method(3, "ExecuteNonQuery", 1), Method(4, "ExecuteReader", 1), Method(5, "SetParam", 3),
    Method(6, "ResetParam", 1),      Method(7, "Read", 1),          Method(8, "Value", 2),
    Method(9, "ValueCount", 1),
};

} // namespace

extern const ClassBinding kSQLiteCommandClass =
    BindClass(ClassOf::SQLiteCommand, {}, kSqliteCommandMethods, {.unlistedProperties = Unlisted::Accepted});
