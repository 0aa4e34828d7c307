// OCR: the reader's recognition of printed text (dates, mostly). OCR keeps no state of its own:
// every property is a reader property read or written at once, and the per-format character
// patterns travel as pattern texts ("12A^$^?") in both directions.
#include "barcode/BCR.h"
#include "device/Signals.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Reader property ids. The eleven listed below are each read or written as one 16-bit word.
// kFormatInfo and kBuzzerAlert carry whole records through qxGetBcrProperty and qxSetBcrProperty.
constexpr int kEnableType = QX_BCR_OCR_ENABLE_TYPE;
constexpr int kPattern = QX_BCR_OCR_PATTERN;
constexpr int kFormatInfo = QX_BCR_OCR_FORMAT;
constexpr int kAdDigit = QX_BCR_OCR_AD_DIGIT;
constexpr int kDayExist = QX_BCR_OCR_DAY_EXIST;
constexpr int kOneDigitMD = QX_BCR_OCR_ONE_DIGIT_MD;
constexpr int kOutFormat = QX_BCR_OCR_OUT_FORMAT;
constexpr int kOutSeparator = QX_BCR_OCR_OUT_SEPARATOR;
constexpr int kAlertFlags = QX_BCR_OCR_ALERT_FLAGS;
constexpr int kBuzzerAlert = QX_BCR_OCR_BUZZER_ALERT;
constexpr int kDisplayAlert = QX_BCR_OCR_DISPLAY_ALERT;

// The masks set by the wildcard characters '!', '$', '&', '@' and '?'. PositionText turns a mask
// equal to one of them back into its wildcard, so a pattern text makes the same round trip in both
// directions.
constexpr uint32_t kAllDigits = 1023;
constexpr uint32_t kAllLetters = 67108863;
constexpr uint32_t kAllSymbols = 511;
// Symbol n sets bit n of OcrPosition::symbols. The nine characters (the backslash is escaped)
// match the loop of 9 in PositionText.
constexpr char kSymbols[] = "-.:/()#*\\"; // bit n for symbol n

#pragma pack(push, 1)
// One character position of a format. Kind 1 uses the three masks. Kinds 2 and 3 come from "_" and
// "%", and PositionText ignores the masks for them.
struct OcrPosition {
    uint16_t kind; // 1 a character set, 2 "_", 3 "%"
    uint32_t digits;
    uint32_t letters;
    uint32_t symbols;
};
constexpr int kMaxPositions = 43;
// The record exchanged under kFormatInfo. `index` is set before a get to choose which format the
// reader fills. The static_assert keeps its size equal to the one the reader copies.
struct OcrFormatInfo {
    uint16_t index;
    uint16_t enabled;
    uint16_t count;
    OcrPosition positions[kMaxPositions];
    uint8_t reserved[4];
};
// The alert's buzzer pattern. The two times are the Buzzer object's times multiplied by 100.
struct OcrBuzzerAlert {
    uint16_t onTime; // milliseconds
    uint16_t offTime;
    uint16_t loopCount;
    uint8_t pitch;
    uint8_t volume;
};
#pragma pack(pop)
static_assert(sizeof(OcrPosition) == 14, "an OCR position is 14 bytes");
static_assert(sizeof(OcrFormatInfo) == QX_OCR_FORMAT_SIZE, "an OCR format record is the reader's size");
static_assert(sizeof(OcrBuzzerAlert) == 8, "the OCR buzzer alert is 8 bytes");

struct Keyword {
    const char* name;
    int value;
};

// One OCR property: its reader property, its keywords (none: a number or a boolean), and the context
// its failures are reported under where the terminal spells the name otherwise (null: the property's).
enum class OcrKind { Number, Keyword, Boolean, AlertBit };
// `index` is the member index in kOcrProperties. Indexes 5 and 10 are missing because those
// members have their own accessors.
struct OcrProperty {
    int index;
    int id;
    OcrKind kind;
    const Keyword* words;
    int wordCount;
    const char* spelled;
    int bit; // AlertBit
};
// Each keyword's value is the word the reader stores for it.
constexpr Keyword kPatternWords[] = {{"string", 1}, {"date", 2}};
constexpr Keyword kAdDigitWords[] = {{"2digit", 1}, {"4digit", 2}, {"both", 3}};
constexpr Keyword kDayExistWords[] = {{"exist", 1}, {"notExist", 2}, {"both", 3}};
// Entries 7, 8 and 9 share the alert flags word, each owning one bit, so a write to one of them
// must keep the other bits.
constexpr OcrProperty kProperties[] = {
    {0, kEnableType, OcrKind::Number, nullptr, 0, nullptr, 0},
    {1, kPattern, OcrKind::Keyword, kPatternWords, 2, nullptr, 0},
    {2, kAdDigit, OcrKind::Keyword, kAdDigitWords, 3, "OCR:addigit", 0},
    {3, kDayExist, OcrKind::Keyword, kDayExistWords, 3, nullptr, 0},
    {4, kOneDigitMD, OcrKind::Boolean, nullptr, 0, nullptr, 0},
    {6, kDisplayAlert, OcrKind::Boolean, nullptr, 0, nullptr, 0},
    {7, kAlertFlags, OcrKind::AlertBit, nullptr, 0, nullptr, 4},
    {8, kAlertFlags, OcrKind::AlertBit, nullptr, 0, nullptr, 2},
    {9, kAlertFlags, OcrKind::AlertBit, nullptr, 0, nullptr, 1},
};
// A linear search. It answers null for an index not in the table, and GetProperty and SetProperty
// then return -1.
const OcrProperty* PropertyOf(int index) {
    for (const OcrProperty& p : kProperties)
        if (p.index == index) return &p;
    return nullptr;
}

int GetProperty(MemberCall& call) {
    const OcrProperty* p = PropertyOf(call.Index());
    if (!p) return -1;
    int16_t value = 0;
    // A refused read is not an error: the result is left as it was and 0 is returned.
    if (!ReadReaderWord(p->id, &value)) return 0;
    switch (p->kind) {
    case OcrKind::Number: return ValueSetInt(call.Result(), value);
    case OcrKind::Keyword:
        // For pattern, every stored value other than 2 reads as "string". For the other keyword
        // properties, an unmatched value sets no result at all.
        if (p->id == kPattern) return ValueSetString(call.Result(), value == 2 ? "date" : "string");
        for (int i = 0; i < p->wordCount; ++i)
            if (p->words[i].value == value) return ValueSetString(call.Result(), p->words[i].name);
        return 0;
    // Only exactly 1 reads as True. An alert bit reads True when its own bit is set in the shared
    // word.
    case OcrKind::Boolean:
        if (value == 1) ValueSetTrue(call.Result());
        return 0;
    case OcrKind::AlertBit:
        if (value & p->bit) ValueSetTrue(call.Result());
        return 0;
    }
    return 0;
}

int SetProperty(MemberCall& call) {
    const OcrProperty* p = PropertyOf(call.Index());
    if (!p) return -1;
    // The context is set before any failure, so adDigit's errors are reported under "OCR:addigit".
    if (p->spelled != nullptr) call.SetContext(p->spelled);
    const Value* v = call.Assigned();
    int value = 0;
    switch (p->kind) {
    case OcrKind::Number: {
        auto number = call.TryInt(0);
        if (!number) return number.Failure();
        // enableType accepts only 1 to 3; for example, 4 fails with -1 and nothing is written.
        if (*number < 1 || *number > 3) return call.Fail(-1);
        value = *number;
        break;
    }
    case OcrKind::Keyword: {
        auto text = call.TryText(0);
        if (!text) return call.Fail(-1);
        int i = 0;
        // The comparison is exact and case-sensitive, so "Both" fails with -1.
        while (i < p->wordCount && *text != p->words[i].name)
            ++i;
        if (i == p->wordCount) return call.Fail(-1);
        value = p->words[i].value;
        break;
    }
    case OcrKind::Boolean:
    case OcrKind::AlertBit:
        // Any value other than True or False fails with 0.
        if (v->type != VT_TRUE && v->type != VT_FALSE) return call.Fail(0);
        value = v->type == VT_TRUE ? 1 : 0;
        if (p->kind == OcrKind::AlertBit) {
            int16_t flags = 0;
            // Read-modify-write of the shared flags. With flags 6, clearing the buzzer bit (4)
            // writes 2, and setting the LED bit (1) writes 7. A failed read fails the assignment
            // before anything is written.
            if (!ReadReaderWord(p->id, &flags)) return call.Fail(-1);
            value = value ? (flags | p->bit) : (flags & ~p->bit);
        }
        break;
    }
    // Only a negative reader result is reported; zero or positive counts as success.
    if (int r = WriteReaderWord(p->id, value); r < 0) return call.Fail(r);
    return 0;
}

// Availability is judged only by whether the enable type can be read; the value read is not looked
// at.
int IsAvailable(MemberCall& call) {
    int16_t value = 0;
    if (ReadReaderWord(kEnableType, &value)) ValueSetTrue(call.Result());
    return 0;
}

// ---- outDateFormat: "YYMMDD,/" ----

constexpr const char* kFormats[] = {"YYYYMMDD", "YYYYMM", "YYMMDD", "YYMM"}; // indexes 1 to 4
// Index 0 means no separator character follows the comma.
constexpr char kSeparators[] = {'\0', '/', '.', '-', ' '};                   // indexes 0 to 4

// A failed read keeps the initial value (format 1, no separator), and out-of-range values fall
// back to the same. For example, format 3 with separator 2 gives "YYMMDD,.".
int GetOutDateFormat(MemberCall& call) {
    int16_t format = 1, separator = 0;
    (void)ReadReaderWord(kOutFormat, &format);
    (void)ReadReaderWord(kOutSeparator, &separator);
    if (format < 1 || format > 4) format = 1;
    if (separator < 0 || separator > 4) separator = 0;
    std::string text = std::string(kFormats[format - 1]) + ",";
    if (separator != 0) text += kSeparators[separator];
    return ValueSetString(call.Result(), text.c_str());
}

int SetOutDateFormat(MemberCall& call) {
    auto given = call.TryText(0);
    if (!given) return call.Fail(-1);
    std::string_view text = *given;
    int format = 0;
    std::string_view rest;
    // Each prefix includes the comma, so "YYYYMMDD,/" cannot match "YYYYMM," and "YYMMDD," cannot
    // match "YYMM,". The first match wins.
    for (int i = 0; i < 4 && format == 0; ++i) {
        std::string prefix = std::string(kFormats[i]) + ",";
        if (text.substr(0, prefix.size()) == prefix) {
            format = i + 1;
            rest = text.substr(prefix.size());
        }
    }
    int separator = -1;
    // After the comma, nothing means separator 0, and a single character must be one of the four.
    // A missing comma, two characters or an unknown one fails with -1 before anything is written.
    if (format != 0 && rest.empty()) separator = 0;
    if (format != 0 && rest.size() == 1)
        for (int i = 1; i <= 4; ++i)
            if (rest[0] == kSeparators[i]) separator = i;
    if (separator < 0) return call.Fail(-1);
    // The format is written first. If the separator write then fails, the new format stays on the
    // reader.
    if (int r = WriteReaderWord(kOutFormat, format); r < 0) return call.Fail(r);
    if (int r = WriteReaderWord(kOutSeparator, separator); r < 0) return call.Fail(r);
    return 0;
}

// ---- methods ----

int Initialize(MemberCall&) {
    return 0;
}

bool IsBuzzer(MemberCall& call) {
    auto device = call.TryText(0);
    // A missing or non-text argument counts as not "buzzer", as does any other spelling.
    return device && *device == "buzzer";
}

// A device other than "buzzer" is a reported failure. A refused read or write of the alert record
// only leaves the result False.
int SetActionOnAlert(MemberCall& call) {
    if (!IsBuzzer(call)) return call.Fail(-1);
    OcrBuzzerAlert alert{};
    // The record is read first, but all five of its fields are then overwritten from the Buzzer
    // object's settings.
    if (qxGetBcrProperty(kBuzzerAlert, &alert) != 0) return 0;
    SignalSettings s = GetSignalSettings(SignalDevice::Buzzer);
    // For example, a Buzzer onTime of 3 becomes 300 milliseconds. An unset Buzzer volume sends
    // volume 1.
    alert.onTime = static_cast<uint16_t>(s.onTime * 100);
    alert.offTime = static_cast<uint16_t>(s.offTime * 100);
    alert.loopCount = static_cast<uint16_t>(s.loopCount);
    alert.pitch = static_cast<uint8_t>(s.pitch);
    alert.volume = static_cast<uint8_t>(s.volumeSet ? s.volume : 1);
    if (qxSetBcrProperty(kBuzzerAlert, &alert) == 0) ValueSetTrue(call.Result());
    return 0;
}

int GetActionOnAlert(MemberCall& call) {
    if (!IsBuzzer(call)) return 0;
    OcrBuzzerAlert alert{};
    if (qxGetBcrProperty(kBuzzerAlert, &alert) != 0) return 0;
    SignalSettings s = GetSignalSettings(SignalDevice::Buzzer);
    // Integer division drops the remainder, so 250 milliseconds comes back as 2. volumeSet is
    // forced on because the reader always supplies a volume.
    s.onTime = static_cast<int16_t>(alert.onTime / 100);
    s.offTime = static_cast<int16_t>(alert.offTime / 100);
    s.loopCount = static_cast<int16_t>(alert.loopCount);
    s.pitch = alert.pitch;
    s.volume = alert.volume;
    s.volumeSet = true;
    SetSignalSettings(SignalDevice::Buzzer, s);
    ValueSetTrue(call.Result());
    return 0;
}

// Characters combine by OR, and characters not listed are ignored. "12A" sets digit bits 1 and 2
// and letter bit 0. '_' or '%' only change the kind. The '\0' test is needed because strchr would
// otherwise match the string's terminator.
OcrPosition ParsePosition(std::string_view text) {
    OcrPosition p{1, 0, 0, 0};
    for (char c : text) {
        if (c >= '0' && c <= '9')
            p.digits |= 1u << (c - '0');
        else if (c >= 'A' && c <= 'Z')
            p.letters |= 1u << (c - 'A');
        else if (const char* at = c != '\0' ? std::strchr(kSymbols, c) : nullptr)
            p.symbols |= 1u << (at - kSymbols);
        else if (c == '!')
            p.digits = kAllDigits;
        else if (c == '$')
            p.letters = kAllLetters;
        else if (c == '&')
            p.digits = kAllDigits, p.letters = kAllLetters;
        else if (c == '@')
            p.symbols = kAllSymbols;
        else if (c == '?')
            p.digits = kAllDigits, p.letters = kAllLetters, p.symbols = kAllSymbols;
        else if (c == '_')
            p.kind = 2;
        else if (c == '%')
            p.kind = 3;
    }
    return p;
}

// Wildcards are tried from the widest set down. Anything else is spelled out as digits, then
// letters, then symbols, so "A1" comes back as "1A", and all-empty masks give "".
std::string PositionText(const OcrPosition& p) {
    if (p.kind == 2) return "_";
    if (p.kind == 3) return "%";
    bool digits = p.digits == kAllDigits, letters = p.letters == kAllLetters,
         symbols = p.symbols == kAllSymbols;
    if (digits && letters && symbols) return "?";
    if (digits && letters && p.symbols == 0) return "&";
    if (digits && p.letters == 0 && p.symbols == 0) return "!";
    if (letters && p.digits == 0 && p.symbols == 0) return "$";
    if (symbols && p.digits == 0 && p.letters == 0) return "@";
    std::string text;
    for (int i = 0; i < 10; ++i)
        if (p.digits & (1u << i)) text += static_cast<char>('0' + i);
    for (int i = 0; i < 26; ++i)
        if (p.letters & (1u << i)) text += static_cast<char>('A' + i);
    for (int i = 0; i < 9; ++i)
        if (p.symbols & (1u << i)) text += kSymbols[i];
    return text;
}

// The arguments are 0 index, 1 enabled, 2 count and 3 pattern. A byte of 0x80 or above fails with
// argument 3. An out-of-range count or index returns 0, leaving the result False.
int SetFormatInfo(MemberCall& call) {
    auto index = call.TryInt(0);
    if (!index) return index.Failure();
    auto count = call.TryInt(2);
    if (!count) return count.Failure();
    auto pattern = call.TryText(3);
    if (!pattern) return pattern.Failure();
    for (char c : *pattern)
        if (static_cast<unsigned char>(c) >= 0x80) return call.Fail(3);
    // The record holds 43 positions: a larger count would describe positions that do not exist.
    if (*count < 0 || *count > kMaxPositions || *index < 0 || *index > 0xFFFF) return 0;
    OcrFormatInfo info{};
    info.index = static_cast<uint16_t>(*index);
    // The get both selects the format by index and fills the rest. Positions the pattern does not
    // reach, and the reserved bytes, keep the reader's values.
    if (qxGetBcrProperty(kFormatInfo, &info) != 0) return 0;
    info.enabled = call.Bool(1) ? 1 : 0;
    info.count = static_cast<uint16_t>(*count);
    int n = 0;
    // The pattern is split at '^'. With "12A^$^?", count 3 fills three positions and count 2 drops
    // "?". `start <= size` lets a trailing "^" yield one empty position. Past the last piece,
    // start is size + 1 and the loop ends.
    for (size_t start = 0; n < *count && start <= pattern->size(); ++n) {
        size_t end = pattern->find('^', start);
        if (end == std::string_view::npos) end = pattern->size();
        info.positions[n] = ParsePosition(pattern->substr(start, end - start));
        start = end + 1;
    }
    if (qxSetBcrProperty(kFormatInfo, &info) == 0) ValueSetTrue(call.Result());
    return 0;
}

int GetFormatInfo(MemberCall& call) {
    auto index = call.TryInt(0);
    if (!index) return index.Failure();
    if (*index < 0 || *index > 0xFFFF) return 0;
    OcrFormatInfo info{};
    info.index = static_cast<uint16_t>(*index);
    if (qxGetBcrProperty(kFormatInfo, &info) != 0) return 0;
    char head[24];
    // The text is "enabled|count|". Positions follow, joined by '^', only when enabled is 1; for
    // example, "1|2|!^$".
    std::snprintf(head, sizeof head, "%d|%d|", info.enabled, info.count);
    std::string text = head;
    if (info.enabled == 1) {
        // The stored count is clamped to the 43 positions the record holds.
        int count = info.count < kMaxPositions ? info.count : kMaxPositions;
        for (int i = 0; i < count; ++i)
            text += PositionText(info.positions[i]) + "^";
        // Removes the '^' left after the last position.
        if (count > 0) text.pop_back();
    }
    return ValueSetString(call.Result(), text.c_str());
}

int SaveConfig(MemberCall& call) {
    auto name = call.TryText(0);
    if (!name) return name.Failure();
    const Value* flag = call.Arg(1);
    // The flag must be True or False, otherwise argument 3 is reported as the failure.
    if (!flag || (flag->type != VT_TRUE && flag->type != VT_FALSE)) return call.Fail(3);
    if (qxOcrSaveConfig(name->data(), flag->type == VT_TRUE ? 1 : 0) == 0) ValueSetTrue(call.Result());
    return 0;
}

int LoadConfig(MemberCall& call) {
    auto name = call.TryText(0);
    if (!name) return name.Failure();
    if (qxOcrLoadConfig(name->data()) == 0) ValueSetTrue(call.Result());
    return 0;
}

// These member indexes are the ones kProperties is keyed by, so PropertyOf finds each entry
// through call.Index().
constexpr Member kOcrProperties[] = {
    Property(0, "enableType", GetProperty, SetProperty)
        .Doc("number 1-3", "Which kinds of printed text the reader recognises."),
    Property(1, "pattern", GetProperty, SetProperty)
        .Doc("\"string\" or \"date\"", "Whether free text or a date is read."),
    Property(2, "adDigit", GetProperty, SetProperty)
        .Doc("\"2digit\", \"4digit\" or \"both\"", "How many digits the year of a date has."),
    Property(3, "dayExist", GetProperty, SetProperty)
        .Doc("\"exist\", \"notExist\" or \"both\"", "Whether a date has a day."),
    Property(4, "oneDigitMD", GetProperty, SetProperty)
        .Doc("True or False", "Whether one-digit months and days are read."),
    Property(5, "outDateFormat", GetOutDateFormat, SetOutDateFormat)
        .Doc("text \"FORMAT,\" or \"FORMAT,S\"",
             "How a date is given back: a format such as YYMMDD or YYYYMMDD, a comma, and an optional "
             "separator character (\"YYYYMMDD,/\")."),
    Property(6, "enableDispOnAlert", GetProperty, SetProperty)
        .Doc("True or False", "Whether an alert is shown on the screen."),
    Property(7, "enableBuzzerOnAlert", GetProperty, SetProperty)
        .Doc("True or False", "Whether an alert sounds the buzzer."),
    Property(8, "enableVibrationOnAlert", GetProperty, SetProperty)
        .Doc("True or False", "Whether an alert vibrates."),
    Property(9, "enableLedOnAlert", GetProperty, SetProperty)
        .Doc("True or False", "Whether an alert lights the LED."),
    ReadOnlyProperty(10, "isOCRAvailable", IsAvailable)
        .Doc("True or False", "Whether the terminal's reader can read text."),
};
// The number after each name is the method's argument count, which matches the argument positions
// its handler reads.
constexpr Member kOcrMethods[] = {
    Method(0, "Initialize", 0, Initialize)
        .Doc("", "False", "Does nothing; kept so that programs can call it."),
    Method(1, "SetActionOnAlert", 1, SetActionOnAlert)
        .Doc("device", "True, or False when it failed",
             "Takes the alert's buzzer pattern from the Buzzer object; device must be \"buzzer\"."),
    Method(2, "GetActionOnAlert", 1, GetActionOnAlert)
        .Doc("device", "True, or False when it failed",
             "Copies the alert's buzzer pattern back into the Buzzer object; device must be \"buzzer\"."),
    Method(3, "SetFormatInfo", 4, SetFormatInfo)
        .Doc("index, enabled, count, pattern", "True, or False when it failed",
             "Sets text format index: whether it is used, its number of positions and its pattern text."),
    Method(4, "GetFormatInfo", 1, GetFormatInfo).Doc("index", "the format as text", "Text format index."),
    Method(5, "SaveConfig", 2, SaveConfig)
        .Doc("file, flag", "True, or False when it failed", "Saves the text-reading settings to a file."),
    Method(6, "LoadConfig", 1, LoadConfig)
        .Doc("file", "True, or False when it failed", "Loads the text-reading settings from a file."),
};

} // namespace

// Binds the tables above to ClassOf::OCR.
extern const ClassBinding kOCRClass = BindClass(ClassOf::OCR, kOcrProperties, kOcrMethods);
