// The built-in operators and functions through their three evaluators, as the interpreter calls them.
#include "vm/Builtins.h"
#include "vm/MbText.h"
#include "vm/RtHeap.h"
#include "vm/Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An operand or an expected result, written compactly in the tables.
struct V {
    ValueType type;
    double number = 0;
    std::string text;
};
V N(double x) {
    return {VT_NUMBER, x, {}};
}
V S(std::string s) {
    return {VT_STRING, 0, std::move(s)};
}
const V kTrue{VT_TRUE, 0, {}};
const V kFalse{VT_FALSE, 0, {}};

// Code page 932 test characters: katakana "a" (its trail byte is ASCII 'A') and katakana "so"
// (its trail byte is a backslash), and katakana "a" with a ']' trail byte.
const std::string kKanaA = "\x83\x41";
const std::string kKanaSo = "\x83\x5C";
const std::string kKanaBracket = "\x83\x5D";

struct Case {
    int number;
    std::vector<V> operands;
    int code;
    V expected = kFalse;
};

// Builds the failure label from the case's number and operands, so {3, {S("10"), S("5")}} reads
// "built-in 3 on '10' '5'". Numbers print through std::to_string with six decimals, and true or
// false print as their numeric type code.
std::string Describe(const Case& c) {
    std::string s = "built-in " + std::to_string(c.number) + " on";
    for (const V& v : c.operands)
        s += v.type == VT_STRING   ? " '" + v.text + "'"
             : v.type == VT_NUMBER ? " " + std::to_string(v.number)
                                   : " type" + std::to_string(v.type);
    return s;
}

class BuiltinsTest : public ::testing::Test {
  protected:
    // Runs before every test, so each test starts from RtHeapInit on the same block and size.
    void SetUp() override { RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes); }

    // Turns a table entry into a live Value. Texts go through ValueSetStringN with their length
    // narrowed to int16_t, and a nonzero return fails the test without stopping it. Any other type
    // only sets the type field, which is how kTrue and kFalse become operands.
    static Value Make(const V& v) {
        Value cell{};
        if (v.type == VT_NUMBER)
            ValueSetDouble(&cell, v.number);
        else if (v.type == VT_STRING)
            EXPECT_EQ(ValueSetStringN(&cell, v.text.data(), static_cast<int16_t>(v.text.size())), 0);
        else
            cell.type = v.type;
        return cell;
    }

    // Chooses the evaluator by operand count: one, two or three cells go to EvalBuiltin1, 2 or 3.
    // Any other count records a failure and returns -1, which no table row expects. The operand
    // cells are released as soon as the call returns, so a result that still pointed into them
    // would be caught by the value checks that follow.
    static int Eval(int number, const std::vector<V>& operands, Value* result) {
        std::vector<Value> cells;
        for (const V& v : operands)
            cells.push_back(Make(v));
        int code = -1;
        switch (cells.size()) {
        case 1: code = EvalBuiltin1(number, result, &cells[0]); break;
        case 2: code = EvalBuiltin2(number, result, &cells[0], &cells[1]); break;
        case 3: code = EvalBuiltin3(number, result, &cells[0], &cells[1], &cells[2]); break;
        default: ADD_FAILURE() << "bad operand count";
        }
        for (Value& cell : cells)
            ValueRelease(&cell);
        return code;
    }

    // The type is compared first with ASSERT, which leaves only this helper and not the calling
    // test. Numbers compare within EXPECT_DOUBLE_EQ's tolerance, and texts compare byte for byte
    // over the reported length. True and false are judged by type alone.
    static void ExpectValue(const Value& actual, const V& expected, const std::string& what) {
        ASSERT_EQ(actual.type, expected.type) << what;
        if (expected.type == VT_NUMBER) {
            EXPECT_DOUBLE_EQ(ValueNumber(&actual), expected.number) << what;
        }
        if (expected.type == VT_STRING) {
            int len = 0;
            const char* p = ValueGetString(&actual, &len);
            EXPECT_EQ(std::string(p, static_cast<size_t>(len)), expected.text) << what;
        }
    }

    // Each case gets a fresh result cell, which is released even when the call failed. The value
    // is checked only when both the returned and the expected code are 0, so rows that expect an
    // error leave expected at its kFalse default.
    static void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            Value result{};
            int code = Eval(c.number, c.operands, &result);
            EXPECT_EQ(code, c.code) << Describe(c);
            if (code == 0 && c.code == 0) ExpectValue(result, c.expected, Describe(c));
            ValueRelease(&result);
        }
    }
};

// Texts are read as numbers, including "0x10", so 16 times 2.5 gives 40. True and false are
// refused with 3, trailing junk such as "1a" gets 7, and a zero divisor gets 1. For 7 both
// operands are truncated first: 7.9 and 2.9 become 7 and 2, giving 1, and 0.5 becomes a zero
// divisor. For 43, "2147483648" is 2^31 and is refused with 7.
TEST_F(BuiltinsTest, ArithmeticConvertsItsOperands) {
    Check({
        {1, {S("12.5")}, 0, N(12.5)},
        {1, {kTrue}, 3},
        {2, {N(3)}, 0, N(-3)},
        {2, {S("1a")}, 7},
        {3, {S("10"), S("5")}, 0, N(15)},
        {3, {N(1), kTrue}, 3},
        {4, {N(1), N(3)}, 0, N(-2)},
        {5, {S("0x10"), N(2.5)}, 0, N(40)},
        {6, {N(7), N(2)}, 0, N(3.5)},
        {6, {N(7), S("0")}, 1},
        {7, {N(7), N(3)}, 0, N(1)},
        {7, {N(-7), N(3)}, 0, N(-1)},
        {7, {N(7), N(-3)}, 0, N(1)},
        {7, {N(7.9), N(2.9)}, 0, N(1)},
        {7, {N(5), N(0.5)}, 1},
        {43, {N(2.99995)}, 0, N(3)},
        {43, {N(-2.99995)}, 0, N(-3)},
        {43, {S("12.9")}, 0, N(12)},
        {43, {S("2147483648")}, 7},
        {43, {kFalse}, 3},
    });
}

// The remainder of whole numbers is worked out as integers where that is exact; the result must be
// the library's to the bit, the sign of a zero and numbers beyond 2^53 included.
TEST_F(BuiltinsTest, RemainderMatchesTheLibraryToTheBit) {
    // These pairs reach the cases where an integer shortcut could drift from the library. -4 by 2
    // and -0.5 by 3 must give a negative zero. 1e300 and -1e17 lie far outside any machine
    // integer. 9007199254740993.0 is not representable and rounds to 2^53.
    const double pairs[][2] = {{7, 3},
                               {-7, 3},
                               {7, -3},
                               {-4, 2},
                               {4, -2},
                               {-0.5, 3},
                               {0, 5},
                               {1e300, 7},
                               {-1e17, 3},
                               {9007199254740993.0, 10},
                               {-9007199254740991.0, 4},
                               {123.9, -7.9},
                               {5, 9007199254740992.0}};
    for (const auto& pair : pairs) {
        Value result{};
        ASSERT_EQ(Eval(7, {N(pair[0]), N(pair[1])}, &result), 0);
        // The expected value truncates both operands the same way the table rows above show.
        // memcmp compares bit patterns, so +0.0 against -0.0 fails here, while EXPECT_EQ on
        // doubles would pass it.
        double expected = std::fmod(std::trunc(pair[0]), std::trunc(pair[1]));
        double actual = ValueNumber(&result);
        EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0)
            << pair[0] << " remainder " << pair[1] << ": " << actual << " against " << expected;
    }
}

// The rows show 32 turning false into true but 0 into false, so a zero number does not count as
// false. 33 and 34 give true when both, or either, operand is not false. 35 gives true when both
// agree on that, so true against false gives false. 44 accepts "3.0" but not 3.5.
TEST_F(BuiltinsTest, TypeTestsAndLogic) {
    Check({
        {32, {kFalse}, 0, kTrue},       {32, {N(0)}, 0, kFalse},          {40, {S("-1.5")}, 0, kTrue},
        {40, {S("abc")}, 0, kFalse},    {40, {kTrue}, 0, kFalse},         {41, {S("")}, 0, kTrue},
        {41, {N(1)}, 0, kFalse},        {42, {kFalse}, 0, kTrue},         {42, {kTrue}, 0, kTrue},
        {42, {S("")}, 0, kFalse},       {44, {N(3)}, 0, kTrue},           {44, {S("3.0")}, 0, kTrue},
        {44, {N(3.5)}, 0, kFalse},      {44, {S("x")}, 0, kFalse},        {33, {kFalse, kTrue}, 0, kFalse},
        {33, {N(0), S("")}, 0, kTrue},  {33, {kTrue, kFalse}, 0, kFalse}, {34, {kFalse, kFalse}, 0, kFalse},
        {34, {kFalse, N(0)}, 0, kTrue}, {34, {S(""), kFalse}, 0, kTrue},  {35, {kFalse, kFalse}, 0, kTrue},
        {35, {N(1), S("x")}, 0, kTrue}, {35, {kTrue, kFalse}, 0, kFalse},
    });
}

// Numeric comparisons are 8 to 13 and text comparisons 24 to 29, in the order =, <>, >, >=, <, <=.
// '10' against '9' orders one way as numbers and the other way as texts.
TEST_F(BuiltinsTest, ComparisonsNumericAndTextual) {
    // Each row gives the comparison's outcome when the left operand is less than, equal to or
    // greater than the right. The rows are in the order =, <>, >, >=, <, <=, which r walks
    // alongside both number ranges.
    struct Relation {
        bool whenLess, whenEqual, whenGreater;
    };
    const Relation relations[] = {
        {false, true, false}, {true, false, true},  {false, false, true},
        {false, true, true},  {true, false, false}, {true, true, false},
    };
    std::vector<Case> cases;
    for (int r = 0; r < 6; ++r) {
        auto truth = [](bool b) { return b ? kTrue : kFalse; };
        // As numbers, 10 against 9 is greater; as texts, '1' sorts before '9', so "10" against "9"
        // is less. A text that is not a number is refused with 7 by the numeric forms.
        cases.push_back({8 + r, {S("10"), N(9)}, 0, truth(relations[r].whenGreater)});
        cases.push_back({8 + r, {N(2), N(2)}, 0, truth(relations[r].whenEqual)});
        cases.push_back({8 + r, {N(-1), N(0.5)}, 0, truth(relations[r].whenLess)});
        cases.push_back({8 + r, {S("x"), N(1)}, 7});
        cases.push_back({24 + r, {S("10"), S("9")}, 0, truth(relations[r].whenLess)});
        cases.push_back({24 + r, {S("abc"), S("abc")}, 0, truth(relations[r].whenEqual)});
        cases.push_back({24 + r, {S("b"), S("abc")}, 0, truth(relations[r].whenGreater)});
        // The text comparison accepts a number operand and finds 2 equal to "2", but true is
        // refused with 3.
        cases.push_back({24 + r, {N(2), S("2")}, 0, truth(relations[r].whenEqual)});
        cases.push_back({24 + r, {kTrue, S("2")}, 3});
    }
    Check(cases);
}

// 14 counts bytes: 1.5 becomes "1.5" of length 3, and kKanaA gives 2. 22 and 23 change only a-z
// and A-Z, leaving the neighbours '@', '[', '`' and '{' alone. 17, 18 and 19 clamp counts past the
// end and refuse negatives with 5. 20 removes every non-overlapping match, so "aaa" without "aa"
// leaves "a", while 21 removes only the first. An empty pattern leaves the text whole.
TEST_F(BuiltinsTest, TextFunctions) {
    Check({
        {14, {S("abc")}, 0, N(3)},
        {14, {N(1.5)}, 0, N(3)},
        {14, {S(kKanaA)}, 0, N(2)},
        {14, {kTrue}, 3},
        {22, {S("abz-AZ{@`")}, 0, S("ABZ-AZ{@`")},
        {23, {S("ABZ-az[@`")}, 0, S("abz-az[@`")},
        {15, {S("ab"), N(1.5)}, 0, S("ab1.5")},
        {15, {S(""), S("")}, 0, S("")},
        {15, {kFalse, S("x")}, 3},
        {17, {S("abc"), N(5)}, 0, S("abc")},
        {17, {S("abc"), N(2)}, 0, S("ab")},
        {17, {S("abc"), N(-1)}, 5},
        {18, {S("abc"), N(2)}, 0, S("bc")},
        {18, {S("abc"), N(9)}, 0, S("abc")},
        {18, {S("abc"), N(-1)}, 5},
        {19, {S("abcdef"), N(2), N(10)}, 0, S("cdef")},
        {19, {S("abcdef"), N(6), N(1)}, 0, S("")},
        {19, {S("abcdef"), N(1), N(2)}, 0, S("bc")},
        {19, {S("abcdef"), N(-1), N(2)}, 5},
        {19, {S("abcdef"), N(1), N(-2)}, 5},
        {19, {S("abcdef"), N(1), S("x")}, 7},
        {20, {S("abcabcab"), S("ab")}, 0, S("cc")},
        {20, {S("aaa"), S("aa")}, 0, S("a")},
        {20, {S("abc"), S("")}, 0, S("abc")},
        {21, {S("abcabc"), S("bc")}, 0, S("aabc")},
        {21, {S(""), S("x")}, 0, S("")},
        {21, {S("abc"), S("")}, 0, S("abc")},
        {21, {S("abc"), S("x")}, 0, S("abc")},
        {36, {S("abcb"), S("b"), N(0)}, 0, N(1)},
        {36, {S("abcb"), S("b"), N(2)}, 0, N(3)},
        {36, {S("abcb"), S("b"), N(4)}, 0, kFalse},
        {36, {S("abcb"), S("b"), N(-5)}, 0, N(1)},
        {36, {S("abcb"), S(""), N(0)}, 0, kFalse},
        {36, {S(""), S("b"), N(0)}, 0, kFalse},
        {36, {S("abcb"), S("x"), N(0)}, 0, kFalse},
        {37, {S("abcb"), S("cb"), N(3)}, 0, N(3)},
        {37, {S("abcb"), S("cb"), N(2)}, 0, kFalse},
        {37, {S("abcb"), S("b"), N(2)}, 0, N(1)},
        {37, {S("abcb"), S("b"), N(99)}, 0, N(3)},
        {37, {S("abcb"), S("b"), N(-1)}, 0, kFalse},
        {37, {S(""), S("b"), N(3)}, 0, kFalse},
        {39, {N(255), kTrue}, 0, S("0xFF")},
        {39, {N(255), kFalse}, 0, S("0xff")},
        {39, {N(0), kFalse}, 0, S("0x0")},
        {39, {N(-1), kTrue}, 0, S("0xFFFFFFFF")},
        {39, {S("0x1F"), kTrue}, 0, S("0x1F")},
        {39, {N(255), N(1)}, 3},
        {39, {N(255), S("")}, 3},
    });
}

TEST_F(BuiltinsTest, RepeatAndConcatenationLimits) {
    // Two 4096-byte halves make 8192 bytes and are accepted, but one byte more is refused with 2.
    // "ab" repeated 4096 times is also 8192 bytes, and 4097 times is refused with 2. A count of
    // 8193 on an empty text is refused with 4 although the result would be empty, so the count
    // itself is bounded.
    const std::string half(4096, 'x');
    std::string abTimes4096;
    for (int i = 0; i < 4096; ++i)
        abTimes4096 += "ab";
    Check({
        {16, {S("ab"), N(3)}, 0, S("ababab")},
        {16, {S("ab"), N(0)}, 0, S("")},
        {16, {S(""), N(8192)}, 0, S("")},
        {16, {S("ab"), N(4096)}, 0, S(abTimes4096)},
        {16, {S("ab"), N(4097)}, 2},
        {16, {S(""), N(8193)}, 4},
        {16, {S("ab"), N(-1)}, 4},
        {16, {S("ab"), S("z")}, 7},
        {15, {S(half), S(half)}, 0, S(half + half)},
        {15, {S(half), S(half + "y")}, 2},
    });
}

TEST_F(BuiltinsTest, MultibyteCharactersKeepTheirBytes) {
    // The trail bytes 'A', backslash and ']' are never taken for ASCII letters or pattern syntax.
    Check({
        {23, {S("X" + kKanaA + "Y")}, 0, S("x" + kKanaA + "y")},
        {22,
         {S("\x83"
            "a"
            "b")},
         0,
         S("\x83"
           "a"
           "B")},
        {22, {S("a\x83")}, 0, S("A\x83")}, // a lone lead byte at the end is left as it is
        {30, {S("a" + kKanaA + "b"), S("a?b")}, 0, kTrue},
        {30, {S("a" + kKanaA + "b"), S("a??b")}, 0, kFalse},
        {30, {S(kKanaBracket), S(kKanaBracket)}, 0, kTrue},
        {30, {S(kKanaA + kKanaSo), S("!" + kKanaSo)}, 0, kTrue},
        {31, {S(kKanaSo), S(kKanaSo)}, 0, kTrue},
        {31, {S(kKanaA + kKanaA), S(kKanaA + "+")}, 0, kTrue},
        {31, {S(kKanaA + "A"), S(kKanaA + "+")}, 0, kFalse},
        {31, {S(kKanaA + kKanaA), S("(" + kKanaA + "){2}")}, 0, kTrue},
        {31, {S(kKanaA), S(".")}, 0, kFalse}, // "." is one byte
        {31, {S(kKanaA), S("..")}, 0, kTrue},
        {31, {S(kKanaA), S("[" + kKanaA + "]+")}, 0, kTrue}, // a bracketed set holds bytes
        // Extraction starts at characters, never at a trail byte.
        {38, {S(kKanaA), S("A")}, 0, kFalse},
        {38, {S(kKanaA + "A"), S("A")}, 0, S("A")},
        {38, {S("x" + kKanaSo + "y"), S(kKanaSo + "y")}, 0, S(kKanaSo + "y")},
        // Whether a byte starts a character depends on the lead bytes before it: two make one
        // character, three a character and a lead byte whose trail is the 'A'.
        {38,
         {S("\x83\x83"
            "A"),
          S("A")},
         0,
         S("A")},
        {38,
         {S("\x83\x83\x83"
            "A"),
          S("A")},
         0,
         kFalse},
        {38,
         {S("\x83\x83\x83"
            "AA"),
          S("A+")},
         0,
         S("A")},
        {38, {S(std::string(300, 'x') + kKanaA + "AB"), S("AB")}, 0, S("AB")},
        {38, {S(std::string(300, 'x') + kKanaA + "B"), S("[AB]+")}, 0, S("B")},
    });
}

// matched is consulted only when the call returns 0. The rows show '!' matching any run, the empty
// run included, and '?' matching exactly one character. A set needs the form "[x-y]": "[09]",
// "[0:9]" and an unclosed "[" are refused with 12, as is a stray "]" that the walk reaches.
TEST_F(BuiltinsTest, WildcardMatch) {
    struct W {
        const char* text;
        std::string pattern;
        int code;
        bool matched;
    };
    const W cases[] = {
        {"abbc", "a!c", 0, true},
        {"ac", "a!c", 0, true},
        {"abc", "a?c", 0, true},
        {"ac", "a?c", 0, false},
        {"5x", "[0-9]!", 0, true},
        {"x5", "[0-9]!", 0, false},
        {"5", "[09]", 12, false},
        {"5", "[0-9", 12, false},
        {"5", "[0:9]", 12, false},
        {"", "", 0, true},
        {"a", "", 0, false},
        {"", "!", 0, true},
        {"", "!!", 0, false}, // a "!" that is not last needs text left
        {"a", "a!!", 0, false},
        {"ab", "a!!", 0, true},
        {"abc", "!c", 0, true},
        {"abd", "!c", 0, false},
        {"abcbd", "!b!d", 0, true},
        {"abc", "abc!", 0, true},
        {"", "?", 0, false},
        {"", "[a-z]", 0, false},
        {"]", "]", 12, false},
        {"b", "a]", 0, false}, // the walk stops at the mismatch before it sees "]"
        {"a", "a]", 12, false},
        {"a\x83", "a?", 12, false}, // an invalid character in the text
        {"a\x83", "a!", 0, true},   // a last "!" does not step over the text
        {"\x83", "!x", 12, false},
        {"a", "\x83", 12, false}, // an invalid character in the pattern
        // "[x-y]" takes one byte: the text is then inside a character, where no character starts.
        {"\x83\x41", "[\x80-\xA0]A", 0, true},
        {"\x83\x41", "[\x80-\xA0]?", 12, false},
    };
    for (const W& c : cases) {
        Value result{};
        int code = Eval(30, {S(c.text), S(c.pattern)}, &result);
        EXPECT_EQ(code, c.code) << c.text << " / " << c.pattern;
        if (code == 0) {
            EXPECT_EQ(result.type, c.matched ? VT_TRUE : VT_FALSE) << c.text << " / " << c.pattern;
        }
    }
}

// A plain recursive reading of the wildcard walk, to check the bounded matcher against on small
// single-byte inputs.
int ReferenceWildcard(const std::string& p, size_t pp, const std::string& t, size_t tp) {
    if (pp == p.size()) return tp == t.size() ? 1 : 0;
    if (p[pp] == '?') return tp == t.size() ? 0 : ReferenceWildcard(p, pp + 1, t, tp + 1);
    if (p[pp] == '!') {
        if (pp + 1 == p.size()) return 1;
        for (size_t k = tp; k < t.size(); ++k)
            if (int r = ReferenceWildcard(p, pp + 1, t, k); r != 0) return r;
        return 0;
    }
    // Every other pattern byte matches only itself, brackets included, so patterns fed to this
    // reference must avoid sets.
    return tp < t.size() && t[tp] == p[pp] ? ReferenceWildcard(p, pp + 1, t, tp + 1) : 0;
}

// Find, find backwards, remove all and remove first count bytes, not characters: a code page 932
// text whose trail byte equals the pattern is found there, as it always was. The texts here mix ASCII
// with lead and trail bytes so the searches' candidate scans meet both, and the long runs of one byte
// reach the search's fallback for texts where nearly every byte is a false start.
TEST_F(BuiltinsTest, TextSearchesCountBytes) {
    // kKanaA + "A" finds "A" at 1, which is the trail byte itself. The backward search finds the
    // lone lead byte at 0. Removing "A" from kKanaA + "A" + kKanaA strips both trail bytes and the
    // plain 'A', leaving two lead bytes. Removing only the first "A" takes the trail of kKanaA.
    Check({
        {36, {S(kKanaA + "A"), S("A"), N(0)}, 0, N(1)},
        {36, {S(kKanaSo + "\\"), S("\\"), N(0)}, 0, N(1)},
        {36, {S("x" + kKanaA + kKanaA), S("A\x83"), N(0)}, 0, N(2)},
        {37, {S("A" + kKanaA), S("A"), N(99)}, 0, N(2)},
        {37, {S(kKanaA + "xx"), S("\x83"), N(99)}, 0, N(0)},
        {20, {S(kKanaA + "A" + kKanaA), S("A")}, 0, S("\x83\x83")},
        {21,
         {S("B" + kKanaA + "A"), S("A")},
         0,
         S("B\x83"
           "A")},
    });
}

TEST_F(BuiltinsTest, TextSearchesAgreeWithAPlainScan) {
    unsigned seed = 777;
    // A fixed linear congruential generator, so any failure repeats on every run. next(n) takes
    // the bits from 16 upward, modulo n.
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // 'a' appears twice to weight it. The lead byte, 'A' and the backslash put trail-byte
    // look-alikes into the texts.
    const std::string alphabet = "aab\x83"
                                 "A\\";
    auto randomText = [&](unsigned longest) {
        std::string s;
        // Every few texts a long run of 'a', where most bytes start a false match.
        if (next(4) == 0) s.assign(next(3000), 'a');
        for (unsigned i = 0, n = next(longest); i < n; ++i)
            s += alphabet[next(static_cast<unsigned>(alphabet.size()))];
        return s;
    };
    // A result that is not a number maps to -1, which stands for the false results the searches
    // give when they find nothing.
    auto number = [this](int builtin, const std::vector<V>& operands) {
        Value result{};
        EXPECT_EQ(Eval(builtin, operands, &result), 0);
        double x = result.type == VT_NUMBER ? ValueNumber(&result) : -1;
        ValueRelease(&result);
        return x;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string text = randomText(40);
        std::string needle = randomText(4);
        // One needle in three is a run of 'a' followed by 'b'. Against the long runs of 'a',
        // nearly every position then starts a false match.
        if (next(3) == 0) needle = std::string(next(12) + 1, 'a') + "b";
        if (needle.empty()) continue;
        // from ranges up to size + 1, so starts at and past the end are tried. Those must give -1,
        // as must an empty text.
        const auto from = static_cast<int>(next(static_cast<unsigned>(text.size()) + 2));
        std::string what = text + " / " + needle + " / " + std::to_string(from);

        size_t first = from < static_cast<int>(text.size()) ? text.find(needle, static_cast<size_t>(from))
                                                            : std::string::npos;
        EXPECT_EQ(number(36, {S(text), S(needle), N(from)}),
                  first == std::string::npos || text.empty() ? -1 : static_cast<double>(first))
            << "find " << what;

        double lastEnd = -1;
        // The reference for 37: from min(from, size - 1) downward, the first end position where
        // the needle finishes. The result is the index of the match's last byte, as the
        // "abcb"/"cb"/3 row in the table above gives 3.
        for (int end = std::min(from, static_cast<int>(text.size()) - 1); end >= 0; --end)
            if (end + 1 >= static_cast<int>(needle.size()) &&
                text.compare(static_cast<size_t>(end + 1) - needle.size(), needle.size(), needle) == 0) {
                lastEnd = end;
                break;
            }
        EXPECT_EQ(number(37, {S(text), S(needle), N(from)}), lastEnd) << "find backwards " << what;

        std::string removed;
        // The remove-all reference: copy the text between non-overlapping matches, scanning left
        // to right from after each match.
        for (size_t i = 0;;) {
            size_t at = text.find(needle, i);
            removed += text.substr(i, at == std::string::npos ? std::string::npos : at - i);
            if (at == std::string::npos) break;
            i = at + needle.size();
        }
        Value result{};
        ASSERT_EQ(Eval(20, {S(text), S(needle)}, &result), 0);
        ExpectValue(result, S(removed), "remove all " + what);
        ValueRelease(&result);
    }
}

// Extraction against its definition: every character start in turn, the longest whole match from the
// first start that has one. The texts mix ASCII with code page 932 lead and trail bytes, so candidates
// fall inside characters as well as on them; the expressions begin with one byte, with a set, or with
// anything.
TEST_F(BuiltinsTest, ExtractAgreesWithTryingEveryStart) {
    unsigned seed = 4242;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // The doubled lead byte makes runs where whether a byte starts a character depends on the
    // bytes before it.
    const std::string alphabet = "AB\x83\x83x\\";
    const std::vector<std::string> expressions = {"A",    "AB", "A+B?", "[AB]A", kKanaA,
                                                  "B|AA", ".A", "A*B",  "x\\\\"};
    // 31 serves as a whole-text match: the rows above show "." failing on kKanaA while ".."
    // passes.
    auto matches = [this](const std::string& text, const std::string& expression) {
        Value result{};
        EXPECT_EQ(Eval(31, {S(text), S(expression)}, &result), 0);
        return result.type == VT_TRUE;
    };
    for (int round = 0; round < 600; ++round) {
        std::string text = next(5) == 0 ? std::string(next(200), 'x') : "";
        for (unsigned i = 0, n = next(14); i < n; ++i)
            text += alphabet[next(static_cast<unsigned>(alphabet.size()))];
        const std::string& expression = expressions[next(static_cast<unsigned>(expressions.size()))];
        V expected = kFalse;
        // Expected follows the definition: at each character start, the longest substring from
        // there that 31 matches whole. The first start with any match wins, and with none the
        // result stays false.
        for (int start = 0; start < static_cast<int>(text.size()) && expected.type == VT_FALSE;) {
            for (int end = static_cast<int>(text.size()); end > start; --end)
                if (matches(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)),
                            expression)) {
                    expected = S(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
                    break;
                }
            // Stepping by the character length keeps trail bytes from being tried as starts. A
            // length of 0 or less still moves one byte, so the loop always ends.
            int length = MbCharLength(text.data(), static_cast<int>(text.size()), start);
            start += length > 0 ? length : 1;
        }
        Value result{};
        ASSERT_EQ(Eval(38, {S(text), S(expression)}, &result), 0);
        ExpectValue(result, expected, "extract " + expression + " from " + text);
        ValueRelease(&result);
    }
}

TEST_F(BuiltinsTest, WildcardAgreesWithThePlainWalk) {
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Patterns over a, b, '!' and '?' and texts over a and b, each at most seven bytes, are small
    // enough for the recursive reference.
    for (int round = 0; round < 3000; ++round) {
        std::string p;
        std::string t;
        for (unsigned i = 0, n = next(8); i < n; ++i)
            p += "ab!?"[next(4)];
        for (unsigned i = 0, n = next(8); i < n; ++i)
            t += "ab"[next(2)];
        Value result{};
        ASSERT_EQ(Eval(30, {S(t), S(p)}, &result), 0) << p;
        EXPECT_EQ(result.type == VT_TRUE, ReferenceWildcard(p, 0, t, 0) == 1) << t << " / " << p;
    }
}

// 2000 pairs of "!a" before a final "!b" would send a backtracking walk like the reference into
// exponential time. Both a miss, with no 'b', and a hit, with a trailing 'b', must finish.
TEST_F(BuiltinsTest, WildcardStaysFastOnManyBangs) {
    std::string pattern;
    for (int i = 0; i < 2000; ++i)
        pattern += "!a";
    Value result{};
    ASSERT_EQ(Eval(30, {S(std::string(8000, 'a')), S(pattern + "!b")}, &result), 0);
    EXPECT_EQ(result.type, VT_FALSE);
    ASSERT_EQ(Eval(30, {S(std::string(8000, 'a') + "b"), S(pattern + "!b")}, &result), 0);
    EXPECT_EQ(result.type, VT_TRUE);
}

// 45 returns the first operand when it is not false, and the second otherwise. A zero-initialised
// Value counts as false here. The text is released before the result is read, so the result must
// hold its own copy.
TEST_F(BuiltinsTest, FirstTrueAndChooseCopyTheirOperand) {
    Value text = Make(S("kept"));
    Value number = Make(N(4));
    Value none{};
    Value result{};
    ASSERT_EQ(EvalBuiltin2(45, &result, &text, &number), 0);
    ValueRelease(&text); // the result owns a copy of the text
    ExpectValue(result, S("kept"), "first true of a text");
    ValueRelease(&result);
    ASSERT_EQ(EvalBuiltin2(45, &result, &none, &number), 0);
    ExpectValue(result, N(4), "first true of false");

    Value array{};
    ASSERT_EQ(ValueNewArray(&array, 2), 0);
    Value chosen{};
    // With the number 4 as condition, 46 picks the second operand. The element set on array after
    // the call shows up through chosen, so the result shares the array rather than duplicating its
    // elements.
    ASSERT_EQ(EvalBuiltin3(46, &chosen, &number, &array, &none), 0);
    ValueSetInt(ValueArrayElement(&array, 1), 7);
    ValueRelease(&array); // the copy shares the array and keeps it alive
    ASSERT_EQ(ValueArrayCount(&chosen), 2);
    EXPECT_EQ(ValueNumber(ValueArrayElement(&chosen, 1)), 7);
    ValueRelease(&chosen);
    ASSERT_EQ(EvalBuiltin3(46, &chosen, &none, &array, &number), 0);
    ExpectValue(chosen, N(4), "choose on false");
}

// 47 returns 0 and leaves the earlier 9 in the result untouched.
TEST_F(BuiltinsTest, NothingLeavesTheResultAlone) {
    Value result = Make(N(9));
    Value operand = Make(S("x"));
    EXPECT_EQ(EvalBuiltin1(47, &result, &operand), 0);
    ExpectValue(result, N(9), "built-in 47");
    ValueRelease(&operand);
}

// Each evaluator refuses, with its own code of 67, 68 or 69, numbers that belong to another arity,
// such as 19 with one operand or 46 with two, as well as numbers outside every range.
TEST_F(BuiltinsTest, UnassignedNumbersAreRefusedPerArity) {
    const int one[] = {0, 3, 19, 45, 48, -1, 1000};
    const int two[] = {0, 1, 14, 19, 22, 32, 36, 40, 46, 47, 48, -3};
    const int three[] = {0, 1, 3, 20, 38, 47, 48, 255};
    Value a = Make(N(1));
    Value result{};
    for (int n : one)
        EXPECT_EQ(EvalBuiltin1(n, &result, &a), 67) << n;
    for (int n : two)
        EXPECT_EQ(EvalBuiltin2(n, &result, &a, &a), 68) << n;
    for (int n : three)
        EXPECT_EQ(EvalBuiltin3(n, &result, &a, &a, &a), 69) << n;
}

} // namespace
