// The session around the runtime: its command line and the end of each application run, which
// decides when the terminal powers off.
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"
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

extern "C" {

const wchar_t* GetCommandLineW(void) {
    return zivov::detail::GetState().config.commandLine.c_str();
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
