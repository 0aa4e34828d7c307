// The instruction set: one opcode byte, three bytes that carry nothing, operands from byte 4.
// Kept as data so the interpreter, the assembler and the disassembler read one table.
#pragma once
#include <cstdint>

// Every instruction once: mnemonic, length in bytes, operand form, what A/B mean, argument count
// (native calls: the number of script arguments; -1 otherwise). Opcode numbers follow the order, from 1.
#define VOZUR_OPCODES(X)                                                                                     \
    X(PUSHNUM, 12, Double, Plain, -1)                                                                        \
    X(PUSHSTR, 8, Const, Plain, -1)                                                                          \
    X(PUSHFALSE, 4, None, Plain, -1)                                                                         \
    X(PUSHTRUE, 4, None, Plain, -1)                                                                          \
    X(CALL, 8, Code, Plain, -1)                                                                              \
    X(RET, 8, A, Plain, -1)                                                                                  \
    X(ONERROR, 8, Code, Plain, -1)                                                                           \
    X(CLEARERR, 4, None, Plain, -1)                                                                          \
    X(ENTER, 8, A, Plain, -1)                                                                                \
    X(LEAVE, 4, None, Plain, -1)                                                                             \
    X(PUSHRES, 4, None, Plain, -1)                                                                           \
    X(POPRES, 4, None, Plain, -1)                                                                            \
    X(LDLOC, 8, A, Plain, -1)                                                                                \
    X(STLOC, 8, A, Plain, -1)                                                                                \
    X(INCLOC, 8, A, Plain, -1)                                                                               \
    X(DECLOC, 8, A, Plain, -1)                                                                               \
    X(LDARG, 8, A, Plain, -1)                                                                                \
    X(STARG, 8, A, Plain, -1)                                                                                \
    X(LDGLB, 8, A, Plain, -1)                                                                                \
    X(STGLB, 8, A, Plain, -1)                                                                                \
    X(LDELEM, 8, AB, VarKind, -1)                                                                            \
    X(STELEM, 8, AB, VarKind, -1)                                                                            \
    X(JMP, 8, Code, Plain, -1)                                                                               \
    X(JMPF, 8, Code, Plain, -1)                                                                              \
    X(CASENUM, 12, Double, Plain, -1)                                                                        \
    X(CASESTR, 8, Const, Plain, -1)                                                                          \
    X(CASEFALSE, 4, None, Plain, -1)                                                                         \
    X(CASETRUE, 4, None, Plain, -1)                                                                          \
    X(POPN, 8, A, Plain, -1)                                                                                 \
    X(OP1, 8, A, Plain, -1)                                                                                  \
    X(OP2, 8, A, Plain, -1)                                                                                  \
    X(OP3, 8, A, Plain, -1)                                                                                  \
    X(GETS, 8, AB, StaticMember, -1)                                                                         \
    X(SETS, 8, AB, StaticMember, -1)                                                                         \
    X(CALLS0, 8, AB, StaticMember, 0)                                                                        \
    X(CALLS1, 8, AB, StaticMember, 1)                                                                        \
    X(CALLS2, 8, AB, StaticMember, 2)                                                                        \
    X(CALLS3, 8, AB, StaticMember, 3)                                                                        \
    X(CALLS4, 8, AB, StaticMember, 4)                                                                        \
    X(CALLS5, 8, AB, StaticMember, 5)                                                                        \
    X(CALLS6, 8, AB, StaticMember, 6)                                                                        \
    X(ARRCOPY, 4, None, Plain, -1)                                                                           \
    X(ARREQ, 4, None, Plain, -1)                                                                             \
    X(SPLIT, 4, None, Plain, -1)                                                                             \
    X(JOIN, 4, None, Plain, -1)                                                                              \
    X(STR2BYTES, 4, None, Plain, -1)                                                                         \
    X(BYTES2STR, 4, None, Plain, -1)                                                                         \
    X(STR2BYTESN, 4, None, Plain, -1)                                                                        \
    X(BYTES2STRN, 4, None, Plain, -1)                                                                        \
    X(LDARR, 8, AB, VarKind, -1)                                                                             \
    X(ARRLEN, 8, AB, VarKind, -1)                                                                            \
    X(DIM, 12, ABK, VarKind, -1)                                                                             \
    X(REDIM, 4, None, Plain, -1)                                                                             \
    X(GETIDX, 8, AB, Plain, -1)                                                                              \
    X(SETIDX, 8, AB, Plain, -1)                                                                              \
    X(GETIDXALL, 8, AB, Plain, -1)                                                                           \
    X(GETI, 12, ABK, InstanceMember, -1)                                                                     \
    X(SETI, 12, ABK, InstanceMember, -1)                                                                     \
    X(CALLI0, 12, ABK, InstanceMember, 0)                                                                    \
    X(CALLI1, 12, ABK, InstanceMember, 1)                                                                    \
    X(CALLI2, 12, ABK, InstanceMember, 2)                                                                    \
    X(CALLI3, 12, ABK, InstanceMember, 3)                                                                    \
    X(CALLI4, 12, ABK, InstanceMember, 4)                                                                    \
    X(CALLI5, 12, ABK, InstanceMember, 5)                                                                    \
    X(CALLI6, 12, ABK, InstanceMember, 6)                                                                    \
    X(WITH, 4, None, Plain, -1)                                                                              \
    X(ENDWITH, 4, None, Plain, -1)                                                                           \
    X(PUSHFUNC, 12, CodeK, Plain, -1)                                                                        \
    X(CALLREF, 12, K, Plain, -1)

// Each row of VOZUR_OPCODES becomes one enumerator after OP_NONE, so an opcode's value equals its
// row's index in kOpcodeTable: PUSHNUM is 1, PUSHSTR 2, and CALL, the fifth row, is 5. The uint8_t
// base makes every opcode fit the single opcode byte.
enum Opcode : uint8_t {
    // Zero is no instruction. OpcodeLookup refuses it, and row 0 of the table is an empty
    // placeholder with length 0, so indexing by opcode needs no subtraction.
    OP_NONE = 0,
// Only the mnemonic is used here, with the OP_ prefix added, so the row PUSHNUM yields OP_PUSHNUM;
// the other four columns are dropped.
#define VOZUR_OPCODE_ENUM(name, length, form, role, args) OP_##name,
    // Moving or inserting a row renumbers every opcode after it. The enum and the table change
    // together because both expand this one list.
    VOZUR_OPCODES(VOZUR_OPCODE_ENUM)
#undef VOZUR_OPCODE_ENUM
        OP_END
};
// OP_END sits one past the last opcode, and OP_NONE is not counted. With 69 rows, OP_END is 70 and
// the count is 69, so the last opcode, CALLREF, is 69, the highest value OpcodeLookup accepts.
constexpr int kOpcodeCount = OP_END - 1;
// Compilation stops here whenever a row is added or removed, so the count stated in this assertion
// has to follow the list.
static_assert(kOpcodeCount == 69);

// How an instruction's bytes after the opcode are used.
enum class OperandForm : uint8_t {
    // In the list, each row's length matches the size given here for its form: every None row is 4
    // and every ABK row is 12. So the length column and the form never disagree.
    None,   // 4 bytes
    // The 8-byte double fills bytes 4-11, which is why both PUSHNUM and CASENUM are 12 bytes long.
    Double, // 12 bytes: double at +4
    // The offset fills bytes 4-7. CALL, ONERROR, JMP and JMPF use this form.
    Code,   // 8 bytes: code offset at +4
    // PUSHSTR and CASESTR take this form; they are the string counterparts of PUSHNUM and CASENUM.
    Const,  // 8 bytes: constant offset at +4
    // A takes bytes 4-5, the same place and width it has in AB and ABK.
    A,      // 8 bytes: A at +4 (bytes 6-7 unused)
    // A and B take two bytes each, and the role column says what they mean. GETIDX, SETIDX and
    // GETIDXALL use this form with Plain, so for them A and B are counts or indexes.
    AB,     // 8 bytes: A at +4, B at +6
    // K has the same two-byte width as A and B. DIM and the GETI, SETI and CALLI rows use this
    // form.
    ABK,    // 12 bytes: A, B, K at +4, +6, +8 (bytes 10-11 unused)
    // Only PUSHFUNC uses this form. The offset takes bytes 4-7, so K starts directly after it.
    CodeK,  // 12 bytes: code offset at +4, K at +8
    // K sits in the same position as in ABK and CodeK. Only CALLREF uses this form.
    K,      // 12 bytes: K at +8 (bytes 4-7 unused)
};

// What an A/B operand means, for the assembler's names and the disassembler's output.
enum class OperandRole : uint8_t {
    // Also given to every row whose form carries no A or B, such as None, Double, Code or K, where
    // the role has nothing to name.
    Plain,         // a count or an index
    // Used by LDELEM, STELEM, LDARR, ARRLEN and DIM. DIM also carries K, which this role leaves
    // unnamed.
    VarKind,       // A = variable kind, B = variable
    // Used only by GETS, SETS and CALLS0 to CALLS6, all in the 8-byte AB form.
    StaticMember,  // A = static class, B = property or method
    // Used only by GETI, SETI and CALLI0 to CALLI6, all 12-byte ABK instructions, which leaves
    // room for the K flag.
    InstanceMember // A = instance class, B = property or method, K = With flag
};

// One row of kOpcodeTable, built from one list row. As a plain aggregate it lets the whole table
// be filled as a constant expression.
struct OpcodeInfo {
    // The mnemonic as written in the list, made by stringizing the macro argument, so OP_JMPF's
    // row carries "JMPF".
    const char* name;
    // The whole instruction, opcode byte and its three empty bytes included. So 4 means no
    // operands and 12 is the widest instruction; only the placeholder row has 0.
    uint8_t length;
    OperandForm form;
    OperandRole role;
    // Only the CALLS and CALLI rows are non-negative, and the digit in each mnemonic matches the
    // value: CALLS0 is 0, and CALLI6 is 6.
    int8_t argCount; // native calls: number of script arguments; -1 otherwise
};

// kOpcodeCount + 1 rows, so that row i describes opcode i, with the placeholder at 0. Being inline
// constexpr, it is one constant table for every file that includes the header.
inline constexpr OpcodeInfo kOpcodeTable[kOpcodeCount + 1] = {
    {"", 0, OperandForm::None, OperandRole::Plain, -1},
#define VOZUR_OPCODE_ROW(name, length, form, role, args)                                                     \
    {#name, length, OperandForm::form, OperandRole::role, args},
    VOZUR_OPCODES(VOZUR_OPCODE_ROW)
#undef VOZUR_OPCODE_ROW
};

// Decodes an opcode byte. Values 1 to kOpcodeCount give their row; 0 and anything above it, up to
// 255, give nullptr, so a reader can reject an unknown byte before using a length. For example, 5
// yields CALL's row with length 8 and form Code, while 70, the value of OP_END, yields nullptr.
inline const OpcodeInfo* OpcodeLookup(uint8_t op) {
    // The range test keeps the index within the 70 rows; a byte such as 200 never reaches the
    // table.
    return (op >= 1 && op <= kOpcodeCount) ? &kOpcodeTable[op] : nullptr;
}
