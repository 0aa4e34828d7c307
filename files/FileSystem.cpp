// FileSystem: finding, copying, renaming and archiving files; drives and directories. Each method makes
// one platform call; its result names the object's `error`, and a file that another object holds open
// (-12) is released once and the call made again.
#include "files/FileHolders.h"
#include "files/FileObjects.h"
#include "runtime/ErrorReport.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Handed to FormatErrorName with every code; FileStream hands 1.
constexpr int kFileSystemCategory = 2;

// The single state that every FileSystem call shares: the record of the last FindFirst or
// FindNext, the record of the last DriveInfo, and the name of the last result. ResetFileSystem
// clears all three; Initialize clears only the two records.
struct FileSystemState {
    QxFileInfo found{};
    QxDriveInfo drive{};
    char error[kErrorNameBuffer] = {};
};

FileSystemState gFs;

// Every result goes through here, successes included, so a call that succeeds also rewrites error
// with whatever FormatErrorName makes of its code.
void SetError(int code) {
    FormatErrorName(code, gFs.error, kFileSystemCategory);
}

// Builds failure contexts such as "FileSystem:Mount"; only MountCommon uses it.
std::string Context(const char* member) {
    return std::string("FileSystem:") + member;
}

// The platform call's result in `error`; a failure is recorded under the call's name and gives False.
int Finish(MemberCall& call, int result, const char* function) {
    SetError(result);
    if (result < 0) return call.Note(result, function);
    // Any non-negative result gives True, not only 0.
    ValueSetTrue(call.Result());
    return 0;
}

// ---- properties ----

int GetFoundName(MemberCall& call) {
    // One byte more than the record's name field, zeroed, so a name that fills the field to its
    // last byte still ends in a terminator.
    char name[sizeof gFs.found.name + 1] = {};
    std::memcpy(name, gFs.found.name, sizeof gFs.found.name);
    return ValueSetString(call.Result(), name);
}

int GetFoundSize(MemberCall& call) {
    return ValueSetDouble(call.Result(), gFs.found.size);
}

int GetFoundDate(MemberCall& call) {
    const QxFileInfo& f = gFs.found;
    char text[32] = "";
    // Hour and minute go in as 0, so only the year, month and day decide whether qxCheckDate
    // accepts the date; a date it rejects leaves the text empty.
    QxDate date{f.year, f.month, f.day, 0, 0};
    if (qxCheckDate(&date) == 0) std::snprintf(text, sizeof text, "%04d/%02d/%02d", f.year, f.month, f.day);
    return ValueSetString(call.Result(), text);
}

int GetFoundTime(MemberCall& call) {
    const QxFileInfo& f = gFs.found;
    char text[16] = "";
    // An hour above 23 or a minute above 59 gives ""; seconds are always written as 00.
    if (f.hour <= 23 && f.minute <= 59)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", f.hour, f.minute, 0);
    return ValueSetString(call.Result(), text);
}

int GetDriveTotal(MemberCall& call) {
    return ValueSetDouble(call.Result(), gFs.drive.totalSize);
}
int GetDriveFree(MemberCall& call) {
    return ValueSetDouble(call.Result(), gFs.drive.freeSize);
}
int GetDriveInvalid(MemberCall& call) {
    return ValueSetDouble(call.Result(), gFs.drive.invalidSize);
}
int GetDriveFileCount(MemberCall& call) {
    return ValueSetInt(call.Result(), static_cast<int16_t>(gFs.drive.fileCount));
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gFs.error);
}

int GetIsDirectory(MemberCall& call) {
    // Any non-zero attribute counts as a folder; when it is 0 nothing is set, and the result stays
    // as the call began it.
    if (gFs.found.attribute != 0) ValueSetTrue(call.Result());
    return 0;
}

int GetFileInfoMode(MemberCall& call) {
    int32_t mode = 0;
    // Read from the terminal on every get; the object keeps no copy of the mode.
    if (int code = qxHandyGetParameter(QX_PARAM_FILE_INFO_MODE, &mode); code < 0)
        return call.Fail(code, "FILESYSTEM:fileInfoMode");
    return ValueSetInt(call.Result(), mode);
}

int SetFileInfoMode(MemberCall& call) {
    int32_t mode = 0;
    ArgReader args(call);
    if (int code = args.Int(0, &mode); code != 0) return call.Fail(code, "FILESYSTEM:fileInfoMode");
    // A value the terminal refuses fails the assignment with the platform's code.
    if (int code = qxHandySetParameter(QX_PARAM_FILE_INFO_MODE, &mode); code < 0)
        return call.Fail(code, "FILESYSTEM:fileInfoMode");
    return 0;
}

// The password is the terminal's setting, handed through as it is; it is never part of a report.
int GetZipPassword(MemberCall& call) {
    // One byte over the platform's maximum, with that byte forced to NUL below, so a password of
    // the full length still ends.
    char password[QX_ZIP_PASSWORD_MAX + 1] = {};
    if (int code = qxHandyGetParameter(QX_PARAM_ZIP_PASSWORD, password); code < 0)
        return call.Fail(code, "FILESYSTEM:zipPassword");
    password[QX_ZIP_PASSWORD_MAX] = '\0';
    return ValueSetString(call.Result(), password);
}

int SetZipPassword(MemberCall& call) {
    ArgReader args(call);
    std::string_view password;
    // Any value that ValueTruthy rejects, not only False, sets the empty password; a truthy value
    // must read as text, or the assignment fails.
    if (!ValueTruthy(call.Assigned())) {
        password = ""; // False clears it
    } else if (int code = args.Text(0, &password); code != 0) {
        return call.Fail(code, "FILESYSTEM:zipPassword");
    }
    if (int code = qxHandySetParameter(QX_PARAM_ZIP_PASSWORD, password.data()); code < 0)
        return call.Fail(code, "FILESYSTEM:zipPassword");
    return 0;
}

// ---- methods ----

int Initialize(MemberCall&) {
    // The error name is left as it was.
    gFs.found = QxFileInfo{};
    gFs.drive = QxDriveInfo{};
    return 0;
}

// A file that is open is still found: its record is filled all the same.
int Find(MemberCall& call, int result, const char* function) {
    // A -12 is still named in error while the result is True, because the record was filled all
    // the same.
    SetError(result);
    if (result < 0 && result != QX_ERR_FILE_ALREADY_OPEN) return call.Note(result, function);
    ValueSetTrue(call.Result());
    return 0;
}

int FindFirst(MemberCall& call) {
    auto pattern = call.Text(0);
    // A pattern that is not text ends the call before the platform is asked, leaving found and
    // error untouched.
    if (!pattern) return pattern.Failure();
    return Find(call, qxFileInfo(pattern->data(), &gFs.found), "qxFileInfo");
}

int FindNext(MemberCall& call) {
    // Continues the search the last FindFirst began, overwriting the same record that the find
    // properties read.
    return Find(call, qxFileInfoNext(&gFs.found), "qxFileInfoNext");
}

int DriveInfo(MemberCall& call) {
    auto drive = call.Int(0);
    if (!drive) return drive.Failure();
    // Only drives 0 to 3 and 5 are asked about; 4 or any value out of range fails with 0 before
    // any platform call, and the drive record and error keep their old values.
    if (*drive < 0 || *drive > 5 || *drive == 4) return call.Fail(0);
    int result = qxDriveInfo(*drive, &gFs.drive);
    SetError(result);
    if (result < 0) return call.Fail(result, "qxDriveInfo");
    ValueSetTrue(call.Result());
    return 0;
}

int Delete(MemberCall& call) {
    auto name = call.Text(0);
    if (!name) return name.Failure();
    int result = qxRemove(name->data());
    // A file held open by another object is let go once, and the delete is tried a second time; a
    // second -12 goes to Finish as a failure.
    if (result == QX_ERR_FILE_ALREADY_OPEN) {
        ReleaseFileHolder(name->data());
        result = qxRemove(name->data());
    }
    return Finish(call, result, "qxRemove");
}

int Rename(MemberCall& call) {
    auto from = call.Text(0);
    if (!from) return from.Failure();
    auto to = call.Text(1);
    if (!to) return to.Failure();
    int result = qxRename(from->data(), to->data());
    // Either name may be the one held, and ReleaseFileHolder releases at most one holder per call,
    // so each name gets its own release before the single retry.
    if (result == QX_ERR_FILE_ALREADY_OPEN) {
        ReleaseFileHolder(from->data());
        ReleaseFileHolder(to->data());
        result = qxRename(from->data(), to->data());
    }
    return Finish(call, result, "qxRename");
}

// qxCopy with the one release and retry of both names.
int CopyRetrying(const char* from, const char* to, int overwrite) {
    int result = qxCopy(from, to, overwrite);
    if (result == QX_ERR_FILE_ALREADY_OPEN) {
        ReleaseFileHolder(from);
        ReleaseFileHolder(to);
        result = qxCopy(from, to, overwrite);
    }
    return result;
}

int Copy(MemberCall& call) {
    auto from = call.Text(0);
    if (!from) return from.Failure();
    auto to = call.Text(1);
    if (!to) return to.Failure();
    // Only an argument that is exactly True overwrites; a missing argument, False or a number such
    // as 1 gives 0.
    int overwrite = call.Given(2) && call.Arg(2)->type == VT_TRUE ? 1 : 0;
    return Finish(call, CopyRetrying(from->data(), to->data(), overwrite), "qxCopy");
}

// The destination is built beside it under a work name, then copied into place in one step: a power
// cut in the middle leaves the old destination, never the first file alone or half of the second.
int Cat(MemberCall& call) {
    auto first = call.Text(0);
    if (!first) return first.Failure();
    auto second = call.Text(1);
    if (!second) return second.Failure();
    auto destination = call.Text(2);
    if (!destination) return destination.Failure();
    const char* dest = destination->data();
    // SameFileName compares normalized names, so "b.txt" and "2:B.TXT" count as the same file and
    // are refused with -1 before anything is touched.
    if (SameFileName(dest, first->data()) == 0 || SameFileName(dest, second->data()) == 0)
        return call.Note(-1);
    QxFileInfo info{};
    // Both sources must exist before any work file is made; a -12 is accepted because a file open
    // elsewhere still exists. A local record is used, so the find properties keep their values.
    for (const char* source : {first->data(), second->data()}) {
        int result = qxFileInfo(source, &info);
        if (result < 0 && result != QX_ERR_FILE_ALREADY_OPEN) return Finish(call, result, "qxFileInfo");
    }
    char drive = '2';
    // A destination without "x:" is on drive 2; with one, only drives 1, 2 and 5 are accepted, and
    // any other fails with -1.
    if (destination->size() >= 2 && dest[1] == ':') {
        drive = dest[0];
        if (drive != '1' && drive != '2' && drive != '5') return call.Note(-1);
    }
    // The work file has a name of the terminal's own beside the destination: no listing shows it, no
    // file of the application is taken for it, and what a power cut leaves of it goes at the next start.
    char work[QX_WORK_NAME_SIZE];
    int result = qxWorkFileName(dest, work);
    // Failing to name the work file is reported under "qxCopy", like the copies that follow.
    if (result < 0) return Finish(call, result, "qxCopy");
    // Overwrite is 1, so a work file left over from an earlier attempt is replaced by the first
    // source.
    result = CopyRetrying(first->data(), work, 1);
    if (result < 0) return Finish(call, result, "qxCopy");
    // Append mode, so the second source lands after the copy of the first.
    int out = qxFileOpen(work, "a");
    // When the work file failed to open, in takes out's code, so the check below reports out's
    // failure and second is never opened.
    int in = out < 1 ? out : qxFileOpen(second->data(), "r");
    if (in == QX_ERR_FILE_ALREADY_OPEN) {
        ReleaseFileHolder(second->data());
        in = qxFileOpen(second->data(), "r");
    }
    // Closes whichever handle is open, deletes the work file and reports the code, so no failure
    // after this point leaves the work file behind.
    auto abandon = [&](int code, const char* function) {
        if (out >= 1) (void)qxFileClose(out);
        if (in >= 1) (void)qxFileClose(in);
        (void)qxRemove(work);
        return Finish(call, code, function);
    };
    // The failure reported is that of out when out failed, else that of in.
    if (out < 1 || in < 1) return abandon(out < 1 ? out : in, "qxFileOpen");
    char block[512];
    for (;;) {
        int got = qxFileRead(in, block, sizeof block);
        if (got < 0) return abandon(got, "qxFileRead");
        if (got > 0) {
            int put = qxFileWrite(out, block, got);
            // A write that took fewer bytes without a negative code is reported as
            // QX_ERR_FILE_NOSPACE.
            if (put != got) return abandon(put < 0 ? put : QX_ERR_FILE_NOSPACE, "qxFileWrite");
        }
        // A short read ends the loop: 1300 bytes read as 512, 512 and 276; exactly 1024 read as
        // 512, 512 and then 0, and the read of 0 ends it.
        if (got < static_cast<int>(sizeof block)) break;
    }
    (void)qxFileClose(in);
    (void)qxFileClose(out);
    in = out = 0;
    // The one step that replaces the destination; overwrite 1 lets it replace an existing file.
    result = CopyRetrying(work, dest, 1);
    if (result < 0) return abandon(result, "qxCopy");
    (void)qxRemove(work);
    // Finish with 0 gives True and formats error from 0.
    return Finish(call, 0, "qxCopy");
}

int Format(MemberCall& call) {
    auto drive = call.Int(0);
    if (!drive) return drive.Failure();
    // Only drives 2, 3 and 5 can be erased; any other fails with 0 before the platform is asked.
    if (*drive != 2 && *drive != 3 && *drive != 5) return call.Fail(0);
    int result = qxDriveFormat(*drive);
    if (result == QX_ERR_FILE_ALREADY_OPEN) {
        // A null name makes the first class that holds any file let it go; only that one holder is
        // released before the single retry.
        ReleaseFileHolder(nullptr);
        result = qxDriveFormat(*drive);
    }
    return Finish(call, result, "qxDriveFormat");
}

int Deflag(MemberCall& call) {
    int result = qxFlashROMDefrag();
    if (result == QX_ERR_FILE_ALREADY_OPEN) {
        ReleaseFileHolder(nullptr);
        result = qxFlashROMDefrag();
    }
    return Finish(call, result, "qxFlashROMDefrag");
}

int CreateDirectory(MemberCall& call) {
    ArgReader args(call);
    std::string_view name;
    if (args.Text(0, &name) != 0) {
        // A bad name only writes PARAM_ERR into error and returns 0, with no result set and no
        // failure reported.
        std::strcpy(gFs.error, "PARAM_ERR");
        return 0;
    }
    return Finish(call, qxCreateDirectory(name.data()), "FileSystem:CreateDirectory");
}

// mount is 1 for Mount and 0 for UnMount; it also picks "FileSystem:Mount" or "FileSystem:UnMount"
// as the context of a bad argument.
int MountCommon(MemberCall& call, int mount) {
    int32_t drive = 0;
    ArgReader args(call);
    if (int code = args.Int(0, &drive); code != 0)
        return call.Fail(code, Context(mount ? "Mount" : "UnMount").c_str());
    return Finish(call, qxMount(drive, mount), "qxMount");
}

int Mount(MemberCall& call) {
    return MountCommon(call, 1);
}
int UnMount(MemberCall& call) {
    return MountCommon(call, 0);
}

// True and False as 1 and 0, numbers as they are.
int FlagArg(ArgReader& args, const MemberCall& call, int i, int32_t* flag) {
    // Reads the value itself first because True and False are not numbers for ArgReader::Int.
    const Value* v = call.Arg(i);
    if (v != nullptr && (v->type == VT_TRUE || v->type == VT_FALSE)) {
        *flag = v->type == VT_TRUE ? 1 : 0;
        return 0;
    }
    return args.Int(i, flag);
}

int Compress(MemberCall& call) {
    ArgReader args(call);
    std::string_view format;
    int32_t flag = 0;
    // The format is checked before the names: anything but exactly "ZIP", upper case, fails with
    // -1.
    if (args.Text(2, &format) != 0 || format != "ZIP") return call.Fail(-1);
    auto source = call.Text(0);
    if (!source) return source.Failure();
    auto destination = call.Text(1);
    if (!destination) return destination.Failure();
    // A flag that is neither True, False nor a number fails with ArgReader's code.
    if (int code = FlagArg(args, call, 3, &flag); code != 0) return call.Fail(code);
    return Finish(call, qxCompress(1, source->data(), destination->data(), flag), "qxCompress");
}

int Uncompress(MemberCall& call) {
    ArgReader args(call);
    std::string_view format;
    int32_t flag = 0;
    // The same format check as Compress, here on argument 1, reported under
    // "FileSystem:UnCompress".
    if (args.Text(1, &format) != 0 || format != "ZIP") return call.Fail(-1, "FileSystem:UnCompress");
    auto source = call.TryText(0);
    if (!source) return call.Fail(source.Failure(), "FileSystem:UnCompress");
    if (int code = FlagArg(args, call, 2, &flag); code != 0) return call.Fail(code, "FileSystem:UnCompress");
    char folder[QX_ARCHIVE_RESULT_SIZE] = {};
    int result = qxUncompress(1, source->data(), folder, flag);
    SetError(result);
    if (result < 0) return call.Note(result, "qxUncompress");
    // The last byte is forced to NUL so the platform's answer always ends before the buffer does.
    folder[QX_ARCHIVE_RESULT_SIZE - 1] = '\0';
    return ValueSetString(call.Result(), folder);
}

int CountLine(MemberCall& call) {
    auto name = call.Text(0);
    if (!name) return name.Failure();
    // A non-negative result is the line count itself and becomes the result; a negative one is a
    // failure.
    int result = qxCountLine(name->data());
    SetError(result);
    if (result < 0) return call.Note(result, "qxCountLine");
    return ValueSetInt(call.Result(), result);
}

int IsMount(MemberCall& call) {
    auto drive = call.Int(0);
    if (!drive) return drive.Failure();
    int result = qxIsMount(*drive);
    SetError(result);
    // 1, 0 and QX_ERR_FILE_NOT_EXIST each become a text; any other result, the other negative
    // codes included, is noted as a failure.
    switch (result) {
    case 1: return ValueSetString(call.Result(), "ON");
    case 0: return ValueSetString(call.Result(), "OFF");
    case QX_ERR_FILE_NOT_EXIST: return ValueSetString(call.Result(), "NOT EXIST");
    default: return call.Note(result, "qxIsMount");
    }
}

int SearchCreate(MemberCall& call) {
    ArgReader args(call);
    std::string_view texts[3];
    // All three arguments must be text; the first one that is not ends the call with its code.
    for (int i = 0; i < 3; ++i) {
        if (int code = args.Text(i, &texts[i]); code != 0) return call.Fail(code);
    }
    return Finish(call, qxSearchCreate(texts[0].data(), texts[1].data(), texts[2].data()), "qxSearchCreate");
}

// Indices 0 to 11 in order; the getters read gFs, except fileInfoMode and zipPassword, which ask
// the terminal.
constexpr Member kFileSystemProperties[] = {
    ReadOnlyProperty(0, "findFileName", GetFoundName)
        .Doc("text", "The name of the file FindFirst or FindNext found."),
    ReadOnlyProperty(1, "findFileSize", GetFoundSize).Doc("number", "Its size in bytes."),
    ReadOnlyProperty(2, "findDate", GetFoundDate)
        .Doc("text \"YYYY/MM/DD\"", "Its date, \"\" when it has none."),
    ReadOnlyProperty(3, "findTime", GetFoundTime)
        .Doc("text \"hh:mm:ss\"", "Its time, \"\" when it has none."),
    ReadOnlyProperty(4, "driveTotalSize", GetDriveTotal)
        .Doc("number", "The size of the drive DriveInfo asked about, in bytes."),
    ReadOnlyProperty(5, "driveFreeSize", GetDriveFree)
        .Doc("number", "The free space of that drive, in bytes."),
    ReadOnlyProperty(6, "driveInvalidSize", GetDriveInvalid)
        .Doc("number", "Space of that drive that cannot be used, in bytes."),
    ReadOnlyProperty(7, "driveFileCount", GetDriveFileCount)
        .Doc("number", "How many files that drive holds."),
    ReadOnlyProperty(8, "error", GetError).Doc("text", "The name of the last failure, \"\" when none."),
    ReadOnlyProperty(9, "isDirectory", GetIsDirectory)
        .Doc("True or False", "Whether what FindFirst or FindNext found is a folder."),
    Property(10, "fileInfoMode", GetFileInfoMode, SetFileInfoMode)
        .Doc("number", "How FindFirst lists names (a terminal setting)."),
    Property(11, "zipPassword", GetZipPassword, SetZipPassword)
        .Doc("text", "The password Compress and Uncompress use; never read back in the clear."),
};
// Indices 0 to 17 in order, each with the number of arguments it is declared to take.
constexpr Member kFileSystemMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Clears the find and drive results."),
    Method(1, "FindFirst", 1, FindFirst)
        .Doc("pattern", "True when a file was found, else False",
             "Finds the first file matching the pattern (\"2:*.TXT\"); its name, size, date and time fill "
             "the find properties."),
    Method(2, "FindNext", 0, FindNext)
        .Doc("", "True when a file was found, else False", "Finds the next file of the same search."),
    Method(3, "DriveInfo", 1, DriveInfo)
        .Doc("drive", "True", "Fills the drive properties for drive 0-3 or 5."),
    Method(4, "Delete", 1, Delete).Doc("file", "True, or False when it failed", "Deletes a file."),
    Method(5, "Rename", 2, Rename).Doc("old, new", "True, or False when it failed", "Renames a file."),
    Method(6, "Copy", 3, Copy)
        .Doc("source, destination, overwrite", "True, or False when it failed",
             "Copies a file; overwrite True replaces an existing destination."),
    Method(7, "Cat", 3, Cat)
        .Doc("first, second, destination", "True, or False when it failed",
             "Writes destination as first followed by second."),
    Method(8, "Format", 1, Format).Doc("drive", "True, or False when it failed", "Erases drive 2, 3 or 5."),
    Method(9, "Deflag", 0, Deflag)
        .Doc("", "True, or False when it failed", "Tidies the flash drive's free space."),
    Method(10, "CreateDirectory", 1, CreateDirectory)
        .Doc("name", "True, or False when it failed", "Creates a folder."),
    Method(11, "Mount", 1, Mount).Doc("drive", "True, or False when it failed", "Makes a card drive usable."),
    Method(12, "UnMount", 1, UnMount)
        .Doc("drive", "True, or False when it failed",
             "Lets go of a card drive so that the card can be taken out."),
    Method(13, "Compress", 4, Compress)
        .Doc("source, destination, format, flag", "True, or False when it failed",
             "Packs files into a ZIP archive; format must be \"ZIP\"."),
    Method(14, "Uncompress", 3, Uncompress)
        .Doc("source, format, flag", "the platform's answer text, or False",
             "Unpacks a ZIP archive; format must be \"ZIP\"."),
    Method(15, "CountLine", 1, CountLine)
        .Doc("file", "number of lines, or False", "Counts the lines of a text file."),
    Method(16, "IsMount", 1, IsMount)
        .Doc("drive", "\"ON\", \"OFF\", \"NOT EXIST\", or False", "Whether a card drive is mounted."),
    Method(17, "SearchCreate", 3, SearchCreate)
        .Doc("file, text2, text3", "True, or False when it failed", "Builds the index file a search uses."),
};

} // namespace

// Clears the records and the error name at once; bound below as both the start and the load hook,
// and called by ResetFileObjects.
void ResetFileSystem() {
    gFs = FileSystemState{};
}

// FileSystem has no releaseFile hook, so ReleaseFileHolder never asks it.
extern const ClassBinding kFileSystemClass =
    BindClass(ClassOf::FileSystem, kFileSystemProperties, kFileSystemMethods,
              {.lifecycle = {.start = ResetFileSystem, .load = ResetFileSystem}});
