// The built-in operators and functions. Operands are read in place: the text of a first operand
// comes from conversion slot 1 and that of a second from slot 2 (numbers are formatted there); a
// third operand is only ever read as a number or copied, so it needs no slot. Text results are
// assembled in one static work buffer and stored with a single heap allocation.
//
// The result cell is written without releasing what it held: the interpreter hands in a fresh
// cell. On an error the cell is left as it was.
#include "vm/Builtins.h"

#include "vm/MbText.h"
#include "vm/Regex.h"
#include "vm/RuntimeErrors.h"
#include "vm/TextSearch.h"
#include "vm/Wildcard.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Sizes the lookup tables built by ByNumber, so it must be at least the largest number in
// kOneOperand, kTwoOperands and kThreeOperands; a larger entry makes the constant evaluation of
// ByNumber fail at compile time.
constexpr int kHighestBuiltin = 47;

// Two separate conversion slots let the texts of both operands be held at once, as Concatenate and
// the search built-ins need.
constexpr int kSlotA = 1;
constexpr int kSlotB = 2;

// One shared buffer, one byte longer than the longest text, reused by every TextBuilder; each
// built-in fills it and stores the result before returning.
char gWork[kTextMax + 1];

// A view of an operand's bytes as handed out by ValueGetText; n counts bytes.
struct Text {
    const char* p = nullptr;
    int n = 0;
};

int GetText(int slot, const Value* v, Text* out) {
    return ValueGetText(slot, v, &out->p, &out->n);
}

// The length check comes first, so only lengths up to kTextMax reach the 16-bit length parameter.
int SetText(Value* result, const char* p, int n) {
    if (n > kTextMax) return kErrTooLong;
    return ValueSetStringN(result, p, static_cast<int16_t>(n));
}

int SetBool(Value* result, bool value) {
    if (value)
        ValueSetTrue(result);
    else
        ValueSetFalse(result);
    return 0;
}

// Only False counts as false: 0, an empty text and True are all true here.
bool IsTrue(const Value* v) {
    return v->type != VT_FALSE;
}

// Copies into the result without touching what the result cell held.
int SetCopy(Value* result, const Value* source) {
    // The copy is made into a zeroed local, so ValueCopy never sees what the result cell held.
    Value copy{};
    int code = ValueCopy(&copy, source);
    *result = copy;
    return code;
}

// Appends into the work buffer; remembers when the text would pass the longest script text.
class TextBuilder {
  public:
    void Append(const char* p, int n) {
        // Written as a subtraction so that length_ + n is never formed and cannot overflow; the
        // text is dropped whole, not cut to fit.
        if (n > kTextMax - length_) {
            overflow_ = true;
            return;
        }
        std::memcpy(gWork + length_, p, static_cast<size_t>(n));
        length_ += n;
    }
    void AppendByte(char c) { Append(&c, 1); }
    // Once any append has overflowed, Store gives kErrTooLong even if later appends fit.
    int Store(Value* result) const { return overflow_ ? kErrTooLong : SetText(result, gWork, length_); }

  private:
    int length_ = 0;
    bool overflow_ = false;
};

// First occurrence of needle in hay at or after from, or -1.
int FindBytes(const Text& hay, const Text& needle, int from) {
    // Rejects a start outside the text and a needle too long for what is left, which also keeps
    // the search from reading past hay. For example, hay "abcab" with from 5 and needle "ab" gives
    // -1.
    if (from < 0 || from > hay.n || needle.n > hay.n - from) return -1;
    // An empty needle matches at the start position itself, which is why RemoveAll and RemoveFirst
    // treat an empty b apart.
    if (needle.n == 0) return from;
    const char* found = FindText(hay.p + from, hay.n - from, needle.p, needle.n);
    return found == nullptr ? -1 : static_cast<int>(found - hay.p);
}

// ---- Numbers --------------------------------------------------------------------------------

enum class Relation { Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual };

template <typename T> bool Holds(Relation relation, T x, T y) {
    switch (relation) {
    case Relation::Equal: return x == y;
    case Relation::NotEqual: return x != y;
    case Relation::Greater: return x > y;
    case Relation::GreaterEqual: return x >= y;
    case Relation::Less: return x < y;
    case Relation::LessEqual: return x <= y;
    }
    // Reached only for a value outside the six enumerators.
    return false;
}

int GetNumbers(const Value* a, const Value* b, double* x, double* y) {
    // If a fails to convert, its error is returned and b is not converted.
    if (int code = ValueToDouble(a, x); code != 0) return code;
    return ValueToDouble(b, y);
}

int UnaryPlus(Value* result, const Value* a) {
    double x = 0;
    if (int code = ValueToDouble(a, &x); code != 0) return code;
    return ValueSetDouble(result, x);
}

int Negate(Value* result, const Value* a) {
    double x = 0;
    if (int code = ValueToDouble(a, &x); code != 0) return code;
    return ValueSetDouble(result, -x);
}

int ToInteger(Value* result, const Value* a) {
    int32_t i = 0;
    if (int code = ValueToNumber(a, &i); code != 0) return code;
    return ValueSetInt(result, i);
}

int IsNumeric(Value* result, const Value* a) {
    double x = 0;
    return SetBool(result, ValueToDouble(a, &x) == 0);
}

int IsInteger(Value* result, const Value* a) {
    double x = 0;
    // A value that converts and equals its truncation counts as whole: 3 gives true, 2.5 gives
    // false (trunc 2 differs from 2.5).
    return SetBool(result, ValueToDouble(a, &x) == 0 && x == std::trunc(x));
}

enum class Arithmetic { Add, Subtract, Multiply };

template <Arithmetic op> int Arithmetic2(Value* result, const Value* a, const Value* b) {
    double x = 0;
    double y = 0;
    if (int code = GetNumbers(a, b, &x, &y); code != 0) return code;
    // op is a template argument, so each instantiation keeps just one of the three operations.
    double r = op == Arithmetic::Add ? x + y : op == Arithmetic::Subtract ? x - y : x * y;
    return ValueSetDouble(result, r);
}

int Divide(Value* result, const Value* a, const Value* b) {
    double x = 0;
    double y = 0;
    if (int code = GetNumbers(a, b, &x, &y); code != 0) return code;
    // A zero divisor is reported as an error instead of giving an infinity or NaN; -0 compares
    // equal to 0 and is caught too.
    if (y == 0) return kErrDivideByZero;
    return ValueSetDouble(result, x / y);
}

// Both operands truncated toward zero; the remainder takes the sign of the dividend.
int Remainder(Value* result, const Value* a, const Value* b) {
    double x = 0;
    double y = 0;
    if (int code = GetNumbers(a, b, &x, &y); code != 0) return code;
    // Truncation comes before the zero test, so a divisor of 0.5 truncates to 0 and gives
    // kErrDivideByZero.
    x = std::trunc(x);
    y = std::trunc(y);
    if (y == 0) return kErrDivideByZero;
    // Whole numbers that fit 53 bits (every loop counter) divide exactly as integers, without the
    // library's general remainder; a zero keeps the sign of x, as fmod gives it.
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (std::fabs(x) < kExact && std::fabs(y) < kExact) {
        // Integer % truncates toward zero, matching fmod: -7.9 and 2 truncate to -7 and 2, and -7
        // % 2 is -1. For -4 and 2 the remainder is 0 and copysign makes it -0.
        auto remainder = static_cast<double>(static_cast<int64_t>(x) % static_cast<int64_t>(y));
        return ValueSetDouble(result, remainder == 0 ? std::copysign(0.0, x) : remainder);
    }
    // Operands at or beyond 2^53 cannot be converted to int64_t faithfully, so they go to fmod.
    return ValueSetDouble(result, std::fmod(x, y));
}

template <Relation relation> int CompareNumbers(Value* result, const Value* a, const Value* b) {
    double x = 0;
    double y = 0;
    if (int code = GetNumbers(a, b, &x, &y); code != 0) return code;
    return SetBool(result, Holds(relation, x, y));
}

template <Relation relation> int CompareTexts(Value* result, const Value* a, const Value* b) {
    int order = 0;
    if (int code = ValueCompareStrings(a, b, &order); code != 0) return code;
    // Only the sign of order is tested, so Greater holds when ValueCompareStrings reports a
    // positive order.
    return SetBool(result, Holds(relation, order, 0));
}

// "0x" and the 32-bit pattern in hexadecimal; b chooses lower (false) or upper (true) case digits.
int HexText(Value* result, const Value* a, const Value* b) {
    static constexpr char kLowerDigits[] = "0123456789abcdef";
    static constexpr char kUpperDigits[] = "0123456789ABCDEF";
    int32_t i = 0;
    if (int code = ValueToNumber(a, &i); code != 0) return code;
    // b must be exactly True or False; any other value, even a number, is kErrType.
    if (b->type != VT_FALSE && b->type != VT_TRUE) return kErrType;
    const char* digits = b->type == VT_TRUE ? kUpperDigits : kLowerDigits;
    char reversed[8];
    int count = 0;
    // Working on the unsigned pattern makes negatives print as their 32-bit two's complement: -1
    // gives 0xffffffff, and at most 8 digits, the size of reversed.
    auto bits = static_cast<uint32_t>(i);
    // The do-while emits at least one digit, so 0 gives "0x0".
    do {
        reversed[count++] = digits[bits & 0xF];
        bits >>= 4;
    } while (bits != 0);
    TextBuilder out;
    out.Append("0x", 2);
    while (count > 0)
        out.AppendByte(reversed[--count]);
    return out.Store(result);
}

// ---- Logic ----------------------------------------------------------------------------------

int Not(Value* result, const Value* a) {
    return SetBool(result, !IsTrue(a));
}
int IsString(Value* result, const Value* a) {
    return SetBool(result, a->type == VT_STRING);
}
int IsBoolean(Value* result, const Value* a) {
    return SetBool(result, a->type == VT_FALSE || a->type == VT_TRUE);
}
// Succeeds without writing anything, so the result cell keeps whatever it held.
int Nothing(Value*, const Value*) {
    return 0;
}
int And(Value* result, const Value* a, const Value* b) {
    // Both operands arrive already evaluated; the result is always True or False, unlike
    // FirstTrue, which copies an operand.
    return SetBool(result, IsTrue(a) && IsTrue(b));
}
int Or(Value* result, const Value* a, const Value* b) {
    return SetBool(result, IsTrue(a) || IsTrue(b));
}
int Equivalent(Value* result, const Value* a, const Value* b) {
    return SetBool(result, IsTrue(a) == IsTrue(b));
}
int FirstTrue(Value* result, const Value* a, const Value* b) {
    return SetCopy(result, IsTrue(a) ? a : b);
}
int Choose(Value* result, const Value* a, const Value* b, const Value* c) {
    return SetCopy(result, IsTrue(a) ? b : c);
}

// ---- Texts ----------------------------------------------------------------------------------

int Length(Value* result, const Value* a) {
    Text ta;
    if (int code = GetText(kSlotA, a, &ta); code != 0) return code;
    // A number is measured by its formatted text in slot 1.
    return ValueSetInt(result, ta.n);
}

// ASCII letters change case; the bytes of multibyte characters are left alone. A byte that starts
// no valid character is copied as it is and the walk goes on after it.
template <char from, char to> int ChangeCase(Value* result, const Value* a) {
    Text ta;
    if (int code = GetText(kSlotA, a, &ta); code != 0) return code;
    TextBuilder out;
    for (int i = 0; i < ta.n;) {
        // A length of 1 or less is handled as a single byte below, so an invalid byte is copied
        // and the walk moves on by one.
        int length = MbCharLength(ta.p, ta.n, i);
        if (length > 1) {
            out.Append(ta.p + i, length);
            i += length;
            continue;
        }
        char c = ta.p[i++];
        // Bytes from..from+25 are shifted by to - from; with from 'a' and to 'A', 'q' becomes 'Q'.
        // Bytes above 127 are negative when char is signed and fall outside the range.
        out.AppendByte(c >= from && c <= from + 25 ? static_cast<char>(c - from + to) : c);
    }
    return out.Store(result);
}

int Concatenate(Value* result, const Value* a, const Value* b) {
    Text ta;
    Text tb;
    if (int code = GetText(kSlotA, a, &ta); code != 0) return code;
    if (int code = GetText(kSlotB, b, &tb); code != 0) return code;
    TextBuilder out;
    out.Append(ta.p, ta.n);
    out.Append(tb.p, tb.n);
    return out.Store(result);
}

int Repeat(Value* result, const Value* a, const Value* b) {
    Text ta;
    int32_t n = 0;
    if (int code = GetText(kSlotA, a, &ta); code != 0) return code;
    if (int code = ValueToNumber(b, &n); code != 0) return code;
    // The unsigned cast turns a negative count into a huge value, so one test rejects both
    // negatives and counts above kTextMax with kErrRepeatCount.
    if (static_cast<uint32_t>(n) > static_cast<uint32_t>(kTextMax)) return kErrRepeatCount;
    // The product is formed in 64 bits so it cannot overflow; a text of 3 bytes repeated 3000
    // times is 9000 bytes and is refused before any copying.
    if (static_cast<int64_t>(ta.n) * n > kTextMax) return kErrTooLong;
    TextBuilder out;
    for (int i = 0; i < n; ++i)
        out.Append(ta.p, ta.n);
    return out.Store(result);
}

// The text and a byte count taken from the second operand; a negative count is error 5.
int GetTextAndCount(const Value* a, const Value* b, Text* ta, int32_t* n) {
    if (int code = GetText(kSlotA, a, ta); code != 0) return code;
    if (int code = ValueToNumber(b, n); code != 0) return code;
    // The count is checked only after both conversions succeed, so their errors take precedence.
    return *n < 0 ? kErrNegative : 0;
}

int Left(Value* result, const Value* a, const Value* b) {
    Text ta;
    int32_t n = 0;
    if (int code = GetTextAndCount(a, b, &ta, &n); code != 0) return code;
    // The count is capped at the text's length, so LEFT of "hi" with 10 gives "hi".
    return SetText(result, ta.p, n < ta.n ? n : ta.n);
}

int Right(Value* result, const Value* a, const Value* b) {
    Text ta;
    int32_t n = 0;
    if (int code = GetTextAndCount(a, b, &ta, &n); code != 0) return code;
    int count = n < ta.n ? n : ta.n;
    // Takes count bytes ending at the end of the text: "hello" with 2 gives count 2, starting at
    // offset 3, so "lo".
    return SetText(result, ta.p + ta.n - count, count);
}

int Middle(Value* result, const Value* a, const Value* b, const Value* c) {
    Text ta;
    int32_t start = 0;
    int32_t count = 0;
    if (int code = GetTextAndCount(a, b, &ta, &start); code != 0) return code;
    if (int code = ValueToNumber(c, &count); code != 0) return code;
    if (count < 0) return kErrNegative;
    // A start at or past the end gives an empty text, not an error.
    if (start >= ta.n) return SetText(result, ta.p, 0);
    int available = ta.n - start;
    // The length is cut to what is left: "hello" from 1 for 10 bytes has 4 available and gives
    // "ello".
    return SetText(result, ta.p + start, count < available ? count : available);
}

int GetTwoTexts(const Value* a, const Value* b, Text* ta, Text* tb) {
    if (int code = GetText(kSlotA, a, ta); code != 0) return code;
    return GetText(kSlotB, b, tb);
}

int RemoveAll(Value* result, const Value* a, const Value* b) {
    Text ta;
    Text tb;
    if (int code = GetTwoTexts(a, b, &ta, &tb); code != 0) return code;
    // An empty b would match at the same position forever in the loop below, so the text is copied
    // unchanged instead.
    if (tb.n == 0) return SetText(result, ta.p, ta.n);
    TextBuilder out;
    int i = 0;
    // Each search restarts just past the previous match, so matches never overlap. For "abcab"
    // without "ab": match at 0 appends nothing and moves to 2; match at 3 appends "c" and moves to
    // 5; the search from 5 fails and the empty tail is appended, giving "c".
    for (int found = FindBytes(ta, tb, 0); found >= 0; found = FindBytes(ta, tb, i)) {
        out.Append(ta.p + i, found - i);
        i = found + tb.n;
    }
    out.Append(ta.p + i, ta.n - i);
    return out.Store(result);
}

int RemoveFirst(Value* result, const Value* a, const Value* b) {
    Text ta;
    Text tb;
    if (int code = GetTwoTexts(a, b, &ta, &tb); code != 0) return code;
    // An empty b, like no match, leaves the text unchanged.
    int found = tb.n > 0 ? FindBytes(ta, tb, 0) : -1;
    if (found < 0) return SetText(result, ta.p, ta.n);
    TextBuilder out;
    out.Append(ta.p, found);
    out.Append(ta.p + found + tb.n, ta.n - found - tb.n);
    return out.Store(result);
}

int Find(Value* result, const Value* a, const Value* b, const Value* c) {
    Text ta;
    Text tb;
    int32_t from = 0;
    if (int code = GetTwoTexts(a, b, &ta, &tb); code != 0) return code;
    if (int code = ValueToNumber(c, &from); code != 0) return code;
    // A negative start is clamped to 0 rather than reported as an error.
    if (from < 0) from = 0;
    // An empty text or needle, or a start at or past the end, gives False without searching; a
    // match gives its byte offset from the start of a.
    if (ta.n == 0 || tb.n == 0 || from >= ta.n) return SetBool(result, false);
    int found = FindBytes(ta, tb, from);
    return found < 0 ? SetBool(result, false) : ValueSetInt(result, found);
}

// Answers the position of the last byte of the rightmost occurrence ending at or before the third operand.
int FindBackwards(Value* result, const Value* a, const Value* b, const Value* c) {
    Text ta;
    Text tb;
    int32_t last = 0;
    if (int code = GetTwoTexts(a, b, &ta, &tb); code != 0) return code;
    if (int code = ValueToNumber(c, &last); code != 0) return code;
    // A negative limit, an empty text or an empty needle gives False without searching.
    if (ta.n == 0 || tb.n == 0 || last < 0) return SetBool(result, false);
    const char* found = FindTextBackwards(ta.p, ta.n, tb.p, tb.n, last);
    // The match's start is converted to its last byte: "bc" found at 4 in "abcabc" gives 4 + 2 - 1
    // = 5.
    return found == nullptr ? SetBool(result, false)
                            : ValueSetInt(result, static_cast<int>(found - ta.p) + tb.n - 1);
}

int WildcardBuiltin(Value* result, const Value* a, const Value* b) {
    Text ta;
    Text tb;
    if (int code = GetTwoTexts(a, b, &ta, &tb); code != 0) return code;
    bool matched = false;
    // A malformed pattern returns the matcher's own error code, leaving the result untouched.
    if (int code = WildcardMatch(ta.p, ta.n, tb.p, tb.n, &matched); code != 0) return code;
    return SetBool(result, matched);
}

int RegexMatchBuiltin(Value* result, const Value* a, const Value* b) {
    Text ta;
    Text tb;
    if (int code = GetTwoTexts(a, b, &ta, &tb); code != 0) return code;
    bool matched = false;
    if (int code = RegexMatch(ta.p, ta.n, tb.p, tb.n, &matched); code != 0) return code;
    return SetBool(result, matched);
}

int RegexExtractBuiltin(Value* result, const Value* a, const Value* b) {
    Text ta;
    Text tb;
    if (int code = GetTwoTexts(a, b, &ta, &tb); code != 0) return code;
    bool found = false;
    int start = 0;
    int length = 0;
    if (int code = RegexExtract(ta.p, ta.n, tb.p, tb.n, &found, &start, &length); code != 0) return code;
    // start and length are offsets into a; a match of length 0 gives an empty text, which differs
    // from False.
    return found ? SetText(result, ta.p + start, length) : SetBool(result, false);
}

// ---- Number tables --------------------------------------------------------------------------

using Builtin1 = int (*)(Value*, const Value*);
using Builtin2 = int (*)(Value*, const Value*, const Value*);
using Builtin3 = int (*)(Value*, const Value*, const Value*, const Value*);

// Pairs a built-in's number with its function; the three tables below hold one Entry type each.
template <typename Fn> struct Entry {
    int number;
    Fn fn;
};

// The numbering as the compiler emits it, turned into direct lookup by number.
template <typename Fn, size_t N> constexpr auto ByNumber(const Entry<Fn> (&entries)[N]) {
    // Slots with no entry stay null, including 0 and every number assigned to another operand
    // count.
    std::array<Fn, kHighestBuiltin + 1> table{};
    for (const Entry<Fn>& e : entries)
        table[static_cast<size_t>(e.number)] = e.fn;
    return table;
}

constexpr Entry<Builtin1> kOneOperand[] = {
    {1, UnaryPlus},
    {2, Negate},
    {14, Length},
    {22, ChangeCase<'a', 'A'>},
    {23, ChangeCase<'A', 'a'>},
    {32, Not},
    {40, IsNumeric},
    {41, IsString},
    {42, IsBoolean},
    {43, ToInteger},
    {44, IsInteger},
    {47, Nothing},
};

constexpr Entry<Builtin2> kTwoOperands[] = {
    {3, Arithmetic2<Arithmetic::Add>},
    {4, Arithmetic2<Arithmetic::Subtract>},
    {5, Arithmetic2<Arithmetic::Multiply>},
    {6, Divide},
    {7, Remainder},
    {8, CompareNumbers<Relation::Equal>},
    {9, CompareNumbers<Relation::NotEqual>},
    {10, CompareNumbers<Relation::Greater>},
    {11, CompareNumbers<Relation::GreaterEqual>},
    {12, CompareNumbers<Relation::Less>},
    {13, CompareNumbers<Relation::LessEqual>},
    {15, Concatenate},
    {16, Repeat},
    {17, Left},
    {18, Right},
    {20, RemoveAll},
    {21, RemoveFirst},
    {24, CompareTexts<Relation::Equal>},
    {25, CompareTexts<Relation::NotEqual>},
    {26, CompareTexts<Relation::Greater>},
    {27, CompareTexts<Relation::GreaterEqual>},
    {28, CompareTexts<Relation::Less>},
    {29, CompareTexts<Relation::LessEqual>},
    {30, WildcardBuiltin},
    {31, RegexMatchBuiltin},
    {33, And},
    {34, Or},
    {35, Equivalent},
    {38, RegexExtractBuiltin},
    {39, HexText},
    {45, FirstTrue},
};

constexpr Entry<Builtin3> kThreeOperands[] = {
    {19, Middle},
    {36, Find},
    {37, FindBackwards},
    {46, Choose},
};

// The named list in Builtins.h and these tables hold the same numbers, each with its operand count.
template <typename Fn, size_t N>
constexpr bool MatchesNamedList(const Entry<Fn> (&entries)[N], int operands) {
    // Counts the named list's built-ins with this operand count; the table must have exactly that
    // many entries.
    size_t named = 0;
    for (const BuiltinInfo& b : kBuiltinTable)
        named += b.operands == operands;
    if (named != N) return false;
    // Compared by value: a sanitizer build does not fold pointer comparisons at compile time.
    for (const Entry<Fn>& e : entries) {
        bool found = false;
        for (const BuiltinInfo& b : kBuiltinTable)
            found = found || (b.operands == operands && b.number == e.number);
        if (!found) return false;
    }
    return true;
}
// A disagreement stops compilation, so a number cannot be added to one list alone.
static_assert(MatchesNamedList(kOneOperand, 1), "kBuiltinTable and the one-operand table disagree");
static_assert(MatchesNamedList(kTwoOperands, 2), "kBuiltinTable and the two-operand table disagree");
static_assert(MatchesNamedList(kThreeOperands, 3), "kBuiltinTable and the three-operand table disagree");

constexpr auto kOneOperandByNumber = ByNumber(kOneOperand);
constexpr auto kTwoOperandsByNumber = ByNumber(kTwoOperands);
constexpr auto kThreeOperandsByNumber = ByNumber(kThreeOperands);

// A number outside the table, negative or above kHighestBuiltin, gives null instead of indexing
// out of range.
template <typename Table> auto Lookup(const Table& table, int number) {
    return number >= 0 && number < static_cast<int>(table.size()) ? table[static_cast<size_t>(number)]
                                                                  : nullptr;
}

} // namespace

int EvalBuiltin1(int number, Value* result, const Value* a) {
    // A number assigned only to two or three operands finds a null slot here and gives
    // kErrNoBuiltin1.
    Builtin1 fn = Lookup(kOneOperandByNumber, number);
    return fn != nullptr ? fn(result, a) : kErrNoBuiltin1;
}

int EvalBuiltin2(int number, Value* result, const Value* a, const Value* b) {
    // Null for any number without a two-operand entry, which gives kErrNoBuiltin2.
    Builtin2 fn = Lookup(kTwoOperandsByNumber, number);
    return fn != nullptr ? fn(result, a, b) : kErrNoBuiltin2;
}

int EvalBuiltin3(int number, Value* result, const Value* a, const Value* b, const Value* c) {
    // Null for any number without a three-operand entry, which gives kErrNoBuiltin3.
    Builtin3 fn = Lookup(kThreeOperandsByNumber, number);
    return fn != nullptr ? fn(result, a, b, c) : kErrNoBuiltin3;
}
