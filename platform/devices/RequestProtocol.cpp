// The host request channel's codec (docs/request-protocol.md). Everything the host answers passes
// through ParseResponse and CheckResponse, which check every length before anything is copied into
// the records the runtime reads.
#include "devices/RequestProtocol.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace zivov::request {

namespace {

constexpr size_t kMaxEntries = 128;

// Appends the low `bytes` bytes of v, least significant first. For v = 0x0102 and bytes = 2 it
// appends 0x02 and then 0x01; any higher bytes of v are not written.
void PutLe(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads little-endian fields and length-prefixed byte strings off the front of a payload.
class Cursor {
  public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    // Builds a 64-bit value from sizeof(T) bytes, least significant first, and casts it back to T,
    // so an int32_t read of FF FF FF FF gives -1. On a short payload it returns false and consumes
    // nothing.
    template <class T> bool Le(T& v) {
        if (bytes_.size() < sizeof(T)) return false;
        uint64_t x = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            x |= uint64_t{static_cast<unsigned char>(bytes_[i])} << (8 * i);
        v = static_cast<T>(x);
        bytes_.remove_prefix(sizeof(T));
        return true;
    }
    // Reads a 32-bit length and then that many bytes. It fails when the length is over `limit` or
    // over the bytes that remain, so a stated length can never take the read past the payload.
    bool Bytes(std::string& v, size_t limit) {
        uint32_t n = 0;
        if (!Le(n) || n > limit || bytes_.size() < n) return false;
        v.assign(bytes_.data(), n);
        bytes_.remove_prefix(n);
        return true;
    }
    // Reads a one-byte count, then for each entry a one-byte id and a string of at most
    // HC_TEXT_MAX bytes. `out` is cleared first, so after a failure it may hold only some of the
    // entries.
    bool Entries(std::vector<Entry>& out) {
        uint8_t count = 0;
        if (!Le(count) || count > kMaxEntries) return false;
        out.clear();
        for (uint8_t i = 0; i < count; ++i) {
            Entry e;
            if (!Le(e.first) || !Bytes(e.second, HC_TEXT_MAX)) return false;
            out.push_back(std::move(e));
        }
        return true;
    }
    // Lets both parsers reject a payload that has bytes after its last field.
    bool AtEnd() const { return bytes_.empty(); }

  private:
    std::string_view bytes_;
};

void PutBytes(std::string& out, std::string_view bytes) {
    PutLe(out, bytes.size(), 4);
    out.append(bytes);
}

// The count goes out as a single byte, the same width that Cursor::Entries reads back.
void PutEntries(std::string& out, const std::vector<Entry>& entries) {
    PutLe(out, entries.size(), 1);
    for (const Entry& e : entries) {
        PutLe(out, e.first, 1);
        PutBytes(out, e.second);
    }
}

// Codes that share one record layout fall into the same family.
enum class Family { None, Database, Access, Transfer, User };

// Database codes are the contiguous range HC_REQ_SELECT to HC_REQ_SQL, and every other known code
// is named one by one. Any other value is None, which the size functions turn into 0 and KnownCode
// into false.
Family FamilyOf(int code) {
    if (code >= HC_REQ_SELECT && code <= HC_REQ_SQL) return Family::Database;
    if (code == HC_REQ_FILE_READ || code == HC_REQ_FILE_WRITE) return Family::Access;
    if (code == HC_REQ_FILE_SEND || code == HC_REQ_FILE_RECEIVE) return Family::Transfer;
    if (code == HC_REQ_USER) return Family::User;
    return Family::None;
}

// Copies 4 bytes raw at `at`. The caller must already have checked the record's length, and
// CheckResponse does this by requiring the family's exact record size first.
uint32_t ReadLe32(const std::string& record, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, record.data() + at, 4);
    return v;
}
void WriteLe32(std::string& record, size_t at, uint32_t v) {
    std::memcpy(record.data() + at, &v, 4);
}

} // namespace

bool KnownCode(int code) {
    return FamilyOf(code) != Family::None;
}

size_t RequestRecordSize(int code) {
    switch (FamilyOf(code)) {
    case Family::Database: return sizeof(HcReqDB2);
    case Family::Access: return sizeof(HcReqFAccess2);
    case Family::Transfer: return sizeof(HcReqFTrance2);
    case Family::User: return sizeof(HcReqUSER2);
    case Family::None: break;
    }
    return 0;
}

size_t ResponseRecordSize(int code) {
    switch (FamilyOf(code)) {
    case Family::Database: return sizeof(HcResDB2);
    case Family::Access: return sizeof(HcResFAccess2);
    case Family::Transfer: return sizeof(HcResFTrance2);
    case Family::User: return sizeof(HcResUSER2);
    case Family::None: break;
    }
    return 0;
}

// Gives the inclusive range of entry ids a request may carry. An unknown code gets {1, 0}, an
// empty range, so no id can pass ParseRequest's bounds test.
std::pair<int, int> RequestIds(int code) {
    switch (FamilyOf(code)) {
    case Family::Database: return {0, HC_ID_DB_OPTION + 3};
    case Family::Access: return {HC_ID_FILE_DATA, HC_ID_FILE_OPTION + 3};
    case Family::Transfer: return {HC_ID_TRANSFER_OPTION + 1, HC_ID_TRANSFER_OPTION + 3};
    case Family::User: return {HC_ID_USER_OPTION + 1, HC_ID_USER_OPTION + 3};
    case Family::None: break;
    }
    return {1, 0};
}

// The field order and widths must match ParseRequest: terminal 8, sequence 4, code 1, record,
// entries, bodySize 8.
std::string MakeRequest(const Request& r) {
    std::string out;
    PutLe(out, r.terminal, 8);
    PutLe(out, r.sequence, 4);
    PutLe(out, r.code, 1);
    PutBytes(out, r.record);
    PutEntries(out, r.data);
    PutLe(out, r.bodySize, 8);
    return out;
}

// On top of the framing, the code must be known, the record must be exactly its family's request
// size, and each entry id must lie within RequestIds. The 4096 cap applies before the size
// comparison.
bool ParseRequest(std::string_view payload, Request& r) {
    Cursor c(payload);
    if (!c.Le(r.terminal) || !c.Le(r.sequence) || !c.Le(r.code) || !c.Bytes(r.record, 4096) ||
        !c.Entries(r.data) || !c.Le(r.bodySize) || !c.AtEnd())
        return false;
    if (!KnownCode(r.code) || r.record.size() != RequestRecordSize(r.code)) return false;
    auto [first, last] = RequestIds(r.code);
    for (const Entry& e : r.data)
        if (e.first < first || e.first > last) return false;
    return true;
}

// The field order must match ParseResponse. The status goes out as the 32-bit pattern of its
// signed value.
std::string MakeResponse(const Response& r) {
    std::string out;
    PutLe(out, r.sequence, 4);
    PutLe(out, r.code, 1);
    PutLe(out, static_cast<uint32_t>(r.status), 4);
    PutLe(out, r.hostMicros, 4);
    PutBytes(out, r.record);
    PutEntries(out, r.data);
    PutLe(out, r.bodySize, 8);
    return out;
}

// Checks the framing only; CheckResponse adds the content rules. Because && stops at the first
// failure, `r` may be left partly filled.
bool ParseResponse(std::string_view payload, Response& r) {
    Cursor c(payload);
    return c.Le(r.sequence) && c.Le(r.code) && c.Le(r.status) && c.Le(r.hostMicros) && c.Bytes(r.record, 4096) &&
           c.Entries(r.data) && c.Le(r.bodySize) && c.AtEnd();
}

// Parses into a local Response, so `out` is written only on full success, at the end.
int CheckResponse(std::string_view payload, uint8_t code, uint32_t sequence, uint32_t requestedCount, Checked& out) {
    Response r;
    if (!ParseResponse(payload, r) || r.code != code || r.sequence != sequence) return HC_ERR_RESPONSE;
    if (r.status < 0) {
        // A refusal carries no record; a code that is not a library code is the host's fault.
        if (r.status < HC_ERR_OTHER || r.status > -2000) return HC_ERR_RESPONSE;
        return r.status;
    }
    // A positive status is not a defined answer. A success must also carry its family's exact
    // record size, which keeps every offsetof access below within `record`.
    if (r.status != 0 || r.record.size() != ResponseRecordSize(code)) return HC_ERR_RESPONSE;
    // Keying the entries by slot rejects duplicate slots. Each descriptor can then claim its slot
    // once, and whatever no descriptor claims is left in the map for the final check.
    std::map<uint8_t, std::string> data;
    for (Entry& e : r.data) {
        if (e.second.size() > HC_DATA_MAX || !data.emplace(e.first, std::move(e.second)).second) return HC_ERR_RESPONSE;
    }
    // The pointer fields are overwritten with handles, so the work is done on a copy.
    std::string record = r.record;
    std::vector<Entry> slots;
    // A descriptor (length at `lengthAt`, 16 or 32 bits; handle at `handleAt`) takes the data of its
    // slot, which must be there with exactly that length. An empty descriptor has neither.
    auto bind = [&](size_t lengthAt, int lengthBytes, size_t handleAt, uint8_t slot) {
        uint32_t length = 0;
        std::memcpy(&length, record.data() + lengthAt, static_cast<size_t>(lengthBytes));
        // Lengths are copied raw into a zeroed 32-bit value, and for a 16-bit field the top bit
        // marks a negative length. A claimed slot's pointer becomes HC_RESPONSE_HANDLE + slot, so
        // slot 3 gets HC_RESPONSE_HANDLE + 3.
        if (lengthBytes == 2 && (length & 0x8000u)) return false; // an option's length is signed
        auto found = data.find(slot);
        if (length == 0) {
            // An empty entry is allowed for an empty descriptor. It is erased so that the leftover
            // check does not count it.
            if (found != data.end() && !found->second.empty()) return false;
            WriteLe32(record, handleAt, 0);
            if (found != data.end()) data.erase(found);
            return true;
        }
        if (found == data.end() || found->second.size() != length) return false;
        WriteLe32(record, handleAt, HC_RESPONSE_HANDLE + slot);
        slots.emplace_back(slot, std::move(found->second));
        data.erase(found);
        return true;
    };
    size_t optionsAt = 0;
    switch (FamilyOf(code)) {
    case Family::Database: {
        // The field count is a single byte in the record. Field k binds slot HC_SLOT_RESULT + k +
        // 1, so field 0 takes HC_SLOT_RESULT + 1.
        auto count = static_cast<uint8_t>(record[offsetof(HcResDB2, resultFieldNum)]);
        if (count > HC_FIELDS) return HC_ERR_RESPONSE;
        for (int k = 0; k < HC_FIELDS; ++k) {
            size_t at = offsetof(HcResDB2, resultFields) + sizeof(HcField) * static_cast<size_t>(k);
            if (k >= count) {
                // Descriptors beyond the count are not the host's to fill.
                if (record.find_first_not_of('\0', at) < at + sizeof(HcField)) return HC_ERR_RESPONSE;
                continue;
            }
            if (!bind(at + offsetof(HcField, length), 2, at + offsetof(HcField, data),
                      static_cast<uint8_t>(HC_SLOT_RESULT + k + 1)))
                return HC_ERR_RESPONSE;
        }
        optionsAt = offsetof(HcResDB2, options);
        break;
    }
    case Family::Access: {
        // The 32-bit count is also the data length that bind checks, and it may not exceed what
        // the request asked for.
        uint32_t count = ReadLe32(record, offsetof(HcResFAccess2, count));
        if (count > requestedCount || count > HC_DATA_MAX) return HC_ERR_RESPONSE;
        if (!bind(offsetof(HcResFAccess2, count), 4, offsetof(HcResFAccess2, data), HC_SLOT_FILE_DATA))
            return HC_ERR_RESPONSE;
        optionsAt = offsetof(HcResFAccess2, options);
        break;
    }
    // Transfer and user records carry no variable data except their options.
    case Family::Transfer: optionsAt = offsetof(HcResFTrance2, options); break;
    case Family::User: optionsAt = offsetof(HcResUSER2, options); break;
    case Family::None: return HC_ERR_RESPONSE;
    }
    // Each family has HC_OPTIONS option descriptors starting at optionsAt. Option k binds slot
    // HC_SLOT_OPTION + k + 1.
    for (int k = 0; k < HC_OPTIONS; ++k) {
        size_t at = optionsAt + sizeof(HcOption) * static_cast<size_t>(k);
        if (!bind(at + offsetof(HcOption, length), 2, at + offsetof(HcOption, data),
                  static_cast<uint8_t>(HC_SLOT_OPTION + k + 1)))
            return HC_ERR_RESPONSE;
    }
    if (!data.empty()) return HC_ERR_RESPONSE; // data no descriptor names
    // Only a file receive may announce a body, of at most 2^30 bytes. Every other code must
    // announce none.
    if (code == HC_REQ_FILE_RECEIVE ? r.bodySize > (uint64_t{1} << 30) : r.bodySize != 0) return HC_ERR_RESPONSE;
    out.record = std::move(record);
    out.slots = std::move(slots);
    out.bodySize = r.bodySize;
    out.hostMicros = r.hostMicros;
    return 0;
}

} // namespace zivov::request
