// The terminal's own settings and services: identity, key functions, power and backlight, key waits,
// the debug port, application schedules and alarms, the camera, and saving or loading the settings.
// What the operator or the application sets stays with the terminal: the settings are kept in the
// terminal directory ("terminal.settings", one "name=value" per line) and read again when the
// terminal is switched on, so a setting made in one run is there in the next, as on a device.
#include "session/EmulatorState.h"
#include "storage/FileOps.h"
#include "text/TextConvert.h"
#include "session/TimeAndInput.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace zivov::detail {

namespace {

constexpr const char* kSettingsFile = "terminal.settings";
constexpr int kMaxNumbered = 8; // schedules and alarms 1 to 8

std::filesystem::path SettingsPath() {
    const auto& dir = GetState().config.terminalDir;
    return dir.empty() ? std::filesystem::path() : dir / kSettingsFile;
}

std::string Hex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool FromHex(const std::string& text, void* data, size_t size) {
    if (text.size() != size * 2) return false;
    auto* bytes = static_cast<unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1) return false;
        bytes[i] = static_cast<unsigned char>(value);
    }
    return true;
}

// The numbers of the settings, by name, so that the file reads as what it holds. A number the file
// gives is taken only when the call that sets it would take it: the file may have been edited by hand,
// and a value the terminal never holds (a terminal id of seven digits) would break what it writes later.
struct NumberSetting {
    const char* name;
    int TerminalSettings::*field;
    bool (*valid)(int);
};
template <int Low, int High> bool InRange(int value) {
    return value >= Low && value <= High;
}
bool AnyNumber(int) {
    return true;
}
bool BacklightLevel(int level) {
    return InRange<0, 9>(level) || level == 100;
}
bool WakeupCode(int code) {
    return code == 0 || code == 1 || code == 2 || code == 18;
}
constexpr NumberSetting kNumberSettings[] = {
    {"backlight.level", &TerminalSettings::backlightLevel, BacklightLevel},
    {"backlight.timer", &TerminalSettings::backlightTimer, InRange<0, 0xFFFF>},
    {"backlight.mode", &TerminalSettings::backlightMode, InRange<0, 2>},
    {"backlight.standby", &TerminalSettings::standbyLevel, InRange<0, 9>},
    {"backlight.second", &TerminalSettings::backlightSecond, AnyNumber},
    {"auto-power-off", &TerminalSettings::autoPowerOff, InRange<-1, 0x7FFF>},
    {"resume", &TerminalSettings::resume, InRange<0, 1>},
    {"power-key", &TerminalSettings::powerKey, InRange<0, 1>},
    {"wakeup", &TerminalSettings::wakeup, WakeupCode},
    {"terminal-id", &TerminalSettings::terminalId, InRange<0, 0xFFFF>},
    {"battery", &TerminalSettings::battery, InRange<0, 100>},
    {"key-wait-setting", &TerminalSettings::keyWaitSetting, AnyNumber},
    {"key-backlight", &TerminalSettings::keyBacklight, AnyNumber},
    {"key-volume", &TerminalSettings::keyVolume, AnyNumber},
    {"buzzer-volume", &TerminalSettings::buzzerVolume, AnyNumber},
    {"mute", &TerminalSettings::mute, AnyNumber},
    {"contrast", &TerminalSettings::contrast, AnyNumber},
    {"click-volume", &TerminalSettings::clickVolume, AnyNumber},
    {"screen-setting", &TerminalSettings::screenSetting, AnyNumber},
    {"touch-panel", &TerminalSettings::touchPanel, InRange<0, 1>},
    {"touch-volume", &TerminalSettings::touchVolume, InRange<0, 1>},
    {"log-header-type", &TerminalSettings::logHeaderType, InRange<1, 2>},
};
struct TextSetting {
    const char* name;
    std::string TerminalSettings::*field;
};
constexpr TextSetting kTextSettings[] = {
    {"model", &TerminalSettings::model},
    {"serial-id", &TerminalSettings::serialId},
    {"system-version", &TerminalSettings::systemVersion},
    {"ip-address", &TerminalSettings::ipAddress},
};

// The parameters that are the terminal's settings; the others (debug mode, the event queue's
// keeping, the screen type) belong to the run that set them.
bool KeptParameter(int number) {
    static const int kept[] = {QX_PARAM_SUB_BATTERY,    QX_PARAM_LANGUAGE,      QX_PARAM_TRANSFER_DIALOG,
                               QX_PARAM_CRADLE,         QX_PARAM_FILE_INFO_MODE, QX_PARAM_INPUT_FIX_KEY,
                               QX_PARAM_DRIVE_INFO_MODE};
    return std::find(std::begin(kept), std::end(kept), number) != std::end(kept);
}

// Built with plain appends: it is made again at every setting the program changes (ten at a start),
// and a string stream cost several times the rest of the save.
std::string SettingsText(const State& state) {
    const TerminalSettings& t = state.terminal;
    std::string out;
    out.reserve(1024); // the settings of a terminal without schedules fit: the text is not moved as it grows
    auto number = [&out](int value) {
        char digits[16];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    auto line = [&out](std::string_view name, std::string_view value) {
        out.append(name);
        out += '=';
        out.append(value);
        out += '\n';
    };
    auto numberLine = [&](std::string_view name, int index, int value) {
        out.append(name);
        if (index >= 0) number(index);
        out += '=';
        number(value);
        out += '\n';
    };
    for (const NumberSetting& s : kNumberSettings)
        numberLine(s.name, -1, t.*s.field);
    for (const TextSetting& s : kTextSettings)
        line(s.name, t.*s.field);
    line("keys", Hex(&t.keys, sizeof t.keys));
    for (const auto& [index, value] : state.parameters)
        if (KeptParameter(index)) numberLine("parameter.", index, value);
    for (const auto& [index, value] : t.windowParameters)
        numberLine("window.", index, value);
    for (const auto& [index, record] : t.schedules)
        line("schedule." + std::to_string(index), Hex(&record, sizeof record));
    for (const auto& [index, record] : t.alarms)
        line("alarm." + std::to_string(index), Hex(&record, sizeof record));
    return out;
}

bool ParseInt(const std::string& text, int& out) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

// One line of the settings file; a line that does not read is skipped (the setting keeps its default),
// so that a damaged file never stops the terminal from starting.
void ApplySetting(State& state, const std::string& name, const std::string& value) {
    TerminalSettings& t = state.terminal;
    int number = 0;
    for (const NumberSetting& s : kNumberSettings)
        if (name == s.name && ParseInt(value, number) && s.valid(number)) t.*s.field = number;
    for (const TextSetting& s : kTextSettings)
        if (name == s.name && value.size() < sizeof(QxSystemInfo{}.text)) t.*s.field = value;
    if (name == "keys") {
        QxKeyFunction keys{};
        if (FromHex(value, &keys, sizeof keys)) t.keys = keys;
    }
    auto numbered = [&](const char* prefix, int& index) {
        size_t n = std::strlen(prefix);
        return name.compare(0, n, prefix) == 0 && ParseInt(name.substr(n), index);
    };
    int index = 0;
    if (numbered("parameter.", index) && KeptParameter(index) && ParseInt(value, number))
        state.parameters[index] = number;
    if (numbered("window.", index) && ParseInt(value, number)) t.windowParameters[index] = number;
    if (numbered("schedule.", index) && index >= 1 && index <= kMaxNumbered) {
        QxSchedule record{};
        if (FromHex(value, &record, sizeof record)) {
            record.program[sizeof record.program - 1] = '\0';
            t.schedules[index] = record;
        }
    }
    if (numbered("alarm.", index) && index >= 1 && index <= kMaxNumbered) {
        QxAlarm record{};
        if (FromHex(value, &record, sizeof record)) {
            record.message[sizeof record.message - 1] = '\0';
            t.alarms[index] = record;
        }
    }
}

void ApplySettingsText(State& state, std::string_view text) {
    ForEachLine(text, [&state](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string_view::npos) return;
        ApplySetting(state, std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    });
}

// The identity and parameters given at start override what the terminal kept.
void ApplyConfiguration(State& state) {
    const Config& c = state.config;
    for (const auto& [number, value] : c.parameters)
        state.parameters[number] = value;
    if (c.model) state.terminal.model = *c.model;
    if (c.serialId) state.terminal.serialId = *c.serialId;
    if (c.systemVersion) state.terminal.systemVersion = *c.systemVersion;
    if (c.terminalId) state.terminal.terminalId = *c.terminalId;
    if (c.battery) state.terminal.battery = *c.battery;
    if (c.ipAddress) state.terminal.ipAddress = *c.ipAddress;
}

std::string KeysText(const QxKeyFunction* k) {
    if (!k) return "NULL";
    char text[80];
    std::snprintf(text, sizeof text, "{%d, %d, %d, %d, %d, \"%c%c%c\"}", k->f1, k->f2, k->f3, k->left,
                  k->right, k->minus[0] ? k->minus[0] : ' ', k->minus[1] ? k->minus[1] : ' ',
                  k->minus[2] ? k->minus[2] : ' ');
    return text;
}

std::string ScheduleText(const QxSchedule* s) {
    if (!s) return "NULL";
    char program[sizeof s->program];
    std::memcpy(program, s->program, sizeof program);
    program[sizeof program - 1] = '\0';
    char text[64];
    std::snprintf(text, sizeof text, "{%d, %02d:%02d, ", s->enabled, s->hour, s->minute);
    return text + QuoteText(program) + "}";
}

std::string AlarmText(const QxAlarm* a) {
    if (!a) return "NULL";
    char message[sizeof a->message];
    std::memcpy(message, a->message, sizeof message);
    message[sizeof message - 1] = '\0';
    char text[160];
    std::snprintf(text, sizeof text, "{%d, %02d:%02d, buzzer %d (%d/%d), vibration %d, led %d, loop %d, ",
                  a->enabled, a->hour, a->minute, a->buzzer, a->buzzerOnTime, a->buzzerOffTime, a->vibration,
                  a->led, a->loop);
    return text + QuoteText(message) + "}";
}

bool ValidNumber(int number) {
    return number >= 1 && number <= kMaxNumbered;
}

// Keys as masks: the cancel-key bits are the terminal's; every other key has a bit of its own.
struct KeyBit {
    int code;
    int32_t mask;
};
constexpr KeyBit kKeyBits[] = {
    {17, QX_KEY_MASK_F1},
    {18, QX_KEY_MASK_F2},
    {19, QX_KEY_MASK_F3},
    {24, QX_KEY_MASK_C},
    {13, QX_KEY_MASK_ENT},
    {27, QX_KEY_MASK_F4},
    {28, QX_KEY_MASK_SFT},
    {26, QX_KEY_MASK_F3},
    {48, 0x8},
    {49, 0x10},
    {50, 0x20},
    {51, 0x40},
    {52, 0x80},
    {53, 0x100},
    {54, 0x200},
    {55, 0x400},
    {56, 0x800},
    {57, 0x1000},
    {46, 0x2000},
    {45, 0x4000},
    {25, 0x10000},
    {20, 0x20000},
    {21, 0x40000},
    {22, 0x80000},
    {23, 0x100000},
    {16, 0x200000},
    {14, 0x400000},
    {15, 0x1000000},
};

} // namespace

int32_t KeyMaskBit(int code) {
    for (const KeyBit& k : kKeyBits)
        if (k.code == code) return k.mask;
    return 0;
}

int SystemInfo(QxSystemInfo* info) {
    if (!info) return kErrArgRange;
    const TerminalSettings& t = GetState().terminal;
    const std::string* text = nullptr;
    switch (info->kind) {
    case QX_INFO_MODEL: text = &t.model; break;
    case QX_INFO_SYSTEM_VERSION: text = &t.systemVersion; break;
    case QX_INFO_SERIAL_ID: text = &t.serialId; break;
    default: return kErrArgRange;
    }
    size_t n = std::min(text->size(), sizeof info->text - 1);
    std::memcpy(info->text, text->data(), n);
    info->text[n] = '\0';
    return 0;
}

// What SaveTerminalSettings last wrote, and where: the same text again needs no write.
static std::filesystem::path gSavedPath;
static std::string gSavedText;

void LoadTerminalSettings(State& state) {
    // The file may have been changed since it was last written (by hand, by another run): what the
    // next save writes is compared with nothing of before.
    gSavedPath.clear();
    gSavedText.clear();
    state.terminal = TerminalSettings{};
    state.settingsWithoutFile.clear();
    std::filesystem::path path = SettingsPath();
    if (!path.empty()) {
        // Read without a file stream: a fresh terminal has no file, and a stream's set-up was a good
        // part of the start.
        if (std::string text; ReadTextFile(path, text))
            ApplySettingsText(state, text);
        else
            state.settingsWithoutFile = SettingsText(state);
    }
    ApplyConfiguration(state);
    state.keyWaitMask = QX_KEY_MASK_ANY;
    state.updateMode = 1;
}

void SaveTerminalSettings() {
    if (GetState().config.terminalDir.empty()) return; // no terminal directory: nowhere to keep them
    // Every start sets the same settings again: only a change is written.
    std::filesystem::path& lastPath = gSavedPath;
    std::string& lastText = gSavedText;
    std::string text = SettingsText(GetState());
    // A fresh terminal set as it starts anyway: writing the defaults would change nothing.
    if (text == GetState().settingsWithoutFile) return;
    std::filesystem::path path = SettingsPath();
    std::error_code missing;
    if (path == lastPath && text == lastText && std::filesystem::exists(path, missing)) return;
    // Written whole to a fresh file that then takes the old one's place: a crash never leaves half a
    // file, and nothing planted in the terminal directory is followed or written through.
    std::string file = "# The emulated terminal's settings, kept between runs.\n" + text;
    if (ReplaceFile(path, [&](int fd) { return WriteFully(fd, file); }) != 0) return;
    GetState().settingsWithoutFile.clear();
    lastPath = path;
    lastText = text;
}

// Key waits: a key outside the mask is taken and dropped, as the device ignores it.
int WaitForKey(int32_t mask, std::optional<int64_t> deadline) {
    Log(deadline ? "key wait (at most " + std::to_string((*deadline - NowMs()) / 1000) + " s)"
                 : std::string("key wait"));
    auto ready = [mask] {
        while (HasKey()) {
            if (HasQueuedEvent()) return true;
            int code = TakeKey();
            if (KeyMaskBit(code) & mask) {
                PutBackKey(code);
                return true;
            }
            Log("key " + std::to_string(code) + " ignored: the key wait does not take it");
        }
        return HasQueuedEvent();
    };
    WaitResult r = WaitForInput({zivov::WaitKind::Key, true, true}, ready, deadline, deadline.has_value());
    if (r == WaitResult::Ready && !HasKey() && HasQueuedEvent()) return QX_ERR_EVENT;
    if (r == WaitResult::Ready) return TakeKey();
    if (r == WaitResult::Deadline) return 0;
    return kErrOther;
}

} // namespace zivov::detail

using namespace zivov::detail;

extern "C" {

int qxGetKeyFunction(QxKeyFunction* keys) {
    QX_ENTER();
    if (!keys) return qxCall.Return(kErrArgRange);
    *keys = GetState().terminal.keys;
    return qxCall.Return(0);
}

int qxSetKeyFunction(const QxKeyFunction* keys) {
    QX_ENTER(KeysText(keys));
    if (!keys) return qxCall.Return(kErrArgRange);
    GetState().terminal.keys = *keys;
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxBackLight(int level, int timer, int mode) {
    QX_ENTER(level, timer, mode);
    bool levelOk = (level >= 0 && level <= 9) || level == 100;
    if (!levelOk || timer < 0 || timer > 0xFFFF || mode < 0 || mode > 2) return qxCall.Return(kErrArgRange);
    TerminalSettings& t = GetState().terminal;
    // Only a change is news for the session log: every start sets the same backlight again.
    if (t.backlightLevel != level || t.backlightTimer != timer || t.backlightMode != mode)
        Log("backlight: level " + std::to_string(level) + ", timer " + std::to_string(timer) + " s, mode " +
            std::to_string(mode));
    t.backlightLevel = level;
    t.backlightTimer = timer;
    t.backlightMode = mode;
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxSetStandbyLevel(int level) {
    QX_ENTER(level);
    if (level < 0 || level > 9) return qxCall.Return(kErrArgRange);
    if (GetState().terminal.standbyLevel != level) Log("backlight standby level " + std::to_string(level));
    GetState().terminal.standbyLevel = level;
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxBlinkBackLight(int synchronization, int onTime, int offTime, int loopCount, int normal, int standby) {
    QX_ENTER(synchronization, onTime, offTime, loopCount, normal, standby);
    if (synchronization < 0 || synchronization > 2) return qxCall.Return(kErrArgRange);
    Log(synchronization == 0 ? std::string("backlight blinking stops")
                             : "backlight blinks: on " + std::to_string(onTime) + ", off " +
                                   std::to_string(offTime) + ", " + std::to_string(loopCount) + " times");
    return qxCall.Return(0);
}

int qxTouchPanel(int enable, int volume) {
    QX_ENTER(enable, volume);
    TerminalSettings& t = GetState().terminal;
    t.touchPanel = enable != 0;
    t.touchVolume = volume != 0;
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxAutoPowerOff(int minutes) {
    QX_ENTER(minutes);
    if (minutes < -1 || minutes > 0x7FFF) return qxCall.Return(kErrArgRange);
    GetState().terminal.autoPowerOff = minutes;
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxResume(int on) {
    QX_ENTER(on);
    if (on != 0 && on != 1) return qxCall.Return(kErrArgRange);
    GetState().terminal.resume = on;
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxEnablePowerKey(int enable) {
    QX_ENTER(enable);
    if (enable != 0 && enable != 1) return qxCall.Return(kErrArgRange);
    GetState().terminal.powerKey = enable;
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxGetPowerKey(void) {
    QX_ENTER();
    return qxCall.Return(GetState().terminal.powerKey);
}

int qxSetWakeup(int code) {
    QX_ENTER(code);
    if (code != 0 && code != 1 && code != 2 && code != 18) return qxCall.Return(kErrArgRange);
    GetState().terminal.wakeup = code;
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxGetBatteryLevel(void) {
    QX_ENTER();
    return qxCall.Return(GetState().terminal.battery);
}

// The status word: the reader's reading bit and the key held down (a press not taken yet).
uint32_t qxGetTerminalStatus(int which) {
    QX_ENTER(which);
    uint32_t status = which == 0 && ReaderBusy() ? QX_STATUS_READING : 0;
    if (which == 0) status |= static_cast<uint32_t>(PeekKey()) & QX_STATUS_HELD_KEY;
    return static_cast<uint32_t>(qxCall.Return(static_cast<int>(status)));
}

int qxGetTermid(void) {
    QX_ENTER();
    return qxCall.Return(GetState().terminal.terminalId);
}

int qxSetTermid(int id) {
    QX_ENTER(id);
    if (id < 0 || id > 0xFFFF) return qxCall.Return(kErrArgRange);
    GetState().terminal.terminalId = id;
    SaveTerminalSettings();
    return qxCall.Return(0);
}

// The application asks for a restart of the terminal; the session carries on (the call log keeps it).
int qxReset(void) {
    QX_ENTER();
    Log("the terminal is asked to reset");
    return qxCall.Return(0);
}

int qxPropertySave(void) {
    QX_ENTER();
    SaveTerminalSettings();
    return qxCall.Return(0);
}

uint64_t qxGetTickCount64(void) {
    return static_cast<uint64_t>(NowMs());
}

int qxGetWindowParameter(int window, int number, int32_t* value) {
    QX_ENTER(window, number);
    if (!value || window != QX_SYSTEM_WINDOW) return qxCall.Return(kErrArgRange);
    const auto& parameters = GetState().terminal.windowParameters;
    auto it = parameters.find(number);
    *value = it == parameters.end() ? 0 : it->second;
    return qxCall.Return(0);
}

int qxSetWindowParameter(int window, int number, int32_t value) {
    QX_ENTER(window, number, static_cast<int>(value));
    if (window != QX_SYSTEM_WINDOW) return qxCall.Return(kErrArgRange);
    GetState().terminal.windowParameters[number] = value;
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxGetKeyWaitSetting(int32_t* setting) {
    QX_ENTER();
    if (!setting) return qxCall.Return(kErrArgRange);
    *setting = GetState().terminal.keyWaitSetting;
    return qxCall.Return(0);
}

// Setting 0: every key ends a wait; 1: only the enter and clear keys.
int32_t qxKeyMaskOf(int32_t setting) {
    QX_ENTER(static_cast<int>(setting));
    return qxCall.Return(setting == 1 ? QX_KEY_MASK_ENT | QX_KEY_MASK_C : QX_KEY_MASK_ANY);
}

int qxSetKeyWaitMask(int32_t mask) {
    QX_ENTER(static_cast<int>(mask));
    GetState().keyWaitMask = mask;
    return qxCall.Return(0);
}

int qxKeyWait(void) {
    QX_ENTER();
    return qxCall.Return(WaitForKey(GetState().keyWaitMask, std::nullopt));
}

int qxKeyWaitEx(int32_t mask, int timeOut) {
    QX_ENTER(static_cast<int>(mask), timeOut);
    if (timeOut < 0 || timeOut > 300) return qxCall.Return(kErrArgRange);
    std::optional<int64_t> deadline;
    if (timeOut > 0) deadline = NowMs() + int64_t{timeOut} * 1000;
    return qxCall.Return(WaitForKey(mask, deadline));
}

// The debug port is a serial port of the device; the emulated one prints to the session log and has
// nothing to read.
int qxDebugPort(int port) {
    QX_ENTER(port);
    if (port < 1 || port > 2) return qxCall.Return(kErrArgRange);
    return qxCall.Return(0);
}

int qxDebugPrint(const char* text) {
    QX_ENTER(text);
    if (!text) return qxCall.Return(kErrArgRange);
    std::string utf8 = Cp932ToUtf8Lenient(text);
    Log("debug port: " + utf8);
    // A port plugged to a peer takes the text; otherwise the front end shows it.
    if (DebugPortPlugged()) {
        if (!DebugPortWrite(text, static_cast<int>(std::strlen(text)))) return qxCall.Return(QX_ERR_PORT_REOPEN);
    } else if (GetState().debugSink) {
        GetState().debugSink(utf8);
    }
    return qxCall.Return(0);
}

int qxDebugInput(char* buffer, int length, int timeOut, int flags) {
    QX_ENTER(length, timeOut, flags);
    if (!buffer || length < 1 || timeOut < 0) return qxCall.Return(kErrArgRange);
    buffer[0] = '\0';
    // With something plugged into the serial port the bytes come from its peer; without, nothing
    // ever comes and the time-out passes.
    if (DebugPortPlugged()) {
        int read = DebugPortRead(buffer, length, timeOut);
        return qxCall.Return(read < 0 ? QX_ERR_PORT_REOPEN : read);
    }
    if (timeOut > 0) AdvanceTo(NowMs() + int64_t{timeOut} * 1000);
    return qxCall.Return(0);
}

int qxSetApplicationSchedule(int number, const QxSchedule* schedule) {
    QX_ENTER(number, ScheduleText(schedule));
    if (!schedule || !ValidNumber(number) || schedule->hour > 23 || schedule->minute > 59)
        return qxCall.Return(kErrArgRange);
    QxSchedule record = *schedule;
    record.program[sizeof record.program - 1] = '\0';
    GetState().terminal.schedules[number] = record;
    Log("schedule " + std::to_string(number) + " stored: " + ScheduleText(&record));
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxGetApplicationSchedule(int number, QxSchedule* schedule) {
    QX_ENTER(number);
    if (!schedule || !ValidNumber(number)) return qxCall.Return(kErrArgRange);
    const auto& schedules = GetState().terminal.schedules;
    auto it = schedules.find(number);
    *schedule = it == schedules.end() ? QxSchedule{} : it->second;
    return qxCall.Return(0);
}

int qxSetAlarm(int number, const QxAlarm* alarm) {
    QX_ENTER(number, AlarmText(alarm));
    if (!alarm || !ValidNumber(number) || alarm->hour > 23 || alarm->minute > 59)
        return qxCall.Return(kErrArgRange);
    QxAlarm record = *alarm;
    record.message[sizeof record.message - 1] = '\0';
    GetState().terminal.alarms[number] = record;
    Log("alarm " + std::to_string(number) + " stored: " + AlarmText(&record));
    SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxGetAlarm(int number, QxAlarm* alarm) {
    QX_ENTER(number);
    if (!alarm || !ValidNumber(number)) return qxCall.Return(kErrArgRange);
    const auto& alarms = GetState().terminal.alarms;
    auto it = alarms.find(number);
    *alarm = it == alarms.end() ? QxAlarm{} : it->second;
    return qxCall.Return(0);
}

// The emulated camera has no sensor: a photo is a small placeholder image (a grey 8 x 8 BMP), written
// where a photo would go, so that programs that save photos and then use the file can be tested.
int qxPhotoSave(const char* name, int kind, int quality, int light) {
    QX_ENTER(name, kind, quality, light);
    if (!name) return qxCall.Return(kErrArgRange);
    constexpr int kSide = 8;
    constexpr int kPixels = kSide * kSide * 3;
    unsigned char bmp[54 + kPixels] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(2, sizeof bmp);
    put32(10, 54);
    put32(14, 40);
    put32(18, kSide);
    put32(22, kSide);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, kPixels);
    std::memset(bmp + 54, 0x80, kPixels);
    if (int code = WriteNamedFile(name, std::string_view(reinterpret_cast<const char*>(bmp), sizeof bmp)))
        return qxCall.Return(code);
    Log("camera: photo saved as " + Cp932ToUtf8Lenient(name));
    return qxCall.Return(0);
}

int qxLiveView(int mode) {
    QX_ENTER(mode);
    if (mode != 0 && mode != 1 && mode != 102) return qxCall.Return(kErrArgRange);
    Log(mode == 0 ? "camera: live view off" : "camera: live view on");
    return qxCall.Return(0);
}

int qxSetIllumination(int on) {
    QX_ENTER(on);
    Log(on ? "camera: illumination on" : "camera: illumination off");
    return qxCall.Return(0);
}

// A configuration file holds the terminal's settings as the settings file does; loading one sets the
// settings it names and leaves the others.
int qxSaveConfig(const char* name, int number) {
    QX_ENTER(name, number);
    if (!name) return qxCall.Return(kErrArgRange);
    return qxCall.Return(WriteNamedFile(name, SettingsText(GetState())));
}

int qxLoadConfig(const char* name) {
    QX_ENTER(name);
    if (!name) return qxCall.Return(kErrArgRange);
    std::string text;
    if (int code = ReadNamedFile(name, text)) return qxCall.Return(code);
    ApplySettingsText(GetState(), text);
    SaveTerminalSettings();
    return qxCall.Return(0);
}

} // extern "C"
