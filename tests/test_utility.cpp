// Utility through programs: CRCs, dates, full-width text, sorting, multibyte checks, hexadecimal
// text, user characters, starting programs and the event-trace setting.
#include "MachineFixture.h"
#include "ScriptCalls.h"
#include "TestFiles.h"
#include "device/Crc.h"
#include "device/Utility.h"
#include "host/ObjectLifecycle.h"
#include "platform/emulator.h"
#include "runtime/Events.h"
#include "ui/ScreenFont.h"
#include "vm/ErrorDetail.h"
#include "zivov.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

class UtilityTest : public MachineTest {
  protected:
    // Each test starts from a cleared Utility state and a cleared zivov platform, so faults,
    // recorded calls and user characters from one test do not reach the next.
    void SetUp() override {
        MachineTest::SetUp();
        ResetUtility();
        zivov::Reset();
    }
    // Undoes what single tests change: injected faults, the power-off handler and the screen font
    // size code, which the SetGaiji test switches away from 1.
    void TearDown() override {
        zivov::ClearFaults();
        zivov::SetPowerOffHandler({});
        SetScreenFontSizeCode(1);
    }
    // Runs body under the error handler; fails the test unless the program ended.
    void RunBody(const std::string& body) { ASSERT_EQ(Run(WithErrorHandler(body)), kResultEnded) << body; }
    // The tests read global 0 as the error number the handler records, so False there means no
    // error was raised.
    static bool NothingFailed() { return Global(0)->type == VT_FALSE; }
    static std::string Utf8(const Value* v) {
        // Program texts are code page 932, so a result is turned into UTF-8 for comparison; text
        // that does not convert yields a placeholder that no expected string matches.
        return zivov::Cp932ToUtf8(Text(v)).value_or("<not code page 932>");
    }
};

// ---- CRC ----

// The per-byte rules of each kind, written out bit by bit; the class computes them from tables.
uint32_t ReferenceCrc(int kind, uint32_t crc, const std::vector<uint8_t>& data) {
    // Picks the polynomial index from the tens digit: 11 and 12 give 0, 21 and 22 give 1, 31 and
    // 32 give 2, 41 and 42 give 3. Kinds 0, 1 and 2 fall to index 3 but never read the tables.
    const int p = kind / 10 == 1 ? 0 : kind / 10 == 2 ? 1 : kind / 10 == 3 ? 2 : 3;
    const uint32_t normal[] = {0x8005, 0x8021, 0x1021, 0x8408};
    const uint32_t reflected[] = {0xA001, 0x8401, 0x8408, 0x1021};
    for (uint8_t byte : data) {
        uint32_t b = byte;
        if (kind == 0) {
            // Kind 0 folds a whole byte at once with shifts and XORs instead of looping over its
            // eight bits.
            uint32_t x = (b ^ crc ^ ((b ^ crc) << 4)) & 0xFF;
            crc = (((crc >> 8) | (x << 8)) ^ (x >> 4) ^ (x << 3)) & 0xFFFF;
        } else if (kind == 1) {
            crc ^= b;
            for (int i = 0; i < 8; ++i)
                crc = (crc & 1) ? (crc ^ 0x14002) >> 1 : crc >> 1;
        } else if (kind == 2) {
            crc ^= b;
            for (int i = 0; i < 8; ++i)
                crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        } else if (kind % 10 == 1) {
            crc ^= b << 8;
            for (int i = 0; i < 8; ++i)
                crc = ((crc & 0x8000) ? (crc << 1) ^ normal[p] : crc << 1) & 0xFFFF;
        } else {
            // Other kinds feed the byte in low bit first: the low bit of byte XOR crc decides
            // whether the reflected polynomial is applied after the shift.
            for (int i = 0; i < 8; ++i) {
                uint32_t t = b ^ crc;
                crc >>= 1;
                if (t & 1) crc ^= reflected[p];
                b >>= 1;
            }
        }
    }
    return crc;
}

TEST(Crc, EveryKindsTableGivesWhatItsBitRuleGives) {
    // A fixed seed gives the same data on every run, so a failure can be reproduced.
    std::mt19937 random(18);
    for (int kind : {0, 1, 2, 11, 21, 31, 41, 12, 22, 32, 42}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(CrcKindKnown(kind));
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> data(random() % 64);
            for (uint8_t& b : data)
                b = static_cast<uint8_t>(random());
            // Only kind 2 keeps a full 32-bit register; the 16-bit kinds get an initial value
            // masked to 16 bits.
            uint32_t initial = kind == 2 ? random() : random() & 0xFFFF;
            EXPECT_EQ(CrcUpdate(kind, initial, data.data(), data.size()), ReferenceCrc(kind, initial, data));
        }
    }
    // These numbers name no kind and must be rejected, including 3 and 13, which sit next to valid
    // kinds.
    for (int kind : {-1, 3, 5, 13, 51})
        EXPECT_FALSE(CrcKindKnown(kind)) << kind;
}

TEST_F(UtilityTest, CalcCrcOfTheCheckString) {
    struct Case {
        int kind;
        const char* initial;
        bool invert;
        const char* crc;
    };
    // Each case runs over the hexadecimal form of the nine bytes "123456789", the same data the
    // raw call below passes as plain text.
    const Case cases[] = {
        {2, "FFFFFFFF", true, "CBF43926"}, // the standard 32-bit CRC
        {31, "FFFF", false, "29B1"},       // CCITT, high bit first
        {1, "0000", false, "BB3D"},        // 0xA001 reflected
        {12, "ffff", false, "4B37"},       // the same polynomial, bit by bit, from all ones
        {0, "0000", false, "2189"},        // reflected CCITT
        {0, "FFFF", true, "906E"},         // ... from all ones, inverted
        {32, "0000", false, "2189"},       // reflected CCITT, bit by bit
        {11, "0000", false, "FEE8"},       // 0x8005, high bit first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Arguments are the initial value as hex text, the data as hex text, the data length in
        // bytes, the kind and whether to invert the result.
        RunBody(".global crc\n" + StaticCall("Utility.CalcCRC_HEX",
                                             {Str(c.initial), Str("313233343536373839"), "PUSHNUM 9",
                                              Num(c.kind), c.invert ? "PUSHTRUE" : "PUSHFALSE"},
                                             "crc"));
        EXPECT_TRUE(NothingFailed());
        EXPECT_EQ(Text(Global(1)), c.crc);
    }
    // The raw form: initial value and result as bytes, high byte first.
    RunBody(".global crc\n" +
            StaticCall("Utility.CalcCRC",
                       {Str("\\xFF\\xFF\\xFF\\xFF"), Str("123456789"), "PUSHNUM 9", "PUSHNUM 2", "PUSHTRUE"},
                       "crc"));
    EXPECT_EQ(Text(Global(1)), std::string("\xCB\xF4\x39\x26", 4));
    // Only the first four bytes of "1234xyz" count because the length argument is 4, and no
    // inversion is asked for.
    RunBody(".global crc\n" +
            StaticCall("Utility.CalcCRC",
                       {Str("\\xFF\\xFF"), Str("1234xyz"), "PUSHNUM 4", "PUSHNUM 31", "PUSHFALSE"}, "crc"));
    std::vector<uint8_t> four = {'1', '2', '3', '4'};
    // The expected bytes come from the reference rule on "1234" from 0xFFFF, split into high byte
    // then low byte.
    uint32_t expected = ReferenceCrc(31, 0xFFFF, four);
    EXPECT_EQ(Text(Global(1)),
              std::string({static_cast<char>(expected >> 8), static_cast<char>(expected & 0xFF)}));
}

TEST_F(UtilityTest, CalcCrcWithoutAnswerSetsNoResultAndRaisesNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {Str("FFFF"), Str("3132"), "PUSHNUM 2", "PUSHNUM 5", "PUSHFALSE"},   // no kind 5
        {Str("FFF"), Str("3132"), "PUSHNUM 2", "PUSHNUM 31", "PUSHFALSE"},   // a short initial value
        {Str("FFFFFF"), Str("3132"), "PUSHNUM 2", "PUSHNUM 2", "PUSHFALSE"}, // kind 2 wants 8 digits
        {Str("FFFF"), Str("3132"), "PUSHNUM 3", "PUSHNUM 31", "PUSHFALSE"},  // more than the data
        {Str("FFFF"), Str("3132"), "PUSHNUM -1", "PUSHNUM 31", "PUSHFALSE"}, // a length below 0
    };
    for (const auto& args : cases) {
        // args[3] is the kind push, which tells the cases apart in a failure message.
        SCOPED_TRACE(args[3]);
        RunBody(".global crc = \"unchanged\"\n" + StaticCall("Utility.CalcCRC_HEX", args, "crc"));
        EXPECT_TRUE(NothingFailed());
        // Even though the target starts as text, it ends False, and the error details stay at 0
        // and empty, so nothing was recorded.
        EXPECT_EQ(Global(1)->type, VT_FALSE) << "no result is set";
        EXPECT_EQ(Number(ErrorInf1()), 0);
        EXPECT_EQ(Text(ErrorInf2()), "");
    }
    // Hexadecimal text that is not hexadecimal is the wrong kind of value.
    RunBody(
        StaticCall("Utility.CalcCRC_HEX", {Str("FFFF"), Str("3G"), "PUSHNUM 1", "PUSHNUM 31", "PUSHFALSE"}));
    // Unlike the refusals above, a digit that is not hexadecimal raises an error with details 3
    // and the member name as context.
    EXPECT_EQ(Number(Global(0)), 6158);
    EXPECT_EQ(Number(ErrorInf1()), 3);
    EXPECT_EQ(Text(ErrorInf2()), "Utility:CalcCRC_HEX");
}

// ---- dates ----

TEST_F(UtilityTest, DatesFollowTheCalendar) {
    struct Case {
        std::string call;
        std::string expected; // a date text, or a number of days
    };
    auto diff = [](const char* a, const char* b) {
        return StaticCall("Utility.DiffDate", {Str(a), Str(b)}, "answer");
    };
    auto add = [](const char* date, int days) {
        return StaticCall("Utility.AddDate", {Str(date), Num(days)}, "answer");
    };
    // The cases span 1980/01/01 to 2079/12/31; the failure test shows that dates outside this
    // range are refused.
    const Case cases[] = {
        {diff("2024/03/01", "2024/02/01"), "29"},
        {diff("2024/02/01", "2024/03/01"), "-29"},
        {diff("2023/03/01", "2023/02/01"), "28"},
        {diff("2024/03/01", "2023/03/01"), "366"}, // across 2024/02/29
        {diff("2000/03/01", "2000/02/28"), "2"},   // 2000 is a leap year
        {diff("2079/12/31", "1980/01/01"), "36524"},
        {diff("2024-03-01", "2024.02.01"), "29"}, // separators are not read
        {add("2024/02/28", 1), "2024/02/29"},
        {add("2023/02/28", 1), "2023/03/01"},
        {add("2024/03/01", -1), "2024/02/29"},
        {add("2024/12/31", 1), "2025/01/01"},
        {add("2079/12/30", 1), "2079/12/31"}, // the last day is reached, not passed
        {add("1980/01/02", -1), "1980/01/01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        RunBody(".global answer\n" + c.call);
        ASSERT_TRUE(NothingFailed());
        // DiffDate answers a number and AddDate answers date text, so the result type decides how
        // it is compared.
        if (Global(1)->type == VT_NUMBER)
            EXPECT_EQ(std::to_string(static_cast<int>(Number(Global(1)))), c.expected);
        else
            EXPECT_EQ(Text(Global(1)), c.expected);
    }
}

TEST_F(UtilityTest, DateFailuresAreReported) {
    struct Case {
        std::string call;
        double error;
        double code;
        const char* context;
    };
    // Going past either end of the range fails inside qxAddDate with code -1. A date that cannot
    // exist, such as 2023/02/29 or a thirteenth month, fails during parsing with the range code.
    // Wrongly shaped text, such as a one-digit month or a letter among the digits, fails during
    // parsing with -1, and a True argument in place of text fails with 3.
    const Case cases[] = {
        {StaticCall("Utility.AddDate", {Str("2079/12/30"), "PUSHNUM 2"}), 6151, -1, "qxAddDate"},
        {StaticCall("Utility.AddDate", {Str("1980/01/01"), "PUSHNUM -1"}), 6151, -1, "qxAddDate"},
        {StaticCall("Utility.AddDate", {Str("2023/02/29"), "PUSHNUM 1"}), 6151, QX_ERR_ARG_RANGE,
         "util_str2date"},
        {StaticCall("Utility.AddDate", {Str("1979/12/31"), "PUSHNUM 1"}), 6151, QX_ERR_ARG_RANGE,
         "util_str2date"},
        {StaticCall("Utility.AddDate", {Str("2024/3/1"), "PUSHNUM 1"}), 6151, -1, "util_str2date"},
        {StaticCall("Utility.AddDate", {Str("2024/03/0x"), "PUSHNUM 1"}), 6151, -1, "util_str2date"},
        {StaticCall("Utility.DiffDate", {Str("2024/03/01"), Str("2024/13/01")}), 6152, QX_ERR_ARG_RANGE,
         "util_str2date"},
        {StaticCall("Utility.DiffDate", {Str("2024/03/01"), "PUSHTRUE"}), 6152, 3, "util_str2date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        RunBody(c.call);
        EXPECT_EQ(Number(Global(0)), c.error);
        EXPECT_EQ(Number(ErrorInf1()), c.code);
        EXPECT_EQ(Text(ErrorInf2()), c.context);
    }
    // A failure of the platform itself is passed on with its code.
    zivov::InjectFault("qxDiffDate", -5);
    RunBody(StaticCall("Utility.DiffDate", {Str("2024/03/01"), Str("2024/02/01")}));
    EXPECT_EQ(Number(Global(0)), 6152);
    EXPECT_EQ(Number(ErrorInf1()), -5);
    EXPECT_EQ(Text(ErrorInf2()), "qxDiffDate");
}

// A platform failure raises where the member reports it, and answers False where it does not.
TEST_F(UtilityTest, PlatformFailures) {
    struct Case {
        const char* function;
        std::string call;
        double error; // 0: nothing raised, the result False
    };
    const Case cases[] = {
        {"qxHan2Zen", StaticCall("Utility.Han2Zen", {Str("abc")}, "got"), 6153},
        {"qxAddDate", StaticCall("Utility.AddDate", {Str("2024/01/01"), "PUSHNUM 1"}, "got"), 6151},
        {"qxSetGaiji", StaticCall("Utility.SetGaiji", {"PUSHNUM 61504", "LDGLB pattern"}, "got"), 0},
        {"qxChangeApplication", StaticCall("Utility.ChangeApplication", {Str("2:a.exe")}, "got"), 0},
        {"qxSystemControl",
         StaticCall("Utility.StartExe", {Str("__Terminate_QXEmu__"), "PUSHFALSE", "PUSHFALSE"}, "got"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        zivov::InjectFault(c.function, -5);
        // The 40-character pattern is for the SetGaiji case; the other calls ignore it.
        RunBody(".global got = \"x\"\n.global pattern = \"" + std::string(40, '#') + "\"\n" + c.call);
        // Members that swallow the failure must still overwrite the "x" in got with False.
        if (c.error == 0) {
            EXPECT_TRUE(NothingFailed());
            EXPECT_EQ(Global(1)->type, VT_FALSE);
            continue;
        }
        EXPECT_EQ(Number(Global(0)), c.error);
        EXPECT_EQ(Number(ErrorInf1()), -5);
        EXPECT_EQ(Text(ErrorInf2()), c.function);
    }
}

// ---- full-width text ----

TEST_F(UtilityTest, Han2ZenJoinsVoicedMarksToTheirKana) {
    // The half-width kana, the voiced marks and the spaces each become full-width, and double-byte
    // characters already present pass through.
    RunBody(".global wide\n" +
            StaticCall("Utility.Han2Zen", {Str("ｶﾞｷﾞｸﾞ ﾊﾟﾋﾟ ﾊﾞ ｳﾞ ﾜﾞ ﾞｱ Ab1 漢字")}, "wide"));
    ASSERT_TRUE(NothingFailed());
    // ﾜ takes no voiced mark in the character set, and a mark with no kana before it stays a mark.
    EXPECT_EQ(Utf8(Global(1)), "ガギグ　パピ　バ　ヴ　ワ゛　゛ア　Ａｂ１　漢字");
}

TEST(Han2Zen, EveryHalfWidthCharacterHasItsFullWidthForm) {
    std::string katakana, ascii;
    // Bytes 0xA1 to 0xDF are every half-width katakana code, and 0x20 to 0x7E are every printable
    // ASCII code.
    for (int c = 0xA1; c <= 0xDF; ++c)
        katakana += static_cast<char>(c);
    for (int c = 0x20; c <= 0x7E; ++c)
        ascii += static_cast<char>(c);
    auto wide = [](const std::string& text) {
        char out[512];
        int length = qxHan2Zen(text.c_str(), out, sizeof out);
        // Each one-byte character becomes one two-byte character, so the output is exactly twice
        // the input length.
        EXPECT_EQ(length, static_cast<int>(2 * text.size()));
        // A negative length means a refusal; it is clamped to 0 so no string is built from an
        // error code.
        return zivov::Cp932ToUtf8(std::string(out, length > 0 ? length : 0)).value_or("?");
    };
    EXPECT_EQ(wide(katakana),
              "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ"
              "マミムメモヤユヨラリルレロワン゛゜");
    EXPECT_EQ(
        wide(ascii),
        "　！”＃＄％＆’（）＊＋，－．／０１２３４５６７８９：；＜＝＞？＠ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰ"
        "ＱＲＳＴＵＶＷＸＹＺ［＼］＾＿｀ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ｛｜｝～");
    // A result that does not fit is refused, never written past the buffer.
    char small[4];
    // "ABC" needs six bytes, so a four-byte buffer is refused with the range code.
    EXPECT_EQ(qxHan2Zen("ABC", small, sizeof small), QX_ERR_ARG_RANGE);
}

TEST_F(UtilityTest, Han2ZenRefusesMoreThan4096BytesWithoutRaising) {
    // 4096 bytes is the largest input accepted, and it doubles to 8192 bytes of output; one byte
    // more is refused without raising.
    std::string accepted(4096, 'a'), refused(4097, 'a');
    RunBody(".global wide = \"x\"\n.global text = \"" + accepted + "\"\n" +
            StaticCall("Utility.Han2Zen", {"LDGLB text"}, "wide"));
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Text(Global(1)).size(), 8192u);
    RunBody(".global wide = \"x\"\n.global text = \"" + refused + "\"\n" +
            StaticCall("Utility.Han2Zen", {"LDGLB text"}, "wide"));
    EXPECT_TRUE(NothingFailed());
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Number(ErrorInf1()), 0);
    // The refusal still leaves a context name in the second error detail, while the first detail
    // stays 0.
    EXPECT_EQ(Text(ErrorInf2()), "Proc_Utility");
}

// ---- Sort ----

std::string ArrayOf(const std::vector<std::string>& pushes) {
    // Emits a DIM of the right size, then for each element pushes the value and its index and
    // stores it, so element i holds the i-th push.
    std::string code = "    DIM global, list, " + std::to_string(pushes.size()) + "\n";
    for (size_t i = 0; i < pushes.size(); ++i)
        code += "    " + pushes[i] + "\n    PUSHNUM " + std::to_string(i) + "\n    STELEM global, list\n";
    return code;
}

TEST_F(UtilityTest, SortOrdersNumbersAndTexts) {
    struct Case {
        std::vector<std::string> elements;
        std::vector<std::string> arguments; // kind, order
        std::vector<std::string> sorted;    // as texts
    };
    // False for both the kind and the order acts as a numeric ascending sort, and the text "10" is
    // sorted as the number 10.
    const Case cases[] = {
        {{"PUSHNUM 3", Str("10"), "PUSHNUM 2.5", "PUSHNUM -1"},
         {"PUSHFALSE", "PUSHFALSE"},
         {"-1", "2.5", "3", "10"}},
        {{"PUSHNUM 3", Str("10"), "PUSHNUM 2.5", "PUSHNUM -1"},
         {Str("num"), Str("descending")},
         {"10", "3", "2.5", "-1"}},
        {{Str("b"), Str("a"), Str("B"), Str("ab"), "PUSHNUM 10"},
         {Str("string"), Str("ascending")},
         {"10", "B", "a", "ab", "b"}},
        {{Str("b"), Str("a"), Str("\\xB1"), Str("ab")},
         {Str("string"), Str("descending")},
         {"\xB1", "b", "ab", "a"}}, // bytes compare unsigned
        {{"PUSHNUM 1"}, {Str("num"), Str("ascending")}, {"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        std::vector<std::string> args = {"LDARR global, list"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        RunBody(".global list\n" + ArrayOf(c.elements) + StaticCall("Utility.Sort", args));
        ASSERT_TRUE(NothingFailed());
        for (size_t i = 0; i < c.sorted.size(); ++i) {
            const Value* e = Element(1, static_cast<int>(i));
            char number[48];
            // Numbers are formatted the same way the runtime prints them, such as "2.5", and texts
            // are compared as stored.
            std::string text = e->type == VT_NUMBER && ValueFormat(e, number) == 0 ? number : Text(e);
            EXPECT_EQ(text, c.sorted[i]) << "element " << i;
        }
    }
}

TEST_F(UtilityTest, SortOfAThousandNumbersMatchesAnOrderedCopy) {
    // The loop fills element i with (i * 7919) % 97, so 1000 elements take only 97 distinct values
    // and the sort must handle many duplicates.
    RunBody(".global list\n.global i = 0\n"
            "    DIM global, list, 1000\n"
            "fill:\n    LDGLB i\n    PUSHNUM 1000\n    OP2 12\n    JMPF filled\n"
            "    LDGLB i\n    PUSHNUM 7919\n    OP2 5\n    PUSHNUM 97\n    OP2 7\n" // (i * 7919) % 97
            "    LDGLB i\n    STELEM global, list\n"
            "    LDGLB i\n    PUSHNUM 1\n    OP2 3\n    STGLB i\n    JMP fill\n"
            "filled:\n" +
            StaticCall("Utility.Sort", {"LDARR global, list", Str("num"), Str("ascending")}));
    ASSERT_TRUE(NothingFailed());
    std::vector<double> expected;
    // The expected order is built with the same formula in C++ and std::sort.
    for (int i = 0; i < 1000; ++i)
        expected.push_back(static_cast<double>((i * 7919) % 97));
    std::sort(expected.begin(), expected.end());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Number(Element(1, i)), expected[static_cast<size_t>(i)]) << i;
}

TEST_F(UtilityTest, SortRefusesWordsItDoesNotKnowAndLeavesOtherValuesAlone) {
    const std::string list = ".global list\n" + ArrayOf({"PUSHNUM 2", "PUSHNUM 1"});
    struct Case {
        std::vector<std::string> arguments;
        double error; // 0: nothing raised
    };
    // An unknown kind word, an unknown order word or a non-text order raises -1. A first argument
    // that is not an array is ignored without error.
    const Case cases[] = {
        {{"LDARR global, list", Str("num"), Str("upward")}, -1},
        {{"LDARR global, list", Str("number"), Str("ascending")}, -1},
        {{"LDARR global, list", Str("num"), "PUSHTRUE"}, -1},
        {{"LDARR global, list", Str("num"), Str("Ascending")}, -1}, // words are exact
        {{Str("not an array"), Str("num"), Str("ascending")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments[2]);
        RunBody(list + StaticCall("Utility.Sort", c.arguments));
        if (c.error == 0)
            EXPECT_TRUE(NothingFailed());
        else
            EXPECT_EQ(Number(Global(0)), c.error);
        // Element 0 still holding 2 shows that no sort took place in any of the cases.
        EXPECT_EQ(Number(Element(1, 0)), 2) << "the array is as it was";
    }
    // An element that is no number fails the numeric sort before anything moves.
    RunBody(".global list\n" + ArrayOf({"PUSHNUM 2", Str("two"), "PUSHNUM 1"}) +
            StaticCall("Utility.Sort", {"LDARR global, list", Str("num"), Str("ascending")}));
    // Elements 0 and 2 keep their places, so the non-number is found before any element is moved.
    EXPECT_EQ(Number(Global(0)), 6154);
    EXPECT_EQ(Text(ErrorInf2()), "Utility:Sort");
    EXPECT_EQ(Number(Element(1, 0)), 2);
    EXPECT_EQ(Number(Element(1, 2)), 1);
}

// ---- characters and hexadecimal text ----

TEST_F(UtilityTest, MbCheckClassesEachByte) {
    // Position 0 is the single-byte 'A' (1), positions 1 and 2 are the first and second bytes of
    // the double-byte character (2 and 3), position 3 is 'B' (1), and positions past the text up
    // to 8191 give 0.
    const std::vector<std::pair<int, double>> cases = {{0, 1}, {1, 2}, {2, 3}, {3, 1}, {4, 0}, {8191, 0}};
    for (const auto& [position, kind] : cases) {
        SCOPED_TRACE(position);
        RunBody(".global kind\n" + StaticCall("Utility.MbCheck", {Str("A漢B"), Num(position)}, "kind"));
        ASSERT_TRUE(NothingFailed());
        EXPECT_EQ(Number(Global(1)), kind);
    }
    // 8192 lies beyond the accepted range and raises, unlike the in-range positions past the text.
    RunBody(StaticCall("Utility.MbCheck", {Str("A漢B"), "PUSHNUM 8192"}));
    EXPECT_EQ(Number(Global(0)), 6156);
    EXPECT_EQ(Number(ErrorInf1()), 3);
    EXPECT_EQ(Text(ErrorInf2()), "UTILITY_MBCHECK");
}

TEST_F(UtilityTest, HexadecimalTextBothWays) {
    RunBody(".global hex\n.global bytes\n.global odd\n" +
            StaticCall("Utility.Bin2HexChar", {Str("\\x00\\x01\\xAB\\xff")}, "hex") +
            StaticCall("Utility.HexChar2Bin", {Str("00ff7Ea")}, "bytes") +
            StaticCall("Utility.HexChar2Bin", {Str("")}, "odd"));
    ASSERT_TRUE(NothingFailed());
    // Output digits are upper case, two per byte, while the parsing below accepts lower and mixed
    // case.
    EXPECT_EQ(Text(Global(1)), "0001ABFF");
    EXPECT_EQ(Text(Global(2)), std::string("\x00\xFF\x7E", 3)) << "the odd last digit is left out";
    EXPECT_EQ(Text(Global(3)), "");

    struct Case {
        std::string call;
        double error;
        const char* context;
    };
    // Bin2HexChar takes at most 4096 bytes of input, and a character that is not a hex digit fails
    // HexChar2Bin; both report 3 with their own context name.
    const Case cases[] = {
        {".global big = \"" + std::string(4097, 'x') + "\"\n" +
             StaticCall("Utility.Bin2HexChar", {"LDGLB big"}),
         6160, "UTILITY_BIN2HEXCHAR"},
        {StaticCall("Utility.HexChar2Bin", {Str("12G4")}), 6161, "UTILITY_HEXCHAR2BIN"},
    };
    for (const Case& c : cases) {
        RunBody(c.call);
        EXPECT_EQ(Number(Global(0)), c.error);
        EXPECT_EQ(Number(ErrorInf1()), 3);
        EXPECT_EQ(Text(ErrorInf2()), c.context);
    }
    RunBody(".global hex\n.global big = \"" + std::string(4096, 'x') + "\"\n" +
            StaticCall("Utility.Bin2HexChar", {"LDGLB big"}, "hex"));
    EXPECT_TRUE(NothingFailed());
    EXPECT_EQ(Text(Global(1)).size(), 8192u);
}

TEST_F(UtilityTest, SetGaijiWantsAWholePatternOfTheCurrentFont) {
    const std::string pattern36 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    struct Case {
        int sizeCode;
        int code;
        std::string pattern;
        bool registered;
    };
    // The pattern must have exactly the length the current font size needs: size code 1 takes 36
    // characters, 16 takes 64, and the 144-character pattern is accepted under code 3. One
    // character short is refused without raising.
    const Case cases[] = {
        {1, 0xF040, pattern36.substr(0, 35), false},
        {1, 0xF040, pattern36, true},
        {16, 0xF041, pattern36 + std::string(27, '.'), false},
        {16, 0xF041, pattern36 + std::string(28, '.'), true},
        {24, 0xF042, std::string(143, '#'), false},
        {3, 0xF042, std::string(144, '#'), true},
        {1, 0x8140, pattern36, false}, // not a user character: the platform refuses it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sizeCode) + " " + std::to_string(c.pattern.size()));
        SetScreenFontSizeCode(c.sizeCode);
        // Reset clears user characters registered by earlier cases, so UserCharacter shows only
        // this call's result.
        zivov::Reset();
        RunBody(".global done\n.global pattern = \"" + c.pattern + "\"\n" +
                StaticCall("Utility.SetGaiji", {Num(c.code), "LDGLB pattern"}, "done"));
        ASSERT_TRUE(NothingFailed());
        EXPECT_EQ(Global(1)->type, c.registered ? VT_TRUE : VT_FALSE);
        // A refused pattern registers nothing, so the lookup must be empty and not keep a partial
        // pattern.
        EXPECT_EQ(zivov::UserCharacter(c.code), c.registered ? std::optional(c.pattern) : std::nullopt);
    }
}

// ---- programs and applications ----

TEST_F(UtilityTest, StartExeEndsTheSessionOnlyForTheEmulatorsOwnName) {
    testing_support::TempDir dir;
    const std::string marker = dir.File("ran");
    std::vector<int> powerOffs;
    zivov::SetPowerOffHandler([&](int status) { powerOffs.push_back(status); });
    // None of these names is run on the host; each call answers False, and the marker file checks
    // that nothing was run.
    const std::vector<std::string> refused = {"calc.exe", "/usr/bin/touch", "sh"};
    for (const std::string& program : refused) {
        SCOPED_TRACE(program);
        RunBody(".global started = \"x\"\n" +
                StaticCall("Utility.StartExe", {Str(program), Str(marker), "PUSHNUM 0"}, "started"));
        ASSERT_TRUE(NothingFailed());
        EXPECT_EQ(Global(1)->type, VT_FALSE) << "refused";
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "nothing ran on the host";
    // Every refused name is still recorded in order, and each call reaches qxSystemControl with
    // the program, the parameter text and the mode.
    EXPECT_EQ(zivov::ApplicationRequests(), refused) << "every request is recorded";
    EXPECT_TRUE(powerOffs.empty());
    auto calls = zivov::CallsOf("qxSystemControl");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].arguments, "4864070, \"calc.exe\", \"" + marker + "\", 0");

    // The emulator's own name is the one request that ends the session, reported through the
    // power-off handler with the normal outcome.
    RunBody(".global started\n" + StaticCall("Utility.StartExe",
                                             {Str("__Terminate_QXEmu__"), "PUSHFALSE", "PUSHFALSE"},
                                             "started"));
    EXPECT_EQ(powerOffs, std::vector<int>{zivov::kOutcomeNormal}) << "the session ends as a normal one";
    EXPECT_EQ(Global(1)->type, VT_TRUE);
}

TEST_F(UtilityTest, ChangeApplicationNeedsAProgramOfTheTerminal) {
    zivov::TempTerminal terminal;
    std::filesystem::create_directories(terminal.drive(2));
    // The program is written as Other.exe, and the request below asks for other.exe, so the lookup
    // ignores case.
    testing_support::WriteText((terminal.drive(2) / "Other.exe").string(), "program");
    std::vector<int> powerOffs;
    zivov::SetPowerOffHandler([&](int status) { powerOffs.push_back(status); });
    RunBody(".global changed = \"x\"\n" +
            StaticCall("Utility.ChangeApplication", {Str("2:Missing.exe")}, "changed"));
    // A program missing from drive 2 answers False and ends nothing; only the request that was
    // found is recorded.
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_TRUE(powerOffs.empty());
    RunBody(".global changed\n" + StaticCall("Utility.ChangeApplication", {Str("2:other.exe")}, "changed"));
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(powerOffs, std::vector<int>{zivov::kOutcomeNormal}) << "this application's session is over";
    EXPECT_EQ(zivov::ApplicationRequests(), std::vector<std::string>{"2:other.exe"});
}

// ---- properties, the event trace and the rest ----

// The delivery loop writes its trace through the hooks the host installs with the objects.
TEST_F(UtilityTest, EventWatchTracesTheDeliveryLoop) {
    // The handler only sets onUserEvent; the user function calls Event.Exit, so the handler's code
    // never runs inside the delivery checks here.
    const std::string handler = "    PUSHFUNC user, 1\n    SETS Event.onUserEvent\n    RET 0\n"
                                "user:\n    ENTER 0\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n";
    struct Case {
        const char* setting;
        int port; // 0: no trace
    };
    // Setting 2 traces to port 2 and setting 1 to port 1. Initialize after a setting clears the
    // trace, and setting 3 gives no trace.
    const Case cases[] = {
        {"    PUSHNUM 2\n    SETS Utility.eventWatch\n", 2},
        {"    PUSHNUM 1\n    SETS Utility.eventWatch\n", 1},
        {"    PUSHNUM 1\n    SETS Utility.eventWatch\n    CALLS0 Utility.Initialize\n", 0},
        {"    PUSHNUM 3\n    SETS Utility.eventWatch\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // The platform, the objects and the event state are rebuilt for each case, so trace output
        // from one setting does not leak into the next.
        zivov::Reset();
        InitializeObjects(false);
        ResetEventsForProgramStart();
        RunBody(std::string(c.setting) + handler);
        ASSERT_TRUE(NothingFailed());
        // The first event has no handler and the second has arbitrary ids; both are still traced,
        // since the trace covers delivery and not handling.
        ASSERT_TRUE(zivov::PostEvent(1, 4, 0)); // no handler for it
        ASSERT_TRUE(zivov::PostEvent(999, 999, 7));
        EXPECT_EQ(DeliverEvents(false), 0);
        const std::string trace = "EVENT:[msg_id]1 [ev_id]4 [sub_param]0\x81\x7E\r\n"
                                  "EVENT:[msg_id]999 [ev_id]999 [sub_param]7\x81\x9B\r\n";
        EXPECT_EQ(zivov::TraceOutput(1), c.port == 1 ? trace : "");
        EXPECT_EQ(zivov::TraceOutput(2), c.port == 2 ? trace : "");
        // The two traced events are expected to produce four trace writes, and none when tracing
        // is off.
        EXPECT_EQ(zivov::CallsOf("qxTraceWrite").size(), c.port != 0 ? 4u : 0u);
    }
    // Event state is reset again so that tests after this one do not start with the last case's
    // handler installed.
    ResetEventsForProgramStart();
}

TEST_F(UtilityTest, PropertiesAndTheMembersThatDoLittle) {
    // retctrl is written as 5 but reads back False, userFuncAddress keeps what is written, and
    // userFuncOutStr reads as empty text. Dmy3 answers False and passes its three arguments to
    // qxSetDisplayArea. Dmy5 and LoadUserFunction only have to raise nothing.
    RunBody(".global ret = \"x\"\n.global address\n.global out\n.global dmy = \"x\"\n"
            "    PUSHNUM 5\n    SETS Utility.retctrl\n    GETS Utility.retctrl\n    STGLB ret\n"
            "    PUSHNUM 123456789\n    SETS Utility.userFuncAddress\n    GETS Utility.userFuncAddress\n"
            "    STGLB address\n    GETS Utility.userFuncOutStr\n    STGLB out\n" +
            StaticCall("Utility.Dmy3", {"PUSHNUM 1", "PUSHNUM 320", "PUSHNUM 3"}, "dmy") +
            StaticCall("Utility.Dmy5", {}) + StaticCall("Utility.LoadUserFunction", {Str("f")}));
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Global(1)->type, VT_FALSE) << "retctrl has no value";
    EXPECT_EQ(Number(Global(2)), 123456789);
    EXPECT_EQ(Text(Global(3)), "");
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    ASSERT_EQ(zivov::CallsOf("qxSetDisplayArea").size(), 1u);
    EXPECT_EQ(zivov::CallsOf("qxSetDisplayArea")[0].arguments, "1, 320, 3");

    // ProcUserFunction clears the user-function area; userFuncOutStr cannot be written.
    RunBody(
        ".global address\n    PUSHNUM 7\n    SETS Utility.userFuncAddress\n" +
        StaticCall("Utility.ProcUserFunction", {"PUSHNUM 0", "PUSHNUM 0", "PUSHNUM 0", Str(""), Str("")}) +
        "    GETS Utility.userFuncAddress\n    STGLB address\n    PUSHSTR \"x\"\n    SETS "
        "Utility.userFuncOutStr\n");
    EXPECT_EQ(Number(Global(1)), 0);
    // The write to userFuncOutStr is what raises -1; the address read before it is already 0.
    EXPECT_EQ(Number(Global(0)), -1);
}

} // namespace
