// RemoteAccess: opens and closes the request channel to the host server, and offers the host's
// services about the application itself: the newer program it offers, the update, the trouble
// report, the turn-around times and the file-transfer wait. The channel's state is shared with the
// other classes (Network must not open a wireless link while it is open).
#include "remote/RemoteCommon.h"
#include "runtime/ClassServices.h"
#include "vm/Loader.h"

#include <cstdio>

namespace {

using namespace remote;

// The object's settings in one shared record; a reset gives enabled false, syncTime true and an
// empty error, so syncTime is the only setting that starts true.
struct AccessState {
    bool enabled = false;
    bool enableTAT = false;
    bool syncTime = true;
    char error[kErrorNameBuffer] = {};
};

// The single state every member of this class reads and writes; ChannelEnabled hands its enabled
// flag to the other classes.
AccessState gAccess;

// Set time-outs are clamped into this range, so 1 becomes 3 and 500 becomes 300.
constexpr int kTimeOutMin = 3;
constexpr int kTimeOutMax = 300;

// Called after each library call, success included, so `error` always names the latest result
// rather than the last failure.
void SetError(int code) {
    FormatErrorName(code, gAccess.error, kHostRequestCategory);
}

// The update's received program is checked as the loader checks a program before it runs it.
int CheckReceivedProgram(const char* terminalName) {
    // Scratch buffers the check fills; only its return value is passed back.
    uint8_t header[kProgramHeaderBytes];
    uint8_t entry[kModuleEntryBytes];
    return CheckProgramFile(terminalName, header, entry);
}

// closePort false leaves the port as it is, which the start hook uses when the host link is kept.
void ResetAccess(bool closePort) {
    gAccess = AccessState{};
    if (closePort) hcPortClose();
}

// A result left untouched answers False, as the other getters here do.
int GetEnable(MemberCall& call) {
    if (gAccess.enabled) ValueSetTrue(call.Result());
    return 0;
}

// False closes the port even when the flag already reads false; True on an open channel returns at
// once, so the port is never opened twice.
int SetEnable(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        hcPortClose();
        gAccess.enabled = false;
        return 0;
    }
    if (gAccess.enabled) return 0;
    int code = hcPortOpen(0, 0, gAccess.syncTime ? 1 : 0, 0, 0);
    // The error is named before the check, so a failed open still tells why.
    SetError(code);
    if (code < 0) return call.Note(code, "hcPortOpen");
    // Only after a successful open is the program's information block and version word reported to
    // the host.
    hcNotifyWappSCBinfo(ProgramInfoBlock(), ProgramVersionWord());
    // The turn-around table is cleared at each open, so GetTAT shows only times gathered since
    // then.
    std::memset(gTAT, 0, sizeof gTAT);
    // Set last, so a failed open leaves the channel counted as closed.
    gAccess.enabled = true;
    return 0;
}

// fileVersion and fileTitle: what the host says of the program it offers.
int NewProgram(MemberCall& call, bool title) {
    // A version word 0x0105 (261) gives 261 / 256 = 1 and 261 % 256 = 5, shown as "1.05".
    HcProgramInfo info{};
    int code = hcGetNewSCBinfo(&info);
    SetError(code);
    if (code < 0) return call.Note(code, "hcGetNewSCBinfo");
    if (title) return ValueSetString(call.Result(), std::string(FieldText(info.title, sizeof info.title)).c_str());
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", info.version / 256u, info.version % 256u);
    return ValueSetString(call.Result(), text);
}
int GetFileVersion(MemberCall& call) {
    return NewProgram(call, false);
}
int GetFileTitle(MemberCall& call) {
    return NewProgram(call, true);
}

int GetEnableTAT(MemberCall& call) {
    if (gAccess.enableTAT) ValueSetTrue(call.Result());
    return 0;
}
int SetEnableTAT(MemberCall& call) {
    // Only stored for the getter; no code here acts on it.
    gAccess.enableTAT = ValueTruthy(call.Assigned());
    return 0;
}
int GetSyncTime(MemberCall& call) {
    if (gAccess.syncTime) ValueSetTrue(call.Result());
    return 0;
}
// Read only when the channel opens, so a change does not affect a channel already open.
int SetSyncTime(MemberCall& call) {
    gAccess.syncTime = ValueTruthy(call.Assigned());
    return 0;
}
int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gAccess.error);
}

// timeOut (the first of the library's pair) and timeOutFile (the second).
int GetTimeOut(MemberCall& call) {
    // The library keeps both time-outs; index 5 (timeOut) answers the first, any other index (6,
    // timeOutFile) the second.
    int request = 0, file = 0;
    hcTimeOutGet(&request, &file);
    return ValueSetInt(call.Result(), call.Index() == 5 ? request : file);
}
int SetTimeOut(MemberCall& call) {
    auto n = call.Int(0);
    if (!n) return n.Failure();
    int value = std::clamp(*n, kTimeOutMin, kTimeOutMax);
    int request = 0, file = 0;
    // The pair is read first so that setting one time-out writes the other back unchanged.
    hcTimeOutGet(&request, &file);
    if (call.Index() == 5) request = value;
    else file = value;
    hcTimeOutSet(request, file);
    return 0;
}

int Initialize(MemberCall&) {
    ResetAccess(true);
    return 0;
}

// Needs no open channel; the library's count or negative code goes straight to the script.
int FindTrouble(MemberCall& call) {
    return ValueSetInt(call.Result(), hcFindTrouble());
}

// Notes the not-open error with code 0 and answers false; callers then return 0 and leave False as
// the result.
bool Enabled(MemberCall& call) {
    if (gAccess.enabled) return true;
    (void)call.Note(0, "ERROR_HRCL_NOTOPEN");
    return false;
}

int UpdateApp(MemberCall& call) {
    if (!Enabled(call)) return 0;
    // Only code 0 answers True; any other code, positive included, answers False.
    int code = hcUpdateApplication();
    SetError(code);
    if (code == 0) ValueSetTrue(call.Result());
    return 0;
}

int GetTAT(MemberCall& call) {
    // The argument is read before the open check, so a non-numeric argument fails even on a closed
    // channel.
    auto n = call.Int(0);
    if (!n) return n.Failure();
    if (!Enabled(call)) return 0;
    if (*n < 1 || *n > HC_TAT_ENTRIES) return call.Fail(-1);
    const HcTatEntry& e = gTAT[*n - 1];
    std::string_view name = FieldText(e.name, sizeof e.name);
    // An entry without a name answers False.
    if (name.empty()) return 0;
    char text[sizeof e.name + sizeof e.text + 16];
    // Name "SEND", time 42 and text "OK" give "SEND.042,OK"; the time is clamped to 0..999 so it
    // stays three digits.
    std::snprintf(text, sizeof text, "%.*s.%03d,%.*s", static_cast<int>(name.size()), name.data(),
                  std::clamp(e.time, 0, 999), static_cast<int>(strnlen(e.text, sizeof e.text)), e.text);
    return ValueSetString(call.Result(), text);
}

int WaitFT(MemberCall& call) {
    auto n = call.Int(0);
    if (!n) return n.Failure();
    // Not checked against an open channel; the number is cut to 16 bits, so 70000 reaches the
    // library as 4464.
    int code = hcWaitFT(static_cast<int16_t>(*n));
    SetError(code);
    if (code >= 0) ValueSetTrue(call.Result());
    return 0;
}

// The other classes read the channel's state through this, via the installed services.
bool ChannelEnabled() {
    return gAccess.enabled;
}

// Runs at static initialization: the comma expression installs the services and registers
// CheckReceivedProgram as the update's checker.
[[maybe_unused]] const bool kHostRequestServicesInstalled =
    (InstallHostRequestServices({.channelEnabled = ChannelEnabled}), hcSetProgramChecker(CheckReceivedProgram), true);

// Members 5 and 6 share one getter and setter, which tell them apart by call.Index().
constexpr Member kRemoteAccessProperties[] = {
    Property(0, "enable", GetEnable, SetEnable)
        .Doc("True or False", "True opens the request channel to the host (error says why it did not); False "
                              "closes it."),
    ReadOnlyProperty(1, "fileVersion", GetFileVersion)
        .Doc("text", "The version of the program file the host offers, as \"1.05\"; False when it cannot be "
                     "asked."),
    ReadOnlyProperty(2, "fileTitle", GetFileTitle).Doc("text", "The title of the program file the host offers."),
    Property(3, "enableTAT", GetEnableTAT, SetEnableTAT)
        .Doc("True or False", "Whether the application wants turn-around times (kept for it)."),
    ReadOnlyProperty(4, "error", GetError).Doc("text", "The name of the last request result (empty: none)."),
    Property(5, "timeOut", GetTimeOut, SetTimeOut)
        .Doc("seconds", "How long a request waits for the host; set values are kept within 3 to 300."),
    Property(6, "timeOutFile", GetTimeOut, SetTimeOut)
        .Doc("seconds", "How long a file transfer waits for the host; set values are kept within 3 to 300."),
    Property(7, "syncTime", GetSyncTime, SetSyncTime)
        .Doc("True or False", "Whether opening the channel sets the terminal's clock from the host (True after "
                              "Initialize)."),
};
constexpr Member kRemoteAccessMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Closes the channel and clears the settings."),
    Method(1, "FindTrouble", 0, FindTrouble)
        .Doc("", "number", "Sends the failed exchanges noted since the last report to the host: their count, "
                           "or a negative code."),
    Method(2, "UpdateApp", 0, UpdateApp)
        .Doc("", "True or False", "Fetches a newer program from the host and puts it in place once it checked "
                                  "as valid; False when there is none or it is not valid."),
    Method(3, "GetTAT", 1, GetTAT)
        .Doc("entry", "text or False", "Turn-around time entry 1 to 22 as NAME.TTT,TEXT (tenths of a second)."),
    Method(4, "WaitFT", 1, WaitFT)
        .Doc("number", "True or False", "Waits until the host finished the file transfers up to the number."),
};

} // namespace

extern const ClassBinding kRemoteAccessClass =
    BindClass(ClassOf::RemoteAccess, kRemoteAccessProperties, kRemoteAccessMethods,
              {.lifecycle = {.start = [] {
                  // A reload the host start-up marked to keep the link leaves the channel as it is.
                  bool keep = hcLinkKeep() == 1;
                  // Read before the reset, which clears it; the channel stays marked open only
                  // when the link is kept and it was open, and the port is closed only when it is
                  // not kept.
                  bool wasEnabled = gAccess.enabled;
                  ResetAccess(!keep);
                  gAccess.enabled = keep && wasEnabled;
              }}});
