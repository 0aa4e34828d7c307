// What the interpreter's loop and the load-time check both read of a module's code: instruction
// lengths, operands in place, constants, variable kinds, and the verdicts the check leaves per code
// offset for the loop to go by. Only the two units of the machine include it.
#pragma once
#include "vm/Interpreter.h"
#include "vm/Opcodes.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace machine_code {

enum VariableKind : int16_t { kVarLocal = 0, kVarGlobal = 1, kVarArgument = 2 };

// Instruction lengths by opcode byte; 0 marks a byte that is not an opcode.
constexpr std::array<uint8_t, 256> MakeLengths() {
    std::array<uint8_t, 256> lengths{};
    for (int op = 1; op <= kOpcodeCount; ++op)
        lengths[static_cast<size_t>(op)] = kOpcodeTable[op].length;
    return lengths;
}
constexpr std::array<uint8_t, 256> kInstructionLength = MakeLengths();

// The load-time check's verdicts besides an opcode: no instruction can run here; a whole instruction
// whose jump or call target lies outside the code.
constexpr uint8_t kOpBad = 0;
constexpr uint8_t kOpFar = kOpcodeCount + 1;
// OP2 of built-in 3 to 13 (arithmetic and comparisons), which every loop runs: the loop goes straight to
// a handler for that built-in instead of choosing it by the operand each time.
constexpr uint8_t kOpNumbers = kOpFar + 1;
constexpr int16_t kFirstNumberBuiltin = 3;
constexpr int16_t kLastNumberBuiltin = 13;
// Short sequences every loop and call runs, checked whole at load and run as one by the uninterrupted
// loop when their operands are numbers (see the Fused handlers). The verdict is only at the first
// instruction's offset: a jump to any later one runs that instruction on its own, as before.
constexpr uint8_t kFuseCompareJump = kOpNumbers + kLastNumberBuiltin - kFirstNumberBuiltin + 1;
constexpr uint8_t kFuseArithmeticConstant = kFuseCompareJump + 1;
constexpr uint8_t kFuseArithmeticLocals = kFuseCompareJump + 2;
constexpr uint8_t kFuseStepJump = kFuseCompareJump + 3;
constexpr uint8_t kFuseLoadElement = kFuseCompareJump + 4;
constexpr uint8_t kFuseCallEnter = kFuseCompareJump + 5;
constexpr uint8_t kFuseLeaveReturn = kFuseCompareJump + 6;
constexpr uint8_t kFuseStoreElement = kFuseCompareJump + 7;
constexpr uint8_t kFuseAccumulateElement = kFuseCompareJump + 8;
constexpr uint8_t kFuseStepCompare = kFuseCompareJump + 9;
constexpr uint8_t kFuseStoreElementStep = kFuseCompareJump + 10;
constexpr uint8_t kFuseAccumulateElementStep = kFuseCompareJump + 11;
constexpr uint8_t kFuseCallRefEnter = kFuseCompareJump + 12;
constexpr uint8_t kFuseResultLeaveReturn = kFuseCompareJump + 13;
constexpr int kVerdicts = kFuseResultLeaveReturn + 1;

template <uint8_t Op> constexpr int32_t kLength = kOpcodeTable[Op].length;

// The lengths of the two loop bodies the fused store and sum run whole.
constexpr uint32_t kStoreElementBytes = kLength<OP_LDLOC> * 2 + kLength<OP_STELEM>;
constexpr uint32_t kAccumulateElementBytes =
    kLength<OP_LDLOC> * 2 + kLength<OP_LDELEM> + kLength<OP_OP2> + kLength<OP_STLOC>;

// ---- operands, read in place ----

template <typename T> T Read(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
inline int16_t OperandA(const uint8_t* ins) {
    return Read<int16_t>(ins + kOperandAAt);
}
inline int16_t OperandB(const uint8_t* ins) {
    return Read<int16_t>(ins + kOperandBAt);
}
inline int16_t OperandK(const uint8_t* ins) {
    return Read<int16_t>(ins + kOperandKAt);
}
inline int32_t OperandOffset(const uint8_t* ins) {
    return Read<int32_t>(ins + kOperandWordAt);
}
inline double OperandDouble(const uint8_t* ins) {
    return Read<double>(ins + kOperandDoubleAt);
}

// The constant at an offset of the constant area: a 16-bit length, the text and a NUL. The length field
// must lie in the constant area and the text with its NUL below the variable area, so that nothing the
// program writes can remove the terminator that text readers rely on.
inline bool ConstantAt(uint32_t offset, const char** text, int* length) {
    if (offset >= gMachine.constBytes || gMachine.constBytes - offset < 2) return false;
    auto n = Read<uint16_t>(reinterpret_cast<const uint8_t*>(gMachine.constBase) + offset);
    uint64_t nul = uint64_t{offset} + 2 + n;
    if (n > kTextMax || nul >= gMachine.constTextBytes || gMachine.constBase[nul] != '\0') return false;
    *text = gMachine.constBase + offset + 2;
    *length = n;
    return true;
}

inline bool IsVariableKind(int16_t kind) {
    return kind == kVarLocal || kind == kVarGlobal || kind == kVarArgument;
}

} // namespace machine_code

// Checks the code of the module just laid out (gMachine's code area) and leaves a verdict for every
// code offset in gMachine.verified: what the loop may assume there, and the sequences it may run as one.
void CheckCode();
