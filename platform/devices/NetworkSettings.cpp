// The terminal's network settings: the address records and the numbered parameters of the wireless
// LAN (group 1), dial-up (2), Bluetooth (3), network (4) and modem (5) groups.
//
// They stay with the terminal like its other settings: kept in the terminal directory
// ("network.settings") and read again when the terminal is switched on. The file holds wireless keys,
// the dial-up password and the Bluetooth PIN (the terminal needs them to bring its links up), so it is
// created readable by its owner only, and written whole beside the old one and renamed into place.
// Those parameters are never written to the call log or the session log.
#include "devices/NetworkState.h"
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"
#include "storage/FileOps.h"
#include "zivov_network.h"
#include "zivov_transfer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace zivov::detail {
namespace {

constexpr const char* kNetworkSettingsFile = "network.settings";
constexpr int kOtherRecord = 256; // a parameter the table does not list holds a record of this size

struct Parameter {
    int group, number;
    int size;        // the record's size in bytes
    int32_t initial; // a number parameter's value before anything is set (text parameters: empty)
    const char* text = nullptr; // a text parameter's value before anything is set
    bool secret = false;
};

// The parameters the terminal knows and their records. Records of 4 bytes hold a number; the others
// a NUL-terminated text (or, for the WEP keys, a length and the key).
constexpr Parameter kParameters[] = {
    {1, 12, 4, 0},   {1, 16, 33, 0, ""},         {1, 17, 4, 0},         {1, 18, 20, 0, nullptr, true},
    {1, 19, 20, 0, nullptr, true}, {1, 20, 20, 0, nullptr, true}, {1, 21, 20, 0, nullptr, true},
    {1, 22, 4, 1},   {1, 23, 33, 0, ""},         {1, 24, 4, 0},         {1, 25, 20, 0, nullptr, true},
    {1, 26, 20, 0, nullptr, true}, {1, 27, 20, 0, nullptr, true}, {1, 28, 20, 0, nullptr, true},
    {1, 29, 4, 1},   {1, 30, 256, 0, nullptr, true}, {1, 31, 256, 0, ""},   {1, 32, 256, 0, nullptr, true},
    {1, 33, 256, 0, ""}, {1, 34, 256, 0, ""},    {1, 35, 256, 0, nullptr, true},
    {1, 37, 4, 2},   {1, 49, 4, 1},              {1, 53, 4, 0},         {1, 301, 4, 1},
    {1, 302, 4, 0},  {1, 408, 4, 1},             {1, 409, 4, 36},       {1, 1201, 4, 0},
    {2, 43, 17, 0, ""}, {2, 44, 31, 0, ""},      {2, 45, 31, 0, nullptr, true},
    {2, 46, 4, 1},   {2, 47, 4, 1},              {2, 48, 4, 30},        {2, 54, 4, 1},
    {3, 38, 17, 0, nullptr, true}, {3, 39, 31, 0, "ZV-TERMINAL"}, {3, 40, 13, 0, "025A56000001"},
    {3, 41, 13, 0, ""}, {3, 42, 4, 0},
    {4, 5, 4, 0},    {4, 6, 65, 0, ""},          {4, 7, 4, 0},          {4, 8, 4, 0},
    {4, 201, 4, 0},  {4, 205, 4, 0},             {4, QX_NET_LINK_KEEP, 4, 0},
    {5, 401, 256, 0, ""}, {5, 402, 256, 0, ""},  {5, 403, 4, 0},        {5, 404, 4, 60},
    {5, 405, 4, 3},  {5, 406, 4, 5},
};

const Parameter* Find(int group, int number) {
    for (const Parameter& p : kParameters)
        if (p.group == group && p.number == number) return &p;
    return nullptr;
}

bool KnownGroup(int group) {
    return group >= 1 && group <= 5;
}

int RecordSize(int group, int number) {
    const Parameter* p = Find(group, number);
    return p ? p->size : kOtherRecord;
}

std::string InitialRecord(int group, int number) {
    std::string record(RecordSize(group, number), '\0');
    if (const Parameter* p = Find(group, number)) {
        if (p->text)
            std::memcpy(record.data(), p->text, std::min(std::strlen(p->text), record.size() - 1));
        else if (p->size == 4)
            std::memcpy(record.data(), &p->initial, 4);
    }
    return record;
}

struct NetworkSettings {
    std::map<std::pair<int, int>, std::string> records; // only those set
    QxIpInfo ip{{192, 168, 1, 10}, {255, 255, 255, 0}, {192, 168, 1, 1}};
    uint8_t host[4] = {192, 168, 1, 100};
    QxPortInfo ports{5001, 21};
};

NetworkSettings gSettings;
std::string gSavedText; // what the file holds: the same text again needs no write

std::filesystem::path SettingsPath() {
    const auto& dir = GetState().config.terminalDir;
    return dir.empty() ? std::filesystem::path() : dir / kNetworkSettingsFile;
}

std::string Hex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool FromHex(std::string_view text, std::string& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(std::string(text.substr(i, 2)).c_str(), "%2x", &value) != 1) return false;
        out += static_cast<char>(value);
    }
    return true;
}

// Records are bytes (a WEP key record starts with its length), so every value is written in hex.
std::string SettingsText() {
    std::string out = "ip=" + Hex(&gSettings.ip, sizeof gSettings.ip) + "\n";
    out += "host=" + Hex(gSettings.host, sizeof gSettings.host) + "\n";
    out += "ports=" + Hex(&gSettings.ports, sizeof gSettings.ports) + "\n";
    for (const auto& [key, record] : gSettings.records)
        out += "parameter." + std::to_string(key.first) + "." + std::to_string(key.second) + "=" +
               Hex(record.data(), record.size()) + "\n";
    return out;
}

// A line that does not read is skipped (the setting keeps its default): a damaged file never stops
// the terminal from starting.
void ApplyLine(std::string_view line) {
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string_view::npos) return;
    std::string_view name = line.substr(0, eq);
    std::string bytes;
    if (!FromHex(line.substr(eq + 1), bytes)) return;
    if (name == "ip" && bytes.size() == sizeof gSettings.ip) std::memcpy(&gSettings.ip, bytes.data(), bytes.size());
    if (name == "host" && bytes.size() == sizeof gSettings.host)
        std::memcpy(gSettings.host, bytes.data(), bytes.size());
    if (name == "ports" && bytes.size() == sizeof gSettings.ports)
        std::memcpy(&gSettings.ports, bytes.data(), bytes.size());
    int group = 0, number = 0;
    std::string key(name);
    if (std::sscanf(key.c_str(), "parameter.%d.%d", &group, &number) == 2 && KnownGroup(group) &&
        bytes.size() == static_cast<size_t>(RecordSize(group, number)))
        gSettings.records[{group, number}] = bytes;
}

void Save() {
    std::filesystem::path path = SettingsPath();
    if (path.empty()) return; // no terminal directory: the settings last as long as the session
    std::string text = SettingsText();
    if (text == gSavedText) return;
    std::string file = "# The emulated terminal's network settings, kept between runs.\n" + text;
    int code = ReplaceFile(path, [&](int fd) {
        // Before a byte is written: the file holds keys and passwords.
        if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) return kErrOther;
        return WriteFully(fd, file);
    });
    if (code == 0) gSavedText = text;
}

std::string ParameterText(int group, int number, const std::string& record) {
    if (const Parameter* p = Find(group, number); p && p->secret) return "***";
    if (record.size() == 4) {
        int32_t value = 0;
        std::memcpy(&value, record.data(), 4);
        return std::to_string(value);
    }
    return QuoteText(std::string(record.c_str()).c_str());
}

} // namespace

bool SecretParameter(int group, int number) {
    const Parameter* p = Find(group, number);
    return p && p->secret;
}

std::string ParameterRecord(int group, int number) {
    auto it = gSettings.records.find({group, number});
    return it != gSettings.records.end() ? it->second : InitialRecord(group, number);
}

void LoadNetworkSettings() {
    gSettings = NetworkSettings{};
    gSavedText.clear();
    std::filesystem::path path = SettingsPath();
    std::string text;
    if (!path.empty() && ReadTextFile(path, text)) {
        ForEachLine(text, [](std::string_view line) {
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ApplyLine(line);
        });
        gSavedText = SettingsText();
    }
}

} // namespace zivov::detail

using namespace zivov::detail;

extern "C" {

int qxNetworkGetParameter(int group, int number, void* value, int size) {
    QX_ENTER(group, number, size);
    if (!value || size < 0 || !KnownGroup(group)) return qxCall.Return(kErrArgRange);
    std::string record = ParameterRecord(group, number);
    std::memcpy(value, record.data(), std::min<size_t>(size, record.size()));
    return qxCall.Return(0);
}

int qxNetworkSetParameter(int group, int number, const void* value, int size) {
    std::string record;
    if (value && size >= 0 && KnownGroup(group)) {
        record.assign(RecordSize(group, number), '\0');
        std::memcpy(record.data(), value, std::min<size_t>(size, record.size()));
    }
    QX_ENTER(group, number, record.empty() ? std::string("NULL") : ParameterText(group, number, record));
    if (record.empty()) return qxCall.Return(kErrArgRange);
    gSettings.records[{group, number}] = record;
    Save();
    return qxCall.Return(0);
}

int qxWirelessGetParameter(int group, int number, int32_t* value) {
    QX_ENTER(group, number);
    if (!value || !KnownGroup(group)) return qxCall.Return(kErrArgRange);
    std::string record = ParameterRecord(group, number);
    std::memcpy(value, record.data(), sizeof *value);
    return qxCall.Return(0);
}

int qxWirelessSetParameter(int group, int number, int32_t value) {
    QX_ENTER(group, number, SecretParameter(group, number) ? std::string("***") : std::to_string(value));
    if (!KnownGroup(group)) return qxCall.Return(kErrArgRange);
    // The rest of the record stays as it was: only its first 32 bits are the number.
    std::string record = ParameterRecord(group, number);
    std::memcpy(record.data(), &value, sizeof value);
    gSettings.records[{group, number}] = record;
    Save();
    return qxCall.Return(0);
}

int qxRfGetIpInfo(QxIpInfo* info) {
    QX_ENTER();
    if (!info) return qxCall.Return(kErrArgRange);
    *info = gSettings.ip;
    return qxCall.Return(0);
}

int qxRfSetIpInfo(const QxIpInfo* info) {
    QX_ENTER(info ? Hex(info, sizeof *info) : std::string("NULL"));
    if (!info) return qxCall.Return(kErrArgRange);
    gSettings.ip = *info;
    Save();
    return qxCall.Return(0);
}

int qxRfGetHostIpInfo(uint8_t* address) {
    QX_ENTER();
    if (!address) return qxCall.Return(kErrArgRange);
    std::memcpy(address, gSettings.host, sizeof gSettings.host);
    return qxCall.Return(0);
}

int qxRfSetHostIpInfo(const uint8_t* address) {
    QX_ENTER(address ? Hex(address, 4) : std::string("NULL"));
    if (!address) return qxCall.Return(kErrArgRange);
    std::memcpy(gSettings.host, address, sizeof gSettings.host);
    Save();
    return qxCall.Return(0);
}

int qxRfGetPortInfo(QxPortInfo* info) {
    QX_ENTER();
    if (!info) return qxCall.Return(kErrArgRange);
    *info = gSettings.ports;
    return qxCall.Return(0);
}

int qxRfSetPortInfo(const QxPortInfo* info) {
    QX_ENTER(info ? std::to_string(info->dataPort) + ", " + std::to_string(info->ftpPort) : std::string("NULL"));
    if (!info) return qxCall.Return(kErrArgRange);
    gSettings.ports = *info;
    Save();
    return qxCall.Return(0);
}

} // extern "C"
