// The signal classes' state across the application's life.
#pragma once

// Every start of the application begins with the default patterns.
void ResetSignals();

#include <cstdint>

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
