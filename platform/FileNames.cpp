// Terminal file names. Everything that could make a name leave its drive folder is refused here, before
// a file is opened, created or removed: parent and current folder components, leading separators,
// control bytes and NUL, unknown drives, and symbolic links whose target lies outside the drive.
#include "FileNames.h"

#include "EmulatorState.h"
#include "FileOps.h"
#include "TextConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zivov::detail {

namespace {

namespace fs = std::filesystem;

// A name without "D:" lives on drive 2, as the runtime's own name comparison assumes.
constexpr int kDefaultDrive = 2;

bool DrivePresent(int drive) {
    const State& state = GetState();
    const Config& config = state.config;
    if (config.terminalDir.empty()) return false;
    if (drive == config.cardDrive) return config.cardInserted && state.cardMounted;
    return std::find(config.drives.begin(), config.drives.end(), drive) != config.drives.end();
}

bool IsSeparator(unsigned char c) {
    return c == '/' || c == '\\';
}
bool IsWildcard(unsigned char c) {
    return c == '*' || c == '?';
}
bool IsForbidden(unsigned char c) {
    return c < 0x20 || c == 0x7F || (c != 0 && std::strchr("<>:\"|", c));
}

bool AcceptableComponent(const std::string& component) {
    return !component.empty() && component != "." && component != ".." &&
           component.size() <= kMaxComponentLength;
}

int SplitComponents(std::string_view text, Wildcards wildcards, std::vector<std::string>& out) {
    std::string current;
    bool wildcardSeen = false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsCp932LeadByte(c)) {
            // A two-byte character may carry '\' or '|' as its second byte: it is never a separator.
            if (i + 1 >= text.size() || !IsCp932TrailByte(static_cast<unsigned char>(text[i + 1])))
                return QX_ERR_FILE_FILENAME;
            current.append(text.substr(i, 2));
            ++i;
            continue;
        }
        if (IsSeparator(c)) {
            if (!AcceptableComponent(current) || wildcardSeen) return QX_ERR_FILE_FILENAME;
            out.push_back(std::move(current));
            current.clear();
            continue;
        }
        if (IsWildcard(c)) {
            if (wildcards == Wildcards::Refused) return QX_ERR_FILE_FILENAME;
            wildcardSeen = true;
        } else if (IsForbidden(c)) {
            return QX_ERR_FILE_FILENAME;
        }
        current += static_cast<char>(c);
    }
    if (!AcceptableComponent(current)) return QX_ERR_FILE_FILENAME;
    out.push_back(std::move(current));
    return 0;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// The existing entry that `name` denotes: the one spelt exactly so, else the first that differs only in
// ASCII case. Empty when there is none.
std::string FindEntry(const fs::path& folder, const std::string& name) {
    std::string found;
    for (const std::string& entry : ListFolder(folder)) {
        if (entry == name) return entry;
        if (found.empty() && EqualsIgnoringAsciiCase(entry, name)) found = entry;
    }
    return found;
}

bool IsInside(const fs::path& base, const fs::path& path) {
    const std::string& b = base.native();
    const std::string& p = path.native();
    return p == b || (p.size() > b.size() && p.compare(0, b.size(), b) == 0 && p[b.size()] == '/');
}

// The drive's folder inside the real terminal directory. The folder itself must be a real folder: one
// replaced by a link after the start would lead every name on the drive elsewhere. A terminal whose drive
// folders are made on first use makes the folder here.
bool CanonicalDrive(int drive, fs::path& out) {
    const State& state = GetState();
    if (state.terminalReal.empty()) return false;
    out = state.terminalReal / std::to_string(drive);
    struct stat st {};
    if (lstat(out.c_str(), &st) != 0) {
        if (errno != ENOENT || !state.config.drivesOnFirstUse) return false;
        if (mkdir(out.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (lstat(out.c_str(), &st) != 0) return false;
    }
    return S_ISDIR(st.st_mode);
}

// The next folder on the way, or the error code.
int StepInto(const fs::path& drive, fs::path& folder, const std::string& component) {
    auto utf8 = Cp932ToUtf8(component);
    if (!utf8) return QX_ERR_FILE_FILENAME;
    std::string match = FindEntry(folder, *utf8);
    if (match.empty()) return QX_ERR_FILE_NOT_EXIST;
    fs::path next;
    if (!RealEntry(folder, match, next)) return QX_ERR_FILE_NOT_EXIST;
    if (!IsInside(drive, next)) return QX_ERR_FILE_FILENAME;
    std::error_code ec;
    if (!fs::is_directory(next, ec)) return QX_ERR_FILE_NOT_EXIST;
    folder = next;
    return 0;
}

} // namespace

int ParseName(std::string_view name, Wildcards wildcards, ParsedName& out) {
    if (name.empty()) return QX_ERR_FILE_NONAME;
    if (name.size() > kMaxNameLength) return QX_ERR_FILE_FILENAME;
    int drive = kDefaultDrive;
    if (name.size() >= 2 && name[1] == ':') {
        if (name[0] < '0' || name[0] > '9') return QX_ERR_FILE_DRIVENAME;
        drive = name[0] - '0';
        name.remove_prefix(2);
    }
    if (!DrivePresent(drive)) return QX_ERR_FILE_DRIVENAME;
    if (name.empty()) return QX_ERR_FILE_NONAME;
    out.drive = drive;
    out.components.clear();
    return SplitComponents(name, wildcards, out.components);
}

int ResolveParsedName(const ParsedName& name, ResolvedName& out) {
    fs::path drive;
    if (!CanonicalDrive(name.drive, drive)) return QX_ERR_FILE_DRIVENAME;
    fs::path folder = drive;
    for (size_t i = 0; i + 1 < name.components.size(); ++i) {
        if (int code = StepInto(drive, folder, name.components[i])) return code;
    }
    auto leaf = Cp932ToUtf8(name.components.back());
    if (!leaf || leaf->size() > kMaxComponentLength) return QX_ERR_FILE_FILENAME;
    out.folder = folder;
    out.leaf = *leaf;
    out.match = FindEntry(folder, *leaf);
    if (out.match.empty()) return 0;
    // An existing entry may be a link: its target must exist and stay inside the drive.
    fs::path target;
    if (!RealEntry(folder, out.match, target) || !IsInside(drive, target)) return QX_ERR_FILE_FILENAME;
    return 0;
}

bool RealEntry(const fs::path& folder, const std::string& entry, fs::path& out) {
    out = folder / entry;
    struct stat st {};
    if (lstat(out.c_str(), &st) != 0) return false;
    // Anything but a link is where it is, since the folder has no links left on its way.
    if (!S_ISLNK(st.st_mode)) return true;
    std::error_code ec;
    out = fs::canonical(out, ec);
    return !ec;
}

std::vector<std::string> ListFolder(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().native();
        if (!IsTempName(name)) names.push_back(std::move(name)); // the emulator's own, half done
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool DriveAvailable(int drive) {
    return DrivePresent(drive);
}

bool DriveFolder(int drive, fs::path& out) {
    return DrivePresent(drive) && CanonicalDrive(drive, out);
}

bool InsideDrive(const ParsedName& name, const fs::path& path) {
    fs::path drive;
    if (!CanonicalDrive(name.drive, drive)) return false;
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    return !ec && IsInside(drive, target);
}

} // namespace zivov::detail
