// The helpers the network classes share (comm/NetworkParameters.h).
#include "comm/NetworkParameters.h"

#include "zivov_network.h"
#include "zivov_transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace network {

namespace {
// Text records are read into one byte more than this and written cut to one byte less, so each one
// keeps a terminating NUL.
constexpr int kTextRecord = 256; // the longest text record of the network parameters
// Changed only through SetWlanOpenFlag and read through WlanOpenFlag; it starts out false.
bool gWlanOpen = false;
} // namespace

std::optional<uint32_t> ParseAddressText(std::string_view text) {
    if (text.size() != 15) return std::nullopt;
    uint32_t address = 0;
    for (int group = 0; group < 4; ++group) {
        int value = 0;
        for (int i = 0; i < 3; ++i) {
            char c = text[group * 4 + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        // The fourth group has no separator after it, so only the first three are checked for a
        // dot.
        if (group < 3 && text[group * 4 + 3] != '.') return std::nullopt;
        // A group is one byte: 256 and above would silently become another address.
        if (value > 255) return std::nullopt;
        address = address << 8 | static_cast<uint32_t>(value);
    }
    return address;
}

std::string AddressText(const uint8_t bytes[4]) {
    char text[16];
    // Each byte is padded to three digits, which gives the 15-character form that ParseAddressText
    // accepts.
    std::snprintf(text, sizeof text, "%03u.%03u.%03u.%03u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

void AddressBytes(uint32_t address, uint8_t bytes[4]) {
    // bytes[0] gets the highest byte, matching the parse order: 0xC0A8010A gives 192, 168, 1, 10.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(address >> (24 - 8 * i));
}

int ReadNumber(int group, int number, int32_t* value) {
    int code = qxWirelessGetParameter(group, number, value);
    // Any non-negative platform answer becomes 0.
    return code < 0 ? code : 0;
}

int WriteNumber(int group, int number, int32_t value) {
    int code = qxWirelessSetParameter(group, number, value);
    return code < 0 ? code : 0;
}

int ReadText(int group, int number, std::string* text) {
    // The record is zero-filled and passed as one byte shorter than it is, so its last byte stays
    // NUL even when the platform fills the whole length.
    char record[kTextRecord + 1] = {};
    int code = qxNetworkGetParameter(group, number, record, kTextRecord);
    if (code < 0) return code;
    *text = record;
    return 0;
}

int WriteText(int group, int number, std::string_view text) {
    char record[kTextRecord] = {};
    size_t n = std::min(text.size(), sizeof record - 1);
    std::memcpy(record, text.data(), n);
    // The length passed counts the NUL that the zero-filled record holds after the copied text.
    int code = qxNetworkSetParameter(group, number, record, static_cast<int>(n + 1));
    return code < 0 ? code : 0;
}

void SetWlanOpenFlag(bool open) {
    gWlanOpen = open;
}

bool WlanOpenFlag() {
    return gWlanOpen;
}

void CopyName(char* out, size_t size, std::string_view text) {
    // size must be at least 1 to leave room for the NUL.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace network
