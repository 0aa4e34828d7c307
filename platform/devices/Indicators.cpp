// The terminal's indicators. The emulated terminal has no motor, lamp or speaker: a pattern is accepted
// at once (a synchronous one would only have made the program wait for it), and the session log and
// the call log keep what the program asked for, so that tests and session logs can show it.
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"

#include "emulator_indicators.h"

namespace {

using zivov::detail::kErrArgRange;
using zivov::detail::Log;

// Index 0 is an empty name so that colour codes 1 to 8 index the table directly; qxLed rejects 0
// and anything above 8 before it reads the table.
const char* const kColours[] = {"", "green", "red", "orange", "blue", "yellow", "cyan", "magenta", "white"};

// Builds the log text of a pattern, e.g. Pattern(200, 100, 3) gives "on 200, off 100, 3 times",
// while a loop count of 1 gives "1 time".
std::string Pattern(int onTime, int offTime, int loopCount) {
    return "on " + std::to_string(onTime) + ", off " + std::to_string(offTime) + ", " +
           std::to_string(loopCount) + (loopCount == 1 ? " time" : " times");
}

// Synchronization is only range-checked here and tested in StopPattern; every pattern is accepted
// at once whatever its value.
bool ValidSynchronization(int synchronization) {
    return synchronization >= 0 && synchronization <= 2;
}

// A pattern of 1, 0, 1 with synchronization 0 is the "off" every Stop sends.
bool StopPattern(int synchronization, int onTime, int offTime, int loopCount) {
    return synchronization == 0 && onTime == 1 && offTime == 0 && loopCount == 1;
}

// Empty until SetIndicatorSink is called, and Tell sends nothing while it is empty, so logging
// works without a sink.
std::function<void(const zivov::IndicatorSignal&)> gIndicatorSink;

// The caller fills in the device fields, and Tell adds the timing; a stop pattern goes out with on
// false and its 1, 0, 1 timings.
void Tell(zivov::IndicatorSignal signal, bool stop, int onTime, int offTime, int loopCount) {
    if (!gIndicatorSink) return;
    signal.on = !stop;
    signal.onTime = onTime;
    signal.offTime = offTime;
    signal.loopCount = loopCount;
    gIndicatorSink(signal);
}

} // namespace

namespace zivov {
void SetIndicatorSink(std::function<void(const IndicatorSignal&)> sink) {
    gIndicatorSink = std::move(sink);
}
} // namespace zivov

extern "C" {

int qxVibration(int synchronization, int onTime, int offTime, int loopCount) {
    QX_ENTER(synchronization, onTime, offTime, loopCount);
    // The range check comes before Log and Tell, so a rejected call leaves neither a log line nor
    // a signal.
    if (!ValidSynchronization(synchronization)) return qxCall.Return(kErrArgRange);
    Log(StopPattern(synchronization, onTime, offTime, loopCount)
            ? std::string("vibration off")
            : "vibration: " + Pattern(onTime, offTime, loopCount));
    Tell({.device = "vibration"}, StopPattern(synchronization, onTime, offTime, loopCount), onTime, offTime,
         loopCount);
    return qxCall.Return(0);
}

int qxLed(int synchronization, int onTime, int offTime, int loopCount, int colour) {
    QX_ENTER(synchronization, onTime, offTime, loopCount, colour);
    // Keeps kColours[colour] within the table's nine entries.
    if (!ValidSynchronization(synchronization) || colour < 1 || colour > 8)
        return qxCall.Return(kErrArgRange);
    Log(StopPattern(synchronization, onTime, offTime, loopCount)
            ? std::string("LED off")
            : std::string("LED ") + kColours[colour] + ": " + Pattern(onTime, offTime, loopCount));
    Tell({.device = "led", .colour = kColours[colour]}, StopPattern(synchronization, onTime, offTime, loopCount),
         onTime, offTime, loopCount);
    return qxCall.Return(0);
}

int qxBuzzer(int synchronization, int onTime, int offTime, int loopCount, int pitch) {
    QX_ENTER(synchronization, onTime, offTime, loopCount, pitch);
    if (!ValidSynchronization(synchronization)) return qxCall.Return(kErrArgRange);
    // Volume and mute are read at the time of the call, so a later qxVolume does not change a
    // signal already sent.
    const auto& t = zivov::detail::GetState().terminal;
    if (StopPattern(synchronization, onTime, offTime, loopCount))
        Log("buzzer off");
    else
        Log("buzzer: pitch " + std::to_string(pitch) + ", " + Pattern(onTime, offTime, loopCount) +
            (t.mute ? " (muted)" : ", volume " + std::to_string(t.buzzerVolume)));
    // A muted buzzer is still signalled, with muted set and its volume kept.
    Tell({.device = "buzzer", .pitch = pitch, .volume = t.buzzerVolume, .muted = t.mute != 0},
         StopPattern(synchronization, onTime, offTime, loopCount), onTime, offTime, loopCount);
    return qxCall.Return(0);
}

int qxVolume(int volume, int mute) {
    QX_ENTER(volume, mute);
    // Accepts volume 0 to 9 and mute 0 or 1; anything else leaves the terminal settings untouched.
    if (volume < 0 || volume > 9 || mute < 0 || mute > 1) return qxCall.Return(kErrArgRange);
    auto& t = zivov::detail::GetState().terminal;
    t.buzzerVolume = volume;
    t.mute = mute;
    // Both fields are set before the save, so the saved settings hold the new pair together.
    zivov::detail::SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxKeyBackLight(int mode) {
    QX_ENTER(mode);
    if (mode < 0 || mode > 2) return qxCall.Return(kErrArgRange);
    zivov::detail::GetState().terminal.keyBacklight = mode;
    zivov::detail::SaveTerminalSettings();
    // Mode 0 logs "off", mode 1 logs "on" and mode 2 logs "always on".
    Log("key backlight " + std::string(mode == 0 ? "off" : mode == 1 ? "on" : "always on"));
    return qxCall.Return(0);
}

int qxKeyVolume(int volume) {
    QX_ENTER(volume);
    // The same 0 to 9 range as the buzzer volume; unlike the backlight, this change is not logged.
    if (volume < 0 || volume > 9) return qxCall.Return(kErrArgRange);
    zivov::detail::GetState().terminal.keyVolume = volume;
    zivov::detail::SaveTerminalSettings();
    return qxCall.Return(0);
}

} // extern "C"
