// Terminal file names: syntax checks and the mapping onto the drive folders of the terminal directory.
#ifndef ZIVOV_FILE_NAMES_H
#define ZIVOV_FILE_NAMES_H

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zivov::detail {

// The longest name the terminal accepts (its path buffers hold 260 bytes with the terminator).
inline constexpr size_t kMaxNameLength = 259;
inline constexpr size_t kMaxComponentLength = 255;

struct ParsedName {
    int drive = 0;
    std::vector<std::string> components; // code page 932 bytes, never empty, "." or ".."
};

enum class Wildcards { Refused, AllowedInLastComponent };

// Checks a name without touching the disk. Returns 0 or the platform error code.
int ParseName(std::string_view name, Wildcards wildcards, ParsedName& out);

// The host folder that holds the last component, and that component in UTF-8 as written (`leaf`), plus
// the existing entry it matched case-insensitively, if any (`match`, empty when there is none).
struct ResolvedName {
    std::filesystem::path folder;
    std::string leaf;
    std::string match;
    std::filesystem::path Path() const { return folder / (match.empty() ? leaf : match); }
};

// Walks the folders of a parsed name inside its drive, refusing every step that would leave the drive
// (symbolic links included). Reads directories only. Returns 0 or the platform error code.
int ResolveParsedName(const ParsedName& name, ResolvedName& out);

// Where `entry` of `folder` (a folder with links already resolved, such as ResolvedName::folder) leads:
// the entry itself, or a link's target with all links resolved. False when it leads nowhere.
bool RealEntry(const std::filesystem::path& folder, const std::string& entry, std::filesystem::path& out);

// The existing entry of `folder` that `name` (UTF-8) denotes: the one spelt exactly so, else the first
// that differs only in ASCII case; empty when there is none. Costs the same however full the folder is.
std::string FindEntry(const std::filesystem::path& folder, const std::string& name);

// The entries of a host folder, "." and ".." left out, sorted by name.
std::vector<std::string> ListFolder(const std::filesystem::path& folder);

// True when the drive exists now (a card drive: a card is in and mounted).
bool DriveAvailable(int drive);
// The drive's host folder, links resolved; false when the drive is not available.
bool DriveFolder(int drive, std::filesystem::path& out);

// True when `path` (which must exist) lies inside the drive of `name`, links followed.
bool InsideDrive(const ParsedName& name, const std::filesystem::path& path);

} // namespace zivov::detail

#endif
