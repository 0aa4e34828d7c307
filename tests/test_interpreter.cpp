#include "MachineFixture.h"
#include "vm/ImageBuffer.h"
#include "vm/Interpreter.h"
#include "vm/RtHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using InterpreterTest = MachineTest;

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Code that fills global array `arr` (global 0) with one pushed value per element.
std::string FillArray(const std::vector<std::string>& pushes, size_t count) {
    std::string code = "DIM global, arr, " + std::to_string(count) + "\n";
    for (size_t i = 0; i < pushes.size(); ++i)
        code += pushes[i] + "\nPUSHNUM " + std::to_string(i) + "\nSTELEM global, arr\n";
    return code;
}

uint32_t ReadWord(const std::vector<uint8_t>& image, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, image.data() + at, sizeof value);
    return value;
}

std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

TEST_F(InterpreterTest, FirstInstructionReturnEndsTheProgram) {
    EXPECT_EQ(Run("RET 0\n"), kResultEnded);
    EXPECT_EQ(gMachine.errorPending, 0);
    EXPECT_EQ(gMachine.sp, gMachine.base);
    EXPECT_EQ(ctx.out.error.errorRecord, &gErrorRecord);
    EXPECT_EQ(ctx.out.error.traceCount, &gErrorRecord.traceCount);
    EXPECT_EQ(ctx.sp, &gMachine.sp);
    EXPECT_EQ(ctx.stack, gMachine.stack);
    EXPECT_EQ(ctx.stackCapacity, gMachine.stackCap);
}

TEST_F(InterpreterTest, OnlyFalseIsFalseForJmpf) {
    struct Case {
        const char* push;
        bool jumps;
    };
    const Case cases[] = {{"PUSHFALSE", true},
                          {"PUSHTRUE", false},
                          {"PUSHNUM 0", false},
                          {"PUSHSTR \"\"", false},
                          {"PUSHSTR \"0\"", false}};
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(Join({".global taken", c.push, "JMPF yes", "PUSHTRUE", "STGLB taken", "RET 0",
                            "yes:", "PUSHNUM 1", "STGLB taken", "RET 0"})),
                  kResultEnded);
        EXPECT_EQ(Global(0)->type, c.jumps ? VT_NUMBER : VT_TRUE) << c.push;
        EXPECT_EQ(gMachine.sp, gMachine.base) << c.push;
    }
}

TEST_F(InterpreterTest, CaseOpcodesConvertTheSelector) {
    struct Case {
        const char* selector;
        const char* flag;
        const char* test;
        bool set;
    };
    const Case cases[] = {
        {"PUSHSTR \"12\"", "PUSHFALSE", "CASENUM 12", true},
        {"PUSHNUM 12", "PUSHFALSE", "CASENUM 12", true},
        {"PUSHSTR \"abc\"", "PUSHFALSE", "CASENUM 12", false},
        {"PUSHSTR \"abc\"", "PUSHTRUE", "CASENUM 12", true}, // a failed conversion leaves the flag alone
        {"PUSHNUM 12.5", "PUSHFALSE", "CASENUM 12", false},
        {"PUSHFALSE", "PUSHFALSE", "CASENUM 0", false},
        {"PUSHNUM 12", "PUSHFALSE", "CASESTR \"12\"", true},
        {"PUSHSTR \"abc\"", "PUSHFALSE", "CASESTR \"abc\"", true},
        {"PUSHSTR \"ab\"", "PUSHFALSE", "CASESTR \"abc\"", false},
        {"PUSHSTR \"abc\"", "PUSHFALSE", "CASESTR \"ab\"", false},
        {"PUSHFALSE", "PUSHFALSE", "CASEFALSE", true},
        {"PUSHNUM 0", "PUSHFALSE", "CASEFALSE", false},
        {"PUSHNUM 0", "PUSHFALSE", "CASETRUE", true},
        {"PUSHFALSE", "PUSHFALSE", "CASETRUE", false},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(Join({".global flag", c.selector, c.flag, c.test, "STGLB flag", "POPN 1", "RET 0"})),
                  kResultEnded)
            << c.test;
        EXPECT_EQ(Global(0)->type != VT_FALSE, c.set) << c.selector << " " << c.test;
        EXPECT_EQ(gMachine.errorPending, 0) << c.test;
    }
}

TEST_F(InterpreterTest, SoftErrorIsRecordedOnceAndEveryErrorJumps) {
    ASSERT_EQ(Run(Join({".global where",
                        "    CALL f",      // 0
                        "    RET 0",       // 8
                        "f:  ENTER 0",     // 16
                        "    ONERROR h1",  // 24
                        "    PUSHNUM 21",  // 32
                        "    GETIDX 0, 0", // 44: error 8
                        "    PUSHNUM 9",   // 52: not reached
                        "    STGLB where", // 64
                        "h1: PUSHNUM 1",   //
                        "    STGLB where", //
                        "    ONERROR h2",  //
                        "    PUSHTRUE",    //
                        "    CALLREF 0",   // error 20 while 8 is pending
                        "h2: PUSHNUM 2",   //
                        "    STGLB where", //
                        "    CLEARERR",    //
                        "    LEAVE",       //
                        "    RET 0"})),
              kResultEnded);
    EXPECT_EQ(Number(Global(0)), 2);
    EXPECT_EQ(gErrorRecord.code, 8);
    EXPECT_EQ(gErrorRecord.pc, 44);
    EXPECT_EQ(gMachine.errorPending, 0);
    EXPECT_EQ(gErrorRecord.traceCount, 0);
}

TEST_F(InterpreterTest, PendingErrorUnwindsThroughReturnsIntoTheTrace) {
    ASSERT_EQ(Run(Join({".global g",
                        "     ONERROR top",    // 0
                        "     CALL f",         // 8
                        "     PUSHNUM 9",      // 16: not reached
                        "     STGLB g",        // 28
                        "top: RET 0",          // 36
                        "f:   ENTER 0",        // 44
                        "     ONERROR fexit",  // 52
                        "     CALL g1",        // 60
                        "fexit: LEAVE",        // 68
                        "     RET 0",          // 72
                        "g1:  ENTER 0",        // 80
                        "     ONERROR g1exit", // 88
                        "     PUSHTRUE",       // 96
                        "     CALLREF 0",      // 100: error 20
                        "g1exit: LEAVE",       // 112
                        "     RET 0"})),       // 116
              kResultEnded);
    EXPECT_EQ(gMachine.errorPending, 20); // unhandled: the run ends with the error still pending
    EXPECT_EQ(gErrorRecord.code, 20);
    EXPECT_EQ(gErrorRecord.pc, 100);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    ASSERT_EQ(gErrorRecord.traceCount, 3);
    EXPECT_EQ(gErrorRecord.trace[0], 116);
    EXPECT_EQ(gErrorRecord.trace[1], 72);
    EXPECT_EQ(gErrorRecord.trace[2], 36);
}

TEST_F(InterpreterTest, TraceKeepsAtMostFiftyReturns) {
    // rec(n) calls itself down to 0, which fails; 61 nested returns and the top one unwind.
    ASSERT_EQ(Run(Join({"     ONERROR done",  // 0
                        "     PUSHNUM 60",    // 8
                        "     CALL rec",      // 20
                        "done: RET 0",        // 28
                        "rec: ENTER 1",       // 36
                        "     ONERROR rexit", // 44
                        "     LDARG 1",       // 52
                        "     STLOC 1",       // 60
                        "     LDLOC 1",       // 68
                        "     PUSHFALSE",     // 76
                        "     CASENUM 0",     // 80
                        "     JMPF deeper",   // 92
                        "     PUSHTRUE",      // 100
                        "     CALLREF 0",     // 104: error 20 at the bottom
                        "deeper: POPN 1",     // 116
                        "     DECLOC 1",      // 124
                        "     LDLOC 1",       // 132
                        "     CALL rec",      // 140
                        "rexit: LEAVE",       // 148
                        "     RET 1"})),      // 152
              kResultEnded);
    EXPECT_EQ(gErrorRecord.code, 20);
    EXPECT_EQ(gErrorRecord.pc, 104);
    ASSERT_EQ(gErrorRecord.traceCount, kTraceEntries);
    for (int i = 0; i < kTraceEntries; ++i)
        EXPECT_EQ(gErrorRecord.trace[i], 152) << i;
    EXPECT_EQ(gMachine.sp, gMachine.base);
}

TEST_F(InterpreterTest, SplitCutsAtEverySeparator) {
    struct Case {
        const char* text;
        const char* separator;
        int elements;
        int error;
        std::vector<std::string> filled;
    };
    const Case cases[] = {
        {"a,b", ",", 2, 0, {"a", "b"}},
        {"a,b", ",", 1, 11, {"a"}},
        {"a,b,", ",", 3, 0, {"a", "b", ""}},
        {"a,", ",", 1, 11, {"a"}},
        {"a", ",", 0, 11, {}},
        {"a,b", "", 2, 10, {}},
        {"a,,b", ",", 4, 0, {"a", "", "b"}},
        {"one--two", "--", 2, 0, {"one", "two"}},
        {"abc", ",", 2, 0, {"abc"}},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(Join({".global arr", "ONERROR fail", "DIM global, arr, " + std::to_string(c.elements),
                            "PUSHSTR " + Quote(c.separator), "PUSHSTR " + Quote(c.text), "LDARR global, arr",
                            "SPLIT", "RET 0", "fail: POPN 3", "RET 0"})),
                  kResultEnded)
            << c.text;
        EXPECT_EQ(gMachine.errorPending, c.error) << c.text << " into " << c.elements;
        for (int i = 0; i < c.elements; ++i) {
            if (i < static_cast<int>(c.filled.size()))
                EXPECT_EQ(Text(Element(0, i)), c.filled[i]) << c.text << " element " << i;
            else
                EXPECT_EQ(Element(0, i)->type, VT_FALSE) << c.text << " element " << i;
        }
    }
}

TEST_F(InterpreterTest, JoinConcatenatesElementTexts) {
    const std::string half(4096, 'x');
    struct Case {
        std::vector<std::string> elements;
        std::string separator;
        int error;
        std::string joined;
    };
    const Case cases[] = {
        {{"PUSHSTR \"a\"", "PUSHFALSE", "PUSHSTR \"c\""}, "-", 0, "a--c"},
        {{"PUSHNUM 1.5", "PUSHNUM 2"}, ", ", 0, "1.5, 2"},
        {{}, "-", 0, ""},
        {{"PUSHSTR " + Quote(half), "PUSHSTR " + Quote(half)}, "", 0, half + half},
        {{"PUSHSTR " + Quote(half), "PUSHSTR " + Quote(half)}, "-", 2, ""},
        {{"PUSHTRUE"}, "-", 3, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(".global arr\n.global out\nONERROR fail\n" + FillArray(c.elements, c.elements.size()) +
                      Join({"PUSHSTR " + Quote(c.separator), "LDARR global, arr", "JOIN", "STGLB out",
                            "RET 0", "fail: POPN 2", "RET 0"})),
                  kResultEnded);
        EXPECT_EQ(gMachine.errorPending, c.error) << c.joined.size();
        if (c.error == 0) {
            EXPECT_EQ(Text(Global(1)), c.joined);
        }
    }
}

TEST_F(InterpreterTest, TextToBytes) {
    struct Case {
        const char* op;
        const char* text;
        int elements;
        int error;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {"STR2BYTES", "ab", 3, 0, {97, 98, 0}}, {"STR2BYTES", "ab", 2, 15, {}},
        {"STR2BYTES", "\\xff", 2, 0, {255, 0}}, {"STR2BYTESN", "ab", 2, 0, {97, 98}},
        {"STR2BYTESN", "ab", 1, 15, {}},        {"STR2BYTESN", "", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(Join({".global arr", "ONERROR fail", "DIM global, arr, " + std::to_string(c.elements),
                            "PUSHSTR \"" + std::string(c.text) + "\"", "LDARR global, arr", c.op, "RET 0",
                            "fail: POPN 2", "RET 0"})),
                  kResultEnded);
        EXPECT_EQ(gMachine.errorPending, c.error) << c.op << " " << c.text;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(Number(Element(0, static_cast<int>(i))), c.bytes[i]) << c.op << " " << i;
    }
}

TEST_F(InterpreterTest, BytesToText) {
    struct Case {
        const char* op;
        std::vector<std::string> elements;
        int count;
        int error;
        std::string text;
    };
    const Case cases[] = {
        {"BYTES2STR", {"PUSHNUM 104", "PUSHNUM 105", "PUSHNUM 0", "PUSHNUM 120"}, 4, 0, "hi"},
        {"BYTES2STR", {"PUSHSTR \"0x41\"", "PUSHNUM 0"}, 2, 0, "A"},
        {"BYTES2STR", {"PUSHNUM 104", "PUSHNUM 105"}, 2, 16, ""},
        {"BYTES2STR", {"PUSHNUM 300", "PUSHNUM 0"}, 2, 17, ""},
        {"BYTES2STR", {"PUSHSTR \"x\"", "PUSHNUM 0"}, 2, 7, ""},
        {"BYTES2STR", {}, 8193, 2, ""},
        {"BYTES2STRN", {"PUSHNUM 104", "PUSHNUM 0", "PUSHNUM 105"}, 3, 0, std::string("h\0i", 3)},
        {"BYTES2STRN", {"PUSHNUM 104", "PUSHSTR \"x\"", "PUSHNUM 105"}, 3, 0, "h"},
        {"BYTES2STRN", {"PUSHNUM 256"}, 1, 17, ""},
        {"BYTES2STRN", {"PUSHNUM -1"}, 1, 17, ""},
        {"BYTES2STRN", {}, 8192, 0, ""},
        {"BYTES2STRN", {}, 8193, 2, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(".global arr\n.global out\nONERROR fail\n" + FillArray(c.elements, c.count) +
                      Join({"LDARR global, arr", c.op, "STGLB out", "RET 0", "fail: POPN 1", "RET 0"})),
                  kResultEnded);
        EXPECT_EQ(gMachine.errorPending, c.error) << c.op << " of " << c.count;
        if (c.error == 0) {
            EXPECT_EQ(Text(Global(1)), c.text) << c.op;
        }
    }
}

TEST_F(InterpreterTest, ArraysAreSharedCopiedComparedAndResized) {
    ASSERT_EQ(Run(Join({".global a",
                        ".global b",
                        ".global len",
                        ".global elem",
                        ".global eq",
                        ".global idx",
                        ".global all",
                        ".global notarr",
                        "DIM global, a, 3",
                        "PUSHSTR \"x\"",
                        "PUSHNUM 1",
                        "STELEM global, a",
                        "DIM global, b, 3",
                        "LDARR global, a",
                        "LDARR global, b",
                        "ARRCOPY",
                        "LDARR global, a",
                        "LDARR global, b",
                        "ARREQ",
                        "STGLB eq",
                        "PUSHNUM 5",
                        "LDARR global, b",
                        "REDIM",
                        "ARRLEN global, b",
                        "STGLB len",
                        "PUSHNUM 1",
                        "LDELEM global, b",
                        "STGLB elem",
                        "PUSHSTR \"p\"",
                        "PUSHNUM 20",
                        "SETIDX 0, 0",
                        "PUSHNUM 20",
                        "GETIDX 0, 0",
                        "STGLB idx",
                        "GETIDXALL 0, 0",
                        "STGLB all",
                        "ARRLEN global, notarr",
                        "STGLB notarr",
                        "RET 0"})),
              kResultEnded);
    EXPECT_EQ(gMachine.errorPending, 0);
    EXPECT_EQ(Global(4)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(2)), 5);
    EXPECT_EQ(Text(Global(3)), "x");
    EXPECT_EQ(Text(Global(5)), "p");
    EXPECT_EQ(ValueArrayCount(Global(6)), 21);
    EXPECT_EQ(Text(Element(6, 20)), "p");
    EXPECT_EQ(Number(Global(7)), -1);
    EXPECT_EQ(Text(Element(0, 1)), "x"); // the copy is element by element: a keeps its own
}

TEST_F(InterpreterTest, ArrayErrorsJumpAndLeaveTheOperands) {
    struct Case {
        std::string code;
        int error;
        int leftover;
    };
    const Case cases[] = {
        {"DIM global, a, 2\nPUSHNUM 2\nLDELEM global, a", 8, 1},
        {"DIM global, a, 2\nPUSHNUM 5\nPUSHNUM -1\nSTELEM global, a", 8, 1},
        {"DIM global, a, 3\nDIM global, b, 2\nLDARR global, a\nLDARR global, b\nARRCOPY", 9, 2},
        {"DIM global, a, 2\nPUSHNUM 8193\nLDARR global, a\nREDIM", 19, 2},
        {"DIM global, a, 2\nPUSHNUM -1\nLDARR global, a\nREDIM", 19, 2},
        {"DIM global, a, -1", 19, 0},
        {"PUSHNUM 1\nPUSHNUM 21\nSETIDX 0, 0", 8, 1},
        {"PUSHNUM -1\nGETIDX 0, 0", 8, 1},
        {"PUSHSTR \"z\"\nGETIDX 0, 0", 7, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(".global a\n.global b\nONERROR fail\n" + c.code + "\nRET 0\nfail: POPN " +
                      std::to_string(c.leftover) + "\nRET 0\n"),
                  kResultEnded)
            << c.code;
        EXPECT_EQ(gMachine.errorPending, c.error) << c.code;
    }
}

TEST_F(InterpreterTest, CallRefChecksTheArgumentCount) {
    ASSERT_EQ(Run(Join({".global left", ".global got", "ONERROR h", "PUSHNUM 5", "PUSHFUNC f, 1", "CALLREF 1",
                        "PUSHRES", "STGLB got", "PUSHFUNC f, 1", "CALLREF 2", "RET 0", "h: STGLB left",
                        "RET 0", "f: ENTER 0", "LDARG 1", "POPRES", "LEAVE", "RET 1"})),
              kResultEnded);
    EXPECT_EQ(Number(Global(1)), 5);
    EXPECT_EQ(gMachine.errorPending, 20);
    ASSERT_EQ(Global(0)->type, VT_FUNCREF); // the reference stayed on the stack for the handler
    EXPECT_EQ(ValueLow16(Global(0)), 1);
    EXPECT_EQ(gMachine.callDepth, 0);
}

TEST_F(InterpreterTest, BuiltinErrorsAreRaisedAfterTheOperandsArePopped) {
    const char* cases[][2] = {{"PUSHNUM 1\nOP1 99", "67"},
                              {"PUSHNUM 1\nPUSHNUM 2\nOP2 99", "68"},
                              {"PUSHNUM 1\nPUSHNUM 2\nPUSHNUM 3\nOP3 99", "69"}};
    for (const auto& c : cases) {
        SetUp();
        ASSERT_EQ(Run(std::string("ONERROR fail\n") + c[0] + "\nRET 0\nfail: RET 0\n"), kResultEnded) << c[0];
        EXPECT_EQ(gMachine.errorPending, std::stoi(c[1])) << c[0];
    }
}

TEST_F(InterpreterTest, StackResFallsByTwelvePerCell) {
    ASSERT_EQ(
        Run(Join({".global a", ".global b", ".global low", "GETS 0, 101", "STGLB a", "PUSHTRUE", "PUSHTRUE",
                  "GETS 0, 101", "STGLB b", "POPN 2", "GETS 0, 103", "STGLB low", "RET 0"})),
        kResultEnded);
    // Three globals, the two start cells, then the cell GETS pushes: the top is cell 5 at the first read.
    EXPECT_EQ(Number(Global(0)), (gMachine.stackCap - 5) * 12);
    EXPECT_EQ(Number(Global(0)) - Number(Global(1)), 24);
    EXPECT_EQ(Number(Global(2)), Number(Global(1))); // the lowest point was the second read
}

TEST_F(InterpreterTest, SystemPropertiesReadTheMachine) {
    ValueSetInt(&ctx.startArgs[0], 7);
    ValueSetTrue(&ctx.startArgs[1]);
    ValueSetInt(&ctx.startArgs[3], -1);
    struct Case {
        int property;
        ValueType type;
        double number;
    };
    const Case cases[] = {{0, VT_NUMBER, 7},  {1, VT_TRUE, 0},   {2, VT_FALSE, 0},
                          {3, VT_NUMBER, -1}, {4, VT_NUMBER, 0}, {5, VT_NUMBER, 0},
                          {6, VT_NUMBER, 0},  {7, VT_NUMBER, 0}, {100, VT_NUMBER, 768}};
    std::string body;
    for (size_t i = 0; i < std::size(cases); ++i)
        body += ".global g" + std::to_string(i) + "\n";
    body += ".global heap\n.global minheap\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        body += "GETS 0, " + std::to_string(cases[i].property) + "\nSTGLB g" + std::to_string(i) + "\n";
    body += "GETS 0, 102\nSTGLB heap\nGETS 0, 104\nSTGLB minheap\nONERROR fail\nGETS 0, 8\nRET 0\nfail: POPN "
            "1\nRET 0\n";
    ASSERT_EQ(Run(body), kResultEnded);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Global(static_cast<int>(i))->type, cases[i].type) << cases[i].property;
        if (cases[i].type == VT_NUMBER) {
            EXPECT_EQ(Number(Global(static_cast<int>(i))), cases[i].number);
        }
    }
    const int heap = static_cast<int>(std::size(cases));
    EXPECT_EQ(Number(Global(heap)), RtHeapFree());
    EXPECT_EQ(Number(Global(heap + 1)), RtHeapMinFree());
    EXPECT_EQ(gMachine.errorPending, -1); // property 8 does not exist
}

TEST_F(InterpreterTest, SystemMethodsLoadAndIntercept) {
    const std::string fiveOnes = "PUSHNUM 1\nPUSHNUM 1\nPUSHNUM 1\nPUSHNUM 1\nPUSHNUM 1\n";
    struct Case {
        std::string code;
        int32_t result;
        const char* name;
        int error;
        int leftover; // cells a failing call leaves for the handler
    };
    const Case cases[] = {
        {"PUSHNUM 4\nPUSHNUM 3\nPUSHNUM 2\nPUSHSTR \"one\"\nPUSHSTR \"Next\"\nCALLS5 0, 0", kResultLoad,
         "Next", 0, 0},
        {"PUSHSTR \"2:Other.sb3\"\nCALLS1 0, 3", kResultLoadSB3, "2:Other.sb3", 0, 0},
        {"PUSHSTR \"App\"\nCALLS1 0, 4", kResultLoadAPP, "App", 0, 0},
        {"PUSHNUM 1\nCALLS1 0, 3", kResultEnded, nullptr, 18, 1},
        {"PUSHNUM 1\nCALLS1 0, 4", kResultEnded, nullptr, 18, 1},
        {fiveOnes + "CALLS5 0, 0", kResultEnded, nullptr, 18, 5},
        {"PUSHSTR \"out\"\nCALLS1 0, 1", kResultEnded, nullptr, 0, 0}, // print without a debugger
        {"PUSHNUM 1\nCALLS1 0, 9", kResultEnded, nullptr, 0, 0},       // other methods: nothing
        {fiveOnes + "CALLS5 0, 9", kResultEnded, nullptr, 0, 0},
        {"PUSHNUM 1\nPUSHNUM 2\nCALLS2 0, 9", kResultEnded, nullptr, -1, 0}, // reaches the registry
        {"CALLS0 0, 1", kResultEnded, nullptr, -1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run("ONERROR fail\n" + c.code + "\nRET 0\nfail: POPN " + std::to_string(c.leftover) +
                      "\nRET 0\n"),
                  c.result)
            << c.code;
        EXPECT_EQ(gMachine.errorPending, c.error) << c.code;
        if (c.name != nullptr) {
            EXPECT_STREQ(ctx.out.fileName, c.name);
        }
        if (c.result == kResultEnded) {
            EXPECT_EQ(gMachine.sp, gMachine.base) << c.code;
        }
    }
}

TEST_F(InterpreterTest, LoadHandsOverItsArguments) {
    ASSERT_EQ(Run(Join({"PUSHNUM 4", "PUSHNUM 3", "PUSHNUM 2", "PUSHSTR \"one\"", "PUSHSTR \"Next\"",
                        "CALLS5 0, 0", "RET 0"})),
              kResultLoad);
    EXPECT_EQ(Text(&ctx.loadArgs[0]), "one");
    EXPECT_EQ(Number(&ctx.loadArgs[1]), 2);
    EXPECT_EQ(Number(&ctx.loadArgs[2]), 3);
    EXPECT_EQ(Number(&ctx.loadArgs[3]), 4);
    EXPECT_EQ(Text(&gMachine.args[0]), "one");
    EXPECT_EQ(gMachine.sp, gMachine.base + 2); // the five operands are gone, the start cells stay
    EXPECT_EQ(gMachine.exitCode, kResultLoad);
}

TEST_F(InterpreterTest, SystemZeroMethodSetsTheResult) {
    ASSERT_EQ(Run(Join({".global r", "CALLS0 0, 2", "PUSHRES", "STGLB r", "RET 0"})), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_NUMBER);
    EXPECT_EQ(Number(Global(0)), 0);
}

TEST_F(InterpreterTest, NativeFailuresAreRaisedAfterThePops) {
    struct Case {
        const char* code;
        int leftover;
        bool method; // methods clear the result register first
    };
    const Case cases[] = {
        {"GETS 17, 43", 1, false}, // BCR has no property 43
        {"PUSHNUM 1\nSETS 17, 43", 0, false},
        {"PUSHNUM 1\nSETS 0, 4", 0, false},
        {"PUSHNUM 1\nPUSHNUM 2\nCALLS2 59, 9", 0, true}, // OCR has no method 9
        {"PUSHNUM 1\nPUSHNUM 1\nPUSHNUM 1\nPUSHNUM 1\nPUSHNUM 1\nPUSHNUM 1\nCALLS6 59, 9", 0, true},
        {"PUSHSTR \"t\"\nGETI 0, 0, 0", 1, false},
        {"PUSHSTR \"v\"\nPUSHSTR \"t\"\nSETI 0, 0, 0", 0, false},
        {"PUSHNUM 1\nPUSHSTR \"t\"\nCALLI1 0, 0, 0", 0, true},
        {"PUSHSTR \"t\"\nWITH\nPUSHNUM 1\nCALLI1 0, 0, 1", 1, true},
        {"PUSHSTR \"t\"\nWITH\nGETI 0, 0, 1", 1, false},
        {"PUSHSTR \"t\"\nWITH\nPUSHNUM 1\nSETI 0, 0, 1", 1, false},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(std::string(".global r\nONERROR fail\nPUSHNUM 7\nPOPRES\n") + c.code +
                      "\nRET 0\nfail: PUSHRES\nSTGLB r\nPOPN " + std::to_string(c.leftover) + "\nRET 0\n"),
                  kResultEnded)
            << c.code;
        EXPECT_EQ(gMachine.errorPending, -1) << c.code;
        EXPECT_EQ(Global(0)->type, c.method ? VT_FALSE : VT_NUMBER) << c.code;
    }
}

TEST_F(InterpreterTest, FatalErrors) {
    struct Case {
        std::string code;
        int error;
        int32_t pc; // -100: not checked
    };
    const Case cases[] = {
        {"f: CALL f", 60, -100},
        {"POPN 3", 62, 0},
        {"PUSHNUM 1\nRET 0", 63, 12},
        {".global x\nCALL f\nf: LDGLB 4\nRET 0", 64, -100},
        {"LEAVE", 65, 0},
        {".global x\nLEAVE", 65, 0},
        {".bytes 00 00 00 00", 66, 0},
        {".bytes 46 00 00 00", 66, 0},
        {"JMP 100000", 66, 100000},
        {"JMP -4", 66, -4},
        {"PUSHTRUE", 66, 4},                     // runs off the end of the code
        {"PUSHTRUE\n.bytes 01 00 00 00", 66, 4}, // a PUSHNUM that would run past the end
        {"PUSHNUM 0\nLDELEM 3, 0", 66, 12},
        {"DIM arg, 0, 1", 66, 0},
        {"LDLOC 100", 66, 0},
        {"PUSHTRUE\nPUSHTRUE\nLDGLB -1", 66, 8},
        {"LDARG 1", 66, 0},
        {"STGLB 50", 66, 0},
        {"PUSHSTR 5000", 66, 0},
        {"PUSHSTR \"a\"\nPUSHSTR 1", 66, 8}, // inside the constant area but not at a constant
        {"PUSHNUM 1\nPUSHNUM 1\nCASESTR 5000", 66, 24},
        {".global n = 1\nLDARR global, n", 66, 0},
        {"PUSHSTR \"-\"\nPUSHNUM 1\nJOIN", 66, 20},
        {"POPN -1", 66, 0},
        {"ENTER -1", 66, 0},
        {"GETI 1, 0, 1", 66, 0},
        {"PUSHFUNC 100000, 0\nCALLREF 0", 66, 100000},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(c.code + "\n"), kResultFatal) << c.code;
        EXPECT_EQ(gErrorRecord.code, c.error) << c.code;
        EXPECT_EQ(gMachine.errorPending, c.error) << c.code;
        EXPECT_EQ(ctx.out.error.errorRecord, &gErrorRecord);
        if (c.pc != -100) {
            EXPECT_EQ(gErrorRecord.pc, c.pc) << c.code;
        }
    }
}

// Code is checked once when the module is loaded; what the check finds wrong must still only fail when
// (and where) it is reached, and code it finds right must run as it always did, wherever a jump lands.
TEST_F(InterpreterTest, DamagedCodeFailsOnlyWhereItIsReached) {
    struct Case {
        const char* code;
        int32_t result;
        int32_t pc;       // of the fatal error
        ValueType global; // what g holds at the end
    };
    const Case cases[] = {
        // Damage that is jumped over does nothing.
        {"JMP over\n.bytes 00 00 00 00\nPUSHSTR 5000\nPOPN -1\nover: PUSHNUM 2\nSTGLB g", kResultEnded, 0,
         VT_NUMBER},
        // What ran before the damage stays done.
        {"PUSHNUM 1\nSTGLB g\nPUSHSTR 5000", kResultFatal, 20, VT_NUMBER},
        {"PUSHTRUE\nSTGLB g\nLDELEM 7, 0", kResultFatal, 12, VT_TRUE},
        // A jump into the middle of a PUSHNUM whose number's bytes are two PUSHTRUEs runs them.
        {"JMP 12\n.bytes 01 00 00 00 04 00 00 00 04 00 00 00\nPOPN 1\nSTGLB g", kResultEnded, 0, VT_TRUE},
        // A comparison followed by a JMPF whose target is outside the code: only the jump fails.
        {"PUSHNUM 1\nPUSHNUM 2\nOP2 12\nJMPF 100000\nPUSHTRUE\nSTGLB g", kResultEnded, 0, VT_TRUE},
        {"PUSHNUM 2\nPUSHNUM 1\nOP2 12\nJMPF 100000\nPUSHTRUE\nSTGLB g", kResultFatal, 100000, VT_FALSE},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(std::string(".global g\n") + c.code + "\nRET 0\n"), c.result) << c.code;
        EXPECT_EQ(Global(0)->type, c.global) << c.code;
        if (c.result == kResultFatal) {
            EXPECT_EQ(gErrorRecord.code, 66) << c.code;
            EXPECT_EQ(gErrorRecord.pc, c.pc) << c.code;
        }
    }
}

TEST_F(InterpreterTest, ImageChecksBeforeTheStart) {
    // Globals: n (number) at cell 0, s and t (the text "abc") at cells 1 and 2. Constants: "xy" at 0 (its
    // NUL at 4), then "abc" at 5 (text at 7, NUL at 10).
    const std::vector<uint8_t> base = ModuleImage(
        ".global n = 1\n.global s = \"abc\"\n.global t = \"abc\"\nPUSHSTR \"xy\"\nPOPN 1\nRET 0\n");
    const uint32_t vars = ReadWord(base, 20);
    const uint32_t consts = ReadWord(base, 12);
    struct Case {
        const char* what;
        size_t at;
        uint32_t word; // written at `at`
        int status;
        int32_t result;
    };
    const Case cases[] = {
        {"as assembled", 0, ReadWord(base, 0), 0, kResultEnded},
        {"magic", 0, 0x03005857u, -1, 0},
        {"version", 0, 0x03014C57u, -2, 0},
        {"variable size", 24, 13, -3, 0},
        {"variable area past the buffer", 20, 0xFFFFFF00u, -3, 0},
        {"variables too large", 24, 0x7FFFFFF8u, -3, 0},
        {"code above the variables", 4, vars + 4, -3, 0},
        {"unaligned variables", 20, vars + 1, -3, 0},
        {"owned text in a global", vars + 32, 5, -3, 0},
        {"constant text outside the constants", vars + 16, 0x00100000u, -3, 0},
        {"array in a global", vars, VT_ARRAY, -3, 0},
        {"global text without its NUL", consts + 7, 0x78636261u, -3, 0},
        {"constant without its NUL", consts + 1, 0x7A797800u, 0, kResultFatal},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<uint8_t> image = base;
        std::memcpy(image.data() + c.at, &c.word, sizeof c.word);
        EXPECT_EQ(RunImage(image), c.status) << c.what;
        if (c.status != 0) continue;
        EXPECT_EQ(ctx.result, c.result) << c.what;
        if (c.result == kResultEnded) {
            EXPECT_EQ(Text(Global(2)), "abc");
        }
        if (c.result == kResultFatal) {
            EXPECT_EQ(gErrorRecord.code, 66) << c.what;
        }
    }
}

TEST_F(InterpreterTest, StartCellsThatDoNotFitOverflow) {
    std::vector<uint8_t> image = ModuleImage(".global g\nRET 0\n");
    uint32_t cells = 32767 * sizeof(Value); // every cell the stack may have is a global
    std::memcpy(image.data() + 24, &cells, sizeof cells);
    std::memset(ImageBuffer(), 0, kImageBufferBytes);
    EXPECT_EQ(RunImage(image), -3);
    EXPECT_EQ(gErrorRecord.code, 60);
}

TEST_F(InterpreterTest, SingleSteppingAndHalt) {
    ASSERT_EQ(RunImage(ModuleImage("PUSHTRUE\nPUSHTRUE\nPOPN 2\nRET 0\n"), 1), 0);
    EXPECT_EQ(ctx.result, kResultStep);
    EXPECT_EQ(gMachine.pc, 4);
    std::vector<int32_t> pcs;
    ctx.mode = kRunModeContinue;
    while (RunProgram(ImageBuffer(), kImageBufferBytes, &ctx) == 0 && ctx.result == kResultStep)
        pcs.push_back(gMachine.pc);
    EXPECT_EQ(pcs, (std::vector<int32_t>{8, 16}));
    EXPECT_EQ(ctx.result, kResultEnded);

    ctx.mode = kRunModeHalt;
    EXPECT_EQ(RunProgram(ImageBuffer(), kImageBufferBytes, &ctx), 0);
    EXPECT_EQ(ctx.result, kResultHalt);
    EXPECT_EQ(gMachine.exitCode, 65535);
}

TEST_F(InterpreterTest, NativeCodeCallsAScriptFunction) {
    ASSERT_EQ(Run(Join({".global fn",     ".global seen",    ".global failing", "PUSHFUNC twice, 1",
                        "STGLB fn",       "PUSHFUNC bad, 1", "STGLB failing",   "RET 0",
                        "twice: ENTER 0", "LDARG 1",         "STGLB seen",      "PUSHSTR \"done\"",
                        "POPRES",         "LEAVE",           "RET 1",           "bad: ENTER 0",
                        "ONERROR out",    "PUSHTRUE",        "CALLREF 0",       "out: LEAVE",
                        "RET 1"})),
              kResultEnded);
    const int16_t sp = gMachine.sp;
    const int32_t pc = gMachine.pc;
    const int32_t depth = gMachine.callDepth;
    Value arg{};
    ValueSetInt(&arg, 42);
    Value out{};
    EXPECT_EQ(CallScriptFunction1(Global(0), &out, &arg), 0);
    EXPECT_EQ(Text(&out), "done");
    EXPECT_EQ(Number(Global(1)), 42);
    EXPECT_EQ(gMachine.sp, sp);
    EXPECT_EQ(gMachine.pc, pc);
    EXPECT_EQ(gMachine.callDepth, depth);

    // A function that fails under its own handler returns through the sentinel with the error.
    EXPECT_EQ(CallScriptFunction1(Global(2), &out, &arg), 20);
    EXPECT_EQ(gMachine.sp, sp);

    Value twoArguments = *Global(0);
    ValueSetLow16(&twoArguments, 2);
    EXPECT_EQ(CallScriptFunction1(&twoArguments, &out, &arg), 20);
    EXPECT_EQ(CallScriptFunction1(&arg, &out, &arg), 20);
    EXPECT_EQ(gMachine.sp, sp);
    ValueRelease(&out);
}

// Found by the interpreter fuzz target (a timeout: the input cost 2.6 CPU seconds): an image whose code
// is its constant bytes. SETS fails, the error handler (offset 0 at the start) runs the code again, and
// DIM gives local 0 a new array of 16,580 elements each round. Every replaced array must go back to the
// heap: once the loop runs, the free space is the same at the same point of every round, and the free
// list stays intact.
TEST_F(InterpreterTest, ReplacingALargeArrayInALoopFreesTheOldOne) {
    const std::vector<uint8_t> image = {
        'W', 'L', 0x00, 0x03, 28, 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 0,
        // GETS 0, 101 / DIM local, 0, 16580 / SETS 16, 0 (static 16 is no class: it always fails) / a
        // byte that is no instruction, then padding
        0x21, 0x6e, 0x65, 0x00, 0x00, 0x00, 0x65, 0x00, 0x34, 0x6e, 0x65, 0x65, 0x00, 0x00, 0x00, 0x00, 0xc4,
        0x40, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0xd6, 0x00, 0x00, 0x00};
    ASSERT_EQ(RunImage(image, 1), 0);
    std::vector<std::pair<int32_t, uint32_t>> afterStep; // pc and free heap bytes after each step
    for (int step = 0; step < 400 && ctx.result == kResultStep; ++step) {
        ctx.mode = kRunModeContinue;
        ASSERT_EQ(RunProgram(ImageBuffer(), kImageBufferBytes, &ctx), 0);
        afterStep.push_back({*ctx.pc, RtHeapFree()});
    }
    ASSERT_EQ(afterStep.size(), 400u) << "the loop ended";
    EXPECT_TRUE(RtHeapIsConsistent());
    int rounds = 0;
    for (size_t i = 100; i < afterStep.size(); ++i) {
        if (afterStep[i].first != afterStep[99].first) continue;
        EXPECT_EQ(afterStep[i].second, afterStep[99].second) << "step " << i;
        ++rounds;
    }
    EXPECT_GT(rounds, 10);
    // Exactly one array is held: not none, and not a second one that was never freed.
    const uint32_t arrayBytes = 16580 * sizeof(Value);
    EXPECT_LT(afterStep[99].second, kRuntimeHeapBytes - arrayBytes);
    EXPECT_GT(afterStep[99].second, kRuntimeHeapBytes - 2 * arrayBytes);
}

// Loops and calls run some short sequences as one (a local compared with a number and a conditional
// jump, a local incremented and a jump back, alone or with the loop's test, arithmetic on locals, an
// element loaded at a local index, an element combined with a local, a call to an ENTER, LEAVE before
// RET, a local stored at a local index).
// Each must leave what its instructions leave one by one, fall back to them whenever an operand is not
// a plain number or the stack is short, and still run as single instructions when a jump lands inside.
// The fixture also runs every case single-stepped and compares.
TEST_F(InterpreterTest, FusedSequencesMeanTheirInstructions) {
    struct Case {
        const char* code;
        const char* expected; // what g holds, written out: a number or a quoted text
        int error;            // pending at the end, raised at pc
        int32_t pc;
    };
    const Case cases[] = {
        // Sum of 0 .. 4: compare and jump, add two locals into a third, increment and jump back.
        {"PUSHNUM 0\nSTLOC 1\nPUSHNUM 0\nSTLOC 2\ntop: LDLOC 1\nPUSHNUM 5\nOP2 12\nJMPF done\nLDLOC 2\n"
         "LDLOC 1\nOP2 3\nSTLOC 2\nINCLOC 1\nJMP top\ndone: LDLOC 2\nSTGLB g",
         "10", 0, 0},
        // A jump to the constant of a compare-and-jump compares what is already on the stack (7 < 5).
        {"PUSHNUM 7\nJMP mid\nLDLOC 1\nmid: PUSHNUM 5\nOP2 12\nJMPF big\nPUSHNUM 1\nSTGLB g\nJMP out\n"
         "big: PUSHNUM 2\nSTGLB g\nout:",
         "2", 0, 0},
        // A text compared with a number fails at the comparison, not at the load.
        {"PUSHSTR \"x\"\nSTLOC 1\nLDLOC 1\nPUSHNUM 5\nOP2 12\nJMPF out\nout:", "False", 7, 52},
        {"PUSHNUM 4\nSTLOC 1\nLDLOC 1\nPUSHNUM 3\nOP2 5\nSTGLB g", "12", 0, 0},
        {"PUSHNUM 6\nCALL dec\nPUSHRES\nSTGLB g\nJMP out\ndec: ENTER 0\nLDARG 1\nPUSHNUM 1\nOP2 4\nPOPRES\n"
         "LEAVE\nRET 1\nout:",
         "5", 0, 0},
        {"PUSHNUM 3\nSTLOC 1\nDECLOC 1\nJMP out\nout: LDLOC 1\nSTGLB g", "2", 0, 0},
        // A number stored over an owned text; texts, which + refuses, fail at the addition.
        {"PUSHSTR \"ab\"\nPUSHSTR \"cd\"\nOP2 15\nSTLOC 3\nPUSHNUM 2\nSTLOC 1\nPUSHNUM 5\nSTLOC 2\nLDLOC 1\n"
         "LDLOC 2\nOP2 4\nSTLOC 3\nLDLOC 3\nSTGLB g",
         "-3", 0, 0},
        {"PUSHSTR \"a\"\nSTLOC 1\nPUSHSTR \"b\"\nSTLOC 2\nLDLOC 1\nLDLOC 2\nOP2 3\nSTLOC 3\nLDLOC 3\nSTGLB g",
         "False", 7, 64},
        // Elements at a local index: a number, an owned text, one past the end.
        {"DIM global, a, 3\nPUSHNUM 9\nPUSHNUM 2\nSTELEM global, a\nPUSHNUM 2.4\nSTLOC 1\nLDLOC 1\n"
         "LDELEM global, a\nSTGLB g",
         "9", 0, 0},
        {"DIM global, a, 2\nPUSHSTR \"q\"\nPUSHSTR \"r\"\nOP2 15\nPUSHNUM 1\nSTELEM global, a\nPUSHNUM 1\n"
         "STLOC 1\nLDLOC 1\nLDELEM global, a\nSTGLB g",
         "\"qr\"", 0, 0},
        {"DIM global, a, 3\nPUSHNUM 3\nSTLOC 1\nLDLOC 1\nLDELEM global, a", "False", 8, 56},
        // A local stored at a local index, over nothing and over an owned text; read back (the first
        // pushes take the stack to the depth the store passes through).
        {"PUSHTRUE\nPUSHTRUE\nPOPN 2\nDIM global, a, 3\nPUSHNUM 7\nSTLOC 1\nPUSHNUM 1\nSTLOC 2\nLDLOC 1\nLDLOC 2\nSTELEM global, a\n"
         "PUSHNUM 1\nLDELEM global, a\nSTGLB g",
         "7", 0, 0},
        {"DIM global, a, 3\nPUSHSTR \"s\"\nPUSHSTR \"t\"\nOP2 15\nPUSHNUM 1\nSTELEM global, a\nPUSHNUM 7\n"
         "STLOC 1\nPUSHNUM 1\nSTLOC 2\nLDLOC 1\nLDLOC 2\nSTELEM global, a\nPUSHNUM 1\nLDELEM global, a\n"
         "STGLB g",
         "7", 0, 0},
        // An element at a local index taken from a local, then a text element that - refuses.
        {"DIM global, a, 3\nPUSHNUM 5\nPUSHNUM 2\nSTELEM global, a\nPUSHNUM 10\nSTLOC 1\nPUSHNUM 2\nSTLOC 2\n"
         "LDLOC 1\nLDLOC 2\nLDELEM global, a\nOP2 4\nSTLOC 3\nLDLOC 3\nSTGLB g",
         "5", 0, 0},
        {"DIM global, a, 3\nPUSHSTR \"t\"\nPUSHNUM 2\nSTELEM global, a\nPUSHNUM 10\nSTLOC 1\nPUSHNUM 2\n"
         "STLOC 2\nLDLOC 1\nLDLOC 2\nLDELEM global, a\nOP2 4\nSTLOC 3\nLDLOC 3\nSTGLB g",
         "False", 7, 120},
        // Counted loops over arrays (a step with its jump back to the test of the same local, a local
        // stored at a local index, an element added to a local), the stack first taken two cells deeper
        // as a loop's later rounds find it: a global array filled and summed; the same summing one
        // element too far, failing at the element's load in the last round; the same with a text
        // element that - refuses in the third round; a local array multiplied counting down; an array
        // passed as an argument.
        {"PUSHTRUE\nPUSHTRUE\nPOPN 2\nDIM global, a, 4\nPUSHNUM 0\nSTLOC 1\nfill: LDLOC 1\nPUSHNUM 4\n"
         "OP2 12\nJMPF filled\nLDLOC 1\nLDLOC 1\nSTELEM global, a\nINCLOC 1\nJMP fill\nfilled: PUSHNUM 0\n"
         "STLOC 2\nPUSHNUM 0\nSTLOC 1\nsum: LDLOC 1\nPUSHNUM 4\nOP2 12\nJMPF done\nLDLOC 2\nLDLOC 1\n"
         "LDELEM global, a\nOP2 3\nSTLOC 2\nINCLOC 1\nJMP sum\ndone: LDLOC 2\nSTGLB g",
         "6", 0, 0},
        {"PUSHTRUE\nPUSHTRUE\nPOPN 2\nDIM global, a, 4\nPUSHNUM 0\nSTLOC 1\nfill: LDLOC 1\nPUSHNUM 4\n"
         "OP2 12\nJMPF filled\nLDLOC 1\nLDLOC 1\nSTELEM global, a\nINCLOC 1\nJMP fill\nfilled: PUSHNUM 0\n"
         "STLOC 2\nPUSHNUM 0\nSTLOC 1\nsum: LDLOC 1\nPUSHNUM 5\nOP2 12\nJMPF done\nLDLOC 2\nLDLOC 1\n"
         "LDELEM global, a\nOP2 3\nSTLOC 2\nINCLOC 1\nJMP sum\ndone: LDLOC 2\nSTGLB g",
         "False", 8, 232},
        {"PUSHTRUE\nPUSHTRUE\nPOPN 2\nDIM global, a, 4\nPUSHNUM 0\nSTLOC 1\nfill: LDLOC 1\nPUSHNUM 4\n"
         "OP2 12\nJMPF filled\nLDLOC 1\nLDLOC 1\nSTELEM global, a\nINCLOC 1\nJMP fill\nfilled: PUSHNUM 0\n"
         "STLOC 2\nPUSHSTR \"t\"\nPUSHNUM 2\nSTELEM global, a\nPUSHNUM 0\nSTLOC 1\nsum: LDLOC 1\nPUSHNUM 4\n"
         "OP2 12\nJMPF done\nLDLOC 2\nLDLOC 1\nLDELEM global, a\nOP2 4\nSTLOC 2\nINCLOC 1\nJMP sum\n"
         "done: LDLOC 2\nSTGLB g",
         "False", 7, 268},
        {"PUSHTRUE\nPUSHTRUE\nPOPN 2\nDIM local, 3, 3\nPUSHNUM 2\nPUSHNUM 0\nSTELEM local, 3\nPUSHNUM 3\n"
         "PUSHNUM 1\nSTELEM local, 3\nPUSHNUM 4\nPUSHNUM 2\nSTELEM local, 3\nPUSHNUM 1\nSTLOC 2\nPUSHNUM 2\n"
         "STLOC 1\ntop: LDLOC 1\nPUSHNUM 0\nOP2 11\nJMPF done\nLDLOC 2\nLDLOC 1\nLDELEM local, 3\nOP2 5\n"
         "STLOC 2\nDECLOC 1\nJMP top\ndone: LDLOC 2\nSTGLB g",
         "24", 0, 0},
        {"DIM global, a, 3\nPUSHNUM 1\nPUSHNUM 0\nSTELEM global, a\nPUSHNUM 7\nPUSHNUM 1\nSTELEM global, a\n"
         "PUSHNUM 2\nPUSHNUM 2\nSTELEM global, a\nLDARR global, a\nCALL f\nPUSHRES\nSTGLB g\nJMP out\n"
         "f: ENTER 2\nPUSHTRUE\nPUSHTRUE\nPOPN 2\nPUSHNUM 0\nSTLOC 1\nPUSHNUM 0\nSTLOC 2\ntop: LDLOC 1\n"
         "PUSHNUM 3\nOP2 12\nJMPF done\nLDLOC 2\nLDLOC 1\nLDELEM arg, 1\nOP2 3\nSTLOC 2\nINCLOC 1\nJMP top\n"
         "done: LDLOC 2\nPOPRES\nLEAVE\nRET 1\nout:",
         "10", 0, 0},
        // A sum stored into the loop's own index before its step: the step must see the new index.
        {"PUSHTRUE\nPUSHTRUE\nPOPN 2\nDIM global, a, 6\nPUSHNUM 1\nPUSHNUM 0\nSTELEM global, a\nPUSHNUM 3\n"
         "PUSHNUM 2\nSTELEM global, a\nPUSHNUM 5\nPUSHNUM 4\nSTELEM global, a\nPUSHNUM 0\nSTLOC 2\nPUSHNUM 0\n"
         "STLOC 1\ntop: LDLOC 1\nPUSHNUM 5\nOP2 12\nJMPF done\nLDLOC 2\nLDLOC 1\nLDELEM global, a\nOP2 3\n"
         "STLOC 1\nINCLOC 1\nJMP top\ndone: LDLOC 1\nSTGLB g",
         "6", 0, 0},
        // Calls through references: to an ENTER, to code without one, and with the wrong arity (raised at
        // the CALLREF).
        {"PUSHNUM 4\nPUSHFUNC f, 1\nCALLREF 1\nPUSHRES\nSTGLB g\nJMP out\nf: ENTER 1\nLDARG 1\nPUSHNUM 2\n"
         "OP2 5\nSTLOC 1\nLDLOC 1\nPOPRES\nLEAVE\nRET 1\nout:",
         "8", 0, 0},
        {"PUSHFUNC h, 0\nCALLREF 0\nPUSHRES\nSTGLB g\nJMP out\nh: PUSHNUM 3\nPOPRES\nRET 0\nout:", "3", 0, 0},
        {"PUSHNUM 4\nPUSHFUNC f, 2\nCALLREF 1\nPUSHRES\nSTGLB g\nJMP out\nf: ENTER 0\nLEAVE\nRET 2\nout:",
         "False", 20, 40},
        // A function's value moved into the result register as it returns: an owned text, and a number
        // over an owned text left there by the call before.
        {"CALL t\nPUSHRES\nSTGLB g\nJMP out\nt: ENTER 0\nPUSHSTR \"a\"\nPUSHSTR \"b\"\nOP2 15\nPOPRES\n"
         "LEAVE\nRET 0\nout:",
         "\"ab\"", 0, 0},
        {"CALL t\nCALL n\nPUSHRES\nSTGLB g\nJMP out\nt: ENTER 0\nPUSHSTR \"a\"\nPUSHSTR \"b\"\nOP2 15\n"
         "POPRES\nLEAVE\nRET 0\nn: ENTER 0\nPUSHNUM 5\nPOPRES\nLEAVE\nRET 0\nout:",
         "5", 0, 0},
        // A return gives the caller's error handler back: the failure after it goes to `fail`.
        {"CALL f\nPUSHSTR \"x\"\nPUSHNUM 1\nOP2 4\nJMP out\nf: ENTER 1\nONERROR other\nLEAVE\nRET 0\n"
         "other: PUSHNUM 1\nSTGLB g\nLEAVE\nRET 0\nout:",
         "False", 7, 44},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Run(std::string(".global g\n.global a\nONERROR fail\nENTER 3\n") + c.code +
                      "\nLEAVE\nRET 0\nfail: LEAVE\nRET 0\n"),
                  kResultEnded)
            << c.code;
        const Value* g = Global(0);
        std::string got = g->type == VT_NUMBER   ? std::to_string(static_cast<int>(Number(g)))
                          : g->type == VT_STRING ? "\"" + Text(g) + "\""
                          : g->type == VT_FALSE  ? "False"
                                                 : "type " + std::to_string(g->type);
        EXPECT_EQ(got, c.expected) << c.code;
        EXPECT_EQ(gMachine.errorPending, c.error) << c.code;
        if (c.error != 0) {
            EXPECT_EQ(gErrorRecord.pc, c.pc) << c.code;
        }
    }
}

TEST_F(InterpreterTest, FusedSequencesCountTheirDepthAndOverflowWhereTheSingleOnesWould) {
    // The lowest free stack after a compare-and-jump counts the two cells it pushed and popped.
    ASSERT_EQ(Run(".global low\nENTER 1\nPUSHNUM 1\nSTLOC 1\nLDLOC 1\nPUSHNUM 5\nOP2 12\nJMPF out\nout: "
                  "GETS 0, 103\nSTGLB low\nLEAVE\nRET 0\n"),
              kResultEnded);
    // One global, the two start cells, the frame marker and the local: the top is cell 4, and the
    // comparison took it to 6.
    EXPECT_EQ(Number(Global(0)), (gMachine.stackCap - 6) * 12);

    // Room for one more cell only: the load runs, the constant's push overflows at its own pc.
    SetUp();
    const int locals = 32767 - 4; // no globals: the start cells are 0 and 1, the frame marker 2
    ASSERT_EQ(Run("ENTER " + std::to_string(locals) + "\nLDLOC 1\nPUSHNUM 5\nOP2 12\nJMPF 0\nRET 0\n"),
              kResultFatal);
    ASSERT_EQ(gMachine.stackCap, 32767);
    EXPECT_EQ(gErrorRecord.code, 60);
    EXPECT_EQ(gErrorRecord.pc, 16);

    // A call whose ENTER does not fit: the call's cells are pushed, the ENTER fails at its own pc.
    SetUp();
    ASSERT_EQ(Run("CALL f\nRET 0\nf: ENTER " + std::to_string(32767 - 4) + "\nLEAVE\nRET 0\n"), kResultFatal);
    EXPECT_EQ(gErrorRecord.code, 60);
    EXPECT_EQ(gErrorRecord.pc, 16);
    EXPECT_EQ(gMachine.callDepth, 1);
}

// The stack is not cleared when a program starts: whatever a module or an earlier program left in the
// buffer beyond the image must still read as empty cells (locals that were never stored, pushes).
TEST_F(InterpreterTest, LeftoversInTheBufferReadAsEmptyCells) {
    const std::vector<uint8_t> image = ModuleImage(
        ".global a\n.global b\nENTER 40\nLDLOC 40\nSTGLB a\nCALL f\nLEAVE\nRET 0\n"
        "f: ENTER 2000\nLDLOC 1999\nSTGLB b\nLEAVE\nRET 0\n");
    for (int round = 0; round < 2; ++round) {
        SetUp();
        std::memset(ImageBuffer() + image.size(), 0xA5, kImageBufferBytes - image.size());
        ASSERT_EQ(RunImage(image), 0);
        ASSERT_EQ(ctx.result, kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_FALSE);
        EXPECT_EQ(Global(1)->type, VT_FALSE);
        Value empty{};
        for (int i = gMachine.sp + 1; i <= gMachine.spMax; ++i)
            ASSERT_EQ(std::memcmp(&gMachine.stack[i], &empty, sizeof empty), 0) << "cell " << i;
    }
}
