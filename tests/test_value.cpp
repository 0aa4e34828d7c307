/*
 * Tests the runtime Value layer against a fixed-size runtime heap: numbers formatted into numbered
 * text slots, text parsed back into integers and doubles, strings held on the heap, as constant
 * offsets or as an empty marker, copies and moves, arrays that all copies share and that can be
 * resized, and equality, comparison and truth. SetUp rebuilds the heap before every test, so
 * RtHeapFree readings start from the same point; the tests show that a fresh heap reports 16 bytes
 * less than its size. FillHeap exhausts the heap so that allocating calls can be driven into their
 * out-of-memory result 61.
 */
#include "vm/RtHeap.h"
#include "vm/Value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ValueTest : public ::testing::Test {
  protected:
    void SetUp() override { RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes); }

    static Value Number(double d) {
        Value v{};
        ValueSetDouble(&v, d);
        return v;
    }
    static Value Text(const std::string& s) {
        Value v{};
        // The length parameter is int16_t, so these helpers only build texts that fit that type.
        EXPECT_EQ(ValueSetStringN(&v, s.data(), static_cast<int16_t>(s.size())), 0);
        return v;
    }
    static std::string TextOf(const Value& v) {
        int len = -1;
        const char* p = ValueGetString(&v, &len);
        // A null pointer yields "<null>", which no expected text in these tests matches.
        return p != nullptr ? std::string(p, static_cast<size_t>(len)) : "<null>";
    }
    // Uses up the heap so that the next allocation of `bytes` or more fails.
    static std::vector<void*> FillHeap() {
        std::vector<void*> blocks;
        // Sizes halve from 4096 down to 1, and each size is allocated until it fails, so no block
        // of any size is left afterwards.
        for (uint32_t size = 4096; size > 0; size /= 2)
            while (void* p = RtAlloc(size))
                blocks.push_back(p);
        return blocks;
    }
};

TEST_F(ValueTest, NumbersPrintWithAtMostThreeDecimals) {
    struct Case {
        double x;
        const char* text;
    };
    // Results are rounded to three decimals with trailing zeros dropped: 2.9995 gives "3", 1.0005
    // gives "1.001", and a negative value that rounds to zero prints "0" without a sign.
    const Case cases[] = {
        {1.5, "1.5"},
        {2, "2"},
        {0.1 + 0.2, "0.3"},
        {1.0005, "1.001"},
        {1.0004, "1"},
        {-0.0001, "0"},
        {-0.0, "0"},
        {0, "0"},
        {0.5, "0.5"},
        {0.05, "0.05"},
        {0.005, "0.005"},
        {-1.25, "-1.25"},
        {2.9995, "3"},
        {123.456, "123.456"},
        {2147483647.0, "2147483647"},
        {-2147483647.0, "-2147483647"},
        {1e-9, "0"},
        {-12.0004, "-12"},
    };
    for (const Case& c : cases) {
        Value v = Number(c.x);
        const char* out = nullptr;
        ASSERT_EQ(ValueToString(0, &v, &out), 0) << c.x;
        EXPECT_STREQ(out, c.text) << c.x;
    }
}

TEST_F(ValueTest, ToStringRefusals) {
    struct Case {
        Value v;
        int slot;
        int code;
    };
    // A magnitude of 2^31 or more fails with 14, slot 7 and slot -1 fail with 66, and False, True,
    // array and return-address values fail with 3.
    const Case cases[] = {
        {Number(2147483648.0), 0, 14},
        {Number(-2147483648.0), 0, 14},
        {Number(1e300), 0, 14},
        {Number(1), 7, 66},
        {Number(1), -1, 66},
        {Value{VT_FALSE, {}, 0, 0}, 0, 3},
        {Value{VT_TRUE, {}, 0, 0}, 0, 3},
        {Value{VT_ARRAY, {}, 0, 0}, 0, 3},
        {Value{VT_RETADDR, {}, 5, 0}, 0, 3},
    };
    for (const Case& c : cases) {
        const char* out = nullptr;
        EXPECT_EQ(ValueToString(c.slot, &c.v, &out), c.code) << c.slot << " type " << int(c.v.type);
    }
}

TEST_F(ValueTest, SlotsAreIndependentAndFunctionReferencesPrint) {
    // Slots 1, 2 and 6 are used together to show that each slot keeps its own text. The function
    // reference prints its two fields, 1234 and 3, as PC and ARGC.
    Value a = Number(1), b = Number(2), f{VT_FUNCREF, {}, 1234, 3};
    const char *pa = nullptr, *pb = nullptr, *pf = nullptr;
    ASSERT_EQ(ValueToString(1, &a, &pa), 0);
    ASSERT_EQ(ValueToString(2, &b, &pb), 0);
    ASSERT_EQ(ValueToString(6, &f, &pf), 0);
    EXPECT_STREQ(pa, "1");
    EXPECT_STREQ(pb, "2");
    EXPECT_STREQ(pf, "<PC=1234,ARGC=3>");
    Value s = Text("abc");
    const char* ps = nullptr;
    ASSERT_EQ(ValueToString(0, &s, &ps), 0);
    // For a string no slot is used: the returned pointer is the string's own storage.
    EXPECT_EQ(ps, ValueGetString(&s, nullptr)) << "a string is returned in place";
    ValueRelease(&s);
}

TEST_F(ValueTest, TextConvertsToIntegerAndDouble) {
    struct Case {
        const char* text;
        int intCode;
        int32_t i;
        int doubleCode;
        double d;
    };
    // A 0x or 0X prefix reads up to eight hex digits as 32 bits, so 0xFFFFFFFF gives -1 and nine
    // digits fail with 7. Decimal text truncates toward zero for the integer, so "12.9" gives 12
    // and "-0.5" gives 0. A lone "-" gives 0, while empty text, a trailing letter or a leading
    // space fails. "1.x" gives 1 as an integer but fails as a double.
    const Case cases[] = {
        {"0x1F", 0, 31, 0, 31},
        {"0x", 0, 0, 0, 0},
        {"0Xff", 0, 255, 0, 255},
        {"0xFFFFFFFF", 0, -1, 0, -1},
        {"0x7fffffff", 0, 2147483647, 0, 2147483647},
        {"0x123456789", 7, 0, 7, 0},
        {"0x1G", 7, 0, 7, 0},
        {"12.9", 0, 12, 0, 12.9},
        {"-7", 0, -7, 0, -7},
        {"+42", 0, 42, 0, 42},
        {"-", 0, 0, 0, 0},
        {"", 7, 0, 7, 0},
        {"1a", 7, 0, 7, 0},
        {" 1", 7, 0, 7, 0},
        {"2147483647", 0, 2147483647, 0, 2147483647},
        {"2147483648", 7, 0, 7, 0},
        {"-2147483648", 7, 0, 7, 0},
        {"21474836470", 7, 0, 7, 0},
        {"1.x", 0, 1, 7, 0},
        {"3.25", 0, 3, 0, 3.25},
        {"-0.5", 0, 0, 0, -0.5},
    };
    for (const Case& c : cases) {
        Value v = Text(c.text);
        int32_t i = -99;
        double d = -99;
        EXPECT_EQ(ValueToNumber(&v, &i), c.intCode) << c.text;
        if (c.intCode == 0) {
            EXPECT_EQ(i, c.i) << c.text;
        }
        EXPECT_EQ(ValueToDouble(&v, &d), c.doubleCode) << c.text;
        if (c.doubleCode == 0) {
            EXPECT_DOUBLE_EQ(d, c.d) << c.text;
        }
        ValueRelease(&v);
    }
}

TEST_F(ValueTest, NumbersRoundToIntegerByOneTenThousandth) {
    struct Case {
        double x;
        int32_t i;
    };
    // Conversion adds a ten-thousandth toward the value's sign and then truncates: 2.99995 becomes
    // 3 but 2.9998 stays 2. Values beyond the int32 range clamp to its limits instead of failing.
    const Case cases[] = {{2.99995, 3},       {-2.99995, -3},          {2.9998, 2}, {-2.9998, -2}, {0.0, 0},
                          {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
    for (const Case& c : cases) {
        Value v = Number(c.x);
        int32_t i = -99;
        ASSERT_EQ(ValueToNumber(&v, &i), 0) << c.x;
        EXPECT_EQ(i, c.i) << c.x;
    }
    Value t{VT_TRUE, {}, 0, 0};
    int32_t i = 0;
    double d = 0;
    // A True value is neither number nor text, so both conversions fail with 3.
    EXPECT_EQ(ValueToNumber(&t, &i), 3);
    EXPECT_EQ(ValueToDouble(&t, &d), 3);
}

TEST_F(ValueTest, SetStringAcceptsUpTo8192Bytes) {
    std::string longest(8192, 'a');
    Value v{};
    ASSERT_EQ(ValueSetString(&v, longest.c_str()), 0);
    EXPECT_EQ(TextOf(v), longest);
    // 8193 / 4 is 2048 in integer division, so the expected use is 4 * (2048 + 1 + 1) = 8200 bytes
    // above the heap's own 16.
    EXPECT_EQ(RtHeapFree(), kRuntimeHeapBytes - 16 - 4 * (8193 / 4 + 1 + 1));
    ValueRelease(&v);
    EXPECT_EQ(RtHeapFree(), kRuntimeHeapBytes - 16);
    std::string tooLong(8193, 'a');
    Value w{};
    // One byte over the limit fails with 2, leaves the target False and allocates nothing.
    EXPECT_EQ(ValueSetString(&w, tooLong.c_str()), 2);
    EXPECT_EQ(w.type, VT_FALSE);
    EXPECT_EQ(RtHeapFree(), kRuntimeHeapBytes - 16);
}

TEST_F(ValueTest, OwnedTextIsCopiedAndReleasedEmptyAndConstantAreShared) {
    uint32_t start = RtHeapFree();
    const char image[] = "xxxxhello\0tail";
    SetConstantBase(image);
    EXPECT_EQ(ConstantBase(), image);
    Value constant{}, empty{};
    // A negative length marks the text as a constant inside the image, stored as offset 4 from the
    // base, so it takes no heap.
    ASSERT_EQ(ValueSetStringN(&constant, image + 4, -5), 0);
    ASSERT_EQ(ValueSetStringN(&empty, "", 0), 0);
    EXPECT_EQ(constant.w1, 4) << "a constant is stored as its offset from the base";
    EXPECT_EQ(empty.w1, kEmptyTextMarker);
    EXPECT_EQ(ValueGetString(&constant, nullptr), image + 4);

    Value copies[2] = {};
    ASSERT_EQ(ValueCopy(&copies[0], &constant), 0);
    ASSERT_EQ(ValueCopy(&copies[1], &empty), 0);
    EXPECT_EQ(ValueGetString(&copies[0], nullptr), image + 4) << "constants are never copied";
    EXPECT_EQ(TextOf(copies[1]), "");
    // Copying the constant and the empty text used no heap at all.
    EXPECT_EQ(RtHeapFree(), start);

    Value owned = Text("abc"), dup{};
    // Three characters of owned text cost 8 bytes of heap.
    EXPECT_EQ(RtHeapFree(), start - 8);
    ASSERT_EQ(ValueCopy(&dup, &owned), 0);
    EXPECT_NE(ValueGetString(&dup, nullptr), ValueGetString(&owned, nullptr));
    EXPECT_EQ(TextOf(dup), "abc");
    // Copying the constant over dup frees dup's owned copy, so heap use drops back to just the one
    // held by owned.
    ASSERT_EQ(ValueCopy(&dup, &constant), 0) << "the copy releases the old text of its target";
    EXPECT_EQ(RtHeapFree(), start - 8);
    ValueRelease(&owned);
    for (Value* v : {&constant, &empty, &copies[0], &copies[1], &dup})
        ValueRelease(v);
    EXPECT_EQ(RtHeapFree(), start);
    // Release leaves every kind of value False, constants included.
    EXPECT_EQ(constant.type, VT_FALSE);
    SetConstantBase(nullptr);
}

TEST_F(ValueTest, MoveHandsOverTheTextWithoutCopying) {
    Value src = Text("moved"), dst = Text("old");
    const char* text = ValueGetString(&src, nullptr);
    uint32_t before = RtHeapFree();
    ASSERT_EQ(ValueMove(&dst, &src), 0);
    EXPECT_EQ(ValueGetString(&dst, nullptr), text);
    EXPECT_EQ(src.type, VT_FALSE);
    EXPECT_EQ(src.w1, 0);
    // The moved text is not copied, so heap grows only by the 8 bytes of "old" that dst held.
    EXPECT_EQ(RtHeapFree(), before + 8) << "only the old text of dst was freed";
    Value n = Number(4.5);
    ASSERT_EQ(ValueMove(&dst, &n), 0);
    EXPECT_EQ(ValueNumber(&dst), 4.5);
    EXPECT_EQ(n.type, VT_NUMBER) << "non-strings are copied";
    // Moving a value onto itself must leave it unchanged and not release it first.
    ASSERT_EQ(ValueMove(&dst, &dst), 0);
    EXPECT_EQ(ValueNumber(&dst), 4.5);
}

TEST_F(ValueTest, FullHeapFailsWith61AndLeavesTheTargetEmpty) {
    Value src = Text("some text that needs a block"), dst = Number(1), fresh = Number(2), arr = Number(3);
    std::vector<void*> blocks = FillHeap();
    // Each failing call returns 61 and still leaves its target False, so no half-built value
    // remains.
    EXPECT_EQ(ValueCopy(&dst, &src), 61);
    EXPECT_EQ(dst.type, VT_FALSE);
    EXPECT_EQ(ValueSetStringN(&fresh, "xyz", 3), 61);
    EXPECT_EQ(fresh.type, VT_FALSE);
    EXPECT_EQ(ValueNewArray(&arr, 100), 61);
    EXPECT_EQ(arr.type, VT_FALSE);
    uint32_t free = RtHeapFree();
    // With the heap full, the empty text and a copy of it still succeed because both use only the
    // marker.
    EXPECT_EQ(ValueSetStringN(&fresh, "", 0), 0) << "the empty text needs no heap";
    EXPECT_EQ(ValueCopy(&dst, &fresh), 0);
    EXPECT_EQ(RtHeapFree(), free);
    for (void* p : blocks)
        RtFree(p);
    ValueRelease(&src);
    // After all blocks and the string are freed, the heap is back to its fresh level, so nothing
    // was held by the failing calls.
    EXPECT_EQ(RtHeapFree(), kRuntimeHeapBytes - 16);
}

TEST_F(ValueTest, CopiesOfAnArrayShareItsElements) {
    uint32_t start = RtHeapFree();
    Value a{}, b{};
    ASSERT_EQ(ValueNewArray(&a, 3), 0);
    EXPECT_EQ(RtHeapFree(), start - 4 * (3 + 10)) << "8-byte header and 36-byte element block";
    ASSERT_EQ(ValueCopy(&b, &a), 0);
    // ValueEquals returns 0 for equal, and the copy is the same array and not a duplicate.
    EXPECT_EQ(ValueEquals(&a, &b), 0);
    Value text = Text("shared");
    ASSERT_EQ(ValueCopy(ValueArrayElement(&b, 1), &text), 0);
    EXPECT_EQ(TextOf(*ValueArrayElement(&a, 1)), "shared");
    EXPECT_EQ(ValueArrayElement(&a, 0)->type, VT_FALSE);
    // Releasing one copy leaves the elements alive for the other, as the checks that follow show.
    ValueRelease(&b);
    EXPECT_EQ(b.type, VT_FALSE);
    ASSERT_TRUE(ValueIsArray(&a));
    EXPECT_EQ(TextOf(*ValueArrayElement(&a, 1)), "shared");
    // Copying an element over its own array must not read the element after the array is gone.
    ASSERT_EQ(ValueCopy(&a, ValueArrayElement(&a, 1)), 0);
    EXPECT_EQ(TextOf(a), "shared");
    ValueRelease(&a);
    ValueRelease(&text);
    EXPECT_EQ(RtHeapFree(), start);
}

TEST_F(ValueTest, ArrayElementAccessAndSizes) {
    Value a{}, notArray = Number(1);
    // A negative size fails with 19; valid indexes run from 0 to count - 1, and any index outside
    // them gives null.
    EXPECT_EQ(ValueNewArray(&a, -1), 19);
    ASSERT_EQ(ValueNewArray(&a, 2), 0);
    EXPECT_EQ(ValueArrayCount(&a), 2);
    EXPECT_NE(ValueArrayElement(&a, 1), nullptr);
    EXPECT_EQ(ValueArrayElement(&a, 2), nullptr);
    EXPECT_EQ(ValueArrayElement(&a, -1), nullptr);
    EXPECT_EQ(ValueArrayCount(&notArray), -1);
    EXPECT_EQ(ValueIsArray(&notArray), 0);
    EXPECT_EQ(ValueArrayElement(&notArray, 0), nullptr);
    int32_t count = -7;
    EXPECT_EQ(ValueArrayCells(&a, &count), ValueArrayElement(&a, 0));
    EXPECT_EQ(count, 2);
    count = -7;
    EXPECT_EQ(ValueArrayCells(&notArray, &count), nullptr);
    Value zero{VT_ARRAY, {}, 0, 0};
    EXPECT_EQ(ValueIsArray(&zero), 0) << "offset 0 is the heap head, never an array header";
    EXPECT_EQ(ValueArrayCells(&zero, &count), nullptr);
    // When the value is not a live array, the count output is not written, so it keeps the
    // caller's -7.
    EXPECT_EQ(count, -7) << "no count for what is not a live array";
    ValueRelease(&a);

    uint32_t start = RtHeapFree();
    ASSERT_EQ(ValueNewArray(&a, 0), 0);
    EXPECT_TRUE(ValueIsArray(&a));
    EXPECT_EQ(ValueArrayCount(&a), 0);
    // A zero-length array allocates only its 12-byte header and still counts as an array.
    EXPECT_EQ(RtHeapFree(), start - 12) << "an empty array costs its header only";
    ValueRelease(&a);
    EXPECT_EQ(RtHeapFree(), start);
}

TEST_F(ValueTest, ResizeKeepsLeadingElements) {
    uint32_t start = RtHeapFree();
    Value a{}, b{};
    ASSERT_EQ(ValueNewArray(&a, 3), 0);
    ASSERT_EQ(ValueCopy(&b, &a), 0);
    for (int i = 0; i < 3; ++i)
        ValueSetInt(ValueArrayElement(&a, i), i + 10);
    ASSERT_EQ(ValueSetStringN(ValueArrayElement(&a, 2), "dropped", 7), 0);
    Value* cells = ValueArrayElement(&a, 0);

    EXPECT_EQ(ValueArrayResize(&a, 3), 0);
    EXPECT_EQ(ValueArrayElement(&a, 0), cells) << "same size leaves the block alone";
    // A negative size fails with 19 and leaves the array at its old count.
    EXPECT_EQ(ValueArrayResize(&a, -1), 19);
    EXPECT_EQ(ValueArrayCount(&a), 3);

    ASSERT_EQ(ValueArrayResize(&a, 5), 0);
    // Growing keeps elements 0 to 2, makes the new ones False, and is seen through b because both
    // share one header.
    EXPECT_EQ(ValueArrayCount(&b), 5) << "every copy sees the new size";
    EXPECT_EQ(ValueNumber(ValueArrayElement(&b, 1)), 11);
    EXPECT_EQ(TextOf(*ValueArrayElement(&b, 2)), "dropped");
    EXPECT_EQ(ValueArrayElement(&b, 4)->type, VT_FALSE);

    ASSERT_EQ(ValueArrayResize(&a, 0), 0);
    EXPECT_TRUE(ValueIsArray(&a));
    EXPECT_EQ(ValueArrayCount(&b), 0);
    // Shrinking to zero frees the elements and their text, leaving only the 12-byte header.
    EXPECT_EQ(RtHeapFree(), start - 12) << "the dropped text went with the elements";
    ASSERT_EQ(ValueArrayResize(&a, 1), 0);
    EXPECT_EQ(ValueArrayElement(&a, 0)->type, VT_FALSE);

    std::vector<void*> blocks = FillHeap();
    // When the heap is full, growing fails with 61 and the array keeps its size and its element.
    EXPECT_EQ(ValueArrayResize(&a, 100), 61);
    EXPECT_EQ(ValueArrayCount(&a), 1);
    EXPECT_TRUE(ValueIsArray(&a));
    for (void* p : blocks)
        RtFree(p);
    ValueRelease(&a);
    ValueRelease(&b);
    EXPECT_EQ(RtHeapFree(), start);
}

TEST_F(ValueTest, EqualityAndTextComparison) {
    Value arr{}, other{};
    ASSERT_EQ(ValueNewArray(&arr, 1), 0);
    ASSERT_EQ(ValueNewArray(&other, 1), 0);
    struct Case {
        Value a, b;
        int equals;
    };
    // Equality returns 0 or -1. False values are equal whatever their payload, number 0 differs
    // from False, arrays are equal only when they are the same array, and function references
    // compare both fields.
    const Case cases[] = {
        {Value{VT_FALSE, {}, 1, 2}, Value{VT_FALSE, {}, 3, 4}, 0},
        {Value{VT_TRUE, {}, 0, 0}, Value{VT_FALSE, {}, 0, 0}, -1},
        {Number(1.5), Number(1.5), 0},
        {Number(1.5), Number(1.25), -1},
        {Number(0), Value{VT_FALSE, {}, 0, 0}, -1},
        {Text("abc"), Text("abc"), 0},
        {Text("abc"), Text("abd"), -1},
        {Text("ab"), Text("abc"), -1},
        {arr, arr, 0},
        {arr, other, -1},
        {Value{VT_FUNCREF, {}, 8, 2}, Value{VT_FUNCREF, {}, 8, 2}, 0},
        {Value{VT_FUNCREF, {}, 8, 2}, Value{VT_FUNCREF, {}, 8, 3}, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ValueEquals(&cases[i].a, &cases[i].b), cases[i].equals) << i;

    struct Order {
        Value a, b;
        int sign;
    };
    // ValueCompareText turns numbers into text first, so 12 equals "12". For an equal prefix the
    // sign comes from the length difference, so "ab" against "abc" is positive.
    const Order orders[] = {
        {Text("abc"), Text("abd"), -1}, {Text("b"), Text("abc"), 1},
        {Text("ab"), Text("abc"), 1}, // equal prefix: lenB - lenA
        {Number(12), Text("12"), 0},    {Text("1.5"), Number(1.5), 0},
    };
    for (const Order& o : orders) {
        int result = 99;
        ASSERT_EQ(ValueCompareText(&o.a, &o.b, &result), 0);
        EXPECT_EQ((result > 0) - (result < 0), o.sign) << TextOf(o.a);
    }
    int result = 99;
    Value ab = Text("ab"), abc = Text("abc"), n = Number(10), t{VT_TRUE, {}, 0, 0};
    ASSERT_EQ(ValueCompareStrings(&ab, &abc, &result), 0);
    EXPECT_LT(result, 0) << "NUL-terminated comparison: the shorter prefix sorts first";
    // The number 10 is compared as "10", which sorts before "ab"; a True value cannot be compared
    // and fails with 3.
    ASSERT_EQ(ValueCompareStrings(&n, &ab, &result), 0);
    EXPECT_LT(result, 0);
    EXPECT_EQ(ValueCompareStrings(&t, &ab, &result), 3);
}

TEST_F(ValueTest, TruthIsAnyNonZeroType) {
    Value f{VT_FALSE, {}, 0, 0}, zero = Number(0), v = Number(7);
    // These tests return 0 for yes and -1 for no, as ValueEquals does, and number zero counts as
    // true because only the False type is false.
    EXPECT_EQ(ValueIsTrue(&f), -1);
    EXPECT_EQ(ValueIsFalse(&f), 0);
    EXPECT_EQ(ValueIsTrue(&zero), 0);
    EXPECT_EQ(ValueIsFalse(&zero), -1);
    ValueSetTrue(&v);
    EXPECT_EQ(v.type, VT_TRUE);
    ValueSetFalse(&v);
    EXPECT_EQ(v.type, VT_FALSE);
    Value n{};
    ValueSetInt(&n, -5);
    EXPECT_EQ(ValueNumber(&n), -5.0);
}

} // namespace
