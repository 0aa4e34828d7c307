// FTP: file transfer with an FTP server, or serving the terminal's drives to an FTP client. The object
// keeps the session settings, builds the session record the platform needs before Open (client) or
// Listen (server), and passes each command on; most methods answer the platform's result code as a
// number (the server's reply code, or a negative communication code) for the script to interpret.
#include "device/Keys.h"
#include "vm/ClassBinding.h"
#include "zivov_socket.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The longest result file name SetResultFileName accepts. A longer name raises -1 and keeps the
// old one instead of being cut, though PrepareRecord still cuts the kept name to the record's
// field size.
constexpr int kResultNameMax = 259;
// The cancel key text is only cut to 100 characters when assigned. PrepareRecord later checks
// whether it is a key name.
constexpr int kCancelKeyMax = 100;
// The size of the reply buffer Command gives the platform. commandResult keeps the buffer's text
// up to its first NUL.
constexpr int kCommandResultSize = 8192;

// The settings kept between calls, with their defaults as member initialisers. The two Unset flags
// let a getter answer False instead of a text: resultFileName starts unset, while cancelKey starts
// set to "C".
struct FtpState {
    std::string resultFileName;
    bool resultFileUnset = true;
    int32_t timeOut = 30;
    uint16_t port = 21;
    std::string cancelKey = "C";
    bool cancelKeyUnset = false;
    bool passiveMode = false;
    bool portMode = false;
    int enableFtps = 0; // 0 none, 1 "TLS", 2 "SSL"
    bool ftpsDataEncrypt = false;
    bool ftpsVerify = false;
    std::string ftpsCerFilename;
    // The reply text of the last Command. It is emptied at the start of every Command, so a failed
    // Command leaves no old reply behind.
    std::string commandResult;
};

// One state for the class: every property and method shown reads and writes this single object.
FtpState gFtp;

// Puts the settings back to their defaults; it runs at class start and from Initialize. The port
// comes from a fresh platform session record, not the 21 in FtpState. The FTPS options and the
// passive and port modes are written to the platform so it matches the cleared flags. transMode,
// tmpDriveNo, dirMode and putMode live only in the platform and are not touched here.
void ResetFtp() {
    gFtp = FtpState{};
    QxFtpSession record{};
    qxFtpInitSession(&record);
    gFtp.port = record.port;
    qxFtpsSetOpt(QX_FTPS_ENABLE, 0, nullptr);
    qxFtpsSetOpt(QX_FTPS_DATA_ENCRYPT, 0, nullptr);
    qxFtpsSetOpt(QX_FTPS_VERIFY, 0, nullptr);
    qxFtpsSetOpt(QX_FTPS_CER_FILE, 0, "");
    qxFtpSetParameter(QX_FTP_PASSIVE, 0);
    qxFtpSetParameter(QX_FTP_PORT_MODE, 0);
}

// Copies at most size - 1 bytes and always ends with a NUL, so size must be at least 1. For
// example, with size 65 a 70-character text keeps its first 64 characters.
void CopyCut(char* out, size_t size, std::string_view text) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// An argument counts as absent when it is not given or is False, so a script can pass False to
// skip an optional argument.
bool Absent(const MemberCall& call, int i) {
    return !call.Given(i) || call.Arg(i)->type == VT_FALSE;
}

// A property that takes True or False only.
bool IsBoolean(const MemberCall& call) {
    // With no assigned value, or with any value other than True or False, the check fails.
    const Value* v = call.Assigned();
    return v && (v->type == VT_TRUE || v->type == VT_FALSE);
}

// Answers 0 on success. A negative platform code raises through Fail, and callers hand that
// nonzero result straight back.
int SetParameter(MemberCall& call, int number, int32_t value) {
    if (int code = qxFtpSetParameter(number, value); code < 0) return call.Fail(code, "qxNetworkSetParameter");
    return 0;
}

// The platform's result code is ignored. value starts at 0, and that is what is answered if the
// platform leaves it unwritten.
int32_t GetParameter(int number) {
    int32_t value = 0;
    qxFtpGetParameter(number, &value);
    return value;
}

// Follows the same pattern as SetParameter, but for the FTPS options: 0 on success, otherwise a
// raise with the option context.
int SetOption(MemberCall& call, int option, int value, const char* text) {
    if (int code = qxFtpsSetOpt(option, value, text); code < 0) return call.Fail(code, "qxFtpsSetOpt");
    return 0;
}

// ---- properties ----

int GetResultFileName(MemberCall& call) {
    // While unset, no result is written, so the script reads False.
    if (gFtp.resultFileUnset) return 0;
    return ValueSetString(call.Result(), gFtp.resultFileName.c_str());
}

int SetResultFileName(MemberCall& call) {
    // Assigning False, or any value that is not truthy, clears the name. PrepareRecord then leaves
    // the record's result file as the platform initialised it.
    if (!ValueTruthy(call.Assigned())) {
        gFtp.resultFileUnset = true;
        gFtp.resultFileName.clear();
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // 259 characters are accepted; 260 raise -1 and leave the stored name as it was.
    if (text->size() > static_cast<size_t>(kResultNameMax)) return call.Fail(-1);
    gFtp.resultFileName = std::string(*text);
    gFtp.resultFileUnset = false;
    return 0;
}

int GetTimeOut(MemberCall& call) {
    return ValueSetInt(call.Result(), gFtp.timeOut);
}

int SetTimeOut(MemberCall& call) {
    // Any integer is stored unchecked. It reaches the platform only when the next Open or Listen
    // builds its record.
    auto n = call.Int(0);
    if (!n) return n.Failure();
    gFtp.timeOut = *n;
    return 0;
}

int GetPort(MemberCall& call) {
    return ValueSetInt(call.Result(), gFtp.port);
}

int SetPort(MemberCall& call) {
    auto n = call.Int(0);
    if (!n) return n.Failure();
    // The value is cut to 16 bits: 65557 becomes 21, and -1 becomes 65535.
    gFtp.port = static_cast<uint16_t>(*n);
    return 0;
}

int GetCancelKey(MemberCall& call) {
    // While unset, the getter answers False, and PrepareRecord sends a cancel mask of 0.
    if (gFtp.cancelKeyUnset) return 0;
    return ValueSetString(call.Result(), gFtp.cancelKey.c_str());
}

int SetCancelKey(MemberCall& call) {
    // Assigning a value that is not truthy clears the key, so waits get no cancel key.
    if (!ValueTruthy(call.Assigned())) {
        gFtp.cancelKeyUnset = true;
        gFtp.cancelKey.clear();
        return 0;
    }
    // An unknown key name is accepted here. It raises only at the next Open or Listen.
    auto text = call.Text(0);
    if (!text) return text.Failure();
    gFtp.cancelKey = std::string(text->substr(0, kCancelKeyMax)); // checked by Open and Listen
    gFtp.cancelKeyUnset = false;
    return 0;
}

int GetPassiveMode(MemberCall& call) {
    // When the flag is off, the result is left unwritten, which the script reads as False.
    if (gFtp.passiveMode) ValueSetTrue(call.Result());
    return 0;
}

int SetPassiveMode(MemberCall& call) {
    // A value that is not boolean raises with code 3. The platform is written first and the flag
    // changes only after that succeeds, so a refused write leaves the flag matching the platform.
    if (!IsBoolean(call)) return call.Fail(3, "FTP:passiveMode");
    bool on = call.Bool(0);
    if (int r = SetParameter(call, QX_FTP_PASSIVE, on ? 1 : 0)) return r;
    gFtp.passiveMode = on;
    return 0;
}

int GetPortMode(MemberCall& call) {
    if (gFtp.portMode) ValueSetTrue(call.Result());
    return 0;
}

int SetPortMode(MemberCall& call) {
    // Follows the same checks and order as SetPassiveMode, for the port-mode parameter.
    if (!IsBoolean(call)) return call.Fail(3, "FTP:portMode");
    bool on = call.Bool(0);
    if (int r = SetParameter(call, QX_FTP_PORT_MODE, on ? 1 : 0)) return r;
    gFtp.portMode = on;
    return 0;
}

int GetEnableFtps(MemberCall& call) {
    // Mode 0 answers False, 1 answers "TLS" and 2 answers "SSL".
    if (gFtp.enableFtps == 0) return 0;
    return ValueSetString(call.Result(), gFtp.enableFtps == 1 ? "TLS" : "SSL");
}

int SetEnableFtps(MemberCall& call) {
    // The context is set before the text is read, so a failed read and the -1 below both carry
    // "FTP:enableFTPS".
    call.SetContext("FTP:enableFTPS");
    int mode = 0;
    // A value that is not truthy keeps mode 0, which turns FTPS off. Otherwise the match is exact:
    // "tls" raises -1.
    if (ValueTruthy(call.Assigned())) {
        auto text = call.Text(0);
        if (!text) return text.Failure();
        mode = *text == "TLS" ? 1 : *text == "SSL" ? 2 : -1;
        if (mode < 0) return call.Fail(-1);
    }
    // The platform is told first; the stored mode changes only after the platform succeeds.
    if (int r = SetOption(call, QX_FTPS_ENABLE, mode, nullptr)) return r;
    gFtp.enableFtps = mode;
    return 0;
}

int GetDataEncrypt(MemberCall& call) {
    if (gFtp.ftpsDataEncrypt) ValueSetTrue(call.Result());
    return 0;
}

int SetDataEncrypt(MemberCall& call) {
    // The same boolean check and write order as the other flag properties.
    if (!IsBoolean(call)) return call.Fail(3, "FTP:ftpsDataEncrypt");
    bool on = call.Bool(0);
    if (int r = SetOption(call, QX_FTPS_DATA_ENCRYPT, on ? 1 : 0, nullptr)) return r;
    gFtp.ftpsDataEncrypt = on;
    return 0;
}

int GetVerify(MemberCall& call) {
    if (gFtp.ftpsVerify) ValueSetTrue(call.Result());
    return 0;
}

int SetVerify(MemberCall& call) {
    if (!IsBoolean(call)) return call.Fail(3, "FTP:ftpsVerify");
    bool on = call.Bool(0);
    // The same boolean check and write order, for the verify option.
    if (int r = SetOption(call, QX_FTPS_VERIFY, on ? 1 : 0, nullptr)) return r;
    gFtp.ftpsVerify = on;
    return 0;
}

int GetCerFilename(MemberCall& call) {
    // Always answers a text; after ResetFtp this is the empty string, not False.
    return ValueSetString(call.Result(), gFtp.ftpsCerFilename.c_str());
}

int SetCerFilename(MemberCall& call) {
    auto text = call.Text(0);
    if (!text) return text.Failure();
    std::string name(*text);
    // The name goes to the platform before it is stored, so a refused name leaves the old one in
    // gFtp.
    if (int r = SetOption(call, QX_FTPS_CER_FILE, 0, name.c_str())) return r;
    gFtp.ftpsCerFilename = name;
    return 0;
}

int GetTransMode(MemberCall& call) {
    // Not kept locally: it is read back from the platform each time. Any value other than 1 reads
    // as "ASCII".
    return ValueSetString(call.Result(), GetParameter(QX_FTP_TRANS_MODE) == 1 ? "BINARY" : "ASCII");
}

int SetTransMode(MemberCall& call) {
    call.SetContext("FTP:transMode");
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // Exact words only; anything else raises -1 under the transMode context.
    int mode = *text == "BINARY" ? 1 : *text == "ASCII" ? 0 : -1;
    if (mode < 0) return call.Fail(-1);
    return SetParameter(call, QX_FTP_TRANS_MODE, mode);
}

int GetCommandResult(MemberCall& call) {
    // Empty before the first Command and after a Command whose reply buffer stayed empty.
    return ValueSetString(call.Result(), gFtp.commandResult.c_str());
}

// Shared by the properties that are plain platform numbers with no local copy.
int GetNumberParameter(MemberCall& call, int number) {
    return ValueSetInt(call.Result(), GetParameter(number));
}
// A number that is not an integer fails through Int. Otherwise the value goes to the platform
// unchecked, so dirMode is not limited to 0 or 1 here.
int SetNumberParameter(MemberCall& call, int number) {
    auto n = call.Int(0);
    if (!n) return n.Failure();
    return SetParameter(call, number, *n);
}
int GetTmpDrive(MemberCall& call) {
    return GetNumberParameter(call, QX_FTP_TMP_DRIVE);
}
int SetTmpDrive(MemberCall& call) {
    return SetNumberParameter(call, QX_FTP_TMP_DRIVE);
}
int GetDirMode(MemberCall& call) {
    return GetNumberParameter(call, QX_FTP_DIR_MODE);
}
int SetDirMode(MemberCall& call) {
    return SetNumberParameter(call, QX_FTP_DIR_MODE);
}

int GetPutMode(MemberCall& call) {
    // 1 answers "STOR" and 2 answers "APPE"; any other platform value answers False.
    int32_t mode = GetParameter(QX_FTP_PUT_MODE);
    if (mode == 1) return ValueSetString(call.Result(), "STOR");
    if (mode == 2) return ValueSetString(call.Result(), "APPE");
    return 0;
}

int SetPutMode(MemberCall& call) {
    call.SetContext("FTP:putMode");
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // Exact words only; anything else raises -1 under the putMode context.
    int mode = *text == "STOR" ? 1 : *text == "APPE" ? 2 : -1;
    if (mode < 0) return call.Fail(-1);
    return SetParameter(call, QX_FTP_PUT_MODE, mode);
}

// ---- methods ----

int Initialize(MemberCall&) {
    ResetFtp();
    return 0;
}

// The session record of Open and Listen; false (and the raise is returned in *failure) when the cancel
// key is no key name.
bool PrepareRecord(MemberCall& call, const char* context, QxFtpSession* record, int* failure) {
    // A mask of 0 means no cancel key, which is used when cancelKey is unset.
    int32_t mask = 0;
    if (!gFtp.cancelKeyUnset) {
        // KeyNameToMask gives -1 for a text it does not know. That stops Open or Listen before
        // anything is sent to the platform.
        mask = KeyNameToMask(gFtp.cancelKey);
        if (mask == -1) {
            *failure = call.Fail(-1, context);
            return false;
        }
    }
    // The platform initialises the record first, so fields this code never sets keep the
    // platform's defaults. Only then are the kept settings written over it.
    qxFtpInitSession(record);
    record->timeOut = gFtp.timeOut;
    record->cancelKeyMask = mask;
    record->port = gFtp.port;
    if (!gFtp.resultFileUnset) CopyCut(record->resultFileName, sizeof record->resultFileName, gFtp.resultFileName);
    return true;
}

// The platform's result becomes the method's integer answer. A negative code is answered, not
// raised.
int Number(MemberCall& call, int result) {
    return ValueSetInt(call.Result(), result);
}

int Listen(MemberCall& call) {
    // The record must be handed over with qxFtpSetSession before qxFtpListen, the same order Open
    // uses before qxFtpOpen.
    QxFtpSession record;
    int failure = 0;
    if (!PrepareRecord(call, "FTP:Listen", &record, &failure)) return failure;
    qxFtpSetSession(&record);
    return Number(call, qxFtpListen());
}

// "a.b.c.d" in network byte order; all ones for anything else (no server can have that address).
uint32_t InetAddr(std::string_view text) {
    uint8_t parts[4];
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        unsigned value = 256;
        auto [next, ec] = std::from_chars(at, end, value);
        // A group with no digits makes from_chars report an error. A group over 255 is refused as
        // well.
        if (ec != std::errc() || next == at || value > 255) return 0xFFFFFFFFu;
        parts[i] = static_cast<uint8_t>(value);
        at = next;
        if (i < 3) {
            if (at == end || *at != '.') return 0xFFFFFFFFu;
            ++at;
        }
    }
    if (at != end) return 0xFFFFFFFFu;
    uint32_t address;
    std::memcpy(&address, parts, 4);
    return address;
}

int Open(MemberCall& call) {
    // Each of the three arguments may be missing or False, which leaves its text empty.
    std::string texts[3];
    for (int i = 0; i < 3; ++i) {
        if (Absent(call, i)) continue;
        auto text = call.Text(i);
        if (!text) return text.Failure();
        texts[i] = std::string(*text);
    }
    QxFtpSession record;
    int failure = 0;
    // A bad cancel key raises with "FTP:OPEN" before the address is even parsed.
    if (!PrepareRecord(call, "FTP:OPEN", &record, &failure)) return failure;
    // An absent or malformed address is sent as 0xFFFFFFFF.
    record.address = InetAddr(texts[0]);
    // User and password are cut to their record fields by CopyCut.
    CopyCut(record.user, sizeof record.user, texts[1]);
    CopyCut(record.password, sizeof record.password, texts[2]);
    qxFtpSetSession(&record);
    // Once the session is set, the record's copy of the password is zeroed before the connection
    // is opened.
    std::memset(record.password, 0, sizeof record.password);
    return Number(call, qxFtpOpen());
}

int Quit(MemberCall& call) {
    return Number(call, qxFtpQuit());
}

// Methods that take one or two names and answer the platform's code.
int TwoNames(MemberCall& call, int (*platform)(const char*, const char*), bool secondOptional) {
    auto first = call.Text(0);
    if (!first) return first.Failure();
    std::string a(*first);
    std::string b;
    if (!(secondOptional && Absent(call, 1))) {
        auto second = call.Text(1);
        if (!second) return second.Failure();
        b = std::string(*second);
    }
    return Number(call, platform(a.c_str(), b.c_str()));
}

int PutFile(MemberCall& call) {
    return TwoNames(call, qxFtpPutFile, true);
}
int GetFile(MemberCall& call) {
    return TwoNames(call, qxFtpGetFile, true);
}
int Rename(MemberCall& call) {
    return TwoNames(call, qxFtpRename, false);
}

int Delete(MemberCall& call) {
    auto name = call.Text(0);
    if (!name) return name.Failure();
    // The name is copied into a std::string so the platform gets a NUL-terminated text.
    return Number(call, qxFtpDelete(std::string(*name).c_str()));
}

int Pwd(MemberCall& call) {
    // The buffer starts zeroed and its full 1024 bytes are offered. A negative code is noted, not
    // raised, and the answer stays False.
    char buffer[1024] = {};
    int code = qxFtpPwd(buffer, sizeof buffer);
    if (code < 0) return call.Note(code, "qxFtpPwd");
    return ValueSetString(call.Result(), buffer);
}

int Cwd(MemberCall& call) {
    auto name = call.Text(0);
    if (!name) return name.Failure();
    return Number(call, qxFtpCwd(std::string(*name).c_str()));
}

int Dir(MemberCall& call) {
    std::string path;
    // Without a path, an empty string is passed. The listing goes to the result file per the
    // documentation.
    if (!Absent(call, 0)) {
        auto text = call.Text(0);
        if (!text) return text.Failure();
        path = std::string(*text);
    }
    return Number(call, qxFtpDir(path.c_str()));
}

int Command(MemberCall& call) {
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // The old reply is cleared first. The buffer is zero-filled, so if the platform writes
    // nothing, commandResult stays empty. The code is answered whether or not it is negative.
    gFtp.commandResult.clear();
    std::string buffer(kCommandResultSize, '\0');
    int code = qxFtpCommand(std::string(*text).c_str(), buffer.data(), kCommandResultSize);
    gFtp.commandResult = buffer.c_str();
    return Number(call, code);
}

constexpr const char* kCode = "the server's reply code (226, 250 ...), or a negative code";

// The first number of each entry is the member index the handlers read back through call.Index().
constexpr Member kFtpProperties[] = {
    Property(0, "resultFileName", GetResultFileName, SetResultFileName)
        .Doc("file name, or False",
             "Where Dir writes the listing, and Listen a line for each file the client moved (False when unset); at most 259 characters."),
    Property(1, "timeOut", GetTimeOut, SetTimeOut).Doc("seconds", "How long each wait for the peer lasts (30 after Initialize)."),
    Property(2, "port", GetPort, SetPort).Doc("number", "The server's port for Open, the port Listen serves on (21 after Initialize)."),
    Property(3, "cancelKey", GetCancelKey, SetCancelKey)
        .Doc("\"C\", \"ENT\", \"F1\" to \"F4\", \"SFT\", \"ANY\", or False",
             "The key that ends a wait early (\"C\" after Initialize); checked by Open and Listen."),
    Property(4, "passiveMode", GetPassiveMode, SetPassiveMode)
        .Doc("True or False", "Passive data connections (the terminal connects to the server); another value raises."),
    Property(5, "portMode", GetPortMode, SetPortMode)
        .Doc("True or False", "Active data connections (the server connects to the terminal) when passiveMode is False."),
    Property(6, "enableFTPS", GetEnableFtps, SetEnableFtps)
        .Doc("False, \"TLS\" or \"SSL\"", "Explicit FTPS: the connection is encrypted after AUTH TLS or AUTH SSL."),
    Property(7, "ftpsDataEncrypt", GetDataEncrypt, SetDataEncrypt)
        .Doc("True or False", "With FTPS, the data connections are encrypted too."),
    Property(8, "ftpsVerify", GetVerify, SetVerify)
        .Doc("True or False", "With FTPS, the server's certificate must also name its address (its chain is always checked)."),
    Property(9, "ftpsCerFilename", GetCerFilename, SetCerFilename)
        .Doc("file name", "A file of certificates (PEM) to trust besides the host's authorities."),
    Property(10, "transMode", GetTransMode, SetTransMode)
        .Doc("\"BINARY\" or \"ASCII\"", "How files are transferred; another text raises."),
    ReadOnlyProperty(11, "commandResult", GetCommandResult).Doc("text", "The server's whole reply to the last Command."),
    Property(12, "tmpDriveNo", GetTmpDrive, SetTmpDrive).Doc("number", "A platform setting kept for the application."),
    Property(13, "dirMode", GetDirMode, SetDirMode).Doc("0 or 1", "What Dir asks for: 0 the full listing, 1 the names only."),
    Property(14, "putMode", GetPutMode, SetPutMode)
        .Doc("\"STOR\" or \"APPE\", or False", "Whether PutFile replaces the server's file or appends to it."),
};
constexpr Member kFtpMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Puts every setting back to its default."),
    Method(1, "Listen", 0, Listen)
        .Doc("", "0 when the client quit, or a negative code",
             "Serves the terminal's drives to one FTP client on loopback, with the login of the terminal's settings."),
    Method(2, "Open", 3, Open)
        .Doc("server address, user, password (each may be False)", kCode,
             "Connects and logs in (after AUTH with FTPS); user and password are cut to 64 characters."),
    Method(3, "Quit", 0, Quit).Doc("", kCode, "Logs out and closes the connection."),
    Method(4, "PutFile", 2, PutFile)
        .Doc("terminal file, server file or False", kCode, "Uploads a file (STOR or APPE by putMode)."),
    Method(5, "GetFile", 2, GetFile).Doc("terminal file, server file or False", kCode, "Downloads a file."),
    Method(6, "Rename", 2, Rename).Doc("old name, new name", kCode, "Renames a file on the server."),
    Method(7, "Delete", 1, Delete).Doc("name", kCode, "Deletes a file on the server."),
    Method(8, "Pwd", 0, Pwd).Doc("", "the working directory, or False", "Asks the server for its working directory."),
    Method(9, "Cwd", 1, Cwd).Doc("directory", kCode, "Changes the server's working directory."),
    Method(10, "Dir", 1, Dir).Doc("path or False", kCode, "Lists a directory of the server into resultFileName."),
    Method(11, "Command", 1, Command)
        .Doc("command line", kCode, "Sends one command as it is; the reply is left in commandResult."),
};

} // namespace

// The start lifecycle runs ResetFtp, so the settings and platform options begin at their defaults.
extern const ClassBinding kFTPClass =
    BindClass(ClassOf::FTP, kFtpProperties, kFtpMethods, {.lifecycle = {.start = ResetFtp}});
