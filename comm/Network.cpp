// Network: network connections.
// Its handlers are not built yet, except its event-handler properties (their values are kept
// here, and the event loop reaches them through the binding): the other members answer -1 until they
// land.
#include "runtime/Events.h"
#include "vm/ClassBinding.h"

int SetNetworkHandler(MemberCall& call);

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
    Property(18, "onConnect", GetEventHandler, SetNetworkHandler)
        .Doc("handler", "Function called when a network link is connected; it receives the link's code."),
    Property(19, "onOutrange", GetEventHandler, SetNetworkHandler)
        .Doc("handler", "Function called when the terminal leaves the network's range."),
    Property(20, "onRefused", GetEventHandler, SetNetworkHandler)
        .Doc("handler", "Function called when a connection is refused."),
    Property(21, "onDHCPIpChanged", GetEventHandler, SetNetworkHandler)
        .Doc("handler", "Function called when the terminal's address given by DHCP changes."),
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

namespace {

// An assigned handler also marks its event as wanted: the link events of the Network rows reach a
// Network handler only then, and otherwise go to the WLAN and Bluetooth rows.
Value gNetworkHandlers[4];
bool gNetworkPresent[4];

// The link kinds a Network handler is told about by name; the others come as an empty text.
int NetworkLinkText(int, int kind, Value* arg) {
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7: return ValueSetString(arg, LinkKindWord(kind));
    default: return ValueSetString(arg, "");
    }
}

bool HandlerAssigned(int slot) {
    return slot >= 0 && slot < 4 && gNetworkPresent[slot];
}

void ForgetAssignments() {
    for (bool& present : gNetworkPresent)
        present = false;
}

constexpr ClassEvents kNetworkEvents = {.tableName = "Network",
                                        .firstProperty = 18,
                                        .handlers = gNetworkHandlers,
                                        .accepts = HandlerAssigned,
                                        .argument = NetworkLinkText};

} // namespace

int SetNetworkHandler(MemberCall& call) {
    if (int code = SetEventHandler(call); code != 0) return code;
    gNetworkPresent[call.Index() - kNetworkEvents.firstProperty] = true;
    return 0;
}

extern const ClassBinding kNetworkClass =
    BindClass(ClassOf::Network, kNetworkProperties, kNetworkMethods,
              {.lifecycle = {.programStart = ForgetAssignments}, .events = &kNetworkEvents});
