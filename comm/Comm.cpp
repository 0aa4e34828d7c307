// Comm: file transfer with a host PC over the selected communication device. The object keeps the
// settings (device, time-out, cancel key, result file), checks the arguments, makes one platform call
// per method and turns its result into `error` and the script's error state. Argument faults raise;
// a transfer that fails answers False and raises nothing, so a script can try again.
#include "device/Keys.h"
#include "files/FileHolders.h"
#include "runtime/Debugger.h"
#include "runtime/ErrorReport.h"
#include "vm/ClassBinding.h"
#include "zivov.h"
#include "zivov_transfer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Category passed to FormatErrorName so that transfer result codes become names in `error`.
constexpr int kCommCategory = 4;
// The buffer holds 259 characters plus a terminator; SetResultFileName accepts at most 255, so
// stored names are never cut.
constexpr int kResultNameMax = 259;
// A cancel key text longer than 100 characters is cut by CopyCut when assigned.
constexpr int kCancelKeyMax = 100;
// Size of the QuQuery request and response records. The version sits in bytes 0 and 1, the title
// from byte 2, and the name from byte 64.
constexpr int kQueryRecord = 324;
// Longer names are refused. A 255-byte name ends at byte 319, so the zeroed request record keeps
// it terminated within 324 bytes.
constexpr int kQueryNameMax = 255;
// The title is cut to 49 characters plus a terminator, which fits quQueryFileTitle[50].
constexpr int kTitleMax = 49;
// Wireless parameter group and number behind transMode. The value is read and written on each
// access, never cached.
constexpr int kTransModeGroup = 4;
constexpr int kTransModeNumber = 205;
// The QuQuery result for a file the host does not have: the method answers without True, and the
// quQuery properties stay empty.
constexpr int kQueryNoSuchFile = 6;

struct DeviceName {
    const char* text;
    int code;
};
// The first row of a code is the text it reads back as.
constexpr DeviceName kDevices[] = {
    {"IRDA", 1},         {"RF", 2},           {"RS232C", 3},       {"SOCK_COMPATIBLE", 4}, {"RF_CL", 4},
    {"SOCK_PASSIVE", 5}, {"RF_CLSV", 5},      {"CRADLE", 6},       {"IRDA2", 8},           {"BLUETOOTH_SPP", 11},
    {"BLUETOOTH", 12},
};

// These defaults are what Initialize restores: timeOut 30, cancelKey "C" (set), and no result
// file. ResetComm then fills deviceId.
struct CommState {
    int16_t deviceId = 0;
    char resultFileName[kResultNameMax + 1] = {};
    // The unset flags separate "False" from an empty text: while a flag is set, the getter returns
    // nothing, so the property reads False.
    bool resultFileUnset = true;
    int32_t timeOut = 30;
    char cancelKey[kCancelKeyMax + 1] = "C";
    bool cancelKeyUnset = false;
    char error[kErrorNameBuffer] = {};
    // Filled only by a successful QuQuery and emptied at the start of each QuQuery.
    char quQueryFileVersion[50] = {};
    char quQueryFileTitle[50] = {};
    char quQueryFileName[260] = {};
};

CommState gComm;

// The first matching row wins, so code 4 reads back "SOCK_COMPATIBLE" and code 5 "SOCK_PASSIVE". A
// code not in the table reads as an empty string.
const char* DeviceText(int code) {
    for (const DeviceName& d : kDevices)
        if (d.code == code) return d.text;
    return "";
}

// The terminal types that sit in a cradle by default; every other one talks over the radio.
bool CradleModel(int type) {
    switch (type) {
    case 20: case 21: case 24: case 30: case 31: case 34: case 40: case 41: case 42: return true;
    default: return false;
    }
}

// Selects device 6 (CRADLE) or 2 (RF) by model. deviceId then takes what the platform reports as
// selected, rather than the requested code.
void ResetComm() {
    gComm = CommState{};
    int device = CradleModel(qxGetModelType()) ? 6 : 2;
    qxCommSelectDevice(device);
    gComm.deviceId = static_cast<int16_t>(qxCommGetDevice());
}

// Copies at most size - 1 bytes and always terminates. Example: with size 50, a 60-character text
// keeps its first 49. size must be at least 1.
void CopyCut(char* out, size_t size, std::string_view text) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// ---- properties ----

int GetDeviceId(MemberCall& call) {
    return ValueSetString(call.Result(), DeviceText(gComm.deviceId));
}

int SetDeviceId(MemberCall& call) {
    // The context is set before Text so that a type fault raises under COMM_DEVICEID.
    call.SetContext("COMM_DEVICEID");
    auto text = call.Text(0);
    if (!text) return text.Failure();
    const DeviceName* found = nullptr;
    // Every row is compared, so both names of a code are accepted. "RF_CL" selects 4 and reads
    // back as "SOCK_COMPATIBLE".
    for (const DeviceName& d : kDevices)
        if (*text == d.text) found = &d;
    // An unknown text raises -1 without touching `error` or the selected device.
    if (!found) return call.Fail(-1);
    // The debugger check runs before selection, so a refused port keeps the previous device.
    if (DebuggerOwnsPort(found->code)) {
        CopyCut(gComm.error, sizeof gComm.error, "Debugger Used");
        return call.Fail(21, "Debugger Used");
    }
    qxCommSelectDevice(found->code);
    gComm.deviceId = static_cast<int16_t>(found->code);
    return 0;
}

int GetResultFileName(MemberCall& call) {
    if (gComm.resultFileUnset) return 0;
    return ValueSetString(call.Result(), gComm.resultFileName);
}

int SetResultFileName(MemberCall& call) {
    call.SetContext("COMM_RESULTFILENAME");
    // Any falsy assignment unsets the name; after that, Listen passes null and the getter reads
    // False.
    if (!ValueTruthy(call.Assigned())) {
        gComm.resultFileUnset = true;
        gComm.resultFileName[0] = '\0';
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // A drive is recognised by ':' as the second character, and it allows two more characters.
    // "A:" plus 253 characters (255) passes; 254 characters with no drive raise.
    bool drive = text->size() >= 2 && (*text)[1] == ':';
    if (text->size() > (drive ? 255u : 253u)) return call.Fail(-1);
    CopyCut(gComm.resultFileName, sizeof gComm.resultFileName, *text);
    gComm.resultFileUnset = false;
    return 0;
}

int GetTimeOut(MemberCall& call) {
    return ValueSetInt(call.Result(), gComm.timeOut);
}

int SetTimeOut(MemberCall& call) {
    auto n = call.Int(0);
    if (!n) return n.Failure();
    gComm.timeOut = *n; // checked when a method uses it
    return 0;
}

int GetCancelKey(MemberCall& call) {
    if (gComm.cancelKeyUnset) return 0;
    return ValueSetString(call.Result(), gComm.cancelKey);
}

int SetCancelKey(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        gComm.cancelKeyUnset = true;
        gComm.cancelKey[0] = '\0';
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    CopyCut(gComm.cancelKey, sizeof gComm.cancelKey, *text); // checked when a method uses it
    gComm.cancelKeyUnset = false;
    return 0;
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gComm.error);
}
int GetQueryVersion(MemberCall& call) {
    return ValueSetString(call.Result(), gComm.quQueryFileVersion);
}
int GetQueryTitle(MemberCall& call) {
    return ValueSetString(call.Result(), gComm.quQueryFileTitle);
}
int GetQueryName(MemberCall& call) {
    return ValueSetString(call.Result(), gComm.quQueryFileName);
}

int GetTransMode(MemberCall& call) {
    int32_t mode = 0;
    int code = qxWirelessGetParameter(kTransModeGroup, kTransModeNumber, &mode);
    // A failed read sets `error` to PARAM_ERR whatever the platform code was, then raises with
    // that code under "Comm:transMode".
    if (code < 0) {
        CopyCut(gComm.error, sizeof gComm.error, "PARAM_ERR");
        return call.Fail(code, "Comm:transMode");
    }
    return ValueSetInt(call.Result(), mode);
}

int SetTransMode(MemberCall& call) {
    call.SetContext("Comm:transMode");
    auto n = call.Int(0);
    if (!n) return n.Failure();
    if (int code = qxWirelessSetParameter(kTransModeGroup, kTransModeNumber, *n); code < 0) {
        CopyCut(gComm.error, sizeof gComm.error, "PARAM_ERR");
        // Raises with the platform's code under the context set above; `error` becomes PARAM_ERR,
        // as on the read side.
        return call.Fail(code);
    }
    return 0;
}

// ---- methods ----

// The settings every transfer method checks first, in this order: the cancel key, then the time-out.
// A bad one raises under the method's own context.
struct Frame {
    // Stays 0 when cancelKey is unset, and is passed that way to the platform call.
    int32_t mask = 0;
    int failure = 0; // the run-time error to return when the settings are refused
};

// The cancel key is checked first, so a bad key raises before the time-out is looked at. A timeOut
// of 0 or 51 raises; 30 passes. Callers return `failure` when it is nonzero.
Frame Settings(MemberCall& call, const char* context) {
    Frame f;
    if (!gComm.cancelKeyUnset) {
        f.mask = KeyNameToMask(gComm.cancelKey);
        if (f.mask == -1) {
            f.failure = call.Fail(-1, context);
            return f;
        }
    }
    if (gComm.timeOut < 1 || gComm.timeOut > 50) f.failure = call.Fail(-1, context);
    return f;
}

// The platform's result: `error` named after it; a failure answers False and is recorded, unraised.
int Finish(MemberCall& call, int result, const char* function) {
    // `error` is named even on success, so it always reflects the latest platform result.
    FormatErrorName(result, gComm.error, kCommCategory);
    // A negative result is noted, not raised, and the result stays False so the script can retry.
    if (result < 0) return call.Note(result, function);
    ValueSetTrue(call.Result());
    return 0;
}

// A second name left out (False or not given) is passed as none.
bool Absent(const MemberCall& call, int i) {
    // Only a missing argument or exactly False counts as absent. Any other value, an empty text
    // included, is read as text.
    return !call.Given(i) || call.Arg(i)->type == VT_FALSE;
}

int Initialize(MemberCall&) {
    ResetComm();
    return 0;
}

int Listen(MemberCall& call) {
    Frame f = Settings(call, "Comm:Listen");
    if (f.failure) return f.failure;
    // The result file name is passed only when set; otherwise the call gets null.
    return Finish(call, qxCommListen(gComm.timeOut, f.mask, gComm.resultFileUnset ? nullptr : gComm.resultFileName),
                  "qxCommListen");
}

int Connect(MemberCall& call) {
    Frame f = Settings(call, "Comm:Connect");
    if (f.failure) return f.failure;
    return Finish(call, qxCommConnect(gComm.timeOut, f.mask), "qxCommConnect");
}

int Disconnect(MemberCall& call) {
    Frame f = Settings(call, "Comm:DisConnect");
    if (f.failure) return f.failure;
    return Finish(call, qxCommDisconnect(gComm.timeOut, f.mask), "qxCommDisconnect");
}

// PutFile and PutFileCompress: an absent or empty remote name is the local name without its drive.
int Put(MemberCall& call, bool compressed) {
    const char* context = compressed ? "Comm:PutFileCompress" : "Comm:PutFile";
    call.SetContext(context);
    auto local = call.Text(0);
    if (!local) return local.Failure();
    std::string remote;
    if (!Absent(call, 1)) {
        auto text = call.Text(1);
        if (!text) return text.Failure();
        remote = *text;
    }
    // An empty remote name, whether absent or given empty, is replaced. Example: "A:DATA.DAT" goes
    // as "DATA.DAT", and "DATA.DAT" goes unchanged.
    if (remote.empty()) {
        std::string_view name = *local;
        if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
        remote = name;
    }
    // Settings are checked after the arguments, so an argument type fault raises first.
    Frame f = Settings(call, context);
    if (f.failure) return f.failure;
    // A lambda keeps the exact same call available for the single retry below.
    auto put = [&] {
        return compressed ? qxCommPutFileCompress(local->data(), remote.c_str(), gComm.timeOut, f.mask)
                          : qxCommPutFile(local->data(), remote.c_str(), gComm.timeOut, f.mask);
    };
    // A file object of the script that holds the file lets it go, once, as for the file classes.
    int result = put();
    // There is only one retry; a second QX_ERR_FILE_ALREADY_OPEN is reported through Finish like
    // any other failure.
    if (result == QX_ERR_FILE_ALREADY_OPEN) {
        ReleaseFileHolder(local->data());
        result = put();
    }
    return Finish(call, result, compressed ? "qxCommPutFileCompress" : "qxCommPutFile");
}

int PutFile(MemberCall& call) {
    return Put(call, false);
}
int PutFileCompress(MemberCall& call) {
    return Put(call, true);
}

int Get(MemberCall& call, bool compressed) {
    const char* context = compressed ? "Comm:GetFileCompress" : "Comm:GetFile";
    call.SetContext(context);
    auto first = call.Text(0);
    if (!first) return first.Failure();
    // Stays null when the second name is absent, and is passed to the platform as none.
    const char* second = nullptr;
    if (!Absent(call, 1)) {
        auto text = call.Text(1);
        if (!text) return text.Failure();
        second = text->data();
    }
    Frame f = Settings(call, context);
    if (f.failure) return f.failure;
    auto get = [&] {
        return compressed ? qxCommGetFileCompress(first->data(), second, gComm.timeOut, f.mask)
                          : qxCommGetFile(first->data(), second, gComm.timeOut, f.mask);
    };
    int result = get();
    if (result == QX_ERR_FILE_ALREADY_OPEN) {
        // Releases the holder of the second name when one was given, otherwise that of the first.
        ReleaseFileHolder(second ? second : first->data());
        result = get();
    }
    return Finish(call, result, compressed ? "qxCommGetFileCompress" : "qxCommGetFile");
}

int GetFile(MemberCall& call) {
    return Get(call, false);
}
int GetFileCompress(MemberCall& call) {
    return Get(call, true);
}

int PutLogFiles(MemberCall& call) {
    call.SetContext("Comm:PutLogFiles");
    auto n = call.Int(0);
    if (!n) return n.Failure();
    // Any value other than 3 raises -1 before the settings are checked.
    if (*n != 3) return call.Fail(-1);
    Frame f = Settings(call, "Comm:PutLogFiles");
    if (f.failure) return f.failure;
    return Finish(call, qxCommPutLogFiles(gComm.timeOut, f.mask), "qxCommPutLogFiles");
}

int QuQuery(MemberCall& call) {
    call.SetContext("Comm:QuQuery");
    auto name = call.Text(0);
    if (!name) return name.Failure();
    // A name over 255 bytes is noted, not raised, before the settings check; `error` and the
    // quQuery properties keep their earlier values.
    if (name->size() > static_cast<size_t>(kQueryNameMax)) return call.Note(-1);
    Frame f = Settings(call, "Comm:QuQuery");
    if (f.failure) return f.failure;
    // Emptied before the call, so a failure or a missing file leaves all three empty.
    gComm.quQueryFileVersion[0] = gComm.quQueryFileTitle[0] = gComm.quQueryFileName[0] = '\0';
    unsigned char request[kQueryRecord] = {};
    unsigned char response[kQueryRecord] = {};
    // The name goes in at offset 64. Because the record is zeroed, the name stays terminated
    // without an explicit terminator.
    std::memcpy(request + 64, name->data(), name->size());
    int result = qxCommQuQuery(request, response, gComm.timeOut, f.mask);
    FormatErrorName(result, gComm.error, kCommCategory);
    if (result < 0) return call.Note(result, "qxCommQuQuery");
    // `error` has already been named from the result; no True is set and the properties stay
    // empty.
    if (result == kQueryNoSuchFile) return 0;
    // These bytes are terminated so that the title read (offsets 2 to 63) and the name read
    // (offset 64 on) both stay inside the record.
    response[63] = '\0';
    response[kQueryRecord - 1] = '\0';
    // Byte 0 is the major number and byte 1, as a signed char taken mod 100, the two-digit minor.
    // Example: bytes 3 and 7 give "3.07".
    std::snprintf(gComm.quQueryFileVersion, sizeof gComm.quQueryFileVersion, "%d.%02d", response[0],
                  static_cast<signed char>(response[1]) % 100);
    // The title is cut to kTitleMax characters.
    CopyCut(gComm.quQueryFileTitle, kTitleMax + 1, reinterpret_cast<const char*>(response + 2));
    CopyCut(gComm.quQueryFileName, sizeof gComm.quQueryFileName, reinterpret_cast<const char*>(response + 64));
    ValueSetTrue(call.Result());
    return 0;
}

int DeleteFile(MemberCall& call) {
    call.SetContext("Comm:DeleteFile");
    auto name = call.Text(0);
    if (!name) return name.Failure();
    Frame f = Settings(call, "Comm:DeleteFile");
    if (f.failure) return f.failure;
    return Finish(call, qxCommRemoveFile(name->data(), gComm.timeOut, f.mask), "qxCommRemoveFile");
}

int RenameFile(MemberCall& call) {
    call.SetContext("Comm:RenameFile");
    auto from = call.Text(0);
    if (!from) return from.Failure();
    auto to = call.Text(1);
    if (!to) return to.Failure();
    Frame f = Settings(call, "Comm:RenameFile");
    if (f.failure) return f.failure;
    return Finish(call, qxCommRenameFile(from->data(), to->data(), gComm.timeOut, f.mask), "qxCommRenameFile");
}

int CompressFile(MemberCall& call) {
    call.SetContext("Comm:CompressFile");
    auto source = call.Text(0);
    if (!source) return source.Failure();
    auto destination = call.Text(1);
    if (!destination) return destination.Failure();
    // Any true third argument becomes flag 1, anything else 0.
    int flag = call.Bool(2) ? 1 : 0;
    Frame f = Settings(call, "Comm:CompressFile");
    if (f.failure) return f.failure;
    return Finish(call, qxCommCompressFile(source->data(), destination->data(), flag, gComm.timeOut, f.mask),
                  "qxCommCompressFile");
}

int UnCompressFile(MemberCall& call) {
    call.SetContext("Comm:UnCompressFile");
    auto source = call.Text(0);
    if (!source) return source.Failure();
    int flag = call.Bool(1) ? 1 : 0;
    Frame f = Settings(call, "Comm:UnCompressFile");
    if (f.failure) return f.failure;
    // Receives whatever the platform writes; nothing from it reaches the script.
    char scratch[264] = {};
    return Finish(call, qxCommUnCompressFile(source->data(), scratch, flag, gComm.timeOut, f.mask),
                  "qxCommUnCompressFile");
}

int SystemUpdate(MemberCall& call) {
    call.SetContext("Comm:SystemUpdate");
    auto file = call.Text(0);
    if (!file) return file.Failure();
    auto kind = call.Int(1);
    if (!kind) return kind.Failure();
    const char* option = nullptr;
    if (!Absent(call, 2)) {
        auto text = call.Text(2);
        if (!text) return text.Failure();
        option = text->data();
    }
    // The kind is checked only after all argument types have been read, so type faults raise
    // first; any kind other than 1, 2 or 5 raises -1.
    if (*kind != 1 && *kind != 2 && *kind != 5) return call.Fail(-1);
    Frame f = Settings(call, "Comm:SystemUpdate");
    if (f.failure) return f.failure;
    return Finish(call, qxCommSystemUpdate(file->data(), *kind, option, gComm.timeOut, f.mask), "qxCommSystemUpdate");
}

int SystemCheck(MemberCall& call) {
    call.SetContext("Comm:SystemCheck");
    auto file = call.Text(0);
    if (!file) return file.Failure();
    Frame f = Settings(call, "Comm:SystemCheck");
    if (f.failure) return f.failure;
    int result = qxSystemCheck(file->data(), gComm.timeOut, f.mask);
    FormatErrorName(result, gComm.error, kCommCategory);
    if (result < 0) return call.Note(result, "qxSystemCheck");
    static constexpr const char* kVerdicts[] = {"old", "same", "new"};
    // Results 1, 2 and 3 map to "old", "same" and "new". Any other non-negative result sets no
    // answer, though `error` has still been named.
    if (result >= 1 && result <= 3) return ValueSetString(call.Result(), kVerdicts[result - 1]);
    return 0;
}

constexpr Member kCommProperties[] = {
    Property(0, "deviceId", GetDeviceId, SetDeviceId)
        .Doc("\"IRDA\", \"RF\", \"RS232C\", \"RF_CL\"/\"SOCK_COMPATIBLE\", \"RF_CLSV\"/\"SOCK_PASSIVE\", \"CRADLE\", \"IRDA2\", \"BLUETOOTH_SPP\", \"BLUETOOTH\"",
             "The device the transfers use; reads back the device's main name. An unknown text raises; a port the debugger holds gives \"Debugger Used\"."),
    Property(1, "resultFileName", GetResultFileName, SetResultFileName)
        .Doc("file name, or False", "Where Listen leaves its result (False when unset); at most 253 characters, 255 with a drive."),
    Property(2, "timeOut", GetTimeOut, SetTimeOut)
        .Doc("seconds", "How long a transfer waits for the host (30 after Initialize); the methods need 1 to 50."),
    Property(3, "cancelKey", GetCancelKey, SetCancelKey)
        .Doc("\"C\", \"ENT\", \"F1\" to \"F4\", \"SFT\", \"ANY\", or False", "The key that cancels a transfer (\"C\" after Initialize); False for none."),
    ReadOnlyProperty(4, "error", GetError).Doc("text", "The name of the last failure."),
    ReadOnlyProperty(5, "quQueryFileVersion", GetQueryVersion)
        .Doc("text", "The version (major.minor) the last QuQuery found."),
    ReadOnlyProperty(6, "quQueryFileTitle", GetQueryTitle).Doc("text", "The title the last QuQuery found."),
    ReadOnlyProperty(7, "quQueryFileName", GetQueryName).Doc("text", "The file name the last QuQuery found."),
    Property(8, "transMode", GetTransMode, SetTransMode)
        .Doc("number", "The wireless transfer mode, kept in the terminal's wireless parameters."),
};
constexpr Member kCommMethods[] = {
    Method(0, "Initialize", 0, Initialize)
        .Doc("", "False", "Puts every setting back to its default and selects the terminal's default device."),
    Method(1, "Listen", 0, Listen).Doc("", "True, or False when the transfer failed (error tells why)", "Waits for the host and serves its requests."),
    Method(2, "Connect", 0, Connect).Doc("", "True, or False when the transfer failed (error tells why)", "Opens a transfer session with the host."),
    Method(3, "Disconnect", 0, Disconnect).Doc("", "True, or False when the transfer failed (error tells why)", "Closes the transfer session."),
    Method(4, "PutFile", 2, PutFile)
        .Doc("local name, remote name or False", "True, or False when the transfer failed (error tells why)",
             "Sends a file to the host; without a remote name it goes under the local name without its drive."),
    Method(5, "GetFile", 2, GetFile).Doc("name, second name or False", "True, or False when the transfer failed (error tells why)", "Receives a file from the host."),
    Method(6, "PutLogFiles", 1, PutLogFiles).Doc("3", "True, or False when the transfer failed (error tells why)", "Sends the log files to the host; any argument other than 3 raises."),
    Method(7, "QuQuery", 1, QuQuery)
        .Doc("file name", "True, or False when the transfer failed (error tells why)",
             "Asks the host for a file's version and title, left in the quQuery properties."),
    Method(8, "DeleteFile", 1, DeleteFile).Doc("name", "True, or False when the transfer failed (error tells why)", "Deletes a file on the host."),
    Method(9, "RenameFile", 2, RenameFile).Doc("old name, new name", "True, or False when the transfer failed (error tells why)", "Renames a file on the host."),
    Method(10, "CompressFile", 3, CompressFile)
        .Doc("source, destination, True or False", "True, or False when it failed", "Compresses a file on the terminal."),
    Method(11, "UnCompressFile", 2, UnCompressFile)
        .Doc("source, True or False", "True, or False when it failed", "Expands a compressed file on the terminal."),
    Method(12, "PutFileCompress", 2, PutFileCompress)
        .Doc("local name, remote name or False", "True, or False when the transfer failed (error tells why)", "Sends a file to the host compressed."),
    Method(13, "GetFileCompress", 2, GetFileCompress)
        .Doc("name, second name or False", "True, or False when the transfer failed (error tells why)", "Receives a compressed file from the host."),
    Method(14, "SystemUpdate", 3, SystemUpdate)
        .Doc("file name, kind, option text or False", "True, or False when the transfer failed (error tells why)",
             "Updates the system from a file the host serves; the kind is 1, 2 or 5, any other raises."),
    Method(15, "SystemCheck", 1, SystemCheck)
        .Doc("file name", "\"old\", \"same\" or \"new\", or False",
             "Compares a system file on the host with the installed one."),
};

} // namespace

// At the start lifecycle, ResetComm runs, so every program begins with the default settings and
// the terminal's default device.
extern const ClassBinding kCommClass =
    BindClass(ClassOf::Comm, kCommProperties, kCommMethods, {.lifecycle = {.start = ResetComm}});
