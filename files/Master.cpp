// Master: master files searched by key.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

// Master. Open's item number and GetFirst's key index may be left out by the script; the
// catalogue counts them.
constexpr Member kMasterProperties[] = {
    Property(0, "keyNum"),        Property(1, "tmpFilename"), Property(2, "addFilename"),
    ReadOnlyProperty(3, "error"), Property(4, "masterNo"),
};
constexpr Member kMasterMethods[] = {
    Method(0, "Initialize", 0),     Method(1, "Open", 3),
    Method(2, "GetFirst", 2),       Method(3, "GetNext", 0),
    Method(4, "GetAt", 1),          Method(5, "SetDeleteFlag", 2),
    Method(6, "GetCount", 1),       Method(7, "Close", 0),
    Method(8, "GetKey", 1),         Method(9, "SetKey", 2),
    Method(10, "GetData", 1),       Method(11, "ModifyItem", 1),
    Method(12, "Append", 0),        Method(13, "Read", 2),
    Method(14, "Delete", 2),        Method(15, "Modify", 1),
    Method(16, "SetData", 2),       Method(17, "Restore", 1),
    Method(18, "GetTotalCount", 1), Method(19, "GetRecordStatus", 1),
    Method(20, "Dmy1", 6),          Method(21, "Dmy2", 6),
    Method(22, "ModifyEx", 1),
};

} // namespace

extern const ClassBinding kMasterClass = {
    ClassKind::Static, 32, 133, 5600, 5, 23, "Master", true, kMasterProperties, kMasterMethods};
