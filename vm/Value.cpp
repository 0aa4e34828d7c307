/*
 * Stores script values in 12-byte cells: texts, numbers, and reference-counted arrays in the
 * runtime heap, with the text/number conversions and comparisons that handlers use. A text's
 * length sits in the low 16 bits of w2. A positive length owns a heap block, zero is the shared
 * empty text, and a negative length is an offset from gConstantBase into the constant area.
 * ValueRelease frees what a cell owns and zeroes it; ValueCopy and ValueMove secure the source
 * before releasing the destination. Numbers and function references become text in one of seven
 * static slot buffers, so such a text lasts only until the next conversion into the same slot.
 */
#include "vm/Value.h"

#include "vm/RtHeap.h"
#include "vm/RuntimeErrors.h"

#include <cstdio>

namespace {

char gSlots[kConversionSlots][kTextMax + 1];
// Negative-length texts store their w1 as an offset from this base, so SetConstantBase must run
// before any such text is read or stored.
const char* gConstantBase = nullptr;
const char kEmptyText[1] = "";

constexpr double kIntMax = 2147483647.0;
constexpr uint32_t kHexLimit = 268435455;    // one more hex digit would pass 32 bits
constexpr int32_t kDecimalLimit = 214748364; // one more decimal digit could pass 2147483647
constexpr int16_t kArrayCountMax = 32767;    // the header keeps the count in 16 bits

// Negative means a constant-area text and zero the shared empty text; only a positive length owns
// a heap block.
int16_t TextLength(const Value* v) {
    return ValueLow16(v);
}

void SetCell(Value* v, ValueType type, int32_t w1, int32_t w2) {
    v->type = type;
    v->w1 = w1;
    v->w2 = w2;
}

ArrayHeader* HeaderOf(const Value* v) {
    return ValueArrayHeaderIn(RtHeapSpan(), v);
}

Value* ElementsOf(const ArrayHeader* h) {
    return static_cast<Value*>(RtPointer(h->elements));
}

// Drops one reference. Only the last one releases every element (so nested texts and arrays drop
// theirs) and then frees the cells and the header.
void ReleaseArray(ArrayHeader* h) {
    if (--h->refCount > 0) return;
    Value* cells = ElementsOf(h);
    for (int i = 0; i < h->count; ++i)
        ValueRelease(&cells[i]);
    RtFree(cells);
    RtFree(h);
}

// An owned copy of n > 0 bytes with a NUL after them; the cell is left empty when the heap is full.
int SetOwnedText(Value* v, const void* p, int16_t n) {
    // One byte more than the text for the NUL: a 5-byte text takes 6.
    auto* text = static_cast<char*>(RtAlloc(static_cast<uint32_t>(n) + 1));
    if (text == nullptr) {
        SetCell(v, VT_FALSE, 0, 0);
        return kErrHeapFull;
    }
    std::memcpy(text, p, static_cast<size_t>(n));
    text[n] = '\0';
    SetCell(v, VT_STRING, static_cast<int32_t>(RtOffset(text)), n);
    return 0;
}

// ValueCopy uses this to tell whether a source cell lives in the heap, as an array element does.
bool IsInHeap(const void* p) {
    return RtOffset(p) != kRtNull;
}

// Writes the digits of a non-negative integer and returns the position after them.
char* WriteDigits(char* out, uint32_t i) {
    // Ten places hold any uint32_t, up to 4294967295.
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + i % 10);
        i /= 10;
    } while (i != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// At most three decimals, rounded half up at the fourth. The fraction gets a few billionths of
// slack before truncation: 1.0005 + 0.0005 lands one rounding error below 1.001 in binary, and
// the value meant is 1.001.
int FormatNumber(double x, char* out) {
    char* p = out;
    if (x < 0) {
        *p++ = '-';
        x = -x;
    }
    // Written as a negated test so that NaN also fails it.
    if (!(x <= kIntMax)) return kErrUnprintable;
    double x1 = x + 0.0005;
    if (!(x1 < 2147483648.0)) return kErrUnprintable;
    auto i = static_cast<int32_t>(x1);
    // Example: 2.5 gives x1 = 2.5005, i = 2, f = 500; trailing zeros are dropped below, giving
    // "2.5".
    auto f = static_cast<int32_t>((x1 - i) * 1000 + 1e-6);
    // The slack can lift a fraction just below 1 to 1000; that carries into the integer part.
    if (f >= 1000) {
        f -= 1000;
        if (i == INT32_MAX) return kErrUnprintable;
        ++i;
    }
    p = WriteDigits(p, static_cast<uint32_t>(i));
    if (f != 0) {
        char frac[3] = {static_cast<char>('0' + f / 100), static_cast<char>('0' + f / 10 % 10),
                        static_cast<char>('0' + f % 10)};
        int keep = frac[2] != '0' ? 3 : frac[1] != '0' ? 2 : 1;
        *p++ = '.';
        for (int k = 0; k < keep; ++k)
            *p++ = frac[k];
    }
    *p = '\0';
    // A small negative such as -0.0002 writes "-", then rounds to i = 0 and f = 0.
    if (std::strcmp(out, "-0") == 0) std::strcpy(out, "0");
    return 0;
}

bool IsHexPrefix(const char* s) {
    // s[1] is read only when s[0] is '0', so it is at least the NUL of a one-character text.
    return s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The hexadecimal digits after "0x": at most 8 of them, read as a 32-bit pattern.
int ParseHex(const char* s, int32_t* out) {
    uint32_t value = 0;
    for (; *s != '\0'; ++s) {
        int d = HexDigit(*s);
        if (d < 0 || value > kHexLimit) return kErrNotNumber;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    *out = static_cast<int32_t>(value);
    return 0;
}

// Optional sign, decimal digits, and anything after a "." ignored; the magnitude stays within 31 bits.
int ParseDecimalInteger(const char* s, int32_t* out) {
    // A lone sign parses as 0, and the bytes after a "." are not checked at all, so "12.x" gives
    // 12.
    bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    int32_t value = 0;
    for (; *s != '\0' && *s != '.'; ++s) {
        if (!IsDigit(*s) || value > kDecimalLimit) return kErrNotNumber;
        int d = *s - '0';
        // Exact bound after the coarse one: "2147483647" passes (2147483640 against 2147483640),
        // while "2147483648" fails against 2147483639.
        if (value * 10 > INT32_MAX - d) return kErrNotNumber;
        value = value * 10 + d;
    }
    *out = negative ? -value : value;
    return 0;
}

int TextToInteger(const char* s, int32_t* out) {
    // Only the empty text is rejected here; "+" alone reaches the decimal parser and gives 0.
    if (*s == '\0') return kErrNotNumber;
    if (IsHexPrefix(s)) return ParseHex(s + 2, out);
    return ParseDecimalInteger(s, out);
}

const char* TextOf(int slot, const Value* v, int* len, int* code) {
    const char* text = nullptr;
    *code = ValueGetText(slot, v, &text, len);
    return text;
}

} // namespace

void SetConstantBase(const void* base) {
    gConstantBase = static_cast<const char*>(base);
}
const char* ConstantBase() {
    return gConstantBase;
}

// Empty and constant-area texts own nothing, and an array cell whose header fails vetting is only
// cleared.
void ValueRelease(Value* v) {
    if (v->type == VT_STRING && TextLength(v) > 0) {
        RtFree(RtPointer(static_cast<uint32_t>(v->w1)));
    } else if (v->type == VT_ARRAY) {
        if (ArrayHeader* h = HeaderOf(v)) ReleaseArray(h);
    }
    // The whole cell, padding included: the interpreter relies on released stack cells being all zero.
    *v = Value{};
}

int ValueCopy(Value* dst, const Value* src) {
    // Without this early return, releasing dst would free the text or array being copied.
    if (dst == src) return 0;
    // Owned texts are duplicated, never shared. Every other kind, including empty and constant
    // texts, falls through to a bitwise copy.
    if (src->type == VT_STRING && TextLength(src) > 0) {
        const char* text = ValueGetString(src, nullptr);
        int16_t n = TextLength(src);
        // A text held in an element of dst's own array would be freed by releasing dst first.
        if (dst->type == VT_ARRAY && IsInHeap(src)) {
            Value copy;
            int code = SetOwnedText(&copy, text, n);
            ValueRelease(dst);
            *dst = copy;
            return code;
        }
        ValueRelease(dst);
        return SetOwnedText(dst, text, n);
    }
    // The count is raised before dst is released. When dst already holds the same array with
    // refCount 1, the count goes 1 to 2 to 1 and the array survives.
    Value copy = *src;
    if (ArrayHeader* h = HeaderOf(&copy)) ++h->refCount;
    ValueRelease(dst);
    *dst = copy;
    return 0;
}

int ValueMove(Value* dst, Value* src) {
    // Arrays are shared, so src keeps its reference too. Only texts change owner.
    if (src->type != VT_STRING) return ValueCopy(dst, src);
    if (dst == src) return 0;
    // Detach src first so that releasing dst can never free the text being moved.
    Value moved = *src;
    // src becomes False but keeps its w2; it no longer owns the text.
    SetCell(src, VT_FALSE, 0, src->w2);
    ValueRelease(dst);
    *dst = moved;
    return 0;
}

int ValueSetString(Value* v, const char* s) {
    size_t n = std::strlen(s);
    // Checked before any allocation: 8193 bytes or more give kErrTooLong.
    if (n > static_cast<size_t>(kTextMax)) return kErrTooLong;
    return ValueSetStringN(v, s, static_cast<int16_t>(n));
}

int ValueSetStringN(Value* v, const void* p, int16_t n) {
    // Positive n is copied into the heap. Zero uses the shared empty marker. Negative n means p
    // lies in the constant area with length -n and is stored as an offset, not copied.
    if (n > 0) return SetOwnedText(v, p, n);
    if (n == 0) {
        SetCell(v, VT_STRING, kEmptyTextMarker, 0);
        return 0;
    }
    auto offset = static_cast<int32_t>(static_cast<const char*>(p) - gConstantBase);
    SetCell(v, VT_STRING, offset, n);
    return 0;
}

int ValueSetInt(Value* v, int32_t i) {
    return ValueSetDouble(v, static_cast<double>(i));
}

int ValueSetDouble(Value* v, double d) {
    v->type = VT_NUMBER;
    // The 8-byte double fills w1 and w2; the pad bytes are untouched.
    std::memcpy(&v->w1, &d, sizeof d);
    return 0;
}

void ValueSetTrue(Value* v) {
    // Only the type changes. ValueEqual compares True and False by type alone, so leftover words
    // do not matter there.
    v->type = VT_TRUE;
}
void ValueSetFalse(Value* v) {
    v->type = VT_FALSE;
}
int ValueIsTrue(const Value* v) {
    return v->type != VT_FALSE ? 0 : -1;
}
int ValueIsFalse(const Value* v) {
    return v->type == VT_FALSE ? 0 : -1;
}

const char* ValueGetString(const Value* v, int* len) {
    if (v->type != VT_STRING) return nullptr;
    int16_t n = TextLength(v);
    const char* text = n > 0    ? static_cast<const char*>(RtPointer(static_cast<uint32_t>(v->w1)))
                       : n == 0 ? kEmptyText
                                : gConstantBase + v->w1;
    // All three kinds report a positive length: a constant text with low16 of -5 gives 5.
    if (len != nullptr) *len = n < 0 ? -n : n;
    return text;
}

int ValueGetText(int slot, const Value* v, const char** text, int* len) {
    // Texts are answered in place without a slot; other kinds are formatted into the slot and
    // measured.
    if (v->type == VT_STRING) {
        *text = ValueGetString(v, len);
        return 0;
    }
    int code = ValueToString(slot, v, text);
    if (code != 0) return code;
    *len = static_cast<int>(std::strlen(*text));
    return 0;
}

int ValueToString(int slot, const Value* v, const char** out) {
    if (v->type == VT_STRING) {
        *out = ValueGetString(v, nullptr);
        return 0;
    }
    // Only numbers and function references convert; False, True, arrays and the interpreter's
    // internal kinds give kErrType.
    if (v->type != VT_NUMBER && v->type != VT_FUNCREF) return kErrType;
    if (slot < 0 || slot >= kConversionSlots) return kErrBadSlot;
    char* buffer = gSlots[slot];
    if (int code = ValueFormat(v, buffer); code != 0) return code;
    *out = buffer;
    return 0;
}

int ValueFormat(const Value* v, char* buffer) {
    if (v->type == VT_FUNCREF) {
        // snprintf stops at kValueTextMax bytes, which fits both a slot and the caller's buffer.
        std::snprintf(buffer, kValueTextMax, "<PC=%d,ARGC=%d>", v->w1, ValueLow16(v));
        return 0;
    }
    if (v->type != VT_NUMBER) return kErrType;
    return FormatNumber(ValueNumber(v), buffer);
}

int ValueToNumber(const Value* v, int32_t* out) {
    if (v->type == VT_NUMBER) {
        *out = ValueRoundToInteger(ValueNumber(v));
        return 0;
    }
    if (v->type != VT_STRING) return kErrType;
    // The text is parsed as an integer with its fraction ignored; numbers are rounded by
    // ValueRoundToInteger instead.
    return TextToInteger(ValueGetString(v, nullptr), out);
}

int ValueToDouble(const Value* v, double* out) {
    if (v->type == VT_NUMBER) {
        *out = ValueNumber(v);
        return 0;
    }
    if (v->type != VT_STRING) return kErrType;
    return ParseNumber(ValueGetString(v, nullptr), out);
}

// Like the integer parser, but each fraction digit must be a digit and is kept: "1.25" builds 125,
// then divides by 100.
int ParseNumber(const char* s, double* out) {
    if (*s == '\0') return kErrNotNumber;
    if (IsHexPrefix(s)) {
        int32_t i = 0;
        int code = ParseHex(s + 2, &i);
        if (code == 0) *out = i;
        return code;
    }
    bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    double value = 0;
    for (; *s != '\0' && *s != '.'; ++s) {
        if (!IsDigit(*s) || value > kDecimalLimit) return kErrNotNumber;
        value = value * 10 + (*s - '0');
        if (value > kIntMax) return kErrNotNumber;
    }
    if (*s == '.') {
        double divisor = 1.0;
        for (++s; *s != '\0'; ++s) {
            if (!IsDigit(*s)) return kErrNotNumber;
            value = value * 10 + (*s - '0');
            divisor *= 10;
        }
        value /= divisor;
    }
    *out = negative ? -value : value;
    return 0;
}

int ValueCompareStrings(const Value* a, const Value* b, int* result) {
    const char* ta = nullptr;
    const char* tb = nullptr;
    // Separate slots 1 and 2 keep a's converted text intact while b is converted.
    if (int code = ValueToString(1, a, &ta); code != 0) return code;
    if (int code = ValueToString(2, b, &tb); code != 0) return code;
    *result = std::strcmp(ta, tb);
    return 0;
}

int ValueCompareText(const Value* a, const Value* b, int* result) {
    int code = 0;
    int lenA = 0;
    int lenB = 0;
    const char* ta = TextOf(1, a, &lenA, &code);
    if (code != 0) return code;
    const char* tb = TextOf(2, b, &lenB, &code);
    if (code != 0) return code;
    int common = lenA < lenB ? lenA : lenB;
    int cmp = std::memcmp(ta, tb, static_cast<size_t>(common));
    *result = cmp != 0 ? cmp : lenB - lenA;
    return 0;
}

int ValueEquals(const Value* a, const Value* b) {
    return ValueEqual(a, b) ? 0 : -1;
}

bool ValueEqual(const Value* a, const Value* b) {
    // Kinds never mix, so the number 1 and the text "1" are unequal.
    if (a->type != b->type) return false;
    switch (a->type) {
    case VT_FALSE:
    case VT_TRUE: return true;
    case VT_NUMBER: return ValueNumber(a) == ValueNumber(b);
    case VT_STRING: {
        int result = 0;
        return ValueCompareText(a, b, &result) == 0 && result == 0;
    }
    case VT_ARRAYREF:
    // Arrays are equal only when they share one header; contents are not compared.
    case VT_ARRAY: return a->w1 == b->w1;
    // All 12 bytes are compared, padding included.
    default: return std::memcmp(a, b, sizeof(Value)) == 0;
    }
}

int ValueNewArray(Value* v, int32_t n) {
    // The header counts elements in 16 bits; a larger count could not be stored.
    if (n < 0 || n > kArrayCountMax) return kErrArraySize;
    // Both blocks are obtained, or neither: if the cells fail, the header is freed again and the
    // cell is left False.
    auto* h = static_cast<ArrayHeader*>(RtAlloc(sizeof(ArrayHeader)));
    auto* cells =
        h != nullptr ? static_cast<Value*>(RtAlloc(static_cast<uint32_t>(n) * sizeof(Value))) : nullptr;
    if (cells == nullptr) {
        if (h != nullptr) RtFree(h);
        SetCell(v, VT_FALSE, 0, 0);
        return kErrHeapFull;
    }
    // Zero bytes make every element VT_FALSE.
    std::memset(static_cast<void*>(cells), 0, static_cast<size_t>(n) * sizeof(Value));
    h->refCount = 1;
    h->count = static_cast<int16_t>(n);
    h->elements = RtOffset(cells);
    SetCell(v, VT_ARRAY, static_cast<int32_t>(RtOffset(h)), 0);
    return 0;
}

int ValueIsArray(const Value* v) {
    return HeaderOf(v) != nullptr ? 1 : 0;
}

int ValueArrayCount(const Value* v) {
    const ArrayHeader* h = HeaderOf(v);
    return h != nullptr ? h->count : -1;
}

Value* ValueArrayElement(const Value* v, int32_t i) {
    const ArrayHeader* h = HeaderOf(v);
    // Negative and past-the-end indexes answer nullptr, as a cell without a live array does.
    if (h == nullptr || i < 0 || i >= h->count) return nullptr;
    return ElementsOf(h) + i;
}

Value* ValueArrayCells(const Value* v, int32_t* count) {
    const ArrayHeader* h = HeaderOf(v);
    if (h == nullptr) return nullptr;
    *count = h->count;
    return ElementsOf(h);
}

int ValueArrayResize(Value* v, int16_t n) {
    if (n < 0) return kErrArraySize;
    ArrayHeader* h = HeaderOf(v);
    if (h == nullptr) return kErrType;
    if (n == h->count) return 0;
    // The new block comes first, so a full heap leaves the array as it was. Because every copy
    // shares the header, all of them see the new size.
    auto* cells = static_cast<Value*>(RtAlloc(static_cast<uint32_t>(n) * sizeof(Value)));
    if (cells == nullptr) return kErrHeapFull;
    Value* old = ElementsOf(h);
    int kept = n < h->count ? n : h->count;
    // Kept elements move bitwise with their ownership, so the old block is freed without releasing
    // them. Example: shrinking from 5 to 3 copies 3 elements and releases 2; growing from 3 to 5
    // copies 3 and zeroes 2.
    std::memcpy(static_cast<void*>(cells), old, static_cast<size_t>(kept) * sizeof(Value));
    std::memset(static_cast<void*>(cells + kept), 0, static_cast<size_t>(n - kept) * sizeof(Value));
    // Elements cut off by shrinking still own their texts and arrays; free them rather than leak them.
    for (int i = kept; i < h->count; ++i)
        ValueRelease(&old[i]);
    RtFree(old);
    h->count = n;
    h->elements = RtOffset(cells);
    return 0;
}
