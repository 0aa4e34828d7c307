// IME: the input method's user dictionary.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kImeProperties[] = {
    ReadOnlyProperty(0, "dicCounts"),
    Property(1, "yomi"),
    Property(2, "result"),
};
constexpr Member kImeMethods[] = {
    Method(0, "GetFirst", 0),      Method(1, "GetNext", 0),          Method(2, "InitializeDictionary", 0),
    Method(3, "AddDictionary", 0), Method(4, "DeleteDictionary", 0), Method(5, "GetDictionary", 1),
};

} // namespace

extern const ClassBinding kIMEClass = {ClassKind::Static, 46,         147, 6300, 3, 6, "IME", true,
                                       kImeProperties,    kImeMethods};
