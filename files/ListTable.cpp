// ListTable: a table of texts in memory. It has no properties: every property number is accepted
// and does nothing.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kListTableMethods[] = {
    Method(0, "CreateList", 0), Method(1, "DeleteList", 1), Method(2, "Add", 3),
    Method(3, "AddList", 3),    Method(4, "Remove", 2),     Method(5, "Count", 1),
    Method(6, "Set", 4),        Method(7, "Get", 3),        Method(8, "Find", 3),
    Method(9, "SetValue", 3),   Method(10, "GetValue", 2),  Method(11, "ExecMethod", 2),
};

} // namespace

extern const ClassBinding kListTableClass =
    BindClass(ClassOf::ListTable, {}, kListTableMethods, {.unlistedProperties = Unlisted::Accepted});
