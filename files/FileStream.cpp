// FileStream: up to eight open file streams, each named by its instance tag (its file name). Entry 0 of
// the table stands for an instance that has no stream: it is cleared at the start of every property
// write and method call, so a failure it records is readable until the next one.
#include "files/FileHolders.h"
#include "files/FileObjects.h"
#include "runtime/ErrorReport.h"
#include "vm/ClassBinding.h"
#include "vm/MemberContext.h"
#include "zivov.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kEntries = 9; // entry 0 and eight streams
// Room for the longest tag: a stream stored under a cut tag could never be found again.
constexpr int kNameSize = kTagMax + 1;
constexpr int kReadMax = 8192;
constexpr int kFileCategory = 1;

struct StreamEntry {
    char name[kNameSize] = {};
    int32_t currentPos = 0;
    int16_t handle = 0;
    char error[kErrorNameBuffer] = {};
};

StreamEntry gStreams[kEntries];

void SetText(char* error, const char* text) {
    std::strncpy(error, text, kErrorNameBuffer - 1);
    error[kErrorNameBuffer - 1] = '\0';
}

void SetError(StreamEntry& e, int code) {
    FormatErrorName(code, e.error, kFileCategory);
}

// The instance's stream: the first of entries 1 to 8 whose name is the tag; entry 0 when none is.
StreamEntry& EntryOf(const MemberCall& call) {
    const char* tag = call.Tag();
    if (tag[0] == '\0') return gStreams[0];
    for (int i = 1; i < kEntries; ++i) {
        if (std::strcmp(gStreams[i].name, tag) == 0) return gStreams[i];
    }
    return gStreams[0];
}

bool HasEntry(const StreamEntry& e) {
    return &e != &gStreams[0];
}

int Count() {
    int open = 0;
    for (int i = 1; i < kEntries; ++i)
        open += gStreams[i].handle > 0 ? 1 : 0;
    return open;
}

void ClearScratch() {
    gStreams[0] = StreamEntry{};
}

// ---- properties ----

int GetCurrentPos(MemberCall& call) {
    return ValueSetInt(call.Result(), EntryOf(call).currentPos);
}

int GetFileCount(MemberCall& call) {
    return ValueSetInt(call.Result(), Count());
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), EntryOf(call).error);
}

// -1 moves to the end of the file; any other position from 0 up is stored as it is.
int SetCurrentPos(MemberCall& call) {
    ClearScratch();
    StreamEntry& e = EntryOf(call);
    const Value* v = call.Assigned();
    double n = v != nullptr && v->type == VT_NUMBER ? ValueNumber(v) : -2;
    int32_t position = ValueRoundToInteger(n);
    if (v == nullptr || v->type != VT_NUMBER || position < -1) {
        SetText(e.error, "PARAM_ERR");
        return call.Fail(-1, "FileStream:CurrentPos");
    }
    if (!HasEntry(e)) {
        ClearScratch();
        return 0;
    }
    if (position == -1) {
        int code = qxFileSeek(e.handle, 0, 2);
        int end = code < 0 ? code : qxFileTell(e.handle);
        if (end < 0) {
            SetError(e, end);
            return call.Note(end, "FileStream:qxFileSeek");
        }
        position = end;
    }
    e.currentPos = position;
    return 0;
}

// ---- methods ----

int Open(MemberCall& call) {
    ClearScratch();
    if (FileObjectHoldsFile()) {
        SetText(gStreams[0].error, "ERR_FILESTREAM_UNAVAILABLE");
        return 0;
    }
    ArgReader args(call);
    std::string_view mode;
    if (int code = args.Text(0, &mode); code != 0) {
        SetText(gStreams[0].error, "PARAM_ERR");
        return code;
    }
    if (Count() >= kEntries - 1) {
        SetText(gStreams[0].error, "ERR_FILE_MAXOPEN");
        return 0;
    }
    int handle = qxFileOpen(call.Tag(), mode.data());
    if (handle < 0) {
        SetError(handle == QX_ERR_FILE_ALREADY_OPEN ? EntryOf(call) : gStreams[0], handle);
        return call.Note(handle, "FileStream:qxFileOpen");
    }
    StreamEntry* free = nullptr;
    for (int i = 1; i < kEntries && free == nullptr; ++i) {
        if (gStreams[i].handle == 0) free = &gStreams[i];
    }
    int position = qxFileTell(handle);
    *free = StreamEntry{};
    free->currentPos = position < 0 ? 0 : position;
    free->handle = static_cast<int16_t>(handle);
    std::strncpy(free->name, call.Tag(), kNameSize - 1);
    ValueSetTrue(call.Result());
    return 0;
}

// Gets (one line of at most n bytes) and Read (n bytes) from currentPos; the result holds exactly the
// bytes read, NUL bytes included.
int ReadCommon(MemberCall& call, bool line) {
    ClearScratch();
    StreamEntry& e = EntryOf(call);
    int32_t n = 0;
    ArgReader args(call);
    if (args.Int(0, &n) != 0) {
        SetText(e.error, "PARAM_ERR");
        return 1;
    }
    if (!HasEntry(e)) {
        SetText(gStreams[0].error, "ERR_FILE_NOT_OPEN");
        return call.Note(0, "FileStream:Read");
    }
    if (n > kReadMax) {
        SetText(e.error, "ERR_ARG_RANGE");
        return 0;
    }
    if (int code = qxFileSeek(e.handle, e.currentPos, 0); code < 0) {
        SetError(e, code);
        return call.Note(code, "FileStream:qxFileSeek");
    }
    static char buffer[kReadMax + 1];
    int got = line ? qxFileGets(e.handle, buffer, n + 1) : qxFileRead(e.handle, buffer, n);
    if (got < 0) {
        SetError(e, got);
        return call.Note(got, "FileStream:qxFileRead");
    }
    int position = qxFileTell(e.handle);
    if (position < 0) {
        SetError(e, position);
        return call.Note(position, "FileStream:qxFileTell");
    }
    e.currentPos = position;
    return ValueSetStringN(call.Result(), buffer, static_cast<int16_t>(got));
}

int Gets(MemberCall& call) {
    return ReadCommon(call, true);
}
int Read(MemberCall& call) {
    return ReadCommon(call, false);
}

// Puts and Write at currentPos, which is first brought back to the end when it lies beyond it. A
// write that the platform took only in part answers the count it took.
int WriteCommon(MemberCall& call, bool text) {
    ClearScratch();
    StreamEntry& e = EntryOf(call);
    ArgReader args(call);
    std::string_view data;
    if (int code = args.Text(0, &data); code != 0) {
        SetText(e.error, "PARAM_ERR");
        return code;
    }
    if (!HasEntry(e)) {
        SetText(gStreams[0].error, "ERR_FILE_NOT_OPEN");
        return call.Note(0, "FileStream:Write");
    }
    int code = qxFileSeek(e.handle, 0, 2);
    int size = code < 0 ? code : qxFileTell(e.handle);
    if (size >= 0 && e.currentPos > size) e.currentPos = size;
    if (size >= 0) code = qxFileSeek(e.handle, e.currentPos, 0);
    if (size < 0 || code < 0) {
        int failure = size < 0 ? size : code;
        SetError(e, failure);
        return call.Note(failure, "FileStream:qxFileSeek");
    }
    int length = static_cast<int>(text ? std::strlen(data.data()) : data.size());
    int written = text ? qxFilePuts(e.handle, data.data()) : qxFileWrite(e.handle, data.data(), length);
    if (written < 0) {
        SetError(e, written);
        return call.Note(written, "FileStream:qxFileWrite");
    }
    if (written < length) {
        (void)ValueSetInt(call.Result(), written);
        return call.Note(-1, "Write:Incomplete");
    }
    int position = qxFileTell(e.handle);
    if (position < 0) {
        SetError(e, position);
        return call.Note(position, "FileStream:qxFileTell");
    }
    e.currentPos = position;
    return ValueSetInt(call.Result(), written);
}

int Puts(MemberCall& call) {
    return WriteCommon(call, true);
}
int Write(MemberCall& call) {
    return WriteCommon(call, false);
}

int Close(MemberCall& call) {
    ClearScratch();
    StreamEntry& e = EntryOf(call);
    if (!HasEntry(e)) return 0;
    (void)qxFileClose(e.handle);
    e = StreamEntry{};
    return 0;
}

constexpr Member kFileStreamProperties[] = {
    Property(0, "currentPos", GetCurrentPos, SetCurrentPos)
        .Doc("number", "The byte offset in the open file; -1 moves it to the end."),
    ReadOnlyProperty(1, "fileCount", GetFileCount).Doc("number", "How many streams are open (at most 8)."),
    ReadOnlyProperty(2, "error", GetError)
        .Doc("text", "The name of this stream's last failure, \"\" when none."),
};
constexpr Member kFileStreamMethods[] = {
    Method(0, "Open", 1, Open)
        .Doc("mode", "True, or False when it failed",
             "Opens the file named by the object's tag with mode \"r\", \"w\", \"a\" (and their \"+\" "
             "forms)."),
    Method(1, "Gets", 1, Gets)
        .Doc("length", "the line read, or False at the end", "Reads one line of at most length bytes."),
    Method(2, "Puts", 1, Puts).Doc("text", "True, or False when it failed", "Writes the text at currentPos."),
    Method(3, "Read", 1, Read)
        .Doc("count", "the bytes read, or False at the end",
             "Reads count bytes as they are (NUL bytes included)."),
    Method(4, "Write", 1, Write)
        .Doc("data", "True, or False when it failed", "Writes the bytes of data as they are."),
    Method(5, "Close", 0, Close).Doc("", "False", "Closes the stream."),
};

} // namespace

int OpenStreamCount() {
    return Count();
}

void ResetFileStreams() {
    for (StreamEntry& e : gStreams) {
        if (e.handle > 0) (void)qxFileClose(e.handle);
        e = StreamEntry{};
    }
}

extern const ClassBinding kFileStreamClass =
    BindClass(ClassOf::FileStream, kFileStreamProperties, kFileStreamMethods,
              {.lifecycle = {.start = ResetFileStreams, .load = ResetFileStreams}});
