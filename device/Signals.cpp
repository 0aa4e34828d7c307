// The signal classes: Led, Vibration and Buzzer. Each holds a signal pattern that the script fills
// through properties 0 to 3, and hands it to one platform call in Exec; Stop sends a fixed "off"
// pattern. The pattern's handlers are shared by the family and find their class's pattern through the
// call. Vibration is built; Led (colour) and Buzzer (pitch, volume, mute) add their own members to
// the same pattern, and answer -1 until they do.
#include "device/Signals.h"

#include "vm/ClassBinding.h"
#include "vm/ErrorReport.h"
#include "zivov.h"

#include <cstdint>
#include <string>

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

constexpr int kVibrationClassIndex = 19;

// The pattern of the class the call is for.
SignalPattern& PatternOf(const MemberCall& call) {
    switch (call.Class().index) {
    case kVibrationClassIndex:
    default: return gVibration;
    }
}

// "Class:member", the context of a report about one of the pattern's properties.
std::string Context(const MemberCall& call, const char* member) {
    return std::string(call.Class().name) + ":" + member;
}

int GetPattern(MemberCall& call) {
    const SignalPattern& p = PatternOf(call);
    switch (call.Index()) {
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
    if (call.Index() == kSynchronization) {
        p.synchronization = ValueTruthy(call.Assigned()) ? kSynchronous : kAsynchronous;
        return 0;
    }
    int16_t* field = call.Index() == kOnTime    ? &p.onTime
                     : call.Index() == kOffTime ? &p.offTime
                                                : &p.loopCount;
    const char* names[] = {"onTime", "offTime", "loopCount"};
    int32_t number = 0;
    ArgReader args(call);
    if (int code = args.Int(0, &number); code != 0)
        return call.Fail(code, Context(call, names[call.Index()]).c_str());
    *field = static_cast<int16_t>(number);
    return 0;
}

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

// ---- member lists ----

constexpr Member kLedProperties[] = {
    Property(kOnTime, "onTime"),
    Property(kOffTime, "offTime"),
    Property(kLoopCount, "loopCount"),
    Property(kSynchronization, "synchronization"),
    Property(4, "color"),
};
constexpr Member kLedMethods[] = {
    Method(kInitialize, "Initialize", 0),
    Method(kExec, "Exec", 0),
    Method(kStop, "Stop", 0),
};
constexpr Member kVibrationProperties[] = {
    Property(kOnTime, "onTime", GetPattern, SetPattern),
    Property(kOffTime, "offTime", GetPattern, SetPattern),
    Property(kLoopCount, "loopCount", GetPattern, SetPattern),
    Property(kSynchronization, "synchronization", GetPattern, SetPattern),
};
constexpr Member kVibrationMethods[] = {
    Method(kInitialize, "Initialize", 0, VibrationInitialize),
    Method(kExec, "Exec", 0, VibrationExec),
    Method(kStop, "Stop", 0, VibrationStop),
};
constexpr Member kBuzzerProperties[] = {
    Property(kOnTime, "onTime"),
    Property(kOffTime, "offTime"),
    Property(kLoopCount, "loopCount"),
    Property(kSynchronization, "synchronization"),
    Property(4, "pitch"),
    Property(5, "volume"),
};
constexpr Member kBuzzerMethods[] = {
    Method(kInitialize, "Initialize", 0),
    Method(kExec, "Exec", 0),
    Method(kStop, "Stop", 0),
};

} // namespace

// Led and Buzzer keep what the reader and OCR exchange with them until their own members are
// built on the same pattern.
static SignalSettings gLedSettings;
static SignalSettings gBuzzerSettings;

void ResetSignals() {
    gVibration = SignalPattern{};
    gLedSettings = SignalSettings{};
    gBuzzerSettings = SignalSettings{};
}

SignalSettings GetSignalSettings(SignalDevice device) {
    switch (device) {
    case SignalDevice::Led: return gLedSettings;
    case SignalDevice::Buzzer: return gBuzzerSettings;
    case SignalDevice::Vibration: break;
    }
    SignalSettings s;
    s.onTime = gVibration.onTime;
    s.offTime = gVibration.offTime;
    s.loopCount = gVibration.loopCount;
    return s;
}

void SetSignalSettings(SignalDevice device, const SignalSettings& settings) {
    switch (device) {
    case SignalDevice::Led: gLedSettings = settings; return;
    case SignalDevice::Buzzer: gBuzzerSettings = settings; return;
    case SignalDevice::Vibration:
        gVibration.onTime = settings.onTime;
        gVibration.offTime = settings.offTime;
        gVibration.loopCount = settings.loopCount;
        return;
    }
}

extern const ClassBinding kLedClass = {ClassKind::Static, 18,         118, 3000, 5, 3, "Led", true,
                                       kLedProperties,    kLedMethods};
extern const ClassBinding kVibrationClass = {
    ClassKind::Static,    kVibrationClassIndex, 119, 3100, 4, 3, "Vibration", true,
    kVibrationProperties, kVibrationMethods};
extern const ClassBinding kBuzzerClass = {
    ClassKind::Static, 20, 120, 3200, 6, 3, "Buzzer", true, kBuzzerProperties, kBuzzerMethods};
