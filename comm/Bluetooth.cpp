// Bluetooth: the Bluetooth link's settings, its opening, and the search for devices in range. The
// settings are the terminal's Bluetooth parameters; the PIN reads back as it was set (applications
// show it to the user who pairs a device), and nothing else the terminal writes carries it.
#include "comm/NetworkParameters.h"
#include "device/Keys.h"
#include "runtime/Debugger.h"
#include "runtime/ErrorReport.h"
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "zivov_network.h"

#include <cstring>
#include <string>

using network::CopyName;

namespace {

// Category passed to FormatErrorName so that platform result codes become Bluetooth error names in
// `error`.
constexpr int kBluetoothCategory = 12;
// Parameter group that holds the terminal's Bluetooth settings; each text or number property
// addresses one parameter number within it (38 to 42 below).
constexpr int kBluetoothGroup = 3;
// A device address is exactly 12 characters; SearchEntry adds one zeroed byte so that the copied
// address always ends in a terminator.
constexpr int kAddressLength = 12;

// One device from the last Search. An empty address marks a slot the search did not fill, and
// GetSearchResult treats that slot as no device.
struct SearchEntry {
    char address[kAddressLength + 1] = {};
    char name[33] = {};
};

// All the Bluetooth state sits in one struct, so Reset restores every default with a single
// assignment of a fresh value.
struct BluetoothState {
    int kind = QX_LINK_BT_PPP; // the link Open opens: SPP (3) or PPP (4)
    char error[kErrorNameBuffer] = {};
    // Search fills this and GetSearchResult reads it. Search clears it first, so devices from an
    // earlier, longer result never show.
    SearchEntry found[QX_BT_SEARCH_MAX];
};
BluetoothState gBluetooth;
// One handler per event property, 8 to 10 (onConnect, onOutrange, onRefused) in that order. They
// reach the event table through kBluetoothEvents, whose firstProperty is 8.
Value gBluetoothHandlers[3];

void SetError(std::string_view text) {
    CopyName(gBluetooth.error, sizeof gBluetooth.error, text);
}

// Argument faults: `error` becomes "PARAM_ERR" and the call raises `code` under `context`. The
// default code is -1; SetSecurityMode passes 0.
int Refuse(MemberCall& call, const char* context, int code = -1) {
    SetError("PARAM_ERR");
    return call.Fail(code, context);
}

// Platform failures: `error` is named from the platform code, and the call then raises with that
// same code.
int PlatformFailed(MemberCall& call, int code, const char* context) {
    FormatErrorName(code, gBluetooth.error, kBluetoothCategory);
    return call.Fail(code, context);
}

// ---- properties ----

int GetIsOpen(MemberCall& call) {
    // The result becomes True only when either link reports QX_LINK_ALREADY_OPEN; in every other
    // case the result is left as it was.
    if (qxNetworkIsOpen(QX_LINK_BT_SPP) == QX_LINK_ALREADY_OPEN || qxNetworkIsOpen(QX_LINK_BT_PPP) == QX_LINK_ALREADY_OPEN)
        ValueSetTrue(call.Result());
    return 0;
}

// Ties a property index to its Bluetooth parameter number, the length bound for assignments and
// the error context.
struct TextProperty {
    int index, number;
    size_t limit; // the text must be shorter
    const char* context;
};
// Worked bound: pinCode's limit of 17 admits at most 16 characters, and each address limit of 13
// admits at most 12. localBDAddr is read-only, so its limit is never consulted.
constexpr TextProperty kTexts[] = {
    {1, 38, 17, "Bluetooth:pinCode"},
    {2, 39, 31, "Bluetooth:localDeviceName"},
    {5, 40, 13, "Bluetooth:localBDAddr"},
    {6, 41, 13, "Bluetooth:remoteBDAddr"},
};

// The row is found by the call's property index. An index outside the table falls back to
// pinCode's row, so only properties 1, 2, 5 and 6 are bound to GetText and SetText.
const TextProperty& TextOf(const MemberCall& call) {
    for (const TextProperty& t : kTexts)
        if (t.index == call.Index()) return t;
    return kTexts[0];
}

int GetText(MemberCall& call) {
    const TextProperty& t = TextOf(call);
    std::string text;
    // The text is read from the platform on each access, so pinCode reads back whatever was last
    // written. A negative code raises under the property's context.
    if (int code = network::ReadText(kBluetoothGroup, t.number, &text); code < 0) return PlatformFailed(call, code, t.context);
    return ValueSetString(call.Result(), text.c_str());
}

int SetText(MemberCall& call) {
    const TextProperty& t = TextOf(call);
    // The context is set before Text so that a wrong argument type raises under the property's
    // name.
    call.SetContext(t.context);
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // Example: for localDeviceName (limit 31), a 30-byte name passes, while 31 bytes give
    // PARAM_ERR and nothing is written.
    if (text->size() >= t.limit) return Refuse(call, t.context);
    if (int code = network::WriteText(kBluetoothGroup, t.number, *text); code < 0) return PlatformFailed(call, code, t.context);
    return 0;
}

// An entry's position in this array is the number stored in parameter 42: DISABLE 0, AUTH 1, BOTH
// 2.
constexpr const char* kSecurityModes[] = {"DISABLE", "AUTH", "BOTH"};

int GetSecurityMode(MemberCall& call) {
    int32_t value = 0;
    if (int code = network::ReadNumber(kBluetoothGroup, 42, &value); code < 0)
        return PlatformFailed(call, code, "Bluetooth:securityMode");
    // A stored value outside 0 to 2 reads back as an empty string; it does not raise.
    return ValueSetString(call.Result(), value >= 0 && value <= 2 ? kSecurityModes[value] : "");
}

int SetSecurityMode(MemberCall& call) {
    // A non-text argument makes text empty, which leaves value at -1, so it is refused like an
    // unknown word.
    auto text = call.TryText(0);
    int value = -1;
    for (int i = 0; text && i < 3; ++i)
        if (*text == kSecurityModes[i]) value = i;
    // This refusal raises code 0, not the default -1.
    if (value < 0) return Refuse(call, "Bluetooth:securityMode", 0);
    if (int code = network::WriteNumber(kBluetoothGroup, 42, value); code < 0)
        return PlatformFailed(call, code, "Bluetooth:securityMode");
    return 0;
}

int GetCommMod(MemberCall& call) {
    // Reads local state only. The platform is not asked, and the kind takes effect at the next
    // Open.
    return ValueSetString(call.Result(), gBluetooth.kind == QX_LINK_BT_SPP ? "SPP" : "PPP");
}

int SetCommMod(MemberCall& call) {
    auto text = call.TryText(0);
    // Matching is exact and case-sensitive, so "spp" is refused. A refused assignment keeps the
    // previous kind.
    if (text && *text == "SPP") gBluetooth.kind = QX_LINK_BT_SPP;
    else if (text && *text == "PPP") gBluetooth.kind = QX_LINK_BT_PPP;
    else return Refuse(call, "Bluetooth:commMod");
    return 0;
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gBluetooth.error);
}

// ---- methods ----

// Links 3 and 4 closed if open, the state cleared, the link kind PPP. At an application start the
// handlers went with the old program's heap; Initialize lets go of the ones this program set.
void Reset(bool releaseHandlers) {
    // Only links that report already-open are closed; each is checked separately.
    for (int link : {QX_LINK_BT_SPP, QX_LINK_BT_PPP})
        if (qxNetworkIsOpen(link) == QX_LINK_ALREADY_OPEN) qxNetworkClose(link);
    // Puts kind back to PPP and empties `error` and every search slot.
    gBluetooth = BluetoothState{};
    if (!releaseHandlers) return;
    // Each handler is released and then set to False, so the slot no longer holds the released
    // value.
    for (Value& handler : gBluetoothHandlers) {
        ValueRelease(&handler);
        ValueSetFalse(&handler);
    }
}

void StartReset() {
    Reset(false);
}

int Initialize(MemberCall&) {
    Reset(true);
    return 0;
}

int Open(MemberCall& call) {
    SetError("");
    auto text = call.TryText(0);
    // "sync" and "async" choose the platform mode. Any other text, or no text at all, leaves 0.
    int mode = !text ? 0 : *text == "sync" ? QX_LINK_SYNC : *text == "async" ? QX_LINK_ASYNC : 0;
    // A bad mode is recorded with Note and the call returns normally, so nothing is raised and
    // `error` reads PARAM_ERR.
    if (mode == 0) {
        SetError("PARAM_ERR");
        call.Note(0, "Bluetooth:OPEN");
        return 0;
    }
    // When the debugger holds the Bluetooth SPP mode, the call raises run-time error 21 and the
    // link is not opened.
    if (DebuggerOwnsBluetoothMode(QX_LINK_BT_SPP)) {
        SetError("Debugger Used");
        return call.Fail(21, "Debugger Used");
    }
    int result = qxRfLinkOpen(gBluetooth.kind, mode);
    // `error` is named after the result even on success, so a pending asynchronous open leaves the
    // pending code's name.
    FormatErrorName(result, gBluetooth.error, kBluetoothCategory);
    // QX_LINK_PENDING counts as success only in async mode; the same result in sync mode goes to
    // the failure path.
    if (result == 0 || (result == QX_LINK_PENDING && mode == QX_LINK_ASYNC)) {
        ValueSetTrue(call.Result());
        return 0;
    }
    // Other results are noted, not raised, so a script can try the open again.
    call.Note(result, "Bluetooth:OPEN");
    return 0;
}

int Close(MemberCall&) {
    SetError("");
    // Close does not consult commMod or whether a link is open, and it drops the platform's
    // result.
    qxRfLinkClose();
    return 0;
}

int Search(MemberCall& call) {
    SetError("");
    // The mask stays -1 when the argument is False, absent or not text.
    int32_t mask = -1;
    if (ValueTruthy(call.Arg(0))) {
        auto name = call.TryText(0);
        mask = name ? KeyNameToMask(*name) : -1;
    }
    // The slots are emptied before the platform call, so after a failed search GetSearchResult
    // finds no device.
    for (SearchEntry& entry : gBluetooth.found)
        entry = SearchEntry{};
    QxBtDevice devices[QX_BT_SEARCH_MAX] = {};
    int n = qxBluetoothSearch(devices, mask);
    // A negative count is an error code: it is named into `error` and noted, and the method
    // returns with no count.
    if (n < 0) {
        FormatErrorName(n, gBluetooth.error, kBluetoothCategory);
        call.Note(n, "Bluetooth:Search");
        return 0;
    }
    // A count above QX_BT_SEARCH_MAX is cut to it, so the copy below never indexes past `found` or
    // `devices`.
    n = std::min(n, static_cast<int>(QX_BT_SEARCH_MAX));
    for (int i = 0; i < n; ++i) {
        // Exactly 12 address bytes are copied; the entry's extra zeroed byte terminates them.
        std::memcpy(gBluetooth.found[i].address, devices[i].address, kAddressLength);
        std::memcpy(gBluetooth.found[i].name, devices[i].name, sizeof devices[i].name);
    }
    return ValueSetInt(call.Result(), n);
}

int GetSearchResult(MemberCall& call) {
    SetError("");
    auto index = call.TryInt(0);
    auto word = call.TryText(1);
    // The entry is null when the index is missing, negative or past the table.
    const SearchEntry* entry = index && *index >= 0 && *index < QX_BT_SEARCH_MAX ? &gBluetooth.found[*index] : nullptr;
    // An empty slot, a bad index or a word other than "addr" or "name" all fall through to
    // PARAM_ERR, with no result and nothing raised.
    if (entry && entry->address[0] != '\0' && word && *word == "addr")
        return ValueSetString(call.Result(), entry->address);
    if (entry && entry->address[0] != '\0' && word && *word == "name")
        return ValueSetString(call.Result(), entry->name);
    SetError("PARAM_ERR");
    return 0;
}

// Bluetooth: properties 11 to 17 are named but have no handler.
constexpr Member kBluetoothProperties[] = {
    ReadOnlyProperty(0, "isOpen", GetIsOpen).Doc("boolean", "Whether a Bluetooth link (SPP or PPP) is open."),
    Property(1, "pinCode", GetText, SetText).Doc("text", "The PIN for pairing, up to 16 characters; it reads back as set."),
    Property(2, "localDeviceName", GetText, SetText).Doc("text", "The name the terminal shows to other devices, up to 30 bytes."),
    Property(3, "securityMode", GetSecurityMode, SetSecurityMode).Doc("text", "\"DISABLE\", \"AUTH\" or \"BOTH\"."),
    Property(4, "commMod", GetCommMod, SetCommMod).Doc("text", "The link Open opens: \"SPP\" or \"PPP\" (\"PPP\" after every reset)."),
    ReadOnlyProperty(5, "localBDAddr", GetText).Doc("text", "The terminal's Bluetooth address, 12 hexadecimal digits."),
    Property(6, "remoteBDAddr", GetText, SetText).Doc("text", "The peer's Bluetooth address, up to 12 characters."),
    ReadOnlyProperty(7, "error", GetError).Doc("text", "What the last method or failed assignment left: a Bluetooth error name, \"PARAM_ERR\", \"Debugger Used\", or empty."),
    Property(8, "onConnect", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when a Bluetooth link is connected."),
    Property(9, "onOutrange", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when the Bluetooth peer goes out of range."),
    Property(10, "onRefused", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when a Bluetooth connection is refused."),
    Property(11, "lastTargetBDAddr").Inert(),
    Property(12, "hidSecurity").Inert(),
    Property(13, "hidMode").Inert(),
    Property(14, "hidLocalcod").Inert(),
    Property(15, "hidPinkey").Inert(),
    Property(16, "hidSecuritydIn").Inert(),
    Property(17, "hidSecuritydOut").Inert(),
};
constexpr Member kBluetoothMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Closes the Bluetooth links and forgets the state, the search results and the event handlers."),
    Method(1, "Open", 1, Open).Doc("mode", "True or False", "Opens the link of commMod (\"sync\" or \"async\"); an asynchronous open answers True with `error` \"BLUETOOTH_WOULDBLOCK\" and a link event follows."),
    Method(2, "Close", 0, Close).Doc("", "False", "Closes the radio link."),
    Method(3, "Search", 1, Search).Doc("cancel key or False", "number or False", "Looks for devices in range (at most 9) and keeps what it found."),
    Method(4, "GetSearchResult", 2, GetSearchResult).Doc("index, \"addr\" or \"name\"", "text or False", "A device the last search found (index 0 to 8)."),
};

// The link kind is the argument, by name ("SPP", "PPP").
int LinkWord(int, int kind, Value* arg) {
    return ValueSetString(arg, LinkKindWord(kind));
}

// Binds the three handlers to properties 8 onward. LinkWord supplies each event's argument as the
// link kind's word.
constexpr ClassEvents kBluetoothEvents = {
    .tableName = "Bluetooth", .firstProperty = 8, .handlers = gBluetoothHandlers, .argument = LinkWord};

} // namespace

// At the start lifecycle, StartReset runs Reset(false): the links are closed and the state
// cleared, but the handler slots are left untouched.
extern const ClassBinding kBluetoothClass = BindClass(ClassOf::Bluetooth, kBluetoothProperties, kBluetoothMethods,
                                                      {.lifecycle = {.start = StartReset}, .events = &kBluetoothEvents});
