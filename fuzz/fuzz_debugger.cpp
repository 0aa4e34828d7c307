// The remote debugger's command input on arbitrary bytes from the tool: lines of every length, with
// and without terminators, the raw bytes a "var set" announces (any count), and garbage. The line
// assembly and the parser must stay inside their buffers and give sane records whatever comes.
#include "runtime/DebugProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the bytes arrive: in pieces of 1 to 64 bytes, as a port delivers them.
    size_t piece = static_cast<size_t>(data[0] % 64) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    DebugInput input;
    static char raw[kDebugTextMax + 16];
    auto deliver = [&] {
        size_t n = piece < left ? piece : left;
        if (n > static_cast<size_t>(input.Room())) n = static_cast<size_t>(input.Room());
        std::memcpy(input.Tail(), bytes, n);
        input.Received(static_cast<int>(n));
        bytes += n;
        left -= n;
        return n > 0;
    };
    for (int rounds = 0; rounds < 100000; ++rounds) {
        if (!input.TakeLine()) {
            if (!deliver()) break;
            continue;
        }
        Check(input.LineLength() >= 0 && input.LineLength() < kDebugLineBytes);
        DebugCommand command;
        int code = ParseDebugCommand(input.Line(), input.LineLength(), &command);
        Check(code >= -kCmdLogOut && code <= kCmdLogOut);
        Check(std::memchr(command.fileName, '\0', sizeof command.fileName) != nullptr);
        char text[160];
        int n = FormatDebugVariable(text, sizeof text, command.varKind, command.varA, command.varB, command.varC,
                                    command.watchMode, command.fileName);
        Check(n >= 0 && n < static_cast<int>(sizeof text));
        if (code != kCmdVarSet || command.value.type != VT_STRING) continue;
        // The announced raw bytes: kept up to the longest text, dropped beyond it, as the debugger does.
        int count = command.position;
        if (count < 1) continue;
        bool keep = count <= kDebugTextMax;
        int have = 0;
        while (have < count) {
            int taken = input.TakeRaw(keep ? raw + have : nullptr, count - have);
            have += taken;
            Check(have <= count);
            if (taken == 0 && !deliver()) break;
        }
    }
    return 0;
}
