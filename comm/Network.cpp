// Network: the terminal's network links and settings. The properties are views of the link settings
// the terminal keeps (addresses, ports, DNS, the modem's dialling); the methods open, close and query
// links and use the network services (ping, time request, name look-up). Assignments that break a
// rule raise; a service or a link that fails answers False, keeps the reason in `error`, and raises
// nothing, so a script can try again.
#include "comm/NetworkParameters.h"
#include "runtime/ClassServices.h"
#include "runtime/Debugger.h"
#include "runtime/ErrorReport.h"
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "zivov.h"
#include "zivov_network.h"

#include <cstring>
#include <string>
#include <string_view>

using network::CopyName;

// Declared outside the anonymous namespace so the property table can name it before its definition
// at the end, which needs kNetworkEvents.
int SetNetworkHandler(MemberCall& call);

namespace {

// The category FormatErrorName uses to pick the network error names.
constexpr int kNetworkCategory = 11;
// The parameter groups passed alongside each parameter number in the tables below.
constexpr int kNetworkGroup = 4;
constexpr int kModemGroup = 5;
// The length limits SetText checks. A longer text raises -1 with the row's context and is not
// written.
constexpr int kTerminalNameMax = 64;
constexpr int kModemTextMax = 255;
// The default context for failed parameter writes.
constexpr const char* kSetContext = "NETWORK:qxWirelessSetParameter";

// The buffer behind the `error` property. Methods clear it at their start; failures fill it with
// "PARAM_ERR" or a platform error name.
char gError[kErrorNameBuffer] = {};

void SetError(std::string_view text) {
    // CopyName copies the text into the error buffer with its size as the bound.
    CopyName(gError, sizeof gError, text);
}

void SetErrorOf(int code) {
    FormatErrorName(code, gError, kNetworkCategory);
}

// A check failed: "PARAM_ERR" and the run-time error with the context.
int Refuse(MemberCall& call, int code, const char* context) {
    SetError("PARAM_ERR");
    return call.Fail(code, context);
}

// The assigned value as an address; nullopt when it is not in the address text form.
std::optional<uint32_t> AssignedAddress(MemberCall& call) {
    // TryText does not raise on a value that is not text. Callers turn the nullopt into a
    // PARAM_ERR raise.
    auto text = call.TryText(0);
    if (!text) return std::nullopt;
    return network::ParseAddressText(*text);
}

// ---- addresses and ports ----

int GetIpField(MemberCall& call) {
    // One getter serves localIp, subnet and gateway: the property index 0, 1 or 2 picks address,
    // mask or gateway. For example, subnet (index 1) reads info.mask.
    QxIpInfo info{};
    if (int code = qxRfGetIpInfo(&info); code < 0) {
        SetErrorOf(code);
        return call.Fail(code, "NETWORK:qxRfGetIpInfo");
    }
    const uint8_t* field[] = {info.address, info.mask, info.gateway};
    return ValueSetString(call.Result(), network::AddressText(field[call.Index()]).c_str());
}

// The whole record is read, one field is replaced and the record is written back, so the other two
// fields keep their values. A failed read skips the write and reports under the set context.
int SetIpField(MemberCall& call) {
    auto address = AssignedAddress(call);
    if (!address) return Refuse(call, -1, "NETWORK:IP");
    QxIpInfo info{};
    int code = qxRfGetIpInfo(&info);
    if (code >= 0) {
        uint8_t* field[] = {info.address, info.mask, info.gateway};
        network::AddressBytes(*address, field[call.Index()]);
        code = qxRfSetIpInfo(&info);
    }
    if (code < 0) {
        SetErrorOf(code);
        return call.Fail(code, "NETWORK:qxRfSetIpInfo");
    }
    return 0;
}

int GetHostIp(MemberCall& call) {
    // The host address is read as four bytes and shown in the same text form as the IP fields.
    uint8_t address[4] = {};
    if (int code = qxRfGetHostIpInfo(address); code < 0) {
        SetErrorOf(code);
        return call.Fail(code, "NETWORK:qxRfGetHostIpInfo");
    }
    return ValueSetString(call.Result(), network::AddressText(address).c_str());
}

int SetHostIp(MemberCall& call) {
    auto address = AssignedAddress(call);
    if (!address) return Refuse(call, -1, "NETWORK:IP");
    uint8_t bytes[4];
    network::AddressBytes(*address, bytes);
    if (int code = qxRfSetHostIpInfo(bytes); code < 0) {
        SetErrorOf(code);
        return call.Fail(code, "NETWORK:qxRfSetHostIpInfo");
    }
    return 0;
}

// Index 4 is dataPort; the other port property (index 5) falls through to ftpPort.
constexpr int kDataPortIndex = 4;

int GetPort(MemberCall& call) {
    QxPortInfo ports{};
    if (int code = qxRfGetPortInfo(&ports); code < 0) {
        SetErrorOf(code);
        return call.Fail(code, "NETWORK:qxRfGetPortInfo");
    }
    return ValueSetInt(call.Result(), call.Index() == kDataPortIndex ? ports.dataPort : ports.ftpPort);
}

int SetPort(MemberCall& call) {
    // A value that is not a number is refused with PARAM_ERR. Otherwise the port is changed by
    // reading the record, replacing one field and writing it back, as SetIpField does.
    auto port = call.TryInt(0);
    if (!port) return Refuse(call, -1, "NETWORK:PORT");
    QxPortInfo ports{};
    int code = qxRfGetPortInfo(&ports);
    if (code >= 0) {
        (call.Index() == kDataPortIndex ? ports.dataPort : ports.ftpPort) = *port;
        code = qxRfSetPortInfo(&ports);
    }
    if (code < 0) {
        SetErrorOf(code);
        return call.Fail(code, "NETWORK:qxRfSetPortInfo");
    }
    return 0;
}

// ---- parameters ----

struct NumberRow {
    // index is the property number; group and number address the platform parameter.
    int index, group, number;
};
// The number and boolean properties and their parameters.
constexpr NumberRow kNumbers[] = {
    {6, kNetworkGroup, 5},  {14, kModemGroup, 404}, {15, kModemGroup, 405},
    {16, kModemGroup, 406}, {24, 1, 53},            {25, 1, 301},
};
// dhcp is stored as a number but shown and assigned as a boolean.
constexpr int kDhcpIndex = 6;

// Every property bound to GetNumber or SetNumber has a row, so the fallback to the first row is
// not reached through the shown table.
const NumberRow& NumberOf(const MemberCall& call) {
    for (const NumberRow& row : kNumbers)
        if (row.index == call.Index()) return row;
    return kNumbers[0];
}

// A failed parameter write: "PARAM_ERR" and the code raised with the context.
int WriteFailed(MemberCall& call, int code, const char* context = kSetContext) {
    SetError("PARAM_ERR");
    return call.Fail(code, context);
}

// A failed read sets "PARAM_ERR" and raises under the read context.
int ReadFailed(MemberCall& call, int code) {
    SetError("PARAM_ERR");
    return call.Fail(code, "NETWORK:qxWirelessGetParameter");
}

int GetNumber(MemberCall& call) {
    const NumberRow& row = NumberOf(call);
    int32_t value = 0;
    if (int code = network::ReadNumber(row.group, row.number, &value); code < 0) return ReadFailed(call, code);
    // A nonzero value answers True; 0 leaves the answer False.
    if (row.index == kDhcpIndex) {
        if (value != 0) ValueSetTrue(call.Result());
        return 0;
    }
    return ValueSetInt(call.Result(), value);
}

int SetNumber(MemberCall& call) {
    const NumberRow& row = NumberOf(call);
    int32_t value = 0;
    if (row.index == kDhcpIndex) {
        // dhcp takes the assigned value's truthiness. The other rows need an integer, and anything
        // else fails through Int.
        value = call.Bool(0) ? 1 : 0;
    } else {
        auto n = call.Int(0);
        if (!n) return n.Failure();
        value = *n;
    }
    // A failed dhcp write carries its own context text; other rows use the default.
    if (int code = network::WriteNumber(row.group, row.number, value); code < 0)
        return WriteFailed(call, code, row.index == kDhcpIndex ? "Network:qxWirelessSetParameter" : kSetContext);
    return 0;
}

struct TextRow {
    // max is the longest text SetText writes; context is the text a failure is raised with.
    int index, group, number, max;
    const char* context;
};
constexpr TextRow kTexts[] = {
    // The terminal spells this context with a semicolon.
    {8, kNetworkGroup, 6, kTerminalNameMax, "NETWORK;qxWirelessSetParameter"},
    {11, kModemGroup, 401, kModemTextMax, kSetContext},
    {12, kModemGroup, 402, kModemTextMax, kSetContext},
};

// Works the same way as NumberOf: each GetText or SetText property has a row.
const TextRow& TextOf(const MemberCall& call) {
    for (const TextRow& row : kTexts)
        if (row.index == call.Index()) return row;
    return kTexts[0];
}

int GetText(MemberCall& call) {
    const TextRow& row = TextOf(call);
    std::string text;
    if (int code = network::ReadText(row.group, row.number, &text); code < 0) return ReadFailed(call, code);
    return ValueSetString(call.Result(), text.c_str());
}

int SetText(MemberCall& call) {
    const TextRow& row = TextOf(call);
    // The context is set first, so a failure inside Text carries the row's context too.
    call.SetContext(row.context);
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // For example, a 65-character terminalName raises -1 with "PARAM_ERR", and nothing is written.
    if (text->size() > static_cast<size_t>(row.max)) return WriteFailed(call, -1, row.context);
    if (int code = network::WriteText(row.group, row.number, *text); code < 0)
        return WriteFailed(call, code, row.context);
    return 0;
}

// primaryDns (index 9) uses parameter 7; secondaryDns (index 10) uses parameter 8.
constexpr int kPrimaryDnsIndex = 9;

int GetDns(MemberCall& call) {
    int32_t value = 0;
    int number = call.Index() == kPrimaryDnsIndex ? 7 : 8;
    // Four raw bytes are read into an int32 and copied out in memory order for the text form.
    if (int code = qxNetworkGetParameter(kNetworkGroup, number, &value, sizeof value); code < 0)
        return ReadFailed(call, code);
    uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    return ValueSetString(call.Result(), network::AddressText(bytes).c_str());
}

int SetDns(MemberCall& call) {
    const char* context = call.Index() == kPrimaryDnsIndex ? "NETWORK:primaryDns" : "NETWORK:secondaryDns";
    auto address = AssignedAddress(call);
    if (!address) return Refuse(call, -1, context);
    uint8_t bytes[4];
    network::AddressBytes(*address, bytes);
    int number = call.Index() == kPrimaryDnsIndex ? 7 : 8;
    // The address is written as its four bytes, the inverse of GetDns.
    if (int code = qxNetworkSetParameter(kNetworkGroup, number, bytes, sizeof bytes); code < 0)
        return WriteFailed(call, code, context);
    return 0;
}

// The array position is the stored value: "TONE" is 0 and "PULSE" is 1.
constexpr const char* kDialTypes[] = {"TONE", "PULSE"};

int GetDialType(MemberCall& call) {
    int32_t value = 0;
    if (int code = network::ReadNumber(kModemGroup, 403, &value); code < 0) return ReadFailed(call, code);
    // Any stored value other than 0 or 1 answers an empty text.
    return ValueSetString(call.Result(), value == 0 || value == 1 ? kDialTypes[value] : "");
}

int SetDialType(MemberCall& call) {
    auto text = call.TryText(0);
    int value = -1;
    // The match is exact. A non-text value or another word keeps -1, which is refused with
    // PARAM_ERR under the default context.
    for (int i = 0; text && i < 2; ++i)
        if (*text == kDialTypes[i]) value = i;
    if (value < 0) return Refuse(call, -1, kSetContext);
    if (int code = network::WriteNumber(kModemGroup, 403, value); code < 0) return WriteFailed(call, code);
    return 0;
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gError);
}

// Any nonzero setting answers True.
int GetDispTransDialog(MemberCall& call) {
    int value = 0;
    if (int code = qxHandyGetParameter(QX_PARAM_TRANSFER_DIALOG, &value); code < 0) {
        SetErrorOf(code);
        return call.Fail(code, "NETWORK:qxHandyGetParameter");
    }
    if (value != 0) ValueSetTrue(call.Result());
    return 0;
}

int SetDispTransDialog(MemberCall& call) {
    // The assigned value's truthiness decides between 1 and 0.
    int value = call.Bool(0) ? 1 : 0;
    if (int code = qxHandySetParameter(QX_PARAM_TRANSFER_DIALOG, &value); code < 0) {
        SetError("PARAM_ERR");
        return call.Fail(code, "NETWORK:qxHandySetParameter");
    }
    return 0;
}

// ---- methods ----

struct LinkName {
    const char* text;
    int code;
    bool opens; // Open takes it (Close and IsOpen take every row)
};
// The two modem rows are for Close and IsOpen only, so Open cannot take them.
constexpr LinkName kLinks[] = {
    {"adhoc", QX_LINK_ADHOC, true},         {"infrastructure", QX_LINK_INFRA, true},
    {"Bluetooth SPP", QX_LINK_BT_SPP, true}, {"Bluetooth PPP", QX_LINK_BT_PPP, true},
    {"LanCradle", QX_LINK_LAN_CRADLE, true}, {"Modem", QX_LINK_MODEM, false},
    {"Modem PPP", QX_LINK_MODEM_PPP, false},
};

// The link an argument names, or -1.
int LinkOf(MemberCall& call, int i, bool forOpen) {
    // A value that is not text gives -1. Names match exactly, with case.
    auto text = call.TryText(i);
    if (!text) return -1;
    for (const LinkName& link : kLinks)
        if (*text == link.text && (link.opens || !forOpen)) return link.code;
    return -1;
}

// The two wireless links are the ones that move the WLAN open flag.
bool Wireless(int link) {
    return link == QX_LINK_ADHOC || link == QX_LINK_INFRA;
}

// "sync" or "async" as the platform's mode; 0 for another word.
int ModeOf(MemberCall& call, int i) {
    auto text = call.TryText(i);
    if (!text) return 0;
    if (*text == "sync") return QX_LINK_SYNC;
    if (*text == "async") return QX_LINK_ASYNC;
    return 0;
}

// Ping and SntpRequest share their checks; they differ in the platform call and the context.
int Service(MemberCall& call, int (*request)(uint32_t, int), const char* context) {
    // A missing or False address notes code 0 and answers False without raising. A bad address or
    // time-out sets "PARAM_ERR" and notes it. A nonzero platform result is noted. Only 0 answers
    // True. Nothing in this path raises.
    SetError("");
    if (!ValueTruthy(call.Arg(0))) {
        call.Note(0, context);
        return 0;
    }
    auto text = call.TryText(0);
    auto address = text ? network::ParseAddressText(*text) : std::nullopt;
    if (!address) {
        SetError("PARAM_ERR");
        call.Note(-1, context);
        return 0;
    }
    auto timeOut = call.TryInt(1);
    if (!timeOut) {
        SetError("PARAM_ERR");
        call.Note(timeOut.Failure(), "PARAM_ERR");
        return 0;
    }
    int result = request(*address, *timeOut);
    SetErrorOf(result);
    if (result != 0) {
        call.Note(result, context);
        return 0;
    }
    ValueSetTrue(call.Result());
    return 0;
}

int Ping(MemberCall& call) {
    return Service(call, qxPing, "NETWORK:PING");
}

int SntpRequest(MemberCall& call) {
    return Service(call, qxSntpRequest, "NETWORK:SNTPREQUEST");
}

int NIResolverRequest(MemberCall& call) {
    // Unlike Ping and SntpRequest, a bad address raises here, a bad time-out fails through Int,
    // and only a negative result answers False; a zero or positive result answers True.
    SetError("");
    call.SetContext("Network:NIResolverRequest");
    auto text = call.TryText(0);
    auto address = text ? network::ParseAddressText(*text) : std::nullopt;
    if (!address) return Refuse(call, -1, "Network:NIResolverRequest");
    auto timeOut = call.Int(1);
    if (!timeOut) return timeOut.Failure();
    int result = qxNIResolverRequest(*address, *timeOut);
    if (result < 0) {
        SetErrorOf(result); // -1 reads "NETWORK_ERR"
        call.Note(result);
        return 0;
    }
    ValueSetTrue(call.Result());
    return 0;
}

int Open(MemberCall& call) {
    SetError("");
    call.SetContext("Network:Open");
    // Mode and link must both be known, or the call raises -1 under "Network:Open". A modem link
    // counts as unknown here.
    int mode = ModeOf(call, 0);
    int link = LinkOf(call, 1, true);
    if (mode == 0 || link < 0) return call.Fail(-1);
    if (DebuggerOwnsBluetoothMode(link)) {
        SetError("Debugger Used");
        // If the debugger holds the Bluetooth link, "Debugger Used" is set and the call raises 21.
        return call.Fail(21, "Debugger Used");
    }
    // The host request channel holds the wireless link while it is enabled.
    if (Wireless(link) && HostRequestService().channelEnabled()) return 0;
    // The WLAN open flag is set only after a wireless open that returns 0; a pending asynchronous
    // open does not set it.
    int result = qxNetworkOpen(link, mode);
    if (result == 0 && Wireless(link)) network::SetWlanOpenFlag(true);
    SetErrorOf(result);
    // A pending result counts as success only for "async". A pending "sync" open is noted and
    // answers False.
    if (result == 0 || (result == QX_LINK_PENDING && mode == QX_LINK_ASYNC)) {
        ValueSetTrue(call.Result());
        return 0;
    }
    call.Note(result);
    return 0;
}

int Close(MemberCall& call) {
    SetError("");
    call.SetContext("Network:Close");
    // Without an argument, QX_LINK_NONE is passed, which the documentation describes as closing
    // every link. A named link that is unknown raises -1.
    int link = call.Given(0) ? LinkOf(call, 0, false) : QX_LINK_NONE;
    if (link < 0) return call.Fail(-1);
    int result = qxNetworkClose(link);
    // Closing every link, or a wireless one, clears the WLAN open flag.
    if (result == 0 && (Wireless(link) || link == QX_LINK_NONE)) network::SetWlanOpenFlag(false);
    SetErrorOf(result);
    if (result == 0) {
        ValueSetTrue(call.Result());
        return 0;
    }
    call.Note(result);
    return 0;
}

int IsOpen(MemberCall& call) {
    SetError("");
    call.SetContext("Network:IsOpen");
    int link = LinkOf(call, 0, false);
    if (link < 0) return call.Fail(-1);
    int result = qxNetworkIsOpen(link);
    // Only QX_LINK_ALREADY_OPEN answers True. A result of 0 answers False and leaves `error`
    // empty; any other code names the error.
    if (result == QX_LINK_ALREADY_OPEN) {
        ValueSetTrue(call.Result());
    } else if (result != 0) {
        SetErrorOf(result);
    }
    return 0;
}

// Declared here because the method table names Initialize before its definition, which follows the
// handler arrays.
int Initialize(MemberCall& call);

// Clears `error` and answers False.
int GetConnectionInfo(MemberCall&) {
    SetError("");
    return 0;
}

// Network: `dns`, `modemCradleBaudrate` and `blueSppMode` are named but carry no behaviour.
constexpr Member kNetworkProperties[] = {
    Property(0, "localIp", GetIpField, SetIpField)
        .Doc("text", "The terminal's address, \"192.168.001.010\" (each group three digits)."),
    Property(1, "subnet", GetIpField, SetIpField).Doc("text", "The subnet mask, in the same form."),
    Property(2, "gateway", GetIpField, SetIpField).Doc("text", "The default gateway, in the same form."),
    Property(3, "hostIp", GetHostIp, SetHostIp).Doc("text", "The host PC's address, in the same form."),
    Property(4, "dataPort", GetPort, SetPort).Doc("number", "The host's data port."),
    Property(5, "ftpPort", GetPort, SetPort).Doc("number", "The host's FTP port."),
    Property(6, "dhcp", GetNumber, SetNumber).Doc("boolean", "Whether the terminal takes its address by DHCP."),
    Property(7, "dns").Inert(),
    Property(8, "terminalName", GetText, SetText).Doc("text", "The terminal's network name (up to 64 characters)."),
    Property(9, "primaryDns", GetDns, SetDns).Doc("text", "The first DNS server's address."),
    Property(10, "secondaryDns", GetDns, SetDns).Doc("text", "The second DNS server's address."),
    Property(11, "modemATcommand", GetText, SetText).Doc("text", "The modem's initialising AT command (up to 255 bytes)."),
    Property(12, "modemTelnumber", GetText, SetText).Doc("text", "The number the modem dials (up to 255 bytes)."),
    Property(13, "modemDialType", GetDialType, SetDialType).Doc("text", "\"TONE\" or \"PULSE\"."),
    Property(14, "modemDialTimeout", GetNumber, SetNumber).Doc("number", "Seconds the modem waits for an answer."),
    Property(15, "modemRedialCount", GetNumber, SetNumber).Doc("number", "How often the modem dials again."),
    Property(16, "modemRedialInterval", GetNumber, SetNumber).Doc("number", "Seconds between dialling attempts."),
    ReadOnlyProperty(17, "error", GetError).Doc("text", "What the last method or failed assignment left: a network error name, \"PARAM_ERR\", or empty."),
    Property(18, "onConnect", GetEventHandler, SetNetworkHandler)
        .Doc("handler", "Function called when a network link is connected; it receives the link's code."),
    Property(19, "onOutrange", GetEventHandler, SetNetworkHandler)
        .Doc("handler", "Function called when the terminal leaves the network's range."),
    Property(20, "onRefused", GetEventHandler, SetNetworkHandler)
        .Doc("handler", "Function called when a connection is refused."),
    Property(21, "onDHCPIpChanged", GetEventHandler, SetNetworkHandler)
        .Doc("handler", "Function called when the terminal's address given by DHCP changes."),
    Property(22, "dispTransDialog", GetDispTransDialog, SetDispTransDialog)
        .Doc("boolean", "Whether a transfer shows its dialog."),
    Property(23, "modemCradleBaudrate").Inert(),
    Property(24, "rssiThresh", GetNumber, SetNumber).Doc("number", "The signal level below which the radio looks for a better access point."),
    Property(25, "infraChannel", GetNumber, SetNumber).Doc("number", "The infrastructure network's channel."),
    Property(26, "blueSppMode").Inert(),
};
// Close's link may be left out by the script; the catalogue counts it.
constexpr Member kNetworkMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Forgets the event handlers."),
    Method(1, "Ping", 2, Ping).Doc("address, time-out", "True or False", "Pings the address (seconds to wait); False with `error` set when no answer came."),
    Method(2, "SntpRequest", 2, SntpRequest).Doc("address, time-out", "True or False", "Asks the time server at the address and sets the terminal's clock."),
    Method(3, "Open", 2, Open).Doc("mode, link", "True or False", "Opens a link (\"sync\" or \"async\"; \"adhoc\", \"infrastructure\", \"Bluetooth SPP\", \"Bluetooth PPP\", \"LanCradle\"). An asynchronous open answers True at once and a link event follows."),
    Method(4, "Close", 1, Close).Doc("[link]", "True or False", "Closes a link (every link when none is named)."),
    Method(5, "IsOpen", 1, IsOpen).Doc("link", "True or False", "Whether the link is open (also \"Modem\" and \"Modem PPP\")."),
    Method(6, "NIResolverRequest", 2, NIResolverRequest).Doc("address, time-out", "True or False", "Looks up the address's name."),
    Method(7, "GetConnectionInfo", 0, GetConnectionInfo).Doc("", "False", "Answers False."),
};

// An assigned handler also marks its event as wanted: the link events of the Network rows reach a
// Network handler only then, and otherwise go to the WLAN and Bluetooth rows.
Value gNetworkHandlers[4];
// One flag per event property, 18 to 21. SetNetworkHandler sets it; Initialize and program start
// clear it.
bool gNetworkPresent[4];

// The link kinds a Network handler is told about by name; the others come as an empty text.
int NetworkLinkText(int, int kind, Value* arg) {
    // Kinds 0 to 4, 6 and 7 pass LinkKindWord's text; kind 5 and every other kind pass an empty
    // text.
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
    // Slots outside 0 to 3 are never accepted.
    return slot >= 0 && slot < 4 && gNetworkPresent[slot];
}

// Runs at program start. It clears only the flags, not the stored handler values, so events go to
// the other rows until a handler is assigned again.
void ForgetAssignments() {
    for (bool& present : gNetworkPresent)
        present = false;
}

int Initialize(MemberCall& call) {
    SetError("");
    // Each handler is released before being set to False, so the previous value is not simply
    // overwritten.
    for (Value& handler : gNetworkHandlers) {
        ValueRelease(&handler);
        ValueSetFalse(&handler);
    }
    ForgetAssignments();
    (void)call;
    return 0;
}

void Start() {
    // At class start, `error` is emptied and the WLAN open flag is cleared.
    SetError("");
    network::SetWlanOpenFlag(false);
}

// firstProperty 18 maps onConnect, onOutrange, onRefused and onDHCPIpChanged to slots 0 to 3 of
// both arrays.
constexpr ClassEvents kNetworkEvents = {.tableName = "Network",
                                        .firstProperty = 18,
                                        .handlers = gNetworkHandlers,
                                        .accepts = HandlerAssigned,
                                        .argument = NetworkLinkText};

} // namespace

int SetNetworkHandler(MemberCall& call) {
    // The present flag is set only after the shared SetEventHandler succeeds. The slot is the
    // index minus 18: for example, onRefused (20) marks slot 2.
    if (int code = SetEventHandler(call); code != 0) return code;
    gNetworkPresent[call.Index() - kNetworkEvents.firstProperty] = true;
    return 0;
}

// Binds start for class start and ForgetAssignments for each program start, along with the event
// rows.
extern const ClassBinding kNetworkClass =
    BindClass(ClassOf::Network, kNetworkProperties, kNetworkMethods,
              {.lifecycle = {.start = Start, .programStart = ForgetAssignments}, .events = &kNetworkEvents});
