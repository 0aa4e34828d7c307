// The file-transfer protocol's decoder, as both the terminal and `vozur host` run it on a peer's bytes:
// frames cut at every point, each message parser on every payload, the name check and the expander.
// Whatever decodes must encode back to the same bytes; a name that passes the check never leaves
// its folder.
#include "devices/TransferProtocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tp = zivov::transfer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    // Fed in pieces of a size the input picks, as a socket would hand them over.
    size_t piece = size ? 1 + data[0] % 17 : 1;
    std::string buffer;
    for (size_t at = 0; at < input.size(); at += piece) {
        buffer.append(input, at, piece);
        for (;;) {
            tp::Frame frame;
            std::string before = buffer;
            tp::DecodeStatus status = tp::DecodeFrame(buffer, frame);
            if (status == tp::DecodeStatus::Invalid) return 0; // the session ends here
            if (status == tp::DecodeStatus::NeedMore) break;
            std::string again = tp::EncodeFrame(frame.type, frame.payload);
            if (before.compare(0, again.size(), again) != 0) abort();
            tp::Hello hello;
            tp::Failure failure;
            tp::PutRequest put;
            tp::GetRequest get;
            tp::FileInfo info;
            tp::CheckRequest check;
            std::string a, b;
            uint64_t u64 = 0;
            uint32_t u32 = 0;
            if (tp::ParsePut(frame.payload, put) && tp::MakePut(put) != frame.payload) abort();
            if (tp::ParseGet(frame.payload, get) && tp::MakeGet(get) != frame.payload) abort();
            if (tp::ParseInfo(frame.payload, info) && tp::MakeInfo(info) != frame.payload) abort();
            if (tp::ParseCheck(frame.payload, check) && tp::MakeCheck(check) != frame.payload) abort();
            (void)tp::ParseHello(frame.payload, hello);
            (void)tp::ParseFail(frame.payload, failure);
            (void)tp::ParseRename(frame.payload, a, b);
            (void)tp::ParseU64(frame.payload, u64);
            (void)tp::ParseU32(frame.payload, u32);
            if (tp::ParseName(frame.payload, a)) {
                if (std::optional<std::string> safe = tp::SafeRelativeName(a)) {
                    if (safe->empty() || safe->find('\\') != std::string::npos) abort();
                    for (size_t start = 0; start <= safe->size();) {
                        size_t end = std::min(safe->find('/', start), safe->size());
                        std::string part = safe->substr(start, end - start);
                        if (part.empty() || part == "." || part == "..") abort();
                        start = end + 1;
                    }
                }
            }
            (void)tp::Expand(frame.payload, 1 << 20);
            (void)tp::ProgramFileInfo(frame.payload);
        }
    }
    return 0;
}
