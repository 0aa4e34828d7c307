// The request channel's response decoder, as the terminal runs it on a host's bytes: arbitrary
// payloads checked against a request of the code the first byte picks. Whatever it accepts must hold
// what the runtime then reads without checking again: a record of the family's size whose every
// handle names data of exactly the length its descriptor states. Requests must survive a round trip.
#include "devices/RequestProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace rq = zivov::request;

namespace {

constexpr uint8_t kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 30, 31, 40};

// A descriptor's handle and length must match a slot that was kept.
void CheckHandle(const std::map<uint8_t, std::string>& slots, const std::string& record, size_t lengthAt,
                 int lengthBytes, size_t handleAt) {
    uint32_t length = 0, handle = 0;
    std::memcpy(&length, record.data() + lengthAt, static_cast<size_t>(lengthBytes));
    std::memcpy(&handle, record.data() + handleAt, 4);
    if (length == 0) {
        if (handle != 0) abort();
        return;
    }
    if (handle < HC_RESPONSE_HANDLE) abort();
    auto found = slots.find(static_cast<uint8_t>(handle - HC_RESPONSE_HANDLE));
    if (found == slots.end() || found->second.size() != length || length > HC_DATA_MAX) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t code = kCodes[data[0] % sizeof kCodes];
    std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
    // The sequence expected is the payload's own (so that well-formed answers get through), or
    // another one when the first byte's top bit asks for a stale answer.
    uint32_t sequence = 0;
    if (payload.size() >= 4) std::memcpy(&sequence, payload.data(), 4);
    if (data[0] & 0x80) ++sequence;
    rq::Checked out;
    int status = rq::CheckResponse(payload, code, sequence, 4096, out);
    if (status > 0) abort();
    if (status == 0) {
        if (out.record.size() != rq::ResponseRecordSize(code)) abort();
        std::map<uint8_t, std::string> slots;
        for (const rq::Entry& e : out.slots)
            if (!slots.emplace(e.first, e.second).second) abort();
        size_t options = 0;
        if (code <= HC_REQ_SQL) {
            HcResDB2 res;
            std::memcpy(&res, out.record.data(), sizeof res);
            if (res.resultFieldNum > HC_FIELDS) abort();
            for (int k = 0; k < res.resultFieldNum; ++k) {
                size_t at = offsetof(HcResDB2, resultFields) + sizeof(HcField) * static_cast<size_t>(k);
                CheckHandle(slots, out.record, at + offsetof(HcField, length), 2, at + offsetof(HcField, data));
            }
            options = offsetof(HcResDB2, options);
        } else if (code == HC_REQ_FILE_READ || code == HC_REQ_FILE_WRITE) {
            HcResFAccess2 res;
            std::memcpy(&res, out.record.data(), sizeof res);
            if (res.count > 4096) abort();
            CheckHandle(slots, out.record, offsetof(HcResFAccess2, count), 4, offsetof(HcResFAccess2, data));
            options = offsetof(HcResFAccess2, options);
        } else if (code == HC_REQ_USER) {
            options = offsetof(HcResUSER2, options);
        } else {
            options = offsetof(HcResFTrance2, options);
        }
        for (size_t k = 0; k < HC_OPTIONS; ++k) {
            size_t at = options + sizeof(HcOption) * k;
            CheckHandle(slots, out.record, at + offsetof(HcOption, length), 2, at + offsetof(HcOption, data));
        }
    }
    rq::Request request;
    if (rq::ParseRequest(payload, request) && rq::MakeRequest(request) != payload) abort();
    return 0;
}
