/*
 * Runs assembled test programs on the machine, each on a freshly laid out runtime heap, and
 * reduces the finished machine to one text: result, globals, result register, error record and
 * memory use. A program that qualifies is run twice, once one instruction at a time and once
 * straight through. The two outcome texts must then be equal. A program qualifies only when the
 * heap is untouched since SetUp, no debugger is attached and its code calls no class but System.
 */
#include "MachineFixture.h"

#include "Assembler.h"
#include "vm/DebugHooks.h"
#include "vm/ImageBuffer.h"
#include "vm/ImageFormat.h"
#include "vm/Opcodes.h"
#include "vm/RtHeap.h"
#include "vm/SystemClass.h"

#include <cstring>
#include <sstream>

namespace testing_support {

// The body becomes one module named Main, and the image of the first assembled module is returned.
std::vector<uint8_t> ModuleImage(const std::string& body) {
    return vozur::Assemble({{"test.s", ".module Main\n" + body}}).modules.at(0).image;
}

void MachineTest::SetUp() {
    // The free count of the fresh heap is recorded here so that CanRunTwice can tell whether
    // anything was allocated since.
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
    freshHeapFree_ = RtHeapFree();
}

namespace {

constexpr int kStepLimit = 5'000'000; // a program still stepping after this many is not compared

// Numbers are written as their raw bits, so values that compare equal as doubles but differ in
// bits still give different texts. An array lists its elements only while depth is below 4; deeper
// arrays show their count alone.
void Describe(std::ostringstream& out, const Value* v, int depth) {
    out << int{v->type} << ':';
    switch (v->type) {
    case VT_FALSE:
    case VT_TRUE: out << v->w1 << ',' << v->w2; break;
    case VT_NUMBER: {
        uint64_t bits = 0;
        std::memcpy(&bits, &v->w1, sizeof bits);
        out << std::hex << bits << std::dec;
        break;
    }
    case VT_STRING: {
        int length = 0;
        const char* text = ValueGetString(v, &length);
        out << '"' << (text != nullptr ? std::string(text, static_cast<size_t>(length)) : "<bad>") << '"';
        break;
    }
    case VT_ARRAY:
    case VT_ARRAYREF: {
        int count = ValueArrayCount(v);
        out << '[' << count;
        for (int i = 0; depth < 4 && i < count; ++i) {
            out << ' ';
            Describe(out, ValueArrayElement(v, i), depth + 1);
        }
        out << ']';
        break;
    }
    default: out << v->w1 << ',' << ValueLow16(v); break;
    }
}

} // namespace

std::string MachineOutcome(int32_t result) {
    std::ostringstream out;
    out << "result " << result << "\nglobals";
    // Globals are the stack cells from 0 up to and including base.
    for (int i = 0; i <= gMachine.base; ++i) {
        out << ' ';
        Describe(out, &gMachine.stack[i], 0);
    }
    out << "\nresult register ";
    Describe(out, &gMachine.result, 0);
    const ErrorRecord& e = gErrorRecord;
    out << "\nerror " << e.code << " at " << e.pc << " sp " << e.sp << " fp " << e.fp << " trace";
    for (int i = 0; i < e.traceCount && i < kTraceEntries; ++i)
        out << ' ' << e.trace[i];
    // What the program can read of its own use of memory (the lowest free stack and heap).
    out << "\nspMax " << gMachine.spMax << " heap free " << RtHeapFree() << " lowest " << RtHeapMinFree();
    static const Value kEmpty{};
    // Any cell between sp and the highest sp reached that is not byte-equal to an empty Value is
    // reported. A leftover value there makes two outcomes differ.
    for (int i = gMachine.sp + 1; i <= gMachine.spMax && i < gMachine.stackCap; ++i)
        if (i >= 0 && std::memcmp(&gMachine.stack[i], &kEmpty, sizeof kEmpty) != 0)
            out << "\ncell " << i << " above sp " << gMachine.sp << " is not empty";
    return out.str();
}

// Walks the code section one instruction at a time. It answers true for an image shorter than its
// header, an unknown opcode, an instruction running past the image, any instance member, or a
// static member of a class other than System.
bool CodeCallsClassesOtherThanSystem(const std::vector<uint8_t>& image) {
    if (image.size() < kImageHeaderBytes) return true;
    auto word = [&](int at) {
        uint32_t v = 0;
        std::memcpy(&v, image.data() + at, sizeof v);
        return v;
    };
    uint32_t code = word(kImageCodeOffsetAt);
    // The code section ends at the constants when they lie after the code; otherwise it ends at
    // the variables.
    uint32_t end = word(kImageConstOffsetAt) > code ? word(kImageConstOffsetAt) : word(kImageVarOffsetAt);
    for (uint32_t pc = code; pc < end && pc < image.size();) {
        const OpcodeInfo* info = OpcodeLookup(image[pc]);
        if (info == nullptr || pc + info->length > image.size()) return true;
        if (info->role == OperandRole::InstanceMember) return true;
        if (info->role == OperandRole::StaticMember) {
            int16_t classIndex = 0;
            std::memcpy(&classIndex, image.data() + pc + kOperandAAt, sizeof classIndex);
            if (classIndex != kSystemClassIndex) return true;
        }
        pc += info->length;
    }
    return false;
}

bool MachineTest::CanRunTwice(const std::vector<uint8_t>& image) const {
    RtSpan heap = RtHeapSpan();
    // Each condition must hold: no debugger, the standard heap block at its full size, and both
    // the free count and the lowest free count still at their fresh value.
    return !DebuggerAttached() && heap.base == RtHeapBlock() && heap.bytes == kRuntimeHeapBytes &&
           RtHeapFree() == freshHeapFree_ && RtHeapMinFree() == freshHeapFree_ &&
           !CodeCallsClassesOtherThanSystem(image);
}

void MachineTest::Load(const std::vector<uint8_t>& image) {
    ASSERT_LT(image.size(), kImageBufferBytes);
    std::memcpy(ImageBuffer(), image.data(), image.size());
}

int MachineTest::RunImage(const std::vector<uint8_t>& image, int32_t mode) {
    std::string stepped;
    if (mode == kRunModeStart && CanRunTwice(image)) {
        // The same program one instruction at a time: the checked step must mean what the loop means.
        Load(image);
        ctx.mode = 1;
        int status = RunProgram(ImageBuffer(), kImageBufferBytes, &ctx);
        // The first call runs in mode 1 and each later call continues. Stepping stops at the first
        // nonzero status, the first result other than kResultStep, or kStepLimit steps. Only a run
        // that finished leaves a text in stepped, so a stepped run that failed or hit the limit is
        // not compared.
        for (int steps = 1; status == 0 && ctx.result == kResultStep && steps < kStepLimit; ++steps) {
            ctx.mode = kRunModeContinue;
            status = RunProgram(ImageBuffer(), kImageBufferBytes, &ctx);
        }
        if (status == 0 && ctx.result != kResultStep) stepped = MachineOutcome(ctx.result);
        // The heap is laid out anew and the result cleared, so the uninterrupted run starts from
        // the same state as the stepped one.
        RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
        ctx.result = 0;
    }
    Load(image);
    ctx.mode = mode;
    int status = RunProgram(ImageBuffer(), kImageBufferBytes, &ctx);
    if (!stepped.empty()) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(MachineOutcome(ctx.result), stepped) << "single-stepped and uninterrupted runs differ";
    }
    return status;
}

int32_t MachineTest::Run(const std::string& body) {
    int status = RunImage(ModuleImage(body));
    EXPECT_EQ(status, 0) << body;
    return ctx.result;
}

std::string MachineTest::Text(const Value* v) {
    int length = 0;
    const char* text = v != nullptr ? ValueGetString(v, &length) : nullptr;
    // A null value or one that is not a text gives "<not a text>", so a failed expectation shows
    // that text instead of crashing.
    return text != nullptr ? std::string(text, static_cast<size_t>(length)) : "<not a text>";
}

double MachineTest::Number(const Value* v) {
    // -999999.0 marks a null or non-number value in a failed expectation.
    return v != nullptr && v->type == VT_NUMBER ? ValueNumber(v) : -999999.0;
}

} // namespace testing_support
