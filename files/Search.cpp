// Search and Search2: two text searches over files.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

// Search and Search2 share one layout.
constexpr Member kSearchProperties[] = {
    Property(0, "name"),
    ReadOnlyProperty(1, "error"),
    Property(2, "separator"),
};
constexpr Member kSearchMethods[] = {
    Method(0, "Initialize", 0), Method(1, "GetFirst", 2), Method(2, "GetNext", 0),
    Method(3, "GetData", 1),    Method(4, "Mid", 2),
};

} // namespace

extern const ClassBinding kSearchClass = {
    ClassKind::Static, 30, 131, 5400, 3, 5, "Search", true, kSearchProperties, kSearchMethods};
extern const ClassBinding kSearch2Class = {
    ClassKind::Static, 31, 132, 5500, 3, 5, "Search2", true, kSearchProperties, kSearchMethods};
