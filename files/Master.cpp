// Master: keyed lookup and update of a master file. The platform keeps the file, its index and the
// companions that hold changes; this object turns the script's keys and fields into records and back,
// and remembers the record numbers its last search found.
#include "files/FileObjects.h"
#include "runtime/ErrorReport.h"
#include "vm/ClassBinding.h"
#include "vm/MbText.h"
#include "zivov.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Key slots, field slots and fixed widths each hold ten entries. A script's slot index runs from 1
// to 10 and is stored at index minus one.
constexpr int kSlots = 10;
// Size of each file name buffer including its terminator; CopyName keeps at most 259 bytes of a
// name.
constexpr int kNameSize = 260;
// AddHit stops recording past this many hits, so GetCount answers at most 10000 even when the
// search goes on finding records.
constexpr int kHitLimit = 10000;
constexpr int kFileCategory = 3;
constexpr int kErrNotOpen = QX_ERR_FILE_NOT_OPEN;
// First-search results that only mean "nothing matches".
constexpr int kNoMatchCodes[] = {0, -56, -58};

// The empty flag tells an unset slot from one set to "". A key set to "" is still placed in the
// key record, while an unset slot is skipped.
struct Slot {
    std::string text;
    bool empty = true;
};

// All of Master's state lives here, and Reset replaces it as a whole. tmpUnset and addUnset at 1
// mean that Open derives that file name from the master's own name.
struct MasterState {
    char tmpFilename[kNameSize] = {};
    uint8_t tmpUnset = 1;
    char addFilename[kNameSize] = {};
    uint8_t addUnset = 1;
    // A value above 0 means a master is open; NotOpen and Close test exactly this.
    int16_t handle = 0;
    // The field ModifyItem replaces, 1 to 10. It is 0 when Open was given no item, and then
    // ModifyItem refuses.
    int16_t itemNo = 0;
    // -1 means a search on all keys. Any other value makes Search run its two-pass check and makes
    // SearchNext answer -1.
    int16_t searchKeyIndex = -1;
    // How many non-empty key slots BuildKeyRecord places, 0 to 10 (SetKeyNum checks the range).
    int16_t keyNum = 0;
    std::array<Slot, kSlots> keys;
    int16_t recordFieldCount = 0;
    std::array<Slot, kSlots> fields;
    QxMasterFormat format{};
    // Holds c_str pointers into the key slots' strings, so it stays valid only until those strings
    // change. BuildKeyRecord rebuilds it before every first search.
    QxMasterKeys keyRecord{};
    // Record numbers found by the last GetFirst/GetNext or GetCount; GetAt indexes them from 0.
    std::vector<int32_t> hits;
    // Name of the last result code; Method0 clears it before each method.
    char error[kErrorNameBuffer] = {};
};

MasterState gMaster;

// The error text becomes the name of whatever code is passed, including a close result that is not
// a failure.
void SetError(int code) {
    FormatErrorName(code, gMaster.error, kFileCategory);
}

// Cuts to kNameSize - 1 bytes and always terminates, so a 300-byte name keeps its first 259 bytes.
void CopyName(char* to, const std::string& from) {
    size_t n = from.size() < kNameSize - 1 ? from.size() : kNameSize - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

void EmptyFields() {
    for (Slot& s : gMaster.fields)
        s = Slot{};
}

void EmptyKeys() {
    for (Slot& s : gMaster.keys)
        s = Slot{};
}

// Closes an open handle first, so the platform does not keep the file after the state is replaced.
// The format then gets widths of -1, meaning no fixed-width fields.
void Reset() {
    if (gMaster.handle > 0) (void)qxMasterClose(gMaster.handle);
    gMaster = MasterState{};
    std::memset(&gMaster.format, 0, sizeof gMaster.format);
    for (int16_t& w : gMaster.format.widths)
        w = -1;
}

// Sets the not-open error and notes -1 on the call. Callers then return 0, leaving the default
// False result.
bool NotOpen(const MemberCall& call) {
    if (gMaster.handle > 0) return false;
    SetError(kErrNotOpen);
    (void)call.Note(-1);
    return true;
}

// -1 marks the end of the fixed-width list. The function does no bounds check, so field must be 0
// to 9.
int Width(int field) {
    return gMaster.format.widths[field];
}

// Fills the key record: the non-empty slots in order put their text at their own position, until
// keyNum of them are placed.
void BuildKeyRecord(int searchFlag) {
    QxMasterKeys& k = gMaster.keyRecord;
    k = QxMasterKeys{};
    k.one = 1;
    int placed = 0;
    // Example: keyNum 2 with slots 1 and 4 set places keys[0] and keys[3] and leaves keys[1] null.
    // With keyNum 0, every key stays null.
    for (int i = 0; i < kSlots && placed < gMaster.keyNum; ++i) {
        if (gMaster.keys[i].empty) continue;
        k.keys[i] = gMaster.keys[i].text.c_str();
        ++placed;
    }
    k.searchFlag = static_cast<uint8_t>(searchFlag);
}

// Separated records split at each separator byte that is a whole one-byte character, so a byte
// inside a multibyte character never splits a field. Example ",": "a,b,c" gives three fields.
// Fixed widths "5|10" on an 8-byte record give bytes 0-5 and 5-8, and any later width gets "".
void Split(const char* record, int length) {
    EmptyFields();
    const QxMasterFormat& f = gMaster.format;
    int count = 0;
    if (f.separated == 1) {
        int start = 0;
        // Stops at nine splits so the last slot remains; the tenth field keeps any further
        // separators in its text.
        for (int i = 0; i < length && count < kSlots - 1;) {
            int step = MbCharLength(record, length, i);
            if (step == 1 && record[i] == f.separator) {
                gMaster.fields[count].text.assign(record + start, static_cast<size_t>(i - start));
                gMaster.fields[count++].empty = false;
                start = i + 1;
            }
            // A step of 0 or less still advances one byte, so the loop always ends.
            i += step > 0 ? step : 1;
        }
        gMaster.fields[count].text.assign(record + start, static_cast<size_t>(length - start));
        gMaster.fields[count++].empty = false;
        // A format given without a count has fieldCount -1, and the first record read fixes it.
        // "a,b,c" then sets it to 3.
        if (gMaster.format.fieldCount == -1) gMaster.format.fieldCount = static_cast<int8_t>(count);
    } else {
        int at = 0;
        for (; count < kSlots && Width(count) != -1; ++count) {
            // A width past the record's end gives an empty but set field rather than reading
            // beyond length.
            int from = at < length ? at : length;
            int n = Width(count) < length - from ? Width(count) : length - from;
            gMaster.fields[count].text.assign(record + from, static_cast<size_t>(n));
            gMaster.fields[count].empty = false;
            at += Width(count);
        }
    }
}

// Fixed-width fields are joined with no separator, so their texts must already have their widths
// (SetData and ModifyItem pad them). While fieldCount is -1 the record is "".
std::string Join() {
    std::string record;
    int count = gMaster.format.fieldCount;
    for (int i = 0; i < count && i < kSlots; ++i) {
        if (i > 0 && gMaster.format.separated == 1) record.push_back(gMaster.format.separator);
        record += gMaster.fields[i].text;
    }
    return record;
}

// Reads record n into the field slots. 0: done, the result is n; otherwise the code the method ends
// with (its result False).
int ReadRecord(MemberCall& call, int32_t n, int flag) {
    // Search failures arrive here as 0 or negative numbers, so that code becomes the error text.
    if (n < 1) {
        SetError(n);
        return n;
    }
    // One buffer shared by every read; its content is taken up to the first NUL.
    static char buffer[QX_MASTER_RECORD_MAX];
    int got = qxMasterRead(gMaster.handle, n, flag, buffer);
    if (got <= 0) {
        SetError(got);
        return n;
    }
    Split(buffer, static_cast<int>(std::strlen(buffer)));
    // Remembers how many fields the record just read had, as the format's count at that moment.
    gMaster.recordFieldCount = gMaster.format.fieldCount;
    gMaster.error[0] = '\0';
    return ValueSetInt(call.Result(), n);
}

// With a key index k the search is made with keys 1 to k - 1 alone and again with all keys; a record
// that only the first finds is no match.
int Search() {
    int k = gMaster.searchKeyIndex;
    if (k == -1) return qxMasterFind(gMaster.handle, &gMaster.keyRecord);
    QxMasterKeys partial = gMaster.keyRecord;
    // Example k = 3: the partial search keeps keys[0] and keys[1] (slots 1 and 2) and clears the
    // rest. The full result stands only when both searches return the same record; otherwise the
    // result is -1.
    for (int i = k - 1; i < kSlots; ++i)
        partial.keys[i] = nullptr;
    int first = qxMasterFind(gMaster.handle, &partial);
    int full = qxMasterFind(gMaster.handle, &gMaster.keyRecord);
    return first == full ? full : -1;
}

int SearchNext() {
    // A search with a key index has no next record: -1 ends it.
    return gMaster.searchKeyIndex == -1 ? qxMasterFindNext(gMaster.handle) : -1;
}

void AddHit(int record) {
    // Zero and negative results are not hits, and hits past kHitLimit are dropped.
    if (record > 0 && static_cast<int>(gMaster.hits.size()) < kHitLimit) gMaster.hits.push_back(record);
}

int Flag(const ArgReader& args, int i) {
    return args.Truthy(i) ? 1 : 0;
}

// Ends a platform write: True, or False with the error set on a negative result.
int Finish(MemberCall& call, int result) {
    // Both paths return 0. Only success sets True; on failure the default False remains and the
    // error text tells why.
    if (result < 0) {
        SetError(result);
        return 0;
    }
    ValueSetTrue(call.Result());
    return 0;
}

// Argument i as a slot index 1 to 10; false when it is not one.
bool SlotIndex(ArgReader& args, int i, int32_t* out, int* code) {
    *code = args.Int(i, out);
    if (*code != 0) return false;
    // An out-of-range index becomes code -1, which callers return and so raise.
    if (*out < 1 || *out > kSlots) {
        *code = -1;
        return false;
    }
    return true;
}

// Pads with spaces or cuts a text to the width of field i (0-based).
std::string FitWidth(std::string_view text, int field) {
    // Example width 5: "abcdefg" becomes "abcde" and "ab" becomes "ab" followed by three spaces.
    // Width counts bytes, not characters, and must not be -1 (callers check it first).
    std::string fitted(text.substr(0, static_cast<size_t>(Width(field))));
    fitted.resize(static_cast<size_t>(Width(field)), ' ');
    return fitted;
}

// ---- properties ----

int GetKeyNum(MemberCall& call) {
    return ValueSetInt(call.Result(), gMaster.keyNum);
}

int SetKeyNum(MemberCall& call) {
    auto n = call.TryInt(0);
    if (!n) return n.Failure();
    // The unsigned cast turns a negative number into a large one, so one comparison rejects both
    // -1 and 11.
    if (static_cast<uint32_t>(*n) > kSlots) return call.Fail(-1);
    gMaster.keyNum = static_cast<int16_t>(*n);
    return 0;
}

int GetName(MemberCall& call, const char* name, uint8_t unset) {
    // An unset name answers the default False, not "".
    return unset ? 0 : ValueSetString(call.Result(), name);
}

int SetName(MemberCall& call, char* name, uint8_t* unset) {
    // Assigning False clears the name, and the next Open derives it again from the master's name.
    if (!ValueTruthy(call.Assigned())) {
        name[0] = '\0';
        *unset = 1;
        return 0;
    }
    auto text = call.TryText(0);
    if (!text) return text.Failure();
    CopyName(name, std::string(*text));
    *unset = 0;
    return 0;
}

int GetTmpFilename(MemberCall& call) {
    return GetName(call, gMaster.tmpFilename, gMaster.tmpUnset);
}
int SetTmpFilename(MemberCall& call) {
    return SetName(call, gMaster.tmpFilename, &gMaster.tmpUnset);
}
int GetAddFilename(MemberCall& call) {
    return GetName(call, gMaster.addFilename, gMaster.addUnset);
}
int SetAddFilename(MemberCall& call) {
    return SetName(call, gMaster.addFilename, &gMaster.addUnset);
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gMaster.error);
}

// masterNo and the placeholder methods carry nothing: they answer the default False.
int Nothing(MemberCall&) {
    return 0;
}

// ---- methods ----

int Initialize(MemberCall&) {
    // Reset also closes any master still open.
    Reset();
    return 0;
}

// "," or ",3": a separator and perhaps the field count; "5|10|3": fixed widths.
void ParseFormat(std::string_view text) {
    QxMasterFormat& f = gMaster.format;
    std::memset(&f, 0, sizeof f);
    for (int16_t& w : f.widths)
        w = -1;
    f.fieldCount = -1;
    // A leading digit chooses fixed widths; anything else is taken as a separator.
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        f.separated = 0;
        int count = 0;
        size_t at = 0;
        // At most ten widths are read, and further parts are ignored. "5|10|3" gives widths 5, 10,
        // 3, the rest -1, and fieldCount 3.
        while (at < text.size() && count < kSlots) {
            size_t bar = text.find('|', at);
            std::string_view part =
                text.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at);
            int width = 0;
            // Digits stop at the first non-digit: "5x|7" gives 5, 7, and an empty part as in
            // "5||7" gives width 0.
            for (char c : part) {
                if (c < '0' || c > '9') break;
                width = width * 10 + (c - '0');
                // Clamped so the width fits int16_t.
                if (width > 32767) width = 32767;
            }
            f.widths[count++] = static_cast<int16_t>(width);
            if (bar == std::string_view::npos) break;
            at = bar + 1;
        }
        f.fieldCount = static_cast<int8_t>(count);
        return;
    }
    f.separated = 1;
    // An empty format gives separator '\0' and leaves fieldCount at -1.
    f.separator = text.empty() ? '\0' : text[0];
    if (text.size() > 1) {
        int count = 0;
        for (char c : text.substr(1)) {
            if (c < '0' || c > '9') break;
            count = count * 10 + (c - '0');
            // Clamped to fit int8_t. ",3" gives 3, "," leaves -1 for Split to fill, and ",x" gives
            // 0.
            if (count > 127) count = 127;
        }
        f.fieldCount = static_cast<int8_t>(count);
    }
}

std::string BaseName(std::string_view name) {
    size_t dot = name.rfind('.');
    // Cuts at the last dot unless the dot is the first character: "DATA.DAT" gives "DATA", ".X"
    // stays ".X".
    return std::string(dot != std::string_view::npos && dot >= 1 ? name.substr(0, dot) : name);
}

int Open(MemberCall& call) {
    ArgReader args(call);
    int32_t item = 0;
    if (call.Given(2)) {
        if (int code = args.Int(2, &item); code != 0) return code;
        // An item outside 1 to 10 refuses with False before any state changes.
        if (item < 1 || item > kSlots) return 0;
    }
    auto name = call.TryText(0);
    if (!name) return name.Failure();
    auto format = call.TryText(1);
    if (!format) return format.Failure();
    gMaster.itemNo = static_cast<int16_t>(item);
    ParseFormat(*format);
    std::string base = BaseName(*name);
    // Names are derived only when unset, so a tmpFilename or addFilename set before Open wins.
    // Close unsets them again.
    if (gMaster.tmpUnset) {
        std::string tmp = base + ".MTP";
        // Example: "1:DATA.DAT" gets the work file "2:DATA.MTP".
        if (tmp.compare(0, 2, "1:") == 0) tmp[0] = '2';
        CopyName(gMaster.tmpFilename, tmp);
        gMaster.tmpUnset = 0;
    }
    if (gMaster.addUnset) {
        CopyName(gMaster.addFilename, base + ".ADD");
        gMaster.addUnset = 0;
    }
    // A second Open without Close lets the first file go: its handle would otherwise hold the file (so
    // the same master could not be opened again) and be lost to the script.
    if (gMaster.handle > 0) (void)qxMasterClose(gMaster.handle);
    gMaster.handle = 0;
    int handle = qxMasterOpen(name->data(), gMaster.tmpFilename, gMaster.addFilename, &gMaster.format);
    if (handle <= 0) {
        SetError(handle);
        return 0;
    }
    // Fields from any earlier file are dropped, so Join cannot write them into the new one.
    EmptyFields();
    gMaster.recordFieldCount = 0;
    gMaster.handle = static_cast<int16_t>(handle);
    ValueSetTrue(call.Result());
    return 0;
}

int GetFirst(MemberCall& call) {
    if (NotOpen(call)) return 0;
    ArgReader args(call);
    int32_t k = -1;
    if (call.Given(0)) {
        if (int code = args.Int(0, &k); code != 0) return code;
        // A key index outside -1 and 1 to 10 answers False without an error text.
        if (k != -1 && (k < 1 || k > kSlots)) return 0;
    }
    int flag = Flag(args, 1);
    // A key index cannot be combined with flag 1: the call notes 3 and answers False.
    if (k != -1 && flag == 1) {
        (void)call.Note(3);
        return 0;
    }
    // Must be set before Search, which reads it, and it also decides whether GetNext can continue.
    gMaster.searchKeyIndex = static_cast<int16_t>(k);
    BuildKeyRecord(flag);
    EmptyFields();
    // Cleared so GetAt's positions refer to this search alone.
    gMaster.hits.clear();
    int record = Search();
    AddHit(record);
    return ReadRecord(call, record, flag);
}

int GetNext(MemberCall& call) {
    if (NotOpen(call)) return 0;
    EmptyFields();
    int record = SearchNext();
    AddHit(record);
    // Reads with the flag GetFirst stored, so deleted records are included exactly as in the first
    // search.
    return ReadRecord(call, record, gMaster.keyRecord.searchFlag);
}

int GetAt(MemberCall& call) {
    if (NotOpen(call)) return 0;
    auto i = call.TryInt(0);
    if (!i) return i.Failure();
    // Positions run from 0; one past the end answers False.
    if (*i < 0 || *i >= static_cast<int32_t>(gMaster.hits.size())) return 0;
    EmptyFields();
    // Flag 1 lets a hit still be read after it has been marked deleted.
    return ReadRecord(call, gMaster.hits[static_cast<size_t>(*i)], 1);
}

int SetDeleteFlag(MemberCall& call) {
    if (NotOpen(call)) return 0;
    bool mark = call.Bool(0);
    bool all = call.Bool(1);
    // The caller's search flag is restored at the end; the keys and searchKeyIndex are not.
    uint8_t saved = gMaster.keyRecord.searchFlag;
    gMaster.searchKeyIndex = -1;
    // Unmarking looks for records that are marked, so deleted records must take part in the search.
    BuildKeyRecord(mark ? 0 : 1);
    bool ok = true;
    for (bool first = true;; first = false) {
        int record = first ? Search() : SearchNext();
        if (record <= 0) {
            // Nothing more to change. A first search that finds nothing changed nothing: False.
            if (first) {
                SetError(record);
                ok = false;
            }
            break;
        }
        // When unmarking, matches that are not deleted are skipped and the search goes on.
        if (!mark && qxMasterGetStatus(gMaster.handle, record) != QX_MASTER_DELETED) continue;
        int code = qxMasterSetDelete(gMaster.handle, record, mark ? 1 : 0);
        if (code < 0) {
            SetError(code);
            ok = false;
            break;
        }
        // Without all, the loop stops after the first record it changed.
        if (!all) break;
    }
    gMaster.keyRecord.searchFlag = saved;
    if (ok) ValueSetTrue(call.Result());
    return 0;
}

int GetCount(MemberCall& call) {
    if (NotOpen(call)) return 0;
    ArgReader args(call);
    gMaster.searchKeyIndex = -1;
    BuildKeyRecord(Flag(args, 0));
    gMaster.hits.clear();
    int record = Search();
    if (record <= 0) {
        // These first results count as 0 matches with no error text; any other failure answers
        // False with its error.
        for (int code : kNoMatchCodes) {
            if (record == code) return ValueSetInt(call.Result(), 0);
        }
        SetError(record);
        return 0;
    }
    // Runs until the search ends, even past kHitLimit, but only the recorded hits are counted.
    // They are also left for GetAt.
    while (record > 0) {
        AddHit(record);
        record = SearchNext();
    }
    return ValueSetInt(call.Result(), static_cast<int32_t>(gMaster.hits.size()));
}

int Close(MemberCall& call) {
    bool ok = true;
    if (gMaster.handle > 0) {
        int code = qxMasterClose(gMaster.handle);
        SetError(code);
        // The handle is dropped even when closing fails, and the error text takes the close
        // result's name. Fields, format and hits are kept.
        ok = code >= 0;
    }
    gMaster.handle = 0;
    EmptyKeys();
    gMaster.keyNum = 0;
    gMaster.tmpFilename[0] = gMaster.addFilename[0] = '\0';
    gMaster.tmpUnset = gMaster.addUnset = 1;
    if (ok) ValueSetTrue(call.Result());
    return 0;
}

int GetKey(MemberCall& call) {
    ArgReader args(call);
    int32_t i = 0;
    int code = 0;
    if (!SlotIndex(args, 0, &i, &code)) return code;
    const Slot& slot = gMaster.keys[i - 1];
    // An unset slot answers False, while a slot set to "" answers "".
    return slot.empty ? 0 : ValueSetString(call.Result(), slot.text.c_str());
}

int SetKey(MemberCall& call) {
    ArgReader args(call);
    int32_t i = 0;
    int code = 0;
    if (!SlotIndex(args, 0, &i, &code)) return code;
    Slot& slot = gMaster.keys[i - 1];
    // A False second argument empties the slot, so BuildKeyRecord skips it.
    if (!call.Bool(1)) {
        slot = Slot{};
    } else {
        auto text = call.TryText(1);
        if (!text) return text.Failure();
        slot.text.assign(*text);
        slot.empty = false;
    }
    ValueSetTrue(call.Result());
    return 0;
}

int GetData(MemberCall& call) {
    ArgReader args(call);
    int32_t i = 0;
    int code = 0;
    if (!SlotIndex(args, 0, &i, &code)) return code;
    // An unset field answers "" rather than False.
    return ValueSetString(call.Result(), gMaster.fields[i - 1].text.c_str());
}

int SetData(MemberCall& call) {
    ArgReader args(call);
    int32_t i = 0;
    int code = 0;
    if (!SlotIndex(args, 0, &i, &code)) return code;
    // Refused with False when no master is open or when the field lies beyond fieldCount. While
    // fieldCount is -1, every field is refused.
    if (gMaster.handle <= 0 || i > gMaster.format.fieldCount) return 0;
    auto text = call.TryText(1);
    if (!text) return text.Failure();
    Slot& slot = gMaster.fields[i - 1];
    if (gMaster.format.separated == 1) {
        slot.text.assign(*text);
    } else {
        // A field with no width raises -1.
        if (Width(i - 1) == -1) return -1;
        slot.text = FitWidth(*text, i - 1);
    }
    slot.empty = false;
    ValueSetTrue(call.Result());
    return 0;
}

int ModifyItem(MemberCall& call) {
    if (NotOpen(call)) return 0;
    int item = gMaster.itemNo;
    if (item < 1 || item > kSlots) return 0;
    auto given = call.TryText(0);
    if (!given) return given.Failure();
    std::string text(*given);
    if (gMaster.format.separated != 1) {
        if (Width(item - 1) == -1) return 0;
        text = FitWidth(text, item - 1);
    }
    uint8_t saved = gMaster.keyRecord.searchFlag;
    gMaster.searchKeyIndex = -1;
    // Flag 0 leaves deleted records out, and only the first record matching all keys is changed.
    BuildKeyRecord(0);
    int record = Search();
    int code = ReadRecord(call, record, 0);
    // ReadRecord set the result to the record number; it becomes False so that only Finish's True
    // reports success.
    ValueSetFalse(call.Result());
    if (code != 0 || record <= 0) {
        gMaster.keyRecord.searchFlag = saved;
        return 0;
    }
    // The other fields keep the values just read, so Join writes the record back with one field
    // replaced.
    gMaster.fields[item - 1].text = text;
    gMaster.fields[item - 1].empty = false;
    int result = qxMasterModify(gMaster.handle, record, Join().c_str());
    gMaster.keyRecord.searchFlag = saved;
    return Finish(call, result);
}

int Append(MemberCall& call) {
    if (NotOpen(call)) return 0;
    // The record is built from the field slots as they stand: the last read plus SetData changes.
    return Finish(call, qxMasterAppend(gMaster.handle, Join().c_str()));
}

int Read(MemberCall& call) {
    if (NotOpen(call)) return 0;
    ArgReader args(call);
    auto n = call.TryInt(0);
    if (!n) return n.Failure();
    return ReadRecord(call, *n, Flag(args, 1));
}

int Delete(MemberCall& call) {
    if (NotOpen(call)) return 0;
    ArgReader args(call);
    auto n = call.TryInt(0);
    if (!n) return n.Failure();
    return Finish(call, qxMasterSetDelete(gMaster.handle, *n, Flag(args, 1)));
}

int Modify(MemberCall& call) {
    if (NotOpen(call)) return 0;
    auto n = call.TryInt(0);
    if (!n) return n.Failure();
    // Writes the fields in memory over record n whatever record they were read from.
    return Finish(call, qxMasterModify(gMaster.handle, *n, Join().c_str()));
}

int Restore(MemberCall& call) {
    call.SetContext("Master:Modify"); // the terminal reports Restore under Modify's name
    if (NotOpen(call)) return 0;
    auto text = call.TryText(0);
    if (!text) return text.Failure();
    return Finish(call, qxMasterRestore(gMaster.handle, text->data()));
}

int GetTotalCount(MemberCall& call) {
    if (NotOpen(call)) return 0;
    ArgReader args(call);
    // A negative count is a failure code, not a number of records.
    int count = qxMasterCount(gMaster.handle, Flag(args, 0));
    if (count < 0) {
        SetError(count);
        return 0;
    }
    return ValueSetInt(call.Result(), count);
}

int GetRecordStatus(MemberCall& call) {
    if (NotOpen(call)) return 0;
    auto n = call.TryInt(0);
    if (!n) return n.Failure();
    int status = qxMasterGetStatus(gMaster.handle, *n);
    switch (status) {
    case QX_MASTER_ORIGINAL: return ValueSetString(call.Result(), "ORIGINAL");
    case QX_MASTER_MODIFIED: return ValueSetString(call.Result(), "MODIFIED");
    case QX_MASTER_DELETED: return ValueSetString(call.Result(), "DELETED");
    // Any other status is taken as a failure code.
    default: SetError(status); return 0;
    }
}

// Every method starts with a clean error text.
template <int (*Handler)(MemberCall&)> int Method0(MemberCall& call) {
    gMaster.error[0] = '\0';
    return Handler(call);
}

// Property numbers; masterNo accepts reads and writes but keeps nothing.
constexpr Member kMasterProperties[] = {
    Property(0, "keyNum", GetKeyNum, SetKeyNum).Doc("number 0-10", "How many key fields the searches use."),
    Property(1, "tmpFilename", GetTmpFilename, SetTmpFilename)
        .Doc("file name, or False", "The work file the master file's changes are kept in."),
    Property(2, "addFilename", GetAddFilename, SetAddFilename)
        .Doc("file name, or False", "The file records appended to the master file go to."),
    ReadOnlyProperty(3, "error", GetError).Doc("text", "The name of the last result, \"\" when none."),
    Property(4, "masterNo", Nothing, Nothing).Doc("anything", "Kept for old programs: does nothing."),
};
// The number after each name is the method's argument count. Dmy1 and Dmy2 take six arguments and
// answer False.
constexpr Member kMasterMethods[] = {
    Method(0, "Initialize", 0, Method0<Initialize>)
        .Doc("", "False", "Closes the master file and clears the keys and file names."),
    Method(1, "Open", 3, Method0<Open>)
        .Doc("file, format, item", "True, or False when it failed",
             "Opens a master file. format: widths like \"10|20|5\" for fixed-width fields, or a separator "
             "character followed by the field count for separated fields; item is the field ModifyItem "
             "changes."),
    Method(2, "GetFirst", 2, Method0<GetFirst>)
        .Doc("keyIndex, flag", "the first matching record number, or False",
             "Finds the first record whose keys equal the key slots (SetKey): every slot with keyIndex -1, or "
             "slot keyIndex (1-10) alone; flag 1 also finds deleted records (with keyIndex -1 only)."),
    Method(3, "GetNext", 0, Method0<GetNext>)
        .Doc("", "the next matching record number, or False", "The next record of the same search."),
    Method(4, "GetAt", 1, Method0<GetAt>)
        .Doc("index", "the record number, or False",
             "Reads again the record at position index of the last search's hits."),
    Method(5, "SetDeleteFlag", 2, Method0<SetDeleteFlag>)
        .Doc("delete, all", "True, or False when it failed",
             "Marks (delete True) or unmarks the matching records: the first one, or all of them."),
    Method(6, "GetCount", 1, Method0<GetCount>).Doc("flag", "number", "How many records match the keys."),
    Method(7, "Close", 0, Method0<Close>)
        .Doc("", "True, or False when it failed", "Closes the master file and clears the keys."),
    Method(8, "GetKey", 1, Method0<GetKey>).Doc("index", "text", "Key slot index (from 1)."),
    Method(9, "SetKey", 2, Method0<SetKey>)
        .Doc("index, text", "True, or False when refused",
             "Sets key slot index: the value searched for in key field index."),
    Method(10, "GetData", 1, Method0<GetData>)
        .Doc("field", "text", "Field number field (from 1) of the record read last."),
    Method(11, "ModifyItem", 1, Method0<ModifyItem>)
        .Doc("text", "True, or False when it failed",
             "Replaces the item field (chosen at Open) of the first matching record."),
    Method(12, "Append", 0, Method0<Append>)
        .Doc("", "True, or False when it failed", "Adds the fields set with SetData as a new record."),
    Method(13, "Read", 2, Method0<Read>)
        .Doc("number, flag", "the record number, or False",
             "Reads record number into memory; flag 1 reads deleted records too."),
    Method(14, "Delete", 2, Method0<Delete>)
        .Doc("number, flag", "True, or False when it failed",
             "Sets (flag True) or clears the delete mark of record number."),
    Method(15, "Modify", 1, Method0<Modify>)
        .Doc("number", "True, or False when it failed", "Replaces record number with the fields in memory."),
    Method(16, "SetData", 2, Method0<SetData>)
        .Doc("field, text", "True, or False when refused",
             "Sets field number field of the record in memory."),
    Method(17, "Restore", 1, Method0<Restore>)
        .Doc("text", "True, or False when it failed", "Undoes the changes kept in the work file."),
    Method(18, "GetTotalCount", 1, Method0<GetTotalCount>)
        .Doc("flag", "number", "How many records the master file holds; flag 1 counts deleted ones too."),
    Method(19, "GetRecordStatus", 1, Method0<GetRecordStatus>)
        .Doc("number", "\"ORIGINAL\", \"MODIFIED\" or \"DELETED\"",
             "What happened to record number since it was loaded."),
    Method(20, "Dmy1", 6, Method0<Nothing>)
        .Doc("a, b, c, d, e, f", "False", "Kept for old programs: does nothing."),
    Method(21, "Dmy2", 6, Method0<Nothing>)
        .Doc("a, b, c, d, e, f", "False", "Kept for old programs: does nothing."),
    Method(22, "ModifyEx", 1, Method0<Nothing>).Doc("text", "False", "Kept for old programs: does nothing."),
};

} // namespace

// Called at both application start and load, so each begins with no master open and all names
// unset.
void ResetMaster() {
    Reset();
}

// Binds the property and method tables to the Master class, with ResetMaster as its start and load
// hook.
extern const ClassBinding kMasterClass =
    BindClass(ClassOf::Master, kMasterProperties, kMasterMethods,
              {.lifecycle = {.start = ResetMaster, .load = ResetMaster}});
