// The host request channel's messages (docs/request-protocol.md), shared by the terminal's request
// client (RequestClient.cpp) and the host's request service (`vozur host serve`). They travel in the
// file transfer's frames. Pure data: no sockets, no files.
#ifndef ZIVOV_REQUEST_PROTOCOL_H
#define ZIVOV_REQUEST_PROTOCOL_H

#include "request_client.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zivov::request {

// One variable-data entry (request: its id; response: its slot) and its bytes.
using Entry = std::pair<uint8_t, std::string>;

struct Request {
    uint64_t terminal = 0; // the terminal's channel id: the host keeps the last answer per terminal
    uint32_t sequence = 0; // a new number per request; a retransmission repeats it
    uint8_t code = 0;
    std::string record;    // the request record of the code's family, pointer fields as sent
    std::vector<Entry> data;
    uint64_t bodySize = 0; // file send: the bytes that follow as DATA frames and END
};

struct Response {
    uint32_t sequence = 0;
    uint8_t code = 0;
    int32_t status = 0;      // 0, or the library's code for a refused request
    uint32_t hostMicros = 0; // the host's own time on the request
    std::string record;      // the response record of the code's family
    std::vector<Entry> data;
    uint64_t bodySize = 0;   // file receive: the bytes that follow as DATA frames and END
};

bool KnownCode(int code);
// The sizes of the records of a code's family; 0 for an unknown code.
size_t RequestRecordSize(int code);
size_t ResponseRecordSize(int code);
// The variable-data ids a request of the code carries.
std::pair<int, int> RequestIds(int code);

std::string MakeRequest(const Request& r);
bool ParseRequest(std::string_view payload, Request& r);
std::string MakeResponse(const Response& r);
bool ParseResponse(std::string_view payload, Response& r);

// A response checked against the request it answers. Every length the host states must hold: the
// record has its family's size, counts are within the fields and options, each descriptor's length is
// the length of the data sent for it, and no data comes without a descriptor that names it. On
// success `record` is the response record with its pointer fields set to slot handles, and `slots`
// the data by slot. Answers 0, the host's status (a negative code), or HC_ERR_RESPONSE.
struct Checked {
    std::string record;
    std::vector<Entry> slots;
    uint64_t bodySize = 0;
    uint32_t hostMicros = 0;
};
int CheckResponse(std::string_view payload, uint8_t code, uint32_t sequence, uint32_t requestedCount, Checked& out);

} // namespace zivov::request

#endif
