// FileStream: up to eight open file streams, named by their tags.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kFileStreamProperties[] = {
    Property(0, "currentPos"),
    ReadOnlyProperty(1, "fileCount"),
    ReadOnlyProperty(2, "error"),
};
constexpr Member kFileStreamMethods[] = {
    Method(0, "Open", 1), Method(1, "Gets", 1),  Method(2, "Puts", 1),
    Method(3, "Read", 1), Method(4, "Write", 1), Method(5, "Close", 0),
};

} // namespace

extern const ClassBinding kFileStreamClass = {
    ClassKind::Instance, 1, 128, 21000, 3, 6, "FileStream", true, kFileStreamProperties, kFileStreamMethods};
