// File and File2: two script files with one layout.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

// File and File2 share one layout.
constexpr Member kFileProperties[] = {
    Property(0, "name"),
    Property(1, "currentPos"),
    ReadOnlyProperty(2, "error"),
};
constexpr Member kFileMethods[] = {
    Method(0, "Initialize", 0), Method(1, "Gets", 1),  Method(2, "Puts", 2),
    Method(3, "Read", 1),       Method(4, "Write", 2), Method(5, "Close", 0),
};

} // namespace

extern const ClassBinding kFileClass = {ClassKind::Static, 26,          126, 5000, 3, 6, "File", true,
                                        kFileProperties,   kFileMethods};
extern const ClassBinding kFile2Class = {ClassKind::Static, 27,          127, 5100, 3, 6, "File2", true,
                                         kFileProperties,   kFileMethods};
