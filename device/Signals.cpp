// The signal classes: Led, Vibration and Buzzer. Each holds a signal pattern that the script fills
// through properties 0 to 3, and hands it to one platform call in Exec; Stop sends a fixed "off"
// pattern. The pattern's handlers are shared by the family and find their class's pattern through the
// call; Led adds its colour and Buzzer its pitch, volume and mute flag.
#include "device/Signals.h"

#include "vm/ClassBinding.h"
#include "vm/ErrorReport.h"
#include "zivov.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Times and counts in the platform's units, all 16-bit. synchronization is 2 for True, 1 for False.
struct SignalPattern {
    int16_t onTime = 1;
    int16_t offTime = 0;
    int16_t loopCount = 1;
    int16_t synchronization = 2;
};
constexpr int16_t kSynchronous = 2;
constexpr int16_t kAsynchronous = 1;

enum PatternProperty { kOnTime = 0, kOffTime = 1, kLoopCount = 2, kSynchronization = 3 };
enum SignalMethod { kInitialize = 0, kExec = 1, kStop = 2 };

SignalPattern gVibration;

// The LED's colour is the script's word, checked only when the LED is lit; none lights it green.
constexpr int kColourMax = 100;
struct LedState {
    SignalPattern pattern;
    bool hasColour = false;
    char colour[kColourMax + 1] = {};
};
LedState gLed;

constexpr int16_t kDefaultVolume = 3;
struct BuzzerState {
    SignalPattern pattern;
    int16_t pitch = 1;
    int16_t volume = kDefaultVolume;
    int16_t mute = 0;
};
BuzzerState gBuzzer;

SignalPattern gLcdBlink;

constexpr int kLedClassIndex = ClassIndex(ClassOf::Led);
constexpr int kVibrationClassIndex = ClassIndex(ClassOf::Vibration);
constexpr int kBuzzerClassIndex = ClassIndex(ClassOf::Buzzer);
constexpr int kLcdClassIndex = ClassIndex(ClassOf::LCD);
constexpr int kLcdPatternBase = 10; // the LCD's blink pattern is its properties 10 to 13

// The pattern of the class the call is for.
SignalPattern& PatternOf(const MemberCall& call) {
    switch (call.Class().index) {
    case kLedClassIndex: return gLed.pattern;
    case kBuzzerClassIndex: return gBuzzer.pattern;
    case kLcdClassIndex: return gLcdBlink;
    case kVibrationClassIndex:
    default: return gVibration;
    }
}

struct Colour {
    const char* name;
    int code;
};
constexpr Colour kColours[] = {{"green", 1},  {"red", 2},  {"orange", 3},  {"blue", 4},
                               {"yellow", 5}, {"cyan", 6}, {"magenta", 7}, {"white", 8}};

int ColourCode(std::string_view name) {
    for (const Colour& c : kColours)
        if (name == c.name) return c.code;
    return 0;
}

// The pattern property the call is for: 0 to 3 (the LCD's are 10 to 13).
int PatternIndex(const MemberCall& call) {
    return call.Class().index == kLcdClassIndex ? call.Index() - kLcdPatternBase : call.Index();
}

} // namespace

int GetPattern(MemberCall& call) {
    const SignalPattern& p = PatternOf(call);
    switch (PatternIndex(call)) {
    case kOnTime: return ValueSetInt(call.Result(), p.onTime);
    case kOffTime: return ValueSetInt(call.Result(), p.offTime);
    case kLoopCount: return ValueSetInt(call.Result(), p.loopCount);
    case kSynchronization:
        if (p.synchronization == kSynchronous)
            ValueSetTrue(call.Result());
        else
            ValueSetFalse(call.Result());
        return 0;
    default: return -1;
    }
}

// Numbers are taken as the script gives them (cut to 16 bits, as the record holds them); a value that
// is no number is reported with the property's context.
int SetPattern(MemberCall& call) {
    SignalPattern& p = PatternOf(call);
    int index = PatternIndex(call);
    if (index == kSynchronization) {
        p.synchronization = ValueTruthy(call.Assigned()) ? kSynchronous : kAsynchronous;
        return 0;
    }
    int16_t* field = index == kOnTime ? &p.onTime : index == kOffTime ? &p.offTime : &p.loopCount;
    auto number = call.Int(0);
    if (!number) return number.Failure();
    *field = static_cast<int16_t>(*number);
    return 0;
}

namespace {

// ---- Vibration ----

int VibrationInitialize(MemberCall&) {
    gVibration = SignalPattern{};
    return 0;
}

// A platform result below -1 is a failure of the vibrator; -1 and above are answers it may give.
int VibrationExec(MemberCall& call) {
    const SignalPattern& p = gVibration;
    int result = qxVibration(p.synchronization, p.onTime, p.offTime, p.loopCount);
    return result < -1 ? call.Fail(result, "qxVibration") : 0;
}

// Stopping reports nothing: the pattern is over either way.
int VibrationStop(MemberCall&) {
    (void)qxVibration(0, 1, 0, 1);
    return 0;
}

// ---- Led ----

int GetLedColour(MemberCall& call) {
    if (!gLed.hasColour) return 0; // False
    return ValueSetString(call.Result(), gLed.colour);
}

// A text longer than the colour's 100 bytes keeps its first 100 (it names no colour either way, so Exec
// refuses it).
int SetLedColour(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        gLed.hasColour = false;
        gLed.colour[0] = '\0';
        return 0;
    }
    auto given = call.Text(0);
    if (!given) return given.Failure();
    std::string_view text = *given;
    size_t n = std::min<size_t>(text.size(), kColourMax);
    std::memcpy(gLed.colour, text.data(), n);
    gLed.colour[n] = '\0';
    gLed.hasColour = true;
    return 0;
}

int LedInitialize(MemberCall&) {
    gLed = LedState{};
    return 0;
}

// Results from -199 to -2 are the LED's failures; others are answers it may give.
int LedExec(MemberCall& call) {
    const SignalPattern& p = gLed.pattern;
    int result = 0;
    if (!gLed.hasColour) {
        result = qxLed(0, p.onTime, p.offTime, p.loopCount, 1);
    } else {
        int colour = ColourCode(gLed.colour);
        if (colour == 0) return call.Fail(-1, "Led:color"); // reported as the colour's fault
        result = qxLed(p.synchronization, p.onTime, p.offTime, p.loopCount, colour);
    }
    return result >= -199 && result <= -2 ? call.Fail(result, "qxLed") : 0;
}

int LedStop(MemberCall&) {
    (void)qxLed(0, 1, 0, 1, 1);
    return 0;
}

// ---- Buzzer ----

int GetBuzzer(MemberCall& call) {
    if (call.Index() == 4) return ValueSetInt(call.Result(), gBuzzer.pitch);
    if (gBuzzer.mute != 0) return 0; // False
    return ValueSetInt(call.Result(), gBuzzer.volume);
}

int SetBuzzer(MemberCall& call) {
    bool volume = call.Index() == 5;
    if (volume && !ValueTruthy(call.Assigned())) {
        gBuzzer.mute = 1;
        return 0;
    }
    auto number = call.Int(0);
    if (!number) return number.Failure();
    if (volume) {
        gBuzzer.volume = static_cast<int16_t>(*number);
        gBuzzer.mute = 0;
    } else {
        gBuzzer.pitch = static_cast<int16_t>(*number);
    }
    return 0;
}

int BuzzerInitialize(MemberCall&) {
    gBuzzer = BuzzerState{};
    (void)qxVolume(kDefaultVolume, 0);
    return 0;
}

int BuzzerExec(MemberCall& call) {
    const SignalPattern& p = gBuzzer.pattern;
    // A silent buzzer is reported under the terminal's own name for it.
    if (gBuzzer.mute == 0 && gBuzzer.volume == 0) return call.Fail(-1, "Volume:Exec");
    if (int result = qxVolume(gBuzzer.volume, gBuzzer.mute); result < 0) return call.Fail(result, "qxVolume");
    int result = qxBuzzer(p.synchronization, p.onTime, p.offTime, p.loopCount, gBuzzer.pitch);
    return result < -1 ? call.Fail(result, "qxBuzzer") : 0;
}

int BuzzerStop(MemberCall&) {
    (void)qxBuzzer(0, 1, 0, 1, 1);
    return 0;
}

// ---- member lists ----

constexpr Member kLedProperties[] = {
    Property(kOnTime, "onTime", GetPattern, SetPattern)
        .Doc("number", "How long the signal is on in each repetition, in the terminal's signal time units (1 "
                       "after Initialize)."),
    Property(kOffTime, "offTime", GetPattern, SetPattern)
        .Doc("number", "How long it is off between repetitions (0 after Initialize)."),
    Property(kLoopCount, "loopCount", GetPattern, SetPattern)
        .Doc("number", "How many times the on-off pattern repeats (1 after Initialize)."),
    Property(kSynchronization, "synchronization", GetPattern, SetPattern)
        .Doc("True or False",
             "True (the default): Exec waits until the pattern is done; False: Exec returns at once."),
    Property(4, "color", GetLedColour, SetLedColour)
        .Doc("\"green\", \"red\", \"orange\", \"blue\", \"yellow\", \"cyan\", \"magenta\", \"white\", or "
             "False",
             "The LED's colour; False: none chosen (Exec then uses green). A word outside the list fails at "
             "Exec."),
};
constexpr Member kLedMethods[] = {
    Method(kInitialize, "Initialize", 0, LedInitialize)
        .Doc("", "False", "Puts the pattern back to its defaults and clears the colour."),
    Method(kExec, "Exec", 0, LedExec).Doc("", "False", "Lights the LED with the pattern and colour."),
    Method(kStop, "Stop", 0, LedStop).Doc("", "False", "Switches the LED off."),
};
constexpr Member kVibrationProperties[] = {
    Property(kOnTime, "onTime", GetPattern, SetPattern)
        .Doc("number", "How long the signal is on in each repetition, in the terminal's signal time units (1 "
                       "after Initialize)."),
    Property(kOffTime, "offTime", GetPattern, SetPattern)
        .Doc("number", "How long it is off between repetitions (0 after Initialize)."),
    Property(kLoopCount, "loopCount", GetPattern, SetPattern)
        .Doc("number", "How many times the on-off pattern repeats (1 after Initialize)."),
    Property(kSynchronization, "synchronization", GetPattern, SetPattern)
        .Doc("True or False",
             "True (the default): Exec waits until the pattern is done; False: Exec returns at once."),
};
constexpr Member kVibrationMethods[] = {
    Method(kInitialize, "Initialize", 0, VibrationInitialize)
        .Doc("", "False", "Puts the pattern back to its defaults."),
    Method(kExec, "Exec", 0, VibrationExec).Doc("", "False", "Runs the vibrator with the pattern."),
    Method(kStop, "Stop", 0, VibrationStop).Doc("", "False", "Stops the vibrator."),
};
constexpr Member kBuzzerProperties[] = {
    Property(kOnTime, "onTime", GetPattern, SetPattern)
        .Doc("number", "How long the signal is on in each repetition, in the terminal's signal time units (1 "
                       "after Initialize)."),
    Property(kOffTime, "offTime", GetPattern, SetPattern)
        .Doc("number", "How long it is off between repetitions (0 after Initialize)."),
    Property(kLoopCount, "loopCount", GetPattern, SetPattern)
        .Doc("number", "How many times the on-off pattern repeats (1 after Initialize)."),
    Property(kSynchronization, "synchronization", GetPattern, SetPattern)
        .Doc("True or False",
             "True (the default): Exec waits until the pattern is done; False: Exec returns at once."),
    Property(4, "pitch", GetBuzzer, SetBuzzer).Doc("number", "The buzzer's tone (1 after Initialize)."),
    Property(5, "volume", GetBuzzer, SetBuzzer)
        .Doc("number, or False", "The buzzer's volume (3 after Initialize); False mutes it. A volume of 0 "
                                 "that is not muted fails at Exec."),
};
constexpr Member kBuzzerMethods[] = {
    Method(kInitialize, "Initialize", 0, BuzzerInitialize)
        .Doc("", "False", "Puts the pattern, pitch and volume back to their defaults."),
    Method(kExec, "Exec", 0, BuzzerExec)
        .Doc("", "False", "Sounds the buzzer with the pattern, pitch and volume."),
    Method(kStop, "Stop", 0, BuzzerStop).Doc("", "False", "Silences the buzzer."),
};

} // namespace

SignalPatternValues LcdBlinkPattern() {
    return {gLcdBlink.onTime, gLcdBlink.offTime, gLcdBlink.loopCount, gLcdBlink.synchronization};
}

void ResetLcdBlinkPattern() {
    gLcdBlink = SignalPattern{};
}

void ResetSignals(bool apply) {
    gVibration = SignalPattern{};
    gLed = LedState{};
    gBuzzer = BuzzerState{};
    gLcdBlink = SignalPattern{};
    if (apply) (void)qxVolume(kDefaultVolume, 0);
}

BuzzerSetting CurrentBuzzer() {
    const BuzzerState& b = gBuzzer;
    return {b.pattern.onTime, b.pattern.offTime, b.pattern.loopCount, b.volume, b.mute != 0};
}

void SetBuzzerVolume(int volume) {
    gBuzzer.volume = static_cast<int16_t>(volume);
    gBuzzer.mute = volume == 0 ? 1 : 0;
}

int LedAlarmColour() {
    if (!gLed.hasColour) return 0;
    int code = ColourCode(gLed.colour);
    return code >= 1 && code <= 3 ? code : 0;
}

void SetLedAlarmColour(int code) {
    if (code < 1 || code > 3) return;
    const char* name = kColours[code - 1].name;
    std::memcpy(gLed.colour, name, std::strlen(name) + 1);
    gLed.hasColour = true;
}

// What the reader's notification actions and OCR alerts copy from (and back into) the signal
// objects.
SignalSettings GetSignalSettings(SignalDevice device) {
    SignalSettings s;
    const SignalPattern& p = device == SignalDevice::Led      ? gLed.pattern
                             : device == SignalDevice::Buzzer ? gBuzzer.pattern
                                                              : gVibration;
    s.onTime = p.onTime;
    s.offTime = p.offTime;
    s.loopCount = p.loopCount;
    if (device == SignalDevice::Led) {
        s.colorSet = gLed.hasColour;
        s.colorCode = static_cast<int16_t>(LedAlarmColour());
    } else if (device == SignalDevice::Buzzer) {
        s.pitch = gBuzzer.pitch;
        s.volume = gBuzzer.volume;
        s.volumeSet = gBuzzer.mute == 0;
    }
    return s;
}

void SetSignalSettings(SignalDevice device, const SignalSettings& s) {
    SignalPattern& p = device == SignalDevice::Led      ? gLed.pattern
                       : device == SignalDevice::Buzzer ? gBuzzer.pattern
                                                        : gVibration;
    p.onTime = s.onTime;
    p.offTime = s.offTime;
    p.loopCount = s.loopCount;
    if (device == SignalDevice::Led && s.colorSet) SetLedAlarmColour(s.colorCode);
    if (device == SignalDevice::Buzzer) {
        gBuzzer.pitch = s.pitch;
        if (s.volumeSet) {
            gBuzzer.volume = s.volume;
            gBuzzer.mute = 0;
        }
    }
}

// The family's patterns are reset together, at every start, on its first class.
extern const ClassBinding kLedClass =
    BindClass(ClassOf::Led, kLedProperties, kLedMethods, {.lifecycle = {.start = [] { ResetSignals(); }}});
extern const ClassBinding kVibrationClass =
    BindClass(ClassOf::Vibration, kVibrationProperties, kVibrationMethods);
extern const ClassBinding kBuzzerClass = BindClass(ClassOf::Buzzer, kBuzzerProperties, kBuzzerMethods);
