// File and File2: two script files with one layout. Each keeps at most one file open between calls, so
// that a loop of Gets or Puts does not open the file every time; it is reopened whenever the script
// names another file, and closed and reopened after every write so that what was written is committed.
#include "files/FileHolders.h"
#include "files/FileObjects.h"
#include "runtime/ErrorReport.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kNameSize = 260; // 259 bytes and the terminator
constexpr int kGetsMax = 8192;
constexpr int kReadMax = 4096;
constexpr int kFileCategory = 1;

struct FileRecord {
    char name[kNameSize] = {};
    uint8_t nameUnset = 1;
    int32_t currentPos = 0;
    HeldFile held;
    char error[kErrorNameBuffer] = {};
};

FileRecord gFiles[2];

constexpr int kFileClassIndex = ClassIndex(ClassOf::File);

FileRecord& RecordOf(const MemberCall& call) {
    return gFiles[call.Class().index == kFileClassIndex ? 0 : 1];
}

void CopyText(char* to, int size, const char* from, size_t length) {
    size_t n = length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void SetError(FileRecord& f, int code) {
    FormatErrorName(code, f.error, kFileCategory);
}

void CloseHeld(FileRecord& f) {
    f.held.Close(qxFileClose);
}

void Clear(FileRecord& f) {
    CloseHeld(f);
    f = FileRecord{};
}

// Opens the record's name; a file held by another object is released once and the open tried again.
int OpenName(FileRecord& f, const char* mode) {
    int handle = f.held.OpenFile(f.name, [mode](const char* name) { return qxFileOpen(name, mode); });
    if (handle < 1) SetError(f, handle);
    return handle;
}

// Positions the held file at currentPos. A seek that fails is reported; the caller then gives up
// rather than read or write at a place the script did not ask for.
bool SeekToCurrent(const MemberCall& call, FileRecord& f) {
    if (qxFileTell(f.held.handle) == f.currentPos) return true;
    int code = qxFileSeek(f.held.handle, f.currentPos, 0);
    if (code >= 0) return true;
    SetError(f, code);
    (void)call.Note(code, "qxFileSeek");
    return false;
}

// ---- properties ----

int GetName(MemberCall& call) {
    FileRecord& f = RecordOf(call);
    if (f.nameUnset) return 0; // False
    return ValueSetString(call.Result(), f.name);
}

int SetName(MemberCall& call) {
    FileRecord& f = RecordOf(call);
    if (!ValueTruthy(call.Assigned())) {
        f.name[0] = '\0';
        f.nameUnset = 1;
        return 0;
    }
    auto name = call.Text(0);
    if (!name) return name.Failure();
    CopyText(f.name, kNameSize, name->data(), name->size());
    f.nameUnset = 0;
    return 0;
}

int GetCurrentPos(MemberCall& call) {
    return ValueSetInt(call.Result(), RecordOf(call).currentPos);
}

int SetCurrentPos(MemberCall& call) {
    auto position = call.Int(0);
    if (!position) return position.Failure();
    RecordOf(call).currentPos = *position;
    return 0;
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), RecordOf(call).error);
}

// ---- methods ----

int Initialize(MemberCall& call) {
    Clear(RecordOf(call));
    return 0;
}

// Gets (one line of at most n bytes) and Read (n bytes, as hexadecimal text) share every step but the
// platform call and the form of the result.
int ReadCommon(MemberCall& call, bool line) {
    FileRecord& f = RecordOf(call);
    if (OpenStreamCount() > 0) {
        CopyText(f.error, kErrorNameBuffer, "ERR_FILE_ALREADY_OPEN", 21);
        return 0;
    }
    auto n = call.TryInt(0);
    if (!n) return n.Failure();
    if (*n > (line ? kGetsMax : kReadMax)) return 0;
    QxFileInfo info{};
    int code = qxFileInfo(f.name, &info);
    if (code < 0 && code != QX_ERR_FILE_ALREADY_OPEN) {
        SetError(f, code);
        return 0;
    }
    if (f.held.handle > 0 && SameFileName(f.held.openName, f.name) != 0) CloseHeld(f);
    if (f.held.handle <= 0 && OpenName(f, "a") < 1) return 0;
    if (!SeekToCurrent(call, f)) return 0;
    static char buffer[kGetsMax + 1];
    int got = line ? qxFileGets(f.held.handle, buffer, *n + 1) : qxFileRead(f.held.handle, buffer, *n);
    if (got == 0) return 0; // the end of the file
    if (got < 0) {
        SetError(f, got);
        return call.Note(got, line ? "qxFileGets" : "qxFileRead");
    }
    int result = 0;
    if (line) {
        result = ValueSetStringN(call.Result(), buffer, static_cast<int16_t>(got));
    } else {
        static const char kDigits[] = "0123456789ABCDEF";
        static char hex[2 * kReadMax];
        for (int i = 0; i < got; ++i) {
            auto byte = static_cast<unsigned char>(buffer[i]);
            hex[2 * i] = kDigits[byte >> 4];
            hex[2 * i + 1] = kDigits[byte & 0xF];
        }
        result = ValueSetStringN(call.Result(), hex, static_cast<int16_t>(2 * got));
    }
    int position = qxFileTell(f.held.handle);
    if (position >= 0) f.currentPos = position;
    f.error[0] = '\0';
    return result;
}

int Gets(MemberCall& call) {
    return ReadCommon(call, true);
}
int Read(MemberCall& call) {
    return ReadCommon(call, false);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Puts (a text) and Write (bytes given as hexadecimal text) with the modes "create", "write" (at
// currentPos) and "append".
int WriteCommon(MemberCall& call, bool text) {
    FileRecord& f = RecordOf(call);
    if (OpenStreamCount() > 0) {
        CopyText(f.error, kErrorNameBuffer, "ERR_FILE_ALREADY_OPEN", 21);
        return 0;
    }
    auto data = call.TryText(0);
    if (!data) return data.Failure();
    auto modeText = call.TryText(1);
    if (!modeText) return modeText.Failure();
    enum Mode { kCreate, kWrite, kAppend } mode;
    if (*modeText == "create")
        mode = kCreate;
    else if (*modeText == "write")
        mode = kWrite;
    else if (*modeText == "append")
        mode = kAppend;
    else
        return -1;
    // The hexadecimal text is checked before the file is touched: a bad digit must not leave a file
    // that "create" has already emptied.
    static char bytes[kTextMax / 2];
    int count = 0;
    if (!text) {
        count = static_cast<int>(data->size() / 2);
        for (int i = 0; i < count; ++i) {
            int high = HexDigit((*data)[2 * i]);
            int low = HexDigit((*data)[2 * i + 1]);
            if (high < 0 || low < 0) return call.Fail(-1, "Proc_File");
            bytes[i] = static_cast<char>(high << 4 | low);
        }
        if (data->size() % 2 != 0 && HexDigit(data->back()) < 0) return call.Fail(-1, "Proc_File");
    }
    if (f.held.handle <= 0 || SameFileName(f.held.openName, f.name) != 0 || mode == kCreate) {
        CloseHeld(f);
        if (OpenName(f, mode == kCreate ? "w" : "a") < 1) return 0;
    }
    if (mode == kAppend) {
        int code = qxFileSeek(f.held.handle, 0, 2);
        if (code < 0) {
            SetError(f, code);
            return call.Note(code, "qxFileSeek");
        }
    } else if (mode == kWrite && !SeekToCurrent(call, f)) {
        return 0;
    }
    int written = text ? qxFilePuts(f.held.handle, data->data()) : qxFileWrite(f.held.handle, bytes, count);
    if (written >= 0) {
        ValueSetTrue(call.Result());
        f.error[0] = '\0';
    } else {
        SetError(f, written);
        (void)call.Note(written, text ? "qxFilePuts" : "qxFileWrite");
    }
    int position = qxFileTell(f.held.handle);
    if (position >= 0) f.currentPos = position;
    // Closed and opened again: the data is committed, and the next call finds the file where it was.
    CloseHeld(f);
    if (OpenName(f, "a") >= 1) (void)qxFileSeek(f.held.handle, f.currentPos, 0);
    return 0;
}

int Puts(MemberCall& call) {
    return WriteCommon(call, true);
}
int Write(MemberCall& call) {
    return WriteCommon(call, false);
}

// Releases whoever holds the file of this name. The object's own handle goes too when it was opened
// under an earlier name, so that Close always leaves this object holding nothing.
int Close(MemberCall& call) {
    FileRecord& f = RecordOf(call);
    ReleaseFileHolder(f.name);
    CloseHeld(f);
    f.currentPos = 0;
    return 0;
}

// ---- member lists ----

// File and File2 share one layout.
constexpr Member kFileProperties[] = {
    Property(0, "name", GetName, SetName)
        .Doc("file name (\"2:DATA.TXT\"), or False", "The file this object reads and writes; False: none."),
    Property(1, "currentPos", GetCurrentPos, SetCurrentPos)
        .Doc("number", "The byte offset the next Gets, Read or \"write\" starts at."),
    ReadOnlyProperty(2, "error", GetError)
        .Doc("text", "The name of the last failure (\"ERR_FILE_NOT_EXIST\", \"ERR_FILE_NOSPACE\" ...), \"\" "
                     "when none."),
};
constexpr Member kFileMethods[] = {
    Method(0, "Initialize", 0, Initialize)
        .Doc("", "False", "Closes the file and clears name, currentPos and error."),
    Method(1, "Gets", 1, Gets)
        .Doc("length", "the line read, or False at the end of the file",
             "Reads one line of at most length bytes (up to 8192) from currentPos."),
    Method(2, "Puts", 2, Puts)
        .Doc("text, mode", "True, or False when it failed",
             "Writes the text: mode \"create\" replaces the file (a write that does not fit leaves the old "
             "file as it was), \"write\" writes at currentPos, \"append\" adds at the end."),
    Method(3, "Read", 1, Read)
        .Doc("count", "the bytes as hexadecimal text, or False at the end",
             "Reads count bytes (up to 4096) from currentPos, two hexadecimal digits each."),
    Method(4, "Write", 2, Write)
        .Doc("hex, mode", "True, or False when it failed",
             "Writes the bytes that the hexadecimal text spells; mode as for Puts."),
    Method(5, "Close", 0, Close).Doc("", "False", "Closes the file and sets currentPos to 0."),
};

} // namespace

bool ReleaseFileObject0(const char* name) {
    return gFiles[0].held.Release(name, qxFileClose);
}
bool ReleaseFileObject1(const char* name) {
    return gFiles[1].held.Release(name, qxFileClose);
}
bool FileObjectHoldsFile() {
    return gFiles[0].held.handle > 0;
}
void ResetFileRecords() {
    Clear(gFiles[0]);
    Clear(gFiles[1]);
}

// Both objects are reset together, on File; each lets go of the file it holds when another object
// needs it (the class list puts File, File2, Search and Search2 in the order they are asked).
extern const ClassBinding kFileClass = BindClass(
    ClassOf::File, kFileProperties, kFileMethods,
    {.lifecycle = {.start = ResetFileRecords, .load = ResetFileRecords, .releaseFile = ReleaseFileObject0}});
extern const ClassBinding kFile2Class = BindClass(ClassOf::File2, kFileProperties, kFileMethods,
                                                  {.lifecycle = {.releaseFile = ReleaseFileObject1}});
