// The signal classes' state across the application's life, and what the terminal object (alarms,
// the volume dialog, a loaded configuration) reads and writes of it.
#pragma once
#include "vm/ClassBinding.h"

#include <cstdint>

// Handlers of the pattern properties (onTime, offTime, loopCount, synchronization), shared by the
// signal classes and the LCD's blink pattern (its properties 10 to 13).
int GetPattern(MemberCall& call);
int SetPattern(MemberCall& call);
struct SignalPatternValues {
    int16_t onTime, offTime, loopCount, synchronization;
};
SignalPatternValues LcdBlinkPattern();
void ResetLcdBlinkPattern();

// Every start of the application begins with the default patterns; with `apply` the terminal gets
// the buzzer's default volume too (a loaded configuration keeps its own).
void ResetSignals(bool apply = true);

// The buzzer as an alarm sounds it.
struct BuzzerSetting {
    int16_t onTime, offTime, loopCount, volume;
    bool muted;
};
BuzzerSetting CurrentBuzzer();
// A volume chosen on the terminal; 0 also sets the mute flag.
void SetBuzzerVolume(int volume);
// The LED's colour as an alarm keeps it: 1 green, 2 red, 3 orange, 0 none of these.
int LedAlarmColour();
void SetLedAlarmColour(int code);
