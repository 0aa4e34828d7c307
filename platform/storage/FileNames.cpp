// Terminal file names. Everything that could make a name leave its drive folder is refused here, before
// a file is opened, created or removed: parent and current folder components, leading separators,
// control bytes and NUL, unknown drives, and symbolic links whose target lies outside the drive.
#include "storage/FileNames.h"

#include "session/EmulatorState.h"
#include "storage/FileOps.h"
#include "text/TextConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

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

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return folded;
}

class FolderIndex;
FolderIndex& Index();

// The entries of recently used folders by their case-folded names, so that finding a name costs the
// same in a folder of ten files and of ten thousand (a folder listed for every name made unpacking or
// creating many files quadratic). The kernel reports every change to a watched folder, the emulator's
// own and anybody else's, before the call that made it returns; the index takes those reports in before
// each lookup, so it never answers from an old listing. Without change reports (no watches left) every
// lookup lists the folder, as before.
class FolderIndex {
  public:
    // A forked child shares the parent's queue of change reports: were it to read from it, the parent
    // would never learn of the changes the child took. The child lets go of the queue at once (only a
    // close, which is safe there) and starts its own at the next lookup.
    FolderIndex() {
        pthread_atfork(nullptr, nullptr, [] { Index().LetGoAfterFork(); });
    }
    void LetGoAfterFork() {
        if (reports_ >= 0) close(reports_);
        if (reports_ != -1) reports_ = kForked;
    }

    // Entries of `folder` equal to `name` without regard to ASCII case, or nullopt when the folder cannot
    // be indexed.
    std::optional<std::vector<std::string>> Matches(const fs::path& folder, const std::string& name) {
        if (reports_ == kForked) { // what was indexed came from the parent's reports
            folders_.clear();
            byWatch_.clear();
            reports_ = -1;
        }
        TakeReports();
        auto it = folders_.find(folder.native());
        if (it == folders_.end()) {
            if (!Watch(folder)) return std::nullopt;
            it = folders_.find(folder.native());
        }
        std::vector<std::string> found;
        auto [first, last] = it->second.byFolded.equal_range(Folded(name));
        for (auto at = first; at != last; ++at)
            found.push_back(at->second);
        return found;
    }

  private:
    struct Folder {
        int watch = -1;
        std::unordered_multimap<std::string, std::string> byFolded; // folded name -> entry
    };
    static constexpr size_t kMaxFolders = 256;
    static constexpr int kForked = -2;
    static constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

    bool Watch(const fs::path& folder) {
        if (reports_ == -1) reports_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (reports_ < 0) return false;
        if (folders_.size() >= kMaxFolders) Forget();
        int watch = inotify_add_watch(reports_, folder.c_str(), kEvents);
        if (watch < 0) return false;
        // Two names of one folder share a watch: the second is not indexed.
        if (byWatch_.count(watch)) return false;
        Folder entry;
        entry.watch = watch;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            Add(entry, it->path().filename().native());
        if (ec) {
            inotify_rm_watch(reports_, watch);
            return false;
        }
        byWatch_[watch] = folder.native();
        folders_[folder.native()] = std::move(entry);
        return true;
    }

    static void Add(Folder& folder, const std::string& name) {
        if (IsTempName(name)) return;
        folder.byFolded.emplace(Folded(name), name);
    }

    static void Remove(Folder& folder, const std::string& name) {
        auto [first, last] = folder.byFolded.equal_range(Folded(name));
        for (auto it = first; it != last; ++it) {
            if (it->second == name) {
                folder.byFolded.erase(it);
                return;
            }
        }
    }

    void Drop(int watch) {
        auto it = byWatch_.find(watch);
        if (it == byWatch_.end()) return;
        folders_.erase(it->second);
        byWatch_.erase(it);
        inotify_rm_watch(reports_, watch);
    }

    void Forget() {
        for (const auto& [watch, path] : byWatch_)
            inotify_rm_watch(reports_, watch);
        byWatch_.clear();
        folders_.clear();
    }

    void TakeReports() {
        if (reports_ < 0) return;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t got = read(reports_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) { // reports were lost: nothing indexed can be trusted
                    Forget();
                    continue;
                }
                auto watched = byWatch_.find(event->wd);
                if (watched == byWatch_.end()) continue;
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    Drop(event->wd);
                    continue;
                }
                Folder& folder = folders_[watched->second];
                std::string name = event->len ? std::string(event->name) : std::string();
                if (name.empty()) continue;
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) Add(folder, name);
                if (event->mask & (IN_DELETE | IN_MOVED_FROM)) Remove(folder, name);
            }
        }
    }

    int reports_ = -1;
    std::unordered_map<std::string, Folder> folders_;
    std::unordered_map<int, std::string> byWatch_;
};

FolderIndex& Index() {
    static FolderIndex index;
    return index;
}

} // namespace

// The existing entry that `name` denotes: the one spelt exactly so, else the first (in byte order) that
// differs only in ASCII case. Empty when there is none.
std::string FindEntry(const fs::path& folder, const std::string& name) {
    struct stat st {};
    if (IsTempName(name)) return IsWorkFile(folder / name) && lstat((folder / name).c_str(), &st) == 0 ? name : "";
    if (lstat((folder / name).c_str(), &st) == 0) return name;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (std::none_of(name.begin(), name.end(), letter)) return {}; // no other spelling
    if (auto matches = Index().Matches(folder, name)) {
        std::string found;
        for (const std::string& entry : *matches) {
            if (found.empty() || entry < found) found = entry;
        }
        return found;
    }
    std::string found;
    for (const std::string& entry : ListFolder(folder)) {
        if (found.empty() && EqualsIgnoringAsciiCase(entry, name)) found = entry;
    }
    return found;
}

namespace {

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
    if (!utf8 || IsTempName(*utf8)) return QX_ERR_FILE_FILENAME;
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
    // The emulator's temporary names are its own: no listing shows them and they go at the next start,
    // so a file the application made under one would vanish. Only a work file handed out reaches one.
    if (IsTempName(*leaf) && !IsWorkFile(folder / *leaf)) return QX_ERR_FILE_FILENAME;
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
