// The terminal's barcode reader. It keeps its settings as numbered property records (what the
// application configures through BCR and the symbology classes) and reads the codes a session offers
// it by those settings, as a real reader would: a symbology that is not enabled, a length outside the
// configured ones or a wrong check digit while checking is on is not read. What is read gets the
// configured header, terminator and character replacement, and waits in one of 16 result slots,
// newest first.
#include "session/EmulatorState.h"
#include "storage/FileOps.h"
#include "session/TimeAndInput.h"
#include "display/Widgets.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>

namespace zivov::detail {

namespace {

// Number of results kept: Keep drops the oldest when a 17th arrives, so valid slot indexes run
// from 0 to 15.
constexpr int kSlots = 16;

// One read code as the application gets it back: data already carries the header, replacement and
// terminator from Dressed, and type is the symbology number from kSymbologies.
struct Result {
    std::string data;
    int type = 0;
};

// One code type of the reader: its number, name, the symbology class whose settings govern it, the
// enable bit and the property that holds its lengths and flags.
struct Symbology {
    int type;
    const char* name;
    const char* setting; // the class the application configures it through
    uint16_t enableBit;
    // property is the record id passed to Record; minOffset and flagsOffset are byte offsets
    // inside that record, read by Refusal with Get16.
    int property;
    int minOffset;   // -1: the record has no lengths
    int flagsOffset; // -1: no flags word
};
// Searched by type in SymbologyOf and by name in ReaderCodeType. JAN and Composite have no length
// words, so Refusal checks JAN lengths by its own fixed rule. OCR (99) has no enable bit or
// property, and Scan refuses it. Type 15 is absent, so SymbologyOf(15) gives null.
constexpr Symbology kSymbologies[] = {
    {1, "JAN", "JAN", QX_SYMBOL_JAN, QX_BCR_JAN, -1, 0},
    {2, "CODE39", "CODE39", QX_SYMBOL_CODE39, QX_BCR_CODE39, 0, 4},
    {3, "EAN128", "EAN128", QX_SYMBOL_EAN128, QX_BCR_EAN128, 0, 4},
    {4, "CODE128", "CODE128", QX_SYMBOL_CODE128, QX_BCR_CODE128, 0, 4},
    {5, "ITF", "ITF", QX_SYMBOL_ITF, QX_BCR_ITF, 0, 4},
    {6, "NW7", "NW7", QX_SYMBOL_NW7, QX_BCR_NW7, 0, 4},
    {7, "CODE93", "CODE93", QX_SYMBOL_CODE93, QX_BCR_CODE93, 0, 4},
    {8, "2of5", "TOF", QX_SYMBOL_TOF, QX_BCR_TOF, 0, -1},
    {9, "COOP", "COOP", QX_SYMBOL_COOP, QX_BCR_COOP, 0, -1},
    {10, "RSS", "RSS", QX_SYMBOL_RSS, QX_BCR_RSS, 0, 4},
    {11, "QR", "QR", QX_SYMBOL_QR, QX_BCR_QR, 0, 4},
    {12, "PDF417", "PDF417", QX_SYMBOL_PDF417, QX_BCR_PDF417, 0, 4},
    {13, "DataMatrix", "DataMatrix", QX_SYMBOL_DATAMATRIX, QX_BCR_DATAMATRIX, 0, 4},
    {14, "Maxi", "Maxi", QX_SYMBOL_MAXI, QX_BCR_MAXI, 0, 4},
    {16, "Composite", "Composite", QX_SYMBOL_COMPOSITE, QX_BCR_COMPOSITE, -1, 0},
    {99, "OCR", "OCR", 0, 0, -1, -1},
};

// Linear search of the table; returns null for any type not listed, such as 0 or 15.
const Symbology* SymbologyOf(int type) {
    for (const Symbology& s : kSymbologies)
        if (s.type == type) return &s;
    return nullptr;
}

// Record sizes of the reader's properties.
int SizeOf(int id) {
    // Record sizes in bytes. 0 marks an id the reader does not know, which the property getters
    // and setters treat as a rejected id.
    switch (id) {
    case QX_BCR_TRIGGER_MODE:
    case QX_BCR_SCAN_TIMEOUT:
    case QX_BCR_DECODE_TIMEOUT:
    case QX_BCR_CONTINUOUS_TIME:
    case QX_BCR_SUCCESS_TIMES:
    case QX_BCR_SCAN_RANGE:
    case QX_BCR_SCAN_TYPE:
    case QX_BCR_FILTER_LEVEL:
    case QX_BCR_INVERSE:
    case QX_BCR_AGC:
    case QX_BCR_REINFORCEMENT:
    case QX_BCR_ENABLE_SYMBOLS:
    case QX_BCR_CODE_LINK:
    case QX_BCR_SCAN_ILLUMINATION:
    case QX_BCR_KZV:
    case QX_BCR_AFFIX_SWITCHES:
    case QX_BCR_FOCUS_MODE:
    case QX_BCR_FOCUS_POS_AF:
    case QX_BCR_FOCUS_POS_FIXED:
    case QX_BCR_EXT_ILLUMINATION_FLAGS:
    case QX_BCR_LIVE_VIEW_DECODING:
    case QX_BCR_EXT_ATTACHMENT:
    case QX_BCR_DISTANCE_LED:
    case QX_BCR_LIGHT_FLAGS:
    case QX_BCR_LASER_MODE:
    case QX_BCR_THREE_D:
    case QX_BCR_OCR_ENABLE_TYPE:
    case QX_BCR_OCR_PATTERN:
    case QX_BCR_OCR_AD_DIGIT:
    case QX_BCR_OCR_DAY_EXIST:
    case QX_BCR_OCR_ONE_DIGIT_MD:
    case QX_BCR_OCR_OUT_FORMAT:
    case QX_BCR_OCR_OUT_SEPARATOR:
    case QX_BCR_OCR_ALERT_FLAGS:
    case QX_BCR_OCR_DISPLAY_ALERT:
    // Two-byte records hold one little-endian word at offset 0, written by SetWord and read by
    // Get16.
    case QX_BCR_REPLACE: return 2;
    case QX_BCR_JAN:
    case QX_BCR_TOF:
    case QX_BCR_COOP:
    // Four-byte records: TOF and COOP hold min and max, and SetLengths drops their flags. JAN
    // keeps its flags word at 0.
    case QX_BCR_COMPOSITE: return 4;
    case QX_BCR_QR:
    case QX_BCR_PDF417:
    case QX_BCR_DATAMATRIX:
    case QX_BCR_MAXI:
    // Six-byte records: min, max and flags words at offsets 0, 2 and 4.
    case QX_BCR_RSS: return 6;
    case QX_BCR_CODE39:
    case QX_BCR_CODE128:
    case QX_BCR_EAN128:
    case QX_BCR_NW7:
    case QX_BCR_ITF:
    case QX_BCR_CODE93:
    // Eight-byte records: min, max and flags like the six-byte ones, plus two more bytes.
    case QX_BCR_OCR_BUZZER_ALERT: return 8;
    case QX_BCR_BRIGHTNESS:
    case QX_BCR_BUZZER_ACTIONS:
    case QX_BCR_BUZZER_ACTIONS + 1:
    case QX_BCR_BUZZER_ACTIONS + 2:
    case QX_BCR_LED_ACTIONS:
    case QX_BCR_LED_ACTIONS + 1:
    case QX_BCR_LED_ACTIONS + 2:
    case QX_BCR_VIBRATION_ACTIONS:
    case QX_BCR_VIBRATION_ACTIONS + 1:
    case QX_BCR_VIBRATION_ACTIONS + 2:
    case QX_BCR_HEADER:
    // Header and terminator: Dressed reads a length word at 0 and at most 8 bytes after it, so 10
    // of the 12 bytes are used.
    case QX_BCR_TERMINATOR: return 12;
    case QX_BCR_FULL_DETECTION: return 84;
    // Format records are kept in ocrFormats by index, not in properties, yet this size governs
    // their copies.
    case QX_BCR_OCR_FORMAT: return QX_OCR_FORMAT_SIZE;
    default: return 0;
    }
}

// All reader state lives in this one global. properties is an ordered map, so qxGetBcrParam walks
// records in ascending id order.
struct ReaderState {
    std::map<int, std::vector<uint8_t>> properties;
    // Byte substitution table, indexed by the unsigned byte value. It is identity after
    // FactorySettings and changes one entry at a time through QX_BCR_REPLACE.
    std::array<uint8_t, 256> replace{};
    // Keyed by the little-endian index held in each record's first two bytes; a second record with
    // the same index overwrites the first.
    std::map<int, std::vector<uint8_t>> ocrFormats;
    std::deque<Result> slots; // newest first
    // Type of the newest kept result; qxBcrInitialize empties the slots but leaves this value.
    int lastType = 0;
    // Set only by qxBcrTrigger. When no blocking wait or field reading is active, Scan,
    // ScanTimeout and ScanError answer by posting events.
    bool triggered = false;
    // True only while qxBcrInput waits; blockingOutcome is what wakes it.
    bool blocking = false;
    std::optional<int> blockingOutcome;
    bool fieldReading = false;         // an input field waits for a code
    std::optional<int> fieldOutcome;   // what the reader did for it: 0 read, or the failure
};

// The single reader instance that every function in this file reads and writes.
ReaderState gReader;

// Little-endian store with no bounds check: value 0x1234 puts 0x34 at offset and 0x12 at offset+1.
// The caller must know the record has offset+1.
void Put16(std::vector<uint8_t>& r, int offset, int value) {
    r[offset] = static_cast<uint8_t>(value & 0xFF);
    r[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}
// Inverse of Put16; the result is always in 0 to 65535.
int Get16(const std::vector<uint8_t>& r, int offset) {
    return r[offset] | (r[offset + 1] << 8);
}

// Finds or creates a zero-filled record sized by SizeOf. std::map nodes never move, so the
// returned reference survives later insertions.
std::vector<uint8_t>& Record(int id) {
    auto it = gReader.properties.find(id);
    if (it == gReader.properties.end())
        it = gReader.properties.emplace(id, std::vector<uint8_t>(SizeOf(id))).first;
    return it->second;
}

void SetWord(int id, int value) {
    Put16(Record(id), 0, value);
}
// Flags are written only when the record has room for them, so for the four-byte TOF and COOP
// records only min and max are stored.
void SetLengths(int id, int min, int max, int flags) {
    std::vector<uint8_t>& r = Record(id);
    Put16(r, 0, min);
    Put16(r, 2, max);
    if (r.size() >= 6) Put16(r, 4, flags);
}

// The settings a reader leaves the factory with.
void FactorySettings() {
    // Clearing first means any record not set below comes back zero-filled on its next Record
    // call.
    gReader.properties.clear();
    const std::pair<int, int> words[] = {
        {QX_BCR_TRIGGER_MODE, 1}, {QX_BCR_SCAN_TIMEOUT, 50}, {QX_BCR_DECODE_TIMEOUT, 10},
        {QX_BCR_CONTINUOUS_TIME, 0}, {QX_BCR_SUCCESS_TIMES, 1}, {QX_BCR_SCAN_RANGE, 0}, {QX_BCR_SCAN_TYPE, 3},
        {QX_BCR_FILTER_LEVEL, 1}, {QX_BCR_INVERSE, 1 | 4}, {QX_BCR_AGC, 20}, {QX_BCR_REINFORCEMENT, 0},
        {QX_BCR_ENABLE_SYMBOLS, 0x1E7F}, {QX_BCR_CODE_LINK, 0}, {QX_BCR_SCAN_ILLUMINATION, 1},
        {QX_BCR_KZV, 0}, {QX_BCR_FOCUS_MODE, 0}, {QX_BCR_FOCUS_POS_AF, 0}, {QX_BCR_FOCUS_POS_FIXED, 0},
        {QX_BCR_LASER_MODE, 3}, {QX_BCR_THREE_D, 3}, {QX_BCR_OCR_ENABLE_TYPE, 1}, {QX_BCR_OCR_PATTERN, 2},
        {QX_BCR_OCR_AD_DIGIT, 3}, {QX_BCR_OCR_DAY_EXIST, 3}, {QX_BCR_OCR_OUT_FORMAT, 1},
        {QX_BCR_OCR_OUT_SEPARATOR, 1},
    };
    for (auto [id, value] : words)
        SetWord(id, value);
    std::vector<uint8_t>& jan = Record(QX_BCR_JAN);
    // JAN's flags word: JAN-13, JAN-8 and UPC-E enabled, with check digit checking on.
    Put16(jan, 0, QX_JAN_JAN13 | QX_JAN_JAN8 | QX_JAN_UPCE | QX_SYMBOL_USE_CD);
    jan[2] = 7;
    jan[3] = 20;
    SetLengths(QX_BCR_CODE39, 1, 48, 0x0000);
    SetLengths(QX_BCR_CODE128, 1, 48, 0x8000 | QX_SYMBOL_INCLUDE_CD);
    SetLengths(QX_BCR_EAN128, 1, 48, 0x8000 | QX_SYMBOL_INCLUDE_CD);
    Record(QX_BCR_EAN128)[6] = 0x1D;
    SetLengths(QX_BCR_NW7, 3, 48, 0x0100);
    SetLengths(QX_BCR_ITF, 4, 48, 0x0000);
    SetLengths(QX_BCR_CODE93, 1, 48, 0x0000);
    SetLengths(QX_BCR_TOF, 3, 48, 0);
    SetLengths(QX_BCR_COOP, 3, 48, 0);
    // Their maximum equals the cap Scan applies to incoming data, so only empty data fails their
    // length check, since min is 1.
    for (int id : {QX_BCR_QR, QX_BCR_PDF417, QX_BCR_DATAMATRIX, QX_BCR_MAXI, QX_BCR_RSS})
        SetLengths(id, 1, QX_BCR_DATA_MAX, 0);
    Record(QX_BCR_COMPOSITE)[2] = 0x1D;
    // With identity mapping, switching QX_AFFIX_REPLACE on changes nothing until entries are set.
    gReader.replace = {};
    for (int i = 0; i < 256; ++i)
        gReader.replace[i] = static_cast<uint8_t>(i);
    gReader.ocrFormats.clear();
}

// Reading when the trigger is on, qxBcrInput is waiting, or an input field called SetFieldReading.
// A focused scanning field is added separately by ReaderReading and Scan.
bool Reading() {
    return gReader.triggered || gReader.blocking || gReader.fieldReading;
}

// ---- check characters ----

const char kCode39Chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
// A character's index is its value in the modulus 16 sum. A to D (16 to 19) count in the sum, but
// only the first 16 can be a check character.
const char kNw7Chars[] = "0123456789-$:/.+ABCD";

// False on empty input, so an empty JAN or ITF code is refused as not digits.
bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digit that makes the weighted sum (3 and 1 from the right) a multiple of 10: JAN, EAN, UPC, ITF.
std::optional<char> Modulus10(std::string_view digits) {
    // Example "123": 3×3 + 2×1 + 1×3 = 14, then (10 − 4) % 10 = 6, so the result is '6'. The outer
    // % 10 turns a sum that is already a multiple of 10 into '0'.
    if (!AllDigits(digits)) return std::nullopt;
    int sum = 0, weight = 3;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, weight = 4 - weight)
        sum += (*it - '0') * weight;
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Sum of the characters' indexes, modulo 43. Example "AB": 10 + 11 = 21, and kCode39Chars[21] is
// 'L'. Lowercase letters are not in the table, so they give nullopt.
std::optional<char> Modulus43(std::string_view text) {
    int sum = 0;
    for (char c : text) {
        // strchr also matches the string's terminating null, so '\0' has to be excluded or it
        // would count as index 43.
        const char* at = c != '\0' ? std::strchr(kCode39Chars, c) : nullptr;
        if (!at) return std::nullopt;
        sum += static_cast<int>(at - kCode39Chars);
    }
    return kCode39Chars[sum % 43];
}

// NW7: start and stop characters (A to D) count with the data; the check character goes before the
// stop character.
std::optional<char> Modulus16(std::string_view text) {
    // Example "A1B": 16 + 1 + 17 = 34, 34 % 16 = 2, (16 − 2) % 16 = 14, which gives '.'.
    int sum = 0;
    for (char c : text) {
        // Lowercase start and stop letters a to d count the same as A to D.
        char u = static_cast<char>(c >= 'a' && c <= 'd' ? c - 32 : c);
        const char* at = u != '\0' ? std::strchr(kNw7Chars, u) : nullptr;
        if (!at) return std::nullopt;
        sum += static_cast<int>(at - kNw7Chars);
    }
    return kNw7Chars[(16 - sum % 16) % 16];
}

bool IsNw7StartStop(char c) {
    return (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd');
}

// The check character of `body` (the data without it) for a code type; nullopt when the type has
// none here or the data cannot carry one.
std::optional<char> CheckCharacter(int type, std::string_view body, std::string_view stop = {}) {
    // Type 1 (JAN) and type 5 (ITF) use modulus 10, type 2 (CODE39) uses modulus 43, and type 6
    // (NW7) uses modulus 16. Every other type gives nullopt, which qxBcrCheckDigit reports as an
    // argument error.
    switch (type) {
    case 1:
    case 5: return Modulus10(body);
    case 2: return Modulus43(body);
    case 6: {
        // For NW7 the body still holds the start character, and the stop character is appended
        // because both count in the sum.
        std::string all(body);
        all += stop;
        return Modulus16(all);
    }
    default: return std::nullopt;
    }
}

// Splits NW7 data into what the check covers and where the check character sits.
struct CheckSplit {
    std::string body; // the data without its check character
    char given = 0;   // the check character present
    std::string stop;
};
// Example NW7 "A123.B": the stop is "B", the given check character is '.', and the body is "A123".
// Stripping the stop needs at least 3 characters, so "AB" keeps its B as the check character.
std::optional<CheckSplit> SplitCheck(int type, std::string_view data) {
    CheckSplit split;
    if (type == 6 && data.size() >= 3 && IsNw7StartStop(data.back())) {
        split.stop = std::string(1, data.back());
        data.remove_suffix(1);
    }
    // At least one body character plus the check character are needed.
    if (data.size() < 2) return std::nullopt;
    split.given = data.back();
    split.body = std::string(data.substr(0, data.size() - 1));
    return split;
}

// ---- reading ----

std::string Describe(const Symbology& s) {
    return std::string(s.name) + " code";
}

// Why the reader does not read this code under its settings; empty when it does.
std::string Refusal(const Symbology& s, std::string& data) {
    // Checks run in this order: enable bit, lengths, ITF digits, then the check character. The
    // first failure's message is returned. On success the data may have been shortened by removing
    // the check character.
    int mask = Get16(Record(QX_BCR_ENABLE_SYMBOLS), 0);
    if ((mask & s.enableBit) == 0)
        return std::string(s.name) + " is not enabled (" + s.setting + ".enable is off)";
    const std::vector<uint8_t>& r = Record(s.property);
    int flags = s.flagsOffset >= 0 ? Get16(r, s.flagsOffset) : 0;
    int length = static_cast<int>(data.size());
    // JAN lengths are fixed. 12 and 13 digits both depend on the JAN-13 flag, and the flag
    // messages come before the length rule, so 10 digits get the length message. The UPC-E flag is
    // not consulted.
    if (s.type == 1) {
        if (!AllDigits(data)) return "a JAN code is digits only";
        if ((length == 13 || length == 12) && !(flags & QX_JAN_JAN13))
            return "JAN-13 codes are not enabled (JAN.enableJAN13 is off)";
        if (length == 8 && !(flags & QX_JAN_JAN8)) return "JAN-8 codes are not enabled (JAN.enableJAN8 is off)";
        if (length != 8 && length != 12 && length != 13) return "a JAN code has 8, 12 or 13 digits";
    } else if (s.minOffset >= 0) {
        // min and max are inclusive: with the factory CODE39 range of 1 to 48, 48 characters are
        // read and 49 are refused.
        int min = Get16(r, s.minOffset), max = Get16(r, s.minOffset + 2);
        if (length < min || length > max)
            return "a " + Describe(s) + " of " + std::to_string(length) +
                   " characters is outside the configured lengths " + std::to_string(min) + " to " +
                   std::to_string(max) + " (" + s.setting + ".min, " + s.setting + ".max)";
    }
    if (s.type == 5 && !AllDigits(data)) return "an ITF code is digits only";
    // Check characters: JAN, CODE39 and ITF check when bit 0 is set; NW7 when bit 0 is set and the
    // check type (bits 4 to 6) is the modulus 16 one. Without "include", the reader drops them.
    bool checks = (s.type == 1 || s.type == 2 || s.type == 5) ? (flags & QX_SYMBOL_USE_CD) != 0
                  : s.type == 6                               ? (flags & (QX_NW7_CHECK_TYPE | QX_SYMBOL_USE_CD)) == QX_SYMBOL_USE_CD
                                                              : false;
    // A missing expected character (too short, or a character outside the alphabet) counts as a
    // wrong check digit, and the message then omits the "should be" part.
    if (checks) {
        std::optional<CheckSplit> split = SplitCheck(s.type, data);
        std::optional<char> expected;
        if (split) expected = CheckCharacter(s.type, split->body, split->stop);
        if (!expected || *expected != split->given) {
            std::string setting = s.type == 6 ? "NW7.typeofCD" : std::string(s.setting) + ".useCD";
            return "the check digit of this " + Describe(s) + " is wrong" +
                   (expected ? " (it should be " + std::string(1, *expected) + ")" : "") + " and " + setting +
                   " makes the reader check it";
        }
        // JAN keeps its check digit. The others drop it unless INCLUDE_CD is set, and NW7 keeps
        // its stop: "A123.B" becomes "A123B".
        if (s.type != 1 && !(flags & QX_SYMBOL_INCLUDE_CD)) data = split->body + split->stop;
    }
    return "";
}

// Header, character replacement and terminator, as configured.
std::string Dressed(const std::string& data) {
    // Builds header, then the data with per-byte replacement, then the terminator, each part only
    // if its switch is on. The result is then cut to QX_BCR_DATA_MAX, which can remove the
    // terminator.
    int switches = Get16(Record(QX_BCR_AFFIX_SWITCHES), 0);
    auto affix = [](int id) {
        const std::vector<uint8_t>& r = Record(id);
        // Clamped so that a stored length above 8 never reads past the 12-byte record.
        int length = std::clamp(Get16(r, 0), 0, 8);
        return std::string(reinterpret_cast<const char*>(r.data() + 2), length);
    };
    std::string out;
    if (switches & QX_AFFIX_HEADER) out += affix(QX_BCR_HEADER);
    for (char c : data)
        out += (switches & QX_AFFIX_REPLACE) ? static_cast<char>(gReader.replace[static_cast<uint8_t>(c)]) : c;
    if (switches & QX_AFFIX_TERMINATOR) out += affix(QX_BCR_TERMINATOR);
    if (out.size() > QX_BCR_DATA_MAX) out.resize(QX_BCR_DATA_MAX);
    return out;
}

// The newest result goes in front, so slot 0 is always the latest read and lastType follows it.
void Keep(Result result) {
    gReader.lastType = result.type;
    gReader.slots.push_front(std::move(result));
    if (gReader.slots.size() > kSlots) gReader.slots.pop_back();
}

// Null for a negative or unfilled index. Pointers stay valid only until the next Keep or slot
// clear.
const Result* Slot(int index) {
    if (index < 0 || index >= static_cast<int>(gReader.slots.size())) return nullptr;
    return &gReader.slots[index];
}

} // namespace

// Clearing the outcome here stops a previous field's result from being taken by the next field.
void SetFieldReading(bool on) {
    gReader.fieldReading = on;
    gReader.fieldOutcome.reset();
}

std::string NewestReadData() {
    const Result* r = Slot(0);
    return r ? r->data : std::string();
}

// Returns the outcome once and clears it; nullopt while the reader has reported nothing yet.
std::optional<int> TakeFieldReading() {
    std::optional<int> outcome = gReader.fieldOutcome;
    gReader.fieldOutcome.reset();
    return outcome;
}

bool ReaderBusy() {
    return Reading();
}

// A full reset: the whole state is replaced and the factory settings are rewritten, unlike
// qxBcrInitialize, which keeps the settings.
void ResetReader() {
    gReader = ReaderState{};
    FactorySettings();
}

} // namespace zivov::detail

using zivov::detail::gReader;

namespace zivov {

// Matches the exact, case-sensitive name, so "2of5" matches but its setting "TOF" does not.
// Unknown names give 0.
int ReaderCodeType(std::string_view name) {
    for (const auto& s : detail::kSymbologies)
        if (name == s.name) return s.type;
    return 0;
}

std::string ReaderCodeName(int type) {
    const detail::Symbology* s = detail::SymbologyOf(type);
    return s ? s->name : "";
}

// Unlike Reading, this also counts a focused field that takes scans.
bool ReaderReading() {
    return detail::Reading() || detail::FocusedFieldScans();
}

// Returns an empty string when the code is read, otherwise the reason it is not. A refused code
// leaves the slots, outcomes and events untouched.
std::string Scan(std::string_view type, std::string_view data) {
    const detail::Symbology* s = detail::SymbologyOf(ReaderCodeType(type));
    if (!s || s->type == 99) return "the reader has no code type '" + std::string(type) + "'";
    // A text field that scans takes the code while it has the focus.
    bool intoField = detail::FocusedFieldScans();
    if (!detail::Reading() && !intoField)
        return "the reader is not reading (BCR.trigger is off and no BCR.Input waits)";
    if (data.size() > static_cast<size_t>(QX_BCR_DATA_MAX)) return "a code holds at most 8192 bytes";
    std::string taken(data);
    // The session says what became of a refused code (a failure, or an ignored offer).
    if (std::string why = detail::Refusal(*s, taken); !why.empty()) return why;
    detail::Result result{detail::Dressed(taken), s->type};
    detail::Log("reader: read " + std::string(s->name) + " \"" + result.data + "\"");
    // The field gets the dressed data, and the result is still kept in a slot.
    if (intoField) detail::ScanIntoFocusedField(result.data);
    detail::Keep(std::move(result));
    // A code taken by a focused field sets no outcome and posts no event.
    if (intoField) return "";
    // Routing priority: a blocking qxBcrInput first, then a waiting field, and only then a posted
    // event.
    if (gReader.blocking)
        gReader.blockingOutcome = 0;
    else if (gReader.fieldReading)
        gReader.fieldOutcome = 0;
    else
        PostEvent(QX_EVENT_READER, QX_EV_SCAN_COMPLETE, 0);
    return "";
}

// Routed like Scan's success, but with no event unless the trigger is on. A focused field gets
// nothing.
void ScanTimeout() {
    detail::Log("reader: time-out");
    if (gReader.blocking)
        gReader.blockingOutcome = QX_BCR_TIMEOUT;
    else if (gReader.fieldReading)
        gReader.fieldOutcome = QX_BCR_TIMEOUT;
    else if (gReader.triggered)
        PostEvent(QX_EVENT_READER, QX_EV_SCAN_TIMEOUT, 0);
}

void ScanError() {
    detail::Log("reader: decode error");
    if (gReader.blocking)
        gReader.blockingOutcome = QX_BCR_ERROR;
    else if (gReader.fieldReading)
        gReader.fieldOutcome = QX_BCR_ERROR;
    else if (gReader.triggered)
        PostEvent(QX_EVENT_READER, QX_EV_SCAN_ERROR, 0);
}

// Returns a copy; unknown ids give an empty vector. A known id that was never set is created
// zero-filled.
std::vector<uint8_t> ReaderProperty(int id) {
    if (detail::SizeOf(id) == 0) return {};
    return detail::Record(id);
}

// Copies the shorter of the two lengths: short input leaves the record's tail unchanged, and long
// input is truncated.
void SetReaderProperty(int id, const std::vector<uint8_t>& record) {
    if (detail::SizeOf(id) == 0) return;
    std::vector<uint8_t>& r = detail::Record(id);
    std::copy_n(record.begin(), std::min(record.size(), r.size()), r.begin());
}

} // namespace zivov

using namespace zivov::detail;

extern "C" int qxBcrPropertySize(int id) {
    return SizeOf(id);
}

// The record buffer must hold SizeOf(id) bytes. For REPLACE, byte 0 is the character asked about
// and byte 1 receives its replacement.
extern "C" int qxGetBcrProperty(int id, void* record) {
    QX_ENTER(id);
    int size = SizeOf(id);
    if (size == 0 || record == nullptr) return qxCall.Return(kErrArgRange);
    auto* bytes = static_cast<uint8_t*>(record);
    if (id == QX_BCR_REPLACE) {
        bytes[1] = gReader.replace[bytes[0]];
        return qxCall.Return(0);
    }
    if (id == QX_BCR_OCR_FORMAT) {
        // The format index comes in the first two bytes, little-endian.
        int index = bytes[0] | (bytes[1] << 8);
        auto it = gReader.ocrFormats.find(index);
        // Zeroing first makes an unknown index come back as an all-zero record; the index bytes
        // are then restored.
        std::memset(bytes, 0, size);
        if (it != gReader.ocrFormats.end()) std::memcpy(bytes, it->second.data(), size);
        bytes[0] = static_cast<uint8_t>(index & 0xFF);
        bytes[1] = static_cast<uint8_t>(index >> 8);
        return qxCall.Return(0);
    }
    // Other ids are copied whole from their record, which is created zero-filled if it was never
    // set.
    std::memcpy(record, Record(id).data(), size);
    return qxCall.Return(0);
}

extern "C" int qxSetBcrProperty(int id, const void* record) {
    QX_ENTER(id);
    int size = SizeOf(id);
    if (size == 0 || record == nullptr) return qxCall.Return(kErrArgRange);
    const auto* bytes = static_cast<const uint8_t*>(record);
    // REPLACE sets a single table entry, the replacement for byte 0.
    if (id == QX_BCR_REPLACE) {
        gReader.replace[bytes[0]] = bytes[1];
        return qxCall.Return(0);
    }
    if (id == QX_BCR_OCR_FORMAT) {
        // Stored under its own index, replacing any earlier record with that index.
        gReader.ocrFormats[bytes[0] | (bytes[1] << 8)].assign(bytes, bytes + size);
        return qxCall.Return(0);
    }
    std::memcpy(Record(id).data(), record, size);
    return qxCall.Return(0);
}

// Initialising stops reading and empties the result slots; the settings stay as the application
// left them (the runtime writes its own defaults afterwards).
extern "C" int qxBcrInitialize(int mode) {
    QX_ENTER(mode);
    // Modes 0 to 2 are accepted and all behave the same. The blocking and field-reading flags,
    // lastType and the settings stay as they are.
    if (mode < 0 || mode > 2) return qxCall.Return(kErrArgRange);
    gReader.slots.clear();
    gReader.triggered = false;
    return qxCall.Return(0);
}

extern "C" int qxBcrTrigger(int on) {
    QX_ENTER(on);
    bool wasOn = gReader.triggered;
    gReader.triggered = on != 0;
    // Logs only on a change; turning the trigger on posts nothing by itself.
    if (wasOn != gReader.triggered) Log(gReader.triggered ? "reader: trigger on" : "reader: trigger off");
    return qxCall.Return(0);
}

extern "C" int qxBcrInput(int16_t* status) {
    QX_ENTER(std::string(status ? "status" : "NULL"));
    // Set before waiting so that Scan, ScanTimeout and ScanError deliver their outcome here rather
    // than as events.
    gReader.blocking = true;
    gReader.blockingOutcome.reset();
    WaitResult waited = WaitForInput(
        {zivov::WaitKind::Scan, false}, [] { return gReader.blockingOutcome.has_value(); }, std::nullopt,
        false);
    // Cleared afterwards so later scans go back to field reading or events. A wait that ends
    // without an outcome counts as a time-out.
    gReader.blocking = false;
    int outcome = waited == WaitResult::Ready ? *gReader.blockingOutcome : QX_BCR_TIMEOUT;
    gReader.blockingOutcome.reset();
    // status is 1 only for a read; the return value is 0 or the failure code.
    if (status) *status = static_cast<int16_t>(outcome == 0 ? 1 : 0);
    return qxCall.Return(outcome);
}

extern "C" int qxBcrGetDataInfo(int index, QxScanResultInfo* info) {
    QX_ENTER(index);
    const Result* r = Slot(index);
    if (!r || !info) return qxCall.Return(QX_BCR_NO_RESULT);
    *info = QxScanResultInfo{};
    info->length = static_cast<uint16_t>(r->data.size());
    info->codeType = static_cast<uint16_t>(r->type);
    info->quality = 100;
    return qxCall.Return(0);
}

extern "C" int qxBcrGetData(int index, char* buffer) {
    QX_ENTER(index);
    const Result* r = Slot(index);
    if (!r || !buffer) return qxCall.Return(QX_BCR_NO_RESULT);
    // No terminator is written; the buffer must hold the data's length, which is also the return
    // value.
    std::memcpy(buffer, r->data.data(), r->data.size());
    return qxCall.Return(static_cast<int>(r->data.size()));
}

extern "C" int qxBcrGetLastType(void) {
    QX_ENTER();
    return qxCall.Return(gReader.lastType);
}

extern "C" int qxGetBcrSymbolMask(void) {
    QX_ENTER();
    return qxCall.Return(Get16(Record(QX_BCR_ENABLE_SYMBOLS), 0));
}

extern "C" int qxBcrCheckDigit(const char* data, int codeType, int mode, char* out) {
    QX_ENTER(data, codeType, mode);
    // Mode 0 computes the check character for data without one. Mode 1 verifies data whose last
    // character, before any NW7 stop, is the check character.
    if (!data || !out || (mode != 0 && mode != 1)) return qxCall.Return(kErrArgRange);
    std::string_view text(data);
    std::optional<char> digit;
    char given = 0;
    if (mode == 0) {
        std::string stop;
        // Here a trailing start/stop letter is taken as the stop once there are 2 characters, so
        // "AB" is treated as start A and stop B.
        if (codeType == 6 && text.size() >= 2 && IsNw7StartStop(text.back())) {
            stop = std::string(1, text.back());
            text.remove_suffix(1);
        }
        digit = CheckCharacter(codeType, text, stop);
    } else if (std::optional<CheckSplit> split = SplitCheck(codeType, text)) {
        digit = CheckCharacter(codeType, split->body, split->stop);
        given = split->given;
    }
    if (!digit) return qxCall.Return(kErrArgRange);
    out[0] = *digit;
    out[1] = '\0';
    // In mode 1 the result is 1 on a mismatch and 0 on a match; out always receives the computed
    // character.
    return qxCall.Return(mode == 1 && given != *digit ? 1 : 0);
}

extern "C" int qxBcrSetSwitch(int on) {
    QX_ENTER(on);
    return qxCall.Return(0);
}

// The emulated reader has no camera image to save.
extern "C" int qxBcrGetPict(const char* name) {
    QX_ENTER(name);
    return qxCall.Return(QX_BCR_NO_RESULT);
}

// Structured-append information of a QR result: this reader reads single symbols (0, 0, 0).
extern "C" int qxBcrGetQRInfo(int index, uint16_t* info) {
    QX_ENTER(index);
    const Result* r = Slot(index);
    // Only results of type 11 (QR) have this information.
    if (!r || r->type != 11 || !info) return qxCall.Return(QX_BCR_NO_RESULT);
    info[0] = info[1] = info[2] = 0;
    return qxCall.Return(0);
}

// The converted form of the newest result is the result itself.
extern "C" int qxBcrGetConvertedLength(void) {
    QX_ENTER();
    const Result* r = Slot(0);
    return qxCall.Return(r ? static_cast<int>(r->data.size()) : 0);
}

extern "C" int qxBcrGetConvertedData(char* buffer, int size) {
    QX_ENTER(size);
    const Result* r = Slot(0);
    // size must leave room for the terminator: a 5-byte result needs a size of at least 6.
    if (!r || !buffer || size <= static_cast<int>(r->data.size())) return qxCall.Return(kErrArgRange);
    std::memcpy(buffer, r->data.data(), r->data.size());
    buffer[r->data.size()] = '\0';
    return qxCall.Return(static_cast<int>(r->data.size()));
}

// Image 3: the settings block's properties in the reader's order, then zeros.
extern "C" int qxGetBcrParam(int number, void* buffer, int size) {
    QX_ENTER(number, size);
    if (number != QX_BCR_PARAM_IMAGE || !buffer || size < QX_BCR_PARAM_IMAGE_SIZE) return qxCall.Return(kErrArgRange);
    std::vector<uint8_t> image;
    // Records with an id below 0x2600 are concatenated in ascending id order, then padded with
    // zeros or cut to the image size.
    for (const auto& [id, record] : gReader.properties)
        if (id < 0x2600) image.insert(image.end(), record.begin(), record.end());
    image.resize(QX_BCR_PARAM_IMAGE_SIZE);
    std::memcpy(buffer, image.data(), QX_BCR_PARAM_IMAGE_SIZE);
    return qxCall.Return(QX_BCR_PARAM_IMAGE_SIZE);
}

namespace {
// This order is the layout of the OCR configuration file, so save and load must share it.
constexpr int kOcrWords[] = {QX_BCR_OCR_ENABLE_TYPE,   QX_BCR_OCR_PATTERN,       QX_BCR_OCR_AD_DIGIT,
                             QX_BCR_OCR_DAY_EXIST,     QX_BCR_OCR_ONE_DIGIT_MD,  QX_BCR_OCR_OUT_FORMAT,
                             QX_BCR_OCR_OUT_SEPARATOR, QX_BCR_OCR_ALERT_FLAGS,   QX_BCR_OCR_DISPLAY_ALERT,
                             QX_BCR_OCR_BUZZER_ALERT};
}

// The OCR configuration file: each OCR property record in a fixed order, then the format records
// (flag 1) as a count and the records.
extern "C" int qxOcrSaveConfig(const char* name, int flag) {
    QX_ENTER(name, flag);
    if (!name) return qxCall.Return(QX_ERR_FILE_NONAME);
    std::string out;
    for (int id : kOcrWords)
        out.append(reinterpret_cast<const char*>(Record(id).data()), SizeOf(id));
    uint16_t count = flag ? static_cast<uint16_t>(gReader.ocrFormats.size()) : 0;
    // The count is written as raw host-order bytes, matching the memcpy in qxOcrLoadConfig.
    out.append(reinterpret_cast<const char*>(&count), 2);
    // Format records are written in ascending index order; with flag 0 the count is 0 and none are
    // written.
    if (flag)
        for (const auto& [index, record] : gReader.ocrFormats)
            out.append(reinterpret_cast<const char*>(record.data()), QX_OCR_FORMAT_SIZE);
    return qxCall.Return(zivov::detail::WriteNamedFile(name, out));
}

extern "C" int qxOcrLoadConfig(const char* name) {
    QX_ENTER(name);
    if (!name) return qxCall.Return(QX_ERR_FILE_NONAME);
    std::string bytes;
    if (int code = zivov::detail::ReadNamedFile(name, bytes)) return qxCall.Return(code);
    size_t need = 2;
    for (int id : kOcrWords)
        need += SizeOf(id);
    // The file must hold every word record plus the count; a shorter file changes nothing.
    if (bytes.size() < need) return qxCall.Return(kErrArgRange);
    size_t at = 0;
    for (int id : kOcrWords) {
        std::memcpy(Record(id).data(), bytes.data() + at, SizeOf(id));
        at += SizeOf(id);
    }
    uint16_t count = 0;
    std::memcpy(&count, bytes.data() + at, 2);
    at += 2;
    // Reads up to count records and stops at a partial trailing record. Existing formats are not
    // cleared: loaded ones overwrite those with the same index.
    for (int i = 0; i < count && at + QX_OCR_FORMAT_SIZE <= bytes.size(); ++i, at += QX_OCR_FORMAT_SIZE) {
        std::vector<uint8_t> record(bytes.begin() + at, bytes.begin() + at + QX_OCR_FORMAT_SIZE);
        gReader.ocrFormats[record[0] | (record[1] << 8)] = record;
    }
    return qxCall.Return(0);
}
