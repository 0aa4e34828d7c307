// The event table: which class and event name an event (group, kind, sender) belongs to, and the slot
// of its handler in that class's handler array. Constant data, searched in order.
#include "runtime/Events.h"
#include "zivov.h"

#include <cstring>

// Rows are searched from the top and the first match wins. RowMatches picks rows by index, so
// Network must stay at rows 16 to 19 and WLAN and Bluetooth at rows 20 to 31. The end row's msgId
// of -1 stops every search.
const EventRow kEventTable[kEventRows + 1] = {
    {QX_EVENT_READER, "BCR", "onScanComplete", 0, QX_EV_SCAN_COMPLETE, 0},
    {QX_EVENT_READER, "BCR", "onScanTimeout", 1, QX_EV_SCAN_TIMEOUT, 0},
    {QX_EVENT_READER, "BCR", "onScanError", 2, QX_EV_SCAN_ERROR, 0},
    {QX_EVENT_KEY, "Key", "onPress", 0, QX_EV_KEY_PRESS, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onScanComplete", 0, QX_WEV_SCAN_COMPLETE, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onOverflow", 1, QX_WEV_OVERFLOW, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onFocusIn", 2, QX_WEV_FOCUS_IN, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onFocusOut", 3, QX_WEV_FOCUS_OUT, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onTouchUp", 4, QX_WEV_TOUCH_UP, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onEditStart", 5, QX_WEV_EDIT_START, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onEditEnd", 6, QX_WEV_EDIT_END, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onEditCancel", 7, QX_WEV_EDIT_CANCEL, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onTouchOut", 8, QX_WEV_TOUCH_OUT, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onButton", 9, QX_WEV_BUTTON, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onCheckChange", 10, QX_WEV_CHECK_CHANGE, 0},
    {QX_WIDGET_EVENT_GROUP, "Widget", "onSelectChange", 11, QX_WEV_SELECT_CHANGE, 0},
    {QX_EVENT_LINK, "Network", "onConnect", 0, QX_EV_LINK_CONNECT, 0},
    {QX_EVENT_LINK, "Network", "onOutrange", 1, QX_EV_LINK_OUTRANGE, 0},
    {QX_EVENT_LINK, "Network", "onRefused", 2, QX_EV_LINK_REFUSED, 0},
    {QX_EVENT_LINK, "Network", "onDHCPIpChanged", 3, QX_EV_LINK_DHCP_IP_CHANGED, 0},
    {QX_EVENT_LINK, "WLAN", "onConnect", 0, QX_EV_LINK_CONNECT, 1},
    {QX_EVENT_LINK, "WLAN", "onOutrange", 1, QX_EV_LINK_OUTRANGE, 1},
    {QX_EVENT_LINK, "WLAN", "onRefused", 2, QX_EV_LINK_REFUSED, 1},
    {QX_EVENT_LINK, "WLAN", "onConnect", 0, QX_EV_LINK_CONNECT, 2},
    {QX_EVENT_LINK, "WLAN", "onOutrange", 1, QX_EV_LINK_OUTRANGE, 2},
    {QX_EVENT_LINK, "WLAN", "onRefused", 2, QX_EV_LINK_REFUSED, 2},
    {QX_EVENT_LINK, "Bluetooth", "onConnect", 0, QX_EV_LINK_CONNECT, 3},
    {QX_EVENT_LINK, "Bluetooth", "onOutrange", 1, QX_EV_LINK_OUTRANGE, 3},
    {QX_EVENT_LINK, "Bluetooth", "onRefused", 2, QX_EV_LINK_REFUSED, 3},
    {QX_EVENT_LINK, "Bluetooth", "onConnect", 0, QX_EV_LINK_CONNECT, 4},
    {QX_EVENT_LINK, "Bluetooth", "onOutrange", 1, QX_EV_LINK_OUTRANGE, 4},
    {QX_EVENT_LINK, "Bluetooth", "onRefused", 2, QX_EV_LINK_REFUSED, 4},
    {QX_EVENT_TERMINAL, "Handy", "onResume", 0, QX_EV_RESUME, 0},
    {QX_EVENT_TERMINAL, "Handy", "onCradle", 1, QX_EV_CRADLE, 0},
    {QX_EVENT_TERMINAL, "Handy", "onBatteryLevelChange", 2, QX_EV_BATTERY, 0},
    {QX_EVENT_TERMINAL, "Timer", "onTimer", 0, QX_EV_TIMER, 0},
    {QX_EVENT_USER, "Event", "onUserEvent", 0, 999, 0},
    {-1, "", "", 0, 0, 0},
};

namespace {

// Row indexes into kEventTable that must follow its order: 16 to 19 are Network, 20 to 31 are WLAN
// and Bluetooth.
constexpr int kFirstNetworkRow = 16;
constexpr int kFirstWirelessRow = 20;
constexpr int kLastWirelessRow = 31;

// A word's position is its code, so the two lookups below depend on this order.
const char* const kLinkKinds[] = {"NOTOPEN", "adhoc", "infra",     "SPP",          "PPP",
                                  "LANC",    "MODEM", "MODEM_PPP", "MODEM_CRADLE", "MODEM_CRADLE_PPP"};

// A NUL-padded name field equals the text, byte for byte.
bool FieldIs(const char* field, size_t width, std::string_view text) {
    // A text longer than the field can never match it.
    if (text.size() > width) return false;
    if (std::memcmp(field, text.data(), text.size()) != 0) return false;
    // With field "BCR" and NUL padding of width 20, text "BCR" matches because byte 3 is NUL, but
    // "BC" does not because byte 2 is 'R'. A text filling the whole width matches with no NUL.
    return text.size() == width || field[text.size()] == '\0';
}

bool RowMatches(int row, int msgId, int evId, int subParam) {
    const EventRow& r = kEventTable[row];
    switch (msgId) {
    case QX_EVENT_LINK:
        if (r.msgId != QX_EVENT_LINK || r.evId != evId) return false;
        // A wireless row also needs the event's subParam. A link connect with subParam 2 skips row
        // 20 (subParam 1) and matches row 23, which is WLAN's slot 0.
        if (row >= kFirstWirelessRow && row <= kLastWirelessRow) return r.subParam == subParam;
        if (row >= kFirstNetworkRow && row < kFirstWirelessRow) {
            // A network row takes the event only once the Network class's handler for it was set.
            const ClassBinding* c = EventClass(r.className);
            // Network rows ignore subParam, so once Network accepts a slot it takes that link
            // event for every subParam before any wireless row is tried. EventClass answers only
            // classes whose events are set.
            return c != nullptr && (c->events->accepts == nullptr || c->events->accepts(r.slot));
        }
        // A link row outside both ranges matches on evId alone.
        return true;
    case QX_EVENT_TERMINAL:
    case QX_EVENT_KEY:
    case QX_EVENT_READER:
    case QX_EVENT_SOCKET:
    case QX_WIDGET_EVENT_GROUP:
    case QX_EVENT_USER: return r.msgId == msgId && r.evId == evId;
    default: return false; // groups 0, 3, 7 and any other never reach a handler
    }
}

} // namespace

// An exact, case-sensitive comparison; an unknown word gives -1.
int LinkKindCode(std::string_view word) {
    for (int code = 0; code < static_cast<int>(std::size(kLinkKinds)); ++code)
        if (word == kLinkKinds[code]) return code;
    return -1;
}

const char* LinkKindWord(int code) {
    return code >= 0 && code < static_cast<int>(std::size(kLinkKinds)) ? kLinkKinds[code] : nullptr;
}

// Both names must match exactly. A repeated pair such as WLAN and onConnect answers the first
// row's numbers, and the outputs are left untouched when nothing matches.
bool FindEventByName(std::string_view className, std::string_view eventName, int* msgId, int* evId) {
    for (int row = 0; kEventTable[row].msgId != -1; ++row) {
        const EventRow& r = kEventTable[row];
        if (FieldIs(r.className, sizeof r.className, className) &&
            FieldIs(r.eventName, sizeof r.eventName, eventName)) {
            *msgId = r.msgId;
            *evId = r.evId;
            return true;
        }
    }
    return false;
}

// The first matching row wins, and slot and row are written only when a row matches.
bool FindEventRow(int msgId, int evId, int subParam, int* slot, int* row) {
    for (int i = 0; kEventTable[i].msgId != -1; ++i) {
        if (RowMatches(i, msgId, evId, subParam)) {
            *slot = kEventTable[i].slot;
            *row = i;
            return true;
        }
    }
    return false;
}
