// The terminal's one way of waiting. Every blocking call (an event wait, a question, a key wait)
// comes here: while what it needs is not there, time passes up to the next timer, and the input
// source (the session's steps) is asked for the next step. When the source has nothing more and no
// timer runs, nothing can ever come: the terminal powers off rather than hang.
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"

#include <algorithm>

namespace zivov::detail {

namespace {

struct InputState {
    InputSource source;
    bool exhausted = false;
    std::optional<int64_t> passUntil; // input held back until then (a `wait` step)
    std::function<void(const std::string&)> log;
    std::string endReason;
    std::optional<WaitRequest> endedWaiting; // the wait no input could end any more
};

InputState gInput;

// How long one look at the ports' connections blocks before timers and steps are looked at again.
constexpr int64_t kPortSliceMs = 1000;

std::optional<int64_t> Earliest(std::optional<int64_t> a, std::optional<int64_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Lets time pass up to `target`, unless the configured limit comes first: then the terminal powers
// off. False when it did (and returned: no handler).
bool PassTo(int64_t target) {
    const std::optional<int64_t>& limit = GetState().config.timeLimitMs;
    if (limit && target > *limit) {
        AdvanceTo(*limit);
        PowerOff("the terminal time limit was reached");
        return false;
    }
    AdvanceTo(target);
    return true;
}

} // namespace

void ResetInput() {
    gInput.exhausted = false;
    gInput.passUntil.reset();
    gInput.endReason.clear();
    gInput.endedWaiting.reset();
}

void Log(const std::string& text) {
    if (gInput.log) gInput.log("[" + TerminalTimestamp() + "] " + text);
}

// Ports.cpp (kept out of the shared header: only switching off needs it).
void SettlePorts(int64_t maxMs);

void PowerOff(std::string reason) {
    SettlePorts(2000);
    gInput.endReason = std::move(reason);
    Log("the terminal powers off: " + gInput.endReason);
    State& state = GetState();
    if (state.powerOff) state.powerOff(state.sessionStatus);
}

WaitResult WaitForInput(const WaitRequest& request, const std::function<bool()>& ready,
                        std::optional<int64_t> deadline, bool hasDefault) {
    for (;;) {
        FireDueTimers();
        if (ready()) return WaitResult::Ready;
        int64_t now = NowMs();
        if (deadline && now >= *deadline) return WaitResult::Deadline;
        std::optional<int64_t> limit = Earliest(NextTimerDue(), deadline);
        if (gInput.passUntil && now < *gInput.passUntil) {
            if (!PassTo(*Earliest(limit, gInput.passUntil))) return WaitResult::Nothing;
            continue;
        }
        gInput.passUntil.reset();
        if (gInput.source && !gInput.exhausted) {
            // A person at the console and a peer on a port may both answer: the console is asked
            // only briefly at a time, and the ports looked at in between.
            bool ports = request.connections && PortsMayBringInput();
            std::optional<int64_t> askUntil = ports ? Earliest(limit, now + kPortSliceMs / 20) : limit;
            if (gInput.source(request, askUntil) == SourceAnswer::Exhausted) gInput.exhausted = true;
            if (ports && WaitOnPorts(0) == PortWait::PoweredOff) return WaitResult::Nothing;
            continue;
        }
        // A peer outside may still send: the wait blocks on the connections in real time, up to the
        // next timer or the deadline, instead of letting terminal time jump or powering off.
        if (request.connections && PortsMayBringInput()) {
            int64_t slice = limit ? std::max<int64_t>(*limit - now, 0) : kPortSliceMs;
            if (WaitOnPorts(std::min(slice, kPortSliceMs)) == PortWait::PoweredOff) return WaitResult::Nothing;
            continue;
        }
        if (deadline) {
            if (!PassTo(*limit)) return WaitResult::Nothing;
            continue;
        }
        if (hasDefault) return WaitResult::Nothing;
        if (limit) {
            if (!PassTo(*limit)) return WaitResult::Nothing;
            continue;
        }
        gInput.endedWaiting = request;
        PowerOff("the program waits for " + std::string(Describe(request)) + " that can no longer come");
        return WaitResult::Nothing;
    }
}

} // namespace zivov::detail

namespace zivov {

const char* Describe(const WaitRequest& request) {
    switch (request.kind) {
    case WaitKind::Event: return "an event";
    case WaitKind::Question: return "the answer to a question";
    case WaitKind::Sleep: return request.keys ? "a key or the end of a wait" : "the end of a wait";
    case WaitKind::Scan: return "a barcode to read";
    case WaitKind::Ended: return "nothing (the application has ended)";
    case WaitKind::Key: return "a key";
    case WaitKind::Choice: return "a choice (a menu item or a level)";
    case WaitKind::Date: return "a date in the calendar";
    case WaitKind::Field: return "an entry in an input field";
    case WaitKind::Port: return "bytes from a peer on a port";
    }
    return "input";
}

void SetInputSource(InputSource source) {
    detail::gInput.source = std::move(source);
    detail::gInput.exhausted = false;
}

void PassTime(int64_t ms) {
    int64_t now = detail::NowMs();
    detail::gInput.passUntil = now + std::max<int64_t>(ms, 0);
}

void AnswerQuestion(int answer) {
    detail::GetState().answers.push_back(answer);
}

void Choose(int number) {
    detail::GetState().choices.push_back(number);
}

void SetSessionLog(std::function<void(const std::string& line)> sink) {
    detail::gInput.log = std::move(sink);
}

void LogSession(std::string_view text) {
    detail::Log(std::string(text));
}

std::string SessionEndReason() {
    return detail::gInput.endReason;
}

std::optional<WaitRequest> SessionEndedWaiting() {
    return detail::gInput.endedWaiting;
}

} // namespace zivov
