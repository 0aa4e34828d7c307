// Dialogs of the terminal. A message box is shown through the configured sink (UTF-8) and answered from
// the scripted answers; without one it gets the safe answer, so that an unattended run never agrees to
// delete or overwrite anything.
#include "EmulatorState.h"
#include "TextConvert.h"

#include <cstdio>

namespace zivov::detail {

namespace {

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

const ButtonSet* ButtonsOf(int style) {
    if (style & (QX_MB_ASYNC | QX_MB_NO_BUTTONS)) return nullptr;
    for (const ButtonSet& set : kButtonSets) {
        if (style & set.styleBit) return &set;
    }
    return nullptr;
}

void ShowOnStdout(const MessageBox& box) {
    std::printf("--- message box ---\n%s\n", box.textUtf8.c_str());
    std::fflush(stdout);
}

int ShowMessageBox(const char* text, int style) {
    if (!text) return kErrArgRange;
    State& state = GetState();
    MessageBox box{text, Cp932ToUtf8Lenient(text), style, 0, false};
    if (const ButtonSet* buttons = ButtonsOf(style)) {
        box.answer = buttons->safeAnswer;
        if (buttons->question && !state.answers.empty()) {
            box.answer = state.answers.front();
            box.scripted = true;
            state.answers.pop_front();
        }
    }
    if (state.sink)
        state.sink(box);
    else
        ShowOnStdout(box);
    state.boxes.push_back(box);
    return box.answer;
}

} // namespace

} // namespace zivov::detail

extern "C" int qxMessageBox(const char* text, int style) {
    QX_ENTER(text, style);
    return qxCall.Return(zivov::detail::ShowMessageBox(text, style));
}
