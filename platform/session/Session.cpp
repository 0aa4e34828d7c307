// The session around the runtime: its command line, the host-request calls made at start-up and
// shutdown, and the end of each application run, which decides when the terminal powers off.
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"
#include "request_client.h"
#include "wince.h"

#include <algorithm>
#include <cstring>

namespace zivov {

void SetPowerOffHandler(std::function<void(int status)> handler) {
    detail::GetState().powerOff = std::move(handler);
}
int SessionStatus() {
    return detail::GetState().sessionStatus;
}
int ApplicationEnds() {
    return detail::GetState().applicationEnds;
}

} // namespace zivov

namespace {

std::string InfoBlockText(const void* block) {
    if (!block) return "NULL";
    const char* text = static_cast<const char*>(block);
    char title[63] = {};
    std::memcpy(title, text, 62);
    return zivov::detail::QuoteText(title);
}

} // namespace

extern "C" {

const wchar_t* GetCommandLineW(void) {
    return zivov::detail::GetState().config.commandLine.c_str();
}

int hcNotifyWappSCBinfo(const void* infoBlock, int versionWord) {
    QX_ENTER(InfoBlockText(infoBlock), versionWord);
    return qxCall.Return(0);
}

int hcPortClose(void) {
    QX_ENTER();
    return qxCall.Return(0);
}

int qxAppEnded(int outcome, int restarting) {
    QX_ENTER(outcome, restarting);
    auto& state = zivov::detail::GetState();
    state.sessionStatus = std::max(state.sessionStatus, std::clamp(outcome, 0, 2));
    ++state.applicationEnds;
    int restarts = state.config.restarts;
    bool noRestartLeft = restarts >= 0 && state.applicationEnds > restarts;
    zivov::detail::Log("the application ended (outcome " + std::to_string(outcome) + ")");
    if (restarting && noRestartLeft) zivov::detail::PowerOff("the application ended and no restart is left");
    return qxCall.Return(0);
}

} // extern "C"
