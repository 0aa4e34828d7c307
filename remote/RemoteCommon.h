// What the four host-request classes share: the option buffers each keeps, the copy of a text into a
// fixed record field, and the bytes behind a pointer-field handle of the request library.
#pragma once
#include "request_client.h"
#include "runtime/ErrorReport.h"
#include "vm/ClassBinding.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace remote {

constexpr int kHostRequestCategory = 8;

// Copies a text into a fixed field of a record, NUL-terminated; false (nothing written) when it does
// not fit in `most` bytes.
inline bool PutField(char* field, size_t size, std::string_view text, size_t most) {
    if (text.size() > most || text.size() >= size || text.find('\0') != std::string_view::npos) return false;
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size());
    return true;
}

inline std::string_view FieldText(const char* field, size_t size) {
    return {field, strnlen(field, size)};
}

// The bytes a pointer field names (request_client.h: handles, not addresses).
inline std::string HandleBytes(uint32_t handle, size_t length) {
    int32_t have = 0;
    const void* data = hcVariableData(handle, &have);
    if (!data || have < 0) return {};
    return std::string(static_cast<const char*>(data), std::min(length, static_cast<size_t>(have)));
}

// Three request options and three response options, each with its empty flag.
struct Options {
    std::string request[3];
    bool requestEmpty[3] = {true, true, true};
    bool responseEmpty[3] = {true, true, true};
};

// SetOption (data, k): False empties option k, other data is registered under `firstId` + k. The
// number is checked first (-1); data beyond a buffer's size is refused the same way.
inline int SetOption(MemberCall& call, Options& o, int firstId, bool registerNow) {
    auto k = call.Int(1);
    if (!k) return k.Failure();
    if (*k < 1 || *k > 3) return call.Fail(-1);
    size_t i = static_cast<size_t>(*k - 1);
    if (!ValueTruthy(call.Arg(0))) {
        o.request[i].clear();
        o.requestEmpty[i] = true;
        if (registerNow) hcSetVariableData2(firstId + *k, nullptr, 0);
        ValueSetTrue(call.Result());
        return 0;
    }
    auto data = call.Text(0);
    if (!data) return data.Failure();
    if (data->size() > HC_DATA_MAX) return call.Fail(-1);
    o.request[i] = std::string(*data);
    o.requestEmpty[i] = false;
    if (registerNow) hcSetVariableData2(firstId + *k, o.request[i].data(), static_cast<int>(o.request[i].size()));
    ValueSetTrue(call.Result());
    return 0;
}

// Registers the object's request options under `firstId` + 1..3 (an empty one clears its id).
inline void RegisterOptions(const Options& o, int firstId) {
    for (int k = 1; k <= 3; ++k) {
        const std::string& bytes = o.request[k - 1];
        if (o.requestEmpty[k - 1]) hcSetVariableData2(firstId + k, nullptr, 0);
        else hcSetVariableData2(firstId + k, bytes.data(), static_cast<int>(bytes.size()));
    }
}

// GetOption ("request" or "response", k): the option's bytes, False for an empty one.
inline int GetOption(MemberCall& call, const Options& o, const HcOption* responseOptions,
                     const std::string* responseCopies = nullptr) {
    auto kind = call.Text(0);
    if (!kind) return kind.Failure();
    auto k = call.Int(1);
    if (!k) return k.Failure();
    if (*k < 1 || *k > 3) return call.Fail(-1);
    size_t i = static_cast<size_t>(*k - 1);
    std::string bytes;
    if (*kind == "request") {
        if (o.requestEmpty[i]) return 0;
        bytes = o.request[i];
    } else if (*kind == "response") {
        if (o.responseEmpty[i]) return 0;
        if (responseCopies) bytes = responseCopies[i];
        else {
            const HcOption& option = responseOptions[i];
            if (option.length <= 0) return 0;
            bytes = HandleBytes(option.data, static_cast<size_t>(option.length));
        }
    } else {
        return call.Fail(-1);
    }
    return ValueSetStringN(call.Result(), bytes.data(), static_cast<int16_t>(bytes.size()));
}

// A response's options are present unless the host left them out.
inline void TakeResponseOptions(Options& o, const HcOption* options) {
    for (int i = 0; i < 3; ++i)
        o.responseEmpty[i] = options[i].length <= 0;
}

// An unsigned result as the script's number.
inline int SetResultValue(Value* v, uint32_t value) {
    if (value <= INT32_MAX) return ValueSetInt(v, static_cast<int32_t>(value));
    return ValueSetDouble(v, static_cast<double>(value));
}

} // namespace remote
