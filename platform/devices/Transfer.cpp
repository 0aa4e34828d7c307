// File transfer with a host PC: the terminal's side of docs/transfer-protocol.md. The selected
// communication device picks a port (Ports.cpp); each call opens a session on it unless Connect did,
// waits at every blocking point for at most the call's time-out, and ends early on the cancel key.
// A received file reaches the drive whole or not at all (WriteNamedFile renames it into place).
#include "storage/FileOps.h"
#include "session/TimeAndInput.h"
#include "devices/TransferLine.h"
#include "devices/TransferProtocol.h"
#include "zivov_transfer.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <cstring>

namespace zivov::detail {

namespace {

namespace tp = zivov::transfer;

// Device code -> port of its line (docs/transfer-protocol.md, "Where the bytes go").
int PortOfDevice(int device) {
    // Maps the selected device code to the port Open works; any code not listed gives 0, which
    // Open turns into kNotConnected before touching a line. Two device codes can share a port, as
    // 1 and 8 both reach port 2.
    switch (device) {
    case 3: return 1;          // RS-232C: the serial port
    case 1: case 8: return 2;  // infrared
    case 6: return 3;          // cradle
    case 11: case 12: return 4; // Bluetooth
    case 4: return 5;          // socket, the terminal connects
    case 5: return 6;          // socket, the terminal listens
    case 2: return 7;          // radio
    default: return 0;
    }
}
// Port 5 is the one device 4 reaches, where the terminal dials out; Open binds it to the network
// settings' host PC when nothing is bound there yet.
constexpr int kSocketCompatiblePort = 5;

// A file the terminal takes from a peer is refused beyond this (the drives are far smaller).
constexpr size_t kReceiveLimit = size_t{1} << 30;
// While a peer answers at once the transfer waits on it in real time for this long before it asks the
// session for steps (the cancel key), so a quick host never lets a scripted step pass unseen.
constexpr int kQuickWaitMs = 1000;
// Body bytes per DATA frame, which keeps each DATA payload within the 65536 bytes DecodeFrame
// accepts.
constexpr size_t kChunk = 65536;

// The one transfer session of the terminal, shared by every call; Open fills it and Close resets
// it to these defaults, which also clears connected and any buffered bytes.
struct Session {
    int port = 0;
    bool open = false;
    bool connected = false; // Connect opened it: the file calls leave it open
    // Bytes taken from the line that do not yet make a whole frame; they stay between Receive
    // calls, so a second frame that arrived with the first is decoded next time rather than lost.
    std::string inbound;
};

// The limits of one API call: timeOut is in seconds (Receive multiplies it by 1000 into a deadline
// in terminal milliseconds) and cancelMask picks the keys that stop a wait; a mask of 0 means no
// key cancels.
struct Call {
    int timeOut = 30;
    int32_t cancelMask = 0;
};

// Outlives single calls: a session Connect opened stays here until something calls Close.
Session gSession;

// The network settings' host PC and the shared token (vozur run --host-pc, --host-token-file).
std::string gHostPc;
// The token goes into every HELLO the terminal sends; gHostPc is read only when Open must bind
// port 5.
std::string gHostToken;

int CurrentDevice() {
    return qxCommGetDevice();
}

// Looks through the pending keys: a key outside the mask is taken and dropped, while a cancel key
// is left in the queue and reported, so the caller takes it itself. A mask of 0 returns at once
// and leaves the keys alone.
bool CancelPressed(int32_t mask) {
    if (mask == 0) return false;
    while (HasKey()) {
        if (KeyMaskBit(PeekKey()) & mask) return true;
        TakeKey(); // another key does nothing during a transfer
    }
    return false;
}

// Does nothing without an open session. A polite close first writes a BYE frame and ignores
// whether the write worked; the line is then hung up and the session reset, so the next call opens
// and greets afresh.
void Close(bool polite) {
    if (!gSession.open) return;
    if (polite) (void)LineWrite(gSession.port, tp::EncodeFrame(tp::Type::Bye, {}));
    LineHangUp(gSession.port);
    gSession = Session{};
}

// Frames the payload and writes it; any write failure is reported as kNotConnected, whatever
// LineWrite returned.
int Send(tp::Type type, std::string_view payload) {
    if (LineWrite(gSession.port, tp::EncodeFrame(type, payload)) != 0) return tp::kNotConnected;
    return 0;
}

// The next frame from the peer, waiting at most the call's time-out (terminal time).
int Receive(const Call& c, tp::Frame& frame) {
    // The deadline is measured on the terminal's clock from the start of this Receive, so each
    // call gets the whole time-out anew.
    std::optional<int64_t> deadline = NowMs() + int64_t{c.timeOut} * 1000;
    for (;;) {
        std::string why;
        // Frames already buffered are decoded before reading more, so bytes left over from an
        // earlier take are used first.
        switch (tp::DecodeFrame(gSession.inbound, frame, &why)) {
        case tp::DecodeStatus::Frame: return 0;
        case tp::DecodeStatus::Invalid:
            // A broken frame ends the session: the peer is told with a FAIL and the line is closed
            // without BYE, so callers then find gSession.open false.
            Log("transfer: the host sent a broken frame (" + why + ")");
            (void)Send(tp::Type::Fail, tp::MakeFail(tp::kInvalid, why));
            Close(false);
            return tp::kInvalid;
        case tp::DecodeStatus::NeedMore: break;
        }
        // While bytes keep arriving the loop goes straight back to decoding, without checking keys
        // or the deadline.
        if (LineTake(gSession.port, gSession.inbound) > 0) continue;
        if (LineLost(gSession.port)) return tp::kNotConnected;
        if (CancelPressed(c.cancelMask)) {
            // The cancel key CancelPressed found is still queued; it is taken here so it does not
            // act again after the transfer.
            TakeKey();
            return tp::kCanceled;
        }
        // First a real-time wait of up to kQuickWaitMs for the line; only when it stays quiet is
        // the deadline checked and the session's wait used.
        if (LineWaitReal(gSession.port, kQuickWaitMs)) continue;
        if (NowMs() >= *deadline) return tp::kTimeOut;
        // The session wait wakes on connection activity and, when a cancel mask is set, on keys;
        // the predicate takes new bytes into gSession.inbound, so the next pass of the loop
        // decodes them.
        WaitRequest request{WaitKind::Port};
        request.connections = true;
        request.keys = c.cancelMask != 0;
        std::string& inbound = gSession.inbound;
        int port = gSession.port;
        WaitResult r = WaitForInput(
            request,
            [&] {
                return LineTake(port, inbound) > 0 || LineLost(port) || CancelPressed(c.cancelMask);
            },
            deadline, true);
        // A Deadline result is a time-out and Nothing is treated as a lost line; any other result
        // goes round the loop to decode and check again.
        if (r == WaitResult::Deadline) return tp::kTimeOut;
        if (r == WaitResult::Nothing) return tp::kNotConnected;
    }
}

// A FAIL frame's code, or kInvalid for any other unexpected answer.
int Unexpected(const tp::Frame& frame) {
    // Only a well-formed FAIL with a negative code passes its code on; a FAIL with a code of 0 or
    // more, or any other frame, becomes kInvalid, so a caller never takes a refusal for success or
    // a count.
    tp::Failure f;
    if (frame.type == tp::Type::Fail && tp::ParseFail(frame.payload, f) && f.code < 0) return f.code;
    return tp::kInvalid;
}

// Opens the session: the line, then the greeting both ways.
int Open(const Call& c, uint8_t mode) {
    // An open session (from Connect) is reused without a new greeting, whatever mode is asked.
    if (gSession.open) return 0;
    int device = CurrentDevice();
    int port = PortOfDevice(device);
    if (port == 0) return tp::kNotConnected;
    // Port 5 is bound to "tcp:" plus the host PC only when nothing is bound to it yet and a host
    // PC is set; a binding made elsewhere is left alone.
    if (port == kSocketCompatiblePort && !LineBound(port) && !gHostPc.empty()) {
        std::string error;
        if (!zivov::BindPort(port, "tcp:" + gHostPc, &error)) {
            Log("transfer: the host PC of the network settings: " + error);
            return tp::kNotConnected;
        }
    }
    if (!LineBound(port)) {
        Log("transfer: nothing is plugged into port " + std::to_string(port) + " (device " + std::to_string(device) +
            ")");
        return tp::kNotConnected;
    }
    if (LineOpen(port) != 0) return tp::kNotConnected;
    // The session is marked open before the greeting so Send has its port and Close hangs up the
    // line if the greeting fails.
    gSession = Session{port, true, false, {}};
    tp::Hello hello;
    hello.role = tp::kRoleTerminal;
    hello.mode = mode;
    hello.token = gHostToken;
    // The terminal greets first, with its role, the mode and the token; a failed write closes the
    // line.
    if (int code = Send(tp::Type::Hello, tp::MakeHello(hello))) {
        Close(false);
        return code;
    }
    tp::Frame answer;
    if (int code = Receive(c, answer)) {
        Close(false);
        return code;
    }
    tp::Hello theirs;
    // The answer must be a HELLO of exactly this protocol version; a FAIL passes its code on
    // through Unexpected, anything else gives kInvalid.
    if (answer.type != tp::Type::Hello || !tp::ParseHello(answer.payload, theirs) || theirs.version != tp::kVersion) {
        int code = Unexpected(answer);
        Close(false);
        return code;
    }
    return 0;
}

// Runs `work` inside a session: the one Connect opened, or one of its own.
template <class Work> int InSession(const Call& c, Work&& work) {
    // own is true when no session existed before, so a session Connect opened stays open after the
    // work.
    bool own = !gSession.open;
    if (int code = Open(c, tp::kModeTerminalAsks)) return code;
    int result = work();
    // A session this call opened is closed, with BYE only when the work succeeded; a Connect
    // session is left open, and when the work already ended it, Close does nothing.
    if (own || !gSession.open) Close(result >= 0);
    return result;
}

// Sends `bytes` as a PUT body (DATA frames, then END).
int SendBody(std::string_view bytes) {
    // For example a 150000-byte body goes as DATA frames of 65536, 65536 and 18928 bytes.
    for (size_t at = 0; at < bytes.size(); at += kChunk)
        if (int code = Send(tp::Type::Data, bytes.substr(at, kChunk))) return code;
    // END carries the CRC-32 of the whole body, so the peer checks it all at once; an empty body
    // sends END alone.
    return Send(tp::Type::End, tp::MakeU32(tp::Crc32(bytes)));
}

// Takes a body of `size` bytes (DATA frames, then END) and checks it.
int ReceiveBody(const Call& c, uint64_t size, std::string& bytes) {
    // A size above the limit is refused before any DATA is read.
    if (size > kReceiveLimit) return tp::kBigData;
    for (;;) {
        tp::Frame frame;
        if (int code = Receive(c, frame)) return code;
        if (frame.type == tp::Type::Data) {
            // DATA beyond the announced size is refused at once rather than buffered.
            if (bytes.size() + frame.payload.size() > size) return tp::kInvalid;
            bytes += frame.payload;
            continue;
        }
        uint32_t crc = 0;
        // Anything but DATA or a well-formed END ends the body: a FAIL passes its code, other
        // frames give kInvalid.
        if (frame.type != tp::Type::End || !tp::ParseU32(frame.payload, crc)) return Unexpected(frame);
        // Both the byte count and the CRC must match; for example 1000 bytes announced but 999
        // received before END gives kInvalid.
        if (bytes.size() != size || crc != tp::Crc32(bytes)) return tp::kInvalid;
        return 0;
    }
}

// Answer OK (with its value) or the failure.
int ExpectOk(const Call& c, uint32_t* value = nullptr) {
    tp::Frame frame;
    if (int code = Receive(c, frame)) return code;
    uint32_t v = 0;
    // The OK payload must be exactly a 32-bit value; callers that need it pass value, the others
    // ignore it.
    if (frame.type != tp::Type::Ok || !tp::ParseOk(frame.payload, v)) return Unexpected(frame);
    if (value) *value = v;
    return 0;
}

// The size announced in PUT is that of the body sent, the compressed stream when compressed. The
// first OK lets the host refuse with FAIL before any data goes; the second confirms the file.
int PutBytes(const Call& c, std::string_view remote, std::string_view bytes, bool compressed) {
    std::string stream;
    if (compressed) stream = tp::Compress(bytes);
    std::string_view body = compressed ? std::string_view(stream) : bytes;
    if (int code = Send(tp::Type::Put, tp::MakePut({std::string(remote), body.size(), compressed}))) return code;
    if (int code = ExpectOk(c)) return code;
    if (int code = SendBody(body)) return code;
    return ExpectOk(c);
}

int PutFile(const Call& c, const char* local, const char* remote, bool compressed) {
    if (!local || !remote) return kErrArgRange;
    std::string bytes;
    // The local file is read before the session opens, so a missing or unreadable file fails
    // without touching the line.
    if (int code = ReadNamedFile(local, bytes, kReceiveLimit); code < 0) return code;
    return InSession(c, [&] { return PutBytes(c, remote, bytes, compressed); });
}

int GetBytes(const Call& c, std::string_view remote, bool compressed, std::string& bytes) {
    if (int code = Send(tp::Type::Get, tp::MakeGet({std::string(remote), compressed}))) return code;
    tp::Frame frame;
    if (int code = Receive(c, frame)) return code;
    uint64_t size = 0;
    // The host answers GET with FILE giving the body's size; a FAIL instead passes its code.
    if (frame.type != tp::Type::File || !tp::ParseU64(frame.payload, size)) return Unexpected(frame);
    std::string body;
    if (int code = ReceiveBody(c, size, body)) return code;
    if (!compressed) {
        bytes = std::move(body);
        return 0;
    }
    // A compressed body is expanded within kReceiveLimit; a broken stream or one that expands
    // further gives kInvalid.
    std::optional<std::string> expanded = tp::Expand(body, kReceiveLimit);
    if (!expanded) return tp::kInvalid;
    bytes = std::move(*expanded);
    return 0;
}

int GetFile(const Call& c, const char* first, const char* second, bool compressed) {
    if (!first) return kErrArgRange;
    // For example ("DATA.TXT", "2:COPY.TXT") fetches DATA.TXT into 2:COPY.TXT; with second null or
    // empty, the remote name is the local name too.
    const char* local = second && *second ? second : first;
    return InSession(c, [&] {
        std::string bytes;
        if (int code = GetBytes(c, first, compressed, bytes)) return code;
        return WriteNamedFile(local, bytes);
    });
}

// The remote name of a terminal file: without its drive prefix.
std::string WithoutDrive(std::string_view name) {
    // For example "1:RUN.LOG" gives "RUN.LOG"; a name without a colon as its second character is
    // kept as it is.
    if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
    return std::string(name);
}

// ---- the host-driven session ----

// Serves one request of the host; the code that goes into the result file.
int Serve(const Call& c, const tp::Frame& frame, std::string& line) {
    // Sends a FAIL with the code and reason and returns the code, so the result file records the
    // failure.
    auto fail = [&](int code, const char* why) {
        (void)Send(tp::Type::Fail, tp::MakeFail(code, why));
        return code;
    };
    switch (frame.type) {
    case tp::Type::Put: {
        tp::PutRequest put;
        if (!tp::ParsePut(frame.payload, put)) return fail(tp::kInvalid, "malformed PUT");
        // line is set as soon as the request parses, so the result file names the file even when
        // the request then fails; a malformed request leaves it empty.
        line = "PUT " + put.name;
        ParsedName parsed;
        ResolvedName resolved;
        // The name must resolve to a drive before OK is sent, so a refused name never gets its
        // body sent.
        if (LocateFile(put.name.c_str(), parsed, resolved) != 0) return fail(tp::kRefused, "name outside the drives");
        if (put.size > kReceiveLimit) return fail(tp::kBigData, "too large");
        if (int code = Send(tp::Type::Ok, tp::MakeOk())) return code;
        std::string body;
        // A bad body is reported to the host with FAIL; a time-out, cancel or lost line returns
        // its code without one.
        if (int code = ReceiveBody(c, put.size, body)) return code == tp::kInvalid ? fail(code, "bad body") : code;
        if (put.compressed) {
            std::optional<std::string> expanded = tp::Expand(body, kReceiveLimit);
            if (!expanded) return fail(tp::kInvalid, "not a zlib stream");
            body = std::move(*expanded);
        }
        if (int code = WriteNamedFile(put.name.c_str(), body); code < 0) return fail(code, "cannot write");
        return Send(tp::Type::Ok, tp::MakeOk());
    }
    case tp::Type::Get: {
        tp::GetRequest get;
        if (!tp::ParseGet(frame.payload, get)) return fail(tp::kInvalid, "malformed GET");
        line = "GET " + get.name;
        std::string bytes;
        // A missing file is reported to the host as kFileNotFound; other read errors pass their
        // own code.
        if (int code = ReadNamedFile(get.name.c_str(), bytes, kReceiveLimit); code < 0)
            return fail(code == QX_ERR_FILE_NOT_EXIST ? tp::kFileNotFound : code, "cannot read");
        // The FILE frame announces the size of what is sent, the compressed stream when
        // compressed.
        if (get.compressed) bytes = tp::Compress(bytes);
        if (int code = Send(tp::Type::File, tp::MakeU64(bytes.size()))) return code;
        return SendBody(bytes);
    }
    case tp::Type::Delete: {
        std::string name;
        if (!tp::ParseName(frame.payload, name)) return fail(tp::kInvalid, "malformed DELETE");
        line = "DELETE " + name;
        if (int code = qxRemove(name.c_str()); code < 0) return fail(code, "cannot delete");
        return Send(tp::Type::Ok, tp::MakeOk());
    }
    case tp::Type::Rename: {
        std::string from, to;
        if (!tp::ParseRename(frame.payload, from, to)) return fail(tp::kInvalid, "malformed RENAME");
        line = "RENAME " + from + " " + to;
        if (int code = qxRename(from.c_str(), to.c_str()); code < 0) return fail(code, "cannot rename");
        return Send(tp::Type::Ok, tp::MakeOk());
    }
    default: line = "?"; return fail(tp::kInvalid, "not a request the terminal serves");
    }
}

} // namespace

int CommListen(int timeOut, int32_t cancelKeyMask, const char* resultFileName) {
    Call c{timeOut, cancelKeyMask};
    // Without this, Open would return at once on a Connect session and no host-asks greeting would
    // be sent.
    Close(false); // a host-driven session starts afresh
    if (int code = Open(c, tp::kModeHostAsks)) return code;
    std::string results;
    int served = 0;
    int status = 0;
    for (;;) {
        tp::Frame frame;
        if (int code = Receive(c, frame)) {
            status = code;
            break;
        }
        // BYE from the host ends the session normally, with status 0.
        if (frame.type == tp::Type::Bye) break;
        std::string line;
        int code = Serve(c, frame, line);
        // Each request adds one line, as "PUT 1:A.DAT 0\r\n"; codes of 0 or more are written as 0.
        results += line + " " + std::to_string(code < 0 ? code : 0) + "\r\n";
        ++served;
        // A refused or malformed request fails only its own line; the loop ends on a closed
        // session, a lost line, a time-out or a cancel, keeping that code.
        if (!gSession.open || code == tp::kNotConnected || code == tp::kTimeOut || code == tp::kCanceled) {
            status = code;
            break;
        }
    }
    Close(false);
    // The result file is written even after a failure; its own write error is returned only when
    // the session ended well.
    if (resultFileName && *resultFileName) {
        if (int code = WriteNamedFile(resultFileName, results); code < 0 && status == 0) status = code;
    }
    // For example three requests served and then BYE returns 3; a time-out while waiting for the
    // next request returns kTimeOut even after requests were served.
    return status < 0 ? status : served;
}

void ResetTransfer() {
    // Drops the session without BYE.
    Close(false);
}

const std::string& TransferHostPc() {
    return gHostPc;
}
const std::string& TransferHostToken() {
    return gHostToken;
}

} // namespace zivov::detail

// Only stored here: the host PC is read on the next Open that must bind port 5, and the token goes
// into each later HELLO.
void zivov::SetTransferHost(std::string hostPc, std::string token) {
    detail::gHostPc = std::move(hostPc);
    detail::gHostToken = std::move(token);
}

namespace {

namespace tp = zivov::transfer;
using zivov::detail::Call;

// Bytes of the compressed-file container: "VZC1", the original name (2-byte length), a zlib stream.
constexpr char kContainerMagic[] = "VZC1";

} // namespace

extern "C" {

int qxCommConnect(int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(timeOut, static_cast<int>(cancelKeyMask));
    using namespace zivov::detail;
    // A session already open is kept and reported as success without a new greeting.
    if (gSession.open) return qxCall.Return(0);
    int code = Open({timeOut, cancelKeyMask}, tp::kModeTerminalAsks);
    // connected is set only when the greeting succeeded.
    if (code == 0) gSession.connected = true;
    return qxCall.Return(code);
}

int qxCommDisconnect(int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(timeOut, static_cast<int>(cancelKeyMask));
    // BYE is sent before hanging up; the result is 0 even when no session was open.
    zivov::detail::Close(true);
    return qxCall.Return(0);
}

int qxCommPutFile(const char* local, const char* remote, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(local, remote, timeOut, static_cast<int>(cancelKeyMask));
    return qxCall.Return(zivov::detail::PutFile({timeOut, cancelKeyMask}, local, remote, false));
}

int qxCommPutFileCompress(const char* local, const char* remote, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(local, remote, timeOut, static_cast<int>(cancelKeyMask));
    return qxCall.Return(zivov::detail::PutFile({timeOut, cancelKeyMask}, local, remote, true));
}

int qxCommGetFile(const char* first, const char* second, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(first, second, timeOut, static_cast<int>(cancelKeyMask));
    return qxCall.Return(zivov::detail::GetFile({timeOut, cancelKeyMask}, first, second, false));
}

int qxCommGetFileCompress(const char* first, const char* second, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(first, second, timeOut, static_cast<int>(cancelKeyMask));
    return qxCall.Return(zivov::detail::GetFile({timeOut, cancelKeyMask}, first, second, true));
}

int qxCommPutLogFiles(int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(timeOut, static_cast<int>(cancelKeyMask));
    using namespace zivov::detail;
    Call c{timeOut, cancelKeyMask};
    std::vector<std::string> names;
    // Names are collected first, from drives 1 and 2, skipping temporary names and any name
    // shorter than the four-character suffix; the suffix is compared in upper case, so "run.log"
    // counts like "RUN.LOG".
    for (int drive : {1, 2}) {
        std::filesystem::path folder;
        if (!DriveFolder(drive, folder)) continue;
        for (const std::string& entry : ListFolder(folder)) {
            if (IsTempName(entry) || entry.size() < 4) continue;
            std::string tail = entry.substr(entry.size() - 4);
            for (char& ch : tail)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            // For example "run.log" in drive 2's folder becomes "2:run.log" here and goes to the
            // host as "LOG/run.log".
            if (tail == ".LOG") names.push_back(std::to_string(drive) + ":" + entry);
        }
    }
    // The session opens even when no log file was found, and the result is then 0; the first
    // failing file stops the rest with its code, and full success returns the number of files.
    int result = InSession(c, [&] {
        for (const std::string& name : names) {
            std::string bytes;
            if (int code = ReadNamedFile(name.c_str(), bytes, kReceiveLimit); code < 0) return code;
            if (int code = PutBytes(c, "LOG/" + WithoutDrive(name), bytes, false)) return code;
        }
        return static_cast<int>(names.size());
    });
    return qxCall.Return(result);
}

int qxCommQuQuery(const void* request, void* response, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(timeOut, static_cast<int>(cancelKeyMask));
    using namespace zivov::detail;
    if (!request || !response) return qxCall.Return(kErrArgRange);
    // The name sits at offset 64 of the request, 260 bytes; the array has one byte more and starts
    // zeroed, so it stays terminated even when all 260 are used.
    char name[261] = {};
    std::memcpy(name, static_cast<const char*>(request) + 64, 260);
    Call c{timeOut, cancelKeyMask};
    tp::FileInfo info;
    int result = InSession(c, [&] {
        if (int code = Send(tp::Type::Query, tp::MakeName(name))) return code;
        tp::Frame frame;
        if (int code = Receive(c, frame)) return code;
        if (frame.type == tp::Type::Info && tp::ParseInfo(frame.payload, info)) return 0;
        int code = Unexpected(frame);
        return code == tp::kFileNotFound ? 6 : code; // 6: the host has no such file
    });
    if (result == 0) {
        auto* out = static_cast<unsigned char*>(response);
        // The 324-byte response is cleared first, then byte 0 takes the major version, byte 1 the
        // minor, offset 2 up to 61 title bytes and offset 64 up to 259 name bytes, so each text
        // keeps a zero after it.
        std::memset(out, 0, 324);
        out[0] = info.major;
        out[1] = static_cast<unsigned char>(info.minor);
        std::memcpy(out + 2, info.title.data(), std::min<size_t>(info.title.size(), 61));
        std::memcpy(out + 64, info.name.data(), std::min<size_t>(info.name.size(), 259));
    }
    return qxCall.Return(result);
}

int qxCommRemoveFile(const char* name, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(name, timeOut, static_cast<int>(cancelKeyMask));
    using namespace zivov::detail;
    if (!name) return qxCall.Return(kErrArgRange);
    Call c{timeOut, cancelKeyMask};
    return qxCall.Return(InSession(c, [&] {
        if (int code = Send(tp::Type::Delete, tp::MakeName(name))) return code;
        return ExpectOk(c);
    }));
}

int qxCommRenameFile(const char* from, const char* to, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(from, to, timeOut, static_cast<int>(cancelKeyMask));
    using namespace zivov::detail;
    if (!from || !to) return qxCall.Return(kErrArgRange);
    Call c{timeOut, cancelKeyMask};
    return qxCall.Return(InSession(c, [&] {
        if (int code = Send(tp::Type::Rename, tp::MakeRename(from, to))) return code;
        return ExpectOk(c);
    }));
}

// Compresses a terminal file into a container that remembers the original name. flag 1: an existing
// destination is replaced; 0: it is kept and the call fails.
int qxCommCompressFile(const char* source, const char* destination, int flag, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(source, destination, flag, timeOut, static_cast<int>(cancelKeyMask));
    using namespace zivov::detail;
    if (!source || !destination) return qxCall.Return(kErrArgRange);
    std::string bytes;
    if (int code = ReadNamedFile(source, bytes, kReceiveLimit); code < 0) return qxCall.Return(code);
    if (flag == 0) {
        std::string existing;
        // Any answer but "does not exist" counts as an existing destination and refuses the call.
        if (ReadNamedFile(destination, existing, 0) != QX_ERR_FILE_NOT_EXIST)
            return qxCall.Return(QX_ERR_FILE_ALREADY_EXIST);
    }
    std::string name = WithoutDrive(source);
    std::string out = kContainerMagic;
    // The name's length goes in two bytes, low byte first: "1:DATA.TXT" stores "DATA.TXT" after
    // the length bytes 8 and 0.
    out.push_back(static_cast<char>(name.size() & 0xFF));
    out.push_back(static_cast<char>(name.size() >> 8));
    out += name;
    out += tp::Compress(bytes);
    return qxCall.Return(WriteNamedFile(destination, out));
}

// Expands a container made by qxCommCompressFile beside it, under the name it remembers (written
// into `scratch`, 264 bytes). flag 1: an existing file of that name is replaced.
int qxCommUnCompressFile(const char* source, char* scratch, int flag, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(source, flag, timeOut, static_cast<int>(cancelKeyMask));
    using namespace zivov::detail;
    if (!source || !scratch) return qxCall.Return(kErrArgRange);
    std::string bytes;
    if (int code = ReadNamedFile(source, bytes, kReceiveLimit); code < 0) return qxCall.Return(code);
    // A container needs at least the four magic bytes and the two length bytes.
    if (bytes.size() < 6 || bytes.compare(0, 4, kContainerMagic) != 0) return qxCall.Return(tp::kInvalid);
    size_t length = static_cast<unsigned char>(bytes[4]) | (static_cast<size_t>(static_cast<unsigned char>(bytes[5])) << 8);
    // The remembered name must be 1 to 255 bytes and fit within the file.
    if (length == 0 || length > 255 || bytes.size() < 6 + length) return qxCall.Return(tp::kInvalid);
    std::string name = bytes.substr(6, length);
    // A name with a slash, a backslash, a colon or NUL is refused, so the expanded file lands
    // beside the container.
    if (name.find_first_of(std::string("/\\:\0", 4)) != std::string::npos) return qxCall.Return(tp::kInvalid);
    std::optional<std::string> expanded = tp::Expand(std::string_view(bytes).substr(6 + length), kReceiveLimit);
    if (!expanded) return qxCall.Return(tp::kInvalid);
    std::string_view src(source);
    // For example "2:ARC.VZC" holding "DATA.TXT" writes "2:DATA.TXT"; a source without a drive
    // prefix gives the bare name.
    std::string target = (src.size() >= 2 && src[1] == ':') ? std::string(src.substr(0, 2)) + name : name;
    if (flag == 0) {
        std::string existing;
        if (ReadNamedFile(target.c_str(), existing, 0) != QX_ERR_FILE_NOT_EXIST)
            return qxCall.Return(QX_ERR_FILE_ALREADY_EXIST);
    }
    if (int code = WriteNamedFile(target.c_str(), *expanded); code < 0) return qxCall.Return(code);
    // scratch gets the target name, cut to 263 characters and terminated; it is written only after
    // success.
    std::snprintf(scratch, 264, "%s", target.c_str());
    return qxCall.Return(0);
}

// Kind 1: a file for drive 1, 2: for drive 2, 5: stored under the option's name. The runtime's loader
// checks a program file received this way when it is started, like any other.
int qxCommSystemUpdate(const char* file, int kind, const char* option, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(file, kind, option, timeOut, static_cast<int>(cancelKeyMask));
    using namespace zivov::detail;
    if (!file || (kind != 1 && kind != 2 && kind != 5)) return qxCall.Return(kErrArgRange);
    std::string remote = WithoutDrive(file);
    // For example file "1:APP.BIN" asks the host for "APP.BIN"; kind 1 stores it as "1:APP.BIN",
    // kind 2 as "2:APP.BIN", kind 5 under option, or as kind 2 does when option is null or empty.
    std::string local = kind == 1 ? "1:" + remote
                        : kind == 2 ? "2:" + remote
                        : (option && *option ? std::string(option) : "2:" + remote);
    Call c{timeOut, cancelKeyMask};
    return qxCall.Return(InSession(c, [&] {
        std::string bytes;
        if (int code = GetBytes(c, remote, false, bytes)) return code;
        return WriteNamedFile(local.c_str(), bytes);
    }));
}

int qxSystemCheck(const char* file, int timeOut, int32_t cancelKeyMask) {
    QX_ENTER(file, timeOut, static_cast<int>(cancelKeyMask));
    using namespace zivov::detail;
    if (!file) return qxCall.Return(kErrArgRange);
    tp::CheckRequest check;
    check.name = WithoutDrive(file);
    std::string mine;
    // The terminal's version is sent only when the local file reads and has a program header;
    // otherwise hasVersion stays false.
    if (ReadNamedFile(file, mine, kReceiveLimit) >= 0) {
        if (std::optional<tp::FileInfo> info = tp::ProgramFileInfo(mine)) {
            check.hasVersion = true;
            check.major = info->major;
            check.minor = info->minor;
        }
    }
    Call c{timeOut, cancelKeyMask};
    return qxCall.Return(InSession(c, [&] {
        if (int code = Send(tp::Type::Check, tp::MakeCheck(check))) return code;
        uint32_t verdict = 0;
        if (int code = ExpectOk(c, &verdict)) return code;
        // The value in the host's OK is the verdict and becomes the result.
        return static_cast<int>(verdict);
    }));
}

} // extern "C"
