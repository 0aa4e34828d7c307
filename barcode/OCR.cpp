// OCR: the reader's recognition of printed text (dates, mostly). OCR keeps no state of its own:
// every property is a reader property read or written at once, and the per-format character
// patterns travel as pattern texts ("12A^$^?") in both directions.
#include "device/Signals.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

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

constexpr uint32_t kAllDigits = 1023;
constexpr uint32_t kAllLetters = 67108863;
constexpr uint32_t kAllSymbols = 511;
constexpr char kSymbols[] = "-.:/()#*\\"; // bit n for symbol n

#pragma pack(push, 1)
struct OcrPosition {
    uint16_t kind; // 1 a character set, 2 "_", 3 "%"
    uint32_t digits;
    uint32_t letters;
    uint32_t symbols;
};
constexpr int kMaxPositions = 43;
struct OcrFormatInfo {
    uint16_t index;
    uint16_t enabled;
    uint16_t count;
    OcrPosition positions[kMaxPositions];
    uint8_t reserved[4];
};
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

bool ReadWord(int id, int16_t* value) {
    uint8_t record[2] = {};
    if (qxGetBcrProperty(id, record) != 0) return false;
    *value = static_cast<int16_t>(record[0] | (record[1] << 8));
    return true;
}
int WriteWord(int id, int value) {
    uint8_t record[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
    return qxSetBcrProperty(id, record);
}

struct Keyword {
    const char* name;
    int value;
};

// One OCR property: its reader property, its keywords (none: a number or a boolean), and its context.
enum class OcrKind { Number, Keyword, Boolean, AlertBit };
struct OcrProperty {
    int index;
    int id;
    OcrKind kind;
    const Keyword* words;
    int wordCount;
    const char* context;
    int bit; // AlertBit
};
constexpr Keyword kPatternWords[] = {{"string", 1}, {"date", 2}};
constexpr Keyword kAdDigitWords[] = {{"2digit", 1}, {"4digit", 2}, {"both", 3}};
constexpr Keyword kDayExistWords[] = {{"exist", 1}, {"notExist", 2}, {"both", 3}};
constexpr OcrProperty kProperties[] = {
    {0, kEnableType, OcrKind::Number, nullptr, 0, "OCR:enableType", 0},
    {1, kPattern, OcrKind::Keyword, kPatternWords, 2, "OCR:pattern", 0},
    {2, kAdDigit, OcrKind::Keyword, kAdDigitWords, 3, "OCR:addigit", 0},
    {3, kDayExist, OcrKind::Keyword, kDayExistWords, 3, "OCR:dayExist", 0},
    {4, kOneDigitMD, OcrKind::Boolean, nullptr, 0, "OCR:oneDigitMD", 0},
    {6, kDisplayAlert, OcrKind::Boolean, nullptr, 0, "OCR:enableDispOnAlert", 0},
    {7, kAlertFlags, OcrKind::AlertBit, nullptr, 0, "OCR:enableBuzzerOnAlert", 4},
    {8, kAlertFlags, OcrKind::AlertBit, nullptr, 0, "OCR:enableVibrationOnAlert", 2},
    {9, kAlertFlags, OcrKind::AlertBit, nullptr, 0, "OCR:enableLedOnAlert", 1},
};
const OcrProperty* PropertyOf(int index) {
    for (const OcrProperty& p : kProperties)
        if (p.index == index) return &p;
    return nullptr;
}

int GetProperty(MemberCall& call) {
    const OcrProperty* p = PropertyOf(call.Index());
    if (!p) return -1;
    int16_t value = 0;
    if (!ReadWord(p->id, &value)) return 0;
    switch (p->kind) {
    case OcrKind::Number: return ValueSetInt(call.Result(), value);
    case OcrKind::Keyword:
        if (p->id == kPattern) return ValueSetString(call.Result(), value == 2 ? "date" : "string");
        for (int i = 0; i < p->wordCount; ++i)
            if (p->words[i].value == value) return ValueSetString(call.Result(), p->words[i].name);
        return 0;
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
    const Value* v = call.Assigned();
    ArgReader args(call);
    int value = 0;
    switch (p->kind) {
    case OcrKind::Number: {
        int32_t number = 0;
        if (int code = args.Int(0, &number); code != 0) return code;
        if (number < 1 || number > 3) return call.Fail(-1, p->context);
        value = number;
        break;
    }
    case OcrKind::Keyword: {
        std::string_view text;
        if (int code = args.Text(0, &text); code != 0) return call.Fail(-1, p->context);
        int i = 0;
        while (i < p->wordCount && text != p->words[i].name)
            ++i;
        if (i == p->wordCount) return call.Fail(-1, p->context);
        value = p->words[i].value;
        break;
    }
    case OcrKind::Boolean:
    case OcrKind::AlertBit:
        if (v->type != VT_TRUE && v->type != VT_FALSE) return call.Fail(0, p->context);
        value = v->type == VT_TRUE ? 1 : 0;
        if (p->kind == OcrKind::AlertBit) {
            int16_t flags = 0;
            if (!ReadWord(p->id, &flags)) return call.Fail(-1, p->context);
            value = value ? (flags | p->bit) : (flags & ~p->bit);
        }
        break;
    }
    if (int r = WriteWord(p->id, value); r < 0) return call.Fail(r, p->context);
    return 0;
}

int IsAvailable(MemberCall& call) {
    int16_t value = 0;
    if (ReadWord(kEnableType, &value)) ValueSetTrue(call.Result());
    return 0;
}

// ---- outDateFormat: "YYMMDD,/" ----

constexpr const char* kFormats[] = {"YYYYMMDD", "YYYYMM", "YYMMDD", "YYMM"}; // indexes 1 to 4
constexpr char kSeparators[] = {'\0', '/', '.', '-', ' '};                   // indexes 0 to 4

int GetOutDateFormat(MemberCall& call) {
    int16_t format = 1, separator = 0;
    (void)ReadWord(kOutFormat, &format);
    (void)ReadWord(kOutSeparator, &separator);
    if (format < 1 || format > 4) format = 1;
    if (separator < 0 || separator > 4) separator = 0;
    std::string text = std::string(kFormats[format - 1]) + ",";
    if (separator != 0) text += kSeparators[separator];
    return ValueSetString(call.Result(), text.c_str());
}

int SetOutDateFormat(MemberCall& call) {
    constexpr const char* kContext = "OCR:outDateFormat";
    std::string_view text;
    ArgReader args(call);
    if (args.Text(0, &text) != 0) return call.Fail(-1, kContext);
    int format = 0;
    std::string_view rest;
    for (int i = 0; i < 4 && format == 0; ++i) {
        std::string prefix = std::string(kFormats[i]) + ",";
        if (text.substr(0, prefix.size()) == prefix) {
            format = i + 1;
            rest = text.substr(prefix.size());
        }
    }
    int separator = -1;
    if (format != 0 && rest.empty()) separator = 0;
    if (format != 0 && rest.size() == 1)
        for (int i = 1; i <= 4; ++i)
            if (rest[0] == kSeparators[i]) separator = i;
    if (separator < 0) return call.Fail(-1, kContext);
    if (int r = WriteWord(kOutFormat, format); r < 0) return call.Fail(r, kContext);
    if (int r = WriteWord(kOutSeparator, separator); r < 0) return call.Fail(r, kContext);
    return 0;
}

// ---- methods ----

int Initialize(MemberCall&) {
    return 0;
}

bool IsBuzzer(MemberCall& call) {
    std::string_view device;
    ArgReader args(call);
    return args.Text(0, &device) == 0 && device == "buzzer";
}

int SetActionOnAlert(MemberCall& call) {
    if (!IsBuzzer(call)) return call.Fail(-1, "OCR:SetActionOnAlert");
    OcrBuzzerAlert alert{};
    if (qxGetBcrProperty(kBuzzerAlert, &alert) != 0) return 0;
    SignalSettings s = GetSignalSettings(SignalDevice::Buzzer);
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

int SetFormatInfo(MemberCall& call) {
    int32_t index = 0, count = 0;
    std::string_view pattern;
    ArgReader args(call);
    if (int code = args.Int(0, &index); code != 0) return code;
    if (int code = args.Int(2, &count); code != 0) return code;
    if (int code = args.Text(3, &pattern); code != 0) return code;
    for (char c : pattern)
        if (static_cast<unsigned char>(c) >= 0x80) return call.Fail(3, "OCR:SetFormatInfo");
    // The record holds 43 positions: a larger count would describe positions that do not exist.
    if (count < 0 || count > kMaxPositions || index < 0 || index > 0xFFFF) return 0;
    OcrFormatInfo info{};
    info.index = static_cast<uint16_t>(index);
    if (qxGetBcrProperty(kFormatInfo, &info) != 0) return 0;
    info.enabled = args.Truthy(1) ? 1 : 0;
    info.count = static_cast<uint16_t>(count);
    int n = 0;
    for (size_t start = 0; n < count && start <= pattern.size(); ++n) {
        size_t end = pattern.find('^', start);
        if (end == std::string_view::npos) end = pattern.size();
        info.positions[n] = ParsePosition(pattern.substr(start, end - start));
        start = end + 1;
    }
    if (qxSetBcrProperty(kFormatInfo, &info) == 0) ValueSetTrue(call.Result());
    return 0;
}

int GetFormatInfo(MemberCall& call) {
    int32_t index = 0;
    ArgReader args(call);
    if (int code = args.Int(0, &index); code != 0) return code;
    if (index < 0 || index > 0xFFFF) return 0;
    OcrFormatInfo info{};
    info.index = static_cast<uint16_t>(index);
    if (qxGetBcrProperty(kFormatInfo, &info) != 0) return 0;
    char head[24];
    std::snprintf(head, sizeof head, "%d|%d|", info.enabled, info.count);
    std::string text = head;
    if (info.enabled == 1) {
        int count = info.count < kMaxPositions ? info.count : kMaxPositions;
        for (int i = 0; i < count; ++i)
            text += PositionText(info.positions[i]) + "^";
        if (count > 0) text.pop_back();
    }
    return ValueSetString(call.Result(), text.c_str());
}

int SaveConfig(MemberCall& call) {
    std::string_view name;
    ArgReader args(call);
    if (int code = args.Text(0, &name); code != 0) return code;
    const Value* flag = call.Arg(1);
    if (!flag || (flag->type != VT_TRUE && flag->type != VT_FALSE)) return call.Fail(3, "OCR:SaveConfig");
    if (qxOcrSaveConfig(name.data(), flag->type == VT_TRUE ? 1 : 0) == 0) ValueSetTrue(call.Result());
    return 0;
}

int LoadConfig(MemberCall& call) {
    std::string_view name;
    ArgReader args(call);
    if (int code = args.Text(0, &name); code != 0) return code;
    if (qxOcrLoadConfig(name.data()) == 0) ValueSetTrue(call.Result());
    return 0;
}

constexpr Member kOcrProperties[] = {
    Property(0, "enableType", GetProperty, SetProperty),
    Property(1, "pattern", GetProperty, SetProperty),
    Property(2, "adDigit", GetProperty, SetProperty),
    Property(3, "dayExist", GetProperty, SetProperty),
    Property(4, "oneDigitMD", GetProperty, SetProperty),
    Property(5, "outDateFormat", GetOutDateFormat, SetOutDateFormat),
    Property(6, "enableDispOnAlert", GetProperty, SetProperty),
    Property(7, "enableBuzzerOnAlert", GetProperty, SetProperty),
    Property(8, "enableVibrationOnAlert", GetProperty, SetProperty),
    Property(9, "enableLedOnAlert", GetProperty, SetProperty),
    ReadOnlyProperty(10, "isOCRAvailable", IsAvailable),
};
constexpr Member kOcrMethods[] = {
    Method(0, "Initialize", 0, Initialize),
    Method(1, "SetActionOnAlert", 1, SetActionOnAlert),
    Method(2, "GetActionOnAlert", 1, GetActionOnAlert),
    Method(3, "SetFormatInfo", 4, SetFormatInfo),
    Method(4, "GetFormatInfo", 1, GetFormatInfo),
    Method(5, "SaveConfig", 2, SaveConfig),
    Method(6, "LoadConfig", 1, LoadConfig),
};

} // namespace

extern const ClassBinding kOCRClass = BindClass(ClassOf::OCR, kOcrProperties, kOcrMethods);
