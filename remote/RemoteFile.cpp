// RemoteFile: reads and writes host files and moves whole files between the terminal and the host.
// Reads and writes go at currentPos, which each response moves on; Gets hands back one line and
// steps currentPos back over what followed it.
#include "remote/RemoteCommon.h"
#include "zivov.h"

namespace {

using namespace remote;

// The property accepts 259 characters, but access requests put only the first 127 into their
// record, and transfers refuse a longer path with -1.
constexpr size_t kPathMax = 259;
// A count above these answers False without a request.
constexpr int kGetsMax = 8192;
constexpr int kReadMax = 4096;

// The method of the last request; Retry reads its response by it, and failures are noted under its
// group name.
enum class Last { None, Gets, Read, Puts, Write, PutFile, GetFile };

// response keeps copies of the last response's options, so GetOption need not know which of the
// two response records the last request used.
struct FileState {
    std::string path;
    bool pathSet = false;
    int32_t currentPos = 0;
    int32_t result = 0;
    bool resultSet = false;
    Options options;
    std::string response[3];
    Last last = Last::None;
    char error[kErrorNameBuffer] = {};
};

FileState gFile;

void ResetFile() {
    gFile = FileState{};
    gReqFAccess2 = {};
    gReqFTrance2 = {};
    gResFAccess2 = {};
    gResFTrance2 = {};
    for (int id = HC_ID_FILE_DATA; id <= HC_ID_TRANSFER_OPTION + 3; ++id)
        hcSetVariableData2(id, nullptr, 0);
}

// ---- properties ----

int GetPath(MemberCall& call) {
    if (!gFile.pathSet) return 0;
    return ValueSetString(call.Result(), gFile.path.c_str());
}
int SetPath(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        gFile.path.clear();
        gFile.pathSet = false;
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // More than 259 characters is refused with -1 rather than cut.
    if (text->size() > kPathMax) return call.Fail(-1);
    gFile.path = std::string(*text);
    gFile.pathSet = true;
    return 0;
}

// The name lives only in the access request record, with no staged copy.
int GetName(MemberCall& call) {
    std::string text(FieldText(gReqFAccess2.name, sizeof gReqFAccess2.name));
    if (text.empty()) return 0;
    return ValueSetString(call.Result(), text.c_str());
}
int SetName(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        std::memset(gReqFAccess2.name, 0, sizeof gReqFAccess2.name);
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // At most 126 characters; a longer name is refused, not cut.
    if (!PutField(gReqFAccess2.name, sizeof gReqFAccess2.name, *text, 126)) return call.Fail(-1);
    return 0;
}

int GetCurrentPos(MemberCall& call) {
    return ValueSetInt(call.Result(), gFile.currentPos);
}
int SetCurrentPos(MemberCall& call) {
    auto n = call.Int(0);
    if (!n) return n.Failure();
    // Negative offsets are refused; there is no upper limit here.
    if (*n < 0) return call.Fail(-1);
    gFile.currentPos = *n;
    return 0;
}

int GetResult(MemberCall& call) {
    if (!gFile.resultSet) return 0;
    // A plain int, unlike RemoteDB's result, which can become a double.
    return ValueSetInt(call.Result(), gFile.result);
}
int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gFile.error);
}

// ---- the line of Gets ----

// Where the first line feed that stands as a single-byte character ends (the index after it), or 0
// when there is none. The character set decides which bytes lead a two- or four-byte character.
size_t LineEnd(std::string_view data, int32_t charset) {
    auto in = [](unsigned char b, int lo, int hi) { return b >= lo && b <= hi; };
    auto lead = [&](unsigned char b) {
        switch (charset) {
        case 0: case 1: return in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC);
        case 2: return in(b, 0x81, 0xFE);
        case 3: return in(b, 0xA1, 0xF9);
        default: return false;
        }
    };
    auto second = [&](unsigned char b) {
        switch (charset) {
        case 0: case 1: return in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC);
        case 2: return in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE);
        case 3: return in(b, 0x40, 0x7E) || in(b, 0xA1, 0xFE);
        default: return false;
        }
    };
    size_t i = 0;
    while (i < data.size()) {
        auto b = static_cast<unsigned char>(data[i]);
        if (!lead(b)) {
            if (b == 10) return i + 1;
            ++i;
            continue;
        }
        // A lead byte as the last byte ends the scan with no line found.
        if (i + 1 >= data.size()) break;
        auto b2 = static_cast<unsigned char>(data[i + 1]);
        // Charset 2 only: a digit after the lead starts the four-byte form of lead, digit,
        // 0x81..0xFE, digit.
        if (charset == 2 && in(b2, 0x30, 0x39)) {
            // The four-byte form; a sequence that breaks leaves its next byte to be read as single-byte.
            if (i + 3 < data.size() && in(static_cast<unsigned char>(data[i + 2]), 0x81, 0xFE) &&
                in(static_cast<unsigned char>(data[i + 3]), 0x30, 0x39)) {
                i += 4;
                continue;
            }
            ++i;
            continue;
        }
        i += second(b2) ? 2 : 1;
    }
    return 0;
}

// ---- requests ----

const char* GroupName(Last last) {
    // Read shares the Gets group and Write the Puts group; a Retry before any request falls back
    // to the Gets group.
    switch (last) {
    case Last::Gets: case Last::Read: return "REMOTEFILE_GETS";
    case Last::Puts: case Last::Write: return "REMOTEFILE_PUTS";
    case Last::PutFile: return "REMOTEFILE_PUTFILE";
    case Last::GetFile: return "REMOTEFILE_GETFILE";
    case Last::None: break;
    }
    return "REMOTEFILE_GETS";
}

// The response of any file request (and of Retry, for the method that sent it).
int Finish(MemberCall& call, int code, Last method) {
    // The error is named first; a failure leaves result, the options and currentPos as they were.
    FormatErrorName(code, gFile.error, kHostRequestCategory);
    if (code < 0) return call.Note(code, GroupName(method));
    bool access = method == Last::Gets || method == Last::Read || method == Last::Puts || method == Last::Write;
    const HcOption* options = access ? gResFAccess2.options : gResFTrance2.options;
    for (int i = 0; i < 3; ++i) {
        const HcOption& o = options[i];
        gFile.options.responseEmpty[i] = o.length <= 0;
        gFile.response[i] = o.length > 0 ? HandleBytes(o.data, static_cast<size_t>(o.length)) : std::string();
    }
    gFile.result = access ? gResFAccess2.result : gResFTrance2.result;
    gFile.resultSet = true;
    // Only access requests move currentPos; a position above INT32_MAX, such as 0x80000000,
    // becomes 2147483647.
    if (access) gFile.currentPos = static_cast<int32_t>(std::min<uint32_t>(gResFAccess2.position, INT32_MAX));
    if (method == Last::Gets || method == Last::Read) {
        std::string data = HandleBytes(gResFAccess2.data, gResFAccess2.count);
        if (method == Last::Read) {
            // Each byte becomes two upper-case digits, so 0x0A 0xFF reads as "0AFF".
            static constexpr char kDigits[] = "0123456789ABCDEF";
            std::string hex;
            for (unsigned char b : data) {
                hex.push_back(kDigits[b >> 4]);
                hex.push_back(kDigits[b & 0xF]);
            }
            return ValueSetStringN(call.Result(), hex.data(), static_cast<int16_t>(hex.size()));
        }
        // Starts at 0, which with no other value set makes the scan use charset 0.
        int32_t charset = 0;
        qxHandyGetParameter(QX_PARAM_LANGUAGE, &charset);
        // Response position 100 with 10 bytes whose line feed is at index 3: end 4, 6 bytes after
        // it, so currentPos becomes 94 and "abc\n" is answered; with no line feed the whole data
        // is answered and currentPos stays.
        if (size_t end = LineEnd(data, charset); end != 0) {
            auto after = static_cast<int32_t>(data.size() - end);
            gFile.currentPos = std::max(0, gFile.currentPos - after);
            data.resize(end);
        }
        return ValueSetStringN(call.Result(), data.data(), static_cast<int16_t>(data.size()));
    }
    ValueSetTrue(call.Result());
    return 0;
}

void PrepareAccess(uint8_t mode, uint16_t count) {
    // The path is cut to 127 characters and PutField's result is not checked.
    PutField(gReqFAccess2.path, sizeof gReqFAccess2.path, gFile.path.substr(0, 127), 127);
    gReqFAccess2.position = static_cast<uint32_t>(gFile.currentPos);
    gReqFAccess2.mode = mode;
    gReqFAccess2.count = count;
    // Options set by SetOption reach the library only here, under the file option ids.
    RegisterOptions(gFile.options, HC_ID_FILE_OPTION);
    gResFAccess2 = {};
}

// An out-of-range count answers False with no request sent and error unchanged.
int ReadCommon(MemberCall& call, Last method) {
    auto n = call.Int(0);
    if (!n) return n.Failure();
    int most = method == Last::Gets ? kGetsMax : kReadMax;
    if (*n < 0 || *n > most) return 0;
    // Set before sending, so Retry reads the response the way this method does even after a
    // failure.
    gFile.last = method;
    PrepareAccess(1, static_cast<uint16_t>(*n));
    return Finish(call, hcSendRequest2(HC_REQ_FILE_READ), method);
}
int Gets(MemberCall& call) {
    return ReadCommon(call, Last::Gets);
}
int Read(MemberCall& call) {
    return ReadCommon(call, Last::Read);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int WriteCommon(MemberCall& call, Last method) {
    auto data = call.Text(0);
    if (!data) return data.Failure();
    std::string bytes;
    if (method == Last::Write) {
        // Decoded before anything is sent: a bad digit must not reach the host as half a write.
        size_t count = data->size() / 2;
        for (size_t i = 0; i < count; ++i) {
            int high = HexDigit((*data)[2 * i]);
            int low = HexDigit((*data)[2 * i + 1]);
            if (high < 0 || low < 0) return call.Fail(-1, "REMOTEFILE_WRITE");
            bytes.push_back(static_cast<char>(high << 4 | low));
        }
        if (data->size() % 2 != 0 && HexDigit(data->back()) < 0) return call.Fail(-1, "REMOTEFILE_WRITE");
    } else {
        bytes = std::string(*data);
    }
    auto modeText = call.Text(1);
    if (!modeText) return modeText.Failure();
    // create is 4, write 2, append 3; any other text, like a size above HC_DATA_MAX, fails with -1
    // before anything is sent.
    uint8_t mode = *modeText == "create" ? 4 : *modeText == "write" ? 2 : *modeText == "append" ? 3 : 0;
    if (mode == 0 || bytes.size() > HC_DATA_MAX) return call.Fail(-1);
    gFile.last = method;
    PrepareAccess(mode, static_cast<uint16_t>(bytes.size()));
    // The bytes are registered under HC_ID_FILE_DATA just before the request; empty data clears
    // the id.
    hcSetVariableData2(HC_ID_FILE_DATA, bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));
    return Finish(call, hcSendRequest2(HC_REQ_FILE_WRITE), method);
}
int Puts(MemberCall& call) {
    return WriteCommon(call, Last::Puts);
}
int Write(MemberCall& call) {
    return WriteCommon(call, Last::Write);
}

// PutFile (terminal file, host file) and GetFile (host file, terminal file).
int Transfer(MemberCall& call, Last method) {
    auto first = call.Text(0);
    if (!first) return first.Failure();
    // A False second argument answers False with no request.
    if (!ValueTruthy(call.Arg(1))) return 0;
    auto secondText = call.Text(1);
    if (!secondText) return secondText.Failure();
    std::string second(*secondText);
    // An empty second name is the first name minus a drive prefix, so PutFile("2:DATA.TXT", "")
    // sends to host name "DATA.TXT".
    if (second.empty()) {
        std::string_view name = *first;
        if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
        second = std::string(name);
    }
    bool put = method == Last::PutFile;
    std::string_view host = put ? std::string_view(second) : *first;
    std::string_view terminal = put ? *first : std::string_view(second);
    // A terminal name still empty takes the host name.
    if (terminal.empty()) terminal = host;
    // The record is cleared first, so no earlier name remains; path and host name may hold 127
    // characters and the terminal name 59, and a longer one fails with -1 before anything is sent.
    gReqFTrance2 = {};
    if (!PutField(gReqFTrance2.path, sizeof gReqFTrance2.path, gFile.path, 127) ||
        !PutField(gReqFTrance2.hostName, sizeof gReqFTrance2.hostName, host, 127) ||
        !PutField(gReqFTrance2.terminalName, sizeof gReqFTrance2.terminalName, terminal, 59))
        return call.Fail(-1);
    gFile.last = method;
    // Transfers register the options under the transfer ids, not the access ids.
    RegisterOptions(gFile.options, HC_ID_TRANSFER_OPTION);
    gResFTrance2 = {};
    return Finish(call, hcSendRequest2(put ? HC_REQ_FILE_SEND : HC_REQ_FILE_RECEIVE), method);
}
int PutFile(MemberCall& call) {
    return Transfer(call, Last::PutFile);
}
int GetFile(MemberCall& call) {
    return Transfer(call, Last::GetFile);
}

int SetOptionMethod(MemberCall& call) {
    // firstId 0 is never used because registering waits for the next request, whose own ids are
    // then taken.
    return SetOption(call, gFile.options, 0, false); // registered at the next request
}
int GetOptionMethod(MemberCall& call) {
    // Reads the copies Finish made, not the library's handles.
    return GetOption(call, gFile.options, nullptr, gFile.response);
}

int Retry(MemberCall& call) {
    // With Last::None, Finish takes the transfer response's options and answers True.
    return Finish(call, hcRetransmit(), gFile.last);
}

int Initialize(MemberCall&) {
    ResetFile();
    return 0;
}

constexpr Member kRemoteFileProperties[] = {
    Property(0, "path", GetPath, SetPath)
        .Doc("text or False", "The host folder of the requests (at most 259 characters)."),
    Property(1, "name", GetName, SetName).Doc("text or False", "The host file Gets, Read, Puts and Write work on."),
    Property(2, "currentPos", GetCurrentPos, SetCurrentPos)
        .Doc("number", "The byte offset the next read or write starts at; each response moves it on."),
    ReadOnlyProperty(3, "result", GetResult).Doc("number", "The result value of the last response."),
    ReadOnlyProperty(4, "error", GetError).Doc("text", "The name of the last request result (empty: none)."),
};
constexpr Member kRemoteFileMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Clears the object, its records and its data."),
    Method(1, "Gets", 1, Gets)
        .Doc("count", "text or False", "Reads up to count bytes (at most 8192) and answers them up to the first "
                                       "line feed; currentPos then stands after it."),
    Method(2, "Puts", 2, Puts)
        .Doc("text, mode", "True or False", "Writes the text: mode \"create\", \"write\" (at currentPos) or "
                                            "\"append\"."),
    Method(3, "Read", 1, Read)
        .Doc("count", "text or False", "Reads up to count bytes (at most 4096) as upper-case hexadecimal text."),
    Method(4, "Write", 2, Write)
        .Doc("hex, mode", "True or False", "Writes the bytes the hexadecimal text spells; mode as for Puts."),
    Method(5, "PutFile", 2, PutFile)
        .Doc("terminal file, host file", "True or False", "Sends a terminal file to the host; an empty host name "
                                                          "is the terminal name without its drive."),
    Method(6, "GetFile", 2, GetFile)
        .Doc("host file, terminal file", "True or False", "Fetches a host file onto the terminal."),
    Method(7, "SetOption", 2, SetOptionMethod)
        .Doc("data or False, option 1 to 3", "True", "Sets (False: empties) a request option of the next request."),
    Method(8, "GetOption", 2, GetOptionMethod)
        .Doc("\"request\" or \"response\", option 1 to 3", "bytes or False", "An option's bytes; False when empty."),
    Method(9, "Retry", 0, Retry).Doc("", "as the method", "Sends the last request again."),
};

} // namespace

// ResetFile runs at start too, so every run begins with empty records and no registered data.
extern const ClassBinding kRemoteFileClass =
    BindClass(ClassOf::RemoteFile, kRemoteFileProperties, kRemoteFileMethods, {.lifecycle = {.start = ResetFile}});
