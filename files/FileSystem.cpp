// FileSystem: finding, copying, renaming and archiving files; drives and directories.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

constexpr Member kFileSystemProperties[] = {
    ReadOnlyProperty(0, "findFileName"),
    ReadOnlyProperty(1, "findFileSize"),
    ReadOnlyProperty(2, "findDate"),
    ReadOnlyProperty(3, "findTime"),
    ReadOnlyProperty(4, "driveTotalSize"),
    ReadOnlyProperty(5, "driveFreeSize"),
    ReadOnlyProperty(6, "driveInvalidSize"),
    ReadOnlyProperty(7, "driveFileCount"),
    ReadOnlyProperty(8, "error"),
    ReadOnlyProperty(9, "isDirectory"),
    Property(10, "fileInfoMode"),
    Property(11, "zipPassword"),
};
constexpr Member kFileSystemMethods[] = {
    Method(0, "Initialize", 0),
    Method(1, "FindFirst", 1),
    Method(2, "FindNext", 0),
    Method(3, "DriveInfo", 1),
    Method(4, "Delete", 1),
    Method(5, "Rename", 2),
    Method(6, "Copy", 3),
    Method(7, "Cat", 3),
    Method(8, "Format", 1),
    Method(9, "Deflag", 0),
    Method(10, "CreateDirectory", 1),
    Method(11, "Mount", 1),
    Method(12, "UnMount", 1),
    Method(13, "Compress", 4),
    Method(14, "Uncompress", 3),
    Method(15, "CountLine", 1),
    Method(16, "IsMount", 1),
    Method(17, "SearchCreate", 3),
};

} // namespace

extern const ClassBinding kFileSystemClass = {
    ClassKind::Static, 28, 129, 5200, 12, 18, "FileSystem", true, kFileSystemProperties, kFileSystemMethods};
