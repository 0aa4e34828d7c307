// Search and Search2: two text searches with one layout and separate state. GetFirst opens a search on
// the named file and answers the first line whose field equals a key, GetNext the following ones;
// GetData and Mid cut fields and pieces out of the line last found.
//
// A search holds its file open between calls. Only one handle is ever kept: GetFirst closes the
// previous one before it opens anew, and another object that needs the file can ask for it through
// ReleaseFileHolder.
#include "files/FileHolders.h"
#include "files/FileObjects.h"
#include "runtime/ErrorReport.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kNameSize = 260;
constexpr int kRecordSize = QX_SEARCH_RECORD_SIZE;
constexpr int kResultMax = 2049; // what GetFirst and GetNext hand back of a line
constexpr int kFieldMax = 10;
constexpr int kSearchCategory = 3;

struct SearchState {
    char name[kNameSize] = {};
    bool nameUnset = true;
    bool notStarted = false;
    HeldFile held;
    char error[kErrorNameBuffer] = {};
    char separator = '\0';
    char record[kRecordSize] = {};
};

SearchState gSearches[2];

constexpr int kSearchClassIndex = ClassIndex(ClassOf::Search);

SearchState& StateOf(const MemberCall& call) {
    return gSearches[call.Class().index == kSearchClassIndex ? 0 : 1];
}

void SetError(SearchState& s, int code) {
    FormatErrorName(code, s.error, kSearchCategory);
}

void CloseHandle(SearchState& s) {
    s.held.Close(qxSearchClose);
}

void Clear(SearchState& s) {
    CloseHandle(s);
    s = SearchState{};
}

// The line found, as far as scripts get it.
int ResultRecord(MemberCall& call, const SearchState& s) {
    size_t n = strnlen(s.record, kRecordSize);
    return ValueSetStringN(call.Result(), s.record, static_cast<int16_t>(n < kResultMax ? n : kResultMax));
}

// ---- properties ----

int GetName(MemberCall& call) {
    SearchState& s = StateOf(call);
    if (s.nameUnset) return 0;
    return ValueSetString(call.Result(), s.name);
}

int SetName(MemberCall& call) {
    SearchState& s = StateOf(call);
    s.notStarted = true;
    if (!ValueTruthy(call.Assigned())) {
        s.name[0] = '\0';
        s.nameUnset = true;
        return 0;
    }
    auto name = call.Text(0);
    if (!name) return name.Failure();
    size_t n = name->size() < kNameSize - 1 ? name->size() : kNameSize - 1;
    std::memcpy(s.name, name->data(), n);
    s.name[n] = '\0';
    s.nameUnset = false;
    return 0;
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), StateOf(call).error);
}

int GetSeparator(MemberCall& call) {
    SearchState& s = StateOf(call);
    return ValueSetStringN(call.Result(), &s.separator, s.separator == '\0' ? 0 : 1);
}

int SetSeparator(MemberCall& call) {
    auto text = call.Text(0);
    if (!text) return text.Failure();
    StateOf(call).separator = text->empty() ? '\0' : (*text)[0];
    return 0;
}

// ---- methods ----

int Initialize(MemberCall& call) {
    Clear(StateOf(call));
    return 0;
}

int GetFirst(MemberCall& call) {
    SearchState& s = StateOf(call);
    auto field = call.TryInt(0);
    if (!field) return field.Failure();
    auto key = call.TryText(1);
    if (!key) return key.Failure();
    if (s.nameUnset) return call.Note(0, "GetFirst");
    s.notStarted = false;
    CloseHandle(s); // the search starts afresh; the old handle must not stay open behind it
    s.record[0] = '\0';
    int handle = s.held.OpenFile(s.name, qxSearchOpen);
    SetError(s, handle);
    if (handle < 1) return call.Note(handle, "qxSearchOpen");
    int code = qxSearchFirst(s.held.handle, static_cast<int16_t>(*field), key->data(), s.record);
    SetError(s, code);
    if (code < 0) return call.Note(code, "qxSearchFirst");
    return ResultRecord(call, s);
}

int GetNext(MemberCall& call) {
    SearchState& s = StateOf(call);
    if (s.notStarted) return call.Note(-1, "qxSearchFirst");
    int code = qxSearchNext(s.held.handle, s.record);
    SetError(s, code);
    if (code < 0) return call.Note(code, "Search:GetNext"); // Search2 reports under Search's name too
    return ResultRecord(call, s);
}

bool GoodSeparator(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte <= 126);
}

int GetData(MemberCall& call) {
    SearchState& s = StateOf(call);
    auto i = call.TryInt(0);
    if (!i) return i.Failure();
    if (*i < 1 || *i > kFieldMax) return -1;
    if (!GoodSeparator(s.separator)) return call.Fail(-1, "Seach:GetData"); // the terminal's spelling
    int field = 1;
    int start = 0;
    int at = 0;
    for (; at < kRecordSize; ++at) {
        char c = s.record[at];
        if (c == '\0' || c == '\r' || c == '\n') break;
        if (c != s.separator) continue;
        if (field == *i) break;
        ++field;
        start = at + 1;
    }
    if (field != *i) return ValueSetStringN(call.Result(), "", 0);
    int size = at - start;
    return ValueSetStringN(call.Result(), s.record + start, static_cast<int16_t>(size));
}

int Mid(MemberCall& call) {
    SearchState& s = StateOf(call);
    auto start = call.TryInt(0);
    if (!start) return start.Failure();
    auto given = call.TryInt(1);
    if (!given) return given.Failure();
    int32_t count = *given;
    if (*start < 0 || count < 0) return call.Fail(-1, "Seach:Mid");
    int length = static_cast<int>(strnlen(s.record, kRecordSize));
    if (*start >= length) return ValueSetStringN(call.Result(), "", 0);
    if (count > kRecordSize) count = kRecordSize - 1;
    if (count > length - *start) count = length - *start;
    return ValueSetStringN(call.Result(), s.record + *start, static_cast<int16_t>(count));
}

// Search and Search2 share one layout.
constexpr Member kSearchProperties[] = {
    Property(0, "name", GetName, SetName)
        .Doc("file name, or False",
             "The text file searched; assigning it means the next search starts with GetFirst."),
    ReadOnlyProperty(1, "error", GetError).Doc("text", "The name of the last failure, \"\" when none."),
    Property(2, "separator", GetSeparator, SetSeparator)
        .Doc("one character",
             "The character between the fields of a record, for GetData (tab or a printable character)."),
};
constexpr Member kSearchMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Ends the search and clears the name."),
    Method(1, "GetFirst", 2, GetFirst)
        .Doc("field, key", "the first matching record, or False",
             "Starts a search of the file and gives the first record whose field (from 1) equals the key."),
    Method(2, "GetNext", 0, GetNext)
        .Doc("", "the next matching record, or False", "The next record of the same search."),
    Method(3, "GetData", 1, GetData)
        .Doc("field", "text, or False", "Field number field (1-10) of the record found last."),
    Method(4, "Mid", 2, Mid)
        .Doc("start, length", "text",
             "Bytes of the record found last, from start (from 0); cut at the record's end."),
};

} // namespace

bool ReleaseSearchObject0(const char* name) {
    return gSearches[0].held.Release(name, qxSearchClose);
}
bool ReleaseSearchObject1(const char* name) {
    return gSearches[1].held.Release(name, qxSearchClose);
}
void ResetSearchObjects() {
    Clear(gSearches[0]);
    Clear(gSearches[1]);
}

// Both objects are reset together, on Search; each lets go of the file it holds when another object
// needs it.
extern const ClassBinding kSearchClass = BindClass(ClassOf::Search, kSearchProperties, kSearchMethods,
                                                   {.lifecycle = {.start = ResetSearchObjects,
                                                                  .load = ResetSearchObjects,
                                                                  .releaseFile = ReleaseSearchObject0}});
extern const ClassBinding kSearch2Class = BindClass(ClassOf::Search2, kSearchProperties, kSearchMethods,
                                                    {.lifecycle = {.releaseFile = ReleaseSearchObject1}});
