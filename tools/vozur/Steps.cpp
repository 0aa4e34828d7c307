// The steps, as one table. Each row reads its arguments, says which waits it fits, and takes effect
// on the emulated terminal through its control surface.
#include "Steps.h"

#include "Assembler.h"

#include "zivov.h"
#include "zivov_network.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace vozur {

namespace {

using zivov::WaitKind;
using zivov::WaitRequest;

// Strips blanks, tabs and carriage returns from both ends. ReadScript opens scripts in binary, so
// a CRLF line arrives as "key ENT\r" and comes out as "key ENT". A text of nothing but those
// characters gives "".
std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Splits on any run of whitespace through stream extraction, so "key  1   ENT" gives three words
// and an empty or blank text gives none.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// A text argument: the rest of the line, or the part between a pair of double quotes around it
// (to keep spaces at its ends).
std::string TextArgument(const std::string& rest) {
    // Takes off exactly one pair of quotes, and only when both ends are quotes. "\" a \"" gives "
    // a ", while a lone "\"" or a quote inside the text stays as written.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') return rest.substr(1, rest.size() - 2);
    return rest;
}

// The whole text must be one number: from_chars takes a leading '-' but no '+' or blanks, so
// "12x", "" and " 3" all fail. A value outside int fails too, as out of range.
bool ParseInt(const std::string& text, int& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end;
}

// The terminal's key names and codes, searched in order.
struct KeyName {
    const char* name;
    int code;
};
// Names are matched exactly, so "ent" is no key. The one-character names for digits, '.' and '-'
// are what let ParseType map a typed character straight to its key.
constexpr KeyName kKeys[] = {
    {"F1", 17},  {"F2", 18}, {"F3", 19}, {".", 46},   {"-", 45},    {"0", 48},    {"1", 49},
    {"2", 50},   {"3", 51},  {"4", 52},  {"5", 53},   {"6", 54},    {"7", 55},    {"8", 56},
    {"9", 57},   {"C", 24},  {"BS", 25}, {"UP", 20},  {"DOWN", 21}, {"LEFT", 22}, {"RIGHT", 23},
    {"TRG", 16}, {"L", 14},  {"R", 15},  {"ENT", 13}, {"F4", 27},   {"SFT", 28}, {"TAB", 9},
};

// Linear search; the first row with the exact name wins, and an unknown name gives nullopt.
std::optional<int> KeyCode(const std::string& name) {
    for (const KeyName& k : kKeys)
        if (name == k.name) return k.code;
    return std::nullopt;
}

// ---- reading arguments ----

std::string ParseKeys(const std::string& rest, StepArgs& args) {
    // Every word must name a key: "key 1 ENT" gives numbers {49, 13}. The first unknown name ends
    // the parse with an error, and ParseStep then drops the step and anything already pushed.
    std::vector<std::string> names = Words(rest);
    if (names.empty()) return "key needs one or more key names (ENT, C, F1, 0 ... 9, TRG ...)";
    for (const std::string& name : names) {
        std::optional<int> code = KeyCode(name);
        if (!code) return "no key is named " + QuoteExcerpt(name);
        args.numbers.push_back(*code);
    }
    return "";
}

// Digits, '.' and '-' are typed by their keys, anywhere keys are taken. Any other character (a letter,
// a sign, a double-byte character) has no key of its own: such a text goes into the input field that
// waits for text, or else into the widget text field with the focus.
std::string ParseType(const std::string& rest, StepArgs& args) {
    // The CP932 check comes first, so a character the terminal cannot show fails at parse time
    // rather than when the step runs.
    args.text = TextArgument(rest);
    if (args.text.empty()) return "type needs a text";
    if (!zivov::Utf8ToCp932(args.text))
        return "type: " + QuoteExcerpt(args.text) + " holds a character the terminal's character set does not have";
    // The loop walks bytes, so each byte of a multibyte UTF-8 character has no key. "type 12.5"
    // gives {49, 50, 46, 53}. "type A1" stops at 'A', clears the codes and sets word to "text",
    // which ParseStep takes as the sign to switch to the text-field kind.
    for (char c : args.text) {
        std::optional<int> code = KeyCode(std::string(1, c));
        if (!code) {
            args.numbers.clear();
            args.word = "text";
            return "";
        }
        args.numbers.push_back(*code);
    }
    return "";
}

// "tap NAME" or "tap X Y".
std::string ParseTap(const std::string& rest, StepArgs& args) {
    std::vector<std::string> words = Words(rest);
    int x = 0, y = 0;
    // The point form needs exactly two integers inside the screen. "tap 5" is one word, so it is
    // read as a widget named "5", and "tap a b" falls through to the usage error.
    if (words.size() == 2 && ParseInt(words[0], x) && ParseInt(words[1], y)) {
        if (x < 0 || x >= QX_SCREEN_WIDTH || y < 0 || y >= QX_SCREEN_HEIGHT)
            return "tap X Y takes a point of the screen: X 0 to 319, Y 0 to 239";
        args.numbers = {x, y};
        return "";
    }
    if (words.size() != 1) return "tap takes a widget's name, or a point X Y";
    // A non-empty word is what marks the widget form; TapStep looks only at whether word is empty.
    args.word = words[0];
    return "";
}

// Exactly one word, so a widget name cannot hold blanks.
std::string ParseWidgetName(const std::string& rest, StepArgs& args) {
    std::vector<std::string> words = Words(rest);
    if (words.size() != 1) return "focus takes a widget's name";
    args.word = words[0];
    return "";
}

// "select N" (a row of the list with the focus) or "select R C" (a cell of the grid with the focus).
std::string ParseSelect(const std::string& rest, StepArgs& args) {
    std::vector<std::string> words = Words(rest);
    // Each word is checked as a non-negative integer before the count is checked. One number means
    // a list row and two mean a grid cell (SelectStep branches on the count); three fail.
    for (const std::string& w : words) {
        int n = 0;
        if (!ParseInt(w, n) || n < 0) return "select takes a row N, or a cell ROW COLUMN (from 0)";
        args.numbers.push_back(n);
    }
    if (words.empty() || words.size() > 2) return "select takes a row N, or a cell ROW COLUMN (from 0)";
    return "";
}

// "expect-widget NAME PROPERTY VALUE": the value is the rest of the line.
std::string ParseExpectWidget(const std::string& rest, StepArgs& args) {
    // Rest is trimmed, so the name starts at 0, and searching from its length finds the property
    // that follows. "expect-widget Name text  hello world" gives word "Name" and text "text\nhello
    // world". With no value, the expected value is the empty string.
    std::vector<std::string> words = Words(rest);
    if (words.size() < 2) return "expect-widget takes a widget's name, a property and the value";
    args.word = words[0];
    size_t at = rest.find(words[1], words[0].size());
    args.text = words[1];
    std::string value = Trim(rest.substr(at + words[1].size()));
    args.numbers.clear();
    // The property and the value travel together: "PROPERTY\nVALUE".
    args.text += "\n" + TextArgument(value);
    return "";
}

std::string ParseAnswer(const std::string& rest, StepArgs& args) {
    // The match is exact and lowercase, so "Yes" or "ok " fails. The answer code pushed is what
    // AnswerQuestion receives.
    static const std::pair<const char*, int> answers[] = {{"yes", QX_MB_ANSWER_YES},
                                                          {"no", QX_MB_ANSWER_NO},
                                                          {"ok", QX_MB_ANSWER_OK},
                                                          {"cancel", QX_MB_ANSWER_CANCEL}};
    for (const auto& [word, answer] : answers) {
        if (rest == word) {
            args.numbers.push_back(answer);
            return "";
        }
    }
    return "answer takes yes, no, ok or cancel";
}

std::string ParseChoose(const std::string& rest, StepArgs& args) {
    // Only 0 to 99 is checked here. Whether the number is one the dialog offers is left to Choose,
    // which knows the wait.
    int n = 0;
    if (!ParseInt(rest, n) || n < 0 || n > 99)
        return "choose takes a number: the menu item (1 to 16) or the level";
    args.numbers.push_back(n);
    return "";
}

std::string ParseCradle(const std::string& rest, StepArgs& args) {
    // on is stored as 1 and off as 0; Cradle tests for non-zero.
    if (rest != "on" && rest != "off") return "cradle takes on or off";
    args.numbers.push_back(rest == "on" ? 1 : 0);
    return "";
}

std::string ParseBattery(const std::string& rest, StepArgs& args) {
    // The level is stored as given, from 0 to 100 inclusive.
    int n = 0;
    if (!ParseInt(rest, n) || n < 0 || n > 100) return "battery takes a level from 0 to 100";
    args.numbers.push_back(n);
    return "";
}

std::string ParseLink(const std::string& rest, StepArgs& args) {
    // The condition's index (0 to 3) is stored, and LinkStep's array must keep this order. A zero
    // from LinkCodeOfWord means an unknown kind. "link down lan" gives {1, the code for lan}.
    static const char* const kConditions[] = {"up", "down", "out-of-range", "refused"};
    std::vector<std::string> words = Words(rest);
    const char* usage = "link takes up, down, out-of-range or refused and a link kind (adhoc, infra, spp, ppp, lan, modem, modem-ppp)";
    if (words.size() != 2) return usage;
    int condition = -1;
    for (int i = 0; i < 4; ++i)
        if (words[0] == kConditions[i]) condition = i;
    int link = zivov::LinkCodeOfWord(words[1]);
    if (condition < 0 || link == 0) return usage;
    args.numbers = {condition, link};
    return "";
}

// The receive level is stored as given, from 0 to 100 inclusive.
std::string ParseSignal(const std::string& rest, StepArgs& args) {
    int n = 0;
    if (!ParseInt(rest, n) || n < 0 || n > 100) return "signal takes a receive level from 0 to 100";
    args.numbers.push_back(n);
    return "";
}

// bt-device ADDR NAME: the name is the rest of the line (quotes keep spaces at its ends).
std::string ParseBluetoothDevice(const std::string& rest, StepArgs& args) {
    // The address runs up to the first blank and the name is the trimmed rest with quotes taken
    // off. The address must be exactly 12 hex digits in either case, and the name's length is
    // counted in bytes of its UTF-8, so 32 multibyte characters can be too long.
    size_t space = rest.find_first_of(" \t");
    args.word = rest.substr(0, space);
    args.text = space == std::string::npos ? "" : TextArgument(Trim(rest.substr(space)));
    bool hex = args.word.size() == 12 && std::all_of(args.word.begin(), args.word.end(), [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c)) != 0;
               });
    if (!hex || args.text.empty() || args.text.size() > 32)
        return "bt-device takes an address of 12 hexadecimal digits and a name of 1 to 32 bytes";
    return "";
}

// The digits must touch the unit: "500 ms" leaves the unit " ms", which matches none. A bare
// number has no unit and fails. Too many digits overflow from_chars and fail.
std::string ParseWait(const std::string& rest, StepArgs& args) {
    static const std::pair<const char*, int64_t> units[] = {
        {"ms", 1}, {"s", 1000}, {"min", 60000}, {"h", 3600000}};
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
        ++digits;
    std::string unit = rest.substr(digits);
    int64_t count = 0;
    const char* begin = rest.data();
    auto [ptr, ec] = std::from_chars(begin, begin + digits, count);
    for (const auto& [name, scale] : units) {
        // A week of terminal time is as long as any session needs.
        if (digits > 0 && ec == std::errc{} && unit == name && count <= 7 * 24 * 3600000LL / scale) {
            args.ms = count * scale;
            return "";
        }
    }
    return "wait takes a duration such as 500ms, 2s, 5min or 1h (at most a week)";
}

// Exactly three integers, each of either sign. They are passed to PostEvent in the order MSG, EV,
// SUB.
std::string ParseEvent(const std::string& rest, StepArgs& args) {
    std::vector<std::string> words = Words(rest);
    if (words.size() != 3) return "event takes three numbers: MSG EV SUB";
    for (const std::string& w : words) {
        int n = 0;
        if (!ParseInt(w, n)) return "event takes three numbers: " + QuoteExcerpt(w) + " is not one";
        args.numbers.push_back(n);
    }
    return "";
}

// in is stored as 1 and out as 0; MoveCard tests for non-zero.
std::string ParseCard(const std::string& rest, StepArgs& args) {
    if (rest != "in" && rest != "out") return "card takes in or out";
    args.numbers.push_back(rest == "in" ? 1 : 0);
    return "";
}

// Only the text is kept; Expect looks for it as a substring, so quotes are needed only to keep
// blanks at its ends.
std::string ParseText(const std::string& rest, StepArgs& args) {
    args.text = TextArgument(rest);
    return args.text.empty() ? "expect needs a text" : "";
}

// Any integer, 0 included. ExpectError then passes only when nothing is pending.
std::string ParseErrorNumber(const std::string& rest, StepArgs& args) {
    int n = 0;
    if (!ParseInt(rest, n)) return "expect-error takes a run-time error number";
    args.numbers.push_back(n);
    return "";
}

// This is ParseNone with expect-end's own message: anything after the step's name fails it.
std::string ParseNothing(const std::string& rest, StepArgs&) {
    return rest.empty() ? "" : "expect-end takes nothing after it";
}

// "scan TYPE DATA": the reader's code type name, then the data (the rest of the line).
std::string ParseScan(const std::string& rest, StepArgs& args) {
    // The type is taken up to the first blank and the data is the rest, with quotes taken off. OCR
    // is refused even when ReaderCodeType knows it, and a zero from ReaderCodeType means an
    // unknown type. Both scan and scan? share this parse.
    size_t space = rest.find_first_of(" \t");
    if (space == std::string::npos) return "scan takes a code type and the data: scan JAN 4901234567894";
    args.word = rest.substr(0, space);
    args.text = TextArgument(Trim(rest.substr(space)));
    if (zivov::ReaderCodeType(args.word) == 0 || args.word == "OCR")
        return "the reader has no code type " + QuoteExcerpt(args.word) +
               " (JAN, CODE39, EAN128, CODE128, ITF, NW7, CODE93, 2of5, COOP, RSS, QR, PDF417, DataMatrix, "
               "Maxi, Composite)";
    if (args.text.empty()) return "scan needs the data after the code type";
    return "";
}

// A relative file is later resolved beside the script by ParseStep.
std::string ParseFile(const std::string& rest, StepArgs& args) {
    args.text = TextArgument(rest);
    return args.text.empty() ? "scan-image needs a picture file (PNG or JPEG)" : "";
}

// The steps with no arguments (the scan outcomes, screen and help) fail on any trailing text.
std::string ParseNone(const std::string& rest, StepArgs&) {
    return rest.empty() ? "" : "this step takes nothing after it";
}

// Like scan-image's file, a relative name is made relative to the script's directory by ParseStep.
std::string ParseScreenshotFile(const std::string& rest, StepArgs& args) {
    args.text = TextArgument(rest);
    return args.text.empty() ? "screenshot needs a file name (FILE.png)" : "";
}

// ---- which waits a step fits ----

bool KeysFit(const WaitRequest& r) {
    // Keys fit any wait that takes them, as long as the application has not ended.
    return r.keys && r.kind != WaitKind::Ended;
}
// Every dialog takes an answer: a question its button, a menu or level dialog ok (the item or
// level shown) or cancel, the calendar ok or cancel.
bool QuestionFits(const WaitRequest& r) {
    return r.kind == WaitKind::Question || r.kind == WaitKind::Choice || r.kind == WaitKind::Date;
}
// Only a menu or level dialog takes a number; the calendar and questions take answer only.
bool ChoiceFits(const WaitRequest& r) {
    return r.kind == WaitKind::Choice;
}
// Fits every wait except the ended application. It is used by steps that change the terminal's
// surroundings rather than answer the wait.
bool WaitingFits(const WaitRequest& r) {
    return r.kind != WaitKind::Ended;
}
bool EventFits(const WaitRequest& r) {
    // Besides waits for an event or a sleep, any wait whose events flag is set takes a posted
    // event.
    return r.kind == WaitKind::Event || r.kind == WaitKind::Sleep || r.events;
}
// A code is read while a blocking read waits, or in the background while the trigger is on.
bool ScanFits(const WaitRequest& r) {
    return r.kind == WaitKind::Scan ||
           ((r.kind == WaitKind::Event || r.kind == WaitKind::Sleep || r.kind == WaitKind::Field) &&
            zivov::ReaderReading());
}
// Used by the checks and by the screenshot, screen and help steps, which also run after the
// application has ended.
bool AlwaysFits(const WaitRequest&) {
    return true;
}

// ---- taking the steps ----

std::string PressKeys(const StepArgs& args, StepContext&) {
    // Presses the codes in parse order; this serves both key and a type whose characters all have
    // keys.
    for (int code : args.numbers)
        zivov::PressKey(code);
    return "";
}

// Text without keys of its own: the input field that waits for text takes it; otherwise the widget
// text field with the focus does.
std::string TypeText(const StepArgs& args, StepContext& context) {
    // ParseType has already checked the conversion, so value_or only guards. A wait for text takes
    // the text directly; otherwise the focused widget field must accept it, or the step fails.
    std::string cp932 = zivov::Utf8ToCp932(args.text).value_or("");
    if (context.Waiting().text) {
        zivov::TypeText(cp932);
        return "";
    }
    if (!zivov::TypeIntoFocusedField(cp932))
        return "no text field takes " + QuoteExcerpt(args.text) + " (keys type digits, '.' and '-')";
    return "";
}

std::string Answer(const StepArgs& args, StepContext&) {
    // numbers[0] is the QX_MB_ANSWER code chosen by ParseAnswer.
    zivov::AnswerQuestion(args.numbers.at(0));
    return "";
}

// A number the dialog does not offer would only be logged and ignored by the terminal, and the
// session would go on as if the script had said what it meant: the script fails instead.
std::string Choose(const StepArgs& args, StepContext& context) {
    // The range counts as known only when lastChoice >= firstChoice; otherwise the number is
    // passed on unchecked. If the dialog offers 1 to 5, "choose 7" fails with "there is no choice
    // 7: the dialog shown offers 1 to 5".
    const WaitRequest& waiting = context.Waiting();
    int number = args.numbers.at(0);
    bool known = waiting.lastChoice >= waiting.firstChoice;
    if (known && (number < waiting.firstChoice || number > waiting.lastChoice))
        return "there is no choice " + std::to_string(number) + ": the dialog shown offers " +
               std::to_string(waiting.firstChoice) + " to " + std::to_string(waiting.lastChoice);
    zivov::Choose(number);
    return "";
}

std::string Cradle(const StepArgs& args, StepContext&) {
    // The flag from ParseCradle: 1 for on, 0 for off.
    zivov::SetCradle(args.numbers.at(0) != 0);
    return "";
}

std::string Battery(const StepArgs& args, StepContext&) {
    // The 0 to 100 level from ParseBattery is passed straight through.
    zivov::SetBatteryLevel(args.numbers.at(0));
    return "";
}

std::string LinkStep(const StepArgs& args, StepContext&) {
    static const zivov::LinkCondition kConditions[] = {zivov::LinkCondition::Up, zivov::LinkCondition::Down,
                                                       zivov::LinkCondition::OutOfRange, zivov::LinkCondition::Refused};
    // numbers[0] is ParseLink's index into its word list, and it indexes this array, so the two
    // must list the conditions in the same order; numbers[1] is the link code.
    zivov::SetLinkCondition(args.numbers.at(1), kConditions[args.numbers.at(0)]);
    return "";
}

std::string SignalStep(const StepArgs& args, StepContext&) {
    // The 0 to 100 level from ParseSignal is passed straight through.
    zivov::SetReceiveLevel(args.numbers.at(0));
    return "";
}

std::string BluetoothDeviceStep(const StepArgs& args, StepContext&) {
    // A false from AddBluetoothDevice fails the step with the message about nine devices being in
    // range.
    if (!zivov::AddBluetoothDevice(args.word, args.text)) return "nine Bluetooth devices are already in range";
    return "";
}

std::string Wait(const StepArgs& args, StepContext&) {
    // args.ms was capped at a week by ParseWait.
    zivov::PassTime(args.ms);
    return "";
}

std::string PostEvent(const StepArgs& args, StepContext&) {
    const std::vector<int>& n = args.numbers;
    // A refused event is only logged; the step still succeeds.
    if (!zivov::PostEvent(n.at(0), n.at(1), n.at(2)))
        zivov::LogSession("the event was not queued (its mode is disabled, or the queue is full)");
    return "";
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string ScanCode(const StepArgs& args, StepContext&) {
    // Any non-empty reason from Scan fails the step, in contrast to OfferCode, which only logs it.
    std::string why = zivov::Scan(args.word, args.text);
    return why.empty() ? "" : "the reader did not read " + args.word + " " + Quoted(args.text) + ": " + why;
}

// A code the application may have configured away: not reading it is what a real reader does.
std::string OfferCode(const StepArgs& args, StepContext&) {
    // Scan's reason is only logged here, so the step succeeds whether or not the code was read.
    std::string why = zivov::Scan(args.word, args.text);
    if (!why.empty())
        zivov::LogSession("the reader ignored " + args.word + " " + Quoted(args.text) + ": " + why);
    return "";
}

std::string ScanPicture(const StepArgs& args, StepContext&) {
    // A picture that cannot be decoded is logged and turned into a reader decode error, and the
    // step succeeds. A decoded code that Scan refuses fails the step instead.
    zivov::DecodedPicture picture = zivov::DecodePicture(args.text);
    if (!picture.problem.empty()) {
        zivov::LogSession("reader: " + args.text + ": " + picture.problem);
        zivov::ScanError();
        return "";
    }
    std::string why = zivov::Scan(picture.type, picture.data);
    return why.empty() ? ""
                       : "the reader did not read the " + picture.type + " code " + Quoted(picture.data) +
                             " of " + args.text + ": " + why;
}

std::string ScanTimeout(const StepArgs&, StepContext&) {
    // Delivers a read that gave up; it never fails the step.
    zivov::ScanTimeout();
    return "";
}

std::string ScanError(const StepArgs&, StepContext&) {
    // Delivers a failed decode; it never fails the step.
    zivov::ScanError();
    return "";
}

std::string MoveCard(const StepArgs& args, StepContext&) {
    // Sets the slot, then logs which way the card moved.
    bool in = args.numbers.at(0) != 0;
    zivov::SetCardInserted(in);
    zivov::LogSession(in ? "the memory card is in (drive 3)" : "the memory card is out");
    return "";
}


// A handle above zero means the name was found. The handle is written even when the lookup fails.
std::string NamedWidget(const std::string& name, int* handle) {
    *handle = zivov::WidgetHandle(name);
    return *handle > 0 ? "" : "no widget is named '" + name + "'";
}

std::string TapStep(const StepArgs& args, StepContext&) {
    // An empty word means the point form from ParseTap, and Tap's own problem text is returned as
    // it is.
    if (args.word.empty()) return zivov::Tap(args.numbers.at(0), args.numbers.at(1));
    int handle = 0;
    if (std::string problem = NamedWidget(args.word, &handle); !problem.empty()) return problem;
    std::string problem = zivov::TapWidget(handle);
    return problem.empty() ? "" : "tap " + args.word + ": " + problem;
}

std::string FocusStep(const StepArgs& args, StepContext&) {
    int handle = 0;
    if (std::string problem = NamedWidget(args.word, &handle); !problem.empty()) return problem;
    std::string problem = zivov::FocusWidget(handle);
    return problem.empty() ? "" : "focus " + args.word + ": " + problem;
}

std::string SelectStep(const StepArgs& args, StepContext&) {
    // One number selects a row of the focused list and two select a cell of the focused grid, as
    // ParseSelect allowed.
    return args.numbers.size() == 1 ? zivov::SelectItem(args.numbers[0])
                                    : zivov::SelectCell(args.numbers.at(0), args.numbers.at(1));
}

std::string ExpectWidget(const StepArgs& args, StepContext&) {
    int handle = 0;
    if (std::string problem = NamedWidget(args.word, &handle); !problem.empty()) return problem;
    // The split is at the first newline, and the property cannot hold one because it came from
    // Words.
    size_t split = args.text.find('\n');
    std::string property = args.text.substr(0, split), expected = args.text.substr(split + 1);
    std::string error;
    std::optional<std::string> state = zivov::WidgetState(handle, property, &error);
    if (!state) return args.word + ": " + error;
    // The state is converted from CP932 to UTF-8, falling back to its raw bytes when conversion
    // fails. The comparison is exact, with no trimming.
    std::string shown = zivov::Cp932ToUtf8(*state).value_or(*state);
    if (shown == expected) return "";
    return "expected " + args.word + "." + property + " to be \"" + expected + "\", but it is \"" + shown + "\"";
}

std::string Expect(const StepArgs& args, StepContext& context) {
    // The needle comes from one script line and holds no newline, so it matches within one line of
    // a box or one row of the screen. On failure everything shown is listed, each part quoted.
    std::vector<std::string> shown = context.ShownSinceInput();
    for (const std::string& text : shown)
        if (text.find(args.text) != std::string::npos) return "";
    if (shown.empty()) return "expected \"" + args.text + "\" to be shown, but nothing was shown";
    std::string message = "expected \"" + args.text + "\" to be shown; shown:";
    for (const std::string& text : shown)
        message += " \"" + text + "\"";
    return message;
}

std::string Screenshot(const StepArgs& args, StepContext&) {
    std::string error;
    // SaveScreenshot's error text becomes the step's failure as it is.
    if (!zivov::SaveScreenshot(args.text, &error)) return error;
    zivov::LogSession("screenshot saved to " + args.text);
    return "";
}

std::string ExpectError(const StepArgs& args, StepContext& context) {
    // A pending value of 0 means no error is pending, so "expect-error 0" passes exactly when none
    // is.
    int pending = context.PendingError();
    if (pending == args.numbers.at(0)) return "";
    if (pending == 0)
        return "expected run-time error " + std::to_string(args.numbers.at(0)) + ", but none is pending";
    return "expected run-time error " + std::to_string(args.numbers.at(0)) + ", but " +
           std::to_string(pending) + " is pending";
}

std::string ShowHelp(const StepArgs&, StepContext&) {
    // Goes to standard error, like the console's prompts, so it stays apart from the screen text
    // on standard output.
    std::fprintf(stderr, "%s", StepHelp().c_str());
    return "";
}

// The characters on the screen now, as --screen-text prints them at the end.
std::string ShowScreen(const StepArgs&, StepContext&) {
    // Prints the same form FinishSession prints for --screen-text, flushed at once so it appears
    // before later output.
    std::printf("--- screen ---\n%s", zivov::ScreenText().c_str());
    std::fflush(stdout);
    return "";
}

std::string ExpectEnd(const StepArgs&, StepContext& context) {
    // Ended() is true once the session is over or another application run has ended since the last
    // input step.
    return context.Ended() ? "" : "expected the application to have ended, but it is still running";
}

// The columns are name, usage, argument parser, fits test, action and input. ParseStep takes the
// first row with the exact name. Input rows are the ones the session records shown text before and
// moves its marks after, and StepsThatFit lists only those. kTypeIntoField borrows kSteps[1]'s
// usage, so type must stay second.
constexpr StepKind kSteps[] = {
    {"key", "key NAME...        press keys by name (ENT, C, BS, F1..F4, 0..9, '.', '-', UP, DOWN, TRG ...)",
     ParseKeys, KeysFit, PressKeys, true},
    {"type", "type TEXT          type digits, '.' and '-' by their keys; other characters into a text field",
     ParseType, KeysFit, PressKeys, true},
    {"tap", "tap NAME | tap X Y touch a widget (in its middle; a list or grid on its first row) or a point", ParseTap,
     EventFits, TapStep, true},
    {"focus", "focus NAME         move the focus to a widget", ParseWidgetName, EventFits, FocusStep, true},
    {"select", "select N | select R C  choose row N of the list, or cell R C of the grid, with the focus (from 0)",
     ParseSelect, EventFits, SelectStep, true},
    {"answer", "answer WORD        answer the dialog shown: yes, no, ok or cancel", ParseAnswer, QuestionFits,
     Answer, true},
    {"choose", "choose N           choose item N of the menu shown (or level N of a volume dialog)",
     ParseChoose, ChoiceFits, Choose, true},
    {"wait", "wait DURATION      let terminal time pass (500ms, 2s, 5min, 1h); timers fire", ParseWait,
     WaitingFits, Wait, true},
    {"event", "event MSG EV SUB   post a platform event", ParseEvent, EventFits, PostEvent, true},
    {"cradle", "cradle on|off      put the terminal on its cradle or take it off (posts the event)",
     ParseCradle, EventFits, Cradle, true},
    {"battery", "battery N          the battery's level becomes N (0 to 100; posts the event)", ParseBattery,
     EventFits, Battery, true},
    {"link", "link up|down|out-of-range|refused KIND  the network of a link kind (adhoc, infra, spp, ppp, lan, modem, modem-ppp) answers, goes, is out of range or refuses (posts the link event)",
     ParseLink, EventFits, LinkStep, true},
    {"signal", "signal N           the wireless receive level becomes N (0 to 100)", ParseSignal, WaitingFits,
     SignalStep, true},
    {"bt-device", "bt-device ADDR NAME  a Bluetooth device (12 hexadecimal digits, a name) is in range for the next search",
     ParseBluetoothDevice, WaitingFits, BluetoothDeviceStep, true},
    {"scan",
     "scan TYPE DATA     the reader reads a code (JAN, CODE39, QR ...); fails unless the settings let it",
     ParseScan, ScanFits, ScanCode, true},
    {"scan?", "scan? TYPE DATA    offer a code the reader may ignore under its settings", ParseScan, ScanFits,
     OfferCode, true},
    {"scan-image", "scan-image FILE    the reader reads the barcode in a PNG or JPEG picture", ParseFile,
     ScanFits, ScanPicture, true},
    {"scan-timeout", "scan-timeout       the reader gives up: nothing was read in time", ParseNone, ScanFits,
     ScanTimeout, true},
    {"scan-error", "scan-error         the reader fails to decode", ParseNone, ScanFits, ScanError, true},
    {"card", "card in|out        put the memory card (drive 3) in the slot, or take it out", ParseCard,
     WaitingFits, MoveCard, true},
    {"screenshot", "screenshot FILE    save the screen as it is now (PNG)", ParseScreenshotFile, AlwaysFits,
     Screenshot, false},
    {"expect", "expect TEXT        fail unless TEXT was shown since the last input step or is on the screen",
     ParseText, AlwaysFits, Expect, false},
    {"expect-error", "expect-error N     fail unless run-time error N is pending", ParseErrorNumber,
     AlwaysFits, ExpectError, false},
    {"expect-widget",
     "expect-widget NAME PROPERTY VALUE  fail unless the widget's text, checked, visible, enable, focused, count, selected, item:N or cell:R:C ... is VALUE",
     ParseExpectWidget, AlwaysFits, ExpectWidget, false},
    {"expect-end", "expect-end         fail unless the application has ended", ParseNothing, AlwaysFits,
     ExpectEnd, false},
    {"screen", "screen             print the characters on the screen now (as --screen-text does)", ParseNone,
     AlwaysFits, ShowScreen, false},
    {"help", "help               list the steps", ParseNone, AlwaysFits, ShowHelp, false},
};

// `type` with characters that have no key: it fits a field that takes text, or any wait for keys while
// a widget text field may have the focus (the step itself says when none has).
constexpr StepKind kTypeIntoField = {"type", kSteps[1].usage, ParseType, KeysFit, TypeText, true};

} // namespace

// The error is cleared first, so an empty error with nullopt means a blank or comment line.
// ReadScript relies on this to tell a skipped line from a bad one.
std::optional<Step> ParseStep(const std::string& line, const StepLocation& where, std::string* error) {
    error->clear();
    std::string text = Trim(line);
    // A comment is a line whose first character after trimming is '#'; a '#' later in a line is
    // part of the step.
    if (text.empty() || text[0] == '#') return std::nullopt;
    size_t space = text.find_first_of(" \t");
    std::string name = text.substr(0, space);
    std::string rest = space == std::string::npos ? "" : Trim(text.substr(space));
    for (const StepKind& kind : kSteps) {
        if (name != kind.name) continue;
        // Built member by member: GCC 12 at -O3 takes the aggregate form's empty arguments for
        // uninitialised strings and stops the release build.
        Step step;
        step.kind = &kind;
        step.source = text;
        step.where = where;
        if (std::string problem = kind.parse(rest, step.args); !problem.empty()) {
            *error = where.Text() + ": " + problem;
            return std::nullopt;
        }
        // Only ParseType sets word for a PressKeys step, so "type A1" is moved to the kind that
        // types into a field, while key steps keep PressKeys.
        if (kind.run == PressKeys && !step.args.word.empty()) step.kind = &kTypeIntoField;
        // A file named in a script file (a picture to read, a screenshot to write) is beside the script.
        if ((kind.run == ScanPicture || kind.run == Screenshot) && std::filesystem::path(step.args.text).is_relative() &&
            std::filesystem::is_regular_file(where.file))
            step.args.text = (std::filesystem::path(where.file).parent_path() / step.args.text).string();
        // A relative picture or screenshot path is rewritten only when where.file is an existing
        // regular file. A path typed at the console or on the page otherwise stays relative to the
        // working directory.
        return step;
    }
    *error = where.Text() + ": unknown step " + QuoteExcerpt(name);
    return std::nullopt;
}

bool ReadScript(const std::string& path, std::vector<Step>& steps, std::string* error) {
    // "-" is standard input, so a script can come from a pipe or a here-document.
    std::ifstream file;
    // Opened in binary, so CRLF scripts keep their '\r', which Trim then removes.
    if (path != "-") file.open(path, std::ios::binary);
    std::istream& in = path == "-" ? std::cin : file;
    if (!in) {
        *error = path + ": cannot read the script";
        return false;
    }
    std::string line;
    // Lines are numbered from 1, for the "FILE:LINE" prefix of errors and steps.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.find('\0') != std::string::npos) {
            *error = path + ":" + std::to_string(number) + ": a script is text; this line holds a NUL byte";
            return false;
        }
        // Parsing stops at the first bad line. Steps read before it stay in the vector, and blank
        // and comment lines are simply skipped.
        std::optional<Step> step = ParseStep(line, {path, number}, error);
        if (step) steps.push_back(std::move(*step));
        if (!error->empty()) return false;
    }
    return true;
}

// Lists, in table order and joined by ", ", the input steps whose fits test is specific and true
// for the wait. For a menu wait with no keys or events flag it gives "answer, choose"; it is empty
// when none fit.
std::string StepsThatFit(const zivov::WaitRequest& request) {
    std::string names;
    for (const StepKind& kind : kSteps) {
        // WaitingFits and AlwaysFits fit any wait, so naming them would not say what this wait
        // needs.
        if (!kind.input || kind.fits == WaitingFits || kind.fits == AlwaysFits || !kind.fits(request))
            continue;
        names += (names.empty() ? "" : ", ") + std::string(kind.name);
    }
    return names;
}

// One line per row, indented two spaces and in table order, help and screen included.
std::string StepHelp() {
    std::string help;
    for (const StepKind& kind : kSteps)
        help += std::string("  ") + kind.usage + "\n";
    return help;
}

} // namespace vozur
