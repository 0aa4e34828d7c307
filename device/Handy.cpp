// Handy: the terminal itself (identity, clock, keys, power, system dialogs, alarms). Nearly every
// member is one platform call; the runtime keeps the few settings the platform is only told (power-off
// minutes, resume, wake-up, the debug port) and the backlight it shares with LCD. Methods that wait
// for the operator answer "EVENT_RAISED" when an event interrupts them, after the events were
// handled.
#include "device/Keys.h"
#include "device/Signals.h"
#include "device/Terminal.h"
#include "runtime/ClassServices.h"
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "vm/Loader.h"
#include "vm/SystemClass.h"
#include "zivov.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The few settings the runtime must remember itself, because the platform calls only accept them.
// The member defaults are the values InitializeHandy restores through HandyState{}. autoPowerOff
// holds minutes, or -1 after a False assignment. resumeOn is 1 or 0. wakeupOn holds one of the
// codes of kWakeupWords (0, 1, 2 or 18). debugPortSel is the port number handed to qxDebugPort.
// leftKey and rightKey hold the key codes that the key-name getters and setters read and update.
struct HandyState {
    uint8_t leftKey = 0;
    uint8_t rightKey = 0;
    int16_t autoPowerOff = 5;
    int16_t resumeOn = 1;
    int16_t wakeupOn = 0;
    int16_t debugPortSel = 1;
    int16_t screenSetting = 0;
    int16_t screenCompatibility = 0;
    int16_t backlightSecond = 0;
    int16_t keySetting = 0;
};
// The single instance shared by every Handy member below. InitializeHandy resets it, and
// ReloadFromParameters overwrites part of it after a configuration is loaded.
HandyState gHandy;

// The first six are parameter numbers for qxHandyGetParameter and qxHandySetParameter.
// kSystemWindow and the two window parameters go to qxGetWindowParameter and qxSetWindowParameter
// instead.
constexpr int kLanguageParameter = QX_PARAM_LANGUAGE;
constexpr int kSubBatteryParameter = QX_PARAM_SUB_BATTERY;
constexpr int kCradleParameter = QX_PARAM_CRADLE;
constexpr int kCompatibleTypeParameter = QX_PARAM_COMPATIBLE_TYPE;
constexpr int kInputFixKeyParameter = QX_PARAM_INPUT_FIX_KEY;
constexpr int kDriveInfoParameter = QX_PARAM_DRIVE_INFO_MODE;
constexpr int kSystemWindow = QX_SYSTEM_WINDOW;
constexpr int kFocusMoveParameter = QX_WINDOW_FOCUS_MOVE;
constexpr int kColorPatternParameter = QX_WINDOW_COLOR_PATTERN;
// The port number DebugOut and DebugIn pass to qxDebugPort after each use, so the port is never
// left open between calls.
constexpr int kDebugPortClosed = 2;
// The bound handed to SplitMenuItems together with the menu's item capacity.
constexpr int kMenuItemMax = 1023;
// DebugIn refuses a length above this, and its static buffer is this size plus one byte.
constexpr int kDebugInputMax = 8192;
// The upper limit in seconds for Wait, for DebugIn's timeout and for KeyWaitEx's timeout.
constexpr int kWaitMax = 300;
// ReloadFromParameters reads this reader property after a configuration is loaded.
constexpr int32_t kBcrTriggerModeProperty = QX_BCR_TRIGGER_MODE;
constexpr int kBcrFromHandy = 2; // the reader's state reset without writing to the reader

// ---- small helpers ----

void SetBool(Value* v, bool on) {
    // The result always becomes exactly True or False, never another value.
    if (on)
        ValueSetTrue(v);
    else
        ValueSetFalse(v);
}

// A numbered terminal parameter; false when the platform has none.
bool ReadParameter(int number, int32_t* value) {
    *value = 0;
    // *value is zeroed first, so callers that ignore the false answer still read 0. GetHandy's
    // cases 20 and 31 rely on this.
    return qxHandyGetParameter(number, value) >= 0;
}

int WriteParameter(MemberCall& call, int number, int32_t value) {
    // The value travels by address. A negative platform answer is reported together with the
    // function name as the error detail.
    int result = qxHandySetParameter(number, &value);
    return result < 0 ? call.Fail(result, "qxHandySetParameter") : 0;
}

// A text argument; False (or no argument) is the empty text.
int TextArg(ArgReader& args, const MemberCall& call, int i, std::string_view* text) {
    // The falsy check comes before args.Text, so a False argument is never read as text. It yields
    // an empty text with code 0 rather than an error.
    if (!call.Given(i) || !ValueTruthy(call.Arg(i))) {
        *text = "";
        return 0;
    }
    return args.Text(i, text);
}

// The decimal number in text[from, from + count); -1 when a byte there is no digit.
int Digits(std::string_view text, size_t from, size_t count) {
    // The caller ensures from + count fits the text; SetDateOrTime checks the length first. For
    // example, Digits("12:34:56", 3, 2) gives 34, and Digits("1a", 0, 2) gives -1 at the 'a'.
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The info record goes to qxSystemControl as an integer-cast pointer. The last byte is forced to
// zero, so a text that fills the whole buffer still ends inside it. A failed call returns 0 and
// leaves the result False, without raising an error.
int SystemText(MemberCall& call, int kind) {
    QxSystemInfo info{};
    info.kind = kind;
    if (qxSystemControl(QX_SYSTEM_INFO, reinterpret_cast<intptr_t>(&info)) < 0) return 0; // stays False
    info.text[sizeof info.text - 1] = '\0';
    return ValueSetString(call.Result(), info.text);
}

// A waiting method's platform answer -64: the events are handled, the result is "EVENT_RAISED".
constexpr int kEventRaised = QX_ERR_EVENT;

// ---- properties ----

int GetDate(MemberCall& call) {
    // Sixteen bytes hold "YYYY/MM/DD" and its terminator. A platform failure raises the error with
    // the function name.
    QxDate date{};
    if (int result = qxGetDate(&date); result < 0) return call.Fail(result, "qxGetDate");
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.year, date.month, date.day);
    return ValueSetString(call.Result(), text);
}

// Same pattern as GetDate, with "hh:mm:ss" in the same 16 bytes.
int GetTime(MemberCall& call) {
    QxTime time{};
    if (int result = qxGetTime(&time); result < 0) return call.Fail(result, "qxGetTime");
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return ValueSetString(call.Result(), text);
}

// Date "YYYY?MM?DD" and time "HH?MM?SS": the separators are not looked at. A text too short is the
// runtime check's failure (-1); fields that are no numbers reach the platform as impossible values,
// which it refuses.
int SetDateOrTime(MemberCall& call, bool date) {
    // need is 10 for "YYYY?MM?DD" and 8 for "HH?MM?SS". Any longer text is accepted, and its extra
    // characters are never read.
    ArgReader args(call);
    std::string_view text;
    size_t need = date ? 10 : 8;
    if (args.Text(0, &text) != 0 || text.size() < need) return -1;
    QxDate d{};
    QxTime t{};
    // qxSetDateTime takes date and time together, so both are read first. The half that is not
    // being set goes back exactly as it was read.
    if (int result = qxGetDate(&d); result < 0) return call.Fail(result, "qxGetDate");
    if (int result = qxGetTime(&t); result < 0) return call.Fail(result, "qxGetTime");
    // Digits' -1 becomes 0xFF for month, day, hour, minute and second. For example, "12:3x:56"
    // sends minute 0xFF. A bad year becomes 0 instead.
    auto field = [](int v) { return v < 0 ? 0xFF : v; };
    if (date) {
        int year = Digits(text, 0, 4);
        d.year = static_cast<uint16_t>(year < 0 ? 0 : year);
        d.month = static_cast<uint8_t>(field(Digits(text, 5, 2)));
        d.day = static_cast<uint8_t>(field(Digits(text, 8, 2)));
    } else {
        t.hour = static_cast<uint8_t>(field(Digits(text, 0, 2)));
        t.minute = static_cast<uint8_t>(field(Digits(text, 3, 2)));
        t.second = static_cast<uint8_t>(field(Digits(text, 6, 2)));
    }
    int result = qxSetDateTime(&d, &t);
    return result < 0 ? call.Fail(result, "qxSetDateTime") : 0;
}

// Index 8 is backLightTimer, which shares this getter. Otherwise the stored level maps back to the
// script's number: level 0 gives 0, 2 gives 1, 4 gives 2, and anything else (such as 100) gives 4.
int GetBacklight(MemberCall& call) {
    const BacklightSetting& b = Backlight();
    if (call.Index() == 8) return ValueSetInt(call.Result(), b.timer);
    int value = b.level == 0 ? 0 : b.level == 2 ? 1 : b.level == 4 ? 2 : 4;
    return ValueSetInt(call.Result(), value);
}

// Sends the shared backlight's level, timer and mode together. An answer of -1 passes as success;
// only answers below -1 raise an error.
int ApplyBacklight(MemberCall& call) {
    const BacklightSetting& b = Backlight();
    int result = qxBackLight(b.level, b.timer, b.mode);
    return result < -1 ? call.Fail(result, "qxBackLight") : 0;
}

// backLight: 0 off, 1 low, 2 mid (both on events), 3 low, 4 mid (both at once), 100 automatic.
int SetBacklight(MemberCall& call) {
    // Index 8 sets only the timer (cast to 16 bits) and re-sends the whole setting with the
    // current level and mode.
    ArgReader args(call);
    int32_t number = 0;
    if (call.Index() == 8) {
        if (int code = args.Int(0, &number); code != 0) return call.Fail(code, "Handy:backLightTimer");
        Backlight().timer = static_cast<int16_t>(number);
        return ApplyBacklight(call);
    }
    struct Row {
        int value, level, mode;
    };
    // Each row maps a script value to a level and a mode. For example, 3 becomes level 2 with mode
    // 1, the immediate variant of 1. Value 100 sets level 100 and keeps the previous mode.
    static const Row rows[] = {{0, 0, 1}, {1, 2, 2}, {2, 4, 2}, {3, 2, 1}, {4, 4, 1}, {100, 100, 0}};
    if (args.Int(0, &number) != 0) return call.Fail(0, "qxBackLight");
    for (const Row& row : rows) {
        if (row.value != number) continue;
        BacklightSetting& b = Backlight();
        b.level = static_cast<int16_t>(row.level);
        if (row.value != 100) b.mode = static_cast<int16_t>(row.mode);
        return ApplyBacklight(call);
    }
    // A number in no row, like a non-number argument, raises the qxBackLight error with code 0.
    return call.Fail(0, "qxBackLight");
}

int GetKeyName(MemberCall& call) {
    // Index 4 is leftKey and index 5 is rightKey. The stored code is handed by pointer, so the key
    // helpers can read it and update it.
    bool left = call.Index() == 4;
    return GetKeyFunctionName(call, left ? KeySlot::Left : KeySlot::Right,
                              left ? &gHandy.leftKey : &gHandy.rightKey);
}

int SetKeyName(MemberCall& call) {
    bool left = call.Index() == 4;
    return SetKeyFunctionName(call, left ? KeySlot::Left : KeySlot::Right,
                              left ? &gHandy.leftKey : &gHandy.rightKey);
}

int GetAutoPowerOff(MemberCall& call) {
    // After False was assigned the stored value is -1. This returns 0 without setting the result,
    // so reading gives False again.
    return gHandy.autoPowerOff < 0 ? 0 : ValueSetInt(call.Result(), gHandy.autoPowerOff);
}

int SetAutoPowerOff(MemberCall& call) {
    // -1 is what a falsy assignment stores and passes to qxAutoPowerOff. Any other value must read
    // as an integer.
    int32_t minutes = -1;
    if (ValueTruthy(call.Assigned())) {
        ArgReader args(call);
        if (int code = args.Int(0, &minutes); code != 0) return call.Fail(code);
    }
    gHandy.autoPowerOff = static_cast<int16_t>(minutes);
    int result = qxAutoPowerOff(gHandy.autoPowerOff);
    return result < 0 ? call.Fail(result, "qxAutoPowerOff") : 0;
}

int SetResumeOn(MemberCall& call) {
    // Only True or False is accepted; anything else raises error 3. The stored 1 or 0 is what
    // GetHandy's case 11 reports.
    const Value* v = call.Assigned();
    if (v->type != VT_TRUE && v->type != VT_FALSE) return call.Fail(3);
    gHandy.resumeOn = v->type == VT_TRUE ? 1 : 0;
    // The runtime value is updated before the platform is told, so it changes even when qxResume
    // then fails.
    int result = qxResume(gHandy.resumeOn);
    return result < 0 ? call.Fail(result, "qxResume") : 0;
}

int GetFileVersion(MemberCall& call) {
    // The high byte is the major number and the low byte the minor in two digits. For example,
    // word 0x0105 gives "1.05".
    uint16_t word = ProgramVersionWord();
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", word >> 8, word & 0xFF);
    return ValueSetString(call.Result(), text);
}

int GetFileTitle(MemberCall& call) {
    // The header's title is not assumed to end with a zero byte. strnlen stops at
    // kProgramInfoBytes, and the length is passed explicitly.
    const auto* block = reinterpret_cast<const char*>(ProgramInfoBlock());
    return ValueSetStringN(call.Result(), block, static_cast<int16_t>(strnlen(block, kProgramInfoBytes)));
}

int SetEnablePowerKey(MemberCall& call) {
    const Value* v = call.Assigned();
    if (v->type != VT_TRUE && v->type != VT_FALSE) return 0; // other values are ignored
    int result = qxEnablePowerKey(v->type == VT_TRUE ? 1 : 0);
    return result < 0 ? call.Fail(result, "qxEnablePowerKey") : 0;
}

// "CRADLE" and "IRDA" share code 1, so after setting "CRADLE" the property reads back "IRDA".
struct WakeupWord {
    const char* word;
    int16_t code;
};
constexpr WakeupWord kWakeupWords[] = {{"IRDA", 1}, {"CRADLE", 1}, {"RF", 2}, {"RFALWAYS", 18}};

int GetWakeup(MemberCall& call) {
    // Code 0 leaves the result False. A code outside the table, possibly from a reloaded
    // parameter, raises error -1.
    switch (gHandy.wakeupOn) {
    case 0: return 0;
    case 1: return ValueSetString(call.Result(), "IRDA");
    case 2: return ValueSetString(call.Result(), "RF");
    case 18: return ValueSetString(call.Result(), "RFALWAYS");
    default: return -1;
    }
}

int SetWakeup(MemberCall& call) {
    // -1 marks "no word matched". A falsy assignment selects code 0; otherwise the text must equal
    // one of the four words exactly, case included.
    int16_t code = -1;
    if (!ValueTruthy(call.Assigned())) {
        code = 0;
    } else {
        ArgReader args(call);
        std::string_view word;
        if (args.Text(0, &word) == 0)
            for (const WakeupWord& w : kWakeupWords)
                if (word == w.word) code = w.code;
    }
    // The stored code changes only after a valid word is found, so a refused word leaves wakeupOn
    // as it was.
    if (code < 0) return call.Fail(0, "HANDY_WAKEUPON");
    gHandy.wakeupOn = code;
    int result = qxSetWakeup(code);
    return result < 0 ? call.Fail(result, "qxSetWakeup") : 0;
}

// The terminal id is 16 bits; a larger number (or a negative one) is a range error.
int SetId(MemberCall& call) {
    // The number arrives as a double. Outside 0 to 65535 the method returns 14 directly as its
    // error; 70000 gives 14. Fractions are truncated by the int cast.
    auto number = call.Double(0);
    if (!number) return number.Failure();
    if (*number < 0 || *number > 65535) return 14;
    int result = qxSetTermid(static_cast<int>(*number));
    return result < 0 ? call.Fail(result, "qxSetTermid") : 0;
}

// A word's index is the value written to the language parameter. GetLanguage maps only values 0 to
// 2 back to words, so a stored 3 reads as False.
constexpr const char* kLanguages[] = {"japanese", "english", "simplified", "traditional"};

int GetLanguage(MemberCall& call) {
    int32_t value = 0;
    // An unreadable parameter or a value outside 0 to 2 returns 0 and leaves the result False.
    if (!ReadParameter(kLanguageParameter, &value) || value < 0 || value > 2) return 0;
    return ValueSetString(call.Result(), kLanguages[value]);
}

// The match is exact and case-sensitive. Anything else, including a non-text, raises the
// HANDY_LANGUAGE error.
int SetLanguage(MemberCall& call) {
    ArgReader args(call);
    std::string_view word;
    if (args.Text(0, &word) == 0) {
        for (int i = 0; i < 4; ++i)
            if (word == kLanguages[i]) return WriteParameter(call, kLanguageParameter, i);
    }
    return call.Fail(0, "HANDY_LANGUAGE");
}

int SetDebugPort(MemberCall& call) {
    ArgReader args(call);
    std::string_view word;
    // Only "232C" is accepted, and it selects port 1. Nothing is sent to the platform now, because
    // DebugOut and DebugIn open the port themselves on each call.
    if (args.Text(0, &word) != 0 || word != "232C") return call.Fail(0, "HANDY:debugPort");
    gHandy.debugPortSel = 1;
    return 0;
}

int GetWindowParameter(MemberCall& call) {
    // Index 29 is focusMoveMode and index 30 is colorPattern. When the platform read fails, the
    // result stays False.
    int number = call.Index() == 29 ? kFocusMoveParameter : kColorPatternParameter;
    int32_t value = 0;
    if (qxGetWindowParameter(kSystemWindow, number, &value) < 0) return 0;
    // Focus mode reads back only as 0 or 1. The colour pattern reads back any value that is not
    // negative. Other values leave False.
    if (number == kFocusMoveParameter)
        return value == 0 || value == 1 ? ValueSetInt(call.Result(), value) : 0;
    return value < 0 ? 0 : ValueSetInt(call.Result(), value);
}

int SetWindowParameter(MemberCall& call) {
    bool focus = call.Index() == 29;
    const char* context = focus ? "HANDY:focusMoveMode" : "HANDY:colorPattern";
    ArgReader args(call);
    int32_t value = 0;
    // Each property uses its own context in failures, so the error names the property that was
    // being set.
    if (int code = args.Int(0, &value); code != 0) return call.Fail(code, context);
    int result =
        qxSetWindowParameter(kSystemWindow, focus ? kFocusMoveParameter : kColorPatternParameter, value);
    return result < 0 ? call.Fail(result, context) : 0;
}

int SetInputFixKey(MemberCall& call) {
    // Any integer is written unchecked. The platform's refusal raises an error through
    // WriteParameter.
    auto value = call.Int(0);
    if (!value) return value.Failure();
    return WriteParameter(call, kInputFixKeyParameter, *value);
}

int SetDriveInfoMode(MemberCall& call) {
    const Value* v = call.Assigned();
    // Like resumeOn, only True or False is accepted; anything else raises error 3. The value is
    // stored as parameter value 1 or 0.
    if (v->type != VT_TRUE && v->type != VT_FALSE) return call.Fail(3, "Handy:driveinfoMode");
    return WriteParameter(call, kDriveInfoParameter, v->type == VT_TRUE ? 1 : 0);
}

// One getter for many properties, chosen by property index. An index with no case raises -1.
int GetHandy(MemberCall& call) {
    Value* r = call.Result();
    int32_t value = 0;
    switch (call.Index()) {
    // The system version, serial number and model come from the platform's info texts; on failure
    // they read False.
    case 0: return SystemText(call, QX_INFO_SYSTEM_VERSION);
    case 1: {
        char text[16];
        // The runtime's own version is fixed text, "V2.133".
        std::snprintf(text, sizeof text, "V%d.%03d", 2, 133);
        return ValueSetString(r, text);
    }
    case 10: return ValueSetInt(r, qxGetBatteryLevel());
    case 11: SetBool(r, gHandy.resumeOn == 1); return 0;
    case 14: SetBool(r, qxGetPowerKey() == 1); return 0;
    case 15: return SystemText(call, QX_INFO_SERIAL_ID);
    // The terminal id is masked to 16 bits, the same range SetId accepts.
    case 17: return ValueSetInt(r, qxGetTermid() & 0xFFFF);
    case 18: return SystemText(call, QX_INFO_MODEL);
    // ReadParameter zeroes the value, so a missing parameter reads as 0 here and in case 31.
    case 20: ReadParameter(kSubBatteryParameter, &value); return ValueSetInt(r, value);
    case 26: return gHandy.debugPortSel == 1 ? ValueSetString(r, "232C") : -1;
    // True only when the parameter could be read and equals 1; otherwise False. Case 44 follows
    // the same rule.
    case 27: SetBool(r, ReadParameter(kCradleParameter, &value) && value == 1); return 0;
    case 31: ReadParameter(kInputFixKeyParameter, &value); return ValueSetInt(r, value);
    case 44: SetBool(r, ReadParameter(kDriveInfoParameter, &value) && value == 1); return 0;
    default: return -1;
    }
}

// Read-only properties whose assignment the terminal ignores.
int Ignore(MemberCall&) {
    // Accepting the write without error is what separates these properties from those without
    // setters.
    return 0;
}

// ---- waits ----

// A platform answer of a waiting method: -64 hands over to the events; otherwise *answer holds it.
struct Waited {
    // raised is true only for the platform's exact event answer. code then carries RaiseEvents'
    // result, which becomes the method's return.
    bool raised;
    int code; // RaiseEvents's result when raised
};

Waited AfterWait(MemberCall& call, int answer, const char* method) {
    // Any other answer, negative ones included, goes back to the caller to be reported as a
    // failure or read as a result.
    if (answer != kEventRaised) return {false, 0};
    return {true, RaiseEvents(call.Result(), method)};
}

// The order matters. An event is handled first, then a negative answer is reported, and only a key
// code that is not negative is turned into a key name.
int KeyResult(MemberCall& call, int key, const char* method, const char* function) {
    if (Waited w = AfterWait(call, key, method); w.raised) return w.code;
    if (key < 0) return call.Fail(key, function);
    return ValueSetString(call.Result(), KeyNameOfCode(key));
}

int ShowContrastDialog(MemberCall& call) {
    ArgReader args(call);
    std::string_view title;
    if (int code = TextArg(args, call, 0, &title); code != 0) return call.Fail(code);
    // Every platform wait in this file is preceded by RefreshKeyWaitMask, immediately before
    // control passes to the platform.
    RefreshKeyWaitMask();
    int answer = qxScreenContrast(title.data());
    // Apart from an event, the dialog's answer is ignored and the result stays False.
    if (Waited w = AfterWait(call, answer, "Handy:ShowContrastDialog"); w.raised) return w.code;
    return 0;
}

// The click-volume and volume dialogs: cancelled gives False, a failure reports, a choice True.
int ShowLevelDialog(MemberCall& call, bool volume) {
    // The method name is used for argument failures and event handling; the platform function name
    // is used for platform failures.
    const char* method = volume ? "Handy:ShowVolumeDialog" : "Handy:ShowClickVolumeDialog";
    const char* function = volume ? "qxScreenVolume" : "qxScreenClick";
    ArgReader args(call);
    std::string_view title;
    if (int code = TextArg(args, call, 0, &title); code != 0) return call.Fail(code, method);
    RefreshKeyWaitMask();
    int answer = volume ? qxScreenVolume(title.data()) : qxScreenClick(title.data());
    if (Waited w = AfterWait(call, answer, method); w.raised) return w.code;
    // A cancelled dialog is not an error: the result stays False.
    if (answer == QX_ERR_CANCELLED) return 0;
    if (answer < 0) return call.Fail(answer, function);
    // Only the volume dialog's answer is kept, as the buzzer volume. The click dialog's answer is
    // dropped after the checks.
    if (volume) SetBuzzerVolume(answer);
    ValueSetTrue(call.Result());
    return 0;
}

int ShowClickVolumeDialog(MemberCall& call) {
    return ShowLevelDialog(call, false);
}
int ShowVolumeDialog(MemberCall& call) {
    return ShowLevelDialog(call, true);
}

struct BoxType {
    const char* word;
    int flags;
};
// The type must equal one of these words exactly. The flag values are passed to qxMessageBox
// unchanged.
constexpr BoxType kBoxTypes[] = {{"ok", 0x1},           {"confirm", 0x2},
                                 {"okcancel|ok", 0x14}, {"okcancel|cancel", 0x44},
                                 {"yesno|yes", 0x88},   {"yesno|no", 0x108}};

int ShowMessageBox(MemberCall& call) {
    ArgReader args(call);
    std::string_view message, type;
    if (int code = TextArg(args, call, 0, &message); code != 0) return call.Fail(code);
    int flags = 0;
    if (args.Text(1, &type) == 0)
        for (const BoxType& t : kBoxTypes)
            if (type == t.word) flags = t.flags;
    // A missing type, a non-text or an unknown word leaves flags at 0 and raises error -1 before
    // anything is shown.
    if (flags == 0) return call.Fail(-1);
    RefreshKeyWaitMask();
    int answer = qxMessageBox(message.data(), flags);
    if (Waited w = AfterWait(call, answer, "Handy:ShowMessageBox"); w.raised) return w.code;
    if (answer < 0) return call.Fail(answer, "qxMessageBox");
    // Only OK, Confirm and Yes give True. Cancel, No and any other answer that is not negative
    // leave False.
    if (answer == QX_MB_ANSWER_OK || answer == QX_MB_ANSWER_CONFIRM || answer == QX_MB_ANSWER_YES)
        ValueSetTrue(call.Result());
    return 0;
}

// The language parameter doubles as the character set that SplitMenuItems uses. When it cannot be
// read, 0 is used.
int TerminalCharset() {
    int32_t charset = 0;
    return ReadParameter(kLanguageParameter, &charset) ? charset : 0;
}

// ShowMenu (title, item, up to three more items or False, start number) and ShowMenu2 (the same with
// the title shown): the items are joined with "|" and split again, respecting multibyte characters.
int ShowMenu(MemberCall& call, bool withTitle) {
    // Every failure, whatever the argument, uses the ShowMenu context, ShowMenu2 included.
    const char* context = "Handy:ShowMenu";
    ArgReader args(call);
    std::string_view title, item;
    if (int code = TextArg(args, call, 0, &title); code != 0) return call.Fail(code, context);
    std::string joined;
    // The first item argument is always read as text. Items 2 to 4 are skipped when absent or
    // falsy. For example, "A|B", False, "C" join to "A|B|C".
    for (int i = 1; i <= 4; ++i) {
        if (i > 1 && (!call.Given(i) || !ValueTruthy(call.Arg(i)))) continue;
        if (int code = args.Text(i, &item); code != 0) return call.Fail(code, context);
        if (i > 1) joined += '|';
        joined.append(item);
    }
    int32_t start = 0;
    if (int code = args.Int(5, &start); code != 0) return call.Fail(code, context);
    MenuItem parts[QX_MENU_MAX_ITEMS];
    int count = SplitMenuItems(joined, TerminalCharset(), parts, QX_MENU_MAX_ITEMS, kMenuItemMax);
    // A split failure or start number 0 raises error -1 before the menu is shown.
    if (count < 0 || start == 0) return call.Fail(-1, context);
    std::vector<std::string> items;
    // The items are copied into owned strings before any pointer is taken. All emplace_back calls
    // finish first, because growing the vector moves its strings and would invalidate earlier
    // c_str pointers.
    QxMenu menu{2, static_cast<int16_t>(count), static_cast<int16_t>(start), {}};
    for (int i = 0; i < count; ++i)
        items.emplace_back(parts[i].text, static_cast<size_t>(parts[i].length));
    for (int i = 0; i < count; ++i)
        menu.items[i] = items[i].c_str();
    RefreshKeyWaitMask();
    // The title is copied so that qxMenu2 receives a zero-terminated text.
    std::string titleText(title);
    int answer = withTitle ? qxMenu2(titleText.c_str(), &menu) : qxMenu(&menu);
    if (Waited w = AfterWait(call, answer, withTitle ? "Handy:ShowMenu2" : "Handy:ShowMenu"); w.raised)
        return w.code;
    // Cancel gives the text "C", not False.
    if (answer == QX_ERR_CANCELLED) return ValueSetString(call.Result(), "C");
    if (answer < 0) return call.Fail(answer, withTitle ? "qxMenu2" : "qxMenu");
    // A platform answer of 0 is the item chosen with the 0 key and is reported as 10. Answers 1 to
    // 9 pass through.
    return ValueSetInt(call.Result(), answer == 0 ? 10 : answer);
}

int ShowMenu1(MemberCall& call) {
    return ShowMenu(call, false);
}
int ShowMenu2(MemberCall& call) {
    return ShowMenu(call, true);
}

// The debug port is opened for each use and closed after it; failures only set the detail.
int DebugOut(MemberCall& call) {
    ArgReader args(call);
    std::string_view text;
    if (int code = TextArg(args, call, 0, &text); code != 0) return call.Fail(code);
    // Opening the port can fail. That failure is noted as the error detail and returned as the
    // result number, without raising an error.
    int result = qxDebugPort(gHandy.debugPortSel);
    if (result < 0) {
        call.Note(result, "qxDebugPort");
        return ValueSetInt(call.Result(), result);
    }
    // Print and close failures are noted in turn, so the detail shows the later one. The returned
    // number is the close call's answer.
    if (result = qxDebugPrint(text.data()); result < 0) call.Note(result, "qxDebugPrint");
    if (result = qxDebugPort(kDebugPortClosed); result < 0) call.Note(result, "qxDebugPort");
    return ValueSetInt(call.Result(), result);
}

int DebugIn(MemberCall& call) {
    ArgReader args(call);
    int32_t length = 0, timeOut = 0;
    // Bad arguments return -1 at once. length must be 1 to 8192. The timeout is read only when
    // truthy, must then be 1 to 300, and otherwise stays 0.
    if (args.Int(0, &length) != 0 || length < 1 || length > kDebugInputMax) return -1;
    if (ValueTruthy(call.Arg(1)) && (args.Int(1, &timeOut) != 0 || timeOut < 1 || timeOut > kWaitMax))
        return -1;
    // The result is set to empty text first, so every later failure returns "".
    if (int code = ValueSetString(call.Result(), ""); code != 0) return code;
    if (int result = qxDebugPort(gHandy.debugPortSel); result < 0) return call.Note(result, "qxDebugPort");
    // Static storage keeps the 8 KB buffer off the stack. It is shared by all calls.
    static char buffer[kDebugInputMax + 1];
    int read = qxDebugInput(buffer, length, timeOut, 0);
    (void)qxDebugPort(kDebugPortClosed);
    if (read < 0) return call.Note(read, "qxDebugInput");
    // The byte count is capped at length in case the platform reports more than was requested.
    return ValueSetStringN(call.Result(), buffer, static_cast<int16_t>(std::min(read, length)));
}

int Wait(MemberCall& call) {
    ArgReader args(call);
    bool keys = call.Bool(1);
    // With seconds False only a key wait is possible, and keyFlag must be True or error -1 is
    // raised. The result is False after any key.
    if (!ValueTruthy(call.Arg(0))) {
        if (!keys) return call.Fail(-1);
        RefreshKeyWaitMask();
        int key = qxKeyWait();
        if (Waited w = AfterWait(call, key, "Handy:Wait"); w.raised) return w.code;
        ValueSetFalse(call.Result());
        return key < 0 ? call.Fail(key, "qxKeyWait") : 0;
    }
    int32_t time = 0;
    // Seconds must be an integer from 1 to 300. keyFlag selects -1 or 0 as qxWait's second
    // argument.
    if (args.Int(0, &time) != 0 || time < 1 || time > kWaitMax) return call.Fail(-1);
    RefreshKeyWaitMask();
    int result = qxWait(time, keys ? -1 : 0);
    if (Waited w = AfterWait(call, result, "Handy:Wait"); w.raised) return w.code;
    return 0;
}

// A key wait that fails (the terminal cannot wait) is reported rather than read as no key.
int KeyWait(MemberCall& call) {
    // A negative answer other than an event raises an error through KeyResult.
    RefreshKeyWaitMask();
    return KeyResult(call, qxKeyWait(), "Handy:KeyWait", "qxKeyWait");
}

// The platform status is returned unchanged, with no wait and no check.
int KeySense(MemberCall& call) {
    return ValueSetInt(call.Result(), qxGetTerminalStatus(0));
}

int Reset(MemberCall&) {
    (void)qxReset();
    return 0;
}

// Each line may be False, which gives empty text. bothButtons True selects button setting 1 and
// False selects 2.
int ShowLineMessage(MemberCall& call) {
    ArgReader args(call);
    std::string_view lines[3];
    for (int i = 0; i < 3; ++i)
        if (int code = TextArg(args, call, i, &lines[i]); code != 0) return call.Fail(code);
    int buttons = call.Bool(3) ? 1 : 2;
    int32_t type = 0;
    // Variant 1 is used only when the compatibility parameter reads exactly 1; otherwise variant
    // 2.
    int variant = ReadParameter(kCompatibleTypeParameter, &type) && type == 1 ? 1 : 2;
    RefreshKeyWaitMask();
    // Owned copies give zero-terminated texts to the platform call.
    std::string copies[3] = {std::string(lines[0]), std::string(lines[1]), std::string(lines[2])};
    int answer = qxLineMessage(copies[0].c_str(), copies[1].c_str(), copies[2].c_str(), buttons, variant);
    if (Waited w = AfterWait(call, answer, "Handy:ShowLineMessage"); w.raised) return w.code;
    // Answer 1 gives True. A negative answer then raises an error, and other answers leave False.
    if (answer == 1) ValueSetTrue(call.Result());
    if (answer < 0) return call.Fail(answer, "qxLineMessageBox");
    return 0;
}

int KeyWaitEx(MemberCall& call) {
    ArgReader args(call);
    int32_t timeOut = 0;
    // The mask comes as a number. A falsy timeout leaves 0, and a timeout above 300 raises an
    // error.
    auto mask = call.TryDouble(0);
    if (!mask) return call.Fail(mask.Failure(), "HANDY_KEYWAITEX");
    if (ValueTruthy(call.Arg(1)) && args.Int(1, &timeOut) != 0) return call.Fail(-1, "HANDY_KEYWAITEX");
    if (timeOut > kWaitMax) return call.Fail(-1, "HANDY_KEYWAITEX");
    RefreshKeyWaitMask();
    // The double goes through int64 and uint32 so that masks above 2^31 keep their bit pattern.
    // For example, 4294967295 becomes -1, with all 32 bits set.
    auto bits = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(*mask)));
    int key = qxKeyWaitEx(bits, timeOut);
    // Answer 0 means the time ran out and gives the number 0 rather than a key name.
    if (key == 0) return ValueSetInt(call.Result(), 0);
    return KeyResult(call, key, "Handy:KeyWaitEx", "qxKeyWaitEx");
}

int GetTickCount(MemberCall& call) {
    // Both tick counts are returned as doubles. A double holds integers exactly up to 2^53, which
    // covers the 64-bit count for any realistic uptime.
    return ValueSetDouble(call.Result(), static_cast<double>(qxGetTickCount()));
}

int GetTickCount1(MemberCall& call) {
    return ValueSetDouble(call.Result(), static_cast<double>(qxGetTickCount64()));
}

// ---- schedules and alarms ----

int NumberArg(MemberCall& call, ArgReader& args, int i, int32_t* out, const char* context) {
    // Integer argument i, with failures raised under the given context.
    int code = args.Int(i, out);
    return code != 0 ? call.Fail(code, context) : 0;
}

// A program name that does not fit the record is refused: a shortened name would start another
// program, or none.
int SetApplicationSchedule(MemberCall& call) {
    // The caller's context names every argument failure. Hour and minute values above 255 are
    // refused with the platform's range error, while values 24 to 255 are passed on.
    const char* context = call.Context();
    ArgReader args(call);
    int32_t number = 0, hour = 0, minute = 0;
    if (int code = NumberArg(call, args, 0, &number, context)) return code;
    if (int code = NumberArg(call, args, 1, &hour, context)) return code;
    if (int code = NumberArg(call, args, 2, &minute, context)) return code;
    auto program = call.Text(3);
    if (!program) return program.Failure();
    QxSchedule record{};
    // The name must leave at least one byte of the zero-initialised record free, so the copied
    // program name always ends with a zero byte.
    if (program->size() >= sizeof record.program) return call.Fail(-1);
    record.enabled = 1;
    record.hour = static_cast<uint8_t>(hour);
    record.minute = static_cast<uint8_t>(minute);
    std::memcpy(record.program, program->data(), program->size());
    if (hour < 0 || hour > 255 || minute < 0 || minute > 255)
        return call.Fail(QX_ERR_ARG_RANGE, "qxSetApplicationSchedule");
    if (int result = qxSetApplicationSchedule(number, &record); result < 0)
        return call.Fail(result, "qxSetApplicationSchedule");
    ValueSetTrue(call.Result());
    return 0;
}

// The record is read back and only its enabled flag is cleared, so the slot keeps its time and
// program.
int KillApplicationSchedule(MemberCall& call) {
    ArgReader args(call);
    int32_t number = 0;
    if (int code = NumberArg(call, args, 0, &number, "Handy:KillApplicationSchedule")) return code;
    QxSchedule record{};
    if (int result = qxGetApplicationSchedule(number, &record); result < 0)
        return call.Fail(result, "qxGetApplicationSchedule");
    record.enabled = 0;
    if (int result = qxSetApplicationSchedule(number, &record); result < 0)
        return call.Fail(result, "qxSetApplicationSchedule");
    ValueSetTrue(call.Result());
    return 0;
}

// A disabled slot gives "INVALID". Otherwise the name's last byte is forced to zero before
// formatting, so the record need not be terminated.
int GetApplicationSchedule(MemberCall& call) {
    ArgReader args(call);
    int32_t number = 0;
    if (int code = NumberArg(call, args, 0, &number, "Handy:GetApplicationSchedule")) return code;
    QxSchedule record{};
    if (int result = qxGetApplicationSchedule(number, &record); result < 0)
        return call.Fail(result, "qxGetApplicationSchedule");
    if (record.enabled == 0) return ValueSetString(call.Result(), "INVALID");
    record.program[sizeof record.program - 1] = '\0';
    char text[sizeof record.program + 16];
    std::snprintf(text, sizeof text, "%02d:%02d,%s", record.hour, record.minute, record.program);
    return ValueSetString(call.Result(), text);
}

// kActionMax is the longest action word allowed. kAlarmMessageMax is how many message bytes are
// copied into the record.
constexpr int kActionMax = 20;
constexpr size_t kAlarmMessageMax = 63;

int SetAlarm(MemberCall& call) {
    const char* context = call.Context();
    ArgReader args(call);
    int32_t number = 0, hour = 0, minute = 0;
    std::string_view message;
    if (int code = NumberArg(call, args, 0, &number, context)) return code;
    if (int code = NumberArg(call, args, 1, &hour, context)) return code;
    if (int code = NumberArg(call, args, 2, &minute, context)) return code;
    auto actions = call.Text(3);
    if (!actions) return actions.Failure();
    if (int code = TextArg(args, call, 4, &message); code != 0) return call.Fail(code);
    bool led = false, buzzer = false, vibration = false;
    int words = 0;
    // The actions split at each "+". More than three words, a word over 20 bytes, or an unknown or
    // empty word (as in "LED+") raises -1. A repeated word passes, so "LED+LED" is accepted.
    for (size_t begin = 0;;) {
        size_t end = actions->find('+', begin);
        // With no further "+", npos as the count takes the rest of the text.
        std::string_view word = actions->substr(begin, end == std::string_view::npos ? end : end - begin);
        if (++words > 3 || word.size() > kActionMax) return call.Fail(-1);
        if (word == "LED")
            led = true;
        else if (word == "Buzzer")
            buzzer = true;
        else if (word == "Vibration")
            vibration = true;
        else
            return call.Fail(-1);
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    // As for schedules, only values outside 0 to 255 are refused here.
    if (hour < 0 || hour > 255 || minute < 0 || minute > 255)
        return call.Fail(QX_ERR_ARG_RANGE, "qxSetAlarm");
    // Buzzer timing and loop count always come from the current Buzzer setting. Its volume goes
    // into the record only when "Buzzer" was named; otherwise 0 disables it.
    BuzzerSetting b = CurrentBuzzer();
    QxAlarm record{};
    record.enabled = 1;
    record.hour = static_cast<uint8_t>(hour);
    record.minute = static_cast<uint8_t>(minute);
    record.buzzerOnTime = b.onTime;
    record.buzzerOffTime = b.offTime;
    record.buzzer = buzzer ? b.volume : 0;
    record.vibration = vibration ? 1 : 0;
    record.led = static_cast<int16_t>(led ? LedAlarmColour() : 0);
    record.loop = b.loopCount;
    // At most 63 bytes are copied into the zero-filled record. A longer message is cut, and a
    // False message leaves it empty.
    std::memcpy(record.message, message.data(), std::min(message.size(), kAlarmMessageMax));
    if (int result = qxSetAlarm(number, &record); result < 0) return call.Fail(result, "qxSetAlarm");
    ValueSetTrue(call.Result());
    return 0;
}

// Same read-then-disable pattern as KillApplicationSchedule, keeping the alarm's time and actions.
int KillAlarm(MemberCall& call) {
    ArgReader args(call);
    int32_t number = 0;
    if (int code = NumberArg(call, args, 0, &number, "Handy:KillAlarm")) return code;
    QxAlarm record{};
    if (int result = qxGetAlarm(number, &record); result < 0) return call.Fail(result, "qxGetAlarm");
    record.enabled = 0;
    if (int result = qxSetAlarm(number, &record); result < 0) return call.Fail(result, "qxSetAlarm");
    ValueSetTrue(call.Result());
    return 0;
}

// An alarm's actions are rebuilt from its record; the buzzer volume and LED colour it keeps go back
// into the Buzzer and Led objects, as the device shows them again.
int GetAlarm(MemberCall& call) {
    ArgReader args(call);
    int32_t number = 0;
    if (int code = NumberArg(call, args, 0, &number, "Handy:GetAlarm")) return code;
    QxAlarm record{};
    if (int result = qxGetAlarm(number, &record); result < 0) return call.Fail(result, "qxGetAlarm");
    if (record.enabled == 0) return ValueSetString(call.Result(), "INVALID");
    // Words are rebuilt in a fixed order: Buzzer, Vibration, LED. So "LED+Buzzer" reads back as
    // "Buzzer+LED".
    std::string actions;
    if (record.buzzer != 0) actions = "Buzzer";
    if (record.vibration != 0) actions += actions.empty() ? "Vibration" : "+Vibration";
    if (record.led != 0) actions += actions.empty() ? "LED" : "+LED";
    if (record.buzzer != 0) SetBuzzerVolume(record.buzzer);
    if (record.led != 0) SetLedAlarmColour(record.led);
    record.message[sizeof record.message - 1] = '\0';
    // 160 bytes bound the output, and snprintf cuts anything longer.
    char text[160];
    std::snprintf(text, sizeof text, "%02d:%02d,%s,%s", record.hour, record.minute, actions.c_str(),
                  record.message);
    return ValueSetString(call.Result(), text);
}

int PropertySave(MemberCall& call) {
    // True only after the platform saved. A failure raises an error.
    if (int result = qxPropertySave(); result < 0) return call.Fail(result, "qxPropertySave");
    ValueSetTrue(call.Result());
    return 0;
}

int ShowScreenPassword(MemberCall& call) {
    const char* context = call.Context();
    ArgReader args(call);
    std::string_view title, password;
    // The password is read only when argument 1 is truthy; otherwise a null pointer goes to the
    // platform.
    if (int code = TextArg(args, call, 0, &title); code != 0) return call.Fail(code);
    bool hasPassword = ValueTruthy(call.Arg(1));
    if (hasPassword)
        if (int code = args.Text(1, &password); code != 0) return call.Fail(code);
    int32_t number = 0;
    if (int code = NumberArg(call, args, 2, &number, context)) return code;
    bool a = call.Bool(3), b = call.Bool(4);
    // flagA adds 2 and flagB adds 1. The mode then adds 0x10 when it is False or flagB is False,
    // 0x14 for mode 0 and 0x0C for mode 1. Any other mode raises -1. For example, both flags True
    // with mode 1 give 0x0F.
    int flags = (a ? 2 : 0) + (b ? 1 : 0);
    int32_t mode = 0;
    if (!ValueTruthy(call.Arg(5)) || !b)
        flags += 0x10;
    else if (args.Int(5, &mode) == 0 && mode == 0)
        flags += 0x14;
    else if (mode == 1)
        flags += 0x0C;
    else
        return call.Fail(-1);
    std::string titleText(title), passwordText(password);
    int result =
        qxScreenPassword(titleText.c_str(), hasPassword ? passwordText.c_str() : nullptr, flags, number);
    // This dialog does not check for an event answer, so every negative answer is raised as an
    // error.
    if (result < 0) return call.Fail(result, "qxScreenPassword");
    ValueSetTrue(call.Result());
    return 0;
}

int PhotoSave(MemberCall& call) {
    ArgReader args(call);
    std::string_view name;
    int32_t number = 0;
    // Bad arguments or a number other than 0 leave False without raising an error.
    if (args.Text(0, &name) != 0 || args.Int(1, &number) != 0 || number != 0) return 0;
    // The flag True sends 1 as the last argument and False sends 2. The result says whether the
    // save succeeded.
    SetBool(call.Result(), qxPhotoSave(name.data(), 1, 1, call.Bool(2) ? 1 : 2) >= 0);
    return 0;
}

int LiveView(MemberCall& call) {
    ArgReader args(call);
    int32_t mode = 0;
    if (args.Int(0, &mode) != 0 || mode < 0 || mode > 2) return 0;
    // Script modes 0, 1 and 2 map to platform modes 0, 1 and 102. A mode outside 0 to 2 leaves
    // False without an error.
    static const int kModes[] = {0, 1, 102};
    SetBool(call.Result(), qxLiveView(kModes[mode]) >= 0);
    return 0;
}

int SetIllumination(MemberCall& call) {
    // Here any answer other than 0 counts as failure. It is only noted, so the result stays False
    // without an error.
    if (qxSetIllumination(call.Bool(0) ? 1 : 0) != 0) return call.Note(-1, "HANDY_SETILLUMINATION");
    ValueSetTrue(call.Result());
    return 0;
}

int FirmUpdate(MemberCall&) {
    // Always raises error -1.
    return -1;
}

// What a loaded configuration sets, read back from the terminal's parameters (the default where the
// terminal has none).
int16_t ParameterOr(int number, int16_t fallback) {
    int32_t value = 0;
    return ReadParameter(number, &value) ? static_cast<int16_t>(value) : fallback;
}

void ReloadFromParameters() {
    gHandy.autoPowerOff = ParameterOr(QX_PARAM_AUTO_POWER_OFF, 5);
    gHandy.resumeOn = ParameterOr(QX_PARAM_RESUME, 1);
    // The wake-up fallback is 1, while HandyState's default is 0.
    gHandy.wakeupOn = ParameterOr(QX_PARAM_WAKEUP, 1);
    int16_t compatibility = ParameterOr(QX_PARAM_SCREEN_COMPATIBILITY, 1);
    // Compatibility values 1 and 3 give 1, 2 and 4 give 2, and anything else gives 0.
    gHandy.screenCompatibility = compatibility == 1 || compatibility == 3   ? 1
                                 : compatibility == 2 || compatibility == 4 ? 2
                                                                            : 0;
    QxBacklightSetting backlight{4, 10, 2, 0};
    // The defaults are assigned again after a failed read, whatever the call wrote into the
    // struct.
    if (qxHandyGetParameter(QX_PARAM_BACKLIGHT, &backlight) < 0) backlight = QxBacklightSetting{4, 10, 2, 0};
    // The backlight is the setting shared with LCD, so LCD sees these values as well.
    BacklightSetting& b = Backlight();
    b.level = backlight.level;
    b.timer = backlight.timer;
    b.mode = backlight.mode;
    gHandy.backlightSecond = ParameterOr(QX_PARAM_BACKLIGHT_SECOND, 2);
    gHandy.keySetting = ParameterOr(QX_PARAM_KEY_WAIT_SETTING, 0);
    SetBuzzerVolume(ParameterOr(QX_PARAM_BUZZER_VOLUME, 3));
    // The reader property is read and its answer discarded.
    gHandy.screenSetting = ParameterOr(QX_PARAM_SCREEN_SETTING, 2);
    (void)ReaderService().readBlockProperty(kBcrTriggerModeProperty);
}

// A bad name or a failed load returns False without an error.
int LoadConfig(MemberCall& call) {
    ArgReader args(call);
    std::string_view name;
    if (args.Text(0, &name) != 0) return 0;
    if (qxLoadConfig(name.data()) < 0) return 0;
    // The device objects are re-initialised without applying their defaults to the terminal, and
    // the reader is reset without writing to it. ReloadFromParameters then runs last, so the
    // values it reads from the loaded parameters are the ones left in place.
    ResetSignals(false);
    InitializeKey(false);
    InitializeLcd(false);
    ReaderService().initialize(kBcrFromHandy);
    ReloadFromParameters();
    ValueSetTrue(call.Result());
    return 0;
}

// Bad arguments leave False. A failed push returns its code unchanged, and nothing is saved.
int SaveConfig(MemberCall& call) {
    ArgReader args(call);
    std::string_view name;
    int32_t number = 0;
    if (args.Text(0, &name) != 0 || args.Int(1, &number) != 0) return 0;
    // The reader's options go to the reader first, so that the saved configuration holds them.
    if (int code = ReaderService().fullPush(); code != 0) return code;
    SetBool(call.Result(), qxSaveConfig(name.data(), number) >= 0);
    return 0;
}

int Initialize(MemberCall&) {
    // The same routine start-up runs, with apply true so the terminal is told.
    InitializeHandy(true);
    return 0;
}

// Handy: properties whose assignment is ignored or refused are marked read-only. Indexes 28,
// 32 to 43, 45 and 46 have no names.
constexpr Member kHandyProperties[] = {
    ReadOnlyProperty(0, "systemVersion", GetHandy, Ignore)
        .Doc("text", "The terminal's operating-system version. Writing it is accepted and changes nothing."),
    ReadOnlyProperty(1, "version", GetHandy, Ignore)
        .Doc("text", "The runtime's version, \"V2.133\". Writing it is accepted and changes nothing."),
    Property(2, "date", GetDate, [](MemberCall& c) { return SetDateOrTime(c, true); })
        .Doc("text \"YYYY/MM/DD\"",
             "The terminal's date. Write at least 10 characters: the year, month and day are taken from "
             "positions 0-3, 5-6 and 8-9, so any separator works; a shorter text raises -1."),
    Property(3, "time", GetTime, [](MemberCall& c) { return SetDateOrTime(c, false); })
        .Doc("text \"hh:mm:ss\"", "The terminal's time. Write at least 8 characters: hour, minute and second "
                                  "from positions 0-1, 3-4 and 6-7."),
    Property(4, "leftKey", GetKeyName, SetKeyName)
        .Doc("key name", "The function of the left side key, as a key name (\"L\" after Initialize; see the "
                         "key table on the Key page)."),
    Property(5, "rightKey", GetKeyName, SetKeyName)
        .Doc("key name", "The function of the right side key, as a key name (\"R\" after Initialize)."),
    Property(6, "minusKey", GetMinusKey, SetMinusKey)
        .Doc("text of 3 bytes",
             "What the minus key produces, as up to three bytes (three spaces after Initialize)."),
    Property(7, "backLight", GetBacklight, SetBacklight)
        .Doc("number 0-4 or 100",
             "The backlight: 0 off; 1 low and 2 middle brightness, taking effect at the next event; 3 low and 4 "
             "middle, at once; 100 automatic. Reading gives 0, 1 or 2 by brightness, 4 for automatic."),
    Property(8, "backLightTimer", GetBacklight, SetBacklight)
        .Doc("number",
             "How long the backlight stays on after a key, in seconds; applied with the current mode."),
    Property(9, "autoPowerOff", GetAutoPowerOff, SetAutoPowerOff)
        .Doc("number of minutes, or False", "Minutes without use before the terminal switches itself off (5 "
                                            "after Initialize); False: never."),
    ReadOnlyProperty(10, "batteryLevel", GetHandy, Ignore)
        .Doc("number", "The main battery's level as the terminal reports it. Writing it is accepted and "
                       "changes nothing."),
    Property(11, "resumeOn", GetHandy, SetResumeOn)
        .Doc("True or False", "Whether switching on resumes the application where it was (True after "
                              "Initialize) instead of starting it again."),
    ReadOnlyProperty(12, "fileVersion", GetFileVersion)
        .Doc("text \"M.mm\"",
             "The running program file's version from its header, the minor number in two digits."),
    ReadOnlyProperty(13, "fileTitle", GetFileTitle)
        .Doc("text", "The running program file's title from its header."),
    Property(14, "enablePowerKey", GetHandy, SetEnablePowerKey)
        .Doc("True or False", "Whether the power key switches the terminal off."),
    ReadOnlyProperty(15, "serialId", GetHandy).Doc("text", "The terminal's serial number."),
    Property(16, "wakeupOn", GetWakeup, SetWakeup)
        .Doc("False, \"IRDA\", \"RF\" or \"RFALWAYS\"", "What may switch the terminal on; \"CRADLE\" is "
                                                        "taken as \"IRDA\". Another word raises an error."),
    Property(17, "id", GetHandy, SetId)
        .Doc("number 0-65535", "The terminal's id number; a larger number raises error 14."),
    ReadOnlyProperty(18, "model", GetHandy).Doc("text", "The terminal's model name."),
    Property(19, "language", GetLanguage, SetLanguage)
        .Doc("\"japanese\", \"english\", \"simplified\" or \"traditional\"",
             "The language of the terminal's own messages and dialogs."),
    ReadOnlyProperty(20, "subBatteryLevel", GetHandy).Doc("number", "The backup battery's level."),
    Property(21, "onResume", GetEventHandler, SetEventHandler)
        .Doc("handler",
             "Function called when the terminal is switched on again and resumes the application."),
    Property(22, "onCradle", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when the terminal is put into or taken out of its cradle."),
    Property(23, "onBatteryLevelChange", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when the battery level changes."),
    // No script reads or sets these two: only the start of a program clears them.
    Property(24, "onUSBConnect"),
    Property(25, "onCradleW"),
    Property(26, "debugPort", GetHandy, SetDebugPort)
        .Doc("\"232C\"", "The port DebugOut and DebugIn use; only \"232C\" is accepted."),
    ReadOnlyProperty(27, "cradleStatus", GetHandy)
        .Doc("True or False", "True while the terminal sits in its cradle."),
    Property(29, "focusMoveMode", GetWindowParameter, SetWindowParameter)
        .Doc("number 0 or 1",
             "How the arrow keys move the focus between widgets (a parameter of the system window)."),
    Property(30, "colorPattern", GetWindowParameter, SetWindowParameter)
        .Doc("number", "The colour pattern of the widgets (a parameter of the system window)."),
    Property(31, "inputFixKey", GetHandy, SetInputFixKey)
        .Doc("number", "Which key ends an input, as the terminal's parameter 21 (0 after Initialize)."),
    Property(44, "dfinfoMode", GetHandy, SetDriveInfoMode)
        .Doc("True or False", "The drive-information mode of the terminal (parameter 46)."),
};
// ShowMenu/ShowMenu2: title, first item, three further items (False for none), start number.
constexpr Member kHandyMethods[] = {
    Method(0, "Initialize", 0, Initialize)
        .Doc("", "False",
             "Puts every Handy setting back to its default: side keys \"L\" and \"R\", auto power-off 5 "
             "minutes, resume on, power key enabled."),
    Method(1, "ShowContrastDialog", 1, ShowContrastDialog)
        .Doc("title", "False", "Shows the terminal's dialog for the display contrast."),
    Method(2, "ShowClickVolumeDialog", 1, ShowClickVolumeDialog)
        .Doc("title", "True, or False when cancelled",
             "Shows the terminal's dialog for the key-click volume."),
    Method(3, "ShowMessageBox", 2, ShowMessageBox)
        .Doc("message, type", "True for OK or Yes, False for Cancel or No",
             "Shows a message box and waits. type: \"ok\", \"confirm\", \"okcancel|ok\", "
             "\"okcancel|cancel\", \"yesno|yes\" or \"yesno|no\" (the word after the bar is the default "
             "button). An event during the wait gives \"EVENT_RAISED\"."),
    Method(4, "ShowMenu", 6, ShowMenu1)
        .Doc("title, items, items2, items3, items4, start",
             "the number chosen (1-9, 10 for 0), or \"C\" when cancelled",
             "Shows a menu of up to 16 items. The item texts are separated by \"|\" and may be spread over "
             "the four item arguments (False for none); start is the item selected first (not 0). An event "
             "during the wait gives \"EVENT_RAISED\"."),
    Method(5, "ShowMenu2", 6, ShowMenu2)
        .Doc("title, items, items2, items3, items4, start", "the number chosen, or \"C\" when cancelled",
             "As ShowMenu, with the title shown above the items."),
    Method(kHandyDebugOut, "DebugOut", 1, DebugOut)
        .Doc("text", "the platform's answer as a number",
             "Writes the text to the debug port (the console in a session); a failure is recorded in "
             "System.errorInf1 without an error."),
    Method(kHandyDebugIn, "DebugIn", 2, DebugIn)
        .Doc("length, timeout", "the text read, \"\" on failure",
             "Reads up to length (1-8192) bytes from the debug port, waiting up to timeout seconds (1-300, "
             "False: no limit)."),
    Method(8, "Wait", 2, Wait)
        .Doc("seconds, keyFlag", "False",
             "Waits 1-300 seconds; with keyFlag True a key ends the wait early. seconds False with keyFlag "
             "True waits for any key."),
    Method(9, "KeyWait", 0, KeyWait)
        .Doc("", "the key's name (\"C\", \"ENT\", \"F1\" ...)",
             "Waits for a key and gives its name (not its code: see the key table on the Key page). An event "
             "during the wait gives \"EVENT_RAISED\"."),
    Method(10, "KeySense", 0, KeySense)
        .Doc("", "number", "The terminal's key status at once, without waiting."),
    Method(11, "Reset", 0, Reset).Doc("", "False", "Restarts the terminal."),
    Method(12, "ShowLineMessage", 4, ShowLineMessage)
        .Doc("line1, line2, line3, bothButtons", "True for the first answer (yes, OK), False for the second",
             "Shows a message of three lines and waits for an answer; bothButtons True shows both buttons, "
             "False the second only. An event gives \"EVENT_RAISED\"."),
    Method(13, "KeyWaitEx", 2, KeyWaitEx)
        .Doc("mask, timeout", "the key's name, or 0 on time-out",
             "Waits up to timeout seconds (at most 300) for one of the keys in the key mask."),
    Method(14, "GetTickCount", 0, GetTickCount)
        .Doc("", "number", "Milliseconds since the terminal was switched on."),
    Method(15, "SetApplicationSchedule", 4, SetApplicationSchedule)
        .Doc("number, hour, minute, program", "True",
             "Schedules the program file to start at hour:minute, in schedule slot number."),
    Method(16, "KillApplicationSchedule", 1, KillApplicationSchedule)
        .Doc("number", "True", "Disables schedule slot number."),
    Method(17, "SetAlarm", 5, SetAlarm)
        .Doc("number, hour, minute, actions, message", "True",
             "Sets alarm number to go off at hour:minute with the message. actions: \"LED\", \"Buzzer\" and "
             "\"Vibration\" joined by \"+\"; the buzzer and LED settings come from the Buzzer and Led "
             "objects."),
    Method(18, "KillAlarm", 1, KillAlarm).Doc("number", "True", "Disables alarm number."),
    Method(19, "PropertySave", 0, PropertySave)
        .Doc("", "True", "Saves the terminal's settings so that they survive a restart."),
    Method(20, "ShowScreenPassword", 6, ShowScreenPassword)
        .Doc("title, text, number, flagA, flagB, mode", "True",
             "Shows the terminal's screen-lock password dialog; mode 0 or 1 (False: the default)."),
    Method(21, "ShowVolumeDialog", 1, ShowVolumeDialog)
        .Doc("title", "True, or False when cancelled",
             "Shows the terminal's volume dialog; the answer becomes the buzzer volume."),
    Method(22, "GetTickCount1", 0, GetTickCount1)
        .Doc("", "number", "Milliseconds since the terminal was switched on, without the 32-bit wrap."),
    Method(23, "GetApplicationSchedule", 1, GetApplicationSchedule)
        .Doc("number", "\"hh:mm,program\", or \"INVALID\"", "The schedule in slot number."),
    Method(24, "GetAlarm", 1, GetAlarm)
        .Doc("number", "\"hh:mm,actions,message\", or \"INVALID\"",
             "Alarm number; its buzzer and LED settings are copied back into the Buzzer and Led objects."),
    Method(25, "PhotoSave", 3, PhotoSave)
        .Doc("file, number, flag", "True, or False when it failed",
             "Takes a photo with the camera and saves it to the file; number must be 0."),
    Method(26, "LiveView", 1, LiveView)
        .Doc("mode", "True, or False when it failed",
             "Camera live view: 0 off, 1 on, 2 on with the preview on the screen."),
    Method(27, "SetIllumination", 1, SetIllumination)
        .Doc("flag", "True, or False when it failed", "Switches the camera light on (True) or off."),
    Method(28, "FirmUpdate", 0, FirmUpdate)
        .Doc("", "False", "Not available on this terminal: raises error -1."),
    Method(29, "LoadConfig", 1, LoadConfig)
        .Doc("file", "True, or False when it failed",
             "Loads the terminal's settings from a configuration file and re-reads every device object's "
             "settings."),
    Method(30, "SaveConfig", 2, SaveConfig)
        .Doc("file, number", "True, or False when it failed",
             "Saves the terminal's settings, the reader's options included, to a configuration file."),
};

} // namespace

// Initialize, also run at start-up: the runtime's settings back to their defaults and told to the
// terminal, the side keys back to L and R, the minus key to three spaces.
void InitializeHandy(bool apply) {
    // screenSetting starts at 2, not the member default of 0, matching ReloadFromParameters'
    // fallback. With apply false only the runtime state is reset and nothing reaches the terminal.
    gHandy = HandyState{};
    gHandy.screenSetting = 2;
    if (!apply) return;
    (void)qxAutoPowerOff(gHandy.autoPowerOff);
    (void)qxResume(gHandy.resumeOn);
    // The key record is read whole and only left, right and the minus bytes are changed before it
    // is written back. The stored key codes change only if the write succeeds, so the getters
    // report what the terminal holds.
    QxKeyFunction keys{};
    if (qxGetKeyFunction(&keys) >= 0) {
        keys.left = 14;
        keys.right = 15;
        std::memset(keys.minus, ' ', sizeof keys.minus);
        if (qxSetKeyFunction(&keys) >= 0) {
            gHandy.leftKey = 14;
            gHandy.rightKey = 15;
        }
    }
    (void)qxEnablePowerKey(1);
    // Model types 10 to 12 wake on code 2 (RF); every other model wakes on 1 (IRDA).
    int model = qxGetModelType();
    gHandy.wakeupOn = model >= 10 && model <= 12 ? 2 : 1;
    (void)qxSetWakeup(gHandy.wakeupOn);
    int32_t inputFixKey = 0;
    (void)qxHandySetParameter(kInputFixKeyParameter, &inputFixKey);
    // The debug port goes back to 1 (RS-232C) as the last step.
    gHandy.debugPortSel = 1;
}

namespace {

// onResume, onCradle, onBatteryLevelChange, onUSBConnect, onCradleW: properties 21 to 25; the event
// table has rows for the first three.
Value gHandyHandlers[5];
// firstProperty 21 ties handler slot 0 to property 21, so the five slots cover properties 21 to 25
// in order.
constexpr ClassEvents kHandyEvents = {.tableName = "Handy", .firstProperty = 21, .handlers = gHandyHandlers};

} // namespace

// propertyCount 47 lets the terminal's numbering reach 46 beyond the listed properties. The start
// hook runs InitializeHandy with apply true at each program start.
extern const ClassBinding kHandyClass = BindClass(
    ClassOf::Handy, kHandyProperties, kHandyMethods,
    // The terminal numbers Handy's properties up to 46; those past the list have no names.
    {.propertyCount = 47, .lifecycle = {.start = [] { InitializeHandy(true); }}, .events = &kHandyEvents});
