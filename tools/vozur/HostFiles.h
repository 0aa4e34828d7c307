// The host's files as `vozur host serve` reaches them for a terminal: every name kept inside the
// served folder (no "..", no absolute name, no link followed), reads bounded, writes atomic.
#pragma once
#include "platform/devices/TransferProtocol.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vozur {

inline constexpr uint64_t kFileLimit = uint64_t{1} << 30;

struct HostName {
    std::filesystem::path path;
    int32_t refused = 0; // kRefused for a name that would leave the root, kFileNotFound for a missing folder
};

// The file of the root that a terminal's name means; folders on the way are made when asked.
HostName Inside(const std::filesystem::path& root, std::string_view name, bool createFolders);
// 0, kFileNotFound, kRefused (not a plain file, too large) or kOther.
int32_t ReadHostFile(const std::filesystem::path& path, std::string& bytes);
// Written beside the destination and renamed into place: 0 or kRefused.
int32_t WriteHostFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace vozur
