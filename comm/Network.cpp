// Network: network connections.
// Its handlers are not built yet, except its event-handler properties (kept with the runtime's
// events): the other members answer -1 until they land.
#include "runtime/Events.h"
#include "vm/ClassBinding.h"

namespace {

// Network: `dns`, `modemCradleBaudrate` and `blueSppMode` are named but carry no behaviour.
constexpr Member kNetworkProperties[] = {
    Property(0, "localIp"),
    Property(1, "subnet"),
    Property(2, "gateway"),
    Property(3, "hostIp"),
    Property(4, "dataPort"),
    Property(5, "ftpPort"),
    Property(6, "dhcp"),
    Property(7, "dns"),
    Property(8, "terminalName"),
    Property(9, "primaryDns"),
    Property(10, "secondaryDns"),
    Property(11, "modemATcommand"),
    Property(12, "modemTelnumber"),
    Property(13, "modemDialType"),
    Property(14, "modemDialTimeout"),
    Property(15, "modemRedialCount"),
    Property(16, "modemRedialInterval"),
    ReadOnlyProperty(17, "error"),
    Property(18, "onConnect", GetEventHandler, SetEventHandler),
    Property(19, "onOutrange", GetEventHandler, SetEventHandler),
    Property(20, "onRefused", GetEventHandler, SetEventHandler),
    Property(21, "onDHCPIpChanged", GetEventHandler, SetEventHandler),
    Property(22, "dispTransDialog"),
    Property(23, "modemCradleBaudrate"),
    Property(24, "rssiThresh"),
    Property(25, "infraChannel"),
    Property(26, "blueSppMode"),
};
// Close's link may be left out by the script; the catalogue counts it.
constexpr Member kNetworkMethods[] = {
    Method(0, "Initialize", 0),
    Method(1, "Ping", 2),
    Method(2, "SntpRequest", 2),
    Method(3, "Open", 2),
    Method(4, "Close", 1),
    Method(5, "IsOpen", 1),
    Method(6, "NIResolverRequest", 2),
    Method(7, "GetConnectionInfo", 0),
};

} // namespace

extern const ClassBinding kNetworkClass = {
    ClassKind::Static, 49, 148, 8000, 27, 8, "Network", true, kNetworkProperties, kNetworkMethods};
