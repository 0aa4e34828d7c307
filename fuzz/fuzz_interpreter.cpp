// Arbitrary module images run on the machine for a bounded number of instructions, one at a time through
// the single step and in the uninterrupted loop, each from the same start. Whatever the image holds
// (headers, operands, jump targets, constant offsets, initial globals), the machine must end in a result or a
// fatal error, never touch memory outside the image buffer and the runtime heap, and leave the heap's free
// list intact; and when both runs end within their budgets, they must leave the same globals, result
// register and error record (the two ways of running share every instruction's handler), and every
// stack cell above sp empty (ENTER and pushes rely on it).
//
// Input: byte 0 selects the form.
//   bit 0 set: raw form, the remaining bytes are the image as it is (header included).
//   bit 0 clear: built form, bytes 1-2 give the code length (little-endian, cut to what is there),
//     byte 3 the number of global cells (modulo 17); then the code, the constants, and the globals'
//     initial cells last. A valid header is written in front.
//   bit 1 set: the stack gets the whole image buffer; clear: a small stack (overflows come quickly).
//   bit 2 set: the uninterrupted run goes first; clear: the single-stepped one.
//   bit 3 set: the runtime heap has its full size; clear: a small heap (see kSmallHeapBytes).
//
// Throughput: an input costs what it runs, so the budgets and the heap decide how many inputs a second
// the target gets through. After half an hour of fuzzing most of the time went into inputs that loop
// until the budget ends, so the loop stops after 10000 instructions (20000 gave about half as many inputs a
// second on the grown corpus for a few more loop-count features). Stepping goes through the whole entry
// of the machine per instruction (about six times the cost of an instruction in the loop), so it gets
// 1000: the checked step is the same code for every instruction, and deep runs are the loop's part. A
// new array costs time in proportion to its size (cleared when made, every element released when
// replaced), so a loop that keeps dimensioning arrays of 30,000 elements took a second per input; the
// small heap bounds arrays to a few thousand elements and reaches exhaustion sooner, and bit 3 keeps the
// full heap's sizes in reach with a tenth of both budgets: a loop replacing an array of 16,580 elements
// took 2.6 CPU seconds for 10000 instructions (and timed out on a loaded machine).
#include "classes/ClassTable.h"
#include "events/Timer.h"
#include "host/ObjectLifecycle.h"
#include "platform/emulator.h"
#include "runtime/Events.h"
#include "vm/ImageBuffer.h"
#include "vm/ImageFormat.h"
#include "vm/Interpreter.h"
#include "vm/RtHeap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSmallStackBytes = 2048 * sizeof(Value);
constexpr uint32_t kMaxInputImage = 64 * 1024;
constexpr int kInstructionBudget = 10000;
constexpr int kStepBudget = 1000;
constexpr uint32_t kSmallHeapBytes = 64 * 1024;
constexpr int kFullHeapBudgetDivisor = 10;

void Put16(uint8_t* image, uint32_t at, uint16_t v) {
    std::memcpy(image + at, &v, sizeof v);
}
void Put32(uint8_t* image, uint32_t at, uint32_t v) {
    std::memcpy(image + at, &v, sizeof v);
}
uint32_t Get32(const uint8_t* image, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, image + at, sizeof v);
    return v;
}

// Writes the built form's image into the buffer; returns its length (0: the input is too short).
uint32_t BuildImage(const uint8_t* data, size_t size, uint8_t* image) {
    if (size < 4) return 0;
    size_t codeLength = std::min<size_t>(data[1] | (data[2] << 8), size - 4);
    const uint8_t* rest = data + 4 + codeLength;
    size_t restLength = size - 4 - codeLength;
    size_t globalBytes =
        std::min<size_t>(size_t{data[3] % 17u} * sizeof(Value), restLength / sizeof(Value) * sizeof(Value));
    size_t constLength = restLength - globalBytes;

    auto code = kImageHeaderBytes;
    auto constants = static_cast<uint32_t>(code + codeLength);
    auto variables = static_cast<uint32_t>((constants + constLength + 3) / 4 * 4);
    std::memset(image, 0, kImageHeaderBytes);
    image[0] = kImageMagic0;
    image[1] = kImageMagic1;
    Put16(image, kImageVersionAt, static_cast<uint16_t>(kImageVersion));
    Put32(image, kImageCodeOffsetAt, code);
    Put32(image, kImageConstOffsetAt, constants);
    Put32(image, kImageVarOffsetAt, variables);
    Put32(image, kImageVarSizeAt, static_cast<uint32_t>(globalBytes));
    std::memcpy(image + code, data + 4, codeLength);
    std::memcpy(image + constants, rest, constLength);
    std::memset(image + constants + constLength, 0, variables - constants - constLength); // alignment gap
    std::memcpy(image + variables, rest + constLength, globalBytes);
    return static_cast<uint32_t>(variables + globalBytes);
}

// Clears what the machine may read of the buffer beyond the input before it clears the stack itself:
// the rest of the header, then everything up to the end of the variable area that the header declares
// (the machine refuses a header whose areas leave the buffer, so nothing further matters).
void ClearReadablePart(uint8_t* image, uint32_t written, uint32_t imageBytes) {
    uint32_t headerEnd = std::min(std::max(written, kImageHeaderBytes), imageBytes);
    std::memset(image + written, 0, headerEnd - written);
    if (headerEnd < kImageHeaderBytes) return;
    uint64_t end = uint64_t{Get32(image, kImageVarOffsetAt)} + Get32(image, kImageVarSizeAt);
    end = std::clamp<uint64_t>(end, headerEnd, imageBytes);
    std::memset(image + headerEnd, 0, end - headerEnd);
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

// How a run ended: ended is false when a budget stopped it (or the input held no image to start).
struct Outcome {
    bool ended = false;
    std::vector<uint8_t> state;
};

Outcome Run(bool stepped, uint8_t* buffer, uint32_t imageBytes, int divisor, RunContext& ctx);

// The image in the buffer and everything the machine and the terminal start from, laid out afresh.
// The buffer's length for the run, or 0 when the input holds no image.
uint32_t Prepare(const uint8_t* data, size_t size) {
    uint8_t* buffer = ImageBuffer();
    uint32_t written;
    if ((data[0] & 1) != 0) {
        written = static_cast<uint32_t>(size - 1);
        std::memcpy(buffer, data + 1, written);
    } else {
        written = BuildImage(data, size, buffer);
    }
    if (written == 0) return 0;
    uint32_t imageBytes = (data[0] & 2) != 0 ? kImageBufferBytes : written + kSmallStackBytes;
    // Nothing from an earlier input may be seen. The machine clears each stack cell itself when a run
    // first reaches it; what lies between the input and the stack is cleared here (not the whole
    // buffer: an input that gets the whole buffer as its stack would otherwise clear 900 KB twice).
    ClearReadablePart(buffer, written, imageBytes);

    // As the host does before every run: objects left by an earlier input hold values of the old heap.
    InitializeObjects(false);
    // The heap block holds nothing of an earlier input once its free list is laid out anew.
    bool fullHeap = (data[0] & 8) != 0;
    RtHeapInit(RtHeapBlock(), fullHeap ? kRuntimeHeapBytes : kSmallHeapBytes);
    zivov::Reset();
    zivov::SetCallLog(false);
    ResetTimers();
    ResetEventsForProgramStart();
    return imageBytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInputImage) return 0;
    Quiet();
    int divisor = (data[0] & 8) != 0 ? kFullHeapBudgetDivisor : 1;
    Outcome outcomes[2];
    bool uninterruptedFirst = (data[0] & 4) != 0;
    for (int i = 0; i < 2; ++i) {
        uint32_t imageBytes = Prepare(data, size);
        if (imageBytes == 0) return 0;
        bool stepped = (i == 0) != uninterruptedFirst;
        RunContext ctx{};
        try {
            outcomes[i] = Run(stepped, ImageBuffer(), imageBytes, divisor, ctx);
        } catch (const PoweredOff&) {
            // Mid-run: the values the run held are lost with the heap, which must still be sound.
        }
        if (!RtHeapIsConsistent()) __builtin_trap();
    }
    if (outcomes[0].ended && outcomes[1].ended && outcomes[0].state != outcomes[1].state) __builtin_trap();
    return 0;
}

namespace {

template <typename T> void Append(std::vector<uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// What the program can observe of a finished run, byte for byte: both runs make the same allocations in
// the same order, so even heap offsets agree. A stack cell above sp that is not empty is recorded too.
std::vector<uint8_t> State(int32_t result) {
    std::vector<uint8_t> out;
    Append(out, result);
    for (int i = 0; i <= gMachine.base; ++i)
        Append(out, gMachine.stack[i]);
    Append(out, gMachine.result);
    Append(out, gErrorRecord);
    static const Value kEmpty{};
    for (int i = gMachine.sp + 1; i <= gMachine.spMax && i < gMachine.stackCap; ++i)
        if (i >= 0 && std::memcmp(&gMachine.stack[i], &kEmpty, sizeof kEmpty) != 0) Append(out, i);
    return out;
}

Outcome Run(bool stepped, uint8_t* buffer, uint32_t imageBytes, int divisor, RunContext& ctx) {
    // Script functions called from native code run in the uninterrupted loop in both modes.
    gInstructionBudget = kInstructionBudget / divisor;
    if (!stepped) {
        // The uninterrupted loop, stopped by the instruction budget.
        ctx.mode = kRunModeStart;
        if (RunProgram(buffer, imageBytes, &ctx) != 0) return {};
    } else {
        ctx.mode = 1; // start, then one instruction
        if (RunProgram(buffer, imageBytes, &ctx) != 0) return {};
        for (int executed = 1; ctx.result == kResultStep && executed < kStepBudget / divisor; ++executed) {
            ctx.mode = kRunModeContinue;
            if (RunProgram(buffer, imageBytes, &ctx) != 0) return {};
        }
    }
    if (ctx.result == kResultStep || ctx.result == kResultHalt) return {};
    return {true, State(ctx.result)};
}

} // namespace
