// Bluetooth: Bluetooth set-up.
// Its handlers are not built yet, except its event-handler properties (their values are kept
// here, and the event loop reaches them through the binding): the other members answer -1 until they
// land.
#include "runtime/Events.h"
#include "vm/ClassBinding.h"

namespace {

// Bluetooth: properties 11 to 17 are named but have no handler.
constexpr Member kBluetoothProperties[] = {
    ReadOnlyProperty(0, "isOpen"),
    Property(1, "pinCode"),
    Property(2, "localDeviceName"),
    Property(3, "securityMode"),
    Property(4, "commMod"),
    ReadOnlyProperty(5, "localBDAddr"),
    Property(6, "remoteBDAddr"),
    ReadOnlyProperty(7, "error"),
    Property(8, "onConnect", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when a Bluetooth link is connected."),
    Property(9, "onOutrange", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when the Bluetooth peer goes out of range."),
    Property(10, "onRefused", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when a Bluetooth connection is refused."),
    Property(11, "lastTargetBDAddr"),
    Property(12, "hidSecurity"),
    Property(13, "hidMode"),
    Property(14, "hidLocalcod"),
    Property(15, "hidPinkey"),
    Property(16, "hidSecuritydIn"),
    Property(17, "hidSecuritydOut"),
};
constexpr Member kBluetoothMethods[] = {
    Method(0, "Initialize", 0),      Method(1, "Open", 1), Method(2, "Close", 0), Method(3, "Search", 1),
    Method(4, "GetSearchResult", 2),
};

} // namespace

namespace {

Value gBluetoothHandlers[3];

// The link kind is the argument, by name ("SPP", "PPP").
int LinkWord(int, int kind, Value* arg) {
    return ValueSetString(arg, LinkKindWord(kind));
}

constexpr ClassEvents kBluetoothEvents = {
    .tableName = "Bluetooth", .firstProperty = 8, .handlers = gBluetoothHandlers, .argument = LinkWord};

} // namespace

extern const ClassBinding kBluetoothClass =
    BindClass(ClassOf::Bluetooth, kBluetoothProperties, kBluetoothMethods, {.events = &kBluetoothEvents});
