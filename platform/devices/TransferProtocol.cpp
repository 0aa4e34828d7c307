// The file-transfer protocol's codec (docs/transfer-protocol.md). Everything a peer sends passes
// through DecodeFrame and the Parse functions, which check every length before they read.
#include "devices/TransferProtocol.h"

#include <algorithm>
#include <zlib.h>

namespace zivov::transfer {

namespace {

// Every frame begins with these two bytes, then the type byte, a reserved 0, the payload length in
// four bytes, the payload and a CRC-32 in four bytes.
constexpr char kMagic0 = 'V';
constexpr char kMagic1 = 'Z';

// Writes the low `bytes` bytes of v, least significant first: v = 0x1234 with 2 gives 0x34, 0x12;
// higher bytes are dropped.
void PutLe(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads least significant first and does not check the length; every caller makes sure `in` holds
// `bytes` bytes.
uint64_t GetLe(std::string_view in, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t{static_cast<unsigned char>(in[static_cast<size_t>(i)])} << (8 * i);
    return v;
}

// Lists every type the decoder accepts; any other byte value makes DecodeFrame refuse the frame at
// its third byte.
bool KnownType(uint8_t t) {
    switch (static_cast<Type>(t)) {
    case Type::Hello:
    case Type::Ok:
    case Type::Fail:
    case Type::Bye:
    case Type::Put:
    case Type::Data:
    case Type::End:
    case Type::Get:
    case Type::File:
    case Type::Delete:
    case Type::Rename:
    case Type::Query:
    case Type::Info:
    case Type::Check:
    case Type::Request:
    case Type::Response:
    case Type::Trouble:
    case Type::AppInfo:
    case Type::Update:
    case Type::WaitTransfers:
    case Type::Clock:
        return true;
    }
    return false;
}

} // namespace

// crc carries on an earlier value, so one CRC can be built over several calls; pieces of 1 GiB
// keep each length within uInt.
uint32_t Crc32(std::string_view bytes, uint32_t crc) {
    // zlib's crc32 takes a uInt length: feed it in pieces so any size works.
    uLong value = crc;
    while (!bytes.empty()) {
        size_t n = std::min<size_t>(bytes.size(), 1u << 30);
        value = crc32(value, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
        bytes.remove_prefix(n);
    }
    return static_cast<uint32_t>(value);
}

std::string EncodeFrame(Type type, std::string_view payload) {
    std::string out;
    out.reserve(kHeaderBytes + payload.size() + kTrailerBytes);
    out.push_back(kMagic0);
    out.push_back(kMagic1);
    out.push_back(static_cast<char>(type));
    out.push_back('\0');
    PutLe(out, payload.size(), 4);
    out.append(payload);
    // The CRC covers the type byte through the payload; the two magic bytes are not in it, and
    // DecodeFrame checks the same span.
    PutLe(out, Crc32(std::string_view(out).substr(2)), 4);
    return out;
}

// Takes at most one frame from the front of buffer: on Frame it is removed and later bytes stay
// for the next call; NeedMore and Invalid leave the buffer as it is.
DecodeStatus DecodeFrame(std::string& buffer, Frame& out, std::string* error) {
    auto invalid = [&](const char* why) {
        if (error) *error = why;
        return DecodeStatus::Invalid;
    };
    // Each header byte is judged as soon as it is there, so garbage is refused without waiting for more.
    if (buffer.size() >= 1 && buffer[0] != kMagic0) return invalid("not a frame (bad magic)");
    if (buffer.size() >= 2 && buffer[1] != kMagic1) return invalid("not a frame (bad magic)");
    if (buffer.size() >= 3 && !KnownType(static_cast<uint8_t>(buffer[2]))) return invalid("unknown message type");
    if (buffer.size() >= 4 && buffer[3] != '\0') return invalid("reserved byte is not 0");
    if (buffer.size() < kHeaderBytes) return DecodeStatus::NeedMore;
    uint64_t length = GetLe(std::string_view(buffer).substr(4), 4);
    // The length is judged before the rest arrives, so a false length cannot make the reader wait
    // for or buffer more than one frame's worth.
    if (length > kMaxPayload) return invalid("frame longer than 65536 bytes");
    size_t total = kHeaderBytes + static_cast<size_t>(length) + kTrailerBytes;
    if (buffer.size() < total) return DecodeStatus::NeedMore;
    std::string_view whole(buffer.data(), total);
    uint32_t crc = static_cast<uint32_t>(GetLe(whole.substr(total - kTrailerBytes), 4));
    if (crc != Crc32(whole.substr(2, total - kTrailerBytes - 2))) return invalid("CRC does not match");
    // The payload is copied out before the frame's bytes are erased from buffer.
    out.type = static_cast<Type>(buffer[2]);
    out.payload.assign(buffer, kHeaderBytes, static_cast<size_t>(length));
    buffer.erase(0, total);
    return DecodeStatus::Frame;
}

Writer& Writer::U8(uint8_t v) {
    PutLe(bytes_, v, 1);
    return *this;
}
Writer& Writer::U16(uint16_t v) {
    PutLe(bytes_, v, 2);
    return *this;
}
Writer& Writer::U32(uint32_t v) {
    PutLe(bytes_, v, 4);
    return *this;
}
Writer& Writer::U64(uint64_t v) {
    PutLe(bytes_, v, 8);
    return *this;
}
// Text is cut to kMaxText bytes and then at its first NUL, and written after a 2-byte length;
// "AB\0C" goes as length 2 and "AB". So Reader::Text accepts whatever Writer writes.
Writer& Writer::Text(std::string_view text) {
    text = text.substr(0, std::min(text.size(), kMaxText));
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    PutLe(bytes_, text.size(), 2);
    bytes_.append(text);
    return *this;
}

namespace {
// On short input returns false and leaves both v and bytes unchanged.
template <class T> bool Take(std::string_view& bytes, T& v, int n) {
    if (bytes.size() < static_cast<size_t>(n)) return false;
    v = static_cast<T>(GetLe(bytes, n));
    bytes.remove_prefix(static_cast<size_t>(n));
    return true;
}
} // namespace

bool Reader::U8(uint8_t& v) {
    return Take(bytes_, v, 1);
}
bool Reader::U16(uint16_t& v) {
    return Take(bytes_, v, 2);
}
bool Reader::U32(uint32_t& v) {
    return Take(bytes_, v, 4);
}
// The four bytes are read unsigned and reinterpreted, so 0xFFFFFFFF comes back as -1, which keeps
// negative FAIL codes intact.
bool Reader::I32(int32_t& v) {
    uint32_t u = 0;
    if (!Take(bytes_, u, 4)) return false;
    v = static_cast<int32_t>(u);
    return true;
}
bool Reader::U64(uint64_t& v) {
    return Take(bytes_, v, 8);
}
// The length prefix is consumed even when the text is refused; refusal comes for a length above
// kMaxText, fewer bytes than it names, or a NUL inside.
bool Reader::Text(std::string& v) {
    uint16_t length = 0;
    if (!U16(length) || length > kMaxText || bytes_.size() < length) return false;
    std::string_view text = bytes_.substr(0, length);
    if (text.find('\0') != std::string_view::npos) return false;
    v.assign(text);
    bytes_.remove_prefix(length);
    return true;
}

std::string MakeHello(const Hello& h) {
    return Writer().U16(h.version).U8(h.role).U8(h.mode).Text(h.token).Take();
}
bool ParseHello(std::string_view payload, Hello& h) {
    Reader r(payload);
    // AtEnd makes trailing bytes refuse the payload, as in every Parse function here.
    return r.U16(h.version) && r.U8(h.role) && r.U8(h.mode) && r.Text(h.token) && r.AtEnd();
}

std::string MakeFail(int32_t code, std::string_view reason) {
    return Writer().U32(static_cast<uint32_t>(code)).Text(reason).Take();
}
bool ParseFail(std::string_view payload, Failure& f) {
    Reader r(payload);
    return r.I32(f.code) && r.Text(f.reason) && r.AtEnd();
}
std::string MakeOk(uint32_t value) {
    return MakeU32(value);
}
bool ParseOk(std::string_view payload, uint32_t& value) {
    return ParseU32(payload, value);
}

std::string MakePut(const PutRequest& p) {
    return Writer().Text(p.name).U64(p.size).U8(p.compressed ? 1 : 0).Take();
}
bool ParsePut(std::string_view payload, PutRequest& p) {
    Reader r(payload);
    uint8_t compressed = 0;
    // The flag byte must be 0 or 1; other values refuse the request rather than count as true.
    if (!(r.Text(p.name) && r.U64(p.size) && r.U8(compressed) && r.AtEnd()) || compressed > 1) return false;
    p.compressed = compressed == 1;
    return true;
}

std::string MakeGet(const GetRequest& g) {
    return Writer().Text(g.name).U8(g.compressed ? 1 : 0).Take();
}
bool ParseGet(std::string_view payload, GetRequest& g) {
    Reader r(payload);
    uint8_t compressed = 0;
    if (!(r.Text(g.name) && r.U8(compressed) && r.AtEnd()) || compressed > 1) return false;
    g.compressed = compressed == 1;
    return true;
}

std::string MakeName(std::string_view name) {
    return Writer().Text(name).Take();
}
bool ParseName(std::string_view payload, std::string& name) {
    Reader r(payload);
    return r.Text(name) && r.AtEnd();
}
std::string MakeRename(std::string_view from, std::string_view to) {
    return Writer().Text(from).Text(to).Take();
}
bool ParseRename(std::string_view payload, std::string& from, std::string& to) {
    Reader r(payload);
    return r.Text(from) && r.Text(to) && r.AtEnd();
}
std::string MakeU64(uint64_t v) {
    return Writer().U64(v).Take();
}
bool ParseU64(std::string_view payload, uint64_t& v) {
    Reader r(payload);
    return r.U64(v) && r.AtEnd();
}
std::string MakeU32(uint32_t v) {
    return Writer().U32(v).Take();
}
bool ParseU32(std::string_view payload, uint32_t& v) {
    Reader r(payload);
    return r.U32(v) && r.AtEnd();
}

std::string MakeInfo(const FileInfo& i) {
    return Writer().U8(i.major).U8(static_cast<uint8_t>(i.minor)).Text(i.title).Text(i.name).Take();
}
bool ParseInfo(std::string_view payload, FileInfo& i) {
    Reader r(payload);
    uint8_t minor = 0;
    if (!(r.U8(i.major) && r.U8(minor) && r.Text(i.title) && r.Text(i.name) && r.AtEnd())) return false;
    // minor travels as a byte and comes back signed: 0xFF gives -1.
    i.minor = static_cast<int8_t>(minor);
    return true;
}

std::string MakeCheck(const CheckRequest& c) {
    return Writer()
        .Text(c.name)
        .U8(c.hasVersion ? 1 : 0)
        .U8(c.major)
        .U8(static_cast<uint8_t>(c.minor))
        .Take();
}
bool ParseCheck(std::string_view payload, CheckRequest& c) {
    Reader r(payload);
    uint8_t has = 0, minor = 0;
    if (!(r.Text(c.name) && r.U8(has) && r.U8(c.major) && r.U8(minor) && r.AtEnd()) || has > 1) return false;
    c.hasVersion = has == 1;
    c.minor = static_cast<int8_t>(minor);
    return true;
}

std::optional<FileInfo> ProgramFileInfo(std::string_view bytes) {
    // Header: "SCB", flags, module count, 2 bytes, the 62-byte information block that starts with
    // the title, then the version word (major byte, minor byte).
    if (bytes.size() < 72 || bytes.substr(0, 3) != "SCB") return std::nullopt;
    FileInfo info;
    std::string_view block = bytes.substr(8, 62);
    // find gives npos when the block has no NUL, which min turns into the whole 62-byte block.
    info.title.assign(block.substr(0, std::min(block.find('\0'), block.size())));
    info.major = static_cast<uint8_t>(bytes[70]);
    info.minor = static_cast<int8_t>(bytes[71]);
    return info;
}

uint32_t CompareVersions(const CheckRequest& terminal, const std::optional<FileInfo>& host) {
    // Without the terminal's version the answer is 3; a missing host file counts as version 0.
    // Versions compare as major*256+minor: host 1.2 (258) against terminal 1.3 (259) gives 1,
    // equal gives 2, a newer host gives 3.
    if (!terminal.hasVersion) return 3;
    int mine = host ? host->major * 256 + host->minor : 0;
    int theirs = terminal.major * 256 + terminal.minor;
    return mine < theirs ? 1 : mine == theirs ? 2 : 3;
}

std::string Compress(std::string_view bytes) {
    // compressBound gives room for the worst case; on a zlib failure the result is empty, which
    // Expand refuses.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// Inflates into 64 KiB pieces and checks the limit before appending, so the output never grows
// beyond limit; going past it ends the loop as Z_MEM_ERROR.
std::optional<std::string> Expand(std::string_view stream, size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::string out;
    char piece[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        status = inflate(&z, Z_NO_FLUSH);
        size_t produced = sizeof piece - z.avail_out;
        if (out.size() + produced > limit) status = Z_MEM_ERROR;
        else out.append(piece, produced);
        // No output while the input has run out means the stream ended before its end marker.
        if (status == Z_OK && produced == 0 && z.avail_in == 0) status = Z_DATA_ERROR; // truncated stream
    }
    // Success needs the stream's end and all input consumed, so bytes after the zlib stream refuse
    // it too.
    bool ended = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!ended) return std::nullopt;
    return out;
}

// Refuses empty names, a leading slash or backslash and a drive prefix, then checks each part
// between separators and joins the parts with '/': "dir\\file.txt" gives "dir/file.txt".
std::optional<std::string> SafeRelativeName(std::string_view name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return std::nullopt;
    if (name.size() >= 2 && name[1] == ':') return std::nullopt;
    std::string joined;
    size_t start = 0;
    // The <= lets the part after a final separator be checked; it is empty, so a trailing
    // separator refuses the name just as "a//b" does.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        // Control characters and DEL anywhere in a part refuse the whole name.
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        if (!joined.empty()) joined.push_back('/');
        joined.append(part);
        start = end + 1;
    }
    return joined;
}

} // namespace zivov::transfer
