// SQLite: the SQL database. It has no properties: every property number is accepted and does
// nothing.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kSqliteMethods[] = {
    Method(0, "Open", 1),        Method(1, "Close", 1),        Method(2, "Execute", 2),
    Method(3, "GetErrorStr", 1), Method(4, "GetErrorCode", 1),
};

} // namespace

extern const ClassBinding kSQLiteClass =
    BindClass(ClassOf::SQLite, {}, kSqliteMethods, {.unlistedProperties = Unlisted::Accepted});
