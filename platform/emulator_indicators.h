// What the terminal's indicators were asked to do, as it happens, for a front end that shows them (the
// page of `vozur run --web`). The session log keeps the same in words; this is the same news as data.
#ifndef ZIVOV_EMULATOR_INDICATORS_H
#define ZIVOV_EMULATOR_INDICATORS_H

#include <functional>
#include <string>

namespace zivov {

struct IndicatorSignal {
    std::string device; // "led", "buzzer" or "vibration"
    bool on = false;    // false: the program switched it off
    std::string colour; // the LED's colour name ("green", "red" ...)
    int onTime = 0, offTime = 0, loopCount = 0; // the pattern as the program gave it
    int pitch = 0;      // the buzzer's
    int volume = 0;     // the buzzer's, 0 to 9
    bool muted = false; // the buzzer's
};

// Called on the terminal's thread for each pattern accepted; an empty sink tells no one. Kept over Reset.
void SetIndicatorSink(std::function<void(const IndicatorSignal&)> sink);

} // namespace zivov

#endif
