// The editor side of `vozur dap`: messages of the Debug Adapter Protocol as they travel, a header
// block ("Content-Length: N", other headers ignored, a blank line) and N bytes of JSON. The reader
// takes bytes as they come and hands out whole messages; it never holds more than one message's
// worth, and a message that declares more than kMaxBodyBytes is dropped as it streams past, so a
// peer cannot make the adapter allocate what it claims.
#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vozur::dap {

using Json = nlohmann::json;

// No request an editor sends comes near this; a setBreakpoints of a few thousand lines is ~100 KB.
constexpr size_t kMaxBodyBytes = 4u << 20;
// A header block longer than this is not a header block.
constexpr size_t kMaxHeaderBytes = 4096;

class FrameReader {
  public:
    struct Frame {
        enum class Kind {
            Message,  // body holds the JSON text
            TooLarge, // the declared length was refused; its bytes are dropped as they arrive
            Broken,   // the stream is not framed as it should be; nothing after it can be trusted
        };
        Kind kind = Kind::Message;
        std::string body;
        uint64_t declared = 0; // TooLarge: what the header declared
        std::string error;     // TooLarge, Broken: what was wrong, in words
    };

    void Append(const char* bytes, size_t count);
    // The next whole frame, or nothing until more bytes come. After Broken, always nothing.
    std::optional<Frame> Next();
    bool Broken() const { return broken_; }
    // Bytes held for frames still incomplete (the tests check it stays bounded).
    size_t Held() const { return buffer_.size(); }

  private:
    std::string buffer_;
    uint64_t dropping_ = 0; // bytes of a refused body still to come
    std::optional<size_t> bodyLength_; // the header of the message in progress has been read
    bool broken_ = false;
};

// A message framed for the wire.
std::string Encode(const Json& message);

// A request taken apart, or why it cannot be: `error` set means it is answered as a failure
// (with `seq` and `command` when the message had them, 0 and "" when it did not).
struct Incoming {
    int64_t seq = 0;
    std::string command;
    Json arguments = Json::object();
    std::string error;
};
Incoming ParseRequest(const std::string& body);

} // namespace vozur::dap
