// The event table: which class and event name an event (group, kind, sender) belongs to, and the slot
// of its handler in that class's handler array. Constant data, searched in order.
#include "runtime/Events.h"

#include <cstring>

const EventRow kEventTable[kEventRows + 1] = {
    {5, "BCR", "onScanComplete", 0, 1, 0},
    {5, "BCR", "onScanTimeout", 1, 2, 0},
    {5, "BCR", "onScanError", 2, 3, 0},
    {2, "Key", "onPress", 0, 1, 0},
    {8, "Widget", "onScanComplete", 0, 11, 0},
    {8, "Widget", "onOverflow", 1, 12, 0},
    {8, "Widget", "onFocusIn", 2, 1, 0},
    {8, "Widget", "onFocusOut", 3, 2, 0},
    {8, "Widget", "onTouchUp", 4, 10, 0},
    {8, "Widget", "onEditStart", 5, 3, 0},
    {8, "Widget", "onEditEnd", 6, 4, 0},
    {8, "Widget", "onEditCancel", 7, 5, 0},
    {8, "Widget", "onTouchOut", 8, 6, 0},
    {8, "Widget", "onButton", 9, 7, 0},
    {8, "Widget", "onCheckChange", 10, 9, 0},
    {8, "Widget", "onSelectChange", 11, 8, 0},
    {4, "Network", "onConnect", 0, 1, 0},
    {4, "Network", "onOutrange", 1, 2, 0},
    {4, "Network", "onRefused", 2, 3, 0},
    {4, "Network", "onDHCPIpChanged", 3, 4, 0},
    {4, "WLAN", "onConnect", 0, 1, 1},
    {4, "WLAN", "onOutrange", 1, 2, 1},
    {4, "WLAN", "onRefused", 2, 3, 1},
    {4, "WLAN", "onConnect", 0, 1, 2},
    {4, "WLAN", "onOutrange", 1, 2, 2},
    {4, "WLAN", "onRefused", 2, 3, 2},
    {4, "Bluetooth", "onConnect", 0, 1, 3},
    {4, "Bluetooth", "onOutrange", 1, 2, 3},
    {4, "Bluetooth", "onRefused", 2, 3, 3},
    {4, "Bluetooth", "onConnect", 0, 1, 4},
    {4, "Bluetooth", "onOutrange", 1, 2, 4},
    {4, "Bluetooth", "onRefused", 2, 3, 4},
    {1, "Handy", "onResume", 0, 2, 0},
    {1, "Handy", "onCradle", 1, 3, 0},
    {1, "Handy", "onBatteryLevelChange", 2, 4, 0},
    {1, "Timer", "onTimer", 0, 1, 0},
    {999, "Event", "onUserEvent", 0, 999, 0},
    {-1, "", "", 0, 0, 0},
};

namespace {

constexpr int kFirstNetworkRow = 16;
constexpr int kFirstWirelessRow = 20;
constexpr int kLastWirelessRow = 31;

const char* const kLinkKinds[] = {"NOTOPEN", "adhoc", "infra",     "SPP",          "PPP",
                                  "LANC",    "MODEM", "MODEM_PPP", "MODEM_CRADLE", "MODEM_CRADLE_PPP"};

// A NUL-padded name field equals the text, byte for byte.
bool FieldIs(const char* field, size_t width, std::string_view text) {
    if (text.size() > width) return false;
    if (std::memcmp(field, text.data(), text.size()) != 0) return false;
    return text.size() == width || field[text.size()] == '\0';
}

bool RowMatches(int row, int msgId, int evId, int subParam) {
    const EventRow& r = kEventTable[row];
    switch (msgId) {
    case 4:
        if (r.msgId != 4 || r.evId != evId) return false;
        if (row >= kFirstWirelessRow && row <= kLastWirelessRow) return r.subParam == subParam;
        if (row >= kFirstNetworkRow && row < kFirstWirelessRow) {
            // A network row takes the event only once the Network class's handler for it was set.
            const ClassBinding* c = EventClass(r.className);
            return c != nullptr && (c->events->accepts == nullptr || c->events->accepts(r.slot));
        }
        return true;
    case 1:
    case 2:
    case 5:
    case 6:
    case 8:
    case 999: return r.msgId == msgId && r.evId == evId;
    default: return false; // groups 0, 3, 7 and any other never reach a handler
    }
}

} // namespace

int LinkKindCode(std::string_view word) {
    for (int code = 0; code < static_cast<int>(std::size(kLinkKinds)); ++code)
        if (word == kLinkKinds[code]) return code;
    return -1;
}

const char* LinkKindWord(int code) {
    return code >= 0 && code < static_cast<int>(std::size(kLinkKinds)) ? kLinkKinds[code] : nullptr;
}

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
