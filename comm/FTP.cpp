// FTP: file transfer with an FTP server.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {

// FTP: `commandResult` is filled by Command only, so it is taken as read-only.
constexpr Member kFtpProperties[] = {
    Property(0, "resultFileName"),  Property(1, "timeOut"),         Property(2, "port"),
    Property(3, "cancelKey"),       Property(4, "passiveMode"),     Property(5, "portMode"),
    Property(6, "enableFTPS"),      Property(7, "ftpsDataEncrypt"), Property(8, "ftpsVerify"),
    Property(9, "ftpsCerFilename"), Property(10, "transMode"),      ReadOnlyProperty(11, "commandResult"),
    Property(12, "tmpDriveNo"),     Property(13, "dirMode"),        Property(14, "putMode"),
};
constexpr Member kFtpMethods[] = {
    Method(0, "Initialize", 0), Method(1, "Listen", 0),  Method(2, "Open", 3),   Method(3, "Quit", 0),
    Method(4, "PutFile", 2),    Method(5, "GetFile", 2), Method(6, "Rename", 2), Method(7, "Delete", 1),
    Method(8, "Pwd", 0),        Method(9, "Cwd", 1),     Method(10, "Dir", 1),   Method(11, "Command", 1),
};

} // namespace

extern const ClassBinding kFTPClass = BindClass(ClassOf::FTP, kFtpProperties, kFtpMethods);
