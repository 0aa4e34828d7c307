// The built-in operators and functions behind OP1, OP2 and OP3. Each evaluator takes the built-in
// number, the result cell and its operands (a is the deepest on the stack) and returns 0 or a
// run-time error number; an unassigned number gives 67, 68 or 69.
#pragma once
#include "vm/Value.h"

#include <cstdint>

[[nodiscard]] int EvalBuiltin1(int number, Value* result, const Value* a);
[[nodiscard]] int EvalBuiltin2(int number, Value* result, const Value* a, const Value* b);
[[nodiscard]] int EvalBuiltin3(int number, Value* result, const Value* a, const Value* b, const Value* c);

// Every assigned built-in once: its number, how many operands it takes (1: OP1, 2: OP2, 3: OP3), the
// name the assembler accepts and the disassembler writes, and what it computes. The evaluators'
// number tables are checked against this list when the runtime is compiled, so the tools and the
// reference cannot name a built-in the machine does not have, or miss one it has.
struct BuiltinInfo {
    int16_t number;
    int8_t operands;
    const char* name;
    const char* meaning;
};

inline constexpr BuiltinInfo kBuiltinTable[] = {
    {1, 1, "POS", "unary plus: a as a number"},
    {2, 1, "NEG", "negation: -a"},
    {3, 2, "ADD", "add: a + b, both taken as numbers"},
    {4, 2, "SUB", "subtract: a - b"},
    {5, 2, "MUL", "multiply: a * b"},
    {6, 2, "DIV", "divide: a / b (error 1 when b is 0)"},
    {7, 2, "MOD", "remainder of a by b, both truncated, with the sign of a (error 1 when b truncates to 0)"},
    {8, 2, "EQ", "numbers equal"},
    {9, 2, "NE", "numbers differ"},
    {10, 2, "GT", "number a greater than b"},
    {11, 2, "GE", "number a greater than or equal to b"},
    {12, 2, "LT", "number a less than b"},
    {13, 2, "LE", "number a less than or equal to b"},
    {14, 1, "LEN", "length of the text of a, in bytes"},
    {15, 2, "CONCAT", "concatenate: text a followed by text b (error 2 at 8193 bytes or more)"},
    {16, 2, "REPEAT", "text a repeated b times (error 4 when b is above 8192 or negative)"},
    {17, 2, "LEFT", "the first b bytes of a (error 5 when b is negative)"},
    {18, 2, "RIGHT", "the last b bytes of a (error 5 when b is negative)"},
    {19, 3, "MID", "b-th byte of a on (from 0), c bytes long, cut at the end of a (error 5 when negative)"},
    {20, 2, "REMOVEALL", "text a with every occurrence of b removed"},
    {21, 2, "REMOVEFIRST", "text a with its first occurrence of b removed"},
    {22, 1, "UCASE", "text a with ASCII letters in upper case"},
    {23, 1, "LCASE", "text a with ASCII letters in lower case"},
    {24, 2, "STREQ", "texts equal (byte by byte)"},
    {25, 2, "STRNE", "texts differ"},
    {26, 2, "STRGT", "text a sorts after b"},
    {27, 2, "STRGE", "text a sorts after b or equals it"},
    {28, 2, "STRLT", "text a sorts before b"},
    {29, 2, "STRLE", "text a sorts before b or equals it"},
    {30, 2, "LIKE",
     "text a matches the wildcard pattern b: ? one character, ! any run, [x-y] a range (error 12 when "
     "malformed)"},
    {31, 2, "MATCH", "the whole text a matches the regular expression b (error 13 when malformed)"},
    {32, 1, "NOT", "logical not: true when a is False"},
    {33, 2, "AND", "logical and: false when a is False, else the truth of b"},
    {34, 2, "OR", "logical or: true when a is not False, else the truth of b"},
    {35, 2, "EQV", "logical equivalence: a and b both False or both not False"},
    {36, 3, "FIND", "position of the first b in a at or after position c, or False"},
    {37, 3, "FINDREV", "position of the last byte of the rightmost b in a ending at or before c, or False"},
    {38, 2, "EXTRACT", "the leftmost longest part of a that matches the regular expression b, or False"},
    {39, 2, "HEX", "\"0x\" and a in hexadecimal; b False: lower-case digits, True: upper case"},
    {40, 1, "ISNUM", "true when a converts to a number"},
    {41, 1, "ISSTR", "true when a is a text"},
    {42, 1, "ISBOOL", "true when a is True or False"},
    {43, 1, "INT", "a rounded to a whole number"},
    {44, 1, "ISINT", "true when a is a number without a fraction"},
    {45, 2, "FIRSTTRUE", "a copy of a when it is not False, else a copy of b"},
    {46, 3, "CHOOSE", "a copy of b when a is not False, else a copy of c"},
    {47, 1, "NOP", "nothing: the result is left as it was"},
};

// The built-in of that number taking that many operands; null when none is assigned.
constexpr const BuiltinInfo* BuiltinLookup(int operands, int number) {
    for (const BuiltinInfo& b : kBuiltinTable)
        if (b.operands == operands && b.number == number) return &b;
    return nullptr;
}
