// The terminal's event queue, event modes, key presses and timers. Events wait in one queue in the
// order they happened; a program takes them with qxEventGet. Timers are kept by number with the
// terminal time they fall due; they fire only when the terminal looks (a wait, or an event call),
// which on the virtual clock is the only time time moves anyway.
#include "session/EmulatorState.h"
#include "text/TextConvert.h"
#include "session/TimeAndInput.h"
#include "display/Widgets.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <tuple>

namespace zivov::detail {

namespace {

// The device's queue is small; a program that never takes its events loses the newest, not memory.
constexpr size_t kQueueCapacity = 256;
constexpr int kMaxTimer = 32;

struct TimerState {
    int interval = 0; // milliseconds
    bool periodic = false;
    int64_t due = 0; // terminal time of the next expiry
};

struct EventState {
    std::deque<QueuedEvent> queue;
    std::set<std::tuple<int, int, int>> disabled; // (msgId, evId, subParam) whose events are not queued
    std::map<int, TimerState> timers;
    std::deque<int> keys;
};

EventState gEvents;

std::string EventText(const QueuedEvent& e) {
    return "(" + std::to_string(e.msgId) + ", " + std::to_string(e.evId) + ", " + std::to_string(e.subParam) +
           ")";
}

bool Enqueue(const QueuedEvent& e) {
    if (gEvents.disabled.count({e.msgId, e.evId, e.subParam})) {
        Log("event " + EventText(e) + " not queued: its mode is disabled");
        return false;
    }
    if (gEvents.queue.size() >= kQueueCapacity) {
        Log("event " + EventText(e) + " lost: the event queue is full");
        return false;
    }
    gEvents.queue.push_back(e);
    Log("event " + EventText(e) + " queued");
    return true;
}

bool TimerEventQueued(int number) {
    return std::any_of(gEvents.queue.begin(), gEvents.queue.end(), [&](const QueuedEvent& e) {
        return e.msgId == QX_EVENT_TERMINAL && e.evId == QX_EV_TIMER && e.subParam == number;
    });
}

} // namespace

void ResetEvents() {
    gEvents = EventState{};
}

void FireDueTimers() {
    int64_t now = NowMs();
    for (;;) {
        auto due = gEvents.timers.end();
        for (auto it = gEvents.timers.begin(); it != gEvents.timers.end(); ++it) {
            if (it->second.due <= now && (due == gEvents.timers.end() || it->second.due < due->second.due))
                due = it; // the map runs in number order, so equal times keep the lower number
        }
        if (due == gEvents.timers.end()) return;
        int number = due->first;
        TimerState& timer = due->second;
        // Like the device's message queue, a timer has at most one expiry waiting to be taken.
        if (!TimerEventQueued(number)) {
            Log("timer " + std::to_string(number) + " fires");
            Enqueue({QX_EVENT_TERMINAL, QX_EV_TIMER, number});
        }
        if (timer.periodic) {
            int64_t missed = (now - timer.due) / timer.interval;
            timer.due += (missed + 1) * timer.interval;
        } else {
            gEvents.timers.erase(due);
        }
    }
}

std::optional<int64_t> NextTimerDue() {
    std::optional<int64_t> next;
    for (const auto& [number, timer] : gEvents.timers)
        if (!next || timer.due < *next) next = timer.due;
    return next;
}

bool HasQueuedEvent() {
    return !gEvents.queue.empty();
}

bool HasKey() {
    return !gEvents.keys.empty();
}

int TakeKey() {
    if (gEvents.keys.empty()) return 0;
    int code = gEvents.keys.front();
    gEvents.keys.pop_front();
    return code;
}

int PeekKey() {
    return gEvents.keys.empty() ? 0 : gEvents.keys.front();
}

void PutBackKey(int code) {
    gEvents.keys.push_front(code);
}

void KeysToEvents() {
    // The widget with the focus takes the keys it uses before the program sees them; a character typed
    // for a field that has gone is dropped.
    while (!gEvents.keys.empty()) {
        int code = TakeKey();
        if (code & kTypedCharacter)
            Log("typed character dropped: no field takes it");
        else if (!WidgetTakesKey(code))
            Enqueue({QX_EVENT_KEY, QX_EV_KEY_PRESS, code});
    }
}

} // namespace zivov::detail

namespace zivov {

bool PostEvent(int msgId, int evId, int subParam) {
    return detail::Enqueue({msgId, evId, subParam});
}

void PressKey(int code) {
    detail::Log("key " + std::to_string(code) + " pressed");
    detail::gEvents.keys.push_back(code);
}

void TypeText(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
            PressKey(c);
            continue;
        }
        int code = c;
        if (detail::IsCp932LeadByte(c) && i + 1 < text.size() &&
            detail::IsCp932TrailByte(static_cast<unsigned char>(text[i + 1])))
            code = c << 8 | static_cast<unsigned char>(text[++i]);
        detail::gEvents.keys.push_back(detail::kTypedCharacter | code);
    }
    detail::Log("typed \"" + detail::Cp932ToUtf8Lenient(text) + "\"");
}

void SetCradle(bool on) {
    auto& parameters = detail::GetState().parameters;
    parameters[QX_PARAM_CRADLE] = on ? 1 : 0;
    detail::SaveTerminalSettings();
    detail::Log(on ? "the terminal is put on its cradle" : "the terminal is taken off its cradle");
    detail::Enqueue({QX_EVENT_TERMINAL, QX_EV_CRADLE, on ? 1 : 0});
}

void SetBatteryLevel(int level) {
    detail::GetState().terminal.battery = level;
    detail::SaveTerminalSettings();
    detail::Log("battery level " + std::to_string(level));
    detail::Enqueue({QX_EVENT_TERMINAL, QX_EV_BATTERY, level});
}

std::vector<QueuedEvent> QueuedEvents() {
    return {detail::gEvents.queue.begin(), detail::gEvents.queue.end()};
}

std::vector<int> RunningTimers() {
    std::vector<int> numbers;
    for (const auto& [number, timer] : detail::gEvents.timers)
        numbers.push_back(number);
    return numbers;
}

} // namespace zivov

namespace {

std::string Pointer(const void* p) {
    return p ? "&" : "NULL";
}

} // namespace

extern "C" {

int qxEventGet(int noWait, int32_t* reserved, int32_t* msgId, int32_t* evId, int32_t* subParam) {
    QX_ENTER(noWait, Pointer(reserved));
    using namespace zivov::detail;
    if (!msgId || !evId || !subParam) return qxCall.Return(kErrArgRange);
    FireDueTimers();
    KeysToEvents();
    if (gEvents.queue.empty()) {
        if (noWait) return qxCall.Return(QX_ERR_NO_EVENT);
        auto ready = [] {
            KeysToEvents();
            return HasQueuedEvent();
        };
        if (WaitForInput({zivov::WaitKind::Event, true}, ready, std::nullopt, false) != WaitResult::Ready)
            return qxCall.Return(QX_ERR_NO_EVENT);
    }
    zivov::QueuedEvent e = gEvents.queue.front();
    gEvents.queue.pop_front();
    if (reserved) *reserved = 0;
    *msgId = e.msgId;
    *evId = e.evId;
    *subParam = e.subParam;
    Log("event " + EventText(e) + " taken");
    return qxCall.Return(0);
}

int qxEventCount(void) {
    QX_ENTER();
    zivov::detail::FireDueTimers();
    return qxCall.Return(static_cast<int>(zivov::detail::gEvents.queue.size()));
}

int qxEventPost(int msgId, int evId, int subParam) {
    QX_ENTER(msgId, evId, subParam);
    using namespace zivov::detail;
    if (gEvents.queue.size() >= kQueueCapacity) {
        Log("event " + EventText({msgId, evId, subParam}) + " lost: the event queue is full");
        return qxCall.Return(QX_ERR_QUEUE_FULL);
    }
    Enqueue({msgId, evId, subParam});
    return qxCall.Return(0);
}

int qxSetEventMode(int enable, int msgId, int evId, int subParam) {
    QX_ENTER(enable, msgId, evId, subParam);
    auto key = std::make_tuple(msgId, evId, subParam);
    if (enable)
        zivov::detail::gEvents.disabled.erase(key);
    else
        zivov::detail::gEvents.disabled.insert(key);
    return qxCall.Return(0);
}

int qxGetEventMode(int msgId, int evId) {
    QX_ENTER(msgId, evId);
    for (const auto& [m, e, s] : zivov::detail::gEvents.disabled)
        if (m == msgId && e == evId) return qxCall.Return(0);
    return qxCall.Return(1);
}

int qxTimerSet(int number, int interval, int periodic) {
    QX_ENTER(number, interval, periodic);
    using namespace zivov::detail;
    if (number < 1 || number > kMaxTimer || interval < 1) return qxCall.Return(kErrArgRange);
    gEvents.timers[number] = TimerState{interval, periodic != 0, NowMs() + interval};
    Log("timer " + std::to_string(number) + " set: " + std::to_string(interval) + " ms" +
        (periodic ? ", periodic" : ", once"));
    return qxCall.Return(0);
}

int qxTimerKill(int number) {
    QX_ENTER(number);
    using namespace zivov::detail;
    if (number < 1 || number > kMaxTimer) return qxCall.Return(kErrArgRange);
    if (gEvents.timers.erase(number)) Log("timer " + std::to_string(number) + " killed");
    return qxCall.Return(0);
}

} // extern "C"
