// The input objects: InputString (text typed or scanned), InputDecimal (an integer or a decimal
// number, or the calculator), InputDate (a date) and InputByList (a choice from a list file). Each
// keeps its settings as properties and asks the operator with Exec, which answers the name of the key
// that ended the input, an error name, or "EVENT_RAISED". The platform draws and edits the field; the
// runtime checks the settings, builds the platform's records and turns its answer into the result.
//
// The four share most of their properties (position, font, reverse, flags that may be unset), so
// they are one family: one state record with every setting, one table per object saying which setting
// each property number is, and one get and one set handler for them all. Only `data` and Exec are
// each object's own.
#include "ui/InputObjects.h"

#include "barcode/BCR.h"
#include "device/Keys.h"
#include "files/FileHolders.h"
#include "runtime/Events.h"
#include "ui/Screen.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace {

// Capacity of the data and editTitle buffers; each buffer holds one more byte for the terminator,
// and maxLength is checked against this value.
constexpr int kTextMax = 8192;
// SetText cuts a fileName at this many bytes; the buffer holds one more for the terminator.
constexpr int kFileNameMax = 259;
// reverse is stored as one of these two values, not as a bool, so that DisplayRecord can pass it
// on as it is; GetProperty reports True only for kReversed.
constexpr int16_t kNormal = 1, kReversed = 2;
// The widest value whose thousandths still fit an int32: 2147483.647 × 1000 = 2147483647.
constexpr double kDecimalLimit = 2147483.647;
// The int32 maximum as a double; unset maxValue and minValue hold plus or minus this value.
constexpr double kIntegerLimit = 2147483647.0;

// A setting that may be unset: assigning False unsets it (and puts back its default value).
template <class T> struct Optional {
    // Kept meaningful even while unset: ScanMode pushes scanMode.value to the reader whether or
    // not it is set, and FixedPointLimits overwrites it in place.
    T value;
    // False makes GetOptional, GetText and GetDate leave the result untouched, so reading an unset
    // setting gives back no value of its own.
    bool set;
};

// Every setting any of the four objects has; each object uses its own part.
struct InputState {
    char text[kTextMax + 1];        // data of InputString and InputByList
    double number;                  // data of InputDecimal
    // Set by SetData when the value has a fractional part, and by the decimal Exec paths; when
    // false, GetData truncates, so storing 7.0 reads back as 7.
    bool fraction;                  // ... holds a fraction (read back as it is, not as an integer)
    // While unset, DateExec starts from today's date rather than the stored one.
    Optional<QxInputDateRecord> date;
    // reverse holds kNormal or kReversed; font holds the platform's font id, not the number the
    // script uses.
    int16_t posx, posy, reverse, font, multiColumn;
    int16_t inputAreaSize, minLength, maxLength;
    bool enableKeyInput, initErase, escapeInput, graphic;
    // Only scanMode starts set (at 1), so by default StringExec turns the scanner on; shift,
    // useEdit and useCalculator start unset.
    Optional<int16_t> scanMode, shift, useEdit, useCalculator;
    Optional<double> maxValue, minValue;
    int16_t decimal, step, row;
    char editTitle[kTextMax + 1];
    bool editTitleSet;
    char fileName[kFileNameMax + 1];
    bool fileNameSet;
    // '\0' stands for an empty assigned text; ByListExec refuses '\0' and '\n'.
    char separator;
};

// What Initialize and the start of the application leave: an object's fields it does not have keep
// these values unseen.
constexpr InputState Defaults(int16_t inputAreaSize) {
    // Value-initialization leaves every text buffer as an empty string and every flag false before
    // the fields below are filled in.
    InputState s{};
    s.number = 0;
    // An unset date holds 1/1/1 until DateExec replaces it with today's date.
    s.date = {{1, 1, 1}, false};
    s.posx = s.posy = 1;
    s.reverse = kNormal;
    s.font = 1;
    s.multiColumn = 1;
    s.inputAreaSize = inputAreaSize;
    s.minLength = 0;
    s.maxLength = kTextMax;
    s.enableKeyInput = true;
    s.initErase = true;
    s.escapeInput = false;
    s.graphic = false;
    // The default that Initialize restores together with SetBcrTriggerMode(1) for InputString.
    s.scanMode = {1, true};
    s.shift = {-1, false};
    s.useEdit = {0, false};
    s.useCalculator = {0, false};
    // The unset limits span the whole int32 range; when decimal is above 0, FixedPointLimits
    // narrows them to ±kDecimalLimit.
    s.maxValue = {kIntegerLimit, false};
    s.minValue = {-kIntegerLimit, false};
    s.decimal = 0;
    s.step = 1;
    s.row = 1;
    s.separator = ',';
    return s;
}

// Which setting a property number is.
enum class Setting : uint8_t {
    // The enum's order has no meaning of its own: a property number reaches a Setting only through
    // its object's table below.
    Data, PosX, PosY, MultiColumn, InputAreaSize, MinLength, MaxLength, EnableKeyInput, ScanMode, Font,
    Reverse, Shift, UseEdit, EditTitle, InitErase, EscapeInput, Coordinate, MaxValue, MinValue,
    UseCalculator, Decimal, Step, Row, FileName, Separator,
};

// Indexes both kObjectRows and gInputs, and is also the offset of each class from
// kFirstClassIndex; kObjects is the count.
enum Object { kString, kDecimal, kDate, kByList, kObjects };

// One row per object: its name, used in error contexts such as "InputDecimal:Exec"; its default
// field width; and its property-number-to-setting table.
struct ObjectRow {
    const char* name;
    // Restored by Initialize; StringExec accepts 1–40 and DecimalExec uses 0 outside 3–40.
    int16_t inputAreaSize; // the default
    // Position i is the setting of property number i, so it must follow the index order of that
    // object's Member table.
    std::span<const Setting> settings;
};

// Follows kInputStringProperties: maxLength is number 5 and minLength number 6. Numbers 17–19 lie
// past the end, so SettingOf returns null for them and both handlers answer -1.
constexpr Setting kStringSettings[] = {
    Setting::Data,      Setting::PosX,    Setting::PosY,          Setting::MultiColumn, Setting::InputAreaSize,
    Setting::MaxLength, Setting::MinLength, Setting::EnableKeyInput, Setting::ScanMode, Setting::Font,
    Setting::Reverse,   Setting::Shift,   Setting::UseEdit,       Setting::EditTitle,   Setting::InitErase,
    Setting::EscapeInput, Setting::Coordinate,
};
// Follows kInputDecimalProperties position by position: maxValue 5, minValue 6, useCalculator 9,
// decimal 10.
constexpr Setting kDecimalSettings[] = {
    Setting::Data,     Setting::PosX,          Setting::PosY,    Setting::MultiColumn, Setting::InputAreaSize,
    Setting::MaxValue, Setting::MinValue,      Setting::Font,    Setting::Reverse,     Setting::UseCalculator,
    Setting::Decimal,  Setting::InitErase,     Setting::EscapeInput, Setting::Coordinate,
};
// Follows kInputDateProperties: data, posx, posy, font, step, coordinate.
constexpr Setting kDateSettings[] = {
    Setting::Data, Setting::PosX, Setting::PosY, Setting::Font, Setting::Step, Setting::Coordinate,
};
// Follows kInputByListProperties; separator is number 7.
constexpr Setting kByListSettings[] = {
    Setting::Data, Setting::PosX,     Setting::PosY,      Setting::Font,       Setting::Reverse,
    Setting::Row,  Setting::FileName, Setting::Separator, Setting::Coordinate,
};

// Listed in Object order; the static_assert further down ties that order to the class list.
constexpr ObjectRow kObjectRows[kObjects] = {
    {"InputString", 20, kStringSettings},
    {"InputDecimal", 11, kDecimalSettings},
    {"InputDate", 20, kDateSettings},
    {"InputByList", 20, kByListSettings},
};

// Settled before anything runs, so that an object is usable whether or not the start-up reset it.
InputState gInputs[kObjects] = {Defaults(kObjectRows[kString].inputAreaSize),
                                Defaults(kObjectRows[kDecimal].inputAreaSize),
                                Defaults(kObjectRows[kDate].inputAreaSize),
                                Defaults(kObjectRows[kByList].inputAreaSize)};

// The four classes stand side by side in the class list, in the order of the rows.
constexpr int kFirstClassIndex = ClassIndex(ClassOf::InputString);
// ObjectOf relies on this subtraction. If a class were moved, calls on it would read and write
// another object's state.
static_assert(ClassIndex(ClassOf::InputDecimal) == kFirstClassIndex + kDecimal &&
                  ClassIndex(ClassOf::InputDate) == kFirstClassIndex + kDate &&
                  ClassIndex(ClassOf::InputByList) == kFirstClassIndex + kByList,
              "the input objects' classes follow each other in the order of the rows");
// Example: a call on InputDate has class index kFirstClassIndex + 2, which gives kDate. It is only
// meaningful for calls on these four classes.
Object ObjectOf(const MemberCall& call) {
    return static_cast<Object>(call.Class().index - kFirstClassIndex);
}

// Replaces the whole record, data included. InputString also sends trigger mode 1 to the reader,
// matching its default scanMode.
void Initialize(Object object) {
    gInputs[object] = Defaults(kObjectRows[object].inputAreaSize);
    if (object == kString) SetBcrTriggerMode(1);
}

// "InputString:posx": the member's context, built in a buffer of its own per call.
struct Context {
    // snprintf cuts a longer "Object:member" text to fit the 64 bytes, and always terminates it.
    char text[64];
    Context(Object object, const char* member) {
        std::snprintf(text, sizeof text, "%s:%s", kObjectRows[object].name, member);
    }
};

// Searches the class's property list by member index and returns null when no member carries the
// call's index.
const Member* PropertyMember(const MemberCall& call) {
    const auto& list = call.Class().properties;
    for (const Member& m : list)
        if (m.index == call.Index()) return &m;
    return nullptr;
}

// Reports under "Object:member", or "Object:?" when the property is not found, and returns
// whatever call.Fail answers.
int Fail(const MemberCall& call, int code) {
    const Member* member = PropertyMember(call);
    Context context(ObjectOf(call), member && member->name ? member->name : "?");
    return call.Fail(code, context.text);
}

// Any truthy value sets the flag; reading the assigned value cannot fail, so this always answers
// 0.
int SetBool(MemberCall& call, bool* out) {
    *out = ValueTruthy(call.Assigned());
    return 0;
}

// A false flag leaves the result untouched rather than writing False into it.
int GetBool(MemberCall& call, bool value) {
    if (value) ValueSetTrue(call.Result());
    return 0;
}

// The int32 is narrowed to int16, which keeps its low 16 bits, so 70000 is stored as 4464; a read
// failure is reported and leaves *out as it was.
int SetNumber(MemberCall& call, int16_t* out) {
    int32_t value = 0;
    ArgReader args(call);
    if (int code = args.Int(0, &value); code != 0) return Fail(call, code);
    *out = static_cast<int16_t>(value);
    return 0;
}

// A falsy assignment unsets the setting and stores unsetValue. Otherwise a double setting reads a
// double, and every other setting reads an int32 that is then cast to T.
template <class T> int SetOptional(MemberCall& call, Optional<T>* out, T unsetValue) {
    if (!ValueTruthy(call.Assigned())) {
        *out = {unsetValue, false};
        return 0;
    }
    ArgReader args(call);
    if constexpr (std::is_same_v<T, double>) {
        double value = 0;
        if (int code = args.Double(0, &value); code != 0) return Fail(call, code);
        *out = {value, true};
    } else {
        int32_t value = 0;
        if (int code = args.Int(0, &value); code != 0) return Fail(call, code);
        *out = {static_cast<T>(value), true};
    }
    return 0;
}

// Set values are always handed back as doubles, including the int16 ones.
template <class T> int GetOptional(MemberCall& call, const Optional<T>& in) {
    if (!in.set) return 0;
    return ValueSetDouble(call.Result(), static_cast<double>(in.value));
}

// A text setting: False unsets it (where it may be unset); longer texts are cut at `max` bytes.
int SetText(MemberCall& call, char* out, int max, bool* set) {
    // With set null (data), the text cannot be unset, so False goes on to be read as text like any
    // other value.
    if (set && !ValueTruthy(call.Assigned())) {
        *set = false;
        out[0] = '\0';
        return 0;
    }
    ArgReader args(call);
    std::string_view text;
    if (int code = args.Text(0, &text); code != 0) return Fail(call, code);
    // The buffer holds max+1 bytes, so a 300-byte fileName keeps its first 259 bytes plus the
    // terminator.
    size_t n = std::min(text.size(), static_cast<size_t>(max));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    if (set) *set = true;
    return 0;
}

int GetText(MemberCall& call, const char* text, bool set) {
    // An unset text reads back as no value, not as an empty string.
    if (!set) return 0;
    return ValueSetString(call.Result(), text);
}

// "YYYY?MM?DD": year from the first four characters, month from the sixth and seventh, day from the
// ninth and tenth; the characters between are not looked at. A shorter text changes nothing.
int SetDate(MemberCall& call, Optional<QxInputDateRecord>* date) {
    // False puts back the default 1/1/1, and DateExec will then start from today.
    if (!ValueTruthy(call.Assigned())) {
        *date = {{1, 1, 1}, false};
        return 0;
    }
    ArgReader args(call);
    std::string_view text;
    if (int code = args.Text(0, &text); code != 0) return Fail(call, code);
    // A text shorter than 10 characters is no error: the answer is 0 and the date stays as it was.
    if (text.size() < 10) return 0;
    // Each non-digit counts as a 0 digit; for example, a year field of "ab12" reads as 12.
    auto number = [&](size_t from, size_t count) {
        int value = 0;
        for (size_t i = from; i < from + count; ++i)
            value = value * 10 + (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0);
        // Four digits reach at most 9999, so uint16 always holds the value.
        return static_cast<uint16_t>(value);
    };
    *date = {{number(0, 4), number(5, 2), number(8, 2)}, true};
    return 0;
}

// The record's fields are promoted to int for %04d and %02d, so every part is zero-padded.
int GetDate(MemberCall& call, const Optional<QxInputDateRecord>& date) {
    if (!date.set) return 0;
    char text[32];
    // 32 bytes covers the widest output this format can give from uint16 fields, plus the
    // terminator.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.value.year, date.value.month, date.value.day);
    return ValueSetString(call.Result(), text);
}

// Only InputDate's data may be unset; for InputString and InputByList, False is read as text, and
// for InputDecimal it is read as a number.
int SetData(MemberCall& call, Object object, InputState& s) {
    switch (object) {
    case kString:
    case kByList: return SetText(call, s.text, kTextMax, nullptr);
    case kDate: return SetDate(call, &s.date);
    case kDecimal: {
        ArgReader args(call);
        double value = 0;
        if (int code = args.Double(0, &value); code != 0) return Fail(call, code);
        s.number = value;
        // Example: 2.5 gives fraction true, while 7.0 gives false, so it reads back as 7.
        s.fraction = value != std::trunc(value);
        return 0;
    }
    // Not reached for the four known objects; it answers -1 like any unknown member.
    default: return -1;
    }
}

int GetData(MemberCall& call, Object object, const InputState& s) {
    switch (object) {
    case kString:
    case kByList: return ValueSetString(call.Result(), s.text);
    case kDate: return GetDate(call, s.date);
    // Without a fraction the value is truncated toward zero, so an integer field never reads back
    // as a decimal.
    case kDecimal: return ValueSetDouble(call.Result(), s.fraction ? s.number : std::trunc(s.number));
    default: return -1;
    }
}

// The call's index is the property number. Anything outside the object's table, such as
// InputString's numbers 17–19, gives null.
const Setting* SettingOf(const MemberCall& call) {
    std::span<const Setting> settings = kObjectRows[ObjectOf(call)].settings;
    if (call.Index() < 0 || call.Index() >= static_cast<int>(settings.size())) return nullptr;
    return &settings[static_cast<size_t>(call.Index())];
}

// Reads the record of the object the call belongs to; an unknown property answers -1 and writes
// nothing.
int GetProperty(MemberCall& call) {
    const Setting* setting = SettingOf(call);
    if (!setting) return -1;
    Object object = ObjectOf(call);
    const InputState& s = gInputs[object];
    Value* out = call.Result();
    switch (*setting) {
    case Setting::Data: return GetData(call, object, s);
    case Setting::PosX: return ValueSetInt(out, s.posx);
    case Setting::PosY: return ValueSetInt(out, s.posy);
    case Setting::MultiColumn: return ValueSetInt(out, s.multiColumn);
    case Setting::InputAreaSize: return ValueSetInt(out, s.inputAreaSize);
    case Setting::MinLength: return ValueSetInt(out, s.minLength);
    case Setting::MaxLength: return ValueSetInt(out, s.maxLength);
    case Setting::Decimal: return ValueSetInt(out, s.decimal);
    case Setting::Step: return ValueSetInt(out, s.step);
    case Setting::Row: return ValueSetInt(out, s.row);
    // The stored platform id is turned back into the script's font number.
    case Setting::Font: return ValueSetInt(out, FontNumberOfId(s.font));
    case Setting::Reverse: return GetBool(call, s.reverse == kReversed);
    case Setting::EnableKeyInput: return GetBool(call, s.enableKeyInput);
    case Setting::InitErase: return GetBool(call, s.initErase);
    case Setting::EscapeInput: return GetBool(call, s.escapeInput);
    case Setting::ScanMode: return GetOptional(call, s.scanMode);
    case Setting::Shift: return GetOptional(call, s.shift);
    case Setting::UseEdit: return GetOptional(call, s.useEdit);
    case Setting::UseCalculator: return GetOptional(call, s.useCalculator);
    case Setting::MaxValue: return GetOptional(call, s.maxValue);
    case Setting::MinValue: return GetOptional(call, s.minValue);
    case Setting::EditTitle: return GetText(call, s.editTitle, s.editTitleSet);
    case Setting::FileName: return GetText(call, s.fileName, s.fileNameSet);
    // A '\0' separator reads back as an empty text; any other separator reads as one character.
    case Setting::Separator: return ValueSetStringN(out, &s.separator, s.separator ? 1 : 0);
    // Always answers one of the two names, because SetProperty accepts nothing else.
    case Setting::Coordinate: return ValueSetString(out, s.graphic ? "graphic" : "text");
    }
    return -1;
}

// Every case writes into the shared gInputs record; nothing is drawn until Exec.
int SetProperty(MemberCall& call) {
    const Setting* setting = SettingOf(call);
    if (!setting) return -1;
    Object object = ObjectOf(call);
    InputState& s = gInputs[object];
    switch (*setting) {
    case Setting::Data: return SetData(call, object, s);
    case Setting::PosX: return SetNumber(call, &s.posx);
    case Setting::PosY: return SetNumber(call, &s.posy);
    case Setting::MultiColumn: return SetNumber(call, &s.multiColumn);
    case Setting::InputAreaSize: return SetNumber(call, &s.inputAreaSize);
    case Setting::MinLength: return SetNumber(call, &s.minLength);
    case Setting::MaxLength: return SetNumber(call, &s.maxLength);
    case Setting::Decimal: return SetNumber(call, &s.decimal);
    case Setting::Step: return SetNumber(call, &s.step);
    case Setting::Row: return SetNumber(call, &s.row);
    case Setting::Font: {
        int16_t number = 0;
        // The number is narrowed as in every other SetNumber and only then mapped to a font id,
        // which is what the record keeps.
        if (int code = SetNumber(call, &number); code != 0) return code;
        s.font = static_cast<int16_t>(FontIdOfNumber(number));
        return 0;
    }
    // Any truthy value means reversed; any falsy value means normal.
    case Setting::Reverse: s.reverse = ValueTruthy(call.Assigned()) ? kReversed : kNormal; return 0;
    case Setting::EnableKeyInput: return SetBool(call, &s.enableKeyInput);
    case Setting::InitErase: return SetBool(call, &s.initErase);
    case Setting::EscapeInput: return SetBool(call, &s.escapeInput);
    case Setting::ScanMode: {
        // The setting is stored first, so the trigger mode sent is the new value, or 1 after
        // False; if the read fails, the value held before is sent instead.
        int code = SetOptional<int16_t>(call, &s.scanMode, 1);
        // The full push of the reader's settings sends the trigger mode the input field asks for.
        SetBcrTriggerMode(s.scanMode.value);
        return code;
    }
    case Setting::Shift: return SetOptional<int16_t>(call, &s.shift, -1);
    case Setting::UseEdit: return SetOptional<int16_t>(call, &s.useEdit, 0);
    case Setting::UseCalculator: return SetOptional<int16_t>(call, &s.useCalculator, 0);
    case Setting::MaxValue: return SetOptional<double>(call, &s.maxValue, kIntegerLimit);
    case Setting::MinValue: return SetOptional<double>(call, &s.minValue, -kIntegerLimit);
    case Setting::EditTitle: return SetText(call, s.editTitle, kTextMax, &s.editTitleSet);
    case Setting::FileName: return SetText(call, s.fileName, kFileNameMax, &s.fileNameSet);
    case Setting::Separator: {
        // The separator cannot be unset: False goes to the text reader like any other value.
        ArgReader args(call);
        std::string_view text;
        if (int code = args.Text(0, &text); code != 0) return Fail(call, code);
        // Only the first byte is kept; an empty text stores '\0', which ByListExec later refuses.
        s.separator = text.empty() ? '\0' : text[0];
        return 0;
    }
    case Setting::Coordinate: {
        ArgReader args(call);
        std::string_view text;
        // Only a string value is accepted. Any other type, or any string other than the two names,
        // answers -1 and leaves the mode as it was.
        if (call.Assigned() == nullptr || call.Assigned()->type != VT_STRING || args.Text(0, &text) != 0) return -1;
        if (text != "text" && text != "graphic") return -1;
        s.graphic = text == "graphic";
        return 0;
    }
    }
    return -1;
}

// ---- Exec ----

QxTextOut DisplayRecord(const InputState& s) {
    // The field order posx, posy, reverse, font, multiColumn is the order of the QxTextOut record.
    return {s.posx, s.posy, s.reverse, s.font, s.multiColumn};
}

// Turns a platform key code into the name Exec answers.
int KeyResult(MemberCall& call, int key) {
    return ValueSetString(call.Result(), KeyNameOfCode(key));
}

// Dialogs query the key-wait setting before they wait; the mask itself is the platform's business.
void QueryKeyWaitSetting() {
    // The mask is asked for only for its effect on the platform; its value is discarded, and a
    // failed query skips it.
    int32_t setting = 0;
    if (qxGetKeyWaitSetting(&setting) >= 0) (void)qxKeyMaskOf(setting);
}

// The answers every input shares below zero; other codes are reported under `platformCall`.
int NegativeResult(MemberCall& call, int code, const char* context, const char* platformCall) {
    // The event case lets RaiseEvents fill the result under the Exec context; codes with no name
    // fail under the platform call's name.
    switch (code) {
    case QX_ERR_BCR_INPUT: return ValueSetString(call.Result(), "ERR_BCR_INPUT");
    case QX_ERR_RANGE_UPPER: return ValueSetString(call.Result(), "ERR_RANGE_UPPER");
    case QX_ERR_RANGE_LOWER: return ValueSetString(call.Result(), "ERR_RANGE_LOWER");
    case QX_ERR_EVENT: return RaiseEvents(call.Result(), context);
    default: return call.Fail(code, platformCall);
    }
}

// A code the reader read ends the input: it goes into the BCR object, with how many results wait.
void TakeScannedCode() {
    (void)BcrFetchResult(0);
    // Counts the results still waiting, up to 16, stopping at the first index the reader has no
    // data for.
    int buffered = 0;
    QxScanResultInfo info{};
    while (buffered < 16 && qxBcrGetDataInfo(buffered, &info) == 0)
        ++buffered;
    BcrSetReadStatus(buffered);
}

// The context used both for failed settings checks and for raised events in InputString's Exec.
constexpr const char* kStringExec = "InputString:Exec";
// The key code the input functions answer when the reader, not a key, ended the input.
constexpr int kTriggerKey = 16;
// The scanMode value that makes StringExec read the code before opening the field.
constexpr int kScanFirst = 4;

int StringEditor(MemberCall& call, InputState& s) {
    // The title goes to the editor only when one was set; otherwise it gets a null pointer.
    int r = qxEdit(s.editTitleSet ? s.editTitle : nullptr, s.text, 1024);
    // Narrowed to int8 like every platform answer here, so the negative codes match the QX_ERR
    // constants.
    if (r < 0) return NegativeResult(call, static_cast<int8_t>(r), kStringExec, "qxEdit");
    BcrClearCodeLink();
    BcrSetLastType(qxBcrGetLastType());
    // A positive answer becomes key code 13 and zero becomes 24, which KeyResult turns into their
    // names.
    return KeyResult(call, r > 0 ? 13 : 24);
}

// Shows `text` at the field's position in the current coordinate mode.
void ShowAtField(const InputState& s, const char* text, int16_t reverse) {
    // Only the reverse of the field's display record is replaced, so the text lands exactly where
    // the field would be.
    QxTextOut at = DisplayRecord(s);
    at.reverse = reverse;
    (void)(s.graphic ? qxPrintAt(text, &at) : qxPrint(text, &at));
}

// Declared ahead because ScanFirst and StringExec call each other.
int StringExec(MemberCall& call, InputState& s, bool scanFirstFellBack);

// Trigger mode 4: the reader is started before the field is, and a code read fills the field at once.
// Keys that end an input end this read too; without a code, the normal input follows when keys are
// allowed.
int ScanFirst(MemberCall& call, InputState& s) {
    // One byte more than the widest field of 40 columns, for the terminator.
    char blanks[41];
    // A width outside 0–40 is clamped, so the blanks never overrun the buffer.
    int width = std::clamp<int>(s.inputAreaSize, 0, 40);
    std::memset(blanks, ' ', static_cast<size_t>(width));
    blanks[width] = '\0';
    // The blanks clear the field, and the current text is then drawn over them in the opposite
    // reverse, which marks the field as waiting for a code.
    ShowAtField(s, blanks, s.reverse);
    ShowAtField(s, s.text, s.reverse == kReversed ? kNormal : kReversed);
    // The full push runs with mode 1 and is followed by a reader initialize; only then is mode 4
    // restored, so the record's mode is back even when the push fails.
    SetBcrTriggerMode(1);
    int pushed = BcrFullPush();
    (void)qxBcrInitialize(0);
    SetBcrTriggerMode(kScanFirst);
    if (pushed != 0) return pushed;
    // Releases the trigger, after the read ends and on every path that follows it.
    auto stop = [] { (void)qxBcrTrigger(0); };
    // A key pressed before the read: the trigger starts it; an ending key ends it.
    if (int held = static_cast<int>(qxGetTerminalStatus(0) & QX_STATUS_HELD_KEY); held != 0) {
        int key = qxKeyWait();
        if (key == 13) {
            // With a minimum length set, this key cannot end an empty read, so Exec reports the
            // lower range instead.
            if (s.minLength > 0) return ValueSetString(call.Result(), "ERR_RANGE_LOWER");
            return KeyResult(call, key);
        }
        if (key == 14 || key == 15 || key == 17 || key == 18 || key == 19 || key == 27) return KeyResult(call, key);
    }
    (void)qxBcrTrigger(1);
    int16_t status = 0;
    // Waits for the reader; 0 means a code was read.
    int r = qxBcrInput(&status);
    stop();
    if (r == 0) {
        char code[kTextMax + 1];
        int length = qxBcrGetData(0, code);
        // A negative length is clamped to 0 and a longer one is cut at kTextMax, so the copy
        // always fits data.
        length = std::clamp(length, 0, kTextMax);
        std::memcpy(s.text, code, static_cast<size_t>(length));
        s.text[length] = '\0';
        ShowAtField(s, s.text, s.reverse);
        // The answer names the trigger rather than a key, and data already holds the code.
        return ValueSetString(call.Result(), "TRG");
    }
    // No code was read: the field is redrawn in its normal reverse before any other path is taken.
    ShowAtField(s, s.text, s.reverse);
    // When keys may not type, a failed read is the end of Exec.
    if (!s.enableKeyInput) return ValueSetString(call.Result(), "ERR_BCR_INPUT");
    // Mode 1 is set only for the nested StringExec, which is told that it is a fallback so it does
    // not call ScanFirst again; mode 4 is then restored whatever that call answered.
    s.scanMode.value = 1;
    SetBcrTriggerMode(1);
    int result = StringExec(call, s, true);
    s.scanMode.value = kScanFirst;
    SetBcrTriggerMode(kScanFirst);
    return result;
}

int StringExec(MemberCall& call, InputState& s, bool scanFirstFellBack) {
    // Without the fallback flag, mode 4 would send StringExec back into ScanFirst.
    if (!scanFirstFellBack && s.scanMode.set && s.scanMode.value == kScanFirst) return ScanFirst(call, s);
    // The full-screen editor is chosen before any flag or range check, so none of them applies to
    // useEdit 2.
    if (s.useEdit.set && s.useEdit.value == 2) return StringEditor(call, s);
    uint16_t flags = s.enableKeyInput ? QX_INPUT_KEYS : 0;
    if (!s.initErase) flags |= QX_INPUT_KEEP_TEXT;
    if (s.escapeInput) flags |= QX_INPUT_ESCAPE;
    // Any set useEdit other than 1 is refused here, since 2 was handled above.
    if (s.useEdit.set && s.useEdit.value != 1) return call.Fail(-1, kStringExec);
    // A set scanMode of 0 is refused; False, which unsets scanMode, is how scanning is turned off.
    if (s.scanMode.set && s.scanMode.value == 0) return call.Fail(-1, kStringExec);
    // The push and the reader initialize run even when scanning is off, but a push failure counts
    // only when scanMode is set.
    int pushed = BcrFullPush();
    (void)qxBcrInitialize(0);
    if (s.scanMode.set) {
        if (pushed != 0) return pushed;
        flags |= QX_INPUT_SCANNER;
    }
    BcrClearCodeLink();
    // The shift flags follow four cases. Unset, or keys not allowed: no shift. 0: no shift, marked
    // as set. 1: shift on, marked as set. Any other value fails.
    if (!s.shift.set || !s.enableKeyInput)
        flags |= QX_INPUT_NO_SHIFT;
    else if (s.shift.value == 0)
        flags |= QX_INPUT_NO_SHIFT | QX_INPUT_SHIFT_SET;
    else if (s.shift.value == 1)
        flags |= QX_INPUT_SHIFT_ON | QX_INPUT_SHIFT_SET;
    else
        return call.Fail(-1, kStringExec);
    // Out-of-range widths or lengths fail before the platform is called; for example, minLength 10
    // with maxLength 5 is refused.
    if (s.inputAreaSize < 1 || s.inputAreaSize > 40 || s.minLength < 0 || s.minLength > kTextMax ||
        s.maxLength < 1 || s.maxLength > kTextMax || s.maxLength < s.minLength)
        return call.Fail(-1, kStringExec);
    QxInputStringSettings settings{flags, s.inputAreaSize, s.minLength, s.maxLength};
    QxTextOut at = DisplayRecord(s);
    bool edit = s.useEdit.set && s.useEdit.value == 1;
    // useEdit 1 keeps and edits the shown text; each variant places the field in pixels when
    // graphic is set.
    int r = edit ? (s.graphic ? qxInputStringEditAt(s.text, &at, &settings) : qxInputStringEdit(s.text, &at, &settings))
                 : (s.graphic ? qxInputStringAt(s.text, &at, &settings) : qxInputString(s.text, &at, &settings));
    int key = static_cast<int8_t>(r);
    if (key < 0) return NegativeResult(call, key, kStringExec, "qxInputString");
    // A code the reader ended the input with is passed to the BCR object before the last type is
    // recorded.
    if (key == kTriggerKey) TakeScannedCode();
    BcrSetLastType(qxBcrGetLastType());
    return KeyResult(call, key);
}

// Thousandths of a value: the machine's integer conversion (±0.0001) after the scaling.
int32_t Thousandths(double value) {
    // Example: 0.1 × 1000 is 100.00000000000001 and 1.5 gives 1500.0001; both truncate to 100 and
    // 1500. The small offset lifts values that fall just below the integer.
    return static_cast<int32_t>(value * 1000.0 + (value >= 0 ? 0.0001 : -0.0001));
}

// The data in thousandths, away from zero: what is typed over it keeps every digit it showed.
int32_t DataThousandths(double value) {
    // Example: 1.2345 gives 1235.499, which becomes 1235, while 1.5 gives 1500.999, which stays
    // 1500; exact thousandths are kept, and any further fraction rounds away from zero.
    return static_cast<int32_t>(value * 1000.0 + (value >= 0 ? 0.999 : -0.999));
}

constexpr const char* kDecimalExec = "InputDecimal:Exec";

// The limits of fixed-point input: unset ones become the widest the thousandths allow.
bool FixedPointLimits(InputState& s) {
    // The widened limits are written into the unset settings and stay there; set stays false, so
    // reading the properties still gives nothing.
    if (!s.maxValue.set) s.maxValue.value = kDecimalLimit;
    if (!s.minValue.set) s.minValue.value = -kDecimalLimit;
    auto within = [](double v) { return v >= -kDecimalLimit && v <= kDecimalLimit; };
    // Fails if either limit or the current data lies outside ±kDecimalLimit, since its thousandths
    // would not fit an int32.
    return within(s.maxValue.value) && within(s.minValue.value) && within(s.number);
}

// The calculator's answer kept to the digits `decimal` asks for, cut toward zero.
int32_t ToDecimalUnit(int32_t thousandths, int decimal) {
    // Example: with decimal 1 the unit is 100, so 12345 becomes 12300, or 12.3; integer division
    // cuts toward zero.
    int unit = decimal <= 0 ? 1000 : decimal == 1 ? 100 : decimal == 2 ? 10 : 1;
    return thousandths / unit * unit;
}

int CalculatorExec(MemberCall& call, InputState& s) {
    if (!FixedPointLimits(s)) return call.Fail(-1, kDecimalExec);
    // The calculator starts from the current data in thousandths and writes its answer back into
    // value.
    int32_t value = DataThousandths(s.number);
    int r = qxCalc(&value);
    if (r == QX_ERR_EVENT) return RaiseEvents(call.Result(), kDecimalExec);
    if (r < 0) return call.Fail(r, "qxCalc");
    double result = value * 0.001;
    // The range is checked on the full answer, before it is cut to the decimal digits; a value
    // outside the limits leaves data unchanged.
    if (result < s.minValue.value) return ValueSetString(call.Result(), "ERR_RANGE_LOWER");
    if (result > s.maxValue.value) return ValueSetString(call.Result(), "ERR_RANGE_UPPER");
    s.number = ToDecimalUnit(value, s.decimal) * 0.001;
    // Without decimal digits the stored number is whole, so it reads back as an integer.
    s.fraction = s.decimal > 0;
    return ValueSetString(call.Result(), "ENT");
}

int DecimalExec(MemberCall& call, InputState& s) {
    // An unset useCalculator counts as 0; 1 passes the calculator flag to the input field, and 2
    // replaces the field with the calculator.
    int mode = s.useCalculator.set ? s.useCalculator.value : 0;
    if (mode < 0 || mode > 2) return call.Fail(-1, kDecimalExec);
    if (mode == 2) return CalculatorExec(call, s);
    uint16_t flags = mode == 1 ? QX_INPUT_CALCULATOR : 0;
    if (!s.initErase) flags |= QX_INPUT_KEEP_TEXT;
    if (s.escapeInput) flags |= QX_INPUT_ESCAPE;
    // A width outside 3–40 is passed as 0 rather than refused.
    int16_t area = s.inputAreaSize < 3 || s.inputAreaSize > 40 ? 0 : s.inputAreaSize;
    QxTextOut at = DisplayRecord(s);
    if (s.decimal > 0) {
        if (!FixedPointLimits(s)) return call.Fail(-1, kDecimalExec);
        // In fixed-point input the data and both limits travel as thousandths.
        QxInputNumberSettings settings{flags, area, s.decimal, 0, Thousandths(s.maxValue.value),
                                       Thousandths(s.minValue.value)};
        int32_t value = DataThousandths(s.number);
        int r = s.graphic ? qxInputDecimalAt(&value, &at, &settings) : qxInputDecimal(&value, &at, &settings);
        int key = static_cast<int8_t>(r);
        if (key < 0) return NegativeResult(call, key, kDecimalExec, "qxInputDecimal");
        // The answer comes back in thousandths; fraction is set even for a whole number, so data
        // reads back exactly.
        s.number = value * 0.001;
        s.fraction = true;
        return KeyResult(call, key);
    }
    // The lower bound allows -2147483648, one below -kIntegerLimit, which is the int32 minimum.
    auto within = [](double v) { return v >= -kIntegerLimit - 1 && v <= kIntegerLimit; };
    if (!within(s.maxValue.value) || !within(s.minValue.value) || !within(s.number))
        return call.Fail(-1, kDecimalExec);
    // The limits are truncated toward zero when they are narrowed to int32.
    QxInputNumberSettings settings{flags, area, 0, 0, static_cast<int32_t>(s.maxValue.value),
                                   static_cast<int32_t>(s.minValue.value)};
    // Any fraction in the data is cut toward zero before the field shows it.
    int32_t value = static_cast<int32_t>(s.number);
    int r = s.graphic ? qxInputIntegerAt(&value, &at, &settings) : qxInputInteger(&value, &at, &settings);
    int key = static_cast<int8_t>(r);
    if (key < 0) return NegativeResult(call, key, kDecimalExec, "qxInputInteger");
    s.number = value;
    s.fraction = false;
    return KeyResult(call, key);
}

int DateExec(MemberCall& call, InputState& s) {
    constexpr const char* context = "InputDate:Exec";
    // An unset date becomes today; if the clock cannot be read, the date stays at 1/1/1.
    if (!s.date.set) {
        QxDate today{};
        if (qxGetDate(&today) >= 0) s.date.value = {today.year, today.month, today.day};
    }
    QueryKeyWaitSetting();
    QxTextOut at = DisplayRecord(s);
    // The platform edits the stored date in place; step sets how far each up or down key moves it.
    int r = s.graphic ? qxInputDateAt(&s.date.value, &at, s.step) : qxInputDate(&s.date.value, &at, s.step);
    int key = static_cast<int8_t>(r);
    if (key == QX_ERR_EVENT) return RaiseEvents(call.Result(), context);
    if (key < 0) return call.Fail(r, "qxInputDate");
    // After a successful edit the date counts as set, so data reads it back from then on.
    s.date.set = true;
    return KeyResult(call, key);
}

int ByListExec(MemberCall& call, InputState& s) {
    // The list file is opened and closed here only to check it; if it is already open, its holder
    // releases it and the open is tried once more.
    int handle = qxFileOpen(s.fileName, "r");
    if (handle == QX_ERR_FILE_ALREADY_OPEN) {
        ReleaseFileHolder(s.fileName);
        handle = qxFileOpen(s.fileName, "r");
    }
    if (handle < 0) {
        // -22 and QX_ERR_FILE_NOT_EXIST count as a missing file; every other open failure answers
        // ERR_FILE_FORMAT.
        bool missing = handle == -22 || handle == QX_ERR_FILE_NOT_EXIST;
        (void)call.Note(handle, "qxChoice");
        return ValueSetString(call.Result(), missing ? "ERR_FILE_NOT_FOUND" : "ERR_FILE_FORMAT");
    }
    (void)qxFileClose(handle);
    // The separator is checked only after the file opened, so a missing file is reported first.
    if (s.separator == '\0' || s.separator == '\n') return call.Fail(-1, "InputByList:Exec");
    QueryKeyWaitSetting();
    QxTextOut at = DisplayRecord(s);
    // row is passed by address: it picks the first row shown and receives the row chosen, while
    // data receives the chosen line.
    int r = s.graphic ? qxChoiceAt(s.fileName, &at, static_cast<unsigned char>(s.separator), &s.row, s.text)
                      : qxChoice(s.fileName, &at, static_cast<unsigned char>(s.separator), &s.row, s.text);
    int key = static_cast<int8_t>(r);
    if (key == QX_ERR_EVENT) return RaiseEvents(call.Result(), "InputByList:Exec");
    if (key < 0) return call.Fail(r, "qxChoice");
    return KeyResult(call, key);
}

// Resets only the object the call belongs to; the start of the application resets all four.
int InitializeMethod(MemberCall& call) {
    Initialize(ObjectOf(call));
    return 0;
}

// The same method serves all four classes; ObjectOf picks both the record and the Exec routine.
int ExecMethod(MemberCall& call) {
    InputState& s = gInputs[ObjectOf(call)];
    switch (ObjectOf(call)) {
    case kString: return StringExec(call, s, false);
    case kDecimal: return DecimalExec(call, s);
    case kDate: return DateExec(call, s);
    case kByList: return ByListExec(call, s);
    default: return -1;
    }
}

// Every property of every object goes through the same two handlers, which find the setting from
// the property number.
#define INPUT_PROPERTY(i, name) Property(i, name, GetProperty, SetProperty)

// Each index must equal the position of its setting in kStringSettings.
constexpr Member kInputStringProperties[] = {
    INPUT_PROPERTY(0, "data").Doc("text", "The text edited: shown first and holding the result after Exec."),
    INPUT_PROPERTY(1, "posx").Doc("number", "The column (text mode) or pixel x (graphic mode) of the field."),
    INPUT_PROPERTY(2, "posy").Doc("number", "The line (text mode) or pixel y (graphic mode) of the field."),
    INPUT_PROPERTY(3, "multiColumn").Doc("number", "The multi-column setting of the field."),
    INPUT_PROPERTY(4, "inputAreaSize")
        .Doc("number 1-40", "How many characters wide the field is (20 after Initialize)."),
    INPUT_PROPERTY(5, "maxLength").Doc("number 1-8192", "The most characters that may be entered."),
    INPUT_PROPERTY(6, "minLength").Doc("number 0-8192", "The fewest characters that end the input."),
    INPUT_PROPERTY(7, "enableKeyInput")
        .Doc("True or False",
             "Whether the keys may type (True after Initialize); False takes only scanned codes."),
    INPUT_PROPERTY(8, "scanMode")
        .Doc("number, or False", "The reader's trigger mode while the field waits (1 after Initialize); "
                                 "False: no scanning. Mode 4 reads first and shows the code."),
    INPUT_PROPERTY(9, "font").Doc("number", "The font of the field: 1, 2, 3, 4, 9, 16 or 25."),
    INPUT_PROPERTY(10, "reverse").Doc("True or False", "Whether the field is shown reversed."),
    INPUT_PROPERTY(11, "shift")
        .Doc("0, 1, or False", "The starting character shift of the keys; False: none offered."),
    INPUT_PROPERTY(12, "useEdit")
        .Doc("1, 2, or False",
             "1: edit the text in the field; 2: edit it in a full-screen editor titled editTitle."),
    INPUT_PROPERTY(13, "editTitle").Doc("text, or False", "The title of the full-screen editor (useEdit 2)."),
    INPUT_PROPERTY(14, "initErase")
        .Doc("True or False", "Whether the first key clears the shown data (True after Initialize)."),
    INPUT_PROPERTY(15, "escapeInput")
        .Doc("True or False", "Whether the arrow keys may leave the field, ending Exec with their name."),
    INPUT_PROPERTY(16, "coordinate")
        .Doc("\"text\" or \"graphic\"", "How posx and posy are counted: text lines and columns, or pixels."),
    // Named on the terminal but never handled there: reading or writing them answers -1.
    Property(17, "passwordMode"),
    Property(18, "shiftPattern"),
    Property(19, "initBufClear"),
};
// Shared by all four classes, so Initialize and Exec carry the same member numbers on each.
constexpr Member kInputMethods[] = {
    Method(0, "Initialize", 0, InitializeMethod).Doc("", "False", "Puts every setting back to its default."),
    Method(1, "Exec", 0, ExecMethod)
        .Doc("",
             "the name of the key that ended the input (\"ENT\", \"C\" ...), or \"ERR_RANGE_UPPER\", "
             "\"ERR_RANGE_LOWER\", \"EVENT_RAISED\"",
             "Shows the field and lets the operator edit it; the value is in data afterwards."),
};
// Indices must follow kDecimalSettings; maxValue and minValue sit at 5 and 6.
constexpr Member kInputDecimalProperties[] = {
    INPUT_PROPERTY(0, "data").Doc("number",
                                  "The number edited: shown first and holding the result after Exec."),
    INPUT_PROPERTY(1, "posx").Doc("number", "The column (text mode) or pixel x (graphic mode) of the field."),
    INPUT_PROPERTY(2, "posy").Doc("number", "The line (text mode) or pixel y (graphic mode) of the field."),
    INPUT_PROPERTY(3, "multiColumn").Doc("number", "The multi-column setting of the field."),
    INPUT_PROPERTY(4, "inputAreaSize")
        .Doc("number 3-40", "How many characters wide the field is (11 after Initialize)."),
    INPUT_PROPERTY(5, "maxValue")
        .Doc("number, or False", "The largest number accepted; False: no limit of its own."),
    INPUT_PROPERTY(6, "minValue").Doc("number, or False", "The smallest number accepted."),
    INPUT_PROPERTY(7, "font").Doc("number", "The font of the field: 1, 2, 3, 4, 9, 16 or 25."),
    INPUT_PROPERTY(8, "reverse").Doc("True or False", "Whether the field is shown reversed."),
    INPUT_PROPERTY(9, "useCalculator")
        .Doc("0, 1, 2, or False", "2 opens the calculator instead of the field; 0 or False a plain field."),
    INPUT_PROPERTY(10, "decimal").Doc("number", "Digits after the decimal point (0: whole numbers)."),
    INPUT_PROPERTY(11, "initErase")
        .Doc("True or False", "Whether the first key clears the shown data (True after Initialize)."),
    INPUT_PROPERTY(12, "escapeInput")
        .Doc("True or False", "Whether the arrow keys may leave the field, ending Exec with their name."),
    INPUT_PROPERTY(13, "coordinate")
        .Doc("\"text\" or \"graphic\"", "How posx and posy are counted: text lines and columns, or pixels."),
};
// Indices must follow kDateSettings.
constexpr Member kInputDateProperties[] = {
    INPUT_PROPERTY(0, "data").Doc("date text \"YYYY/MM/DD\", or False",
                                  "The date edited (False: today); at least 10 characters when written."),
    INPUT_PROPERTY(1, "posx").Doc("number", "The column (text mode) or pixel x (graphic mode) of the field."),
    INPUT_PROPERTY(2, "posy").Doc("number", "The line (text mode) or pixel y (graphic mode) of the field."),
    INPUT_PROPERTY(3, "font").Doc("number", "The font of the field: 1, 2, 3, 4, 9, 16 or 25."),
    INPUT_PROPERTY(4, "step").Doc("number", "How much the up and down keys change the date part."),
    INPUT_PROPERTY(5, "coordinate")
        .Doc("\"text\" or \"graphic\"", "How posx and posy are counted: text lines and columns, or pixels."),
};
// Indices must follow kByListSettings.
constexpr Member kInputByListProperties[] = {
    INPUT_PROPERTY(0, "data").Doc("text", "The line chosen from the list after Exec."),
    INPUT_PROPERTY(1, "posx").Doc("number", "The column (text mode) or pixel x (graphic mode) of the field."),
    INPUT_PROPERTY(2, "posy").Doc("number", "The line (text mode) or pixel y (graphic mode) of the field."),
    INPUT_PROPERTY(3, "font").Doc("number", "The font of the field: 1, 2, 3, 4, 9, 16 or 25."),
    INPUT_PROPERTY(4, "reverse").Doc("True or False", "Whether the field is shown reversed."),
    INPUT_PROPERTY(5, "row").Doc("number", "The row of the list shown first; after Exec the row chosen."),
    INPUT_PROPERTY(6, "fileName").Doc("file name, or False", "The list file: one choice per line."),
    INPUT_PROPERTY(7, "separator")
        .Doc("one character",
             "The character that ends the shown part of each list line (\",\" after Initialize)."),
    INPUT_PROPERTY(8, "coordinate")
        .Doc("\"text\" or \"graphic\"", "How posx and posy are counted: text lines and columns, or pixels."),
};

#undef INPUT_PROPERTY

} // namespace

// Resets all four records, which also sends InputString's default trigger mode to the reader.
void ResetInputObjects() {
    for (int object = 0; object < kObjects; ++object)
        Initialize(static_cast<Object>(object));
}

// The family resets at every application start through its first class.
extern const ClassBinding kInputStringClass = BindClass(ClassOf::InputString, kInputStringProperties, kInputMethods,
                                                        {.lifecycle = {.start = ResetInputObjects}});
// No lifecycle hook here: the reset attached to kInputStringClass already covers InputDecimal.
extern const ClassBinding kInputDecimalClass =
    BindClass(ClassOf::InputDecimal, kInputDecimalProperties, kInputMethods);
// InputDate is reset with the family through InputString's start hook.
extern const ClassBinding kInputDateClass = BindClass(ClassOf::InputDate, kInputDateProperties, kInputMethods);
// InputByList is reset with the family through InputString's start hook.
extern const ClassBinding kInputByListClass =
    BindClass(ClassOf::InputByList, kInputByListProperties, kInputMethods);
