// The file-transfer protocol's frames and messages (docs/transfer-protocol.md), shared by the
// terminal's side (Transfer.cpp) and the host PC's (`vozur host`). Pure data: no sockets, no files.
#ifndef ZIVOV_TRANSFER_PROTOCOL_H
#define ZIVOV_TRANSFER_PROTOCOL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zivov::transfer {

inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderBytes = 8;
inline constexpr size_t kTrailerBytes = 4;
inline constexpr uint32_t kMaxPayload = 65536;
inline constexpr size_t kMaxText = 1024;

enum class Type : uint8_t {
    Hello = 0x01,
    Ok = 0x02,
    Fail = 0x03,
    Bye = 0x04,
    Put = 0x10,
    Data = 0x11,
    End = 0x12,
    Get = 0x20,
    File = 0x21,
    Delete = 0x30,
    Rename = 0x31,
    Query = 0x32,
    Info = 0x33,
    Check = 0x34,
    // The host request channel (docs/request-protocol.md).
    Request = 0x40,
    Response = 0x41,
    Trouble = 0x42,
    AppInfo = 0x43,
    Update = 0x44,
    WaitTransfers = 0x45,
    Clock = 0x46,
};

// The failure codes both sides send and the terminal answers (its communication codes).
enum : int32_t {
    kOther = -306,
    kFileNotFound = -309,
    kBigData = -310,
    kTimeOut = -312,
    kCanceled = -313,
    kRefused = -314,
    kNotConnected = -317,
    kInvalid = -320,
};

enum : uint8_t { kRoleTerminal = 1, kRoleHost = 2 };
enum : uint8_t { kModeTerminalAsks = 0, kModeHostAsks = 1, kModeRequests = 2 };

struct Frame {
    Type type = Type::Ok;
    std::string payload;
};

// The frame's bytes: header, payload, CRC. The payload must not exceed kMaxPayload.
std::string EncodeFrame(Type type, std::string_view payload);

// Takes one frame off the front of `buffer`: Frame when one was complete and valid, NeedMore when
// more bytes must come, Invalid (with the reason in `error`) when they can never make a valid frame.
enum class DecodeStatus { Frame, NeedMore, Invalid };
DecodeStatus DecodeFrame(std::string& buffer, Frame& out, std::string* error = nullptr);

uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

// Payload builder and reader for the fields of the messages.
class Writer {
  public:
    Writer& U8(uint8_t v);
    Writer& U16(uint16_t v);
    Writer& U32(uint32_t v);
    Writer& U64(uint64_t v);
    Writer& Text(std::string_view text); // cut to kMaxText
    std::string Take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool U8(uint8_t& v);
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool I32(int32_t& v);
    bool U64(uint64_t& v);
    // A text field: at most kMaxText bytes, none of them NUL.
    bool Text(std::string& v);
    bool AtEnd() const { return bytes_.empty(); }

  private:
    std::string_view bytes_;
};

// The messages, built and parsed. A parse answers false for a payload that does not hold exactly
// the message's fields.
struct Hello {
    uint16_t version = kVersion;
    uint8_t role = kRoleTerminal;
    uint8_t mode = kModeTerminalAsks;
    std::string token;
};
std::string MakeHello(const Hello& h);
bool ParseHello(std::string_view payload, Hello& h);

struct Failure {
    int32_t code = kOther;
    std::string reason;
};
std::string MakeFail(int32_t code, std::string_view reason);
bool ParseFail(std::string_view payload, Failure& f);
std::string MakeOk(uint32_t value = 0);
bool ParseOk(std::string_view payload, uint32_t& value);

struct PutRequest {
    std::string name;
    uint64_t size = 0;
    bool compressed = false;
};
std::string MakePut(const PutRequest& p);
bool ParsePut(std::string_view payload, PutRequest& p);

struct GetRequest {
    std::string name;
    bool compressed = false;
};
std::string MakeGet(const GetRequest& g);
bool ParseGet(std::string_view payload, GetRequest& g);

std::string MakeName(std::string_view name); // DELETE, QUERY
bool ParseName(std::string_view payload, std::string& name);
std::string MakeRename(std::string_view from, std::string_view to);
bool ParseRename(std::string_view payload, std::string& from, std::string& to);
std::string MakeU64(uint64_t v); // FILE
bool ParseU64(std::string_view payload, uint64_t& v);
std::string MakeU32(uint32_t v); // END
bool ParseU32(std::string_view payload, uint32_t& v);

struct FileInfo {
    uint8_t major = 0;
    int8_t minor = 0;
    std::string title;
    std::string name;
};
std::string MakeInfo(const FileInfo& i);
bool ParseInfo(std::string_view payload, FileInfo& i);

struct CheckRequest {
    std::string name;
    bool hasVersion = false;
    uint8_t major = 0;
    int8_t minor = 0;
};
std::string MakeCheck(const CheckRequest& c);
bool ParseCheck(std::string_view payload, CheckRequest& c);

// The version and title of a program file's header; nullopt for anything that is not one.
std::optional<FileInfo> ProgramFileInfo(std::string_view bytes);
// 1 the host's file is older than the terminal's, 2 the same, 3 newer (or the terminal has none).
uint32_t CompareVersions(const CheckRequest& terminal, const std::optional<FileInfo>& host);

// zlib streams for the compressed transfers; nullopt when the bytes are not a stream or would expand
// beyond `limit`.
std::string Compress(std::string_view bytes);
std::optional<std::string> Expand(std::string_view stream, size_t limit);

// A name that a peer may use on the host: split at '/' and '\'; nullopt for an empty or absolute
// name, a drive prefix, "." or ".." components, NUL or control bytes. The parts joined with '/'.
std::optional<std::string> SafeRelativeName(std::string_view name);

} // namespace zivov::transfer

#endif
