// `vozur dap`'s input on arbitrary bytes from an editor: the message framing (headers of any shape,
// lengths of any size, messages split anywhere) and every request's JSON handed to the adapter, with
// arguments of every type. The adapter must answer or give up cleanly, never crash, and write only
// well-framed JSON. No terminal is started or reached.
#include "DapAdapter.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class Refusing : public vozur::dap::Environment {
  public:
    void Write(const std::string& framed) override {
        // Everything written is one framed JSON message.
        vozur::dap::FrameReader reader;
        reader.Append(framed.data(), framed.size());
        auto frame = reader.Next();
        Check(frame && frame->kind == vozur::dap::FrameReader::Frame::Kind::Message);
        Check(reader.Held() == 0);
        Check(!vozur::dap::Json::parse(frame->body, nullptr, false).is_discarded());
    }
    bool StartTerminal(const vozur::dap::LaunchPlan&, std::string*, std::string* error) override {
        *error = "no terminal in the fuzz target";
        return false;
    }
    void StopTerminal() override {}
    bool Connect(vozur::DebugClient&, const std::string&, std::string* error) override {
        *error = "no connection in the fuzz target";
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the bytes arrive: in pieces of 1 to 256 bytes.
    size_t piece = static_cast<size_t>(data[0]) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    Refusing environment;
    vozur::dap::Adapter adapter(environment, 10);
    while (left > 0 && !adapter.Finished()) {
        size_t n = piece < left ? piece : left;
        adapter.Feed(bytes, n);
        // A refused message's bytes are never kept, and an unfinished one holds at most its own length.
        Check(adapter.HeldInput() <= vozur::dap::kMaxBodyBytes + vozur::dap::kMaxHeaderBytes + 256);
        bytes += n;
        left -= n;
    }
    adapter.InputClosed();
    Check(adapter.Finished());
    return 0;
}
