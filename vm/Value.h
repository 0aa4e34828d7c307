// The 12-byte script value, the text/number conversions and the array helpers that every
// class handler uses to read and write script data.
#pragma once
#include "vm/RtHeap.h"

#include <cstdint>
#include <cstring>

enum ValueType : uint8_t {
    VT_FALSE = 0,
    VT_TRUE = 1,
    VT_NUMBER = 2,
    VT_STRING = 3,
    VT_ARRAYREF = 4,
    VT_ARRAY = 5,
    VT_RETADDR = 6,
    VT_HANDLER = 7,
    VT_FRAME = 8,
    VT_FUNCREF = 9,
};

// Three 32-bit words. Word 0 holds the type in its low byte. Anything that would be a pointer
// on the device is a 32-bit offset here (heap offset, constant-area offset), so the cell keeps
// its 12 bytes on a 64-bit host: the variable area of a program image is counted in these cells.
struct Value {
    uint8_t type;
    uint8_t pad[3];
    int32_t w1;
    int32_t w2;
};
static_assert(sizeof(Value) == 12, "a script value is exactly 12 bytes");

// Array header in the runtime heap (8 bytes): shared by every copy of the array.
struct ArrayHeader {
    int16_t refCount;
    int16_t count;
    uint32_t elements; // heap offset of count Values
};
static_assert(sizeof(ArrayHeader) == 8);

constexpr int kTextMax = 8192;          // longest script text
constexpr int kConversionSlots = 7;     // static 8193-byte conversion buffers
constexpr int32_t kEmptyTextMarker = 0; // word 1 of the shared empty text

// Small accessors for the fields that the helpers and the interpreter share.
inline int16_t ValueLow16(const Value* v) {
    return static_cast<int16_t>(v->w2 & 0xFFFF);
}
inline void ValueSetLow16(Value* v, int16_t x) {
    v->w2 = static_cast<int32_t>((static_cast<uint32_t>(v->w2) & 0xFFFF0000u) | static_cast<uint16_t>(x));
}
inline double ValueNumber(const Value* v) {
    double d;
    std::memcpy(&d, &v->w1, sizeof d);
    return d;
}

void ValueRelease(Value* v);
[[nodiscard]] int ValueCopy(Value* dst, const Value* src);
[[nodiscard]] int ValueMove(Value* dst, Value* src);
[[nodiscard]] int ValueSetString(Value* v, const char* s);
[[nodiscard]] int ValueSetStringN(Value* v, const void* p, int16_t n);
// Numbers are stored in place and cannot fail: both answer 0, as every setter does.
int ValueSetInt(Value* v, int32_t i);
int ValueSetDouble(Value* v, double d);
void ValueSetTrue(Value* v);
void ValueSetFalse(Value* v);
// The terminal's own truth tests answer 0 for "yes" and -1 for "no". Handlers should ask
// ValueTruthy, which answers what its name says.
[[nodiscard]] int ValueIsTrue(const Value* v);
[[nodiscard]] int ValueIsFalse(const Value* v);
// True for every value but False (a number 0 is true). An argument the call did not pass (a null
// MemberCall::Arg) counts as False, as an omitted argument does.
[[nodiscard]] inline bool ValueTruthy(const Value* v) {
    return v != nullptr && v->type != VT_FALSE;
}
const char* ValueGetString(const Value* v, int* len);
[[nodiscard]] int ValueGetText(int slot, const Value* v, const char** text, int* len);
[[nodiscard]] int ValueToString(int slot, const Value* v, const char** out);
// A number or function reference formatted into the caller's own buffer (at least kValueTextMax
// bytes), as ValueToString formats it into a slot; texts are not copied (code 3, like any other kind).
constexpr int kValueTextMax = 48;
[[nodiscard]] int ValueFormat(const Value* v, char* buffer);
[[nodiscard]] int ValueToNumber(const Value* v, int32_t* out);
[[nodiscard]] int ValueToDouble(const Value* v, double* out);
[[nodiscard]] int ParseNumber(const char* s, double* out);
[[nodiscard]] int ValueCompareStrings(const Value* a, const Value* b, int* result);
[[nodiscard]] int ValueCompareText(const Value* a, const Value* b, int* result);
// The terminal's own equality test: 0 when equal, -1 otherwise. ValueEqual answers a bool.
[[nodiscard]] int ValueEquals(const Value* a, const Value* b);
[[nodiscard]] bool ValueEqual(const Value* a, const Value* b);

[[nodiscard]] int ValueNewArray(Value* v, int32_t n);
int ValueIsArray(const Value* v);
int ValueArrayCount(const Value* v);
Value* ValueArrayElement(const Value* v, int32_t i);
// The element cells of a live array and their count, vetting the header once (what ValueIsArray and
// ValueArrayElement each do); nullptr, count untouched, when the cell holds no live array.
Value* ValueArrayCells(const Value* v, int32_t* count);
[[nodiscard]] int ValueArrayResize(Value* v, int16_t n);

// The header of an array cell, or nullptr when the cell does not hold a live array: a header inside
// the heap with a reference count of at least 1 and an element block inside the heap. Inline with
// the heap span passed in, for the interpreter's element accesses; every other array helper vets
// through this too.
inline ArrayHeader* ValueArrayHeaderIn(const RtSpan& heap, const Value* v) {
    if (v->type != VT_ARRAY && v->type != VT_ARRAYREF) return nullptr;
    auto offset = static_cast<uint32_t>(v->w1);
    if (!RtSpanContains(heap, offset, sizeof(ArrayHeader))) return nullptr;
    auto* h = static_cast<ArrayHeader*>(RtSpanPointer(heap, offset));
    if (h == nullptr || h->refCount < 1 || h->count < 0 || h->elements == kRtNull) return nullptr;
    if (!RtSpanContains(heap, h->elements, static_cast<uint32_t>(h->count) * sizeof(Value))) return nullptr;
    return h;
}

// ValueArrayCells with the heap span passed in.
inline Value* ValueArrayCellsIn(const RtSpan& heap, const Value* v, int32_t* count) {
    const ArrayHeader* h = ValueArrayHeaderIn(heap, v);
    if (h == nullptr) return nullptr;
    *count = h->count;
    return static_cast<Value*>(RtSpanPointer(heap, h->elements));
}

// A number as an integer operand: the nearest integer when within 0.0001 of it, else truncated
// toward zero (x + 0.0001 above zero, x - 0.0001 below); NaN is 0 and out-of-range numbers saturate,
// as the terminal's conversion does, instead of being undefined.
inline int32_t ValueRoundToInteger(double x) {
    double r = x > 0 ? x + 0.0001 : x < 0 ? x - 0.0001 : 0;
    if (r != r) return 0;
    if (r >= 2147483648.0) return INT32_MAX;
    if (r <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

void SetConstantBase(const void* base);
const char* ConstantBase();
