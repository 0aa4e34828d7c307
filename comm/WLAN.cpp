// WLAN: wireless LAN set-up.
// Its handlers are not built yet, except its event-handler properties (their values are kept
// here, and the event loop reaches them through the binding): the other members answer -1 until they
// land.
#include "runtime/Events.h"
#include "vm/ClassBinding.h"

namespace {

// WLAN: properties 18, 19 and 30 to 34 are named but have no handler.
constexpr Member kWlanProperties[] = {
    ReadOnlyProperty(0, "isOpen"),
    Property(1, "essId"),
    Property(2, "defaultKey"),
    Property(3, "wepKey1"),
    Property(4, "wepKey2"),
    Property(5, "wepKey3"),
    Property(6, "wepKey4"),
    ReadOnlyProperty(7, "macaddr"),
    Property(8, "ssid_adhoc"),
    Property(9, "defaultKey_adhoc"),
    Property(10, "wepKey1_adhoc"),
    Property(11, "wepKey2_adhoc"),
    Property(12, "wepKey3_adhoc"),
    Property(13, "wepKey4_adhoc"),
    Property(14, "channel"),
    Property(15, "wpaMode"),
    Property(16, "cipher"),
    Property(17, "networkMod"),
    Property(18, "extendPSMode"),
    Property(19, "extendPSTime"),
    ReadOnlyProperty(20, "error"),
    Property(21, "onConnect", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when the wireless network is connected."),
    Property(22, "onOutrange", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when the terminal leaves the wireless network's range."),
    Property(23, "onRefused", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when the wireless network refuses the terminal."),
    ReadOnlyProperty(24, "isReady"),
    Property(25, "radiusLogoff"),
    Property(26, "infra802d11Mode"),
    Property(27, "infraChannel"),
    Property(28, "infraChannel5G"),
    Property(29, "stealth5GAP"),
    Property(30, "udpBroadcastFilter"),
    Property(31, "packetPriority"),
    Property(32, "roamScanIntervalSec"),
    Property(33, "roamChnumPerScan24G"),
    Property(34, "roamChnumPerScan5G"),
};
constexpr Member kWlanMethods[] = {
    Method(0, "Initialize", 0),      Method(1, "Open", 1),
    Method(2, "Close", 0),           Method(3, "GetRecvLevel", 0),
    Method(4, "SetSecurityInfo", 2),
};

} // namespace

namespace {

Value gWlanHandlers[3];

// The link kind is the argument, by name ("adhoc", "infra").
int LinkWord(int, int kind, Value* arg) {
    return ValueSetString(arg, LinkKindWord(kind));
}

constexpr ClassEvents kWlanEvents = {
    .tableName = "WLAN", .firstProperty = 21, .handlers = gWlanHandlers, .argument = LinkWord};

} // namespace

extern const ClassBinding kWLANClass =
    BindClass(ClassOf::WLAN, kWlanProperties, kWlanMethods, {.events = &kWlanEvents});
