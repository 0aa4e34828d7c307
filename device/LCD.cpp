// LCD: the display's status line settings, its backlight (levels, mode, timer, standby) and blinking.
// The backlight's level, mode and timer are the ones Handy.backLight and Handy.backLightTimer set.
#include "device/Signals.h"
#include "device/Terminal.h"
#include "runtime/ClassServices.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Holds the runtime's copy of the display settings. status and statusClock go to the screen
// service; update, touchPanel and volume go to platform calls; statusInfo is kept truncated to 16
// bits.
struct LcdState {
    int16_t status = 1; // 0 none, 1 bottom, 2 top
    int16_t statusClock = 0;
    int16_t update = 1; // 1 at once, 2 deferred
    int16_t statusInfo = 0;
    int16_t touchPanel = 1;
    int16_t volume = 1;
};
LcdState gLcd;
// The same object Backlight() hands to Handy, so changes made there are sent by the next
// ApplyBacklight.
BacklightSetting gBacklight;

constexpr int kUpdateNow = 1, kUpdateDeferred = 2;

// Applying the backlight: the platform's backlight call, then the standby level. A platform result
// below -1 is a failure.
int ApplyBacklight(MemberCall& call) {
    // Every change to any backlight field resends level, timer and mode together. A result of -1
    // is accepted.
    const BacklightSetting& b = gBacklight;
    if (int result = qxBackLight(b.level, b.timer, b.mode); result < -1)
        return call.Fail(result, "qxBackLight");
    // If qxBackLight fails, the standby level is not sent, but the changed field has already been
    // stored.
    if (int result = qxSetStandbyLevel(b.standby); result < -1) return call.Fail(result, "qxSetStandbyLevel");
    return 0;
}

// Level names: "off", "low", "mid", "high" for 0, 2, 4, 7, and "level0" to "level9".
int LevelOfName(std::string_view name) {
    // "level7" gives 7, the same as "high". "Level7" and "level10" give -1.
    static const std::pair<const char*, int> named[] = {{"off", 0}, {"low", 2}, {"mid", 4}, {"high", 7}};
    for (const auto& [word, level] : named)
        if (name == word) return level;
    if (name.size() == 6 && name.substr(0, 5) == "level" && name[5] >= '0' && name[5] <= '9')
        return name[5] - '0';
    return -1;
}

// An unknown name fails with -1 under the property's context and leaves the field unchanged. A
// valid name is stored before it is applied, so the new value stays even if applying fails.
int SetLevelName(MemberCall& call, int16_t* level, const char* context) {
    ArgReader args(call);
    std::string_view name;
    int value = args.Text(0, &name) == 0 ? LevelOfName(name) : -1;
    if (value < 0) return call.Fail(-1, context);
    *level = static_cast<int16_t>(value);
    return ApplyBacklight(call);
}

// Only 0, 2, 4 and 7 read as words; 3, for example, reads as "level3". The 16-byte buffer holds
// "level" followed by any int.
int GetLevelName(MemberCall& call, int level) {
    switch (level) {
    case 0: return ValueSetString(call.Result(), "off");
    case 2: return ValueSetString(call.Result(), "low");
    case 4: return ValueSetString(call.Result(), "mid");
    case 7: return ValueSetString(call.Result(), "high");
    default: {
        char name[16];
        std::snprintf(name, sizeof name, "level%d", level);
        return ValueSetString(call.Result(), name);
    }
    }
}

void SetBool(Value* v, bool on) {
    if (on)
        ValueSetTrue(v);
    else
        ValueSetFalse(v);
}

int GetLcd(MemberCall& call) {
    Value* r = call.Result();
    switch (call.Index()) {
    // Status 0 returns without setting the result, which then reads as False.
    case 0: return gLcd.status == 0 ? 0 : ValueSetString(r, gLcd.status == 2 ? "top" : "bottom");
    case 1: SetBool(r, gLcd.statusClock != 0); return 0;
    case 2: SetBool(r, gLcd.update == kUpdateNow); return 0;
    case 3: return ValueSetInt(r, gLcd.statusInfo);
    // Mode 1 reads "now"; every other mode reads "event".
    case 4: return ValueSetString(r, gBacklight.mode == 1 ? "now" : "event");
    case 5: return GetLevelName(call, gBacklight.level);
    case 6: return GetLevelName(call, gBacklight.standby);
    case 7: return ValueSetInt(r, gBacklight.timer);
    case 8: SetBool(r, gLcd.touchPanel != 0); return 0;
    case 9: SetBool(r, gLcd.volume != 0); return 0;
    default: return -1;
    }
}

// The scroll arrows take bits 0x10 to 0x80 (the lowest set bit gives the direction 1 to 4); the rest
// goes to the scroll guide.
int SetStatusInfo(MemberCall& call, int32_t info) {
    // Stored before the platform calls, so the value stays even if they fail.
    gLcd.statusInfo = static_cast<int16_t>(info);
    int direction = 0;
    // The lowest set bit wins. For example, 0x25 gives direction 2 and sends the guide 0x05, while
    // 0x30 gives direction 1. With no arrow bit set, the arrow is hidden with direction 0.
    for (int bit = 0; bit < 4 && direction == 0; ++bit)
        if (info & (0x10 << bit)) direction = bit + 1;
    (void)qxShowScrollArrow(direction != 0 ? 1 : 0, direction);
    int result = qxScrollGuide(info & ~0xF0);
    // Any nonzero result, not only a negative one, is reported as a failure.
    return result != 0 ? call.Fail(result, "qxScrollGuide") : 0;
}

int SetLcd(MemberCall& call) {
    const Value* v = call.Assigned();
    ArgReader args(call);
    std::string_view text;
    int32_t number = 0;
    switch (call.Index()) {
    case 0:
        // Any falsy value gives none (0). The text "top" gives 2, and any other truthy value, text
        // or not, gives bottom (1).
        gLcd.status = !ValueTruthy(v) ? 0 : (args.Text(0, &text) == 0 && text == "top") ? 2 : 1;
        // The screen keeps the one status setting; its layout follows at once.
        ScreenService().setStatus(gLcd.status, -1);
        return 0;
    case 1:
        gLcd.statusClock = ValueTruthy(v) ? 1 : 0;
        ScreenService().setStatus(-1, gLcd.statusClock);
        return 0;
    case 2:
        // Any falsy value defers drawing. The stored value changes even if the platform refuses
        // it.
        gLcd.update = ValueTruthy(v) ? kUpdateNow : kUpdateDeferred;
        if (int result = qxSetUpdateMode(gLcd.update); result < 0)
            return call.Fail(result, "qxSetUpdateMode");
        return 0;
    case 3:
        if (int code = args.Int(0, &number); code != 0) return call.Fail(code, "LCD:statusInfo");
        return SetStatusInfo(call, number);
    case 4:
        // Any value other than these two texts fails with -1 and leaves the mode unchanged.
        if (args.Text(0, &text) == 0 && (text == "now" || text == "event")) {
            gBacklight.mode = text == "now" ? 1 : 2;
            return ApplyBacklight(call);
        }
        return call.Fail(-1, "LCD:backLightMode");
    case 5: return SetLevelName(call, &gBacklight.level, "LCD:backLightNormal");
    case 6: return SetLevelName(call, &gBacklight.standby, "LCD:backLightStandby");
    case 7:
        // The range is checked before storing, so 0 or 128 fail and leave the timer unchanged.
        if (args.Int(0, &number) != 0 || number < 1 || number > 127)
            return call.Fail(-1, "LCD:backLightTimer");
        gBacklight.timer = static_cast<int16_t>(number);
        return ApplyBacklight(call);
    case 8:
    case 9: {
        (call.Index() == 8 ? gLcd.touchPanel : gLcd.volume) = ValueTruthy(v) ? 1 : 0;
        int result = qxTouchPanel(gLcd.touchPanel, gLcd.volume);
        return result < 0 ? call.Fail(result, "qxTouchPanel") : 0;
    }
    default: return -1;
    }
}

int LcdInitialize(MemberCall&) {
    // Resets every LCD field and the blink pattern in memory, but sends only the backlight and
    // standby settings, ignoring their results.
    InitializeLcd(true);
    return 0;
}

// The timing comes from the LCD pattern kept with the signal patterns (properties 10 to 13); the
// levels are the current normal and standby levels.
int Blink(int synchronization, MemberCall& call, bool report) {
    SignalPatternValues p = LcdBlinkPattern();
    int result = qxBlinkBackLight(synchronization, p.onTime, p.offTime, p.loopCount, gBacklight.level,
                                  gBacklight.standby);
    // If report is false, every result, including a failure, returns success.
    return report && result < -1 ? call.Fail(result, "qxBlinkBackLight") : 0;
}

int LcdBlink(MemberCall& call) {
    // Uses the pattern's own flag: 2 means Blink waits and 1 means it returns at once.
    return Blink(LcdBlinkPattern().synchronization, call, true);
}

// Stopping reports nothing: the blinking is over either way.
int LcdBlinkStop(MemberCall& call) {
    // Synchronization 0 is what stops the blinking. The rest of the current pattern is still
    // passed along.
    return Blink(0, call, false);
}

// Properties 10 to 13 share the signal pattern handlers, which subtract 10 from the index for the
// LCD.
constexpr Member kLcdProperties[] = {
    Property(0, "status", GetLcd, SetLcd)
        .Doc("False, \"top\" or \"bottom\"",
             "Where the status line is shown: False none, \"top\", or \"bottom\" (any other text)."),
    Property(1, "statusClock", GetLcd, SetLcd)
        .Doc("True or False", "Whether the status line shows the clock."),
    Property(2, "update", GetLcd, SetLcd)
        .Doc("True or False",
             "True: the display is updated at once; False: drawing is held until update is True again."),
    Property(3, "statusInfo", GetLcd, SetLcd)
        .Doc("number (bits)", "The scroll guide of the status line; bits 0x10, 0x20, 0x40 and 0x80 place the "
                              "scroll arrows at position 1 to 4."),
    Property(4, "backLightMode", GetLcd, SetLcd)
        .Doc("\"now\" or \"event\"",
             "When the backlight settings take effect: \"now\" at once, \"event\" at the next key or event."),
    Property(5, "backLightNormal", GetLcd, SetLcd)
        .Doc("\"off\", \"low\", \"mid\", \"high\" or \"level0\"-\"level9\"",
             "The backlight level while in use; reading gives the nearest of these names."),
    Property(6, "backLightStandby", GetLcd, SetLcd)
        .Doc("\"off\", \"low\", \"mid\", \"high\" or \"level0\"-\"level9\"",
             "The backlight level after the timer runs out."),
    Property(7, "backLightTimer", GetLcd, SetLcd)
        .Doc("number 1-127", "Seconds without use before the backlight drops to the standby level."),
    Property(8, "enableTouchPanel", GetLcd, SetLcd)
        .Doc("True or False", "Whether the touch panel takes input."),
    Property(9, "volume", GetLcd, SetLcd).Doc("True or False", "Whether a touch on the panel clicks."),
    Property(10, "onTime", GetPattern, SetPattern)
        .Doc("number", "How long the backlight is on in each blink, in the terminal's signal time units."),
    Property(11, "offTime", GetPattern, SetPattern)
        .Doc("number", "How long the backlight is off in each blink."),
    Property(12, "loopCount", GetPattern, SetPattern)
        .Doc("number", "How many times Blink repeats on and off."),
    Property(13, "synchronization", GetPattern, SetPattern)
        .Doc("True or False", "True: Blink waits until the pattern is done; False: it returns at once."),
};
constexpr Member kLcdMethods[] = {
    Method(0, "Initialize", 0, LcdInitialize)
        .Doc("", "False",
             "Puts the backlight and touch-panel settings back to their defaults (mode \"event\", timer 10, "
             "level \"mid\", standby \"low\", touch on) and applies them."),
    Method(1, "Blink", 0, LcdBlink)
        .Doc("", "False", "Blinks the backlight with the onTime, offTime and loopCount pattern."),
    Method(2, "BlinkStop", 0, LcdBlinkStop).Doc("", "False", "Stops a running blink."),
};

} // namespace

BacklightSetting& Backlight() {
    return gBacklight;
}

// With apply false, the state is reset in memory only and nothing is sent to the platform.
void InitializeLcd(bool apply) {
    gLcd = LcdState{};
    gBacklight = BacklightSetting{};
    ResetLcdBlinkPattern();
    if (!apply) return;
    (void)qxBackLight(gBacklight.level, gBacklight.timer, gBacklight.mode);
    (void)qxSetStandbyLevel(gBacklight.standby);
}

// Runs at each start, so every run begins from the default settings, and those settings are sent
// to the backlight.
extern const ClassBinding kLCDClass = BindClass(ClassOf::LCD, kLcdProperties, kLcdMethods,
                                                {.lifecycle = {.start = [] { InitializeLcd(true); }}});
