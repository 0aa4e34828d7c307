// ZIP archives of the terminal's files, made and read with libzip so that any ZIP tool opens them.
//
// An archive is outside input: every member name passes the terminal's own name checks inside the drive
// before anything is written, sizes are checked against the drive's free space (and counted again while
// expanding, so a size that lies is caught), and the members are expanded into a hidden folder first
// and moved into place only when all of them came out whole. A damaged or hostile archive leaves the
// drive as it was.
#include "session/EmulatorState.h"
#include "codecs/Codecs.h"
#include "storage/FileNames.h"
#include "storage/FileOps.h"
#include "text/TextConvert.h"

#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zivov::detail {

namespace {

namespace fs = std::filesystem;

constexpr int kZip = 1;

struct ZipCloser {
    void operator()(zip_t* archive) const { Codecs()->zipDiscard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// A member to pack: the host file and its name inside the archive ("sub/a.txt").
struct PackItem {
    fs::path path;
    std::string name;
    bool folder = false;
};

void CollectFolder(const fs::path& folder, const std::string& prefix, std::vector<PackItem>& items) {
    items.push_back({folder, prefix + "/", true});
    for (const std::string& entry : ListFolder(folder)) {
        fs::path path = folder / entry;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            CollectFolder(path, prefix + "/" + entry, items);
        else if (S_ISREG(st.st_mode)) // links are not followed out of the drive
            items.push_back({path, prefix + "/" + entry, false});
    }
}

// The members `source` names: a file, a folder with everything in it, or the files a pattern matches.
int CollectSource(const char* source, std::vector<PackItem>& items) {
    ParsedName parsed;
    ResolvedName resolved;
    if (!source) return QX_ERR_FILE_NONAME;
    if (int code = ParseName(source, Wildcards::AllowedInLastComponent, parsed)) return code;
    if (int code = ResolveParsedName(parsed, resolved)) return code;
    const std::string& last = parsed.components.back();
    if (last.find_first_of("*?") != std::string::npos) {
        for (const std::string& entry : ListFolder(resolved.folder)) {
            auto cp932 = Utf8ToCp932(entry);
            fs::path path = resolved.folder / entry;
            struct stat st {};
            if (!cp932 || !PatternMatches(last, *cp932) || lstat(path.c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode))
                continue; // folders and links are left out of a pattern
            items.push_back({path, entry, false});
        }
        return items.empty() ? QX_ERR_FILE_NOT_EXIST : 0;
    }
    if (resolved.match.empty()) return QX_ERR_FILE_NOT_EXIST;
    fs::path path = resolved.Path();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return QX_ERR_FILE_NOT_EXIST;
    if (S_ISDIR(st.st_mode))
        CollectFolder(path, resolved.match, items);
    else
        items.push_back({path, resolved.match, false});
    return 0;
}

int Compress(int kind, const char* source, const char* destination, int overwrite) {
    if (kind != kZip) return kErrArgRange;
    ParsedName toName;
    ResolvedName to;
    if (int code = LocateFile(destination, toName, to)) return code;
    fs::path target = to.Path();
    struct stat toStat {};
    bool exists = !to.match.empty() && stat(target.c_str(), &toStat) == 0;
    if (exists && S_ISDIR(toStat.st_mode)) return kErrDirectoryName;
    if (exists && !overwrite) return QX_ERR_FILE_ALREADY_EXIST;
    if (exists && IsOpen(IdOf(toStat))) return QX_ERR_FILE_ALREADY_OPEN;
    std::vector<PackItem> items;
    if (int code = CollectSource(source, items)) return code;

    // Without the codec module no archive can be made; the destination is left as it was.
    if (!Codecs()) return kErrOther;
    fs::path temp = TempPath(to.folder);
    int error = 0;
    ZipHandle archive(Codecs()->zipOpen(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &error));
    if (!archive) return kErrOther;
    const std::string& password = GetState().zipPassword;
    for (const PackItem& item : items) {
        struct stat st {};
        if (exists && stat(item.path.c_str(), &st) == 0 && IdOf(st) == IdOf(toStat)) continue; // itself
        zip_int64_t index = -1;
        if (item.folder) {
            index = Codecs()->zipDirAdd(archive.get(), item.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* data = Codecs()->zipSourceFile(archive.get(), item.path.c_str(), 0, -1);
            if (data) index = Codecs()->zipFileAdd(archive.get(), item.name.c_str(), data, ZIP_FL_ENC_UTF_8);
            if (data && index < 0) Codecs()->zipSourceFree(data);
        }
        if (index < 0) return kErrOther;
        // Traditional encryption: the one every unzip can open.
        if (!item.folder && !password.empty() &&
            Codecs()->zipFileSetEncryption(archive.get(), static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                                    password.c_str()) != 0)
            return kErrOther;
    }
    if (Codecs()->zipClose(archive.get()) != 0) {
        unlink(temp.c_str());
        return kErrOther;
    }
    (void)archive.release(); // zip_close freed it
    // The archive is whole now; it replaces the destination only if the drive can hold it.
    int code = 0;
    if (!RoomOnDrive(toName.drive, 0)) code = kErrNoSpace;
    int fd = code == 0 ? open(temp.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (code == 0 && (fd < 0 || fdatasync(fd) != 0)) code = kErrOther;
    if (fd >= 0) close(fd);
    if (code == 0 && rename(temp.c_str(), target.c_str()) != 0) code = FromErrno(errno);
    if (code != 0) unlink(temp.c_str());
    SyncFolder(to.folder);
    return code;
}

// One member to expand: its index, its terminal name, where it goes and how big it says it is.
struct Member {
    zip_uint64_t index = 0;
    std::vector<std::string> components; // UTF-8, checked
    bool folder = false;
    uint64_t size = 0;
};

// Member names are UTF-8 when they read as UTF-8 (archives that flag their names so, and plain ASCII);
// otherwise they are taken in the terminal's own code page, as Japanese systems write them.
std::optional<std::string> MemberNameCp932(const std::string& raw) {
    if (auto converted = Utf8ToCp932(raw)) return converted;
    if (Cp932ToUtf8(raw)) return raw;
    return std::nullopt;
}

// True when the last character is a separator ('\\' may be the second byte of a two-byte character).
bool EndsWithSeparator(const std::string& cp932) {
    bool separator = false;
    for (size_t i = 0; i < cp932.size(); ++i) {
        bool lead = IsCp932LeadByte(static_cast<unsigned char>(cp932[i])) && i + 1 < cp932.size();
        separator = !lead && (cp932[i] == '/' || cp932[i] == '\\');
        if (lead) ++i;
    }
    return separator;
}

// A member name as the terminal would take it below the archive's folder: relative, no "." or "..", no
// drive, every component a valid terminal name component. Answers 0 or -7.
int CheckMemberName(const std::string& raw, const ParsedName& archive, Member& member) {
    if (raw.empty() || raw[0] == '/' || raw[0] == '\\' || raw.find(':') != std::string::npos)
        return QX_ERR_FILE_FILENAME;
    auto cp932 = MemberNameCp932(raw);
    if (!cp932) return QX_ERR_FILE_FILENAME;
    member.folder = EndsWithSeparator(*cp932);
    if (member.folder) cp932->pop_back();
    // The archive's drive and folder, then the member: the whole name through the terminal's checks.
    std::string terminalName = std::to_string(archive.drive) + ":";
    for (size_t i = 0; i + 1 < archive.components.size(); ++i)
        terminalName += archive.components[i] + "/";
    terminalName += *cp932;
    ParsedName parsed;
    if (ParseName(terminalName, Wildcards::Refused, parsed) != 0) return QX_ERR_FILE_FILENAME;
    member.components.clear();
    for (size_t i = archive.components.size() - 1; i < parsed.components.size(); ++i) {
        auto utf8 = Cp932ToUtf8(parsed.components[i]);
        // A member under the emulator's temporary names would vanish at the next start.
        if (!utf8 || IsTempName(*utf8)) return QX_ERR_FILE_FILENAME;
        member.components.push_back(*utf8);
    }
    return member.components.empty() ? QX_ERR_FILE_FILENAME : 0;
}

// Members must not clash among themselves: a file and a folder of one name, or one file twice (names
// compared as the terminal compares them, without regard to ASCII case).
int PlanMember(const Member& member, std::map<std::string, bool>& planned) {
    std::string path;
    for (size_t i = 0; i < member.components.size(); ++i) {
        for (char c : member.components[i])
            path += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        bool folder = i + 1 < member.components.size() || member.folder;
        auto [it, added] = planned.emplace(path, folder);
        if (!added && (it->second != folder)) return kErrDirectoryName;
        if (!added && !folder) return QX_ERR_FILE_ALREADY_EXIST;
        path += '/';
    }
    return 0;
}

// Where a member lands: folders that exist are used in their own case, the others are created (when
// `create`). Refuses to go through anything but real folders inside the drive.
int PlaceOf(const fs::path& drive, const fs::path& base, const Member& member, bool create, fs::path& out,
            bool& exists) {
    fs::path folder = base;
    for (size_t i = 0; i < member.components.size(); ++i) {
        bool last = i + 1 == member.components.size();
        std::string match = FindEntry(folder, member.components[i]);
        fs::path next = folder / (match.empty() ? member.components[i] : match);
        struct stat st {};
        bool present = !match.empty() && lstat(next.c_str(), &st) == 0;
        if (present && S_ISLNK(st.st_mode)) return QX_ERR_FILE_FILENAME; // never through a link
        if (last) {
            exists = present;
            if (present && S_ISDIR(st.st_mode) != member.folder) return kErrDirectoryName;
            out = next;
            return 0;
        }
        if (present && !S_ISDIR(st.st_mode)) return kErrDirectoryName;
        if (!present && create) {
            if (mkdir(next.c_str(), 0777) != 0) return FromErrno(errno);
            SyncFolder(folder);
        } else if (!present) {
            // Nothing below a folder that does not exist yet can clash with anything.
            exists = false;
            out = next;
            for (size_t j = i + 1; j < member.components.size(); ++j)
                out /= member.components[j];
            return 0;
        }
        folder = next;
    }
    (void)drive;
    return kErrOther;
}

// Reads one member whole into a file descriptor, refusing more than it declared or than the drive holds.
int ExpandMember(zip_t* archive, const Member& member, int fd, uint64_t& room) {
    zip_file_t* file = Codecs()->zipFopenIndex(archive, member.index, 0);
    if (!file) return QX_ERR_FILE_FORMAT; // damaged, or the password is missing or wrong
    char block[64 * 1024];
    uint64_t total = 0;
    int code = 0;
    for (;;) {
        zip_int64_t got = Codecs()->zipFread(file, block, sizeof block);
        if (got < 0) {
            code = QX_ERR_FILE_FORMAT; // a checksum or inflate failure
            break;
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
        if (total > member.size) {
            code = QX_ERR_FILE_FORMAT;
            break;
        }
        if (total > room) {
            code = kErrNoSpace;
            break;
        }
        for (zip_int64_t done = 0; done < got;) {
            ssize_t put = write(fd, block + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                code = kErrNoSpace;
                break;
            }
            done += put;
        }
        if (code != 0) break;
    }
    Codecs()->zipFclose(file);
    if (code == 0 && total != member.size) code = QX_ERR_FILE_FORMAT;
    if (code == 0) room -= total;
    return code;
}

} // namespace

// An unpacking cut short after its plan was committed: the members still in the staging folder go where
// the plan says. The plan is the emulator's own, but it lies on a drive, so every place is checked
// again: inside the drive, and through real folders only.
void FinishUnpacking(const fs::path& staging, const fs::path& drive) {
    std::string plan;
    if (!ReadTextFile(staging / kUnpackPlan, plan)) return;
    ForEachLine(plan, [&](std::string_view line) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return;
        std::string source(line.substr(0, tab));
        fs::path inside(std::string(line.substr(tab + 1)));
        if (inside.empty() || inside.is_absolute() || source.find('/') != std::string::npos) return;
        fs::path place = drive;
        size_t count = static_cast<size_t>(std::distance(inside.begin(), inside.end())), index = 0;
        for (const fs::path& component : inside) {
            if (component == ".." || component == "." || IsTempName(component.native())) return;
            bool last = ++index == count;
            struct stat st {};
            fs::path next = place / component;
            bool present = lstat(next.c_str(), &st) == 0;
            if (present && S_ISLNK(st.st_mode)) return;
            if (!last || source == "-") {
                if (!present && mkdir(next.c_str(), 0777) != 0) return;
                if (present && !S_ISDIR(st.st_mode)) return;
            } else if (rename((staging / source).c_str(), next.c_str()) != 0) {
                return;
            }
            place = next;
        }
        SyncFolder(place.parent_path());
    });
}

namespace {

// The terminal name of a folder: "2:" or "2:sub/deeper", in code page 932.
std::string TerminalFolderName(const ParsedName& archive) {
    std::string name = std::to_string(archive.drive) + ":";
    for (size_t i = 0; i + 1 < archive.components.size(); ++i)
        name += (i == 0 ? "" : "/") + archive.components[i];
    return name;
}

int Uncompress(int kind, const char* source, char* result, int overwrite) {
    if (kind != kZip || !result) return kErrArgRange;
    result[0] = '\0';
    ParsedName archiveName;
    ResolvedName archivePlace;
    if (int code = LocateFile(source, archiveName, archivePlace)) return code;
    struct stat archiveStat {};
    if (archivePlace.match.empty() || stat(archivePlace.Path().c_str(), &archiveStat) != 0)
        return QX_ERR_FILE_NOT_EXIST;
    if (S_ISDIR(archiveStat.st_mode)) return kErrDirectoryName;
    fs::path drive;
    if (!DriveFolder(archiveName.drive, drive)) return QX_ERR_FILE_DRIVENAME;
    if (!Codecs()) return kErrOther;
    int error = 0;
    ZipHandle archive(Codecs()->zipOpen(archivePlace.Path().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) return QX_ERR_FILE_FORMAT;
    const std::string& password = GetState().zipPassword;
    if (!password.empty()) Codecs()->zipSetDefaultPassword(archive.get(), password.c_str());

    // First every member is checked; nothing is written before all of them pass.
    zip_int64_t count = Codecs()->zipGetNumEntries(archive.get(), 0);
    std::vector<Member> members;
    std::map<std::string, bool> planned; // folded path -> is a folder
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        Codecs()->zipStatInit(&st);
        if (Codecs()->zipStatIndex(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
            return QX_ERR_FILE_FORMAT;
        Member member;
        member.index = static_cast<zip_uint64_t>(i);
        member.size = st.size;
        if (int code = CheckMemberName(st.name, archiveName, member)) return code;
        fs::path place;
        bool exists = false;
        if (int code = PlaceOf(drive, archivePlace.folder, member, false, place, exists)) return code;
        if (exists && !member.folder) {
            if (!overwrite) return QX_ERR_FILE_ALREADY_EXIST;
            struct stat old {};
            if (stat(place.c_str(), &old) == 0 && IsOpen(IdOf(old))) return QX_ERR_FILE_ALREADY_OPEN;
            if (stat(place.c_str(), &old) == 0 && IdOf(old) == IdOf(archiveStat))
                return QX_ERR_FILE_ALREADY_OPEN;
        }
        if (int code = PlanMember(member, planned)) return code;
        total += member.size;
        members.push_back(std::move(member));
    }
    uint64_t capacity = DriveCapacity(archiveName.drive);
    uint64_t used = DriveUsed(archiveName.drive);
    uint64_t room = used < capacity ? capacity - used : 0;
    if (total > room) return kErrNoSpace;

    // Then everything is expanded into a hidden folder beside the archive...
    fs::path staging = TempPath(archivePlace.folder);
    if (mkdir(staging.c_str(), 0700) != 0) return FromErrno(errno);
    std::error_code ec;
    auto discard = [&](int code) {
        fs::remove_all(staging, ec);
        return code;
    };
    std::vector<fs::path> staged(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].folder) continue;
        staged[i] = staging / std::to_string(i);
        int fd = open(staged[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return discard(FromErrno(errno));
        int code = ExpandMember(archive.get(), members[i], fd, room);
        if (code == 0 && fdatasync(fd) != 0) code = FromErrno(errno);
        close(fd);
        if (code != 0) return discard(code);
    }
    // ...then the plan of where each goes is written beside them and committed by one rename: from
    // that moment the archive is unpacked, and a power cut in the middle of the moves is finished at the
    // next start (FinishUnpacking) rather than leaving some members placed and the others gone...
    std::string plan;
    for (size_t i = 0; i < members.size(); ++i) {
        fs::path place = archivePlace.folder;
        for (const std::string& component : members[i].components)
            place /= component;
        fs::path inside = place.lexically_relative(drive);
        plan += (members[i].folder ? std::string("-") : staged[i].filename().native()) + "\t" +
                inside.generic_string() + "\n";
    }
    if (int code = ReplaceFile(staging / kUnpackPlan, [&](int fd) { return WriteFully(fd, plan); }))
        return discard(code);
    PowerOffPoint();
    // ...and each member is moved into place by one rename.
    for (size_t i = 0; i < members.size(); ++i) {
        fs::path place;
        bool exists = false;
        if (int code = PlaceOf(drive, archivePlace.folder, members[i], true, place, exists))
            return discard(code);
        if (members[i].folder) {
            if (!exists && mkdir(place.c_str(), 0777) != 0) return discard(FromErrno(errno));
        } else if (rename(staged[i].c_str(), place.c_str()) != 0) {
            return discard(FromErrno(errno));
        }
        SyncFolder(place.parent_path());
        PowerOffPoint();
    }
    discard(0);
    SyncFolder(archivePlace.folder);
    std::string folder = TerminalFolderName(archiveName);
    if (folder.size() >= QX_ARCHIVE_RESULT_SIZE) return kErrOther;
    std::memcpy(result, folder.c_str(), folder.size() + 1);
    return 0;
}

} // namespace

} // namespace zivov::detail

extern "C" {

int qxCompress(int kind, const char* source, const char* destination, int overwrite) {
    QX_ENTER(kind, source, destination, overwrite);
    return qxCall.Return(zivov::detail::Compress(kind, source, destination, overwrite));
}

int qxUncompress(int kind, const char* source, char* result, int overwrite) {
    QX_ENTER(kind, source, overwrite);
    return qxCall.Return(zivov::detail::Uncompress(kind, source, result, overwrite));
}

} // extern "C"
