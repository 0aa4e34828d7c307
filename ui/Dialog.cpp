// Dialog: modal menus, message boxes and a calendar, and a message box that does not wait. The
// runtime checks keywords, splits the menu text and maps the button, frame and icon words to the
// platform's flag bits; the platform shows the dialogs. It has no properties: every property number
// is accepted and does nothing.
#include "device/Keys.h"
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kMenuItemMax = 1023;
constexpr size_t kTitleMax = 127;
constexpr size_t kMessageMax = 1023;
constexpr int kLanguageParameter = QX_PARAM_LANGUAGE;
constexpr int kCompatibleTypeParameter = QX_PARAM_COMPATIBLE_TYPE;

struct Word {
    const char* word;
    int value;
};
constexpr Word kButtons[] = {{"ok", 1},           {"confirm", 2},
                             {"okcancel|ok", 20}, {"okcancel|cancel", 68},
                             {"yesno|yes", 136},  {"yesno|no", 264}};
constexpr Word kFrames[] = {{"thin", 512}, {"raised", 1024}, {"recessed", 2048}};
constexpr Word kIcons[] = {
    {"information", 4096}, {"exclamation", 8192}, {"question", 16384}, {"stop", 32768}};
constexpr int kThin = 512, kInformation = 4096;
constexpr int kAsyncExclamation = 8192, kAsyncQuestion = 16384;

// The value of a keyword argument; -1 when it is no text or not in the list.
template <size_t N> int WordArg(ArgReader& args, int i, const Word (&words)[N]) {
    std::string_view text;
    if (args.Text(i, &text) != 0) return -1;
    for (const Word& w : words)
        if (text == w.word) return w.value;
    return -1;
}

int32_t Parameter(int number) {
    int32_t value = 0;
    return qxHandyGetParameter(number, &value) >= 0 ? value : 0;
}

// The font size keywords as the screen takes them: "small" 16, "middle" 24, "large" 32, "12" 1,
// "16" 2. Answers 0 and the code, or the code of the refusal (3 for a value that is no text).
int FontSizeArg(ArgReader& args, int i, int* size) {
    std::string_view text;
    if (int code = args.Text(i, &text); code != 0) return code;
    static const Word sizes[] = {{"small", 16}, {"middle", 24}, {"large", 32}, {"12", 1}, {"16", 2}};
    for (const Word& w : sizes) {
        if (text == w.word) {
            *size = w.value;
            return 0;
        }
    }
    return -1;
}

// The title (False: none) and the text, checked against their limits.
bool TitleAndText(const MemberCall& call, ArgReader& args, std::string* title, bool* hasTitle,
                  std::string* text) {
    std::string_view t, m;
    *hasTitle = ValueTruthy(call.Arg(0));
    if (*hasTitle && (args.Text(0, &t) != 0 || t.size() > kTitleMax)) return false;
    if (args.Text(1, &m) != 0 || m.size() > kMessageMax) return false;
    title->assign(t);
    text->assign(m);
    return true;
}

// Dialogs query the key-wait setting before they wait; the mask itself is the platform's business.
void QueryKeyWaitSetting() {
    int32_t setting = 0;
    if (qxGetKeyWaitSetting(&setting) >= 0) (void)qxKeyMaskOf(setting);
}

int Menu(MemberCall& call) {
    const char* context = call.Context();
    ArgReader args(call);
    int32_t rows = 0, style = 0;
    if (args.Int(2, &rows) != 0 || rows == 0) return call.Fail(-1);
    auto title = call.Text(0);
    if (!title) return title.Failure();
    auto text = call.Text(1);
    if (!text) return text.Failure();
    MenuItem parts[QX_MENU_MAX_ITEMS];
    int count = SplitMenuItems(*text, Parameter(kLanguageParameter), parts, QX_MENU_MAX_ITEMS, kMenuItemMax);
    if (count < 0) return call.Fail(-1);
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i)
        items.emplace_back(parts[i].text, static_cast<size_t>(parts[i].length));
    QxMenu menu{2, static_cast<int16_t>(count), static_cast<int16_t>(rows), {}};
    for (int i = 0; i < count; ++i)
        menu.items[i] = items[i].c_str();
    QueryKeyWaitSetting();
    if (args.Int(3, &style) != 0 || (style != 1 && style != 2)) return call.Fail(0);
    std::string titleText(*title);
    int answer = style == 1 ? qxMenu(&menu) : qxMenu2(titleText.c_str(), &menu);
    if (answer == QX_ERR_CANCELLED) return ValueSetString(call.Result(), "C");
    if (answer == QX_ERR_EVENT) return RaiseEvents(call.Result(), context);
    if (answer < 0) return call.Fail(answer, style == 1 ? "qxMenu" : "qxMenu2");
    return ValueSetInt(call.Result(), answer == 0 ? 10 : answer);
}

int File(MemberCall&) {
    return 0;
}

// "YYYY?MM?DD": year from the first four characters, month from the sixth and seventh, day from the
// ninth and tenth. The calendar's enter key gives the date chosen, its clear key "C".
int Calendar(MemberCall& call) {
    ArgReader args(call);
    QxDate date{};
    if (!ValueTruthy(call.Arg(0))) {
        if (qxGetDate(&date) < 0) return ValueSetString(call.Result(), "ERR");
    } else {
        std::string_view text;
        if (args.Text(0, &text) != 0 || text.size() < 10) return 0; // False
        auto number = [&](size_t from, size_t count) {
            int value = 0;
            for (size_t i = from; i < from + count; ++i)
                value = value * 10 + (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0);
            return value;
        };
        date.year = static_cast<uint16_t>(number(0, 4));
        date.month = static_cast<uint8_t>(number(5, 2));
        date.day = static_cast<uint8_t>(number(8, 2));
    }
    int key = qxCalendar(&date);
    if (key == 13) {
        char chosen[16];
        std::snprintf(chosen, sizeof chosen, "%04d/%02d/%02d", date.year, date.month, date.day);
        return ValueSetString(call.Result(), chosen);
    }
    return ValueSetString(call.Result(), key == 24 ? "C" : "ERR");
}

int Message(MemberCall& call) {
    const char* context = call.Context();
    ArgReader args(call);
    std::string title, text;
    bool hasTitle = false;
    if (!TitleAndText(call, args, &title, &hasTitle, &text)) return call.Fail(-1);
    int buttons = WordArg(args, 2, kButtons);
    if (buttons < 0) return call.Fail(-1);
    int frame = kThin, icon = kInformation;
    if (Parameter(kCompatibleTypeParameter) == 1) {
        frame = WordArg(args, 3, kFrames);
        icon = WordArg(args, 4, kIcons);
        if (frame < 0 || icon < 0) return call.Fail(-1);
    }
    int size = 0;
    if (int code = FontSizeArg(args, 5, &size); code != 0) return call.Fail(code);
    QueryKeyWaitSetting();
    int flags = icon + frame + buttons;
    int answer = hasTitle ? qxLineMessageBox(text.c_str(), flags, title.c_str(), size)
                          : qxMessageBox(text.c_str(), flags);
    switch (answer) {
    case QX_MB_ANSWER_OK:
    case QX_MB_ANSWER_CONFIRM:
    case QX_MB_ANSWER_YES: ValueSetTrue(call.Result()); return 0;
    case QX_MB_ANSWER_CANCEL:
    case QX_MB_ANSWER_NO: return 0;
    case QX_ERR_EVENT: return RaiseEvents(call.Result(), context);
    default: return call.Fail(-1);
    }
}

// Shown without buttons; the call returns at once.
int AsyncMessage(MemberCall& call) {
    ArgReader args(call);
    std::string title, text;
    bool hasTitle = false;
    if (!TitleAndText(call, args, &title, &hasTitle, &text)) return call.Fail(-1);
    int flags = call.Bool(2) ? kAsyncExclamation : kAsyncQuestion;
    int size = 0;
    if (int code = FontSizeArg(args, 5, &size); code != 0) return call.Fail(code);
    int result = hasTitle ? qxLineMessageBox(text.c_str(), flags, title.c_str(), size)
                          : qxMessageBox(text.c_str(), flags);
    if (result >= 0) ValueSetTrue(call.Result());
    return 0;
}

// AsyncMessage takes six arguments of which the fourth and fifth are not used.
constexpr Member kDialogMethods[] = {
    Method(0, "Menu", 4, Menu)
        .Doc("title, items, rows, style", "the number chosen (10 for the tenth), or \"C\" when cancelled",
             "Shows a menu of up to 16 items separated by \"|\", rows at a time; style 1 plain, 2 with the "
             "title. An event gives \"EVENT_RAISED\"."),
    Method(1, "File", 0, File).Doc("", "nothing", "Kept for old programs: does nothing."),
    Method(2, "Calendar", 1, Calendar)
        .Doc("date", "the date chosen \"YYYY/MM/DD\", \"C\" when cancelled, \"ERR\" otherwise",
             "Shows a calendar starting at the date text (False: today)."),
    Method(3, "Message", 6, Message)
        .Doc("title, text, buttons, frame, icon, fontSize", "True for OK or Yes, False for Cancel or No",
             "Shows a message box and waits. buttons: \"ok\", \"confirm\", \"okcancel|ok\", "
             "\"okcancel|cancel\", \"yesno|yes\", \"yesno|no\"; frame \"thin\", \"raised\", \"recessed\"; "
             "icon \"information\", \"exclamation\", \"question\", \"stop\"; title False for none."),
    Method(4, "AsyncMessage", 6, AsyncMessage)
        .Doc("title, text, exclamation, unused, unused2, fontSize", "True when shown",
             "Shows a message box without buttons and returns at once; it stays until the next dialog or "
             "screen change."),
};

} // namespace

extern const ClassBinding kDialogClass =
    BindClass(ClassOf::Dialog, {}, kDialogMethods, {.unlistedProperties = Unlisted::Accepted});
