// The load-time check of a module's code, and the marking of the short sequences the uninterrupted loop
// runs as one. The loop goes by the verdicts left here and never checks an instruction's bytes again.
#include "vm/MachineCode.h"

#include <cstddef>
#include <vector>

using namespace machine_code;

namespace {

Machine& m = gMachine;

// What the loop may assume of the instruction at a code offset: kOpBad when executing it there could
// only end in the bad-code error (not a whole instruction, or an operand no run can make right: a
// constant outside the constants, a negative count, an unknown variable kind); kOpFar for a jump or
// call whose target lies outside the code; for OP2 of a built-in on two numbers, that built-in's own
// verdict; otherwise its opcode (FuseAt may then mark it the first of a fused sequence). Every offset is
// checked, not only the ones a walk from the start reaches, since a jump may land anywhere.
uint8_t CheckInstruction(uint32_t pc) {
    const uint8_t* ins = m.codeBase + pc;
    uint8_t op = ins[0];
    uint8_t length = kInstructionLength[op];
    if (length == 0 || length > m.codeBytes - pc) return kOpBad;
    const char* text = nullptr;
    int textLength = 0;
    switch (op) {
    case OP_PUSHSTR:
    case OP_CASESTR:
        if (!ConstantAt(static_cast<uint32_t>(OperandOffset(ins)), &text, &textLength)) return kOpBad;
        break;
    case OP_RET:
    case OP_ENTER:
    case OP_POPN:
        if (OperandA(ins) < 0) return kOpBad;
        break;
    case OP_LDELEM:
    case OP_STELEM:
    case OP_LDARR:
    case OP_ARRLEN:
        if (!IsVariableKind(OperandA(ins))) return kOpBad;
        break;
    case OP_DIM:
        if (OperandA(ins) != kVarLocal && OperandA(ins) != kVarGlobal) return kOpBad;
        break;
    case OP_JMP:
    case OP_JMPF:
    case OP_CALL:
        if (static_cast<uint32_t>(OperandOffset(ins)) >= m.codeBytes) return kOpFar;
        break;
    case OP_OP2: {
        int16_t number = OperandA(ins);
        bool numbers =
            (number >= kFirstNumberBuiltin && number <= 5) || (number >= 8 && number <= kLastNumberBuiltin);
        if (numbers) return static_cast<uint8_t>(kOpNumbers + number - kFirstNumberBuiltin);
        break;
    }
    default: break;
    }
    return op;
}

std::vector<uint8_t> gVerified; // the check's result for the module in the image, one byte per code offset

bool IsComparison(uint8_t verdict) {
    return verdict >= kOpNumbers + 8 - kFirstNumberBuiltin &&
           verdict <= kOpNumbers + 13 - kFirstNumberBuiltin;
}
bool IsArithmetic(uint8_t verdict) {
    return verdict >= kOpNumbers && verdict <= kOpNumbers + 5 - kFirstNumberBuiltin;
}

// The fused sequence starting at pc, or its own verdict. Every instruction of a sequence has passed the
// check on its own (a verdict of its opcode: its jump target lies in the code), so the fused handler
// need not check their bytes again.
uint8_t FuseAt(uint32_t pc) {
    const uint8_t* v = gVerified.data();
    uint8_t first = v[pc];
    // The entry after the code is kOpBad, so walking past the end matches nothing.
    auto next = [&](uint32_t at) { return at + kInstructionLength[m.codeBase[at]]; };
    auto verdictAt = [&](uint32_t at) { return at <= m.codeBytes ? v[at] : kOpBad; };
    switch (first) {
    case OP_LDLOC:
    case OP_LDARG: {
        uint32_t second = next(pc);
        uint8_t v2 = verdictAt(second);
        if (v2 == OP_PUSHNUM) {
            uint32_t third = next(second);
            uint8_t v3 = verdictAt(third);
            if (IsComparison(v3) && verdictAt(next(third)) == OP_JMPF) return kFuseCompareJump;
            if (IsArithmetic(v3)) return kFuseArithmeticConstant;
        } else if (first == OP_LDLOC && v2 == OP_LDLOC) {
            uint32_t third = next(second);
            if (IsArithmetic(verdictAt(third)) && verdictAt(next(third)) == OP_STLOC)
                return kFuseArithmeticLocals;
            if (verdictAt(third) == OP_STELEM) return kFuseStoreElement;
            uint32_t fourth = next(third);
            if (verdictAt(third) == OP_LDELEM && IsArithmetic(verdictAt(fourth)) &&
                verdictAt(next(fourth)) == OP_STLOC)
                return kFuseAccumulateElement;
        } else if (first == OP_LDLOC && v2 == OP_LDELEM) {
            return kFuseLoadElement;
        }
        return first;
    }
    case OP_INCLOC:
    case OP_DECLOC: return verdictAt(next(pc)) == OP_JMP ? kFuseStepJump : first;
    // ENTER and RET are never the first of a sequence, so their verdicts are still their own here.
    case OP_CALL: return v[OperandOffset(m.codeBase + pc)] == OP_ENTER ? kFuseCallEnter : first;
    case OP_CALLREF: return kFuseCallRefEnter; // whether its target is an ENTER is known only when it runs
    case OP_LEAVE: return verdictAt(next(pc)) == OP_RET ? kFuseLeaveReturn : first;
    case OP_POPRES: {
        uint32_t leave = next(pc);
        return verdictAt(leave) == OP_LEAVE && verdictAt(next(leave)) == OP_RET ? kFuseResultLeaveReturn
                                                                                : first;
    }
    default: return first;
    }
}

} // namespace

void CheckCode() {
    // One more entry than the code has bytes: the offset right after the last instruction is bad, so
    // the loop may go on to the next instruction without comparing pc with the code's end.
    gVerified.assign(size_t{m.codeBytes} + 1, kOpBad);
    for (uint32_t pc = 0; pc < m.codeBytes; ++pc)
        gVerified[pc] = CheckInstruction(pc);
    // Front to back: a sequence's later instructions keep their own verdicts (only a first instruction
    // changes, and the patterns look at the later ones), so a jump into a sequence runs them singly.
    for (uint32_t pc = 0; pc < m.codeBytes; ++pc)
        gVerified[pc] = FuseAt(pc);
    // A step and jump back to the fused test of the same local (a counted loop) becomes one: known only
    // once every test is marked.
    for (uint32_t pc = 0; pc < m.codeBytes; ++pc) {
        if (gVerified[pc] != kFuseStepJump) continue;
        const uint8_t* step = m.codeBase + pc;
        auto target = static_cast<uint32_t>(OperandOffset(step + kLength<OP_INCLOC>));
        const uint8_t* test = m.codeBase + target;
        if (gVerified[target] == kFuseCompareJump && test[0] == OP_LDLOC && OperandA(test) == OperandA(step))
            gVerified[pc] = kFuseStepCompare;
    }
    // A store or sum at a loop's index right before that loop's step (and leaving the index alone)
    // becomes one with it.
    for (uint32_t pc = 0; pc < m.codeBytes; ++pc) {
        uint8_t verdict = gVerified[pc];
        if (verdict != kFuseStoreElement && verdict != kFuseAccumulateElement) continue;
        const uint8_t* body = m.codeBase + pc;
        int16_t index = OperandA(body + kLength<OP_LDLOC>);
        uint32_t length = verdict == kFuseStoreElement ? kStoreElementBytes : kAccumulateElementBytes;
        uint32_t after = pc + length; // inside the code: the body's instructions all passed the check
        bool keepsIndex =
            verdict == kFuseStoreElement || OperandA(body + length - kLength<OP_STLOC>) != index;
        if (gVerified[after] == kFuseStepCompare && OperandA(m.codeBase + after) == index && keepsIndex)
            gVerified[pc] = verdict == kFuseStoreElement ? kFuseStoreElementStep : kFuseAccumulateElementStep;
    }
    m.verified = gVerified.data();
}
