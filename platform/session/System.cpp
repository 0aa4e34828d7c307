// Terminal services: numbered parameters, the model type, and the system requests that the runtime only
// needs answered (reset, restart, starting another application), which the call log records.
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"

#include <cstring>

namespace zivov::detail {

namespace {

struct ParameterDefault {
    int number;
    int value;
};

// The parameters the runtime reads or writes, with the value a freshly set-up terminal has. Any other
// number is unknown to the terminal and answered with the failure -1 unless the configuration adds it.
constexpr ParameterDefault kParameterDefaults[] = {
    {QX_PARAM_SUB_BATTERY, 100},
    {QX_PARAM_LANGUAGE, 0}, // Japanese
    {QX_PARAM_TRANSFER_DIALOG, 1},
    {QX_PARAM_CRADLE, 0},
    {QX_PARAM_FILE_INFO_MODE, 0},
    {QX_PARAM_COMPATIBLE_TYPE, 2}, // the full 320-dot screen
    {QX_PARAM_INPUT_FIX_KEY, 0},
    {QX_PARAM_DRIVE_INFO_MODE, 0},
    {QX_PARAM_RESUME_QUEUE, 0},
    {QX_PARAM_DEBUG_MODE, 0},
};

// The ZIP password is a text, kept apart from the numbers and never written to the call log.
int GetZipPassword(void* value) {
    const std::string& password = GetState().zipPassword;
    std::memcpy(value, password.c_str(), password.size() + 1);
    return 0;
}

int SetZipPassword(const void* value) {
    const char* text = static_cast<const char*>(value);
    size_t length = strnlen(text, QX_ZIP_PASSWORD_MAX + 1);
    if (length > QX_ZIP_PASSWORD_MAX) return kErrArgRange;
    GetState().zipPassword.assign(text, length);
    return 0;
}

// Parameters that read the terminal's settings (the numbers a loaded configuration answers; the
// screen compatibility and the backlight record are answered in GetParameter).
int* SettingParameter(int number) {
    TerminalSettings& t = GetState().terminal;
    switch (number) {
    case QX_PARAM_AUTO_POWER_OFF: return &t.autoPowerOff;
    case QX_PARAM_RESUME: return &t.resume;
    case QX_PARAM_WAKEUP: return &t.wakeup;
    case QX_PARAM_BACKLIGHT_SECOND: return &t.backlightSecond;
    case QX_PARAM_KEY_WAIT_SETTING: return &t.keyWaitSetting;
    case QX_PARAM_BUZZER_VOLUME: return &t.buzzerVolume;
    case QX_PARAM_SCREEN_SETTING: return &t.screenSetting;
    default: return nullptr;
    }
}

int GetParameter(int number, void* value) {
    if (!value) return kErrArgRange;
    if (number == QX_PARAM_ZIP_PASSWORD) return GetZipPassword(value);
    if (number == QX_PARAM_BACKLIGHT) {
        const TerminalSettings& t = GetState().terminal;
        QxBacklightSetting record{static_cast<int16_t>(t.backlightLevel),
                                  static_cast<int16_t>(t.backlightTimer),
                                  static_cast<int16_t>(t.backlightMode), 0};
        std::memcpy(value, &record, sizeof record);
        return 0;
    }
    if (number == QX_PARAM_SCREEN_COMPATIBILITY) number = QX_PARAM_COMPATIBLE_TYPE;
    if (int* setting = SettingParameter(number)) {
        int32_t stored = *setting;
        std::memcpy(value, &stored, sizeof stored);
        return 0;
    }
    const auto& parameters = GetState().parameters;
    auto it = parameters.find(number);
    if (it == parameters.end()) return kErrOther;
    int32_t stored = it->second;
    std::memcpy(value, &stored, sizeof stored);
    return 0;
}

int SetParameter(int number, const void* value) {
    if (!value) return kErrArgRange;
    if (number == QX_PARAM_ZIP_PASSWORD) return SetZipPassword(value);
    if (int* setting = SettingParameter(number)) {
        int32_t given = 0;
        std::memcpy(&given, value, sizeof given);
        *setting = given;
        SaveTerminalSettings();
        return 0;
    }
    auto& parameters = GetState().parameters;
    auto it = parameters.find(number);
    if (it == parameters.end()) return kErrOther;
    int32_t given = 0;
    std::memcpy(&given, value, sizeof given);
    it->second = given;
    SaveTerminalSettings();
    return 0;
}

std::string ParameterValueText(int number, const void* value) {
    if (!value) return "NULL";
    if (number == QX_PARAM_ZIP_PASSWORD) return "\"***\"";
    int32_t given = 0;
    std::memcpy(&given, value, sizeof given);
    return std::to_string(given);
}

} // namespace

void ResetParameters(State& state) {
    state.parameters.clear();
    for (const ParameterDefault& parameter : kParameterDefaults)
        state.parameters[parameter.number] = parameter.value;
    for (const auto& [number, value] : state.config.parameters)
        state.parameters[number] = value;
}

} // namespace zivov::detail

extern "C" {

int qxHandyGetParameter(int number, void* value) {
    QX_ENTER(number);
    return qxCall.Return(zivov::detail::GetParameter(number, value));
}

int qxHandySetParameter(int number, const void* value) {
    QX_ENTER(number, zivov::detail::ParameterValueText(number, value));
    return qxCall.Return(zivov::detail::SetParameter(number, value));
}

int qxGetModelType(void) {
    QX_ENTER();
    return qxCall.Return(zivov::detail::GetState().config.modelType);
}

int qxSystemControl(int code, intptr_t argument) {
    QX_ENTER(code, zivov::detail::SystemControlArgument(code, argument));
    if (code == QX_SYS_START_PROGRAM) return qxCall.Return(zivov::detail::StartProgram(argument));
    if (code == QX_SYSTEM_INFO)
        return qxCall.Return(zivov::detail::SystemInfo(reinterpret_cast<QxSystemInfo*>(argument)));
    return qxCall.Return(0);
}

int qxSystemReset(void) {
    QX_ENTER();
    return qxCall.Return(0);
}

int qxRunApplication(const char* path) {
    QX_ENTER(path);
    return qxCall.Return(0);
}

} // extern "C"
