// IME: the input method's user dictionary. The dictionary is the platform's; the class holds the two
// fields through which pairs go in and out: the reading (yomi) and its conversion (result), each at
// most 259 bytes, each unset (False) until the script gives it a text. The class reports nothing:
// a platform failure shows only as a False result.
#include "device/IME.h"

#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstring>
#include <string_view>

namespace {

constexpr size_t kFieldBytes = 259;
constexpr int kFoundBytes = 8192; // what a search may hand back, before the field's cut

struct Field {
    char text[kFieldBytes + 1] = {};
    bool unset = true;

    void Store(std::string_view value) {
        size_t kept = value.size() < kFieldBytes ? value.size() : kFieldBytes;
        std::memcpy(text, value.data(), kept);
        text[kept] = '\0';
        unset = false;
    }
    void Unset() {
        text[0] = '\0';
        unset = true;
    }
};

Field gYomi;
Field gResult;

enum ImeProperty { kDicCounts = 0, kYomi = 1, kResult = 2 };

Field& FieldOf(const MemberCall& call) {
    return call.Index() == kYomi ? gYomi : gResult;
}

int GetDicCounts(MemberCall& call) {
    return ValueSetInt(call.Result(), qxImeCount());
}

int GetField(MemberCall& call) {
    const Field& field = FieldOf(call);
    if (field.unset) return 0; // False
    return ValueSetString(call.Result(), field.text);
}

// False unsets the field; any other value is stored as its text. A value without a text (an array)
// answers its conversion code: the class reports nothing itself.
int SetField(MemberCall& call) {
    Field& field = FieldOf(call);
    const Value* value = call.Assigned();
    if (value == nullptr || value->type == VT_FALSE) {
        field.Unset();
        return 0;
    }
    ArgReader args(call); // a number's text lives in the reader's space
    std::string_view text;
    if (int code = args.Text(0, &text); code != 0) return code;
    field.Store(text);
    return 0;
}

// The platform's answer as the method's result: True for 0 or more, False for a failure.
int Answer(MemberCall& call, int platformResult) {
    if (platformResult >= 0) ValueSetTrue(call.Result());
    return 0;
}

// A found conversion becomes the result field; nothing found leaves the field as it was.
int Found(MemberCall& call, int platformResult, const char* found) {
    if (platformResult >= 0) gResult.Store(std::string_view(found, strnlen(found, kFoundBytes)));
    return Answer(call, platformResult);
}

int GetFirst(MemberCall& call) {
    static char found[kFoundBytes];
    found[0] = '\0';
    return Found(call, qxImeFindFirst(gYomi.text, 0, found, kFoundBytes), found);
}

int GetNext(MemberCall& call) {
    static char found[kFoundBytes];
    found[0] = '\0';
    return Found(call, qxImeFindNext(found, kFoundBytes), found);
}

int InitializeDictionary(MemberCall& call) {
    return Answer(call, qxImeClear());
}
int AddDictionary(MemberCall& call) {
    return Answer(call, qxImeAdd(gYomi.text, gResult.text));
}
int DeleteDictionary(MemberCall& call) {
    return Answer(call, qxImeDelete(gYomi.text, gResult.text));
}

// The platform fills both fields with the entry; whether the script sees them depends on the unset
// flags, which stay as they were.
int GetDictionary(MemberCall& call) {
    int32_t number = 0;
    if (int code = ArgReader(call).Int(0, &number); code != 0) return code;
    // The entry number is 16 bits wide: a number beyond that names no entry (cut to 16 bits, 65536 would
    // read as entry 0), so it goes as -1, which the platform refuses.
    if (number < INT16_MIN || number > INT16_MAX) number = -1;
    return Answer(call,
                  qxImeGetEntry(gYomi.text, gResult.text, sizeof gYomi.text, static_cast<int16_t>(number)));
}

constexpr Member kImeProperties[] = {
    ReadOnlyProperty(kDicCounts, "dicCounts", GetDicCounts)
        .Doc("number", "How many entries the user dictionary holds."),
    Property(kYomi, "yomi", GetField, SetField)
        .Doc("text, or False", "The reading: the key of searches, additions and deletions. Longer texts are "
                               "cut to 259 bytes; False marks it unset."),
    Property(kResult, "result", GetField, SetField)
        .Doc("text, or False", "The conversion of the current pair: what GetFirst and GetNext find, or what "
                               "AddDictionary adds."),
};
constexpr Member kImeMethods[] = {
    Method(0, "GetFirst", 0, GetFirst)
        .Doc("", "True when found, else False", "Finds the first conversion of yomi and puts it in result."),
    Method(1, "GetNext", 0, GetNext)
        .Doc("", "True when found, else False", "Finds the next conversion of the same search."),
    Method(2, "InitializeDictionary", 0, InitializeDictionary)
        .Doc("", "True, or False when it failed", "Empties the user dictionary."),
    Method(3, "AddDictionary", 0, AddDictionary)
        .Doc("", "True, or False when it failed", "Adds the pair yomi, result."),
    Method(4, "DeleteDictionary", 0, DeleteDictionary)
        .Doc("", "True, or False when it failed", "Deletes the pair yomi, result."),
    Method(5, "GetDictionary", 1, GetDictionary)
        .Doc("number", "True, or False when none",
             "Reads entry number of the dictionary into yomi and result."),
};

} // namespace

void ResetIme() {
    gYomi.Unset();
    gResult.Unset();
}

// A method number beyond the list answers False, as the class's own handler does; a property number
// beyond it answers -1.
extern const ClassBinding kIMEClass =
    BindClass(ClassOf::IME, kImeProperties, kImeMethods,
              {.unlistedMethods = Unlisted::Accepted, .lifecycle = {.start = ResetIme}});
