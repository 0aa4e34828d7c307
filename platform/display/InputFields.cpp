// The field editor: the input fields of the terminal (text, numbers, the calculator, dates, a choice
// from a list file, the full-screen text editor). A field is drawn on the screen with its cursor and
// then fed from the session's input like any other wait: `key` steps press keys, `type` steps type
// text (letters reach only fields that take text), `scan` steps read a code into a field that lets
// the reader fill it, `choose` picks a row of a list. An event that comes while a field waits ends it
// with QX_ERR_EVENT and stays queued, as on the device. When no input can come any more the field
// ends as if the clear key were pressed, so an unattended run never enters anything by itself.
#include "display/Display.h"
#include "session/EmulatorState.h"
#include "storage/FileOps.h"
#include "text/TextConvert.h"
#include "session/TimeAndInput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zivov::detail {

namespace {

// The key codes this file reacts to. A field also returns some of them as its result: 13 when
// enter takes the value, 24 when the clear key (or the end of all input) gives up, and 16 when the
// reader fills a string field.
constexpr int kEnter = 13, kTrigger = 16, kUp = 20, kDown = 21, kLeft = 22, kRight = 23, kClear = 24,
              kBackSpace = 25, kF4 = 27;
// Keys that leave a field that lets the operator escape (QX_INPUT_ESCAPE), as they are.
constexpr int kEscapeKeys[] = {kUp, kDown, kLeft, kRight, 14, 15, 17, 18, 19, kF4};

// A linear search of the ten codes above. A field that lets the operator escape returns the escape
// key itself, so the caller can tell which key left. Keys 17 to 19 and F4 also serve as the
// calculator's four operations.
bool IsEscapeKey(int code) {
    for (int k : kEscapeKeys)
        if (k == code) return true;
    return false;
}

// The character a key types: digits, the point and the minus sign; 0 for the other keys.
char KeyCharacter(int code) {
    // Letters never come through here. They reach a field only as typed characters
    // (Input::Character), so a key-only field such as a number field sees just these three signs
    // besides the digits.
    if ((code >= '0' && code <= '9') || code == '.' || code == '-') return static_cast<char>(code);
    return 0;
}

// What ended one wait of a field.
struct Input {
    // Nothing is the default. NextInput returns it when the wait ends without input being ready,
    // and every field then ends as if the clear key were pressed.
    enum Kind { Key, Character, Choice, Answer, Scan, ReaderFailed, Event, Nothing } kind = Nothing;
    int code = 0; // the key, the character (a byte, or lead << 8 | trail), the row, the answer
};

// Waits for the field's next input: a code the reader read for it first, then a key or a typed
// character, a `choose` or `answer` step where the field takes them, then an event.
Input NextInput(zivov::WaitKind kind, bool text, bool scanner) {
    // The text, scanner and wait-kind arguments decide which sources may end this wait. Choices
    // and answers left queued for a wait of another kind stay where they are.
    State& state = GetState();
    bool choices = kind == zivov::WaitKind::Choice;
    bool answers = kind == zivov::WaitKind::Choice || kind == zivov::WaitKind::Date;
    std::optional<int> read;
    // TakeFieldReading consumes the reading, so it is taken once into `read` and kept across later
    // polls. The order of the tests here only says that something is ready; the order of the
    // branches below decides which source wins.
    auto ready = [&] {
        if (scanner && !read) read = TakeFieldReading();
        return read || HasKey() || (choices && !state.choices.empty()) ||
               (answers && !state.answers.empty()) || HasQueuedEvent();
    };
    // Any result but Ready means no input can come any more; the empty Input (kind Nothing) makes
    // the caller end as on the clear key.
    if (WaitForInput({kind, true, true, false, text}, ready, std::nullopt, false) != WaitResult::Ready) return {};
    // A reading of 0 is a successful scan whose data NewestReadData then supplies. Any other value
    // is a failed reading and is passed on as the code.
    if (read) return {*read == 0 ? Input::Scan : Input::ReaderFailed, *read};
    if (HasKey()) {
        int code = TakeKey();
        // Typed characters carry the kTypedCharacter flag. The low 16 bits hold one byte, or lead
        // << 8 | trail for a double-byte character.
        if (code & kTypedCharacter) return {Input::Character, code & 0xFFFF};
        return {Input::Key, code};
    }
    // A `choose` step is consumed only by a list wait (WaitKind::Choice).
    if (choices && !state.choices.empty()) {
        int row = state.choices.front();
        state.choices.pop_front();
        return {Input::Choice, row};
    }
    // Answers are consumed by list and date waits, which map them to enter or clear.
    if (answers && !state.answers.empty()) {
        int answer = state.answers.front();
        state.answers.pop_front();
        return {Input::Answer, answer};
    }
    // Only a queued event is left. It is not taken from the queue here, so the caller returns
    // QX_ERR_EVENT and the event is still there for the next reader.
    return {Input::Event, QX_ERR_EVENT};
}

// Date and list fields treat these three answers as the enter key and every other answer as the
// clear key.
bool PositiveAnswer(int answer) {
    return answer == QX_MB_ANSWER_OK || answer == QX_MB_ANSWER_YES || answer == QX_MB_ANSWER_CONFIRM;
}

std::string CharacterBytes(int code) {
    // A code above 0xFF is a double-byte character, written lead byte first: 0x82A0 gives the
    // bytes 0x82 and 0xA0.
    if (code > 0xFF) return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return std::string(1, static_cast<char>(code));
}

// Byte offsets where the characters of a code page 932 text begin, and the end.
std::vector<size_t> Boundaries(const std::string& text) {
    // A lead byte in the last position counts as a one-byte character, so no offset ever passes
    // the end. Example: a letter, then a lead and a trail byte, gives 0, 1, 3.
    std::vector<size_t> at;
    for (size_t i = 0; i < text.size(); ++i) {
        at.push_back(i);
        if (IsCp932LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ++i;
    }
    at.push_back(text.size());
    return at;
}

// The longest start of `text` of whole characters within `bytes`.
std::string CutToCharacters(const std::string& text, size_t bytes) {
    // The longest run of boundaries at most `bytes` long, so a double-byte character is never
    // split. With boundaries 0, 1, 3 and bytes 2, one byte is kept.
    size_t keep = 0;
    for (size_t b : Boundaries(text))
        if (b <= bytes) keep = b;
    return text.substr(0, keep);
}

// A line of text being edited: the cursor is a byte offset on a character boundary. Until the first
// key, a field that erases its initial text shows it and the first character typed replaces it.
struct LineEditor {
    // The bytes in code page 932, as they go back to the caller's buffer.
    std::string text;
    size_t cursor = 0;
    // Insert refuses any character that would make the text longer than this many bytes.
    size_t maxBytes = QX_INPUT_TEXT_MAX;
    // Set while the initial text is shown only to be replaced. Typing, BS and the number keys
    // clear it; Move keeps the text and ends the state.
    bool erasePending = false;

    // Number fields call this before their own length checks, so the first digit is checked
    // against an empty text rather than the old value.
    void TakeFirstKey() {
        if (erasePending) {
            text.clear();
            cursor = 0;
            erasePending = false;
        }
    }
    // False when the character does not fit.
    bool Insert(const std::string& bytes) {
        // The pending initial text is dropped before the size check, so it never counts against
        // maxBytes.
        TakeFirstKey();
        if (text.size() + bytes.size() > maxBytes) return false;
        text.insert(cursor, bytes);
        cursor += bytes.size();
        return true;
    }
    void BackSpace() {
        // With the initial text still pending, BS erases all of it rather than one character.
        if (erasePending) return TakeFirstKey();
        if (cursor == 0) return;
        // Finds the last boundary before the cursor, so a double-byte character goes whole. With
        // boundaries 0, 1, 3 and the cursor at 3, bytes 1 and 2 are erased and the cursor becomes
        // 1.
        size_t previous = 0;
        for (size_t b : Boundaries(text))
            if (b < cursor) previous = b;
        text.erase(previous, cursor - previous);
        cursor = previous;
    }
    void Move(int direction) {
        // Moving ends the pending erase: the operator has chosen to edit the initial text, not
        // replace it.
        erasePending = false;
        std::vector<size_t> at = Boundaries(text);
        // The cursor moves one character either way and stays put at either end of the text.
        for (size_t i = 0; i < at.size(); ++i) {
            if (at[i] != cursor) continue;
            if (direction < 0 && i > 0) cursor = at[i - 1];
            if (direction > 0 && i + 1 < at.size()) cursor = at[i + 1];
            return;
        }
    }
    void Clear() {
        text.clear();
        cursor = 0;
        erasePending = false;
    }
};

// The part of a line that fits `columns` with the cursor in view, and the cursor's cell in it.
void Window(const std::string& text, size_t cursor, int columns, std::string* shown, int* cell) {
    // `start` is the first boundary at most columns-1 bytes before the cursor, and `cell` counts
    // bytes from there. Example: 50 ASCII bytes, cursor 50, 40 columns: start is 11, 39 bytes are
    // shown, and the cursor is in cell 39.
    std::vector<size_t> at = Boundaries(text);
    size_t start = 0;
    for (size_t b : at) {
        if (b > cursor) break;
        if (cursor - b < static_cast<size_t>(columns)) {
            start = b;
            break;
        }
    }
    std::string rest = text.substr(start);
    *shown = CutToCharacters(rest, static_cast<size_t>(columns));
    *cell = static_cast<int>(cursor - start);
}

// A cell of -1 draws no cursor. The finish lambdas use that for the field's last drawing.
void DrawLine(const QxTextOut& at, bool graphic, const LineEditor& line, int columns, bool cursorShown) {
    std::string shown;
    int cell = 0;
    Window(line.text, line.cursor, columns, &shown, &cell);
    DrawInputField(at, graphic, shown, columns, cursorShown ? cell : -1);
}

// Switches the reader's field reading on for the life of a field that lets the reader fill it.
struct FieldReading {
    // Reading is switched off in the destructor, so every return from StringField ends it. Copies
    // are deleted so that it is switched off exactly once.
    explicit FieldReading(bool on) : on_(on) {
        if (on_) SetFieldReading(true);
    }
    ~FieldReading() {
        if (on_) SetFieldReading(false);
    }
    FieldReading(const FieldReading&) = delete;
    FieldReading& operator=(const FieldReading&) = delete;

  private:
    bool on_;
};

std::string Utf8(const std::string& text) {
    // The lenient conversion is used only for log lines, so bytes that do not convert never stop a
    // field.
    return Cp932ToUtf8Lenient(text);
}

std::string PositionText(const QxTextOut* at) {
    // The call log's picture of a text position, or NULL when none is given.
    return at ? "{" + std::to_string(at->x) + ", " + std::to_string(at->y) + ", " + std::to_string(at->reverse) +
                    ", " + std::to_string(at->font) + ", " + std::to_string(at->multiColumn) + "}"
              : "NULL";
}

// ---- text fields ----

int StringField(char* data, const QxTextOut* at, const QxInputStringSettings* settings, bool graphic,
                bool edit) {
    if (!data || !at || !settings) return kErrArgRange;
    const QxInputStringSettings& s = *settings;
    // 1 to 40 visible columns, and 0 ≤ minLength ≤ maxLength ≤ QX_INPUT_TEXT_MAX bytes. Anything
    // else is refused before anything is drawn.
    if (s.inputAreaSize < 1 || s.inputAreaSize > 40 || s.maxLength < 1 || s.maxLength > QX_INPUT_TEXT_MAX ||
        s.minLength < 0 || s.minLength > s.maxLength)
        return kErrArgRange;
    // Without QX_INPUT_KEYS, digits, typed characters and BS do nothing, but enter, clear and the
    // escape keys still end the field.
    bool keys = s.flags & QX_INPUT_KEYS, scanner = s.flags & QX_INPUT_SCANNER;
    LineEditor line;
    // strnlen stops at QX_INPUT_TEXT_MAX bytes, so an unterminated buffer is not read past that.
    line.text.assign(data, strnlen(data, QX_INPUT_TEXT_MAX));
    line.cursor = line.text.size();
    line.maxBytes = static_cast<size_t>(s.maxLength);
    // Only the non-edit calls without QX_INPUT_KEEP_TEXT replace a non-empty initial text. The
    // edit calls keep it, with the cursor at its end.
    line.erasePending = !edit && !(s.flags & QX_INPUT_KEEP_TEXT) && !line.text.empty();
    Log("input field: \"" + Utf8(line.text) + "\"" + (scanner ? ", the reader may fill it" : "") +
        (keys ? "" : ", keys are not taken"));
    // Lives until StringField returns, keeping the reader's field reading on for the whole wait.
    FieldReading reading(scanner);
    // Each way out draws the field without its cursor and writes the text back NUL-terminated,
    // whatever the result, even on clear or an event.
    auto finish = [&](int result) {
        DrawLine(*at, graphic, line, s.inputAreaSize, false);
        std::memcpy(data, line.text.data(), line.text.size());
        data[line.text.size()] = '\0';
        Log("input field ended: " + std::to_string(result) + " \"" + Utf8(line.text) + "\"");
        return result;
    };
    for (;;) {
        DrawLine(*at, graphic, line, s.inputAreaSize, true);
        Input in = NextInput(zivov::WaitKind::Field, keys, scanner);
        switch (in.kind) {
        // No input can come any more: the field ends as on the clear key, with the current text
        // written back.
        case Input::Nothing: return finish(kClear);
        case Input::Event: return finish(QX_ERR_EVENT);
        case Input::Scan:
            // A good reading replaces the whole text, cut at a character boundary to maxLength
            // bytes, and ends the field at once with 16.
            line.text = CutToCharacters(NewestReadData(), line.maxBytes);
            line.cursor = line.text.size();
            return finish(kTrigger);
        case Input::ReaderFailed:
            // A failed reading ends a scan-only field; a field that takes keys waits on.
            if (!keys) return finish(QX_ERR_BCR_INPUT);
            continue; // the operator may still type, or scan again
        case Input::Choice:
        case Input::Answer: continue;
        case Input::Character:
            // A character that does not fit is dropped and only logged; the field keeps waiting.
            if (keys && !line.Insert(CharacterBytes(in.code))) Log("input field: full");
            continue;
        case Input::Key: break;
        }
        int key = in.code;
        if (char c = KeyCharacter(key); c && keys) {
            if (!line.Insert(std::string(1, c))) Log("input field: full");
        } else if (key == kEnter) {
            // The minimum length is counted in bytes, so a double-byte character counts twice.
            if (line.text.size() < static_cast<size_t>(s.minLength)) return finish(QX_ERR_RANGE_LOWER);
            return finish(kEnter);
        } else if (key == kClear) {
            // The first clear empties a non-empty text and the second ends the field, so ending
            // always takes an empty text.
            if (line.text.empty()) return finish(kClear);
            line.Clear();
        } else if (key == kBackSpace && keys) {
            line.BackSpace();
        } else if (edit && (key == kLeft || key == kRight) && !(s.flags & QX_INPUT_ESCAPE)) {
            line.Move(key == kLeft ? -1 : 1);
        } else if ((s.flags & QX_INPUT_ESCAPE) && IsEscapeKey(key)) {
            return finish(key);
        } else {
            Log("input field: key " + std::to_string(key) + " does nothing here");
        }
    }
}

// The full-screen editor: typed text, BS, the enter key takes it, the clear key gives up.
int Editor(const char* title, char* data, int size) {
    // `size` is the caller's whole buffer, so at most size-1 bytes are edited and one is kept for
    // the NUL.
    if (!data || size < 1) return kErrArgRange;
    LineEditor line;
    line.text.assign(data, strnlen(data, static_cast<size_t>(size)));
    line.cursor = line.text.size();
    line.maxBytes = static_cast<size_t>(size - 1);
    std::string heading = title ? title : "";
    Log("editor: \"" + Utf8(line.text) + "\"");
    for (;;) {
        std::vector<std::string> lines;
        // The text is shown in panel lines of up to 36 bytes each.
        for (size_t i = 0; i < line.text.size(); i += 36)
            lines.push_back(CutToCharacters(line.text.substr(i), 36));
        // An empty text, or a full last line, gets one more line so the underscore cursor has
        // somewhere to go.
        if (lines.empty() || lines.back().size() >= 36) lines.emplace_back();
        // The cursor is drawn at the end because nothing here moves it: Insert and BackSpace
        // always act at the end.
        lines.back() += "_";
        DrawPanelOnScreen(heading, lines);
        Input in = NextInput(zivov::WaitKind::Field, true, false);
        // The panel is closed after each wait and drawn again on the next pass, so it never
        // outlives the editor.
        CloseDialogOnScreen();
        // The editor returns 1 when enter takes the text and 0 otherwise, not a key code. Only
        // enter writes the buffer.
        if (in.kind == Input::Nothing) return 0;
        if (in.kind == Input::Event) return QX_ERR_EVENT;
        if (in.kind == Input::Character) {
            line.Insert(CharacterBytes(in.code));
            continue;
        }
        if (in.kind != Input::Key) continue;
        if (char c = KeyCharacter(in.code)) {
            line.Insert(std::string(1, c));
        } else if (in.code == kBackSpace) {
            line.BackSpace();
        } else if (in.code == kEnter) {
            std::memcpy(data, line.text.data(), line.text.size());
            data[line.text.size()] = '\0';
            Log("editor ended: \"" + Utf8(line.text) + "\"");
            return 1;
        } else if (in.code == kClear) {
            Log("editor cancelled");
            return 0;
        }
    }
}

// ---- numbers ----

// "1234", "-12.5" ... for thousandths shown with `decimals` digits.
std::string NumberText(int64_t value, int decimals) {
    // `value` is in thousandths when decimals is 1 to 3 (Decimals clamps it so). Three places are
    // printed, then cut to `decimals`. Example: -500 with 2 gives "-0.500", cut to "-0.50"; the
    // explicit "-" is needed because `whole` is 0.
    if (decimals <= 0) return std::to_string(value);
    int64_t scale = 1000;
    int64_t whole = value / scale, part = std::llabs(value % scale);
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%03lld", value < 0 && whole == 0 ? "-" : "",
                  static_cast<long long>(whole), static_cast<long long>(part));
    std::string out = text;
    out.resize(out.size() - static_cast<size_t>(3 - decimals));
    return out;
}

// The value of a typed number, in units (integers) or thousandths; nullopt when it is not one yet.
std::optional<int64_t> ParseNumber(const std::string& text, int decimals) {
    // An empty or unfinished text counts as 0, so enter on an empty field takes zero, if the range
    // allows it.
    if (text.empty() || text == "-" || text == "." || text == "-.") return 0;
    bool negative = text[0] == '-';
    int64_t whole = 0, part = 0;
    int partDigits = 0;
    bool point = false;
    // Only digits, one point and a leading minus can reach the text, because the number field
    // inserts nothing else.
    for (size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            point = true;
            continue;
        }
        if (point) {
            part = part * 10 + (c - '0');
            ++partDigits;
        } else if ((whole = whole * 10 + (c - '0')) > 1'000'000'000'000LL) {
            return std::nullopt;
        }
    }
    int64_t value = whole;
    if (decimals > 0) {
        // The fraction is padded to thousandths: "1.5" gives 5 and then 500, so the value is 1500.
        while (partDigits < 3) {
            part *= 10;
            ++partDigits;
        }
        value = whole * 1000 + part;
    }
    return negative ? -value : value;
}

// Runs the calculator on `value` (thousandths): 13 with the result, 24, or QX_ERR_EVENT.
int Calculator(int32_t* value) {
    // The calculator works in doubles on the whole value. `entry` is the number being typed and
    // `pending` the operation waiting for it.
    double accumulator = *value / 1000.0;
    char pending = 0; // the operation waiting for its second number
    std::string entry;
    const char* signs = "+-*/";
    Log("calculator: " + NumberText(*value, 3));
    auto apply = [&]() -> bool {
        // With no operation pending, a typed number replaces the accumulator. With an operation
        // but nothing typed yet, the accumulator is left as it is.
        if (entry.empty() || !pending) {
            if (!entry.empty()) accumulator = std::strtod(entry.c_str(), nullptr);
            return true;
        }
        double operand = std::strtod(entry.c_str(), nullptr);
        switch (pending) {
        case '+': accumulator += operand; break;
        case '-': accumulator -= operand; break;
        case '*': accumulator *= operand; break;
        case '/':
            if (operand == 0) {
                // A division by zero is refused. The callers then clear the entry but keep the
                // pending operation, so another divisor can be typed.
                RefuseInput("Division by zero");
                return false;
            }
            accumulator /= operand;
            break;
        }
        return true;
    };
    for (;;) {
        char shownLine[64];
        // The first line shows the accumulator to three places and the pending operation's sign.
        std::snprintf(shownLine, sizeof shownLine, "%.3f %c", accumulator, pending ? pending : ' ');
        std::vector<std::string> lines{shownLine, (entry.empty() ? std::string("0") : entry) + "_",
                                       "F1 +  F2 -  F3 *  F4 /  ENT ="};
        DrawPanelOnScreen("Calculator", lines);
        Input in = NextInput(zivov::WaitKind::Field, false, false);
        CloseDialogOnScreen();
        if (in.kind == Input::Nothing) return kClear;
        if (in.kind == Input::Event) return QX_ERR_EVENT;
        if (in.kind != Input::Key) continue;
        int key = in.code;
        if (key >= '0' && key <= '9') {
            if (entry.size() < 12) entry += static_cast<char>(key);
        } else if (key == '.') {
            if (entry.find('.') == std::string::npos) entry += entry.empty() ? "0." : ".";
        } else if (key == '-') {
            // Minus toggles the sign of the number being typed.
            entry = !entry.empty() && entry[0] == '-' ? entry.substr(1) : "-" + entry;
        } else if (key == kBackSpace) {
            if (!entry.empty()) entry.pop_back();
        } else if ((key >= 17 && key <= 19) || key == kF4) {
            if (!apply()) {
                entry.clear();
                continue;
            }
            pending = signs[key == kF4 ? 3 : key - 17];
            entry.clear();
        } else if (key == kEnter) {
            if (!apply()) {
                entry.clear();
                continue;
            }
            // The result is rounded to thousandths and clamped into int32, so the stored value
            // never overflows.
            double thousandths = std::round(accumulator * 1000.0);
            *value = static_cast<int32_t>(std::clamp(thousandths, -2147483648.0, 2147483647.0));
            Log("calculator: = " + NumberText(*value, 3));
            return kEnter;
        } else if (key == kClear) {
            // The first clear drops the entry and the operation and goes back to the starting
            // value. With nothing left to clear, the calculator returns 24 and *value is left as
            // it came.
            if (entry.empty() && !pending) return kClear;
            entry.clear();
            pending = 0;
            accumulator = *value / 1000.0;
        }
    }
}

int NumberField(int32_t* value, const QxTextOut* at, const QxInputNumberSettings* settings, bool graphic,
                int decimals) {
    if (!value || !at || !settings) return kErrArgRange;
    const QxInputNumberSettings& s = *settings;
    LineEditor line;
    line.text = NumberText(*value, decimals);
    line.cursor = line.text.size();
    // The shown value is replaced by the first number key unless QX_INPUT_KEEP_TEXT asks to edit
    // it.
    line.erasePending = !(s.flags & QX_INPUT_KEEP_TEXT);
    int columns = s.inputAreaSize;
    // With no width given, the field is as wide as the longer of the formatted limits, at most 40.
    // Example: limits 0 and 99999 with no decimals give 5 columns.
    if (columns <= 0) {
        size_t wide = std::max(NumberText(s.maxValue, decimals).size(), NumberText(s.minValue, decimals).size());
        columns = static_cast<int>(std::min<size_t>(wide, 40));
    }
    Log("number field: " + line.text);
    auto finish = [&](int result) {
        DrawLine(*at, graphic, line, columns, false);
        Log("number field ended: " + std::to_string(result) + " " + NumberText(*value, decimals));
        return result;
    };
    for (;;) {
        DrawLine(*at, graphic, line, columns, true);
        Input in = NextInput(zivov::WaitKind::Field, false, false);
        if (in.kind == Input::Nothing) return finish(kClear);
        if (in.kind == Input::Event) return finish(QX_ERR_EVENT);
        if (in.kind != Input::Key) continue;
        int key = in.code;
        if (key >= '0' && key <= '9') {
            // Taking the first key first means the limits below apply to the new number, not to
            // the value shown before it.
            line.TakeFirstKey();
            size_t point = line.text.find('.');
            // No more fraction digits than `decimals`: with 2 decimals, "1.25" refuses another
            // digit, since 4 - 1 > 2. The whole text is held to 16 bytes.
            if (point != std::string::npos && line.text.size() - point > static_cast<size_t>(decimals)) continue;
            if (line.text.size() < 16) line.Insert(std::string(1, static_cast<char>(key)));
        } else if (key == '.') {
            line.TakeFirstKey();
            if (decimals > 0 && line.text.find('.') == std::string::npos) line.Insert(".");
        } else if (key == '-') {
            line.TakeFirstKey();
            // A minus sign can only start the text, and only when the range allows negative
            // numbers.
            if (line.text.empty() && s.minValue < 0) line.Insert("-");
        } else if (key == kBackSpace) {
            line.BackSpace();
        } else if (key == kEnter) {
            std::optional<int64_t> typed = ParseNumber(line.text, decimals);
            // The limits are compared in units for integers and in thousandths for decimals. A
            // text too large to parse counts as over the upper limit.
            if (!typed || *typed > s.maxValue) return finish(QX_ERR_RANGE_UPPER);
            if (*typed < s.minValue) return finish(QX_ERR_RANGE_LOWER);
            *value = static_cast<int32_t>(*typed);
            // On success the text is rewritten in its normal form before the last drawing, so "5."
            // shows as "5.0".
            line.text = NumberText(*value, decimals);
            return finish(kEnter);
        } else if (key == kClear) {
            if (line.text.empty()) return finish(kClear);
            line.Clear();
        } else if (key == kF4 && (s.flags & QX_INPUT_CALCULATOR)) {
            // The calculator works in thousandths, so an integer field's number is multiplied by
            // 1000 and the result divided back, dropping the fraction. Example: "7" starts at
            // 7000, and a result of 8500 shows as "8".
            std::optional<int64_t> typed = ParseNumber(line.text, decimals);
            int32_t start = static_cast<int32_t>(
                std::clamp<int64_t>(typed.value_or(0) * (decimals > 0 ? 1 : 1000), INT32_MIN, INT32_MAX));
            int answer = Calculator(&start);
            if (answer == QX_ERR_EVENT) return finish(QX_ERR_EVENT);
            // A calculator result only fills the field; the value is not stored until enter is
            // pressed. A cancelled calculator leaves the field as it was.
            if (answer == kEnter) {
                line.text = NumberText(decimals > 0 ? start : start / 1000, decimals);
                line.cursor = line.text.size();
                line.erasePending = false;
            }
        } else if ((s.flags & QX_INPUT_ESCAPE) && IsEscapeKey(key)) {
            return finish(key);
        } else {
            Log("number field: key " + std::to_string(key) + " does nothing here");
        }
    }
}

// ---- dates ----

bool RealDate(int year, int month, int day) {
    using namespace std::chrono;
    // The range check rejects years outside 1970 to 2099. year_month_day::ok then rejects days a
    // month does not have, such as the 29th of February in a year that is not a leap year.
    if (year < 1970 || year > 2099) return false;
    return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                          std::chrono::day{static_cast<unsigned>(day)}}
        .ok();
}

std::string DateText(int year, int month, int day) {
    char text[32];
    // The modulos keep every part within its width, so the text is always the ten bytes YYYY/MM/DD
    // that kDigitAt indexes.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", year % 10000, month % 100, day % 100);
    return text;
}

int DateField(QxInputDateRecord* date, const QxTextOut* at, int step, bool graphic) {
    if (!date || !at || !RealDate(date->year, date->month, date->day)) return kErrArgRange;
    std::string shown = DateText(date->year, date->month, date->day);
    // The byte offsets of the eight digits in YYYY/MM/DD, skipping the slashes at offsets 4 and 7.
    static constexpr size_t kDigitAt[] = {0, 1, 2, 3, 5, 6, 8, 9};
    size_t digit = 0; // the next digit typed overwrites this one
    Log("date field: " + shown);
    auto finish = [&](int result) {
        DrawInputField(*at, graphic, DateText(date->year, date->month, date->day), 10, -1);
        Log("date field ended: " + std::to_string(result) + " " + DateText(date->year, date->month, date->day));
        return result;
    };
    // The typed digits become the date only if they make a real date. Otherwise the input is
    // refused and the display goes back to the last date taken.
    auto take = [&]() -> bool {
        int year = 0, month = 0, day = 0;
        if (std::sscanf(shown.c_str(), "%4d/%2d/%2d", &year, &month, &day) != 3 || !RealDate(year, month, day)) {
            RefuseInput("No such date: " + shown);
            shown = DateText(date->year, date->month, date->day);
            digit = 0;
            return false;
        }
        date->year = static_cast<uint16_t>(year);
        date->month = static_cast<uint16_t>(month);
        date->day = static_cast<uint16_t>(day);
        return true;
    };
    for (;;) {
        DrawInputField(*at, graphic, shown, 10, static_cast<int>(kDigitAt[digit % 8]));
        Input in = NextInput(zivov::WaitKind::Date, false, false);
        if (in.kind == Input::Nothing) return finish(kClear);
        if (in.kind == Input::Event) return finish(QX_ERR_EVENT);
        int key = in.code;
        // An `answer` step acts as enter when it is positive and as clear otherwise. Other non-key
        // inputs are ignored.
        if (in.kind == Input::Answer) key = PositiveAnswer(in.code) ? kEnter : kClear;
        else if (in.kind != Input::Key) continue;
        if (key >= '0' && key <= '9') {
            // A digit overwrites the one at the cursor, and the cursor wraps from the last day
            // digit back to the first year digit.
            shown[kDigitAt[digit]] = static_cast<char>(key);
            digit = (digit + 1) % 8;
        } else if (key == kBackSpace || key == kLeft) {
            // BS and left move back one digit without erasing anything, wrapping from the first
            // digit to the last.
            digit = (digit + 7) % 8;
        } else if (key == kRight) {
            digit = (digit + 1) % 8;
        } else if (key == kUp || key == kDown) {
            // The typed digits are taken first, then the date moves by `step` days. A move that
            // would leave 1970 to 2099 is ignored and the date stays.
            if (!take()) continue;
            using namespace std::chrono;
            sys_days moved = sys_days{year_month_day{std::chrono::year{date->year},
                                                     std::chrono::month{date->month}, std::chrono::day{date->day}}} +
                             days{key == kUp ? step : -step};
            year_month_day next{moved};
            if (!RealDate(static_cast<int>(next.year()), static_cast<int>(static_cast<unsigned>(next.month())),
                          static_cast<int>(static_cast<unsigned>(next.day()))))
                continue; // the calendar ends there
            date->year = static_cast<uint16_t>(static_cast<int>(next.year()));
            date->month = static_cast<uint16_t>(static_cast<unsigned>(next.month()));
            date->day = static_cast<uint16_t>(static_cast<unsigned>(next.day()));
            shown = DateText(date->year, date->month, date->day);
            digit = 0;
        } else if (key == kEnter) {
            if (take()) return finish(kEnter);
        } else if (key == kClear) {
            return finish(kClear);
        } else if (IsEscapeKey(key)) {
            return finish(key);
        }
    }
}

// ---- choices ----

int Choice(const char* fileName, const QxTextOut* at, int separator, int16_t* row, char* data, bool graphic) {
    // The separator must be a single byte other than the line end that splits the file into items.
    if (!fileName || !at || !row || !data || separator <= 0 || separator > 0xFF || separator == '\n')
        return kErrArgRange;
    uint64_t serial = 0;
    int handle = OpenHandle(fileName, "r", &serial);
    // An error from opening or reading the file is returned unchanged; the handle is closed before
    // the read result is checked.
    if (handle < 0) return handle;
    std::string content;
    int code = ReadWholeFile(HandleDescriptor(handle, serial), content);
    CloseHandle(handle, serial);
    if (code < 0) return code;
    std::vector<std::string> items;
    // Each non-empty line is one item with any CR removed, so row numbers count only the non-empty
    // lines.
    ForEachLine(content, [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) items.emplace_back(line);
    });
    if (items.empty()) return QX_ERR_FILE_FORMAT;
    int count = static_cast<int>(items.size());
    // *row is 1-based and clamped into the list: 0 starts on the first item, and 99 in a five-item
    // list starts on the last.
    int selected = std::clamp<int>(*row, 1, count) - 1;
    int columns = 1;
    for (const std::string& item : items)
        columns = std::max(columns, static_cast<int>(std::min<size_t>(item.size(), 40)));
    // As many rows as fit below the field, at most eight; the list scrolls to keep the row chosen in view.
    QxTextOut first = *at;
    // FieldRowsBelow limits the rows drawn, along with the item count and eight.
    int visible = std::min({count, 8, FieldRowsBelow(*at, graphic)});
    Log("list: " + std::to_string(count) + " items from " + Utf8(fileName));
    auto draw = [&](bool active) {
        // Scrolls so a row past the window becomes its last visible row. Example: 20 items, 8
        // visible, row index 10 chosen: top is 3 and rows 3 to 10 are shown.
        int top = std::clamp(selected - visible + 1, 0, count - visible);
        top = std::min(top, selected);
        for (int i = 0; i < visible; ++i) {
            QxTextOut line = first;
            // Graphic fields step down by the font's row height, and text fields by one line.
            line.y = static_cast<int16_t>(first.y + (graphic ? i * FieldRowHeight(first) : i));
            bool mark = active && top + i == selected;
            // The chosen row flips its reverse setting: 2 becomes 1, and any other value becomes
            // 2.
            if (mark) line.reverse = line.reverse == 2 ? 1 : 2;
            DrawInputField(line, graphic, CutToCharacters(items[static_cast<size_t>(top + i)], 40), columns, -1);
        }
    };
    auto finish = [&](int result) {
        *row = static_cast<int16_t>(selected + 1);
        draw(false);
        Log("list ended: " + std::to_string(result) + " row " + std::to_string(selected + 1));
        return result;
    };
    for (;;) {
        draw(true);
        Input in = NextInput(zivov::WaitKind::Choice, false, false);
        if (in.kind == Input::Nothing) return finish(kClear);
        if (in.kind == Input::Event) return finish(QX_ERR_EVENT);
        int key = in.code;
        if (in.kind == Input::Choice) {
            // A `choose` step outside 1..count is ignored. A valid one selects that row and takes
            // it at once, as enter would.
            if (in.code < 1 || in.code > count) {
                Log("list: no row " + std::to_string(in.code) + ", the list still waits");
                continue;
            }
            selected = in.code - 1;
            key = kEnter;
        } else if (in.kind == Input::Answer) {
            key = PositiveAnswer(in.code) ? kEnter : kClear;
        } else if (in.kind != Input::Key) {
            continue;
        }
        if (key == kUp) {
            selected = std::max(selected - 1, 0);
        } else if (key == kDown) {
            selected = std::min(selected + 1, count - 1);
        } else if (key == kEnter) {
            const std::string& item = items[static_cast<size_t>(selected)];
            // The value is the item up to its first separator, or the whole item if it has none,
            // cut at a character boundary to QX_INPUT_TEXT_MAX bytes. Example: "A01,apple" with
            // ',' gives "A01".
            std::string value = CutToCharacters(item.substr(0, item.find(static_cast<char>(separator))),
                                                QX_INPUT_TEXT_MAX);
            std::memcpy(data, value.data(), value.size());
            data[value.size()] = '\0';
            return finish(kEnter);
        } else if (key == kClear || IsEscapeKey(key)) {
            // Clear and the escape keys leave the data buffer untouched and return the key.
            return finish(key);
        }
    }
}

} // namespace

} // namespace zivov::detail

using namespace zivov::detail;

namespace {

// The call log's picture of the string settings, or NULL when none are given.
std::string SettingsText(const QxInputStringSettings* s) {
    return s ? "{" + std::to_string(s->flags) + ", " + std::to_string(s->inputAreaSize) + ", " +
                   std::to_string(s->minLength) + ", " + std::to_string(s->maxLength) + "}"
             : "NULL";
}
// The same for number settings, decimals included.
std::string SettingsText(const QxInputNumberSettings* s) {
    return s ? "{" + std::to_string(s->flags) + ", " + std::to_string(s->inputAreaSize) + ", " +
                   std::to_string(s->decimals) + ", " + std::to_string(s->maxValue) + ", " +
                   std::to_string(s->minValue) + "}"
             : "NULL";
}
std::string ValueText(const int32_t* v) {
    return v ? std::to_string(*v) : "NULL";
}
std::string DateRecordText(const QxInputDateRecord* d) {
    return d ? DateText(d->year, d->month, d->day) : "NULL";
}
std::string DataText(const char* data) {
    return data ? QuoteText(std::string(data, strnlen(data, QX_INPUT_TEXT_MAX)).c_str()) : "NULL";
}
// Decimal fields show 1 to 3 places whatever the settings ask for. Missing settings give 1, and
// NumberField then refuses the call.
int Decimals(const QxInputNumberSettings* s) {
    return s ? std::clamp<int>(s->decimals, 1, 3) : 1;
}

} // namespace

extern "C" {

// The four string calls differ in two switches: the At variants draw at graphic positions, and the
// Edit variants keep the initial text to edit it.
int qxInputString(char* data, QxTextOut* position, const QxInputStringSettings* settings) {
    QX_ENTER(DataText(data), PositionText(position), SettingsText(settings));
    return qxCall.Return(StringField(data, position, settings, false, false));
}

int qxInputStringAt(char* data, QxTextOut* position, const QxInputStringSettings* settings) {
    QX_ENTER(DataText(data), PositionText(position), SettingsText(settings));
    return qxCall.Return(StringField(data, position, settings, true, false));
}

int qxInputStringEdit(char* data, QxTextOut* position, const QxInputStringSettings* settings) {
    QX_ENTER(DataText(data), PositionText(position), SettingsText(settings));
    return qxCall.Return(StringField(data, position, settings, false, true));
}

int qxInputStringEditAt(char* data, QxTextOut* position, const QxInputStringSettings* settings) {
    QX_ENTER(DataText(data), PositionText(position), SettingsText(settings));
    return qxCall.Return(StringField(data, position, settings, true, true));
}

// qxEdit returns 1 when the text is taken and 0 when it is given up, not a key code.
int qxEdit(const char* title, char* data, int size) {
    QX_ENTER(title, DataText(data), size);
    return qxCall.Return(Editor(title, data, size));
}

// Integer fields pass 0 decimals, so the value is compared and stored in whole units.
int qxInputInteger(int32_t* value, QxTextOut* position, const QxInputNumberSettings* settings) {
    QX_ENTER(ValueText(value), PositionText(position), SettingsText(settings));
    return qxCall.Return(NumberField(value, position, settings, false, 0));
}

int qxInputIntegerAt(int32_t* value, QxTextOut* position, const QxInputNumberSettings* settings) {
    QX_ENTER(ValueText(value), PositionText(position), SettingsText(settings));
    return qxCall.Return(NumberField(value, position, settings, true, 0));
}

// Decimal fields hold the value in thousandths, whatever number of places is shown.
int qxInputDecimal(int32_t* value, QxTextOut* position, const QxInputNumberSettings* settings) {
    QX_ENTER(ValueText(value), PositionText(position), SettingsText(settings));
    return qxCall.Return(NumberField(value, position, settings, false, Decimals(settings)));
}

int qxInputDecimalAt(int32_t* value, QxTextOut* position, const QxInputNumberSettings* settings) {
    QX_ENTER(ValueText(value), PositionText(position), SettingsText(settings));
    return qxCall.Return(NumberField(value, position, settings, true, Decimals(settings)));
}

int qxCalc(int32_t* value) {
    QX_ENTER(ValueText(value));
    // Checked here because Calculator reads *value before anything else.
    if (!value) return qxCall.Return(kErrArgRange);
    return qxCall.Return(Calculator(value));
}

// `step` is the number of days that up and down move the date.
int qxInputDate(QxInputDateRecord* date, QxTextOut* position, int step) {
    QX_ENTER(DateRecordText(date), PositionText(position), step);
    return qxCall.Return(DateField(date, position, step, false));
}

int qxInputDateAt(QxInputDateRecord* date, QxTextOut* position, int step) {
    QX_ENTER(DateRecordText(date), PositionText(position), step);
    return qxCall.Return(DateField(date, position, step, true));
}

// `row` is logged only when given; Choice refuses a null row.
int qxChoice(const char* fileName, QxTextOut* position, int separator, int16_t* row, char* data) {
    QX_ENTER(fileName, PositionText(position), separator, row ? std::to_string(*row) : std::string("NULL"));
    return qxCall.Return(Choice(fileName, position, separator, row, data, false));
}

int qxChoiceAt(const char* fileName, QxTextOut* position, int separator, int16_t* row, char* data) {
    QX_ENTER(fileName, PositionText(position), separator, row ? std::to_string(*row) : std::string("NULL"));
    return qxCall.Return(Choice(fileName, position, separator, row, data, true));
}

} // extern "C"
