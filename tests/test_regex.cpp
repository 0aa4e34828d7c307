// Regular-expression match (31) and extract (38), and their automaton's limits.
#include "vm/Regex.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

namespace {

// Fails the test if RegexMatch returns a nonzero code, and returns its match flag, which stays
// false if the call never sets it.
bool Matches(const std::string& text, const std::string& expr) {
    bool matched = false;
    EXPECT_EQ(RegexMatch(text.data(), static_cast<int>(text.size()), expr.data(),
                         static_cast<int>(expr.size()), &matched),
              0)
        << expr;
    return matched;
}

// Matches against an empty text only to read the compile result: the tests below expect 0 for an
// expression that compiles and 13 for one that is refused.
int CompileCode(const std::string& expr) {
    bool matched = false;
    return RegexMatch("", 0, expr.data(), static_cast<int>(expr.size()), &matched);
}

TEST(Regex, WholeTextMatch) {
    struct Case {
        const char* expr;
        const char* text;
        bool matched;
    };
    // The whole text must match, so "aabx" fails on its trailing x. In "a^b$", ^ and $ are
    // ordinary characters, so the expression matches its own text.
    const Case cases[] = {
        {"a+b", "aab", true},
        {"a+b", "aabx", false},
        {"a+b", "b", false},
        {"xa{0}", "x", true},
        {"xa{0}", "xaaa", true},
        {"xa{0,}", "xaa", true},
        {"a{2,}", "a", false},
        {"a{2,}", "aa", true},
        {"a{2,}", "aaaa", true},
        {"a{0,2}b", "b", true},
        {"a{0,2}b", "ab", true},
        {"a{0,2}b", "aab", true},
        {"a{0,2}b", "aaab", false},
        {"a{3,2}", "aa", false},
        {"a{3,2}", "aaa", true},
        {"a{3,2}", "aaaa", false},
        {"a{3}", "aaa", true},
        {"a{,2}", "", true},
        {"a{,2}", "aaa", false},
        {"a{1,3}", "", false},
        {"a{1,3}", "aaa", true},
        {"(ab){2}c", "ababc", true},
        {"(a|bc){2,3}", "bcabc", true},
        {"(a|bc){2,3}", "a", false},
        {"a*", "", true},
        {"a?b", "b", true},
        {"a?b", "aab", false},
        {"(a*)*", "aaa", true},
        {"(a*)*b", "aaab", true},
        {"(a*)*b", "aaa", false},
        {"((a?)*)+c", "aac", true},
        {"ab|cd", "cd", true},
        {"ab|cd", "abcd", false},
        {"x(ab|cd)+y", "xabcdaby", true},
        {".", "\n", false},
        {".", "z", true},
        {"[a-c]+", "abcab", true},
        {"[a-c]+", "abd", false},
        {"[^a-c]", "d", true},
        {"[^a-c]", "b", false},
        {"[-a]+", "-a-", true},
        {"[a-]+", "a-", true},
        {"[\\]x]+", "]x]", true},
        {"\\d+\\.\\d", "12.5", true},
        {"\\d", "a", false},
        {"\\D\\w\\W\\s\\S", "x_.\tz", true},
        {"\\t\\n\\e", "\t\n\x1b", true},
        {"[\\d_]+", "1_2", true},
        {"\\*\\(", "*(", true},
        {"a^b$", "a^b$", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matches(c.text, c.expr), c.matched) << c.expr << " on '" << c.text << "'";
}

TEST(Regex, ExtractIsLeftmostLongest) {
    struct Case {
        const char* expr;
        const char* text;
        const char* part; // nullptr: none found
    };
    // At the leftmost start the longest match wins ("ab|abcd" gives "abcd"). An earlier start
    // beats a longer later match ("b+|c" on "cbb" gives "c").
    const Case cases[] = {
        {"[0-9]+", "ab123cd", "123"},
        {"[0-9]+", "abcd", nullptr},
        {"a+", "baaab", "aaa"},
        {"ab|abcd", "xabcd", "abcd"},
        {"b|ab", "ab", "ab"},
        {"b+|c", "cbb", "c"},
        {"x*", "abc", ""}, // an empty match at the first position
        {"z", "", nullptr},
        {"a{2}", "abaab", "aa"},
    };
    // Start and length begin at -1, so a found match whose position was never written shows up as
    // a bad substring.
    for (const Case& c : cases) {
        bool found = false;
        int start = -1;
        int length = -1;
        std::string text = c.text;
        std::string expr = c.expr;
        ASSERT_EQ(RegexExtract(text.data(), static_cast<int>(text.size()), expr.data(),
                               static_cast<int>(expr.size()), &found, &start, &length),
                  0)
            << expr;
        ASSERT_EQ(found, c.part != nullptr) << expr << " in " << text;
        if (found) {
            EXPECT_EQ(text.substr(static_cast<size_t>(start), static_cast<size_t>(length)), c.part) << expr;
        }
    }
}

TEST(Regex, MalformedExpressionsAreError13) {
    // Covers the empty expression, unbalanced groups, operators with nothing before or after them,
    // empty alternatives and groups, broken or reversed classes, bad counts, a trailing backslash,
    // and some bytes above 0x7f.
    const std::string malformed[] = {
        "",         "(ab", "ab)", "*a",    "+",       "a|",     "|a",      "a||b",   "()",
        "[abc",     "[]",  "[^]", "[z-a]", "[a-c-e]", "[a-c-]", "[\\d-z]", "a{1,x}", "a{2",
        "a{1,2,3}", "{2}", "a}",  "]",     "ab\\",    "[ab\\",  "\x83",    "a\x83",  "[\x83\x41-\x83\x45]",
    };
    for (const std::string& expr : malformed)
        EXPECT_EQ(CompileCode(expr), 13) << expr;
}

TEST(Regex, AutomatonHoldsAtMost256States) {
    // Each copy of "a" is one state and the accepting state is one more.
    EXPECT_EQ(CompileCode("a{255}"), 0);
    // 256 copies plus the accepting state come to 257 states, one past the limit.
    EXPECT_EQ(CompileCode("a{256}"), 13);
    EXPECT_EQ(CompileCode(std::string(255, 'a')), 0);
    EXPECT_EQ(CompileCode(std::string(256, 'a')), 13);
    // The inner count allows up to 40 copies, repeated up to 40 times, so it can need up to 1600
    // states.
    EXPECT_EQ(CompileCode("(a{2,40}){2,40}"), 13);
    // The count does not fit in 32 bits, and the expression is refused rather than wrapping to a
    // small count.
    EXPECT_EQ(CompileCode("a{99999999999}"), 13);
    // Nesting 300 groups deep is refused and 100 deep compiles, though each holds a single "a".
    EXPECT_EQ(CompileCode(std::string(300, '(') + "a" + std::string(300, ')')), 13);
    EXPECT_EQ(CompileCode(std::string(100, '(') + "a" + std::string(100, ')')), 0);
    // The largest accepted count also gives a working automaton.
    EXPECT_TRUE(Matches(std::string(255, 'a'), "a{255}"));
}

// The automaton of the last expression is reused when the same bytes come again; every answer must
// be the one a fresh compile gives, whatever came between (another expression, a prefix of it, a
// malformed or oversized one, new bytes in the caller's same buffer).
TEST(Regex, RepeatedExpressionsAnswerAsFreshOnes) {
    struct Step {
        std::string expr;
        const char* text;
        int code;
        bool matched;
    };
    // The steps switch between an expression and its prefix, and put a malformed or oversized
    // expression between repeats. "a{256}" comes again right after "a{255}", so a reused automaton
    // could only answer it wrongly.
    const Step steps[] = {
        {"a+b", "aab", 0, true},    {"a+b", "aab", 0, true},    {"a+b", "ba", 0, false},
        {"a+", "aab", 0, false},    {"a+", "aaa", 0, true},     {"a+b", "aab", 0, true},
        {"(a+b", "aab", 13, false}, {"a+b", "b", 0, false},     {"a{256}", "a", 13, false},
        {"a{255}", "a", 0, false},  {"a{256}", "a", 13, false}, {"a+b", "aab", 0, true},
    };
    // The flag is reset each step, so a step whose compile fails must leave it false.
    for (const Step& step : steps) {
        bool matched = false;
        std::string text = step.text;
        EXPECT_EQ(RegexMatch(text.data(), static_cast<int>(text.size()), step.expr.data(),
                             static_cast<int>(step.expr.size()), &matched),
                  step.code)
            << step.expr;
        EXPECT_EQ(matched, step.matched) << step.expr << " / " << step.text;
    }

    // The same buffer is passed each time while its bytes change, so reuse has to compare the
    // bytes and not the address.
    std::string buffer = "[0-9]+";
    EXPECT_TRUE(Matches("123", buffer));
    buffer[1] = 'a'; // "[a-9]+": a range running downwards
    EXPECT_EQ(CompileCode(buffer), 13);
    buffer[1] = '0';
    EXPECT_TRUE(Matches("123", buffer));
    // Now "[0-8]+", so "9" no longer matches.
    buffer[3] = '8';
    EXPECT_FALSE(Matches("9", buffer));
    bool found = false;
    int start = 0;
    int length = 0;
    // In "ab97cd" the '9' at index 2 is outside [0-8], so the leftmost match is "7" at index 3,
    // length 1.
    EXPECT_EQ(
        RegexExtract("ab97cd", 6, buffer.data(), static_cast<int>(buffer.size()), &found, &start, &length),
        0);
    EXPECT_TRUE(found);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(length, 1);
}

TEST(Regex, LongTextsStayLinear) {
    // Nested stars give a backtracking matcher exponentially many ways to fail on 8192 a's with no
    // b. Here only the answers are checked.
    std::string text(8192, 'a');
    EXPECT_FALSE(Matches(text, "(a|aa|a*)*b"));
    bool found = false;
    int start = 0;
    int length = 0;
    const std::string expr = "(a|a*)*b";
    ASSERT_EQ(
        RegexExtract(text.data(), 8192, expr.data(), static_cast<int>(expr.size()), &found, &start, &length),
        0);
    EXPECT_FALSE(found);
    // With a final b, the leftmost-longest match is the whole text: start 0, length 8192.
    text.back() = 'b';
    ASSERT_EQ(
        RegexExtract(text.data(), 8192, expr.data(), static_cast<int>(expr.size()), &found, &start, &length),
        0);
    EXPECT_TRUE(found);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 8192);
}

// Whole-text matches go through a table of the state sets met so far, which holds a limited number of
// them: an expression with more sets than that (the n-th byte from the end is an 'a' has 2^n) must
// answer the same on texts that fill the table on the way, and on the ones after.
TEST(Regex, ExpressionsWithManyStateSetsMatchAsTheLibrary) {
    // A text matches only if the eighth byte from its end is an 'a', which needs 2^7 state sets to
    // track.
    const std::string expr = "(a|b)*a(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)(a|b)";
    // The library's extended grammar reads the same expression as the reference answer.
    const std::regex reference(expr, std::regex::extended);
    unsigned seed = 99;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // A linear congruential step. The bits above 16 pick a length from 0 to 59, so texts both
        // shorter and longer than the eight bytes needed occur.
        seed = seed * 1103515245u + 12345u;
        for (unsigned i = 0, n = (seed >> 16) % 60; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += "ab"[(seed >> 16) % 2];
        }
        EXPECT_EQ(Matches(text, expr), std::regex_match(text, reference)) << text;
    }
}

// Without counts, the language is the ordinary one: check full matches against the standard library.
TEST(Regex, AgreesWithStandardMatchingOnRandomExpressions) {
    unsigned seed = 777;
    // Advances the shared seed and returns a value from 0 to n-1. Every draw depends on all
    // earlier ones, so the whole run repeats exactly from seed 777.
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Builds one to three atoms: a group, with a 1-in-4 chance while depth allows, or else a, b or
    // a dot. Each atom has a 1-in-3 chance of a *, + or ?.
    std::function<std::string(int)> generate = [&](int depth) -> std::string {
        std::string out;
        for (unsigned i = 0, n = 1 + next(3); i < n; ++i) {
            std::string atom =
                depth > 0 && next(4) == 0 ? "(" + generate(depth - 1) + ")" : std::string(1, "ab."[next(3)]);
            out += atom + (next(3) == 0 ? std::string(1, "*+?"[next(3)]) : "");
        }
        // With a 1-in-5 chance an alternative is added. Depth is clamped at 0, so deeper
        // alternatives hold no groups and the recursion ends.
        return next(5) == 0 ? out + "|" + generate(depth - 1 < 0 ? 0 : depth - 1) : out;
    };
    for (int round = 0; round < 400; ++round) {
        std::string expr = generate(2);
        // The generator emits no counts or classes, so the library's extended grammar reads every
        // expression with the same meaning.
        std::regex reference(expr, std::regex::extended);
        for (int k = 0; k < 8; ++k) {
            std::string text;
            // Texts of zero to five bytes over a and b, so the empty text is tried too.
            for (unsigned i = 0, n = next(6); i < n; ++i)
                text += "ab"[next(2)];
            EXPECT_EQ(Matches(text, expr), std::regex_match(text, reference))
                << expr << " on '" << text << "'";
        }
    }
}

} // namespace
