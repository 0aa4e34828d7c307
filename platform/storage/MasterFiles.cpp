// Master files: a plain-text file of records, one a line, looked up by key and changed without ever
// rewriting the file itself until the application asks for it (qxMasterRestore).
//
// The master file is read whole at open and held like an open file, so nothing else can change it
// underneath. Changes go to two companion files that are only ever appended to:
//   the temporary companion (".MTP"): one line per change, "M <n> <text>" (record n now reads text),
//     "D <n>" (record n marked deleted), "U <n>" (the mark taken off again); later lines win;
//   the additions companion (".ADD"): the added records, one a line, numbered after the master's own.
// Both start with a header line "#MASTER <size> <hash> <owner>" naming the master content they apply to
// and the master they belong to (its drive and path on the drive). A companion whose header names other
// content of the same master (it was merged or replaced since) is stale and is ignored, and a last line
// without its line end is a write that a power cut interrupted; it is ignored too and cut off by the
// next write. The derived companion names can be the same for two masters (1:ITEM.DAT and 2:ITEM.DAT
// both keep 2:ITEM.MTP): a companion that holds changes of another master is never ignored or started
// again, since those changes were acknowledged to that master; opening onto it, or writing to it, is
// refused with -12 and it is left as it is. So every change is one append of one line, complete or absent,
// and a merge (qxMasterRestore) takes effect at the single rename that puts the new master in place.
//
// The keys of a field are indexed once per open (built when a search first uses the field): the
// master's own records as a sorted array of references into the text, the changed and added ones in a
// small ordered map beside it.
#include "session/EmulatorState.h"
#include "storage/FileNames.h"
#include "storage/FileOps.h"
#include "text/TextConvert.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace zivov::detail {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxMasters = 4;
constexpr int kFieldCount = QX_MASTER_KEYS;
// A record that names a record number the master does not have.
constexpr int kErrRecordNumber = QX_ERR_ARG_RANGE;
// A record marked deleted, read without the flag that lets deleted records through.
constexpr int kErrDeletedRecord = -29;
// A record text that would not stay one line (CR or LF in it), or one that does not fit a read.
constexpr int kErrRecordText = QX_ERR_FILE_FORMAT;
constexpr char kHeaderWord[] = "#MASTER ";
// A companion that holds pending changes of another master.
constexpr int kErrForeignCompanion = QX_ERR_FILE_ALREADY_OPEN;

struct Layout {
    bool separated = true;
    char separator = ',';
    std::vector<int> widths; // fixed-width fields
};

uint64_t Hash(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string TrimRight(std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// Field `index` (0-based) of a record. Fixed-width fields are compared without their padding, so the
// key "A1" finds the field "A1   ".
std::string_view FieldOf(const Layout& layout, std::string_view record, int index) {
    if (!layout.separated) {
        // A key for a field the layout does not have matches only an empty field.
        if (index < 0 || index >= static_cast<int>(layout.widths.size())) return {};
        size_t start = 0;
        for (int i = 0; i < index; ++i)
            start += static_cast<size_t>(layout.widths[static_cast<size_t>(i)]);
        if (start >= record.size()) return {};
        std::string_view field =
            record.substr(start, static_cast<size_t>(layout.widths[static_cast<size_t>(index)]));
        size_t end = field.find_last_not_of(' ');
        return field.substr(0, end == std::string_view::npos ? 0 : end + 1);
    }
    // A separator byte inside a two-byte character is part of that character.
    size_t start = 0;
    int field = 0;
    for (size_t i = 0; i < record.size(); ++i) {
        auto c = static_cast<unsigned char>(record[i]);
        if (IsCp932LeadByte(c) && i + 1 < record.size()) {
            ++i;
            continue;
        }
        if (record[i] != layout.separator) continue;
        // The last field holds the rest of the record, separators and all, as the runtime splits it.
        if (field == index)
            return index == kFieldCount - 1 ? record.substr(start) : record.substr(start, i - start);
        ++field;
        start = i + 1;
    }
    return field == index ? record.substr(start) : std::string_view{};
}

// The key of one field over every record: the master's own records sorted by their text in the field,
// and the records whose text now comes from a companion, kept apart.
struct FieldIndex {
    struct Entry {
        uint32_t offset;
        uint32_t length;
        uint32_t record;
    };
    std::vector<Entry> sorted;
    std::multimap<std::string, uint32_t, std::less<>> overlay;
};

// One companion: where it is and how much of it is whole.
struct Companion {
    fs::path path;
    int drive = 0;
    uint64_t goodLength = 0; // 0: absent or stale; the next write starts it again with its header
};

struct Master {
    bool inUse = false;
    int slot = -1; // the file-table entry that holds the master file
    FileId held;   // what that entry holds; a card taken out closes it and the entry may be reused
    uint32_t generation = 0; // the entry's generation when the master took it
    fs::path path;
    std::string owner; // "<drive>:<path on the drive>", as companion headers name it
    ResolvedName where;
    int drive = 0;
    Layout layout;
    std::string content;
    std::vector<uint32_t> lineStart; // one per record, and the end of the content
    std::string lineEnd = "\r\n";
    uint64_t contentHash = 0;
    std::vector<std::string> added;
    std::unordered_map<uint32_t, std::string> modified;
    std::unordered_set<uint32_t> deleted;
    Companion changes;   // ".MTP"
    Companion additions; // ".ADD"
    std::array<std::unique_ptr<FieldIndex>, kFieldCount> index;
    std::vector<uint32_t> matches;
    size_t nextMatch = 0;

    uint32_t OwnCount() const { return static_cast<uint32_t>(lineStart.size() - 1); }
    uint32_t Total() const { return OwnCount() + static_cast<uint32_t>(added.size()); }
    std::string_view Own(uint32_t record) const {
        std::string_view line(content.data() + lineStart[record - 1],
                              lineStart[record] - lineStart[record - 1]);
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }
    std::string_view Text(uint32_t record) const {
        if (auto it = modified.find(record); it != modified.end()) return it->second;
        if (record <= OwnCount()) return Own(record);
        return added[record - OwnCount() - 1];
    }
    bool FromCompanion(uint32_t record) const { return record > OwnCount() || modified.count(record) != 0; }
    std::string Header() const {
        return kHeaderWord + std::to_string(content.size()) + " " + std::to_string(contentHash) + " " + owner +
               "\n";
    }
};

std::array<Master, kMaxMasters> gMasters;

Master* Find(int handle) {
    if (handle < 1 || handle > kMaxMasters) return nullptr;
    Master& m = gMasters[static_cast<size_t>(handle - 1)];
    return m.inUse ? &m : nullptr;
}

void SplitLines(Master& m) {
    m.lineStart.clear();
    size_t at = 0;
    while (at < m.content.size()) {
        m.lineStart.push_back(static_cast<uint32_t>(at));
        size_t end = m.content.find('\n', at);
        at = end == std::string::npos ? m.content.size() : end + 1;
    }
    m.lineStart.push_back(static_cast<uint32_t>(m.content.size()));
    size_t firstEnd = m.content.find('\n');
    m.lineEnd =
        firstEnd != std::string::npos && (firstEnd == 0 || m.content[firstEnd - 1] != '\r') ? "\n" : "\r\n";
}

// A companion's text holds changes of another master: its header names another owner and at least one
// whole line follows it. (Headers written before owners were recorded name none: they are judged by the
// content alone, as they always were.)
bool HoldsOtherMastersChanges(const Master& m, std::string_view text) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos || text.substr(0, sizeof kHeaderWord - 1) != kHeaderWord) return false;
    std::string_view header = text.substr(sizeof kHeaderWord - 1, end - (sizeof kHeaderWord - 1));
    size_t first = header.find(' ');
    size_t second = first == std::string_view::npos ? first : header.find(' ', first + 1);
    if (second == std::string_view::npos) return false;
    std::string_view owner = header.substr(second + 1);
    return owner != m.owner && text.find('\n', end + 1) != std::string_view::npos;
}

// The whole lines of a companion after a header that matches the master; none when it is stale.
std::vector<std::string_view> CompanionLines(const Master& m, std::string_view text, uint64_t& goodLength) {
    goodLength = 0;
    std::vector<std::string_view> lines;
    std::string header = m.Header();
    if (text.substr(0, header.size()) != header) {
        // Written before headers named their owner: the content alone decides, as it did then.
        header = kHeaderWord + std::to_string(m.content.size()) + " " + std::to_string(m.contentHash) + "\n";
        if (text.substr(0, header.size()) != header) return lines;
    }
    size_t end = text.rfind('\n');
    goodLength = end + 1;
    std::string_view body = text.substr(header.size(), goodLength - header.size());
    while (!body.empty()) {
        size_t eol = body.find('\n');
        std::string_view line = body.substr(0, eol);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        body.remove_prefix(eol + 1);
    }
    return lines;
}

int LoadCompanion(const Companion& c, std::string& text) {
    text.clear();
    int fd = open(c.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? 0 : FromErrno(errno);
    struct stat st {};
    int code = fstat(fd, &st) != 0 ? FromErrno(errno) : S_ISREG(st.st_mode) ? 0 : kErrDirectoryName;
    if (code == 0 && IsOpen(IdOf(st))) code = QX_ERR_FILE_ALREADY_OPEN;
    if (code == 0) code = ReadWholeFile(fd, text);
    close(fd);
    return code;
}

bool ParseRecordNumber(std::string_view text, uint32_t& out) {
    if (text.empty() || text.size() > 9) return false;
    uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    out = n;
    return n > 0;
}

// Replays the changes. A line that is not one of ours, or names a record the master does not have, is
// passed over: it cannot be applied, and the rest still can.
void ApplyChanges(Master& m, const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) {
        if (line.size() < 3 || line[1] != ' ') continue;
        std::string_view rest = line.substr(2);
        size_t space = rest.find(' ');
        uint32_t record = 0;
        if (!ParseRecordNumber(rest.substr(0, space), record) || record > m.Total()) continue;
        switch (line[0]) {
        case 'M':
            if (space != std::string_view::npos) m.modified[record] = std::string(rest.substr(space + 1));
            break;
        case 'D': m.deleted.insert(record); break;
        case 'U': m.deleted.erase(record); break;
        default: break;
        }
    }
}

FieldIndex& IndexOf(Master& m, int field) {
    std::unique_ptr<FieldIndex>& index = m.index[static_cast<size_t>(field)];
    if (index) return *index;
    index = std::make_unique<FieldIndex>();
    uint32_t own = m.OwnCount();
    index->sorted.reserve(own);
    for (uint32_t r = 1; r <= own; ++r) {
        std::string_view key = FieldOf(m.layout, m.Own(r), field);
        index->sorted.push_back(
            {static_cast<uint32_t>(key.data() - m.content.data()), static_cast<uint32_t>(key.size()), r});
    }
    const char* base = m.content.data();
    std::sort(index->sorted.begin(), index->sorted.end(),
              [base](const FieldIndex::Entry& a, const FieldIndex::Entry& b) {
                  int order = std::string_view(base + a.offset, a.length)
                                  .compare(std::string_view(base + b.offset, b.length));
                  return order != 0 ? order < 0 : a.record < b.record;
              });
    for (uint32_t r = 1; r <= m.Total(); ++r) {
        if (m.FromCompanion(r)) index->overlay.emplace(std::string(FieldOf(m.layout, m.Text(r), field)), r);
    }
    return *index;
}

// Before a record's text changes: its entry in every built index is taken out of the overlay.
void Unindex(Master& m, uint32_t record) {
    if (!m.FromCompanion(record)) return;
    for (int f = 0; f < kFieldCount; ++f) {
        FieldIndex* index = m.index[static_cast<size_t>(f)].get();
        if (!index) continue;
        auto [first, last] = index->overlay.equal_range(FieldOf(m.layout, m.Text(record), f));
        for (auto it = first; it != last; ++it) {
            if (it->second == record) {
                index->overlay.erase(it);
                break;
            }
        }
    }
}

void Reindex(Master& m, uint32_t record) {
    for (int f = 0; f < kFieldCount; ++f) {
        FieldIndex* index = m.index[static_cast<size_t>(f)].get();
        if (index) index->overlay.emplace(std::string(FieldOf(m.layout, m.Text(record), f)), record);
    }
}

std::vector<uint32_t> Lookup(Master& m, int field, std::string_view key) {
    FieldIndex& index = IndexOf(m, field);
    const char* base = m.content.data();
    auto keyOf = [base](const FieldIndex::Entry& e) { return std::string_view(base + e.offset, e.length); };
    auto first =
        std::lower_bound(index.sorted.begin(), index.sorted.end(), key,
                         [&](const FieldIndex::Entry& e, std::string_view k) { return keyOf(e) < k; });
    std::vector<uint32_t> found;
    for (auto it = first; it != index.sorted.end() && keyOf(*it) == key; ++it) {
        if (!m.modified.count(it->record)) found.push_back(it->record);
    }
    auto [from, to] = index.overlay.equal_range(key);
    size_t own = found.size();
    for (auto it = from; it != to; ++it)
        found.push_back(it->second);
    if (found.size() != own) std::sort(found.begin(), found.end());
    return found;
}

int FindFirst(Master& m, const QxMasterKeys* keys) {
    std::vector<std::pair<int, std::string>> wanted;
    for (int f = 0; f < kFieldCount; ++f) {
        const char* key = keys->keys[f];
        if (!key) continue;
        wanted.emplace_back(f, m.layout.separated ? std::string(key) : TrimRight(key));
    }
    std::vector<uint32_t> candidates;
    if (wanted.empty()) {
        candidates.resize(m.Total());
        for (uint32_t r = 1; r <= m.Total(); ++r)
            candidates[r - 1] = r;
    } else {
        candidates = Lookup(m, wanted[0].first, wanted[0].second);
    }
    m.matches.clear();
    m.nextMatch = 0;
    for (uint32_t r : candidates) {
        if (!keys->searchFlag && m.deleted.count(r)) continue;
        bool all = std::all_of(wanted.begin() + (wanted.empty() ? 0 : 1), wanted.end(), [&](const auto& k) {
            return FieldOf(m.layout, m.Text(r), k.first) == k.second;
        });
        if (all) m.matches.push_back(r);
    }
    return m.matches.empty() ? 0 : static_cast<int>(m.matches[m.nextMatch++]);
}

int CheckText(const char* text) {
    if (!text) return kErrArgRange;
    size_t length = std::strlen(text);
    if (length >= QX_MASTER_RECORD_MAX || std::strpbrk(text, "\r\n")) return kErrRecordText;
    return 0;
}

int CheckRecord(const Master& m, int record) {
    return record >= 1 && static_cast<uint32_t>(record) <= m.Total() ? 0 : kErrRecordNumber;
}

// 0 when the companion is absent, ours or stale; the refusal when it holds another master's changes.
int CheckNotOthers(const Master& m, const Companion& c) {
    std::string text;
    if (int code = LoadCompanion(c, text)) return code;
    return HoldsOtherMastersChanges(m, text) ? kErrForeignCompanion : 0;
}

int WriteAll(int fd, std::string_view bytes, off_t at) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? FromErrno(errno) : kErrNoSpace;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Adds one line to a companion, whole or not at all: what a power cut leaves half written has no line
// end and is ignored when the master is opened again, and cut off here before the next line goes in.
int AppendLine(const Master& m, Companion& c, std::string_view line) {
    if (c.goodLength == 0) { // starting it (again): another master may have put its changes there since
        if (int code = CheckNotOthers(m, c)) return code;
    }
    std::string bytes = c.goodLength == 0 ? m.Header() : std::string();
    bytes.append(line);
    bytes.push_back('\n');
    struct stat st {};
    bool exists = lstat(c.path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? kErrDirectoryName : QX_ERR_FILE_FILENAME;
    if (exists && IsOpen(IdOf(st))) return QX_ERR_FILE_ALREADY_OPEN;
    uint64_t size = exists ? static_cast<uint64_t>(st.st_size) : 0;
    uint64_t after = c.goodLength + bytes.size();
    if (after > size && !RoomOnDrive(c.drive, after - size)) return kErrNoSpace;
    int fd = open(c.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return FromErrno(errno);
    auto at = static_cast<off_t>(c.goodLength);
    int code = ftruncate(fd, at) == 0 ? 0 : FromErrno(errno);
    if (code == 0) code = WriteAll(fd, std::string_view(bytes).substr(0, bytes.size() / 2), at);
    if (code == 0) {
        PowerOffPoint(); // half the line is on the drive
        code = WriteAll(fd, std::string_view(bytes).substr(bytes.size() / 2),
                        at + static_cast<off_t>(bytes.size() / 2));
    }
    if (code == 0 && fdatasync(fd) != 0) code = FromErrno(errno);
    if (code != 0) (void)ftruncate(fd, at);
    close(fd);
    if (!exists) SyncFolder(c.path.parent_path());
    if (code == 0) c.goodLength = after;
    return code;
}

// The records as they now read, deleted ones left out.
std::string Merged(const Master& m) {
    std::string out;
    out.reserve(m.content.size());
    for (uint32_t r = 1; r <= m.Total(); ++r) {
        if (m.deleted.count(r)) continue;
        out.append(m.Text(r));
        out.append(m.lineEnd);
    }
    return out;
}

int FillInTwoSteps(int fd, std::string_view bytes) {
    int code = WriteAll(fd, bytes.substr(0, bytes.size() / 2), 0);
    if (code != 0) return code;
    PowerOffPoint(); // the new master is half written beside the old one
    return WriteAll(fd, bytes.substr(bytes.size() / 2), static_cast<off_t>(bytes.size() / 2));
}

// Reads the master (and its companions) into `m` from the held descriptor.
int Load(Master& m, int fd) {
    if (int code = ReadWholeFile(fd, m.content)) return code;
    if (m.content.size() >= UINT32_MAX) return kErrFileSize;
    m.contentHash = Hash(m.content);
    SplitLines(m);
    m.added.clear();
    m.modified.clear();
    m.deleted.clear();
    for (auto& index : m.index)
        index.reset();
    std::string text;
    if (int code = LoadCompanion(m.additions, text)) return code;
    if (HoldsOtherMastersChanges(m, text)) return kErrForeignCompanion;
    for (std::string_view line : CompanionLines(m, text, m.additions.goodLength))
        m.added.emplace_back(line);
    if (int code = LoadCompanion(m.changes, text)) return code;
    if (HoldsOtherMastersChanges(m, text)) return kErrForeignCompanion;
    ApplyChanges(m, CompanionLines(m, text, m.changes.goodLength));
    IndexOf(m, 0); // the first field is the usual key: ready before the first search
    return 0;
}

// How companion headers name the master at `path`: its drive and its path on the drive, so that two
// spellings of one file give one owner.
std::string OwnerName(int drive, const fs::path& path) {
    fs::path folder;
    fs::path inside = DriveFolder(drive, folder) ? path.lexically_relative(folder) : path.filename();
    return std::to_string(drive) + ":" + inside.generic_string();
}

int LocateCompanion(const char* name, Companion& c) {
    ParsedName parsed;
    ResolvedName resolved;
    if (int code = LocateFile(name, parsed, resolved)) return code;
    c = Companion{resolved.Path(), parsed.drive, 0};
    return 0;
}

int CheckFormat(const QxMasterFormat* format, Layout& layout) {
    if (!format || (format->separated != 0 && format->separated != 1)) return kErrArgRange;
    if (format->fieldCount < -1 || format->fieldCount > kFieldCount) return kErrArgRange;
    layout = Layout{};
    layout.separated = format->separated == 1;
    layout.separator = format->separator;
    if (layout.separated)
        return layout.separator == '\n' || layout.separator == '\r' || layout.separator == '\0' ? kErrArgRange
                                                                                                : 0;
    for (int16_t width : format->widths) {
        if (width == -1) break;
        if (width <= 0 || width >= QX_MASTER_RECORD_MAX) return kErrArgRange;
        layout.widths.push_back(width);
    }
    return layout.widths.empty() ? kErrArgRange : 0;
}

int Open(const char* name, const char* tmpName, const char* addName, const QxMasterFormat* format) {
    if (!name || !tmpName || !addName) return QX_ERR_FILE_NONAME;
    Layout layout;
    if (int code = CheckFormat(format, layout)) return code;
    ParsedName parsed;
    ResolvedName resolved;
    if (int code = LocateFile(name, parsed, resolved)) return code;
    if (resolved.match.empty()) return QX_ERR_FILE_NOT_EXIST;
    Companion changes, additions;
    if (int code = LocateCompanion(tmpName, changes)) return code;
    if (int code = LocateCompanion(addName, additions)) return code;
    auto free = std::find_if(gMasters.begin(), gMasters.end(), [](const Master& m) { return !m.inUse; });
    auto& files = GetState().files;
    auto slot = std::find_if(files.begin(), files.end(), [](const OpenFile& f) { return f.fd == kFreeSlot; });
    if (free == gMasters.end() || slot == files.end()) return QX_ERR_FILE_MAXOPEN;
    fs::path target;
    if (!RealEntry(resolved.folder, resolved.match.empty() ? resolved.leaf : resolved.match, target))
        return QX_ERR_FILE_NOT_EXIST;
    int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ELOOP ? QX_ERR_FILE_FILENAME : FromErrno(errno);
    struct stat st {};
    int code = fstat(fd, &st) != 0    ? FromErrno(errno)
               : S_ISDIR(st.st_mode)  ? kErrDirectoryName
               : !S_ISREG(st.st_mode) ? QX_ERR_FILE_FILENAME
                                      : 0;
    if (code == 0 && IsOpen(IdOf(st))) code = QX_ERR_FILE_ALREADY_OPEN;
    Master& m = *free;
    m = Master{};
    m.path = target;
    m.owner = OwnerName(parsed.drive, target);
    m.where = resolved;
    m.drive = parsed.drive;
    m.layout = layout;
    m.changes = changes;
    m.additions = additions;
    if (code == 0) code = Load(m, fd);
    if (code != 0) {
        close(fd);
        m = Master{};
        return code;
    }
    *slot = OpenFile{fd, true, false, IdOf(st), parsed.drive};
    m.slot = static_cast<int>(slot - files.begin());
    m.held = IdOf(st);
    m.generation = SlotGeneration(m.slot);
    m.inUse = true;
    return static_cast<int>(free - gMasters.begin()) + 1;
}

// The file-table entry that holds the master, while it still does.
OpenFile* Hold(const Master& m) {
    OpenFile& file = GetState().files[static_cast<size_t>(m.slot)];
    return file.fd >= 0 && file.id == m.held && SlotGeneration(m.slot) == m.generation ? &file : nullptr;
}

void Release(Master& m) {
    if (OpenFile* file = Hold(m)) {
        close(file->fd);
        *file = OpenFile{};
    }
    m = Master{};
}

int Close(int handle) {
    Master* m = Find(handle);
    if (!m) return QX_ERR_FILE_NOT_OPEN;
    Release(*m);
    return 0;
}

int Read(Master& m, int record, int flag, char* buffer) {
    if (!buffer) return kErrArgRange;
    if (int code = CheckRecord(m, record)) return code;
    auto r = static_cast<uint32_t>(record);
    if (!flag && m.deleted.count(r)) return kErrDeletedRecord;
    std::string_view text = m.Text(r).substr(0, QX_MASTER_RECORD_MAX - 1);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return record;
}

int Modify(Master& m, int record, const char* text) {
    if (int code = CheckRecord(m, record)) return code;
    if (int code = CheckText(text)) return code;
    auto r = static_cast<uint32_t>(record);
    if (int code = AppendLine(m, m.changes, "M " + std::to_string(r) + " " + text)) return code;
    Unindex(m, r);
    m.modified[r] = text;
    Reindex(m, r);
    return 0;
}

int SetDelete(Master& m, int record, int mark) {
    if (int code = CheckRecord(m, record)) return code;
    auto r = static_cast<uint32_t>(record);
    if ((m.deleted.count(r) != 0) == (mark != 0)) return 0;
    if (int code = AppendLine(m, m.changes, std::string(mark ? "D " : "U ") + std::to_string(r))) return code;
    if (mark)
        m.deleted.insert(r);
    else
        m.deleted.erase(r);
    return 0;
}

int Append(Master& m, const char* text) {
    if (int code = CheckText(text)) return code;
    if (m.Total() >= INT32_MAX) return kErrFileSize;
    if (int code = AppendLine(m, m.additions, text)) return code;
    m.added.emplace_back(text);
    Reindex(m, m.Total());
    return static_cast<int>(m.Total());
}

// A companion that another master has taken up since this one last wrote to it is that master's.
int RemoveCompanion(const Master& m, const Companion& c) {
    if (c.goodLength == 0 && CheckNotOthers(m, c) != 0) return 0;
    if (unlink(c.path.c_str()) != 0 && errno != ENOENT) return FromErrno(errno);
    SyncFolder(c.path.parent_path());
    return 0;
}

int RestoreInPlace(Master& m) {
    for (const Companion* c : {&m.changes, &m.additions}) {
        struct stat st {};
        if (lstat(c->path.c_str(), &st) == 0 && IsOpen(IdOf(st))) return QX_ERR_FILE_ALREADY_OPEN;
    }
    std::string merged = Merged(m);
    if (!RoomOnDrive(m.drive, merged.size())) return kErrNoSpace;
    if (int code = ReplaceFile(m.path, [&](int fd) { return FillInTwoSteps(fd, merged); })) return code;
    // From here the new master is in place: the old companions name the old content and are stale, so
    // a cut before they are gone changes nothing.
    int fd = open(m.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        Release(m);
        return kErrOther;
    }
    if (OpenFile* file = Hold(m)) {
        close(file->fd);
        file->fd = fd;
        file->id = m.held = IdOf(st);
    } else {
        close(fd);
    }
    PowerOffPoint();
    int code = RemoveCompanion(m, m.changes);
    PowerOffPoint();
    if (code == 0) code = RemoveCompanion(m, m.additions);
    m.content = std::move(merged);
    m.contentHash = Hash(m.content);
    SplitLines(m);
    m.added.clear();
    m.modified.clear();
    m.deleted.clear();
    m.changes.goodLength = m.additions.goodLength = 0;
    m.matches.clear();
    m.nextMatch = 0;
    for (auto& index : m.index)
        index.reset();
    IndexOf(m, 0);
    return code;
}

int RestoreTo(Master& m, const char* name) {
    ParsedName parsed;
    ResolvedName resolved;
    if (int code = LocateFile(name, parsed, resolved)) return code;
    fs::path target = resolved.Path();
    struct stat st {};
    if (!resolved.match.empty() && stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return kErrDirectoryName;
        if (IsOpen(IdOf(st))) return QX_ERR_FILE_ALREADY_OPEN;
    }
    for (const Companion* c : {&m.changes, &m.additions}) {
        if (c->path == target) return QX_ERR_FILE_ALREADY_OPEN; // a companion is the master's own
    }
    std::string merged = Merged(m);
    if (!RoomOnDrive(parsed.drive, merged.size())) return kErrNoSpace;
    return ReplaceFile(target, [&](int fd) { return FillInTwoSteps(fd, merged); });
}

int Restore(Master& m, const char* text) {
    if (!text) return kErrArgRange;
    return *text == '\0' ? RestoreInPlace(m) : RestoreTo(m, text);
}

int Status(const Master& m, int record) {
    if (int code = CheckRecord(m, record)) return code;
    auto r = static_cast<uint32_t>(record);
    if (m.deleted.count(r)) return QX_MASTER_DELETED;
    return m.FromCompanion(r) ? QX_MASTER_MODIFIED : QX_MASTER_ORIGINAL;
}

int Count(const Master& m, int flag) {
    uint32_t total = flag ? m.Total() : m.Total() - static_cast<uint32_t>(m.deleted.size());
    return static_cast<int>(std::min<uint32_t>(total, INT32_MAX));
}

template <class F> int WithMaster(int handle, F&& f) {
    Master* m = Find(handle);
    return m ? f(*m) : QX_ERR_FILE_NOT_OPEN;
}

} // namespace

void CloseAllMasters() {
    for (Master& m : gMasters) {
        if (m.inUse) Release(m);
    }
}

} // namespace zivov::detail

using zivov::detail::Master;
using zivov::detail::WithMaster;

extern "C" {

int qxMasterOpen(const char* name, const char* tmpName, const char* addName, const QxMasterFormat* format) {
    QX_ENTER(name, tmpName, addName);
    return qxCall.Return(zivov::detail::Open(name, tmpName, addName, format));
}

int qxMasterClose(int handle) {
    QX_ENTER(handle);
    return qxCall.Return(zivov::detail::Close(handle));
}

int qxMasterFind(int handle, const QxMasterKeys* keys) {
    std::string described;
    if (keys && zivov::detail::GetState().callLogOn) {
        for (int i = 0; i < QX_MASTER_KEYS; ++i)
            described +=
                std::string(i ? ", " : "") + (keys->keys[i] ? zivov::detail::QuoteText(keys->keys[i]) : "-");
        described += " / " + std::to_string(keys->searchFlag);
    }
    QX_ENTER(handle, described);
    if (!keys) return qxCall.Return(zivov::detail::kErrArgRange);
    return qxCall.Return(WithMaster(handle, [&](Master& m) { return zivov::detail::FindFirst(m, keys); }));
}

int qxMasterFindNext(int handle) {
    QX_ENTER(handle);
    return qxCall.Return(WithMaster(handle, [](Master& m) {
        return m.nextMatch < m.matches.size() ? static_cast<int>(m.matches[m.nextMatch++]) : 0;
    }));
}

int qxMasterRead(int handle, int record, int flag, char* buffer) {
    QX_ENTER(handle, record, flag);
    return qxCall.Return(
        WithMaster(handle, [&](Master& m) { return zivov::detail::Read(m, record, flag, buffer); }));
}

int qxMasterModify(int handle, int record, const char* text) {
    QX_ENTER(handle, record, text);
    return qxCall.Return(
        WithMaster(handle, [&](Master& m) { return zivov::detail::Modify(m, record, text); }));
}

int qxMasterSetDelete(int handle, int record, int mark) {
    QX_ENTER(handle, record, mark);
    return qxCall.Return(
        WithMaster(handle, [&](Master& m) { return zivov::detail::SetDelete(m, record, mark); }));
}

int qxMasterAppend(int handle, const char* text) {
    QX_ENTER(handle, text);
    return qxCall.Return(WithMaster(handle, [&](Master& m) { return zivov::detail::Append(m, text); }));
}

int qxMasterRestore(int handle, const char* text) {
    QX_ENTER(handle, text);
    return qxCall.Return(WithMaster(handle, [&](Master& m) { return zivov::detail::Restore(m, text); }));
}

int qxMasterGetStatus(int handle, int record) {
    QX_ENTER(handle, record);
    return qxCall.Return(WithMaster(handle, [&](Master& m) { return zivov::detail::Status(m, record); }));
}

int qxMasterCount(int handle, int flag) {
    QX_ENTER(handle, flag);
    return qxCall.Return(WithMaster(handle, [&](Master& m) { return zivov::detail::Count(m, flag); }));
}

} // extern "C"
