// Built-in operators reached through OP1, OP2 and OP3 in running programs: operand order on the
// stack, results pushed, and failures raised as soft errors with the operands already popped.
#include "MachineFixture.h"

using namespace testing_support;

namespace {

class BuiltinProgramTest : public MachineTest {};

struct Case {
    const char* name;
    const char* operands; // pushes, deepest first
    const char* op;       // the OPn line
    int error;            // 0: the result is stored in global 0
    const char* expect;   // the result's text (numbers printed as the machine prints them)
};

} // namespace

TEST_F(BuiltinProgramTest, OperatorsTakeTheirOperandsDeepestFirst) {
    const Case cases[] = {
        {"converted add", "PUSHSTR \"10\"\n    PUSHSTR \"5\"", "OP2 3", 0, "15"},
        {"subtract order", "PUSHNUM 10\n    PUSHNUM 4", "OP2 4", 0, "6"},
        {"concatenate", "PUSHSTR \"ab\"\n    PUSHNUM 1.5", "OP2 15", 0, "ab1.5"},
        {"remainder sign", "PUSHNUM -7\n    PUSHNUM 3", "OP2 7", 0, "-1"},
        {"middle", "PUSHSTR \"abcdef\"\n    PUSHNUM 2\n    PUSHNUM 10", "OP3 19", 0, "cdef"},
        {"find from", "PUSHSTR \"abcb\"\n    PUSHSTR \"b\"\n    PUSHNUM 2", "OP3 36", 0, "3"},
        {"find backwards", "PUSHSTR \"abcb\"\n    PUSHSTR \"cb\"\n    PUSHNUM 3", "OP3 37", 0, "3"},
        {"wildcard", "PUSHSTR \"abbc\"\n    PUSHSTR \"a!c\"", "OP2 30", 0, "<true>"},
        {"regex match", "PUSHSTR \"aab\"\n    PUSHSTR \"a+b\"", "OP2 31", 0, "<true>"},
        {"regex extract", "PUSHSTR \"ab123cd\"\n    PUSHSTR \"[0-9]+\"", "OP2 38", 0, "123"},
        {"hex text", "PUSHNUM 255\n    PUSHTRUE", "OP2 39", 0, "0xFF"},
        {"length", "PUSHSTR \"\xe3\x81\x82\"", "OP1 14", 0, "2"}, // one two-byte character
        {"divide by zero", "PUSHNUM 1\n    PUSHNUM 0", "OP2 6", 1, nullptr},
        {"repeat too long", "PUSHSTR \"ab\"\n    PUSHNUM 4097", "OP2 16", 2, nullptr},
        {"not a number", "PUSHSTR \"1a\"", "OP1 1", 7, nullptr},
        {"malformed wildcard", "PUSHSTR \"5\"\n    PUSHSTR \"[09]\"", "OP2 30", 12, nullptr},
        {"malformed regex", "PUSHSTR \"ab\"\n    PUSHSTR \"(ab\"", "OP2 31", 13, nullptr},
        {"unassigned one", "PUSHNUM 1", "OP1 99", 67, nullptr},
        {"unassigned two", "PUSHNUM 1\n    PUSHNUM 2", "OP2 99", 68, nullptr},
        {"unassigned three", "PUSHNUM 1\n    PUSHNUM 2\n    PUSHNUM 3", "OP3 99", 69, nullptr},
    };
    for (const Case& c : cases) {
        // The handler stores the stack depth it finds: the operands are gone, nothing was pushed.
        std::string body = ".global result\n.global depth\n    ONERROR failed\n    " +
                           std::string(c.operands) + "\n    " + c.op +
                           "\n    STGLB result\n    RET 0\nfailed:\n    GETS System.stack_res\n"
                           "    STGLB depth\n    RET 0\n";
        SetUp();
        ASSERT_EQ(Run(body), kResultEnded) << c.name;
        EXPECT_EQ(gErrorRecord.code, c.error) << c.name;
        if (c.error != 0) {
            // At the handler only the two start cells are above the globals: stack_res says so.
            double expected = (gMachine.stackCap - (gMachine.base + 2 + 1)) * 12.0;
            EXPECT_EQ(Number(Global(1)), expected) << c.name;
            continue;
        }
        const Value* result = Global(0);
        std::string text = result->type == VT_TRUE ? "<true>" : result->type == VT_FALSE ? "<false>" : "";
        if (text.empty()) {
            const char* printed = nullptr;
            ASSERT_EQ(ValueToString(0, result, &printed), 0) << c.name;
            text = printed;
        }
        EXPECT_EQ(text, c.expect) << c.name;
    }
}
