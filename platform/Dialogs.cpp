// Dialogs of the terminal. A message box is shown through the configured sink (UTF-8) and answered from
// the scripted answers; without one it gets the safe answer, so that an unattended run never agrees to
// delete or overwrite anything.
#include "Display.h"
#include "EmulatorState.h"
#include "TextConvert.h"
#include "TimeAndInput.h"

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

// The box is shown (and recorded) before it waits for its answer, so that a person sees the question
// and a script can check the text before answering.
int ShowMessageBox(const char* text, int style) {
    if (!text) return kErrArgRange;
    State& state = GetState();
    MessageBox box{text, Cp932ToUtf8Lenient(text), style, 0, false};
    const ButtonSet* buttons = ButtonsOf(style);
    if (buttons) box.answer = buttons->safeAnswer;
    std::string logged = box.textUtf8;
    for (size_t at = logged.find('\n'); at != std::string::npos; at = logged.find('\n', at + 2))
        logged.replace(at, 1, "\\n");
    Log("message box: " + logged);
    if (state.sink)
        state.sink(box);
    else
        ShowOnStdout(box);
    state.boxes.push_back(box);
    // On the screen while it waits; a box without buttons stays until something is drawn over it.
    DrawMessageBoxOnScreen(text, "", style);
    if (buttons && buttons->question) {
        auto answered = [&state] { return !state.answers.empty(); };
        // Without an answer to come the box keeps its safe answer: a question never powers off.
        if (WaitForInput({zivov::WaitKind::Question, false}, answered, std::nullopt, true) ==
            WaitResult::Ready) {
            box.answer = state.answers.front();
            box.scripted = true;
            state.answers.pop_front();
            Log("question answered: " + std::to_string(box.answer));
        }
        state.boxes.back() = box;
    }
    if (buttons)
        CloseDialogOnScreen();
    else
        KeepDialogOnScreen();
    return box.answer;
}

} // namespace

} // namespace zivov::detail

extern "C" int qxMessageBox(const char* text, int style) {
    QX_ENTER(text, style);
    return qxCall.Return(zivov::detail::ShowMessageBox(text, style));
}
