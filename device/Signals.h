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

// What the reader's notification actions and OCR alerts copy from (and back into) the signal
// objects: the pattern, the LED's colour code (1 green, 2 red, 3 orange, 0 another) and the buzzer's
// pitch and volume. colorSet and volumeSet are false while the script has not given them.
enum class SignalDevice { Led, Vibration, Buzzer };
struct SignalSettings {
    int16_t onTime = 1;
    int16_t offTime = 0;
    int16_t loopCount = 1;
    int16_t colorCode = 0;
    bool colorSet = false;
    int16_t pitch = 0;
    int16_t volume = 0;
    bool volumeSet = false;
};
SignalSettings GetSignalSettings(SignalDevice device);
void SetSignalSettings(SignalDevice device, const SignalSettings& settings);
