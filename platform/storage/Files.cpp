// The file family of the terminal: files on the drives are plain host files in the drive folders.
//
// Open modes:
//   "r"   read; the file must exist; starts at 0
//   "r+"  read and write; the file must exist; starts at 0
//   "w"   write; created or emptied
//   "w+"  read and write; created or emptied
//   "a"   read and write; created when missing; starts at the end, and writes go where the position is
//         (the runtime's File object opens with "a", then seeks, reads and writes anywhere)
//   "a+"  read and write; created when missing; every write goes to the end
// A handle names a slot of the open-file table (1 to kMaxOpenFiles) and, above that, the slot's
// generation: when the terminal takes a slot away from its holder (the card is taken out, a reset), the
// generation moves on, so the holder's old handle fails with -13 instead of reaching whatever file the
// slot holds next. One file is held by one handle at a time.
#include "session/EmulatorState.h"
#include "storage/FileNames.h"
#include "storage/FileOps.h"
#include "text/TextConvert.h"
#include "session/TimeAndInput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zivov {

namespace detail {

bool IsOpen(const FileId& id) {
    const auto& files = GetState().files;
    return std::any_of(files.begin(), files.end(),
                       [&](const OpenFile& f) { return f.fd != kFreeSlot && f.id == id; }) ||
           SqlHoldsFile(id);
}

FileId IdOf(const struct stat& st) {
    return FileId{st.st_dev, st.st_ino};
}

int FromErrno(int error) {
    switch (error) {
    case ENOENT: return QX_ERR_FILE_NOT_EXIST;
    case EISDIR: return kErrDirectoryName;
    case ENAMETOOLONG: return QX_ERR_FILE_FILENAME;
    case ENOSPC: return kErrNoSpace;
    default: return kErrOther;
    }
}

int ReadWholeFile(int fd, std::string& out) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return FromErrno(errno);
    if (st.st_size > INT32_MAX) return kErrFileSize;
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FromErrno(errno);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return 0;
}

bool ReadTextFile(const std::filesystem::path& path, std::string& text) {
    text.clear();
    // A FIFO put in its place must not hold up the terminal: only a regular file is read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        ReadWholeFile(fd, text) != 0)
        text.clear();
    close(fd);
    return true;
}

int OpenResolved(const ResolvedName& resolved, int flags, struct stat& st) {
    // An existing name is opened at its resolved place (a link inside the drive is followed there), and
    // the last component is never followed again: a link planted after the name was checked makes the
    // open fail instead of reaching outside. O_NONBLOCK keeps a FIFO from blocking the terminal; only a
    // regular file is kept open.
    std::filesystem::path target = resolved.Path();
    if (!resolved.match.empty() && !RealEntry(resolved.folder, resolved.match, target)) return QX_ERR_FILE_FILENAME;
    int fd = open(target.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? QX_ERR_FILE_FILENAME : FromErrno(errno);
    if (fstat(fd, &st) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return kErrOther;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return S_ISDIR(st.st_mode) ? kErrDirectoryName : QX_ERR_FILE_FILENAME;
    }
    return fd;
}

int ReadNamedFile(const char* name, std::string& out, size_t limit) {
    ParsedName parsed;
    ResolvedName resolved;
    if (int code = LocateFile(name, parsed, resolved)) return code;
    if (resolved.match.empty()) return QX_ERR_FILE_NOT_EXIST;
    struct stat st {};
    int fd = OpenResolved(resolved, O_RDONLY, st);
    if (fd < 0) return fd;
    int code = IsOpen(IdOf(st))                          ? QX_ERR_FILE_ALREADY_OPEN
               : static_cast<uint64_t>(st.st_size) > limit ? kErrFileSize
                                                          : ReadWholeFile(fd, out);
    close(fd);
    return code;
}

int WriteNamedFile(const char* name, std::string_view bytes) {
    ParsedName parsed;
    ResolvedName resolved;
    if (int code = LocateFile(name, parsed, resolved)) return code;
    std::filesystem::path target = resolved.Path();
    if (!resolved.match.empty()) {
        struct stat st {};
        if (!RealEntry(resolved.folder, resolved.match, target) || lstat(target.c_str(), &st) != 0)
            return QX_ERR_FILE_FILENAME;
        if (S_ISDIR(st.st_mode)) return kErrDirectoryName;
        if (!S_ISREG(st.st_mode)) return QX_ERR_FILE_FILENAME;
        if (IsOpen(IdOf(st))) return QX_ERR_FILE_ALREADY_OPEN;
    }
    // The new content stands beside the old until the rename.
    if (!RoomOnDrive(parsed.drive, bytes.size())) return kErrNoSpace;
    return ReplaceFile(target, [&](int fd) { return WriteFully(fd, bytes); });
}

int WriteFully(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? FromErrno(errno) : kErrNoSpace;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Parses and resolves a name; a directory where a file is wanted is refused.
int LocateFile(const char* name, ParsedName& parsed, ResolvedName& resolved) {
    if (!name) return QX_ERR_FILE_NONAME;
    if (int code = ParseName(name, Wildcards::Refused, parsed)) return code;
    return ResolveParsedName(parsed, resolved);
}

namespace {

namespace fs = std::filesystem;

struct OpenMode {
    const char* text;
    int flags;
    bool canRead;
    bool canWrite;
    bool startAtEnd;
};

constexpr OpenMode kOpenModes[] = {
    {"r", O_RDONLY, true, false, false},
    {"r+", O_RDWR, true, true, false},
    {"w", O_WRONLY | O_CREAT | O_TRUNC, false, true, false},
    {"w+", O_RDWR | O_CREAT | O_TRUNC, true, true, false},
    {"a", O_RDWR | O_CREAT, true, true, true},
    {"a+", O_RDWR | O_CREAT | O_APPEND, true, true, true},
};

const OpenMode* FindMode(const char* text) {
    if (!text) return nullptr;
    for (const OpenMode& mode : kOpenModes) {
        if (std::strcmp(mode.text, text) == 0) return &mode;
    }
    return nullptr;
}

// Generations wrap below this, so every handle stays a positive int.
constexpr uint32_t kGenerations = (INT_MAX - kMaxOpenFiles) / kMaxOpenFiles;

OpenFile* FindHandle(int handle) {
    State& state = GetState();
    if (handle < 1) return nullptr;
    auto slot = static_cast<size_t>((handle - 1) % kMaxOpenFiles);
    auto generation = static_cast<uint32_t>((handle - 1) / kMaxOpenFiles);
    OpenFile& file = state.files[slot];
    return file.fd != kFreeSlot && state.slotGenerations[slot] == generation ? &file : nullptr;
}

// No host file has these numbers.
constexpr FileId kMemoryFileId{static_cast<dev_t>(-1), static_cast<ino_t>(-1)};

bool IsMemoryFileName(const char* name) {
    const std::string& memoryName = GetState().memoryFile.name;
    if (memoryName.empty() || !name) return false;
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    size_t i = 0;
    for (; name[i] != '\0' && i < memoryName.size(); ++i) {
        if (fold(static_cast<unsigned char>(name[i])) != fold(static_cast<unsigned char>(memoryName[i])))
            return false;
    }
    return name[i] == '\0' && i == memoryName.size();
}

OpenFile* FreeSlot() {
    auto& files = GetState().files;
    auto slot = std::find_if(files.begin(), files.end(), [](const OpenFile& f) { return f.fd == kFreeSlot; });
    return slot == files.end() ? nullptr : &*slot;
}

int HandleOf(const OpenFile* slot) {
    State& state = GetState();
    auto index = static_cast<size_t>(slot - state.files.data());
    return static_cast<int>(index) + 1 + static_cast<int>(state.slotGenerations[index]) * kMaxOpenFiles;
}

int OpenMemoryFile(const char* modeText) {
    const OpenMode* mode = FindMode(modeText);
    if (!mode || mode->canWrite) return QX_ERR_FILE_MODE;
    if (IsOpen(kMemoryFileId)) return QX_ERR_FILE_ALREADY_OPEN;
    OpenFile* slot = FreeSlot();
    if (!slot) return QX_ERR_FILE_MAXOPEN;
    *slot = OpenFile{kMemoryFd, true, false, kMemoryFileId, 0};
    return HandleOf(slot);
}

int Open(const char* name, const char* modeText) {
    if (IsMemoryFileName(name)) return OpenMemoryFile(modeText);
    ParsedName parsed;
    ResolvedName resolved;
    if (int code = LocateFile(name, parsed, resolved)) return code;
    const OpenMode* mode = FindMode(modeText);
    if (!mode) return QX_ERR_FILE_MODE;
    fs::path path = resolved.Path();
    struct stat st {};
    bool exists = !resolved.match.empty() && stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return kErrDirectoryName;
    // A FIFO, a socket or a device is not a file of the terminal (opening one may have effects of its own).
    if (exists && !S_ISREG(st.st_mode)) return QX_ERR_FILE_FILENAME;
    if (exists && IsOpen(IdOf(st))) return QX_ERR_FILE_ALREADY_OPEN;
    if (!exists && !(mode->flags & O_CREAT)) return QX_ERR_FILE_NOT_EXIST;
    OpenFile* slot = FreeSlot();
    if (!slot) return QX_ERR_FILE_MAXOPEN;
    // An existing name is opened at its resolved place (a link inside the drive is followed there), and
    // the last component is never followed again: a link planted after the name was checked makes the
    // open fail instead of reaching outside. O_NONBLOCK keeps a FIFO from blocking the terminal; only a
    // regular file is kept open.
    // Emptying an existing file waits for the first write (or the close): see OpenFile::emptyPending.
    bool deferEmptying = exists && (mode->flags & O_TRUNC) && st.st_size > 0;
    int fd = OpenResolved(resolved, deferEmptying ? mode->flags & ~O_TRUNC : mode->flags, st);
    if (fd < 0) return fd;
    if (mode->startAtEnd && lseek(fd, 0, SEEK_END) < 0) {
        close(fd);
        return kErrOther;
    }
    if (!exists) SyncFolder(resolved.folder); // the new name survives a power cut too
    *slot = OpenFile{fd, mode->canRead, mode->canWrite, IdOf(st), parsed.drive};
    slot->emptyPending = deferEmptying && st.st_size > 0;
    slot->name = name;
    return HandleOf(slot);
}

// Carries out the emptying an "w" open put off. False when the file could not be emptied.
bool EmptyNow(OpenFile& file) {
    if (!file.emptyPending) return true;
    if (ftruncate(file.fd, 0) != 0 || lseek(file.fd, 0, SEEK_SET) < 0) return false;
    file.emptyPending = false;
    file.refusedWhilePending = false;
    return true;
}

int Close(int handle) {
    OpenFile* file = FindHandle(handle);
    if (!file) return QX_ERR_FILE_NOT_OPEN;
    // Opened to be written anew and never written: it ends empty, as the open promised, unless the
    // only writes tried did not fit, which leave the file as it was.
    if (file->emptyPending && !file->refusedWhilePending && EmptyNow(*file)) (void)fdatasync(file->fd);
    if (file->fd >= 0) close(file->fd);
    *file = OpenFile{};
    return 0;
}

int ReadMemory(OpenFile& file, char* buffer, int bytes) {
    const std::vector<uint8_t>& data = GetState().memoryFile.bytes;
    int64_t size = static_cast<int64_t>(data.size());
    int64_t n = file.position < size ? std::min<int64_t>(bytes, size - file.position) : 0;
    if (n > 0) std::memcpy(buffer, data.data() + file.position, static_cast<size_t>(n));
    file.position += n;
    return static_cast<int>(n);
}

int ReadBytes(OpenFile& file, char* buffer, int bytes) {
    if (file.fd == kMemoryFd) return ReadMemory(file, buffer, bytes);
    if (file.emptyPending) return 0; // the file is empty to its program
    int done = 0;
    while (done < bytes) {
        ssize_t n = read(file.fd, buffer + done, static_cast<size_t>(bytes - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FromErrno(errno);
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

int WriteBytes(OpenFile& file, const char* data, int bytes) {
    int done = 0;
    while (done < bytes) {
        ssize_t n = write(file.fd, data + done, static_cast<size_t>(bytes - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? done : FromErrno(errno);
        done += static_cast<int>(n);
    }
    return done;
}

int Read(int handle, void* buffer, int bytes) {
    OpenFile* file = FindHandle(handle);
    if (!file) return QX_ERR_FILE_NOT_OPEN;
    if (!buffer || bytes < 0) return kErrArgRange;
    if (!file->canRead) return QX_ERR_FILE_MODE;
    return ReadBytes(*file, static_cast<char*>(buffer), bytes);
}

// A write that does not fit is refused with the disk-full code; the session log says so, since the
// program may not.
int RefuseForRoom(const OpenFile& file, int bytes) {
    uint64_t capacity = DriveCapacity(file.drive);
    uint64_t used = DriveUsed(file.drive);
    Log("file " + QuoteText(file.name.c_str()) + ": a write of " + std::to_string(bytes) + " bytes does not fit on drive " +
        std::to_string(file.drive) + " (" + std::to_string(used < capacity ? capacity - used : 0) +
        " bytes free): refused with the disk-full code, the file is left as it was");
    return kErrNoSpace;
}

// A write either fits on its drive or is refused with the disk-full code, leaving the file as it was.
// What it wrote is on the disk when it returns: a power cut at any later point keeps it.
int Write(int handle, const void* data, int bytes) {
    OpenFile* file = FindHandle(handle);
    if (!file) return QX_ERR_FILE_NOT_OPEN;
    if (!data || bytes < 0) return kErrArgRange;
    if (!file->canWrite) return QX_ERR_FILE_MODE;
    struct stat st {};
    off_t position = lseek(file->fd, 0, SEEK_CUR);
    if (fstat(file->fd, &st) != 0 || position < 0) return kErrOther;
    if (file->emptyPending) {
        // The old bytes give their room back only when the file is emptied, which waits for a write
        // that fits in what the drive has once they are gone.
        off_t growth = std::max<off_t>(0, bytes - st.st_size);
        if (growth > 0 && !RoomOnDrive(file->drive, static_cast<uint64_t>(growth))) {
            file->refusedWhilePending = true;
            return RefuseForRoom(*file, bytes);
        }
        if (!EmptyNow(*file) || fstat(file->fd, &st) != 0) return kErrOther;
        position = 0;
    }
    if (fcntl(file->fd, F_GETFL) & O_APPEND) position = st.st_size;
    off_t growth = std::max<off_t>(0, position + bytes - st.st_size);
    if (growth > 0 && !RoomOnDrive(file->drive, static_cast<uint64_t>(growth))) return RefuseForRoom(*file, bytes);
    const char* bytesIn = static_cast<const char*>(data);
    int first = 0;
    if (GetState().powerCut.armed) { // the cut strikes with half the data written
        first = WriteBytes(*file, bytesIn, bytes / 2);
        if (first < 0) return first;
        PowerOffPoint();
    }
    int done = WriteBytes(*file, bytesIn + first, bytes - first);
    if (done >= 0) done += first;
    if (done != bytes) {
        // The disk itself ran out: take back what got in, so the file is as it was before the call.
        int code = done < 0 ? done : kErrNoSpace;
        if (ftruncate(file->fd, st.st_size) != 0 || lseek(file->fd, position, SEEK_SET) < 0) return kErrOther;
        return code;
    }
    if (fdatasync(file->fd) != 0) return FromErrno(errno);
    return done;
}

// As fgets: at most size - 1 bytes, up to and including the first newline, always terminated. Reads
// ahead in blocks and moves the position back to just after the line.
int Gets(int handle, char* buffer, int size) {
    OpenFile* file = FindHandle(handle);
    if (!file) return QX_ERR_FILE_NOT_OPEN;
    if (!buffer || size <= 0) return kErrArgRange;
    if (!file->canRead) return QX_ERR_FILE_MODE;
    constexpr int kBlock = 256;
    int done = 0;
    while (done < size - 1) {
        int got = ReadBytes(*file, buffer + done, std::min(kBlock, size - 1 - done));
        if (got < 0) {
            buffer[0] = '\0';
            return got;
        }
        if (got == 0) break;
        auto* newline = static_cast<char*>(std::memchr(buffer + done, '\n', static_cast<size_t>(got)));
        if (newline) {
            int keep = static_cast<int>(newline - (buffer + done)) + 1;
            if (file->fd == kMemoryFd)
                file->position += keep - got;
            else
                lseek(file->fd, keep - got, SEEK_CUR);
            done += keep;
            break;
        }
        done += got;
    }
    buffer[done] = '\0';
    return done;
}

int Seek(int handle, int32_t offset, int origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    OpenFile* file = FindHandle(handle);
    if (!file) return QX_ERR_FILE_NOT_OPEN;
    if (origin < 0 || origin > 2) return kErrArgRange;
    if (file->emptyPending) {
        // The file is empty to the program, and stays unemptied while the position stays at 0.
        if (offset < 0) return kErrArgRange;
        if (offset == 0) return 0;
        if (!EmptyNow(*file)) return kErrOther;
    }
    if (file->fd == kMemoryFd) {
        const int64_t from[] = {0, file->position, static_cast<int64_t>(GetState().memoryFile.bytes.size())};
        int64_t position = from[origin] + offset;
        if (position < 0) return kErrArgRange;
        if (position > INT_MAX) return kErrFileSize;
        file->position = position;
        return 0;
    }
    off_t position = lseek(file->fd, offset, kWhence[origin]);
    if (position < 0) return kErrArgRange;
    if (position > INT_MAX) return kErrFileSize;
    return 0;
}

int Tell(int handle) {
    OpenFile* file = FindHandle(handle);
    if (!file) return QX_ERR_FILE_NOT_OPEN;
    if (file->fd == kMemoryFd) return static_cast<int>(file->position);
    if (file->emptyPending) return 0;
    off_t position = lseek(file->fd, 0, SEEK_CUR);
    if (position < 0) return kErrOther;
    return position > INT_MAX ? kErrFileSize : static_cast<int>(position);
}

} // namespace

int OpenHandle(const char* name, const char* mode, uint64_t* serial) {
    static uint64_t lastSerial = 0;
    int handle = Open(name, mode);
    if (handle > 0) FindHandle(handle)->serial = *serial = ++lastSerial;
    return handle;
}

int CloseHandle(int handle, uint64_t serial) {
    if (HandleDescriptor(handle, serial) == kFreeSlot) return QX_ERR_FILE_NOT_OPEN;
    return Close(handle);
}

int HandleDescriptor(int handle, uint64_t serial) {
    OpenFile* file = FindHandle(handle);
    return file && file->serial == serial ? file->fd : kFreeSlot;
}

int Delete(const char* name) {
    ParsedName parsed;
    ResolvedName resolved;
    if (int code = LocateFile(name, parsed, resolved)) return code;
    if (resolved.match.empty()) return QX_ERR_FILE_NOT_EXIST;
    fs::path path = resolved.Path();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return FromErrno(errno);
    if (S_ISDIR(st.st_mode)) return kErrDirectoryName;
    if (IsOpen(IdOf(st))) return QX_ERR_FILE_ALREADY_OPEN;
    if (unlink(path.c_str()) != 0) return FromErrno(errno);
    SyncFolder(resolved.folder);
    return 0;
}

namespace {

// Pattern matching of the file search: '*' any run of characters, '?' one character (one or two bytes),
// ASCII letters without regard to case; "*.*" matches every name, as on the device.
size_t CharLength(std::string_view text) {
    return text.size() >= 2 && IsCp932LeadByte(static_cast<unsigned char>(text[0])) ? 2 : 1;
}

bool SameChar(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && (a.size() == 2 ? a == b : fold(a[0]) == fold(b[0]));
}

std::vector<std::string_view> Characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t at = 0; at < text.size();) {
        size_t length = CharLength(text.substr(at));
        out.push_back(text.substr(at, length));
        at += length;
    }
    return out;
}

// The usual one-pass match with a single point to come back to: on a mismatch after a '*', that '*'
// takes one character more. Each '*' is returned to at most once per name character, so a pattern of
// many '*' against a long name costs their product at worst, never an exponential search.
bool Matches(std::string_view patternText, std::string_view nameText) {
    std::vector<std::string_view> pattern = Characters(patternText);
    std::vector<std::string_view> name = Characters(nameText);
    size_t p = 0, n = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] != "*" && (pattern[p] == "?" || SameChar(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == "*") {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == "*")
        ++p;
    return p == pattern.size();
}

bool FillRecord(const fs::path& path, const std::string& cp932Name, FoundFile& out) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || cp932Name.size() >= sizeof out.info.name) return false;
    out = FoundFile{};
    std::memcpy(out.info.name, cp932Name.data(), cp932Name.size());
    out.info.attribute = S_ISDIR(st.st_mode) ? 0x10 : 0;
    out.info.size = st.st_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
    struct tm local {};
    time_t modified = st.st_mtime;
    localtime_r(&modified, &local);
    out.info.year = static_cast<uint16_t>(local.tm_year + 1900);
    out.info.month = static_cast<uint8_t>(local.tm_mon + 1);
    out.info.day = static_cast<uint8_t>(local.tm_mday);
    out.info.hour = static_cast<uint8_t>(local.tm_hour);
    out.info.minute = static_cast<uint8_t>(local.tm_min);
    out.id = IdOf(st);
    return true;
}

std::vector<FoundFile> Search(const ParsedName& parsed, const ResolvedName& resolved) {
    std::string pattern = parsed.components.back();
    if (pattern == "*.*") pattern = "*";
    std::vector<FoundFile> found;
    for (const std::string& entry : ListFolder(resolved.folder)) {
        auto cp932 = Utf8ToCp932(entry);
        if (!cp932 || !Matches(pattern, *cp932)) continue;
        fs::path path = resolved.folder / entry;
        FoundFile record;
        if (InsideDrive(parsed, path) && FillRecord(path, *cp932, record)) found.push_back(record);
    }
    return found;
}

// Hands out the next match; a file that is open right now is reported with -12 and its record.
int NextMatch(QxFileInfo* info) {
    State& state = GetState();
    if (state.searchNext >= state.search.size()) return QX_ERR_FILE_NOT_EXIST;
    const FoundFile& found = state.search[state.searchNext++];
    *info = found.info;
    return IsOpen(found.id) ? QX_ERR_FILE_ALREADY_OPEN : 0;
}

// A name with '*' or '?' starts a search that qxFileInfoNext continues; a plain name is a lookup that
// leaves a search in progress alone, so a script can read each file it finds while it lists them.
int Info(const char* name, QxFileInfo* info) {
    State& state = GetState();
    ParsedName parsed;
    ResolvedName resolved;
    int code = !name   ? QX_ERR_FILE_NONAME
               : !info ? kErrArgRange
                       : ParseName(name, Wildcards::AllowedInLastComponent, parsed);
    bool pattern = code == 0 && parsed.components.back().find_first_of("*?") != std::string::npos;
    if (code != 0 || pattern) {
        state.search.clear();
        state.searchNext = 0;
    }
    if (code == 0) code = ResolveParsedName(parsed, resolved);
    if (code != 0) return code;
    std::vector<FoundFile> found = Search(parsed, resolved);
    if (pattern) {
        state.search = std::move(found);
        return NextMatch(info);
    }
    if (found.empty()) return QX_ERR_FILE_NOT_EXIST;
    *info = found.front().info;
    return IsOpen(found.front().id) ? QX_ERR_FILE_ALREADY_OPEN : 0;
}

int InfoNext(QxFileInfo* info) {
    if (!info) return kErrArgRange;
    return NextMatch(info);
}

} // namespace

bool PatternMatches(std::string_view pattern, std::string_view name) {
    return Matches(pattern == "*.*" ? "*" : pattern, name);
}

void TakeSlot(size_t index) {
    State& state = GetState();
    OpenFile& file = state.files[index];
    if (file.fd == kFreeSlot) return;
    if (file.fd >= 0) close(file.fd);
    file = OpenFile{};
    state.slotGenerations[index] = (state.slotGenerations[index] + 1) % kGenerations;
}

uint32_t SlotGeneration(int slot) {
    return GetState().slotGenerations[static_cast<size_t>(slot)];
}

void CloseAllFiles() {
    for (size_t i = 0; i < kMaxOpenFiles; ++i)
        TakeSlot(i);
}

void CloseFilesOnDrive(int drive) {
    auto& files = GetState().files;
    for (size_t i = 0; i < kMaxOpenFiles; ++i) {
        if (files[i].fd >= 0 && files[i].drive == drive) TakeSlot(i);
    }
}

bool FilesOpenOnDrive(int drive) {
    const auto& files = GetState().files;
    return std::any_of(files.begin(), files.end(),
                       [&](const OpenFile& f) { return f.fd >= 0 && f.drive == drive; });
}

} // namespace detail

HostName ResolveName(std::string_view terminalName) {
    detail::ParsedName parsed;
    detail::ResolvedName resolved;
    if (int code = detail::ParseName(terminalName, detail::Wildcards::Refused, parsed)) return {code, {}};
    if (int code = detail::ResolveParsedName(parsed, resolved)) return {code, {}};
    return {0, resolved.Path()};
}

} // namespace zivov

extern "C" {

int qxFileOpen(const char* name, const char* mode) {
    QX_ENTER(name, mode);
    return qxCall.Return(zivov::detail::Open(name, mode));
}

int qxFileClose(int handle) {
    QX_ENTER(handle);
    return qxCall.Return(zivov::detail::Close(handle));
}

int qxFileRead(int handle, void* buffer, int bytes) {
    QX_ENTER(handle, bytes);
    return qxCall.Return(zivov::detail::Read(handle, buffer, bytes));
}

int qxFileWrite(int handle, const void* buffer, int bytes) {
    QX_ENTER(handle, bytes);
    return qxCall.Return(zivov::detail::Write(handle, buffer, bytes));
}

int qxFileGets(int handle, char* buffer, int size) {
    QX_ENTER(handle, size);
    return qxCall.Return(zivov::detail::Gets(handle, buffer, size));
}

int qxFilePuts(int handle, const char* text) {
    QX_ENTER(handle, text);
    if (!text) return qxCall.Return(zivov::detail::kErrArgRange);
    return qxCall.Return(zivov::detail::Write(handle, text, static_cast<int>(std::strlen(text))));
}

int qxFileSeek(int handle, int32_t offset, int origin) {
    QX_ENTER(handle, offset, origin);
    return qxCall.Return(zivov::detail::Seek(handle, offset, origin));
}

int qxFileTell(int handle) {
    QX_ENTER(handle);
    return qxCall.Return(zivov::detail::Tell(handle));
}

int qxFileInfo(const char* name, QxFileInfo* info) {
    QX_ENTER(name);
    return qxCall.Return(zivov::detail::Info(name, info));
}

int qxFileInfoNext(QxFileInfo* info) {
    QX_ENTER();
    return qxCall.Return(zivov::detail::InfoNext(info));
}

int qxFileDelete(const char* name) {
    QX_ENTER(name);
    return qxCall.Return(zivov::detail::Delete(name));
}

} // extern "C"
