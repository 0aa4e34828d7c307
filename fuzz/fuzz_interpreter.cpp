// Arbitrary module images run on the machine for a bounded number of instructions, either one at a
// time through the checked step or in the uninterrupted loop with its fast paths. Whatever the image holds
// (headers, operands, jump targets, constant offsets, initial globals), the machine must end in a result or a
// fatal error, never touch memory outside the image buffer and the runtime heap, and leave the heap's free
// list intact.
//
// Input: byte 0 selects the form.
//   bit 0 set: raw form, the remaining bytes are the image as it is (header included).
//   bit 0 clear: built form, bytes 1-2 give the code length (little-endian, cut to what is there),
//     byte 3 the number of global cells (modulo 17); then the code, the constants, and the globals'
//     initial cells last. A valid header is written in front.
//   bit 1 set: the stack gets the whole image buffer; clear: a small stack (overflows come quickly).
//   bit 2 set: run uninterrupted (the fuzzing build stops the loop after the budget); clear: step.
#include "classes/ClassTable.h"
#include "host/ObjectLifecycle.h"
#include "platform/emulator.h"
#include "runtime/Events.h"
#include "runtime/Timer.h"
#include "vm/ImageBuffer.h"
#include "vm/Interpreter.h"
#include "vm/RtHeap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kHeaderBytes = 28;
constexpr uint32_t kSmallStackBytes = 2048 * sizeof(Value);
constexpr uint32_t kMaxInputImage = 64 * 1024;
constexpr int kInstructionBudget = 20000;

void Put16(std::vector<uint8_t>& image, uint32_t at, uint16_t v) {
    std::memcpy(image.data() + at, &v, sizeof v);
}
void Put32(std::vector<uint8_t>& image, uint32_t at, uint32_t v) {
    std::memcpy(image.data() + at, &v, sizeof v);
}

std::vector<uint8_t> BuildImage(const uint8_t* data, size_t size) {
    if (size < 4) return {};
    size_t codeLength = std::min<size_t>(data[1] | (data[2] << 8), size - 4);
    const uint8_t* rest = data + 4 + codeLength;
    size_t restLength = size - 4 - codeLength;
    size_t globalBytes =
        std::min<size_t>(size_t{data[3] % 17u} * sizeof(Value), restLength / sizeof(Value) * sizeof(Value));
    size_t constLength = restLength - globalBytes;

    auto code = static_cast<uint32_t>(kHeaderBytes);
    auto constants = static_cast<uint32_t>(code + codeLength);
    auto variables = static_cast<uint32_t>((constants + constLength + 3) / 4 * 4);
    std::vector<uint8_t> image(variables + globalBytes, 0);
    image[0] = 'W';
    image[1] = 'L';
    Put16(image, 2, static_cast<uint16_t>(kImageVersion));
    Put32(image, 4, code);
    Put32(image, 12, constants);
    Put32(image, 20, variables);
    Put32(image, 24, static_cast<uint32_t>(globalBytes));
    std::memcpy(image.data() + code, data + 4, codeLength);
    std::memcpy(image.data() + constants, rest, constLength);
    std::memcpy(image.data() + variables, rest + constLength, globalBytes);
    return image;
}

// The terminal powers off (a program waits for an event nothing can bring, or on a timer past the
// limit): the run is over.
struct PoweredOff {};

void Quiet() {
    static bool done = [] {
        zivov::Config config;
        config.clock = zivov::ClockKind::Virtual;
        config.timeLimitMs = 60 * 1000;
        zivov::Configure(config);
        zivov::SetPowerOffHandler([](int) { throw PoweredOff{}; });
        zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
        (void)InstallClassTable(TerminalClassTable());
        return true;
    }();
    (void)done;
}

void Run(uint8_t form, uint8_t* buffer, uint32_t imageBytes, RunContext& ctx);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInputImage) return 0;
    Quiet();
    std::vector<uint8_t> image =
        (data[0] & 1) != 0 ? std::vector<uint8_t>(data + 1, data + size) : BuildImage(data, size);
    if (image.empty()) return 0;
    uint32_t imageBytes =
        (data[0] & 2) != 0 ? kImageBufferBytes : static_cast<uint32_t>(image.size()) + kSmallStackBytes;
    uint8_t* buffer = ImageBuffer();
    std::memcpy(buffer, image.data(), image.size());
    // Nothing from an earlier input may be seen: the machine only clears the stack part itself.
    std::memset(buffer + image.size(), 0, imageBytes - image.size());

    // As the host does before every run: objects left by an earlier input hold values of the old heap.
    InitializeObjects(false);
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
    zivov::Reset();
    ResetTimers();
    ResetEventsForProgramStart();
    RunContext ctx{};
    try {
        Run(data[0], buffer, imageBytes, ctx);
    } catch (const PoweredOff&) {
        // Mid-run: the values the run held are lost with the heap, which must still be sound.
    }
    if (!RtHeapIsConsistent()) __builtin_trap();
    return 0;
}

namespace {

void Run(uint8_t form, uint8_t* buffer, uint32_t imageBytes, RunContext& ctx) {
    if ((form & 4) != 0) {
        // The uninterrupted loop, with its fast paths, stopped by the instruction budget.
        gInstructionBudget = kInstructionBudget;
        ctx.mode = kRunModeStart;
        RunProgram(buffer, imageBytes, &ctx);
    } else {
        // One instruction at a time through the checked step.
        ctx.mode = 1; // start, then one instruction
        if (RunProgram(buffer, imageBytes, &ctx) != 0) return;
        for (int executed = 1; ctx.result == kResultStep && executed < kInstructionBudget; ++executed) {
            ctx.mode = kRunModeContinue;
            if (RunProgram(buffer, imageBytes, &ctx) != 0) break;
        }
    }
}

} // namespace
