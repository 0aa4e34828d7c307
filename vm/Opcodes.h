// The instruction set: one opcode byte, three bytes that carry nothing, operands from byte 4.
// Kept as data so the interpreter, the assembler and the disassembler read one table.
#pragma once
#include <cstdint>

enum Opcode : uint8_t {
    OP_PUSHNUM = 1,
    OP_PUSHSTR,
    OP_PUSHFALSE,
    OP_PUSHTRUE,
    OP_CALL,
    OP_RET,
    OP_ONERROR,
    OP_CLEARERR,
    OP_ENTER,
    OP_LEAVE,
    OP_PUSHRES,
    OP_POPRES,
    OP_LDLOC,
    OP_STLOC,
    OP_INCLOC,
    OP_DECLOC,
    OP_LDARG,
    OP_STARG,
    OP_LDGLB,
    OP_STGLB,
    OP_LDELEM,
    OP_STELEM,
    OP_JMP,
    OP_JMPF,
    OP_CASENUM,
    OP_CASESTR,
    OP_CASEFALSE,
    OP_CASETRUE,
    OP_POPN,
    OP_OP1,
    OP_OP2,
    OP_OP3,
    OP_GETS,
    OP_SETS,
    OP_CALLS0,
    OP_CALLS1,
    OP_CALLS2,
    OP_CALLS3,
    OP_CALLS4,
    OP_CALLS5,
    OP_CALLS6,
    OP_ARRCOPY,
    OP_ARREQ,
    OP_SPLIT,
    OP_JOIN,
    OP_STR2BYTES,
    OP_BYTES2STR,
    OP_STR2BYTESN,
    OP_BYTES2STRN,
    OP_LDARR,
    OP_ARRLEN,
    OP_DIM,
    OP_REDIM,
    OP_GETIDX,
    OP_SETIDX,
    OP_GETIDXALL,
    OP_GETI,
    OP_SETI,
    OP_CALLI0,
    OP_CALLI1,
    OP_CALLI2,
    OP_CALLI3,
    OP_CALLI4,
    OP_CALLI5,
    OP_CALLI6,
    OP_WITH,
    OP_ENDWITH,
    OP_PUSHFUNC,
    OP_CALLREF,
};
constexpr int kOpcodeCount = 69;

// How an instruction's bytes after the opcode are used.
enum class OperandForm : uint8_t {
    None,   // 4 bytes
    Double, // 12 bytes: double at +4
    Code,   // 8 bytes: code offset at +4
    Const,  // 8 bytes: constant offset at +4
    A,      // 8 bytes: A at +4 (bytes 6-7 unused)
    AB,     // 8 bytes: A at +4, B at +6
    ABK,    // 12 bytes: A, B, K at +4, +6, +8 (bytes 10-11 unused)
    CodeK,  // 12 bytes: code offset at +4, K at +8
    K,      // 12 bytes: K at +8 (bytes 4-7 unused)
};

// What an A/B operand means, for the assembler's names and the disassembler's output.
enum class OperandRole : uint8_t {
    Plain,         // a count or an index
    VarKind,       // A = variable kind, B = variable
    StaticMember,  // A = static class, B = property or method
    InstanceMember // A = instance class, B = property or method, K = With flag
};

struct OpcodeInfo {
    const char* name;
    uint8_t length;
    OperandForm form;
    OperandRole role;
    int8_t argCount; // native calls: number of script arguments; -1 otherwise
};

inline constexpr OpcodeInfo kOpcodeTable[kOpcodeCount + 1] = {
    {"", 0, OperandForm::None, OperandRole::Plain, -1},
    {"PUSHNUM", 12, OperandForm::Double, OperandRole::Plain, -1},
    {"PUSHSTR", 8, OperandForm::Const, OperandRole::Plain, -1},
    {"PUSHFALSE", 4, OperandForm::None, OperandRole::Plain, -1},
    {"PUSHTRUE", 4, OperandForm::None, OperandRole::Plain, -1},
    {"CALL", 8, OperandForm::Code, OperandRole::Plain, -1},
    {"RET", 8, OperandForm::A, OperandRole::Plain, -1},
    {"ONERROR", 8, OperandForm::Code, OperandRole::Plain, -1},
    {"CLEARERR", 4, OperandForm::None, OperandRole::Plain, -1},
    {"ENTER", 8, OperandForm::A, OperandRole::Plain, -1},
    {"LEAVE", 4, OperandForm::None, OperandRole::Plain, -1},
    {"PUSHRES", 4, OperandForm::None, OperandRole::Plain, -1},
    {"POPRES", 4, OperandForm::None, OperandRole::Plain, -1},
    {"LDLOC", 8, OperandForm::A, OperandRole::Plain, -1},
    {"STLOC", 8, OperandForm::A, OperandRole::Plain, -1},
    {"INCLOC", 8, OperandForm::A, OperandRole::Plain, -1},
    {"DECLOC", 8, OperandForm::A, OperandRole::Plain, -1},
    {"LDARG", 8, OperandForm::A, OperandRole::Plain, -1},
    {"STARG", 8, OperandForm::A, OperandRole::Plain, -1},
    {"LDGLB", 8, OperandForm::A, OperandRole::Plain, -1},
    {"STGLB", 8, OperandForm::A, OperandRole::Plain, -1},
    {"LDELEM", 8, OperandForm::AB, OperandRole::VarKind, -1},
    {"STELEM", 8, OperandForm::AB, OperandRole::VarKind, -1},
    {"JMP", 8, OperandForm::Code, OperandRole::Plain, -1},
    {"JMPF", 8, OperandForm::Code, OperandRole::Plain, -1},
    {"CASENUM", 12, OperandForm::Double, OperandRole::Plain, -1},
    {"CASESTR", 8, OperandForm::Const, OperandRole::Plain, -1},
    {"CASEFALSE", 4, OperandForm::None, OperandRole::Plain, -1},
    {"CASETRUE", 4, OperandForm::None, OperandRole::Plain, -1},
    {"POPN", 8, OperandForm::A, OperandRole::Plain, -1},
    {"OP1", 8, OperandForm::A, OperandRole::Plain, -1},
    {"OP2", 8, OperandForm::A, OperandRole::Plain, -1},
    {"OP3", 8, OperandForm::A, OperandRole::Plain, -1},
    {"GETS", 8, OperandForm::AB, OperandRole::StaticMember, -1},
    {"SETS", 8, OperandForm::AB, OperandRole::StaticMember, -1},
    {"CALLS0", 8, OperandForm::AB, OperandRole::StaticMember, 0},
    {"CALLS1", 8, OperandForm::AB, OperandRole::StaticMember, 1},
    {"CALLS2", 8, OperandForm::AB, OperandRole::StaticMember, 2},
    {"CALLS3", 8, OperandForm::AB, OperandRole::StaticMember, 3},
    {"CALLS4", 8, OperandForm::AB, OperandRole::StaticMember, 4},
    {"CALLS5", 8, OperandForm::AB, OperandRole::StaticMember, 5},
    {"CALLS6", 8, OperandForm::AB, OperandRole::StaticMember, 6},
    {"ARRCOPY", 4, OperandForm::None, OperandRole::Plain, -1},
    {"ARREQ", 4, OperandForm::None, OperandRole::Plain, -1},
    {"SPLIT", 4, OperandForm::None, OperandRole::Plain, -1},
    {"JOIN", 4, OperandForm::None, OperandRole::Plain, -1},
    {"STR2BYTES", 4, OperandForm::None, OperandRole::Plain, -1},
    {"BYTES2STR", 4, OperandForm::None, OperandRole::Plain, -1},
    {"STR2BYTESN", 4, OperandForm::None, OperandRole::Plain, -1},
    {"BYTES2STRN", 4, OperandForm::None, OperandRole::Plain, -1},
    {"LDARR", 8, OperandForm::AB, OperandRole::VarKind, -1},
    {"ARRLEN", 8, OperandForm::AB, OperandRole::VarKind, -1},
    {"DIM", 12, OperandForm::ABK, OperandRole::VarKind, -1},
    {"REDIM", 4, OperandForm::None, OperandRole::Plain, -1},
    {"GETIDX", 8, OperandForm::AB, OperandRole::Plain, -1},
    {"SETIDX", 8, OperandForm::AB, OperandRole::Plain, -1},
    {"GETIDXALL", 8, OperandForm::AB, OperandRole::Plain, -1},
    {"GETI", 12, OperandForm::ABK, OperandRole::InstanceMember, -1},
    {"SETI", 12, OperandForm::ABK, OperandRole::InstanceMember, -1},
    {"CALLI0", 12, OperandForm::ABK, OperandRole::InstanceMember, 0},
    {"CALLI1", 12, OperandForm::ABK, OperandRole::InstanceMember, 1},
    {"CALLI2", 12, OperandForm::ABK, OperandRole::InstanceMember, 2},
    {"CALLI3", 12, OperandForm::ABK, OperandRole::InstanceMember, 3},
    {"CALLI4", 12, OperandForm::ABK, OperandRole::InstanceMember, 4},
    {"CALLI5", 12, OperandForm::ABK, OperandRole::InstanceMember, 5},
    {"CALLI6", 12, OperandForm::ABK, OperandRole::InstanceMember, 6},
    {"WITH", 4, OperandForm::None, OperandRole::Plain, -1},
    {"ENDWITH", 4, OperandForm::None, OperandRole::Plain, -1},
    {"PUSHFUNC", 12, OperandForm::CodeK, OperandRole::Plain, -1},
    {"CALLREF", 12, OperandForm::K, OperandRole::Plain, -1},
};

inline const OpcodeInfo* OpcodeLookup(uint8_t op) {
    return (op >= 1 && op <= kOpcodeCount) ? &kOpcodeTable[op] : nullptr;
}
