// Utility: what the script language lacks and every application reaches for: date arithmetic on the
// terminal's calendar, half-width to full-width text, sorting an array, multibyte checks, CRCs,
// hexadecimal text, switching applications and starting programs, and the event-trace setting.
#include "device/Utility.h"

#include "device/Crc.h"
#include "runtime/ClassServices.h"
#include "runtime/Events.h"
#include "printer/PrinterImage.h"
#include "vm/ClassBinding.h"
#include "vm/RuntimeErrors.h"
#include "zivov.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The user-function area: an address the script stores and reads back, and the output text of the
// service entry (which this terminal does not offer, so the text stays empty).
struct UserFunctionArea {
    int32_t address = 0;
    std::string outText;
};
UserFunctionArea gUserFunction;

// eventWatch: 1 or 2, the port the event trace goes to; 0 (or any other value the script stores): none.
int16_t gEventWatch = 0;

constexpr int kMaxHan2ZenInput = 4096;
constexpr int kMaxBinaryBytes = 4096;
constexpr int kMaxHexText = 8192;
constexpr int kMaxMbCheckPosition = 8192;
constexpr int kFailedCheck = -1; // the runtime's own check failed (a bad word, a range)

void ResetUserFunctionArea() {
    gUserFunction = UserFunctionArea{};
}

// ---- properties ----

int GetNothing(MemberCall&) {
    return 0;
}
int SetIgnored(MemberCall&) {
    return 0;
}

int GetEventWatch(MemberCall& call) {
    return ValueSetInt(call.Result(), gEventWatch);
}
int SetEventWatch(MemberCall& call) {
    int32_t port = 0;
    if (int code = ArgReader(call).Int(0, &port); code != 0) return call.Fail(code);
    gEventWatch = static_cast<int16_t>(port);
    return 0;
}

int GetUserFuncAddress(MemberCall& call) {
    return ValueSetInt(call.Result(), gUserFunction.address);
}
int SetUserFuncAddress(MemberCall& call) {
    int32_t address = 0;
    if (int code = ArgReader(call).Int(0, &address); code != 0) return call.Fail(code);
    gUserFunction.address = address;
    return 0;
}

int GetUserFuncOutStr(MemberCall& call) {
    return ValueSetString(call.Result(), gUserFunction.outText.c_str());
}

// ---- dates ----

bool Digits(std::string_view text, size_t from, size_t count, int* out) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    *out = value;
    return true;
}

// A date as "%04d/%02d/%02d" writes it: year in bytes 0-3, month 5-6, day 8-9; the separators are not
// read. A text too short or with other than digits there, or a date the calendar does not have, is
// reported with "util_str2date".
int ReadDate(MemberCall& call, ArgReader& args, int i, QxDate* date) {
    std::string_view text;
    if (int code = args.Text(i, &text); code != 0) return call.Fail(code, "util_str2date");
    int year = 0, month = 0, day = 0;
    if (text.size() < 10 || !Digits(text, 0, 4, &year) || !Digits(text, 5, 2, &month) ||
        !Digits(text, 8, 2, &day))
        return call.Fail(kFailedCheck, "util_str2date");
    *date = QxDate{static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
    if (int code = qxCheckDate(date); code < 0) return call.Fail(code, "util_str2date");
    return 0;
}

int AddDate(MemberCall& call) {
    ArgReader args(call);
    QxDate date{};
    if (int code = ReadDate(call, args, 0, &date); code != 0) return code;
    auto days = call.Int(1);
    if (!days) return days.Failure();
    int result = qxAddDate(&date, *days);
    if (result < 0) return call.Fail(result, "qxAddDate");
    // The calendar ends at 1980/01/01 and 2079/12/31: a date that stopped there is not the answer.
    if (result == QX_DATE_CLAMPED) return call.Fail(kFailedCheck, "qxAddDate");
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.year, date.month, date.day);
    return ValueSetString(call.Result(), text);
}

int DiffDate(MemberCall& call) {
    ArgReader args(call);
    QxDate a{}, b{};
    if (int code = ReadDate(call, args, 0, &a); code != 0) return code;
    if (int code = ReadDate(call, args, 1, &b); code != 0) return code;
    int32_t days = 0;
    if (int result = qxDiffDate(&a, &b, &days); result < 0) return call.Fail(result, "qxDiffDate");
    return ValueSetInt(call.Result(), days);
}

// ---- texts ----

int Han2Zen(MemberCall& call) {
    auto text = call.Text(0);
    if (!text) return text.Failure();
    if (text->size() > kMaxHan2ZenInput) {
        ValueSetFalse(call.Result());
        return call.Note(0, "Proc_Utility");
    }
    char out[2 * kMaxHan2ZenInput + 1]; // every byte can become two
    int length = qxHan2Zen(text->data(), out, sizeof out);
    if (length < 0) return call.Fail(length, "qxHan2Zen");
    return ValueSetStringN(call.Result(), out, static_cast<int16_t>(length));
}

// The pattern of a user-defined character holds the dots of one character of the current screen font.
size_t GaijiPatternBytes(int fontSizeCode) {
    switch (fontSizeCode) {
    case 2:
    case 16:
    case 32: return 64;
    case 3:
    case 24: return 144;
    default: return 36;
    }
}

int SetGaiji(MemberCall& call) {
    auto code = call.Int(0);
    if (!code) return code.Failure();
    auto pattern = call.Text(1);
    if (!pattern) return pattern.Failure();
    if (pattern->size() < GaijiPatternBytes(ScreenService().fontSizeCode())) return 0; // False
    if (qxSetGaiji(*code, pattern->data(), static_cast<int>(pattern->size())) >= 0)
        ValueSetTrue(call.Result());
    return 0;
}

int MbCheck(MemberCall& call) {
    auto text = call.TryText(0);
    if (!text) return call.Fail(text.Failure(), "UTILITY_MBCHECK");
    auto position = call.TryInt(1);
    if (!position) return call.Fail(position.Failure(), "UTILITY_MBCHECK");
    if (*position >= kMaxMbCheckPosition) return call.Fail(kErrType, "UTILITY_MBCHECK");
    int kind = qxCharType(text->data(), *position);
    if (kind < 0) return call.Fail(kind, "UTILITY_MBCHECK");
    return ValueSetInt(call.Result(), kind);
}

// ---- hexadecimal ----

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Bytes from pairs of hexadecimal digits; false at a character that is not a digit.
bool DecodeHex(std::string_view text, size_t bytes, std::string* out) {
    out->resize(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        int high = HexValue(text[2 * i]);
        int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        (*out)[i] = static_cast<char>(high << 4 | low);
    }
    return true;
}

std::string EncodeHex(std::string_view bytes) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (unsigned char c : bytes) {
        text += kHexDigits[c >> 4];
        text += kHexDigits[c & 0xF];
    }
    return text;
}

int Bin2HexChar(MemberCall& call) {
    auto bytes = call.TryText(0);
    if (!bytes) return call.Fail(bytes.Failure(), "UTILITY_BIN2HEXCHAR");
    if (bytes->size() > kMaxBinaryBytes) return call.Fail(kErrType, "UTILITY_BIN2HEXCHAR");
    return ValueSetString(call.Result(), EncodeHex(*bytes).c_str());
}

// An odd last digit has no pair and is left out, as the byte count is the text's length / 2.
int HexChar2Bin(MemberCall& call) {
    auto text = call.TryText(0);
    if (!text) return call.Fail(text.Failure(), "UTILITY_HEXCHAR2BIN");
    if (text->size() > kMaxHexText) return call.Fail(kErrType, "UTILITY_HEXCHAR2BIN");
    std::string bytes;
    if (!DecodeHex(*text, text->size() / 2, &bytes)) return call.Fail(kErrType, "UTILITY_HEXCHAR2BIN");
    return ValueSetStringN(call.Result(), bytes.data(), static_cast<int16_t>(bytes.size()));
}

// ---- CRC ----

// CalcCRC and CalcCRC_HEX: (initial value, data, length, kind, invert). The initial value is the
// register's bytes high first, the result likewise; the _HEX form takes and gives them as hexadecimal
// text. An unknown kind, a short initial value or a length beyond the data sets no result and raises
// nothing: the script sees False.
int CalcCrc(MemberCall& call, bool hex) {
    const char* context = hex ? "Utility:CalcCRC_HEX" : "Utility:CalcCRC";
    ArgReader args(call);
    std::string_view initialText, dataText;
    int32_t length = 0, kind = 0;
    if (int code = args.Text(0, &initialText); code != 0) return call.Fail(code, context);
    if (int code = args.Text(1, &dataText); code != 0) return call.Fail(code, context);
    if (int code = args.Int(2, &length); code != 0) return call.Fail(code, context);
    if (int code = args.Int(3, &kind); code != 0) return call.Fail(code, context);
    if (!CrcKindKnown(kind)) return 0;
    const size_t width = static_cast<size_t>(CrcWidth(kind));
    const size_t digitsPerByte = hex ? 2 : 1;
    if (initialText.size() < width * digitsPerByte) return 0;
    size_t available = dataText.size() / digitsPerByte;
    if (length < 0 || static_cast<size_t>(length) > available) return 0;

    std::string initial(initialText.substr(0, width)), data(dataText.substr(0, static_cast<size_t>(length)));
    if (hex && (!DecodeHex(initialText, width, &initial) ||
                !DecodeHex(dataText, static_cast<size_t>(length), &data)))
        return call.Fail(kErrType, context);
    uint32_t crc = 0;
    for (unsigned char c : initial)
        crc = crc << 8 | c;
    crc = CrcUpdate(kind, crc, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (call.Bool(4)) crc = ~crc;
    std::string result(width, '\0');
    for (size_t i = 0; i < width; ++i)
        result[width - 1 - i] = static_cast<char>(crc >> (8 * i) & 0xFF);
    if (hex) return ValueSetString(call.Result(), EncodeHex(result).c_str());
    return ValueSetStringN(call.Result(), result.data(), static_cast<int16_t>(width));
}

int CalcCrcHex(MemberCall& call) {
    return CalcCrc(call, true);
}
int CalcCrcRaw(MemberCall& call) {
    return CalcCrc(call, false);
}

// ---- Sort ----

// What a sort compares: numbers, or texts as bytes (a number element by its printed form).
struct SortKeys {
    bool numbers = true;
    std::vector<double> number;
    std::vector<std::string> text;
    bool Less(int a, int b) const { return numbers ? number[a] < number[b] : text[a] < text[b]; }
};

// The terminal's quicksort: the pivot is the middle element; the scan from both ends swaps the
// elements on the wrong side, then both halves are sorted. Each item carries the index of its key.
// The smaller half is sorted by recursion and the larger by the loop, so the depth stays logarithmic;
// the bounds checks only matter for keys that do not order (NaN), which stop every scan anyway.
void QuickSort(std::vector<std::pair<Value, int>>& items, int lo, int hi, const SortKeys& keys,
               bool descending) {
    auto before = [&](int a, int b) { return descending ? keys.Less(b, a) : keys.Less(a, b); };
    while (lo < hi) {
        int pivot = items[static_cast<size_t>((lo + hi) / 2)].second;
        int i = lo, j = hi;
        while (i <= j) {
            while (i <= hi && before(items[static_cast<size_t>(i)].second, pivot))
                ++i;
            while (j >= lo && before(pivot, items[static_cast<size_t>(j)].second))
                --j;
            if (i <= j) std::swap(items[static_cast<size_t>(i++)], items[static_cast<size_t>(j--)]);
        }
        if (j - lo < hi - i) {
            QuickSort(items, lo, j, keys, descending);
            lo = i;
        } else {
            QuickSort(items, i, hi, keys, descending);
            hi = j;
        }
    }
}

// A word argument: False (or none) chooses the default; otherwise the text must be one of the two.
// Answers 0 or 1 for the word chosen, -1 for anything else.
int Word(const MemberCall& call, int i, const char* first, const char* second) {
    const Value* v = call.Arg(i);
    if (v == nullptr || v->type == VT_FALSE) return 0;
    int length = 0;
    const char* text = ValueGetString(v, &length);
    if (text == nullptr) return -1;
    std::string_view word(text, static_cast<size_t>(length));
    return word == first ? 0 : word == second ? 1 : -1;
}

int Sort(MemberCall& call) {
    int32_t count = 0;
    Value* cells = call.Arg(0) == nullptr ? nullptr : ValueArrayCells(call.Arg(0), &count);
    if (cells == nullptr) return 0; // not an array: nothing to sort
    int kind = Word(call, 1, "num", "string");
    int order = Word(call, 2, "ascending", "descending");
    if (kind < 0 || order < 0) return kFailedCheck;

    // Every key is read before anything moves, so an element that cannot be compared leaves the array
    // as it was.
    SortKeys keys;
    keys.numbers = kind == 0;
    for (int32_t i = 0; i < count; ++i) {
        if (keys.numbers) {
            double number = 0;
            if (int code = ValueToDouble(&cells[i], &number); code != 0) return call.Fail(code);
            keys.number.push_back(number);
        } else {
            char space[kValueTextMax];
            int length = 0;
            const char* text = ValueGetString(&cells[i], &length);
            if (text == nullptr) {
                if (int code = ValueFormat(&cells[i], space); code != 0) return call.Fail(code);
                text = space;
                length = static_cast<int>(std::char_traits<char>::length(space));
            }
            keys.text.emplace_back(text, static_cast<size_t>(length));
        }
    }
    std::vector<std::pair<Value, int>> items;
    items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        items.emplace_back(cells[i], i);
    QuickSort(items, 0, count - 1, keys, order == 1);
    // The cells only change places: no value is copied or released.
    for (int32_t i = 0; i < count; ++i)
        cells[i] = items[static_cast<size_t>(i)].first;
    return 0;
}

// ---- applications ----

int ChangeApplication(MemberCall& call) { // a number's text lives in the reader's space
    auto program = call.Text(0);
    if (!program) return program.Failure();
    if (qxChangeApplication(program->data()) == 0) ValueSetTrue(call.Result());
    return 0;
}

// Starts a program of the terminal through the platform; the platform answers the one name that ends
// the emulated terminal's session itself. Nothing is ever run on the host.
int StartExe(MemberCall& call) {
    ArgReader args(call);
    std::string_view arguments;
    int32_t mode = 0;
    auto program = call.Text(0);
    if (!program) return program.Failure();
    if (call.Bool(1)) {
        if (int code = args.Text(1, &arguments); code != 0) return call.Fail(code);
    }
    if (call.Bool(2)) {
        if (int code = args.Int(2, &mode); code != 0) return call.Fail(code);
    }
    std::string argumentText(arguments);
    QxStartRequest request{program->data(), argumentText.c_str(), mode};
    if (qxSystemControl(QX_SYS_START_PROGRAM, reinterpret_cast<intptr_t>(&request)) >= 0)
        ValueSetTrue(call.Result());
    return 0;
}

// ---- the rest ----

int Initialize(MemberCall&) {
    ResetUserFunctionArea();
    gEventWatch = 0;
    return 0;
}

int Dmy3(MemberCall& call) {
    auto a = call.Int(0);
    if (!a) return a.Failure();
    auto b = call.Int(1);
    if (!b) return b.Failure();
    auto c = call.Int(2);
    if (!c) return c.Failure();
    (void)qxSetDisplayArea(*a, *b, *c);
    return 0;
}

// Dmy4: the reader's settings dump and its parameter dump, each to the name given or, for False, to
// its default name on drive 2. A file that cannot be written is recorded in the error detail without
// raising (the method's result is False either way); a name that is no text raises before anything
// is written.
int Dmy4(MemberCall& call) {
    ArgReader args(call);
    std::string_view names[2];
    for (int i = 0; i < 2; ++i) {
        if (!call.Bool(i)) continue;
        if (int code = args.Text(i, &names[i]); code != 0) return call.Fail(code);
        // A NUL inside the name would make the platform see a shorter, different name.
        if (names[i].find('\0') != std::string_view::npos) return call.Fail(kErrType);
    }
    (void)ReaderService().writeSettingsDump(names[0].data());
    (void)ReaderService().writeParamDump(names[1].data());
    return 0;
}

int NoAction(MemberCall&) {
    return 0;
}

// The service entry behind reserved argument values is not offered on this terminal: every call only
// clears the user-function area.
int ProcUserFunction(MemberCall&) {
    ResetUserFunctionArea();
    return 0;
}

// The printer's image helpers.
int Dmy1(MemberCall& call) {
    auto bmp = call.Text(0);
    if (!bmp) return bmp.Failure();
    auto out = call.Text(1);
    if (!out) return out.Failure();
    return ValueSetInt(call.Result(), ConvertBmpFile(bmp->data(), out->data()) < 0 ? -1 : 0);
}

int Dmy2(MemberCall& call) {
    auto file = call.Text(0);
    if (!file) return file.Failure();
    auto x = call.Int(1);
    if (!x) return x.Failure();
    auto y = call.Int(2);
    if (!y) return y.Failure();
    return ValueSetInt(call.Result(), PictureFileDot(file->data(), *x, *y));
}

constexpr Member kUtilityProperties[] = {
    Property(0, "retctrl", GetNothing, SetIgnored)
        .Doc("none", "Kept for old programs: reads as nothing, writes are ignored."),
    Property(1, "eventWatch", GetEventWatch, SetEventWatch)
        .Doc("number 0, 1 or 2",
             "The serial port (1 or 2) on which every delivered event is traced; 0 (the default): no trace."),
    Property(2, "userFuncAddress", GetUserFuncAddress, SetUserFuncAddress)
        .Doc("number", "Stored and read back; nothing else uses it."),
    ReadOnlyProperty(3, "userFuncOutStr", GetUserFuncOutStr).Doc("text", "Kept for old programs; read-only."),
};
constexpr Member kUtilityMethods[] = {
    Method(0, "Initialize", 0, Initialize)
        .Doc("", "False", "Sets eventWatch to 0 and clears the user-function area."),
    Method(1, "AddDate", 2, AddDate)
        .Doc("date, days", "the date text \"YYYY/MM/DD\"",
             "The date days later (earlier for a negative number). Dates run from 1980/01/01 to 2079/12/31; "
             "going past them raises an error."),
    Method(2, "DiffDate", 2, DiffDate)
        .Doc("dateA, dateB", "number of days",
             "The days from dateB to dateA: negative when dateA is earlier."),
    Method(3, "Han2Zen", 1, Han2Zen)
        .Doc("text", "the text in full-width characters",
             "Converts half-width characters to full-width ones; texts up to 4096 bytes."),
    Method(4, "Sort", 3, Sort)
        .Doc("array, kind, order", "False",
             "Sorts the array in place; kind \"num\" (or False) or \"string\", order \"ascending\" (or "
             "False) or \"descending\"."),
    Method(5, "SetGaiji", 2, SetGaiji)
        .Doc("code, pattern", "True, or False when refused",
             "Registers a user-defined character: the bitmap pattern for the character code, long enough for "
             "the screen's font."),
    Method(6, "MbCheck", 2, MbCheck)
        .Doc("text, position", "1 single byte, 2 lead byte, 3 trail byte ...",
             "The kind of the byte at the position (from 0) in a multibyte text."),
    Method(7, "ChangeApplication", 1, ChangeApplication)
        .Doc("program", "True, or False when refused", "Ends this application and starts the named one."),
    Method(8, "CalcCRC_HEX", 5, CalcCrcHex)
        .Doc("initial, data, length, kind, invert", "the CRC as hexadecimal text",
             "As CalcCRC, with the initial value and the data written in hexadecimal, two digits a byte."),
    Method(9, "CalcCRC", 5, CalcCrcRaw)
        .Doc("initial, data, length, kind, invert", "the CRC as 2 bytes (4 for kind 2)",
             "A CRC over the first length bytes of data: kind 0 CCITT reflected, 1 CRC-16 (0xA001), 2 "
             "CRC-32, 11/21/31/41 and 12/22/32/42 the 16-bit polynomials straight and reflected; invert "
             "complements the result. Another kind leaves the result unset."),
    Method(10, "Bin2HexChar", 1, Bin2HexChar)
        .Doc("bytes", "hexadecimal text", "Two hexadecimal digits for each byte (up to 4096 bytes)."),
    Method(11, "HexChar2Bin", 1, HexChar2Bin)
        .Doc("text", "the bytes",
             "The bytes that the hexadecimal text (two digits a byte, up to 8192) spells."),
    Method(12, "Dmy1", 2, Dmy1)
        .Doc("BMP file, output file", "0, or -1 when the BMP cannot be used or the output not written",
             "Writes a 1-bit BMP of up to 400 x 400 dots as the printer's picture file (width, height, rows top down, 1 black)."),
    Method(13, "Dmy2", 3, Dmy2)
        .Doc("picture file, x, y", "1 black, 0 white, -1 outside the picture or no picture file",
             "Reads one dot of a picture file Dmy1 wrote."),
    Method(14, "Dmy3", 3, Dmy3).Doc("a, b, c", "False", "Sets the display area of the terminal's screen."),
    Method(15, "Dmy4", 2, Dmy4)
        .Doc("file, file2", "False", "Writes the reader's settings files (False for none)."),
    Method(16, "Dmy5", 0, NoAction).Doc("", "False", "Kept for old programs: does nothing."),
    Method(17, "Dmy6", 0, NoAction).Doc("", "False", "Kept for old programs: does nothing."),
    Method(18, "Dmy7", 0, NoAction).Doc("", "False", "Kept for old programs: does nothing."),
    Method(19, "Dmy8", 0, NoAction).Doc("", "False", "Kept for old programs: does nothing."),
    Method(20, "ProcUserFunction", 5, ProcUserFunction)
        .Doc("a, b, c, text, text2", "False",
             "Reserved service entry of the terminal; clears the user-function area."),
    Method(21, "LoadUserFunction", 1, NoAction).Doc("name", "False", "Kept for old programs: does nothing."),
    Method(22, "StartExe", 3, StartExe)
        .Doc("program, arguments, mode", "True, or False when refused",
             "Starts another program on the terminal."),
};

} // namespace

void ResetUtility() {
    ResetUserFunctionArea();
    gEventWatch = 0;
}

bool EventTraceActive() {
    return gEventWatch == 1 || gEventWatch == 2;
}

// The terminal opens the serial port for the trace here; the emulated terminal's trace ports take
// bytes without being opened.
void EventTraceBegin() {}

// The trace is a debugging aid: a port that refuses it must not disturb the delivery of events.
void EventTraceWrite(const char* bytes, int length) {
    if (EventTraceActive()) (void)qxTraceWrite(gEventWatch, bytes, length);
}

namespace {

// Every start: no trace, and the event loop writes its trace through this class.
void StartUtility() {
    ResetUtility();
    InstallEventTrace({EventTraceActive, EventTraceBegin, EventTraceWrite});
}

} // namespace

extern const ClassBinding kUtilityClass =
    BindClass(ClassOf::Utility, kUtilityProperties, kUtilityMethods, {.lifecycle = {.start = StartUtility}});
