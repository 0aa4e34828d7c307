// Whole files and drives: remove, rename, copy, folders, line counts, drive sizes, format, the memory
// card. A terminal is switched off at any moment, so nothing here replaces a file in place: new content
// goes to a temporary file in the destination's folder, is synced, and is renamed over the old one.
#include "session/EmulatorState.h"
#include "storage/FileNames.h"
#include "storage/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zivov {

namespace detail {

namespace fs = std::filesystem;

// True for any name that begins with the emulator's temporary prefix, whether or not this session
// made it.
bool IsTempName(const std::string& name) {
    return name.rfind(kTempPrefix, 0) == 0;
}

// Only paths that WorkFileName recorded are work files; RecoverDrives empties the set, so a work
// name from before a restart is refused again.
bool IsWorkFile(const fs::path& path) {
    return GetState().workFiles.count(path.native()) != 0;
}

// A drive without a configured size gets kDefaultDriveSize.
uint64_t DriveCapacity(int drive) {
    const auto& sizes = GetState().config.driveSizes;
    auto it = sizes.find(drive);
    return it == sizes.end() ? kDefaultDriveSize : it->second;
}

// Walks the whole drive folder on every call, so the cost grows with the number of files. lstat
// keeps links out: a link to a large file adds nothing. Temporary files add to the bytes but not
// to the count. An unavailable drive answers 0 used and 0 files.
uint64_t DriveUsed(int drive, int* fileCount) {
    fs::path root;
    uint64_t used = 0;
    int count = 0;
    if (DriveFolder(drive, root)) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            struct stat st {};
            if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            used += static_cast<uint64_t>(st.st_size);
            if (!IsTempName(it->path().filename().native())) ++count;
        }
    }
    if (fileCount) *fileCount = count;
    return used;
}

// The first test keeps the unsigned subtraction from wrapping. A drive already over its size (say
// 10 MiB used of 8 MiB) has no room even for 0 bytes.
bool RoomOnDrive(int drive, uint64_t bytes) {
    uint64_t capacity = DriveCapacity(drive);
    uint64_t used = DriveUsed(drive);
    return used <= capacity && bytes <= capacity - used;
}

// A folder that cannot be opened is skipped, and a failed fsync is ignored; the calls that sync
// have already done their work by then.
void SyncFolder(const fs::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

// symlink_status counts a dangling link as taken. The name is only free at this moment, so callers
// that create the file still need O_EXCL.
fs::path TempPath(const fs::path& folder) {
    for (;;) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%08x", kTempPrefix, static_cast<unsigned>(random()));
        fs::path path = folder / name;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) return path;
    }
}

int ReplaceFile(const fs::path& destination, const std::function<int(int fd)>& fill) {
    fs::path folder = destination.parent_path();
    fs::path temp;
    int fd = -1;
    // Another process may take the chosen name between TempPath and open; only EEXIST gets another
    // attempt, and after 100 of them the call gives up with kErrOther.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = TempPath(folder);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return FromErrno(errno);
    }
    if (fd < 0) return kErrOther;
    // Order matters: the data is synced before the rename, so a power cut leaves either the old
    // file or the complete new one. Renaming first could put a name on blocks not yet written.
    int code = fill(fd);
    if (code == 0 && fdatasync(fd) != 0) code = FromErrno(errno);
    if (close(fd) != 0 && code == 0) code = FromErrno(errno);
    // The temporary file is in the destination's own folder, so the rename stays on one file
    // system and replaces the old file in one step.
    if (code == 0 && rename(temp.c_str(), destination.c_str()) != 0) code = FromErrno(errno);
    if (code != 0) unlink(temp.c_str());
    // Synced on success and failure alike, so both the new name and the removal of the temporary
    // file survive a power cut.
    SyncFolder(folder);
    return code;
}

// Runs while the terminal is being switched on, before any handle exists. It only reads the
// configured drive list, so a drive added later is not swept.
void RecoverDrives() {
    const Config& config = GetState().config;
    if (config.terminalDir.empty()) return;
    std::vector<int> drives = config.drives;
    if (config.cardDrive != 0) drives.push_back(config.cardDrive);
    for (int drive : drives) {
        std::vector<fs::path> stale;
        std::error_code ec;
        fs::path root = config.terminalDir / std::to_string(drive);
        for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
             !ec && it != end; it.increment(ec)) {
            // A temporary folder is removed whole, so the walk does not descend into it; its
            // contents go with remove_all below.
            if (IsTempName(it->path().filename().native())) {
                stale.push_back(it->path());
                if (it->is_directory(ec)) it.disable_recursion_pending();
            }
        }
        for (const fs::path& path : stale) {
            // An unpacking whose plan was committed is finished first: its members are the drive's.
            if (fs::is_regular_file(path / kUnpackPlan, ec)) FinishUnpacking(path, root);
            fs::remove_all(path, ec);
        }
    }
    // Every work name handed out before this point has been removed, so none of them may be
    // reached again.
    GetState().workFiles.clear();
}

namespace {

// The answer is the drive, the folders of `near` as the script wrote them, and a fresh temporary
// leaf in the folder `near` resolves to. For "2:data/x.txt" that is "2:data/" followed by the
// temporary name. The file itself is not created.
int WorkFileName(const char* near, char* out) {
    if (!out) return kErrArgRange;
    out[0] = '\0';
    ParsedName parsed;
    ResolvedName resolved;
    if (int code = LocateFile(near, parsed, resolved)) return code;
    fs::path path = TempPath(resolved.folder);
    std::string leaf = path.filename().native();
    std::string name = std::to_string(parsed.drive) + ":";
    for (size_t i = 0; i + 1 < parsed.components.size(); ++i)
        name += parsed.components[i] + "/";
    name += leaf;
    // The ">=" keeps one byte of QX_WORK_NAME_SIZE free for the terminator that memcpy copies.
    if (name.size() >= QX_WORK_NAME_SIZE) return QX_ERR_FILE_FILENAME;
    // Recording the host path is what lets ResolveParsedName accept this temporary name later.
    GetState().workFiles.insert(path.native());
    std::memcpy(out, name.c_str(), name.size() + 1);
    return 0;
}

} // namespace

namespace {

// What the files under a folder take, as DriveUsed counts them.
uint64_t BytesUnder(const fs::path& folder) {
    uint64_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += static_cast<uint64_t>(st.st_size);
    }
    return bytes;
}

// The existing entry a name denotes, with its status; -10 when there is none.
int LocateExisting(const char* name, ParsedName& parsed, ResolvedName& resolved, struct stat& st) {
    // stat follows a link, so a link to a folder counts as a folder and its size is the target's.
    if (int code = LocateFile(name, parsed, resolved)) return code;
    if (resolved.match.empty() || stat(resolved.Path().c_str(), &st) != 0) return QX_ERR_FILE_NOT_EXIST;
    return 0;
}

// Copies everything from one descriptor to another; the power cut of an injected failure strikes after
// the first block.
int CopyData(int from, int to) {
    static constexpr size_t kBlock = 64 * 1024;
    std::vector<char> block(kBlock);
    bool first = true;
    for (;;) {
        ssize_t got = read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return FromErrno(errno);
        if (got == 0) return 0;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, block.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            // A write that returns 0 bytes is reported as a full drive rather than retried.
            if (put <= 0) return put < 0 ? FromErrno(errno) : kErrNoSpace;
            done += put;
        }
        if (first) PowerOffPoint();
        first = false;
    }
}

// A file goes through Delete, which applies the rules for files that are held open.
int Remove(const char* name) {
    ParsedName parsed;
    ResolvedName resolved;
    struct stat st {};
    if (int code = LocateExisting(name, parsed, resolved, st)) return code;
    if (!S_ISDIR(st.st_mode)) return Delete(name);
    // An empty folder goes too; one with files in it stays.
    if (rmdir(resolved.Path().c_str()) != 0) return errno == ENOTEMPTY ? kErrDirectoryName : FromErrno(errno);
    SyncFolder(resolved.folder);
    return 0;
}

// The source is checked for open handles before the destination is resolved, so a held source
// fails even when the destination name is bad.
int Copy(const char* source, const char* destination, int overwrite) {
    ParsedName fromName, toName;
    ResolvedName from, to;
    struct stat fromStat {};
    if (int code = LocateExisting(source, fromName, from, fromStat)) return code;
    if (S_ISDIR(fromStat.st_mode)) return kErrDirectoryName;
    if (IsOpen(IdOf(fromStat))) return QX_ERR_FILE_ALREADY_OPEN;
    if (int code = LocateFile(destination, toName, to)) return code;
    fs::path target = to.Path();
    struct stat toStat {};
    if (!to.match.empty() && stat(target.c_str(), &toStat) == 0) {
        if (S_ISDIR(toStat.st_mode)) return kErrDirectoryName;
        if (!overwrite) return QX_ERR_FILE_ALREADY_EXIST;
        if (IsOpen(IdOf(toStat))) return QX_ERR_FILE_ALREADY_OPEN;
        // With overwrite set and both names on one file, copying would truncate the file it reads
        // from; answering 0 leaves it as it is.
        if (IdOf(toStat) == IdOf(fromStat)) return 0; // a file copied onto itself is already there
    }
    // The new copy and the old destination live side by side until the rename.
    if (!RoomOnDrive(toName.drive, static_cast<uint64_t>(fromStat.st_size))) return kErrNoSpace;
    // The source's status is taken again at open time, through OpenResolved's own checks.
    int in = OpenResolved(from, O_RDONLY, fromStat);
    if (in < 0) return in;
    int code = ReplaceFile(target, [&](int out) { return CopyData(in, out); });
    close(in);
    return code;
}

// A file that is held open cannot move. A folder cannot move while any file on its drive is open,
// since a handle might be inside it.
int Rename(const char* oldName, const char* newName) {
    ParsedName fromName, toName;
    ResolvedName from, to;
    struct stat fromStat {};
    if (int code = LocateExisting(oldName, fromName, from, fromStat)) return code;
    if (!S_ISDIR(fromStat.st_mode) && IsOpen(IdOf(fromStat))) return QX_ERR_FILE_ALREADY_OPEN;
    if (S_ISDIR(fromStat.st_mode) && FilesOpenOnDrive(fromName.drive)) return QX_ERR_FILE_ALREADY_OPEN;
    if (int code = LocateFile(newName, toName, to)) return code;
    // Taking leaf rather than match lets "a.txt" become "A.TXT": the match then has the same file
    // id as the source, and the new spelling replaces the old.
    fs::path target = to.folder / to.leaf; // the case the script wrote
    if (!to.match.empty()) {
        struct stat toStat {};
        bool same = stat(to.Path().c_str(), &toStat) == 0 && IdOf(toStat) == IdOf(fromStat);
        if (!same) return QX_ERR_FILE_ALREADY_EXIST; // only a change of case may keep the name
    }
    // A move to another drive brings everything along: a folder brings all the files under it.
    if (toName.drive != fromName.drive &&
        !RoomOnDrive(toName.drive, S_ISDIR(fromStat.st_mode) ? BytesUnder(from.Path())
                                                              : static_cast<uint64_t>(fromStat.st_size)))
        return kErrNoSpace;
    // A folder that would cross host file systems is refused with the mapped error; only a plain
    // file is copied across.
    if (rename(from.Path().c_str(), target.c_str()) != 0) {
        if (errno != EXDEV || S_ISDIR(fromStat.st_mode)) return FromErrno(errno);
        // Drives on different host file systems: copy whole, then remove the old name.
        struct stat inStat {};
        int in = OpenResolved(from, O_RDONLY, inStat);
        if (in < 0) return in;
        int code = ReplaceFile(target, [&](int out) { return CopyData(in, out); });
        close(in);
        if (code != 0) return code;
        // If the unlink fails, the copy is already in place, so the file now has both names.
        if (unlink(from.Path().c_str()) != 0) return FromErrno(errno);
    }
    SyncFolder(from.folder);
    SyncFolder(to.folder);
    return 0;
}

// A case-insensitive match already counts as taken: "Data" cannot be made next to "data".
int CreateDirectory(const char* name) {
    ParsedName parsed;
    ResolvedName resolved;
    if (int code = LocateFile(name, parsed, resolved)) return code;
    if (!resolved.match.empty()) return QX_ERR_FILE_ALREADY_EXIST;
    if (mkdir(resolved.Path().c_str(), 0777) != 0) return FromErrno(errno);
    SyncFolder(resolved.folder);
    return 0;
}

// Counts newline bytes plus one for a trailing unterminated line: "a\nb" gives 1 + 1 = 2, "a\n"
// gives 1, and an empty file keeps last at '\n' and gives 0.
int CountLines(const char* name) {
    ParsedName parsed;
    ResolvedName resolved;
    struct stat st {};
    if (int code = LocateExisting(name, parsed, resolved, st)) return code;
    if (S_ISDIR(st.st_mode)) return kErrDirectoryName;
    int fd = OpenResolved(resolved, O_RDONLY, st);
    if (fd < 0) return fd;
    char block[64 * 1024];
    long long lines = 0;
    char last = '\n';
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return FromErrno(errno);
        }
        if (got == 0) break;
        lines += std::count(block, block + got, '\n');
        last = block[got - 1];
    }
    close(fd);
    if (last != '\n') ++lines; // a last line without its newline is a line too
    // Clamped so that a huge count cannot wrap into a negative, error-like return value.
    return lines > INT_MAX ? INT_MAX : static_cast<int>(lines);
}

// With no terminal directory there are no drives at all, so every drive test answers false.
bool IsFixedDrive(int drive) {
    const auto& drives = GetState().config.drives;
    return !GetState().config.terminalDir.empty() &&
           std::find(drives.begin(), drives.end(), drive) != drives.end();
}

bool IsCardDrive(int drive) {
    const Config& config = GetState().config;
    return !config.terminalDir.empty() && config.cardDrive != 0 && drive == config.cardDrive;
}

// Sizes go out as 32 bits: a 5 GiB drive reports a total of UINT32_MAX. The free size is 0 when
// use already exceeds capacity, and the file count stops at INT16_MAX.
int DriveInfo(int drive, QxDriveInfo* info) {
    if (!info) return kErrArgRange;
    if (!DriveAvailable(drive)) return QX_ERR_FILE_DRIVENAME;
    int files = 0;
    uint64_t capacity = DriveCapacity(drive);
    uint64_t used = DriveUsed(drive, &files);
    auto clamp32 = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); };
    info->totalSize = clamp32(capacity);
    info->freeSize = clamp32(used < capacity ? capacity - used : 0);
    info->invalidSize = 0;
    info->fileCount = std::min(files, static_cast<int>(INT16_MAX));
    return 0;
}

// Only the root's entries are removed; the drive folder itself stays. The first failure stops the
// loop, so a partly formatted drive answers kErrOther.
int Format(int drive) {
    fs::path root;
    if (!DriveFolder(drive, root)) return QX_ERR_FILE_DRIVENAME;
    if (FilesOpenOnDrive(drive)) return QX_ERR_FILE_ALREADY_OPEN;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& entry : entries) {
        fs::remove_all(entry, ec); // links are removed, never followed
        if (ec) return kErrOther;
    }
    SyncFolder(root);
    return 0;
}

// A fixed drive is always mounted: mounting it succeeds and unmounting it fails. A card must be in
// before it can be mounted, and it cannot be unmounted while a file on it is open.
int Mount(int drive, int mount) {
    if (IsFixedDrive(drive)) return mount ? 0 : kErrOther; // built in: always there
    if (!IsCardDrive(drive)) return QX_ERR_FILE_NOT_EXIST;
    State& state = GetState();
    if (!state.config.cardInserted) return QX_ERR_FILE_NOT_EXIST;
    if (!mount && FilesOpenOnDrive(drive)) return QX_ERR_FILE_ALREADY_OPEN;
    state.cardMounted = mount != 0;
    return 0;
}

// A card drive counts as mounted only while the card is in and mounted, as DriveAvailable reports.
int IsMounted(int drive) {
    if (IsFixedDrive(drive)) return 1;
    if (!IsCardDrive(drive)) return QX_ERR_FILE_NOT_EXIST;
    return DriveAvailable(drive) ? 1 : 0;
}

} // namespace

} // namespace detail

// Reads "<digit>=<number>[K|M|G]", with the suffix in either case. "2=16M" gives drive 2 and 16 ×
// 2^20 = 16777216 bytes. "2=4G" gives 4294967296, above UINT32_MAX, so it is refused. Zero is
// refused too.
bool ParseDriveSize(std::string_view text, int* drive, uint64_t* bytes) {
    if (text.size() < 3 || text[0] < '0' || text[0] > '9' || text[1] != '=') return false;
    std::string number(text.substr(2));
    uint64_t unit = 1;
    switch (number.back()) {
    case 'K':
    case 'k': unit = 1ull << 10; break;
    case 'M':
    case 'm': unit = 1ull << 20; break;
    case 'G':
    case 'g': unit = 1ull << 30; break;
    default: break;
    }
    if (unit != 1) number.pop_back();
    // At most 10 digits times at most 2^30 stays well below 2^64, so the product cannot wrap
    // before the UINT32_MAX check.
    if (number.empty() || number.size() > 10 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    uint64_t value = std::strtoull(number.c_str(), nullptr, 10) * unit;
    if (value == 0 || value > UINT32_MAX) return false;
    *drive = text[0] - '0';
    *bytes = value;
    return true;
}

// Files are closed before the card counts as out, so no handle survives the removal. Putting a
// card in mounts it at once.
void SetCardInserted(bool inserted) {
    detail::State& state = detail::GetState();
    if (state.config.cardDrive != 0 && !inserted) detail::CloseFilesOnDrive(state.config.cardDrive);
    state.config.cardInserted = inserted;
    state.cardMounted = inserted; // a card put in is mounted, as the terminal does by itself
}

bool CardInserted() {
    return detail::GetState().config.cardInserted;
}

} // namespace zivov

extern "C" {

// Each exported call below hands its arguments to QX_ENTER and returns the detail function's code
// through qxCall.Return.
int qxRemove(const char* name) {
    QX_ENTER(name);
    return qxCall.Return(zivov::detail::Remove(name));
}

int qxRename(const char* oldName, const char* newName) {
    QX_ENTER(oldName, newName);
    return qxCall.Return(zivov::detail::Rename(oldName, newName));
}

int qxCopy(const char* source, const char* destination, int overwrite) {
    QX_ENTER(source, destination, overwrite);
    return qxCall.Return(zivov::detail::Copy(source, destination, overwrite));
}

int qxCreateDirectory(const char* name) {
    QX_ENTER(name);
    return qxCall.Return(zivov::detail::CreateDirectory(name));
}

int qxCountLine(const char* name) {
    QX_ENTER(name);
    return qxCall.Return(zivov::detail::CountLines(name));
}

// `out` must hold QX_WORK_NAME_SIZE bytes; on any error it is left as an empty string.
int qxWorkFileName(const char* near, char* out) {
    QX_ENTER(near);
    return qxCall.Return(zivov::detail::WorkFileName(near, out));
}

int qxDriveInfo(int drive, QxDriveInfo* info) {
    QX_ENTER(drive);
    return qxCall.Return(zivov::detail::DriveInfo(drive, info));
}

int qxDriveFormat(int drive) {
    QX_ENTER(drive);
    return qxCall.Return(zivov::detail::Format(drive));
}

// Files on the emulated drives are host files: there is no flash to tidy up.
int qxFlashROMDefrag(void) {
    QX_ENTER();
    return qxCall.Return(0);
}

int qxMount(int drive, int mount) {
    QX_ENTER(drive, mount);
    return qxCall.Return(zivov::detail::Mount(drive, mount));
}

int qxIsMount(int drive) {
    QX_ENTER(drive);
    return qxCall.Return(zivov::detail::IsMounted(drive));
}

} // extern "C"
