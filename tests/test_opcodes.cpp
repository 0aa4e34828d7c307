#include "vm/Opcodes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// The length of every instruction follows from its operand form; a typo in either column
// would desynchronise the interpreter, the assembler and the disassembler at once.
TEST(OpcodeTable, LengthsMatchOperandForms) {
    std::set<std::string> names;
    for (int op = 1; op <= kOpcodeCount; ++op) {
        const OpcodeInfo& info = kOpcodeTable[op];
        int expected = 0;
        switch (info.form) {
        case OperandForm::None: expected = 4; break;
        case OperandForm::Code:
        case OperandForm::Const:
        case OperandForm::A:
        case OperandForm::AB: expected = 8; break;
        case OperandForm::Double:
        case OperandForm::ABK:
        case OperandForm::CodeK:
        case OperandForm::K: expected = 12; break;
        }
        EXPECT_EQ(info.length, expected) << info.name;
        EXPECT_TRUE(names.insert(info.name).second) << "duplicate name " << info.name;
    }
    EXPECT_EQ(OpcodeLookup(0), nullptr);
    EXPECT_EQ(OpcodeLookup(70), nullptr);
    EXPECT_STREQ(OpcodeLookup(69)->name, "CALLREF");
    EXPECT_EQ(OpcodeLookup(OP_DIM)->length, 12);
}
