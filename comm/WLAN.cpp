// WLAN: the wireless LAN's settings and its radio link. The settings are the terminal's wireless
// parameters with keyword tables and checks; the keys are write-only in effect: a WEP key reads back
// as stars of its length class, and the security texts (pre-shared key, password, certificates) are
// only ever written. Every failed check stores "PARAM_ERR" in `error` and raises.
#include "comm/NetworkParameters.h"
#include "runtime/ErrorReport.h"
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "zivov_network.h"

#include <cstdio>
#include <cstring>
#include <string>

using network::CopyName;

namespace {

// The category passed to FormatErrorName for wireless error names.
constexpr int kWlanCategory = 10;
// The parameter group of every wireless setting here; only Reset reads from the network group
// instead.
constexpr int kWlanGroup = 1;
// The longest SSID SetSsid accepts, in bytes.
constexpr int kSsidMax = 32;

// open follows whether this program opened or adopted the radio link, and GetRecvLevel relies on
// it, while isOpen asks the platform. error holds the last name a method or a failed assignment
// left.
struct WlanState {
    bool open = false;
    char error[kErrorNameBuffer] = {};
};
WlanState gWlan;
// Handlers for onConnect, onOutrange and onRefused, in that order from property 21.
Value gWlanHandlers[3];

void SetError(std::string_view text) {
    CopyName(gWlan.error, sizeof gWlan.error, text);
}

// Used for every failed check: it stores PARAM_ERR and then raises with the given context, with
// code -1 unless another is passed.
int Refuse(MemberCall& call, const char* context, int code = -1) {
    SetError("PARAM_ERR");
    return call.Fail(code, context);
}

// A platform failure: its name in `error`, raised with the context.
int PlatformFailed(MemberCall& call, int code, const char* context) {
    FormatErrorName(code, gWlan.error, kWlanCategory);
    return call.Fail(code, context);
}

// ---- property rows ----

// Property index -> parameter number, for the families of properties that share handlers.
int SsidNumber(int index) {
    // essId (index 1) is parameter 16 and ssid_adhoc (index 8) is 23; only those two indexes are
    // bound to it.
    return index == 1 ? 16 : 23;
}
int DefaultKeyNumber(int index) {
    // defaultKey (index 2) is parameter 17 and defaultKey_adhoc (index 9) is 24.
    return index == 2 ? 17 : 24;
}
int WepKeyNumber(int index) {
    // wepKey1 to wepKey4 (indexes 3 to 6) are parameters 18 to 21, and the ad-hoc keys (indexes 10
    // to 13) are 25 to 28; index 12, for example, gives 27.
    return index <= 6 ? 18 + (index - 3) : 25 + (index - 10);
}

int GetSsid(MemberCall& call) {
    std::string text;
    if (int code = network::ReadText(kWlanGroup, SsidNumber(call.Index()), &text); code < 0)
        return PlatformFailed(call, code, "WLAN:SSID");
    return ValueSetString(call.Result(), text.c_str());
}

int SetSsid(MemberCall& call) {
    call.SetContext("WLAN:SSID");
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // 32 bytes pass; 33 are refused before the platform sees anything.
    if (text->size() > static_cast<size_t>(kSsidMax)) return Refuse(call, "WLAN:SSID");
    if (int code = network::WriteText(kWlanGroup, SsidNumber(call.Index()), *text); code < 0)
        return PlatformFailed(call, code, "WLAN:SSID");
    return 0;
}

int GetDefaultKey(MemberCall& call) {
    int32_t value = 0;
    if (int code = network::ReadNumber(kWlanGroup, DefaultKeyNumber(call.Index()), &value); code < 0)
        return PlatformFailed(call, code, "WLAN:DEFAULTKEY");
    // The parameter holds the key 0-based; the script sees 1 to 4.
    return ValueSetInt(call.Result(), value + 1);
}

int SetDefaultKey(MemberCall& call) {
    auto n = call.TryInt(0);
    // TryInt does not raise, so a non-number is refused with PARAM_ERR just like an out-of-range
    // number. 1 to 4 are stored as 0 to 3.
    if (!n || *n < 1 || *n > 4) return Refuse(call, "WLAN:DEFAULTKEY");
    if (int code = network::WriteNumber(kWlanGroup, DefaultKeyNumber(call.Index()), *n - 1); code < 0)
        return PlatformFailed(call, code, "WLAN:DEFAULTKEY");
    return 0;
}

// The WEP key record: its length, then the key.
struct WepKey {
    // The key length in bytes: 0 for no key, otherwise 5 or 13.
    int32_t length;
    char key[16];
};
// The record goes to the platform byte for byte, so its layout is pinned: a 4-byte length, then 16
// key bytes.
static_assert(sizeof(WepKey) == 20, "a WEP key record is 20 bytes");

// The key itself never comes back: only whether there is one, and whether it is short or long.
int GetWepKey(MemberCall& call) {
    WepKey record{};
    if (int code = qxNetworkGetParameter(kWlanGroup, WepKeyNumber(call.Index()), &record, sizeof record); code < 0)
        return PlatformFailed(call, code, "WLAN:WEPKEY");
    // No key leaves the result untouched.
    if (record.length == 0) return 0;
    // Length 5 reads as five stars, and any other non-zero length as thirteen.
    return ValueSetString(call.Result(), record.length == 5 ? "*****" : "*************");
}

int SetWepKey(MemberCall& call) {
    WepKey record{};
    // A falsy assignment leaves the record all zero, which clears the key.
    if (ValueTruthy(call.Assigned())) {
        auto text = call.TryText(0);
        // Only 0, 5 or 13 characters pass; the empty text gives length 0, as False does. The
        // 16-byte field holds 13 characters with room to spare.
        if (!text || (text->size() != 13 && text->size() != 5 && !text->empty())) return Refuse(call, "WLAN:WEPKEY");
        record.length = static_cast<int32_t>(text->size());
        std::memcpy(record.key, text->data(), text->size());
    }
    int code = qxNetworkSetParameter(kWlanGroup, WepKeyNumber(call.Index()), &record, sizeof record);
    // The record is wiped right after the platform call and before either return, so the key does
    // not stay in the stack frame.
    std::memset(&record, 0, sizeof record);
    if (code < 0) return PlatformFailed(call, code, "WLAN:WEPKEY");
    return 0;
}

int GetMacAddress(MemberCall& call) {
    uint8_t mac[6] = {};
    if (int code = qxGetMacAddress(mac); code < 0) return PlatformFailed(call, code, "WLAN:macaddr");
    char text[13];
    // Twelve lowercase hex digits and the NUL fill text[13], e.g. "00a0b1c2d3e4".
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return ValueSetString(call.Result(), text);
}

int GetChannel(MemberCall& call) {
    int32_t value = 0;
    // Parameter 22 holds the ad-hoc channel.
    if (int code = network::ReadNumber(kWlanGroup, 22, &value); code < 0) return PlatformFailed(call, code, "WLAN:CHANNEL");
    return ValueSetInt(call.Result(), value);
}

int SetChannel(MemberCall& call) {
    auto n = call.TryInt(0);
    // 1 to 14. A non-number is refused with PARAM_ERR rather than raised by the conversion.
    if (!n || *n < 1 || *n > 14) return Refuse(call, "WLAN:CHANNEL");
    if (int code = network::WriteNumber(kWlanGroup, 22, *n); code < 0) return PlatformFailed(call, code, "WLAN:CHANNEL");
    return 0;
}

// Keyword properties: the words and the numbers the parameter holds; a null word reads as False.
struct Keyword {
    // A null word is a read-only row: SetKeyword skips it, and GetKeyword answers it by leaving
    // the result untouched.
    const char* word;
    int32_t value;
};
struct KeywordProperty {
    int index, number;
    const Keyword* words;
    int count;
    int32_t falseValue;        // what False stores; -1: False is not accepted
    const char* checkContext;  // a word the table does not hold
    const char* platformContext;
};
// For wpaMode, 0 has no word, so False stores 0 and 0 reads back as False.
constexpr Keyword kWpaModes[] = {{nullptr, 0}, {"PSK", 1},      {"PEAP", 2},  {"EAP_TLS", 3},
                                 {"PSK2", 4},  {"PEAP2", 5},    {"EAP_TLS2", 6}};
// For cipher, the empty text and the null row both stand for 3. False assigned stores 1 through
// falseValue, so it reads back as "TKIP".
constexpr Keyword kCiphers[] = {{"TKIP", 1}, {"AES", 2}, {"", 3}, {nullptr, 3}};
// For networkMod, "infra" is accepted but reads back as "infrastructure", the first row with 2.
// False is refused.
constexpr Keyword kNetworkModes[] = {{"adhoc", 1}, {"infrastructure", 2}, {"infra", 2}};
// Each row holds the property index, the parameter number, the word table and its length, the
// value False stores, and the two error contexts.
constexpr KeywordProperty kKeywordProperties[] = {
    {15, 12, kWpaModes, 7, 0, "WLAN:wpaMode", "WLAN:WPAMODE"},
    {16, 29, kCiphers, 4, 1, "WLAN:cipher", "WLAN:CIPHER"},
    {17, 37, kNetworkModes, 3, -1, "WLAN:networkMod", "WLAN:NETWORKMODE"},
};

// Only indexes 15 to 17 are bound to the keyword handlers; any other index falls back to the
// wpaMode row.
const KeywordProperty& KeywordOf(const MemberCall& call) {
    for (const KeywordProperty& p : kKeywordProperties)
        if (p.index == call.Index()) return p;
    return kKeywordProperties[0];
}

int GetKeyword(MemberCall& call) {
    const KeywordProperty& p = KeywordOf(call);
    int32_t value = 0;
    if (int code = network::ReadNumber(kWlanGroup, p.number, &value); code < 0)
        return PlatformFailed(call, code, p.platformContext);
    // The first row of a value is how it reads back ("" and False both store 3: it reads as False).
    for (int i = 0; i < p.count; ++i) {
        if (p.words[i].value != value) continue;
        // cipher's value 3 reads as False, even though its first row for 3 is the empty text.
        if (p.index == 16 && value == 3) return 0;
        if (p.words[i].word == nullptr) return 0;
        return ValueSetString(call.Result(), p.words[i].word);
    }
    // A stored number with no row raises with the platform context, without setting `error`.
    return call.Fail(-1, p.platformContext);
}

int SetKeyword(MemberCall& call) {
    const KeywordProperty& p = KeywordOf(call);
    // -1 marks "no match": a truthy non-text argument, or a text that matches no word, stays at -1
    // and is refused.
    int32_t value = -1;
    if (!ValueTruthy(call.Assigned())) {
        value = p.falseValue;
    } else if (auto text = call.TryText(0)) {
        for (int i = 0; i < p.count; ++i)
            if (p.words[i].word != nullptr && *text == p.words[i].word) value = p.words[i].value;
    }
    // For networkMod a False assignment also ends here, since its falseValue is -1.
    if (value < 0) return Refuse(call, p.checkContext);
    if (int code = network::WriteNumber(kWlanGroup, p.number, value); code < 0)
        return PlatformFailed(call, code, p.platformContext);
    return 0;
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gWlan.error);
}

int GetIsOpen(MemberCall& call) {
    // Asks the platform each time, so it is true for a link opened asynchronously even before
    // gWlan.open has caught up.
    if (qxRfLinkIsOpen() != 0) ValueSetTrue(call.Result());
    return 0;
}

// Flags the platform keeps: True when the parameter reads 1, False otherwise or when it cannot be read.
int ParameterFlag(int number) {
    int32_t value = 0;
    // Any value other than 1, such as 2, reads as False, as does a failed read.
    return qxNetworkGetParameter(kWlanGroup, number, &value, sizeof value) >= 0 && value == 1;
}

int GetIsReady(MemberCall& call) {
    if (ParameterFlag(49)) ValueSetTrue(call.Result());
    return 0;
}

struct FlagProperty {
    int index, number;
    const char* context;
};
// radiusLogoff (index 25) is parameter 302, and stealth5GAP (index 29) is 1201.
constexpr FlagProperty kFlags[] = {{25, 302, "WLAN:RADIUSLOGOFF"}, {29, 1201, "WLAN:stealth5GAP"}};

const FlagProperty& FlagOf(const MemberCall& call) {
    // Any index other than 25 takes the stealth5GAP row.
    return call.Index() == kFlags[0].index ? kFlags[0] : kFlags[1];
}

int GetFlag(MemberCall& call) {
    if (ParameterFlag(FlagOf(call).number)) ValueSetTrue(call.Result());
    return 0;
}

int SetFlag(MemberCall& call) {
    const FlagProperty& f = FlagOf(call);
    // Any truthy value stores 1, and any falsy one 0.
    int32_t value = ValueTruthy(call.Assigned()) ? 1 : 0;
    if (int code = qxNetworkSetParameter(kWlanGroup, f.number, &value, sizeof value); code < 0)
        return PlatformFailed(call, code, f.context);
    return 0;
}

int Get80211Mode(MemberCall& call) {
    int32_t value = 0;
    if (int code = network::ReadNumber(kWlanGroup, 408, &value); code < 0) return PlatformFailed(call, code, "WLAN:802d11Mode");
    return ValueSetInt(call.Result(), value);
}

int Set80211Mode(MemberCall& call) {
    auto n = call.TryInt(0);
    // 1 to 3; a non-number is refused, not raised by the conversion.
    if (!n || *n < 1 || *n > 3) return Refuse(call, "WLAN:802d11Mode");
    if (int code = network::WriteNumber(kWlanGroup, 408, *n); code < 0) return PlatformFailed(call, code, "WLAN:802d11Mode");
    return 0;
}

// infraChannel and infraChannel5G: the number goes to the platform unchanged; it judges it.
int ChannelNumber(const MemberCall& call) {
    // infraChannel (index 27) is parameter 301, and infraChannel5G (index 28) is 409.
    return call.Index() == 27 ? 301 : 409;
}
const char* ChannelContext(const MemberCall& call) {
    return call.Index() == 27 ? "WLAN:infraChannel" : "WLAN:infraChannel5G";
}

int GetInfraChannel(MemberCall& call) {
    int32_t value = 0;
    if (int code = network::ReadNumber(kWlanGroup, ChannelNumber(call), &value); code < 0)
        return PlatformFailed(call, code, ChannelContext(call));
    return ValueSetInt(call.Result(), value);
}

int SetInfraChannel(MemberCall& call) {
    call.SetContext(ChannelContext(call));
    // Unlike the other number setters, a non-number raises through call.Int under this context,
    // and no range check is made.
    auto n = call.Int(0);
    if (!n) return n.Failure();
    if (int code = network::WriteNumber(kWlanGroup, ChannelNumber(call), *n); code < 0)
        return PlatformFailed(call, code, ChannelContext(call));
    return 0;
}

// ---- methods ----

// At an application start the handlers went with the old program's heap (the event loop dropped
// them); Initialize lets go of the ones this program set.
void ClearState(bool releaseHandlers) {
    // Resets open and error; the handlers are released only when asked.
    gWlan = WlanState{};
    if (!releaseHandlers) return;
    for (Value& handler : gWlanHandlers) {
        // Each handler is released and then set to False, so it is let go once and reads as no
        // handler afterwards.
        ValueRelease(&handler);
        ValueSetFalse(&handler);
    }
}

// At an application start a link the host keeps open across starts is adopted; in every other case
// (and at Initialize) an open radio link is closed.
void Reset(bool start) {
    int32_t keep = 0;
    // The link is kept only at a program start, and only when the network group's keep parameter
    // can be read and its low 16 bits equal 1.
    bool keeping = start && network::ReadNumber(QX_NET_GROUP_NETWORK, QX_NET_LINK_KEEP, &keep) == 0 &&
                   static_cast<int16_t>(keep) == 1;
    bool open = qxRfLinkIsOpen() != 0;
    // The link is closed before the state is cleared.
    if (open && !keeping) qxRfLinkClose();
    ClearState(!start);
    // ClearState wiped open, so an adopted link is marked open again afterwards.
    if (keeping && open) gWlan.open = true;
}

// The class's start hook: it adopts a kept link and leaves the handlers alone.
void StartReset() {
    Reset(true);
}

int Initialize(MemberCall&) {
    Reset(false);
    // Also tells the network module that the wireless link is closed.
    network::SetWlanOpenFlag(false);
    return 0;
}

int Open(MemberCall& call) {
    SetError("");
    auto text = call.TryText(0);
    // Only "sync" and "async" count; a missing or non-text argument gives mode 0.
    int mode = !text ? 0 : *text == "sync" ? QX_LINK_SYNC : *text == "async" ? QX_LINK_ASYNC : 0;
    if (mode == 0) {
        SetError("PARAM_ERR");
        call.Note(0, "WLAN:OPEN");
        return 0;
    }
    int32_t kind = QX_LINK_INFRA;
    // Parameter 37 is the one networkMod writes; an unreadable value falls back to infrastructure.
    if (int code = network::ReadNumber(kWlanGroup, 37, &kind); code < 0) kind = QX_LINK_INFRA;
    int result = qxRfLinkOpen(kind, mode);
    // 0 means success: both this file's flag and the network module's flag are set.
    if (result == 0) {
        gWlan.open = true;
        network::SetWlanOpenFlag(true);
        ValueSetTrue(call.Result());
        return 0;
    }
    // The error name is stored before the pending check, so an asynchronous open answers True with
    // the pending name left in `error`.
    FormatErrorName(result, gWlan.error, kWlanCategory);
    // Only async treats pending as success. gWlan.open stays false until GetRecvLevel sees the
    // platform report the link open.
    if (result == QX_LINK_PENDING && mode == QX_LINK_ASYNC) {
        ValueSetTrue(call.Result());
        return 0;
    }
    call.Note(result, "WLAN:OPEN");
    return 0;
}

int Close(MemberCall&) {
    SetError("");
    // Closes whatever the state; nothing is raised, and the result stays untouched.
    qxRfLinkClose();
    gWlan.open = false;
    network::SetWlanOpenFlag(false);
    return 0;
}

int GetRecvLevel(MemberCall& call) {
    SetError("");
    // A link opened asynchronously is open once the platform says so: the flag follows it.
    if (!gWlan.open && qxRfLinkIsOpen() != 0) gWlan.open = true;
    if (!gWlan.open) {
        // Not open by either account: WLAN_ERR is set without a platform call.
        SetError("WLAN_ERR");
        return 0;
    }
    int level = qxGetRecvLevel();
    // A negative level is an error code: its name is stored and noted, and the result is left
    // untouched.
    if (level < 0) {
        FormatErrorName(level, gWlan.error, kWlanCategory);
        call.Note(level, "WLAN:GETRECVLEVEL");
        return 0;
    }
    return ValueSetInt(call.Result(), level);
}

struct SecurityKind {
    const char* word;
    int number;
    size_t limit; // the text must be shorter
};
// PSK takes up to 63 characters, USER_ID and PASSWORD up to 32, and the certificates and private
// key up to 252.
constexpr SecurityKind kSecurityKinds[] = {
    {"PSK", 30, 64},      {"USER_ID", 31, 33}, {"PASSWORD", 32, 33},
    {"ROOT_CA", 33, 253}, {"CERT", 34, 253},   {"PRIVATE_KEY", 35, 253},
};
// Every security parameter is exchanged as a 256-byte record.
constexpr int kSecurityRecord = 256;

int SetSecurityInfo(MemberCall& call) {
    SetError("");
    auto kind = call.TryText(0);
    const SecurityKind* found = nullptr;
    for (const SecurityKind& k : kSecurityKinds)
        if (kind && *kind == k.word) found = &k;
    if (!found) {
        SetError("PARAM_ERR");
        return 0;
    }
    auto text = call.TryText(1);
    if (!text || text->size() >= found->limit) {
        SetError("PARAM_ERR");
        return 0;
    }
    char record[kSecurityRecord] = {};
    // The current record is read first and only its head is replaced: the text and a NUL go in
    // front, and any bytes after the NUL stay as they were read. A failed read skips the write.
    int code = qxNetworkGetParameter(kWlanGroup, found->number, record, sizeof record);
    if (code >= 0) {
        std::memcpy(record, text->data(), text->size());
        // limit is at most 253, so the NUL's index is at most 252, inside the record.
        record[text->size()] = '\0';
        code = qxNetworkSetParameter(kWlanGroup, found->number, record, sizeof record);
    }
    // Wiped before either return, so the secret does not stay in the stack frame.
    std::memset(record, 0, sizeof record);
    if (code < 0) {
        // A platform failure is also reported as PARAM_ERR, not by its own name, and nothing is
        // raised.
        SetError("PARAM_ERR");
        return 0;
    }
    ValueSetTrue(call.Result());
    return 0;
}

// WLAN: properties 18, 19 and 30 to 34 are named but have no handler.
constexpr Member kWlanProperties[] = {
    ReadOnlyProperty(0, "isOpen", GetIsOpen).Doc("boolean", "Whether the radio link is open."),
    Property(1, "essId", GetSsid, SetSsid).Doc("text", "The infrastructure network's name (up to 32 bytes)."),
    Property(2, "defaultKey", GetDefaultKey, SetDefaultKey).Doc("number", "Which WEP key (1 to 4) is used."),
    Property(3, "wepKey1", GetWepKey, SetWepKey).Doc("text", "WEP key 1: 5 or 13 characters, or False for none. Reads \"*****\", \"*************\" or False, never the key."),
    Property(4, "wepKey2", GetWepKey, SetWepKey).Doc("text", "WEP key 2, as wepKey1."),
    Property(5, "wepKey3", GetWepKey, SetWepKey).Doc("text", "WEP key 3, as wepKey1."),
    Property(6, "wepKey4", GetWepKey, SetWepKey).Doc("text", "WEP key 4, as wepKey1."),
    ReadOnlyProperty(7, "macaddr", GetMacAddress).Doc("text", "The radio's MAC address, 12 hexadecimal digits."),
    Property(8, "ssid_adhoc", GetSsid, SetSsid).Doc("text", "The ad-hoc network's name, as essId."),
    Property(9, "defaultKey_adhoc", GetDefaultKey, SetDefaultKey).Doc("number", "The ad-hoc network's WEP key in use, as defaultKey."),
    Property(10, "wepKey1_adhoc", GetWepKey, SetWepKey).Doc("text", "Ad-hoc WEP key 1, as wepKey1."),
    Property(11, "wepKey2_adhoc", GetWepKey, SetWepKey).Doc("text", "Ad-hoc WEP key 2, as wepKey1."),
    Property(12, "wepKey3_adhoc", GetWepKey, SetWepKey).Doc("text", "Ad-hoc WEP key 3, as wepKey1."),
    Property(13, "wepKey4_adhoc", GetWepKey, SetWepKey).Doc("text", "Ad-hoc WEP key 4, as wepKey1."),
    Property(14, "channel", GetChannel, SetChannel).Doc("number", "The ad-hoc channel, 1 to 14."),
    Property(15, "wpaMode", GetKeyword, SetKeyword).Doc("text", "False, \"PSK\", \"PEAP\", \"EAP_TLS\", \"PSK2\", \"PEAP2\" or \"EAP_TLS2\"."),
    Property(16, "cipher", GetKeyword, SetKeyword).Doc("text", "\"TKIP\", \"AES\", or False (assign the empty text); False assigned means \"TKIP\"."),
    Property(17, "networkMod", GetKeyword, SetKeyword).Doc("text", "\"adhoc\" or \"infrastructure\" (\"infra\" is taken too): the kind Open opens."),
    Property(18, "extendPSMode").Inert(),
    Property(19, "extendPSTime").Inert(),
    ReadOnlyProperty(20, "error", GetError).Doc("text", "What the last method or failed assignment left: a wireless error name, \"PARAM_ERR\", or empty."),
    Property(21, "onConnect", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when the wireless network is connected."),
    Property(22, "onOutrange", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when the terminal leaves the wireless network's range."),
    Property(23, "onRefused", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when the wireless network refuses the terminal."),
    ReadOnlyProperty(24, "isReady", GetIsReady).Doc("boolean", "Whether the radio is ready."),
    Property(25, "radiusLogoff", GetFlag, SetFlag).Doc("boolean", "Whether the terminal logs off the RADIUS server when the link closes."),
    Property(26, "infra802d11Mode", Get80211Mode, Set80211Mode).Doc("number", "The radio standard in use, 1 to 3."),
    Property(27, "infraChannel", GetInfraChannel, SetInfraChannel).Doc("number", "The infrastructure channel (2.4 GHz)."),
    Property(28, "infraChannel5G", GetInfraChannel, SetInfraChannel).Doc("number", "The infrastructure channel (5 GHz)."),
    Property(29, "stealth5GAP", GetFlag, SetFlag).Doc("boolean", "Whether hidden 5 GHz access points are looked for."),
    Property(30, "udpBroadcastFilter").Inert(),
    Property(31, "packetPriority").Inert(),
    Property(32, "roamScanIntervalSec").Inert(),
    Property(33, "roamChnumPerScan24G").Inert(),
    Property(34, "roamChnumPerScan5G").Inert(),
};
constexpr Member kWlanMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Closes the radio link and forgets the state and the event handlers."),
    Method(1, "Open", 1, Open).Doc("mode", "True or False", "Opens the radio link of networkMod (\"sync\" or \"async\"); an asynchronous open answers True with `error` \"WLAN_WOULDBLOCK\" and a link event follows."),
    Method(2, "Close", 0, Close).Doc("", "False", "Closes the radio link."),
    Method(3, "GetRecvLevel", 0, GetRecvLevel).Doc("", "number or False", "The receive level while the link is open."),
    Method(4, "SetSecurityInfo", 2, SetSecurityInfo).Doc("kind, text", "True or False", "Stores \"PSK\", \"USER_ID\", \"PASSWORD\", \"ROOT_CA\", \"CERT\" or \"PRIVATE_KEY\"; none reads back."),
};

// The link kind is the argument, by name ("adhoc", "infra").
int LinkWord(int, int kind, Value* arg) {
    // The first number is not used; kind is turned into its name by LinkKindWord.
    return ValueSetString(arg, LinkKindWord(kind));
}

// firstProperty 21 is onConnect's index, so the three handler properties line up with
// gWlanHandlers; LinkWord supplies each event's argument.
constexpr ClassEvents kWlanEvents = {
    .tableName = "WLAN", .firstProperty = 21, .handlers = gWlanHandlers, .argument = LinkWord};

} // namespace

// StartReset runs at each program start, before the script touches the class.
extern const ClassBinding kWLANClass = BindClass(ClassOf::WLAN, kWlanProperties, kWlanMethods,
                                                 {.lifecycle = {.start = StartReset}, .events = &kWlanEvents});
