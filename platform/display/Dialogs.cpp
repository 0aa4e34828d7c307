// Dialogs of the terminal: message boxes, line messages, menus, the calendar, the settings dialogs
// (contrast, key-click volume, buzzer volume) and the screen-lock password. Each dialog is shown
// (ShowDialog: the sink or the console, the session log) before it waits, so that a person sees the
// question and a script can check the text before answering; then it takes its answer from the
// session's input: `answer` for questions, `choose N` for menus and levels, keys and `type` for
// everything a keypad answers. Without input to come a dialog gets the safe answer (no, cancel), so
// that an unattended run never agrees to delete or overwrite anything. An event that arrives while a
// dialog waits ends it with QX_ERR_EVENT, as on the device; the event stays queued.
//
// The text and answer logic of each dialog is kept apart from how it is shown: ShowDialog is the one
// place a dialog reaches the outside, and where the emulated screen draws it.
#include "display/Display.h"
#include "session/EmulatorState.h"
#include "text/TextConvert.h"
#include "session/TimeAndInput.h"

#include <cstdio>
#include <cstring>

namespace zivov::detail {

namespace {

constexpr int kKeyEnter = 13;
constexpr int kKeyClear = 24;
constexpr int kKeyBackSpace = 25;
constexpr int kKeyZero = 48;
constexpr int kKeyNine = 57;

// Which buttons a style shows and the answer a box gets when nobody answers it, most cautious first.
// Only a question (a choice of two buttons) takes a scripted answer: a box with one button can only
// be acknowledged, so scripted answers stay for the questions they were written for.
struct ButtonSet {
    int styleBit;
    int safeAnswer;
    bool question;
};

constexpr ButtonSet kButtonSets[] = {
    {QX_MB_YESNO, QX_MB_ANSWER_NO, true},
    {QX_MB_OKCANCEL, QX_MB_ANSWER_CANCEL, true},
    {QX_MB_CONFIRM, QX_MB_ANSWER_CONFIRM, false},
    {QX_MB_OK, QX_MB_ANSWER_OK, false},
};

constexpr int kButtonBits = QX_MB_OK | QX_MB_CONFIRM | QX_MB_OKCANCEL | QX_MB_YESNO;

const ButtonSet* ButtonsOf(int style) {
    if ((style & kButtonBits) == 0) return nullptr; // asynchronous: shown, and answered at once
    for (const ButtonSet& set : kButtonSets) {
        if (style & set.styleBit) return &set;
    }
    return nullptr;
}

void ShowOnStdout(const MessageBox& box) {
    std::printf("--- %s ---\n%s\n", box.kind.c_str(), box.textUtf8.c_str());
    std::fflush(stdout);
}

std::string OneLine(std::string text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\\n");
    return text;
}

// Shows a dialog and records it; answers its number among all the dialogs shown, so the answer can be
// noted there. Only the latest dialogs are kept: a program that shows boxes in a loop must not take the
// memory, and the session needs no more than those shown since its last step.
size_t ShowDialog(MessageBox box) {
    State& state = GetState();
    Log(box.kind + ": " + OneLine(box.textUtf8));
    if (state.sink)
        state.sink(box);
    else
        ShowOnStdout(box);
    if (state.boxes.size() >= kMessageBoxLimit) {
        size_t dropped = state.boxes.size() / 2;
        state.boxes.erase(state.boxes.begin(), state.boxes.begin() + static_cast<long>(dropped));
        state.boxesDropped += dropped;
    }
    state.boxes.push_back(std::move(box));
    return state.boxesDropped + state.boxes.size() - 1;
}

// The dialog of that number, while it is kept.
MessageBox* Dialog(size_t number) {
    State& state = GetState();
    return number >= state.boxesDropped ? &state.boxes.at(number - state.boxesDropped) : nullptr;
}

void NoteAnswer(size_t number, int answer, bool scripted) {
    MessageBox* box = Dialog(number);
    if (box) {
        box->answer = answer;
        box->scripted = scripted;
    }
    Log((box ? box->kind : std::string("dialog")) + " answered: " + std::to_string(answer));
}

// The answer of a dialog; `shown` is the dialog as it was shown (its safe answer), for one no longer kept.
int AnswerOf(size_t number, const MessageBox& shown) {
    const MessageBox* box = Dialog(number);
    return box ? box->answer : shown.answer;
}

std::string Utf8(const char* text) {
    return text ? Cp932ToUtf8Lenient(text) : std::string();
}

// Takes a dialog off the screen on every way out of its wait.
struct OnScreenWhileWaiting {
    OnScreenWhileWaiting() = default;
    OnScreenWhileWaiting(const OnScreenWhileWaiting&) = delete;
    OnScreenWhileWaiting& operator=(const OnScreenWhileWaiting&) = delete;
    ~OnScreenWhileWaiting() { CloseDialogOnScreen(); }
};

// What ended a dialog's wait.
enum class Outcome { Input, Event, Nothing };

// Waits until the dialog has input (hasInput), or an event is queued; Nothing when no input can
// come. A question then gets its safe answer and the program goes on; the other dialogs power the
// terminal off, as a key wait does: a program that shows its menu again after a cancel would
// otherwise never end an unattended session (without a power-off handler they are cancelled).
Outcome WaitDialog(zivov::WaitKind kind, bool keys, const std::function<bool()>& hasInput, int firstChoice = 0,
                   int lastChoice = -1) {
    auto ready = [&] { return hasInput() || HasQueuedEvent(); };
    bool question = kind == zivov::WaitKind::Question && !keys;
    WaitResult r = WaitForInput({.kind = kind, .keys = keys, .events = true, .firstChoice = firstChoice, .lastChoice = lastChoice}, ready, std::nullopt, question);
    if (r != WaitResult::Ready) return Outcome::Nothing;
    return hasInput() ? Outcome::Input : Outcome::Event;
}

template <class T> T TakeFront(std::deque<T>& queue) {
    T value = queue.front();
    queue.pop_front();
    return value;
}

bool Positive(int answer) {
    return answer == QX_MB_ANSWER_YES || answer == QX_MB_ANSWER_OK || answer == QX_MB_ANSWER_CONFIRM;
}

int MessageBoxAnswer(const std::string& kind, const char* title, const char* text, int style) {
    if (!text) return kErrArgRange;
    State& state = GetState();
    std::string shown = title ? Utf8(title) + "\n" + Utf8(text) : Utf8(text);
    MessageBox box{text, shown, style, 0, false, kind};
    const ButtonSet* buttons = ButtonsOf(style);
    if (buttons) box.answer = buttons->safeAnswer;
    size_t index = ShowDialog(box);
    // On the screen while it waits; a box without buttons stays until something is drawn over it.
    DrawMessageBoxOnScreen(text, title ? title : "", style);
    if (!buttons) {
        KeepDialogOnScreen();
        return box.answer;
    }
    if (buttons->question) {
        switch (WaitDialog(zivov::WaitKind::Question, false, [&state] { return !state.answers.empty(); })) {
        case Outcome::Input: NoteAnswer(index, TakeFront(state.answers), true); break;
        case Outcome::Event: NoteAnswer(index, QX_ERR_EVENT, false); break;
        case Outcome::Nothing: break; // the safe answer
        }
    }
    CloseDialogOnScreen();
    return AnswerOf(index, box);
}

// Three lines and two answers: 1 the first (yes, ok), 2 the second (no, cancel, also the safe one).
int LineMessage(const char* line1, const char* line2, const char* line3, int buttons, int variant) {
    if (buttons != 1 && buttons != 2) return kErrArgRange;
    if (variant != 1 && variant != 2) return kErrArgRange;
    State& state = GetState();
    std::string text = Utf8(line1) + "\n" + Utf8(line2) + "\n" + Utf8(line3);
    MessageBox box{line1 ? line1 : "", text, buttons, 2, false, "line message"};
    size_t index = ShowDialog(box);
    switch (WaitDialog(zivov::WaitKind::Question, false, [&state] { return !state.answers.empty(); })) {
    case Outcome::Input: NoteAnswer(index, Positive(TakeFront(state.answers)) ? 1 : 2, true); break;
    case Outcome::Event: NoteAnswer(index, QX_ERR_EVENT, false); break;
    case Outcome::Nothing: break;
    }
    return AnswerOf(index, box);
}

// The answer a menu gives for item n: the tenth item answers 0, as the device's "0" key chooses it.
int MenuAnswer(int item) {
    return item == 10 ? 0 : item;
}

// A menu: `choose N` picks item N; keys 1 to 9 and 0 (the tenth) pick theirs, the enter key the item
// chosen first, the clear or back-space key (or `answer cancel`) cancels; `answer ok` takes the item
// chosen first. A number that names no item is ignored, as the device ignores a key with no item.
int Menu(const char* title, const QxMenu* menu) {
    if (!menu || menu->kind != 2 || menu->count < 1 || menu->count > QX_MENU_MAX_ITEMS) return kErrArgRange;
    if (menu->start < 1 || menu->start > menu->count) return kErrArgRange;
    for (int i = 0; i < menu->count; ++i)
        if (!menu->items[i]) return kErrArgRange;
    State& state = GetState();
    std::string text = title ? Utf8(title) : std::string();
    for (int i = 0; i < menu->count; ++i) {
        if (!text.empty()) text += "\n";
        char number[8];
        std::snprintf(number, sizeof number, "%2d ", i + 1);
        text += number + Utf8(menu->items[i]);
    }
    MessageBox box{menu->items[0], text, menu->count, QX_ERR_CANCELLED, false, "menu"};
    size_t index = ShowDialog(box);
    std::vector<std::string> items(menu->items, menu->items + menu->count);
    DrawMenuOnScreen(title ? title : "", items, menu->start, menu->count);
    OnScreenWhileWaiting drawn;
    auto hasInput = [&state] { return !state.choices.empty() || !state.answers.empty() || HasKey(); };
    for (;;) {
        Outcome outcome = WaitDialog(zivov::WaitKind::Choice, true, hasInput, 1, menu->count);
        if (outcome == Outcome::Nothing) return AnswerOf(index, box);
        if (outcome == Outcome::Event) {
            NoteAnswer(index, QX_ERR_EVENT, false);
            return QX_ERR_EVENT;
        }
        int item = 0;
        if (!state.choices.empty()) {
            item = TakeFront(state.choices);
        } else if (!state.answers.empty()) {
            item = Positive(TakeFront(state.answers)) ? menu->start : -1;
        } else {
            int key = TakeKey();
            if (key == kKeyClear || key == kKeyBackSpace)
                item = -1;
            else if (key == kKeyEnter)
                item = menu->start;
            else if (key >= kKeyZero && key <= kKeyNine)
                item = key == kKeyZero ? 10 : key - kKeyZero;
        }
        if (item == -1) {
            NoteAnswer(index, QX_ERR_CANCELLED, true);
            return QX_ERR_CANCELLED;
        }
        if (item >= 1 && item <= menu->count) {
            NoteAnswer(index, MenuAnswer(item), true);
            return MenuAnswer(item);
        }
        Log("menu: no item " + std::to_string(item) + ", the menu still waits");
    }
}

bool ValidDate(int year, int month, int day) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && !leap ? 28 : days[month - 1]);
}

// The calendar: typed digits (YYYYMMDD; '-' and '.' are skipped) then the enter key choose a date;
// the enter key alone, or `answer ok`, takes the date shown; the clear key or `answer cancel` closes it.
int Calendar(QxDate* date) {
    if (!date || !ValidDate(date->year, date->month, date->day)) return kErrArgRange;
    State& state = GetState();
    char shown[32];
    std::snprintf(shown, sizeof shown, "%04d/%02d/%02d", date->year, date->month, date->day);
    size_t index = ShowDialog(MessageBox{shown, shown, 0, kKeyClear, false, "calendar"});
    DrawCalendarOnScreen(date->year, date->month, date->day);
    OnScreenWhileWaiting drawn;
    std::string digits;
    auto hasInput = [&state] { return !state.answers.empty() || HasKey(); };
    for (;;) {
        Outcome outcome = WaitDialog(zivov::WaitKind::Date, true, hasInput);
        if (outcome == Outcome::Nothing) return kKeyClear;
        if (outcome == Outcome::Event) {
            NoteAnswer(index, QX_ERR_EVENT, false);
            return QX_ERR_EVENT;
        }
        int key =
            !state.answers.empty() ? (Positive(TakeFront(state.answers)) ? kKeyEnter : kKeyClear) : TakeKey();
        if (key >= kKeyZero && key <= kKeyNine) {
            if (digits.size() < 8) digits += static_cast<char>(key);
            continue;
        }
        if (key == kKeyClear) {
            NoteAnswer(index, kKeyClear, true);
            return kKeyClear;
        }
        if (key != kKeyEnter) continue;
        if (!digits.empty()) {
            int year = 0, month = 0, day = 0;
            if (digits.size() != 8 || std::sscanf(digits.c_str(), "%4d%2d%2d", &year, &month, &day) != 3 ||
                !ValidDate(year, month, day)) {
                Log("calendar: '" + digits + "' is no date, the calendar still waits");
                digits.clear();
                continue;
            }
            date->year = static_cast<uint16_t>(year);
            date->month = static_cast<uint8_t>(month);
            date->day = static_cast<uint8_t>(day);
        }
        std::snprintf(shown, sizeof shown, "%04d/%02d/%02d", date->year, date->month, date->day);
        Log(std::string("calendar: ") + shown + " chosen");
        NoteAnswer(index, kKeyEnter, true);
        return kKeyEnter;
    }
}

// A settings dialog: `choose N` or a digit key sets level N (0 to 9), the enter key or `answer ok`
// keeps the level shown, the clear key or `answer cancel` closes it without a change.
int LevelDialog(const char* kind, const char* title, int* level) {
    State& state = GetState();
    std::string text = Utf8(title) + "\n" + "level " + std::to_string(*level);
    size_t index = ShowDialog(MessageBox{title ? title : "", text, 0, QX_ERR_CANCELLED, false, kind});
    auto hasInput = [&state] { return !state.choices.empty() || !state.answers.empty() || HasKey(); };
    for (;;) {
        Outcome outcome = WaitDialog(zivov::WaitKind::Choice, true, hasInput, 0, 9);
        if (outcome == Outcome::Nothing) return QX_ERR_CANCELLED;
        if (outcome == Outcome::Event) {
            NoteAnswer(index, QX_ERR_EVENT, false);
            return QX_ERR_EVENT;
        }
        int chosen = -2; // -1 cancel, -2 nothing yet
        if (!state.choices.empty()) {
            chosen = TakeFront(state.choices);
        } else if (!state.answers.empty()) {
            chosen = Positive(TakeFront(state.answers)) ? *level : -1;
        } else {
            int key = TakeKey();
            if (key == kKeyClear || key == kKeyBackSpace)
                chosen = -1;
            else if (key == kKeyEnter)
                chosen = *level;
            else if (key >= kKeyZero && key <= kKeyNine)
                chosen = key - kKeyZero;
        }
        if (chosen == -1) {
            NoteAnswer(index, QX_ERR_CANCELLED, true);
            return QX_ERR_CANCELLED;
        }
        if (chosen >= 0 && chosen <= 9) {
            *level = chosen;
            SaveTerminalSettings();
            NoteAnswer(index, chosen, true);
            return chosen;
        }
        if (chosen != -2)
            Log(std::string(kind) + ": no level " + std::to_string(chosen) + ", it still waits");
    }
}

// The screen lock: the typed digits then the enter key must give the password (when there is one);
// `answer ok` stands for the operator who typed it. A wrong password keeps the screen locked. The
// password is never shown or logged.
int Password(const char* title, const char* password) {
    State& state = GetState();
    size_t index =
        ShowDialog(MessageBox{title ? title : "", Utf8(title), 0, QX_ERR_CANCELLED, false, "password"});
    std::string typed;
    auto hasInput = [&state] { return !state.answers.empty() || HasKey(); };
    for (;;) {
        Outcome outcome = WaitDialog(zivov::WaitKind::Question, true, hasInput);
        if (outcome == Outcome::Nothing) return QX_ERR_CANCELLED;
        if (outcome == Outcome::Event) {
            NoteAnswer(index, QX_ERR_EVENT, false);
            return QX_ERR_EVENT;
        }
        if (!state.answers.empty()) {
            int answer = Positive(TakeFront(state.answers)) ? 0 : QX_ERR_CANCELLED;
            NoteAnswer(index, answer, true);
            return answer;
        }
        int key = TakeKey();
        if (key == kKeyClear) {
            NoteAnswer(index, QX_ERR_CANCELLED, true);
            return QX_ERR_CANCELLED;
        }
        if (key != kKeyEnter) {
            if (typed.size() < 64) typed += static_cast<char>(key);
            continue;
        }
        if (!password || typed == password) {
            NoteAnswer(index, 0, true);
            return 0;
        }
        Log("password: wrong, the screen stays locked");
        typed.clear();
    }
}

} // namespace

void RefuseInput(const std::string& textCp932) {
    MessageBoxAnswer("message box", nullptr, textCp932.c_str(), QX_MB_OK | 0x1000);
}

} // namespace zivov::detail

using namespace zivov::detail;

namespace {

std::string MenuText(const QxMenu* menu) {
    if (!menu) return "NULL";
    std::string text = "{" + std::to_string(menu->kind) + ", " + std::to_string(menu->count) + ", " +
                       std::to_string(menu->start);
    for (int i = 0; i < menu->count && i < QX_MENU_MAX_ITEMS; ++i)
        text += ", " + QuoteText(menu->items[i]);
    return text + "}";
}

std::string DateText(const QxDate* date) {
    if (!date) return "NULL";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
    return text;
}

} // namespace

extern "C" {

int qxMessageBox(const char* text, int style) {
    QX_ENTER(text, style);
    return qxCall.Return(MessageBoxAnswer("message box", nullptr, text, style));
}

int qxLineMessageBox(const char* text, int style, const char* title, int fontSize) {
    QX_ENTER(text, style, title, fontSize);
    return qxCall.Return(MessageBoxAnswer("message box", title, text, style));
}

int qxLineMessage(const char* line1, const char* line2, const char* line3, int buttons, int variant) {
    QX_ENTER(line1, line2, line3, buttons, variant);
    return qxCall.Return(LineMessage(line1, line2, line3, buttons, variant));
}

int qxMenu(const QxMenu* menu) {
    QX_ENTER(MenuText(menu));
    return qxCall.Return(Menu(nullptr, menu));
}

int qxMenu2(const char* title, const QxMenu* menu) {
    QX_ENTER(title, MenuText(menu));
    return qxCall.Return(Menu(title, menu));
}

int qxCalendar(QxDate* date) {
    QX_ENTER(DateText(date));
    return qxCall.Return(Calendar(date));
}

int qxScreenContrast(const char* title) {
    QX_ENTER(title);
    return qxCall.Return(LevelDialog("contrast", title, &GetState().terminal.contrast));
}

int qxScreenClick(const char* title) {
    QX_ENTER(title);
    return qxCall.Return(LevelDialog("click volume", title, &GetState().terminal.clickVolume));
}

int qxScreenVolume(const char* title) {
    QX_ENTER(title);
    return qxCall.Return(LevelDialog("volume", title, &GetState().terminal.buzzerVolume));
}

int qxScreenPassword(const char* title, const char* password, int flags, int number) {
    QX_ENTER(title, std::string(password ? "\"***\"" : "NULL"), flags, number);
    return qxCall.Return(Password(title, password));
}

// A message that stays while the program goes on (the debugger's "waiting for the tool"): shown and
// recorded like a box without buttons; taking it away is only logged.
int qxShowMessage(const char* text, int kind, const char* title, int code) {
    QX_ENTER(text, kind, title, code);
    if (code == QX_SHOW_MESSAGE_CLOSE) {
        Log("message closed");
        return qxCall.Return(0);
    }
    if (!text) return qxCall.Return(kErrArgRange);
    zivov::MessageBox box;
    box.textCp932 = text;
    box.textUtf8 = Cp932ToUtf8Lenient(text);
    box.kind = "message";
    ShowDialog(std::move(box));
    return qxCall.Return(0);
}

} // extern "C"
