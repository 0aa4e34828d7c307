// The host-request library on the terminal's side (request_client.h, docs/request-protocol.md). The
// channel is port 8 (or the host PC of the network settings when nothing is bound there), worked a
// frame at a time like the file transfer's line. Each request gets a new sequence number; a
// retransmission repeats it, so a host that already applied a write answers it again without
// applying it twice. Nothing the host sends reaches the records before CheckResponse accepted it.
#include "storage/FileOps.h"
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"
#include "devices/RequestProtocol.h"
#include "devices/TransferLine.h"
#include "devices/TransferProtocol.h"
#include "emulator.h"
#include "request_client.h"

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <random>

extern "C" {
// The terminal side of a host request channel: hcPortOpen opens a framed line on port 8, binding
// the network settings' host PC when nothing is bound there, trades Hello frames with the host and
// can set the clock from it. The C entry points fill the global request records and register
// variable data. SendNew packs these into one payload with a new sequence number, and Exchange
// sends it, waits for a Response frame and checks it with CheckResponse before copying anything
// into a response record or the response data slots. All state lives in one Library object plus
// the global records and the TAT table. Any protocol error closes the channel, and a later request
// reopens it only between a successful hcPortOpen and hcPortClose.
HcReqDB2 gReqDB2;
HcResDB2 gResDB2;
HcReqFAccess2 gReqFAccess2;
HcResFAccess2 gResFAccess2;
HcReqFTrance2 gReqFTrance2;
HcResFTrance2 gResFTrance2;
HcReqUSER2 gReqUSER2;
HcResUSER2 gResUSER2;
HcTatEntry gTAT[HC_TAT_ENTRIES];
}

namespace zivov::detail {

namespace {

namespace tp = zivov::transfer;
namespace rq = zivov::request;

constexpr int kRequestPort = 8;
// Receive first waits this long in real time on the line before it checks the deadline and falls
// back to WaitForInput.
constexpr int kQuickWaitMs = 1000;
// 2^30 bytes, the largest program size hcUpdateApplication accepts from the host.
constexpr size_t kFileLimit = size_t{1} << 30;
constexpr const char* kProgramName = "1:W_Apl.sb3";
// The downloaded program is written here first and checked before it replaces kProgramName.
constexpr const char* kStagedProgram = "1:W_Apl.new";

// inbound holds bytes taken from the line but not yet decoded into frames; resetting the Channel
// on close drops any partial frame so it cannot mix with the next connection.
struct Channel {
    bool open = false;
    std::string inbound;
};

// The one state object shared by every entry point; the timeouts are in seconds, and variable and
// present are indexed by variable id.
struct Library {
    Channel channel;
    bool wanted = false; // hcPortOpen succeeded and hcPortClose has not come: a retry may reopen
    int syncTime = 1;
    int requestTimeOut = 30;
    int fileTimeOut = 60;
    // Zero means no id has been drawn yet; Open draws one on first use, and ResetRequestClient
    // keeps it.
    uint64_t terminal = 0;
    // Incremented before each new request, so the first request after start-up carries sequence 1.
    uint32_t sequence = 0;
    std::array<std::string, HC_VARIABLE_IDS> variable;
    std::array<bool, HC_VARIABLE_IDS> present{};
    // Slot number to bytes from the last accepted response, replaced as a whole by each one.
    std::map<uint8_t, std::string> responseData;
    // The last request, as sent: what hcRetransmit sends again.
    std::string lastPayload;
    std::string lastBody;
    uint8_t lastCode = 0;
    uint32_t lastSequence = 0;
    // The FILE_READ count sent with the request, which CheckResponse is given when it checks the
    // answer.
    uint32_t lastCount = 0;
    // At most 100 lines, emptied only by a successful hcFindTrouble.
    std::vector<std::string> troubles;
    std::array<uint8_t, 62> info{};
    // High byte is the major version and low byte the minor, as hcUpdateApplication reads it.
    int versionWord = 0;
    bool linkKeep = false;
    // Validator for a downloaded program; while it is null, every update is refused.
    int (*checker)(const char*) = nullptr;
};

Library& Lib() {
    static Library library;
    return library;
}

// Two random_device draws, the first shifted into the high 32 bits.
uint64_t NewTerminalId() {
    std::random_device device;
    return (uint64_t{device()} << 32) | device();
}

// Does nothing on a closed channel. A polite close sends Bye and ignores whether that write
// worked, because the line is hung up either way.
void CloseChannel(bool polite) {
    Channel& ch = Lib().channel;
    if (!ch.open) return;
    if (polite) (void)LineWrite(kRequestPort, tp::EncodeFrame(tp::Type::Bye, {}));
    LineHangUp(kRequestPort);
    ch = Channel{};
}

// A failed write closes the channel without Bye, so callers only need to pass HC_ERR_COM up.
int Send(tp::Type type, std::string_view payload) {
    if (LineWrite(kRequestPort, tp::EncodeFrame(type, payload)) != 0) {
        CloseChannel(false);
        return HC_ERR_COM;
    }
    return 0;
}

// The next frame from the host, waiting at most `seconds` of terminal time. A broken frame or a
// connection that goes away closes the channel: what was in flight is lost, and a retry reopens it.
int Receive(int seconds, tp::Frame& frame) {
    Channel& ch = Lib().channel;
    // Deadline in NowMs terms: with 30 seconds it is now + 30000.
    std::optional<int64_t> deadline = NowMs() + int64_t{seconds} * 1000;
    for (;;) {
        std::string why;
        // Frames already in the buffer are decoded before the line is read again, so a second
        // frame that arrived with the first is not lost.
        switch (tp::DecodeFrame(ch.inbound, frame, &why)) {
        case tp::DecodeStatus::Frame: return 0;
        case tp::DecodeStatus::Invalid:
            Log("host request: the host sent a broken frame (" + why + ")");
            CloseChannel(false);
            return HC_ERR_RESPONSE;
        case tp::DecodeStatus::NeedMore: break;
        }
        // New bytes arrived: go back and try to decode them.
        if (LineTake(kRequestPort, ch.inbound) > 0) continue;
        if (LineLost(kRequestPort)) {
            CloseChannel(false);
            return HC_ERR_COM;
        }
        if (LineWaitReal(kRequestPort, kQuickWaitMs)) continue;
        if (NowMs() >= *deadline) {
            CloseChannel(false); // a late answer must not be taken for the next request's
            return HC_ERR_TIMEOUT;
        }
        // Blocks until bytes arrive, the line is lost, or the deadline passes; any result other
        // than Deadline or Nothing loops back to decode.
        WaitRequest request{WaitKind::Port};
        request.connections = true;
        std::string& inbound = ch.inbound;
        WaitResult r = WaitForInput(
            request, [&] { return LineTake(kRequestPort, inbound) > 0 || LineLost(kRequestPort); }, deadline, true);
        if (r == WaitResult::Deadline) {
            CloseChannel(false);
            return HC_ERR_TIMEOUT;
        }
        if (r == WaitResult::Nothing) {
            CloseChannel(false);
            return HC_ERR_COM;
        }
    }
}

// Returns 0 at once when the channel is already open. A timeout while waiting for the host's Hello
// stays HC_ERR_TIMEOUT; every other failure of the opening is reported as HC_ERR_OPEN.
int Open() {
    Library& lib = Lib();
    if (lib.channel.open) return 0;
    if (!LineBound(kRequestPort) && !TransferHostPc().empty()) {
        std::string error;
        if (!zivov::BindPort(kRequestPort, "tcp:" + TransferHostPc(), &error)) {
            Log("host request: the host PC of the network settings: " + error);
            return HC_ERR_OPEN;
        }
    }
    if (!LineBound(kRequestPort)) {
        Log("host request: nothing is plugged into port 8 and no host PC is set");
        return HC_ERR_OPEN;
    }
    if (LineOpen(kRequestPort) != 0) return HC_ERR_OPEN;
    // Marked open before the Hello, so a failed Send or Receive during the handshake hangs the
    // line up through CloseChannel.
    lib.channel = Channel{true, {}};
    if (lib.terminal == 0) lib.terminal = NewTerminalId();
    tp::Hello hello;
    hello.role = tp::kRoleTerminal;
    hello.mode = tp::kModeRequests;
    hello.token = TransferHostToken();
    if (int code = Send(tp::Type::Hello, tp::MakeHello(hello))) return code;
    tp::Frame answer;
    if (int code = Receive(lib.requestTimeOut, answer)) return code == HC_ERR_TIMEOUT ? code : HC_ERR_OPEN;
    tp::Hello theirs;
    // The reply must be a Hello of the same protocol version in requests mode; a Fail frame only
    // adds the host's reason to the log.
    if (answer.type != tp::Type::Hello || !tp::ParseHello(answer.payload, theirs) || theirs.version != tp::kVersion ||
        theirs.mode != tp::kModeRequests) {
        tp::Failure f;
        if (answer.type == tp::Type::Fail && tp::ParseFail(answer.payload, f))
            Log("host request: the host refused the channel: " + f.reason);
        CloseChannel(false);
        return HC_ERR_OPEN;
    }
    return 0;
}

// The terminal's clock set from the host's ("YYYYMMDDhhmmss", the host's local time). An answer that
// is not a valid time changes nothing and fails the opening: the host is not one to trust.
int SyncClock() {
    Library& lib = Lib();
    if (int code = Send(tp::Type::Clock, {})) return code;
    tp::Frame answer;
    if (int code = Receive(lib.requestTimeOut, answer)) return code;
    std::string text;
    QxDate date{};
    QxTime time{};
    // Only 14 digits pass, so each std::stoi below sees digits alone and cannot throw; characters
    // 0-3 are the year, then two each for month, day, hour, minute and second.
    bool valid = answer.type == tp::Type::Clock && tp::ParseName(answer.payload, text) && text.size() == 14 &&
                 text.find_first_not_of("0123456789") == std::string::npos;
    if (valid) {
        auto field = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
        date.year = static_cast<uint16_t>(field(0, 4));
        date.month = static_cast<uint8_t>(field(4, 2));
        date.day = static_cast<uint8_t>(field(6, 2));
        time.hour = static_cast<uint8_t>(field(8, 2));
        time.minute = static_cast<uint8_t>(field(10, 2));
        time.second = static_cast<uint8_t>(field(12, 2));
        // A nonzero result from qxSetDateTime also counts as an invalid answer.
        valid = qxSetDateTime(&date, &time) == 0;
    }
    if (!valid) {
        Log("host request: the host's clock answer is not a valid time");
        CloseChannel(false);
        return HC_ERR_OPEN;
    }
    return 0;
}

// The channel for a request: open, or reopened after a loss while the application still wants it.
int Ready() {
    Library& lib = Lib();
    if (lib.channel.open) return 0;
    // Before a successful hcPortOpen or after hcPortClose, a request never reconnects on its own.
    if (!lib.wanted) return HC_ERR_OPEN;
    return Open();
}

// Database codes 1 to 11 map to entries 0 to 10, so code 4 gives 3, "UPDATE". File and user codes
// map to 11 to 15, and any other code gives -1, which RecordTat ignores.
int TatIndex(int code) {
    if (code >= 1 && code <= 11) return code - 1;
    switch (code) {
    case HC_REQ_FILE_READ: return 11;
    case HC_REQ_FILE_WRITE: return 12;
    case HC_REQ_FILE_SEND: return 13;
    case HC_REQ_FILE_RECEIVE: return 14;
    case HC_REQ_USER: return 15;
    default: return -1;
    }
}
// Indexed like TatIndex; hcPortOpen writes entry 16 and hcUpdateApplication entry 18 directly.
constexpr const char* kTatNames[HC_TAT_ENTRIES] = {
    "SELECT", "COUNT", "SELECT2", "UPDATE", "INSERT", "DELETE", "INIT", "FIN", "FETCHF", "FETCHB", "SQL",
    "FREAD", "FWRITE", "FPUT", "FGET", "USER", "OPEN", "TROUBLE", "UPDATEAPP", "WAITFT", "APPINFO", "RETRY"};

// The entry is cleared and then rewritten. Time is stored in tenths of a second and clamped to
// INT32_MAX: 1250 ms gives 12. The host's microseconds print as milliseconds, so 12345 becomes
// "host 12.345 ms".
void RecordTat(int index, std::chrono::steady_clock::duration took, uint32_t hostMicros) {
    if (index < 0 || index >= HC_TAT_ENTRIES) return;
    HcTatEntry& e = gTAT[index];
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.name, sizeof e.name, "%s", kTatNames[index]);
    auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 100;
    e.time = static_cast<int32_t>(std::min<int64_t>(tenths, INT32_MAX));
    std::snprintf(e.text, sizeof e.text, "host %u.%03u ms", hostMicros / 1000, hostMicros % 1000);
}

// Lines after the hundredth are dropped until hcFindTrouble empties the list.
void NoteTrouble(int code, int result) {
    auto& t = Lib().troubles;
    if (t.size() < 100) t.push_back("request " + std::to_string(code) + " answered " + std::to_string(result));
}

// The response record of a code's family.
void* ResponseRecord(int code) {
    if (code >= 1 && code <= 11) return &gResDB2;
    if (code == HC_REQ_FILE_READ || code == HC_REQ_FILE_WRITE) return &gResFAccess2;
    if (code == HC_REQ_FILE_SEND || code == HC_REQ_FILE_RECEIVE) return &gResFTrance2;
    return &gResUSER2;
}

const void* RequestRecord(int code) {
    if (code >= 1 && code <= 11) return &gReqDB2;
    if (code == HC_REQ_FILE_READ || code == HC_REQ_FILE_WRITE) return &gReqFAccess2;
    if (code == HC_REQ_FILE_SEND || code == HC_REQ_FILE_RECEIVE) return &gReqFTrance2;
    return &gReqUSER2;
}

// The body is split into kMaxPayload pieces, so 2.5 times kMaxPayload goes as three Data frames,
// followed by End with the CRC-32 of the whole body. An empty body sends End alone.
int SendBody(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += tp::kMaxPayload)
        if (int code = Send(tp::Type::Data, bytes.substr(at, tp::kMaxPayload))) return code;
    return Send(tp::Type::End, tp::MakeU32(tp::Crc32(bytes)));
}

// Data frames are appended while the total stays within size; one that would overrun falls to the
// End test and fails it. End must carry the CRC of exactly size bytes.
int ReceiveBody(int seconds, uint64_t size, std::string& bytes) {
    for (;;) {
        tp::Frame frame;
        if (int code = Receive(seconds, frame)) return code;
        uint32_t crc = 0;
        if (frame.type == tp::Type::Data && bytes.size() + frame.payload.size() <= size) {
            bytes += frame.payload;
            continue;
        }
        if (frame.type != tp::Type::End || !tp::ParseU32(frame.payload, crc) || bytes.size() != size ||
            crc != tp::Crc32(bytes)) {
            CloseChannel(false);
            return HC_ERR_RESPONSE;
        }
        return 0;
    }
}

// One exchange of the last request (new or repeated): send it, take the answer, check it, and only
// then put it into the response record and the response data.
int Exchange() {
    Library& lib = Lib();
    int code = lib.lastCode;
    if (int r = Ready()) return r;
    bool file = code == HC_REQ_FILE_SEND || code == HC_REQ_FILE_RECEIVE;
    // Only file send and receive get fileTimeOut; file read and write use requestTimeOut.
    int seconds = file ? lib.fileTimeOut : lib.requestTimeOut;
    // Started before the request goes out, so the TAT time covers the uploaded body and the
    // downloaded one.
    auto start = std::chrono::steady_clock::now();
    if (int r = Send(tp::Type::Request, lib.lastPayload)) return r;
    if (code == HC_REQ_FILE_SEND)
        if (int r = SendBody(lib.lastBody)) return r;
    tp::Frame frame;
    if (int r = Receive(seconds, frame)) return r;
    if (frame.type != tp::Type::Response) {
        CloseChannel(false);
        return HC_ERR_RESPONSE;
    }
    rq::Checked checked;
    // The answer is checked against this request's code, sequence and read count, which is what
    // stops a late or repeated answer from being taken for this request.
    int status = rq::CheckResponse(frame.payload, static_cast<uint8_t>(code), lib.lastSequence, lib.lastCount, checked);
    if (status == HC_ERR_RESPONSE) {
        Log("host request: the host's answer to request " + std::to_string(code) + " is not a valid response");
        CloseChannel(false); // whatever follows it cannot be trusted either
        return status;
    }
    // Other negative statuses return with the channel still open and the records untouched.
    // Non-negative statuses go on, and the function then returns 0.
    if (status < 0) return status;
    std::string body;
    if (code == HC_REQ_FILE_RECEIVE) {
        if (int r = ReceiveBody(seconds, checked.bodySize, body)) return r;
        // The received file is written under terminalName, or under hostName when terminalName is
        // empty.
        const char* local = gReqFTrance2.terminalName[0] ? gReqFTrance2.terminalName : gReqFTrance2.hostName;
        std::string name(local, strnlen(local, sizeof gReqFTrance2.terminalName));
        // A failed write returns HC_ERR_FILE_GET without updating the response record or the TAT
        // entry.
        if (int w = WriteNamedFile(name.c_str(), body); w < 0) return HC_ERR_FILE_GET;
    }
    RecordTat(TatIndex(code), std::chrono::steady_clock::now() - start, checked.hostMicros);
    std::memcpy(ResponseRecord(code), checked.record.data(), checked.record.size());
    // Cleared first so slots from an earlier answer cannot still be read through hcVariableData.
    lib.responseData.clear();
    for (auto& [slot, bytes] : checked.slots)
        lib.responseData[slot] = std::move(bytes);
    return 0;
}

// A simple exchange outside the records: one message, one answer.
int Ask(tp::Type type, std::string_view payload, tp::Frame& answer, int seconds) {
    if (int r = Ready()) return r;
    if (int r = Send(type, payload)) return r;
    if (int r = Receive(seconds, answer)) return r;
    tp::Failure f;
    if (answer.type == tp::Type::Fail) {
        if (!tp::ParseFail(answer.payload, f) || f.code < HC_ERR_OTHER || f.code > -2000) {
            CloseChannel(false);
            return HC_ERR_RESPONSE;
        }
        return f.code;
    }
    return 0;
}

// Where hcSetVariableData2 puts a handle and a length in the request records, if anywhere.
void Describe(int id, uint32_t handle, int length) {
    auto field = [&](HcField& f) {
        f.data = handle;
        f.length = static_cast<uint16_t>(length);
    };
    auto option = [&](HcOption& o) {
        o.data = handle;
        o.length = static_cast<int16_t>(length);
    };
    // Ids 1 to 36 go to keyFields, 37 to 72 to newFields (id 40 is newFields[3]), 73 to 75 to the
    // database options and 83 to 85 to the user options; other ids touch no record.
    if (id >= 1 && id <= 36) field(gReqDB2.keyFields[id - 1]);
    else if (id >= 37 && id <= 72) field(gReqDB2.newFields[id - 37]);
    else if (id >= 73 && id <= 75) option(gReqDB2.options[id - 73]);
    else if (id >= 83 && id <= 85) option(gReqUSER2.options[id - 83]);
}

} // namespace

// Hangs up without Bye and returns every record and the TAT table to zero.
void ResetRequestClient() {
    CloseChannel(false);
    Library& lib = Lib();
    // The terminal keeps its channel id and goes on numbering its requests (a host that still holds
    // the last answer of this id must never take a new request for a repeated one), and the
    // runtime's checker stays installed.
    uint64_t terminal = lib.terminal;
    uint32_t sequence = lib.sequence;
    auto checker = lib.checker;
    lib = Library{};
    lib.terminal = terminal;
    lib.sequence = sequence;
    lib.checker = checker;
    gReqDB2 = {};
    gResDB2 = {};
    gReqFAccess2 = {};
    gResFAccess2 = {};
    gReqFTrance2 = {};
    gResFTrance2 = {};
    gReqUSER2 = {};
    gResUSER2 = {};
    std::memset(gTAT, 0, sizeof gTAT);
}

} // namespace zivov::detail

// Only stores the flag that hcLinkKeep reports.
void zivov::SetHostLinkKeep(bool keep) {
    detail::Lib().linkKeep = keep;
}

namespace {

namespace tp = zivov::transfer;
namespace rq = zivov::request;
using zivov::detail::Lib;

// Trace text: the first 62 bytes are copied into a zeroed 63-byte buffer so there is always a
// terminator; a null block shows as "NULL".
std::string InfoBlockText(const void* block) {
    if (!block) return "NULL";
    const char* text = static_cast<const char*>(block);
    char title[63] = {};
    std::memcpy(title, text, 62);
    return zivov::detail::QuoteText(title);
}

// A new request of the code: the records and the registered data as they are now.
int SendNew(int code) {
    auto& lib = Lib();
    if (!rq::KnownCode(code)) return HC_ERR_REQUEST;
    rq::Request request;
    request.terminal = lib.terminal;
    // The number is used up even when the file read or the size check below fails.
    request.sequence = ++lib.sequence;
    request.code = static_cast<uint8_t>(code);
    const auto* record = static_cast<const char*>(zivov::detail::RequestRecord(code));
    request.record.assign(record, rq::RequestRecordSize(code));
    auto [first, last] = rq::RequestIds(code);
    for (int id = first; id <= last; ++id) {
        if (!lib.present[static_cast<size_t>(id)]) continue;
        // The SQL text id goes only with an SQL request, even when it is registered.
        if (code != HC_REQ_SQL && id == HC_ID_SQL) continue;
        request.data.emplace_back(static_cast<uint8_t>(id), lib.variable[static_cast<size_t>(id)]);
    }
    lib.lastBody.clear();
    lib.lastCount = code == HC_REQ_FILE_READ ? gReqFAccess2.count : 0;
    if (code == HC_REQ_FILE_SEND) {
        std::string name(gReqFTrance2.terminalName, strnlen(gReqFTrance2.terminalName, sizeof gReqFTrance2.terminalName));
        int read = zivov::detail::ReadNamedFile(name.c_str(), lib.lastBody, size_t{1} << 30);
        // A missing file maps to HC_ERR_FILE_NOT_EXIST and any other read error to
        // HC_ERR_FILE_PUT.
        if (read < 0) return read == QX_ERR_FILE_NOT_EXIST ? HC_ERR_FILE_NOT_EXIST : HC_ERR_FILE_PUT;
        request.bodySize = lib.lastBody.size();
    }
    std::string payload = rq::MakeRequest(request);
    // The last* fields are set only after this check, so after a failed SendNew, hcRetransmit
    // still repeats the previous request.
    if (payload.size() > tp::kMaxPayload) return HC_ERR_FILE_BIG; // the request's data does not fit one frame
    lib.lastPayload = std::move(payload);
    lib.lastCode = static_cast<uint8_t>(code);
    lib.lastSequence = request.sequence;
    return 0;
}

} // namespace

extern "C" {

// A second call while the channel is open fails with HC_ERR_ALREADY_OPEN. A nonzero syncTime also
// sets the clock. wanted is set only after full success, so a failed open does not let later
// requests reconnect.
int hcPortOpen(int unused1, int unused2, int syncTime, int unused3, int unused4) {
    QX_ENTER(unused1, unused2, syncTime, unused3, unused4);
    auto& lib = Lib();
    if (lib.channel.open) return qxCall.Return(HC_ERR_ALREADY_OPEN);
    lib.syncTime = syncTime;
    auto start = std::chrono::steady_clock::now();
    int code = zivov::detail::Open();
    if (code == 0 && syncTime) code = zivov::detail::SyncClock();
    if (code != 0) return qxCall.Return(code);
    lib.wanted = true;
    zivov::detail::RecordTat(16, std::chrono::steady_clock::now() - start, 0);
    return qxCall.Return(0);
}

// wanted is cleared before the Bye, so no later request reopens the channel.
int hcPortClose(void) {
    QX_ENTER();
    Lib().wanted = false;
    zivov::detail::CloseChannel(true);
    return qxCall.Return(0);
}

// A null block keeps the stored 62 bytes; versionWord is stored either way.
int hcNotifyWappSCBinfo(const void* infoBlock, int versionWord) {
    QX_ENTER(InfoBlockText(infoBlock), versionWord);
    auto& lib = Lib();
    if (infoBlock) std::memcpy(lib.info.data(), infoBlock, lib.info.size());
    lib.versionWord = versionWord;
    return qxCall.Return(0);
}

// A null pointer skips that value.
int hcTimeOutGet(int* request, int* file) {
    QX_ENTER();
    if (request) *request = Lib().requestTimeOut;
    if (file) *file = Lib().fileTimeOut;
    return qxCall.Return(0);
}

// Both values must be at least 1, or neither changes.
int hcTimeOutSet(int request, int file) {
    QX_ENTER(request, file);
    if (request < 1 || file < 1) return qxCall.Return(HC_ERR_REQUEST);
    Lib().requestTimeOut = request;
    Lib().fileTimeOut = file;
    return qxCall.Return(0);
}

// Version packs major times 256 plus the minor byte: 2 and 5 give 517. The title is cut to fit
// info->title.
int hcGetNewSCBinfo(HcProgramInfo* info) {
    QX_ENTER();
    if (!info) return qxCall.Return(HC_ERR_REQUEST);
    tp::Frame answer;
    int code = zivov::detail::Ask(tp::Type::AppInfo, {}, answer, Lib().requestTimeOut);
    if (code) return qxCall.Return(code);
    tp::FileInfo file;
    if (answer.type != tp::Type::Info || !tp::ParseInfo(answer.payload, file)) {
        zivov::detail::CloseChannel(false);
        return qxCall.Return(HC_ERR_RESPONSE);
    }
    std::memset(info, 0, sizeof *info);
    info->version = static_cast<uint16_t>(file.major * 256 + static_cast<uint8_t>(file.minor));
    std::snprintf(info->title, sizeof info->title, "%s", file.title.c_str());
    return qxCall.Return(0);
}

// Sends every noted line joined by newlines. Only an Ok answer clears them and returns how many
// were sent; on failure they stay for the next call.
int hcFindTrouble(void) {
    QX_ENTER();
    auto& lib = Lib();
    std::string report;
    for (const std::string& line : lib.troubles)
        report += line + "\n";
    tp::Frame answer;
    uint32_t count = 0;
    int code = zivov::detail::Ask(tp::Type::Trouble, tp::Writer().Text(report).Take(), answer, lib.requestTimeOut);
    if (code) return qxCall.Return(code);
    if (answer.type != tp::Type::Ok || !tp::ParseOk(answer.payload, count)) {
        zivov::detail::CloseChannel(false);
        return qxCall.Return(HC_ERR_RESPONSE);
    }
    int sent = static_cast<int>(lib.troubles.size());
    lib.troubles.clear();
    return qxCall.Return(sent);
}

// versionWord 0x0203 is sent as major 2, minor 3. An Ok answer, or a Fail with
// HC_ERR_FILE_NOT_EXIST, means the host has no program to give and yields HC_ERR_UPDATE.
int hcUpdateApplication(void) {
    QX_ENTER();
    auto& lib = Lib();
    tp::CheckRequest mine;
    mine.name = "W_Apl.sb3";
    mine.hasVersion = true;
    mine.major = static_cast<uint8_t>(lib.versionWord >> 8);
    mine.minor = static_cast<int8_t>(lib.versionWord & 0xFF);
    tp::Frame answer;
    auto start = std::chrono::steady_clock::now();
    int code = zivov::detail::Ask(tp::Type::Update, tp::MakeCheck(mine), answer, lib.fileTimeOut);
    if (code) return qxCall.Return(code == HC_ERR_FILE_NOT_EXIST ? HC_ERR_UPDATE : code);
    uint32_t verdict = 0;
    if (answer.type == tp::Type::Ok && tp::ParseOk(answer.payload, verdict)) return qxCall.Return(HC_ERR_UPDATE);
    uint64_t size = 0;
    // A File answer carries the program size, at most kFileLimit; its bytes then follow as a body.
    if (answer.type != tp::Type::File || !tp::ParseU64(answer.payload, size) || size > zivov::detail::kFileLimit) {
        zivov::detail::CloseChannel(false);
        return qxCall.Return(HC_ERR_RESPONSE);
    }
    std::string bytes;
    if (int r = zivov::detail::ReceiveBody(lib.fileTimeOut, size, bytes)) return qxCall.Return(r);
    // The new program is checked as the loader would check it before it replaces the one in place.
    if (zivov::detail::WriteNamedFile(zivov::detail::kStagedProgram, bytes) < 0) return qxCall.Return(HC_ERR_UPDATE);
    // With no checker installed, the program counts as invalid and nothing is replaced.
    bool valid = lib.checker && lib.checker(zivov::detail::kStagedProgram) == 0;
    int placed = valid ? zivov::detail::WriteNamedFile(zivov::detail::kProgramName, bytes) : -1;
    (void)zivov::detail::Delete(zivov::detail::kStagedProgram);
    if (!valid || placed < 0) {
        zivov::detail::Log(valid ? "host request: the new program could not be written"
                                 : "host request: the host's program file is not a valid program; nothing replaced");
        return qxCall.Return(HC_ERR_UPDATE);
    }
    zivov::detail::RecordTat(18, std::chrono::steady_clock::now() - start, 0);
    return qxCall.Return(0);
}

// Kept across ResetRequestClient.
void hcSetProgramChecker(int (*check)(const char* terminalName)) {
    Lib().checker = check;
}

// n is sent as a 16-bit value widened to 32 bits, so -1 goes as 65535; the host must answer Ok.
int hcWaitFT(int16_t n) {
    QX_ENTER(n);
    tp::Frame answer;
    uint32_t value = 0;
    int code = zivov::detail::Ask(tp::Type::WaitTransfers, tp::MakeU32(static_cast<uint16_t>(n)), answer,
                                  Lib().fileTimeOut);
    if (code) return qxCall.Return(code);
    if (answer.type != tp::Type::Ok || !tp::ParseOk(answer.payload, value)) {
        zivov::detail::CloseChannel(false);
        return qxCall.Return(HC_ERR_RESPONSE);
    }
    return qxCall.Return(0);
}

// A request SendNew refuses never reaches the host and is not noted as trouble; a negative result
// from the exchange is.
int hcSendRequest2(int code) {
    QX_ENTER(code);
    if (int r = SendNew(code)) return qxCall.Return(r);
    int r = zivov::detail::Exchange();
    if (r < 0) zivov::detail::NoteTrouble(code, r);
    return qxCall.Return(r);
}

// Sends the stored payload and body again under the same sequence number. Before any request, or
// after ResetRequestClient, lastCode is 0 and the call fails with HC_ERR_REQUEST.
int hcRetransmit(void) {
    QX_ENTER();
    auto& lib = Lib();
    if (lib.lastCode == 0) return qxCall.Return(HC_ERR_REQUEST);
    int r = zivov::detail::Exchange();
    if (r < 0) zivov::detail::NoteTrouble(lib.lastCode, r);
    return qxCall.Return(r);
}

int hcSetVariableData2(int id, const void* data, int length) {
    QX_ENTER(id, length);
    auto& lib = Lib();
    // Length must be non-negative and data non-null when length is positive. The SQL id allows up
    // to HC_TEXT_MAX bytes, every other id up to HC_DATA_MAX.
    if (id < 0 || id >= HC_VARIABLE_IDS || length < 0 || (length > 0 && !data)) return qxCall.Return(HC_ERR_REQUEST);
    int limit = id == HC_ID_SQL ? HC_TEXT_MAX : HC_DATA_MAX;
    if (length > limit) return qxCall.Return(HC_ERR_FILE_BIG);
    auto slot = static_cast<size_t>(id);
    // Null data, possible only with length 0, unregisters the id and zeroes its record field.
    // Non-null data of length 0 registers an empty value.
    if (!data) {
        lib.variable[slot].clear();
        lib.present[slot] = false;
        zivov::detail::Describe(id, 0, 0);
        return qxCall.Return(0);
    }
    lib.variable[slot].assign(static_cast<const char*>(data), static_cast<size_t>(length));
    lib.present[slot] = true;
    // The handle written to the record is HC_REQUEST_HANDLE + id, which hcVariableData resolves
    // back to these bytes.
    zivov::detail::Describe(id, HC_REQUEST_HANDLE + static_cast<uint32_t>(id), length);
    return qxCall.Return(0);
}

// Request handles give registered variables and response handles give slots 0 to 255 of the last
// accepted answer. Anything else, or an absent entry, gives null with length 0. The pointer refers
// to the stored bytes, so changing that variable or a new response invalidates it.
const void* hcVariableData(uint32_t handle, int32_t* length) {
    auto& lib = Lib();
    const std::string* bytes = nullptr;
    if (handle >= HC_REQUEST_HANDLE && handle < HC_REQUEST_HANDLE + HC_VARIABLE_IDS) {
        size_t id = handle - HC_REQUEST_HANDLE;
        if (lib.present[id]) bytes = &lib.variable[id];
    } else if (handle >= HC_RESPONSE_HANDLE && handle < HC_RESPONSE_HANDLE + 256) {
        auto found = lib.responseData.find(static_cast<uint8_t>(handle - HC_RESPONSE_HANDLE));
        if (found != lib.responseData.end()) bytes = &found->second;
    }
    if (length) *length = bytes ? static_cast<int32_t>(bytes->size()) : 0;
    return bytes ? bytes->data() : nullptr;
}

int hcLinkKeep(void) {
    return Lib().linkKeep ? 1 : 0;
}

} // extern "C"
