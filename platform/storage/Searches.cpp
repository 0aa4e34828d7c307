// Text searches: a handle reads a text file line by line and hands out the lines whose field equals a
// key. The file stays open in the open-file table while the search lives, so it is held like any open
// file: nobody rewrites it under a search, and a search cannot start on a file someone else holds.
//
// A line's fields are separated by commas and tabs (the separators of the terminal's data files), so a
// search needs no knowledge of the file beyond its lines. Field 0 looks at every field.
#include "session/EmulatorState.h"
#include "storage/FileNames.h"
#include "storage/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace zivov::detail {

namespace {

namespace fs = std::filesystem;

// Longer lines are matched on their first this many bytes; the rest is skipped, so a file without
// line ends cannot take the memory.
constexpr size_t kLineLimit = 64 * 1024;

struct TextSearch {
    int file = 0; // the handle in the open-file table
    uint64_t serial = 0;
    int field = 0;
    std::string key;
    off_t next = 0; // where the next line starts
    bool started = false;
};

std::map<int, TextSearch> gSearches;

// Reads lines from a descriptor from a given offset, in blocks.
class LineReader {
  public:
    LineReader(int fd, off_t from) : fd_(fd), position_(from) {}
    // The next line without its end (cut to kLineLimit); false at the end of the file or on a failure
    // (code() tells which).
    bool Next(std::string& line) {
        line.clear();
        cut_ = false;
        bool any = false;
        for (;;) {
            if (at_ == size_) {
                ssize_t got = pread(fd_, block_, sizeof block_, position_);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) {
                    code_ = FromErrno(errno);
                    return false;
                }
                if (got == 0) break;
                at_ = 0;
                size_ = static_cast<size_t>(got);
            }
            any = true;
            const char* start = block_ + at_;
            const void* newline = std::memchr(start, '\n', size_ - at_);
            size_t take = newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) : size_ - at_;
            if (take > kLineLimit - line.size()) cut_ = true;
            if (line.size() < kLineLimit) line.append(start, std::min(take, kLineLimit - line.size()));
            at_ += take;
            position_ += static_cast<off_t>(take);
            if (newline) {
                ++at_;
                ++position_;
                break;
            }
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return any;
    }
    off_t Position() const { return position_; }
    int code() const { return code_; }
    // The last line was longer than kLineLimit and is only its beginning.
    bool cut() const { return cut_; }

  private:
    int fd_;
    off_t position_;
    char block_[64 * 1024];
    size_t at_ = 0, size_ = 0;
    int code_ = 0;
    bool cut_ = false;
};

bool FieldMatches(std::string_view line, int field, std::string_view key) {
    int index = 1;
    for (size_t start = 0;; ++index) {
        size_t end = line.find_first_of(",\t", start);
        std::string_view value = line.substr(start, end == std::string_view::npos ? line.npos : end - start);
        if ((field == 0 || field == index) && value == key) return true;
        if (end == std::string_view::npos || (field != 0 && index >= field)) return false;
        start = end + 1;
    }
}

TextSearch* Find(int handle) {
    auto it = gSearches.find(handle);
    if (it == gSearches.end()) return nullptr;
    // A card taken out closes the file under the search: the search is over.
    if (HandleDescriptor(it->second.file, it->second.serial) < 0) {
        gSearches.erase(it);
        return nullptr;
    }
    return &it->second;
}

int Open(const char* name) {
    uint64_t serial = 0;
    int file = OpenHandle(name, "r", &serial);
    if (file < 1) return file;
    if (HandleDescriptor(file, serial) < 0) { // the memory file is the loader's alone
        (void)CloseHandle(file, serial);
        return QX_ERR_FILE_FILENAME;
    }
    int handle = 1;
    while (gSearches.count(handle) != 0)
        ++handle;
    if (handle > INT16_MAX) {
        (void)CloseHandle(file, serial);
        return QX_ERR_FILE_MAXOPEN;
    }
    gSearches[handle] = TextSearch{file, serial};
    return handle;
}

// Finds the next matching line of the search and puts it into the record buffer.
int Continue(TextSearch& search, char* record) {
    record[0] = '\0';
    LineReader reader(HandleDescriptor(search.file, search.serial), search.next);
    std::string line;
    while (reader.Next(line)) {
        if (!FieldMatches(line, search.field, search.key)) continue;
        search.next = reader.Position();
        size_t n = std::min<size_t>(line.size(), QX_SEARCH_RECORD_SIZE - 1);
        std::memcpy(record, line.data(), n);
        record[n] = '\0';
        return static_cast<int>(n);
    }
    if (reader.code() != 0) return reader.code();
    search.next = reader.Position();
    return QX_ERR_SRCH_NOT_FOUND;
}

int First(int handle, int field, const char* key, char* record) {
    TextSearch* search = Find(handle);
    if (!search) return QX_ERR_FILE_NOT_OPEN;
    if (!record || !key || field < 0) return kErrArgRange;
    search->field = field;
    search->key = key;
    search->next = 0;
    search->started = true;
    return Continue(*search, record);
}

int Next(int handle, char* record) {
    TextSearch* search = Find(handle);
    if (!search) return QX_ERR_FILE_NOT_OPEN;
    if (!record) return kErrArgRange;
    if (!search->started) {
        record[0] = '\0';
        return kErrOther;
    }
    return Continue(*search, record);
}

int Close(int handle) {
    TextSearch* search = Find(handle);
    if (!search) return QX_ERR_FILE_NOT_OPEN;
    (void)CloseHandle(search->file, search->serial);
    gSearches.erase(handle);
    return 0;
}

// The new search file is written whole or not at all; the matches are gathered first so that the
// drive's room is known before anything is written.
int Create(const char* source, const char* destination, const char* key) {
    if (!key) return kErrArgRange;
    ParsedName fromName, toName;
    ResolvedName from, to;
    if (int code = LocateFile(source, fromName, from)) return code;
    if (int code = LocateFile(destination, toName, to)) return code;
    if (!to.match.empty()) return QX_ERR_FILE_ALREADY_EXIST;
    uint64_t serial = 0;
    int file = OpenHandle(source, "r", &serial);
    if (file < 1) return file;
    int fd = HandleDescriptor(file, serial);
    if (fd < 0) {
        (void)CloseHandle(file, serial);
        return QX_ERR_FILE_FILENAME;
    }
    std::string matches;
    long long count = 0;
    LineReader reader(fd, 0);
    std::string line;
    bool cut = false;
    while (reader.Next(line)) {
        if (!FieldMatches(line, 0, key)) continue;
        // A matching line too long to hold cannot be copied whole; the new file would lie about it.
        if (reader.cut()) {
            cut = true;
            break;
        }
        matches += line;
        matches += "\r\n";
        ++count;
    }
    (void)CloseHandle(file, serial);
    if (reader.code() != 0) return reader.code();
    if (cut) return kErrFileSize;
    if (!RoomOnDrive(toName.drive, matches.size())) return kErrNoSpace;
    int code = ReplaceFile(to.Path(), [&](int out) {
        for (size_t done = 0; done < matches.size();) {
            ssize_t n = write(out, matches.data() + done, matches.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? FromErrno(errno) : kErrNoSpace;
            done += static_cast<size_t>(n);
        }
        return 0;
    });
    if (code != 0) return code;
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

} // namespace

// Switching the terminal off and on closes every file, and the searches with them.
void ResetSearches() {
    gSearches.clear();
}

} // namespace zivov::detail

extern "C" {

int qxSearchOpen(const char* name) {
    QX_ENTER(name);
    return qxCall.Return(zivov::detail::Open(name));
}

int qxSearchFirst(int handle, int16_t field, const char* key, char* record) {
    QX_ENTER(handle, static_cast<int>(field), key);
    return qxCall.Return(zivov::detail::First(handle, field, key, record));
}

int qxSearchNext(int handle, char* record) {
    QX_ENTER(handle);
    return qxCall.Return(zivov::detail::Next(handle, record));
}

int qxSearchClose(int handle) {
    QX_ENTER(handle);
    return qxCall.Return(zivov::detail::Close(handle));
}

int qxSearchCreate(const char* source, const char* destination, const char* key) {
    QX_ENTER(source, destination, key);
    return qxCall.Return(zivov::detail::Create(source, destination, key));
}

} // extern "C"
