/*
 * Checks the first-fit allocator that RtHeapInit lays over a caller's byte block: an 8-byte head
 * at offset 0 whose second word links to the first free block, free blocks headed by a size in
 * 4-byte words and a next offset, and a zeroed 8-byte sentinel at the end. The allocator calls
 * take no heap argument, so they act on the block most recently passed to RtHeapInit, and each
 * test initialises before it allocates. The tests read raw words back to check splitting, merging,
 * refused releases, the low-water mark and RtHeapIsConsistent's walk.
 */
#include "vm/RtHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Copies instead of casting, so a word at any byte offset is read in host byte order with no
// alignment or aliasing problem.
uint32_t WordAt(const uint8_t* block, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}

// A small heap: 64 words, so 60 usable, which keeps splits and merges easy to follow.
class SmallHeap : public ::testing::Test {
  protected:
    // The 8-byte head at offset 0 and the 8-byte sentinel at 248 take 16 bytes, leaving 240 bytes,
    // which is 60 words.
    static constexpr uint32_t kBytes = 256;
    static constexpr uint32_t kUsableBytes = kBytes - 16;
    alignas(8) uint8_t block_[kBytes] = {};
    void SetUp() override { RtHeapInit(block_, kBytes); }
};

TEST_F(SmallHeap, LayoutHasHeadOneFreeBlockAndSentinel) {
    EXPECT_EQ(WordAt(block_, 0), 0u);
    EXPECT_EQ(WordAt(block_, 4), 8u);
    EXPECT_EQ(WordAt(block_, 8), 60u);
    EXPECT_EQ(WordAt(block_, 12), 248u);
    EXPECT_EQ(WordAt(block_, 248), 0u);
    EXPECT_EQ(WordAt(block_, 252), 0u);
    EXPECT_EQ(RtHeapFree(), kUsableBytes);
    EXPECT_EQ(RtHeapMinFree(), kUsableBytes);
}

TEST(RuntimeHeap, FullBlockStartsWith524272FreeBytes) {
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
    EXPECT_EQ(RtHeapFree(), kRuntimeHeapBytes - 16);
    EXPECT_EQ(RtHeapMinFree(), kRuntimeHeapBytes - 16);
}

TEST_F(SmallHeap, AllocationTakesSizeWordPlusRoundedWords) {
    struct Case {
        uint32_t bytes;
        uint32_t words;
    };
    // The need is one size word plus the bytes rounded up to words: 5 bytes round to 2 words, plus
    // 1 makes 3, which is what the size word at offset 8 records.
    const Case cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {12, 4}, {13, 5}};
    for (const Case& c : cases) {
        RtHeapInit(block_, kBytes);
        void* p = RtAlloc(c.bytes);
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ(p, block_ + 12) << "first fit starts at the first block";
        EXPECT_EQ(WordAt(block_, 8), c.words) << c.bytes;
        EXPECT_EQ(RtHeapFree(), kUsableBytes - 4 * c.words) << c.bytes;
        EXPECT_EQ(RtFree(p), 0);
        EXPECT_EQ(RtHeapFree(), kUsableBytes) << c.bytes;
    }
}

TEST_F(SmallHeap, ZeroBytesGiveTheHeapStartToken) {
    void* token = RtAlloc(0);
    EXPECT_EQ(token, block_);
    EXPECT_EQ(RtHeapFree(), kUsableBytes);
    EXPECT_EQ(RtFree(token), 0);
    EXPECT_EQ(RtHeapFree(), kUsableBytes);
    EXPECT_EQ(RtOffset(token), 0u);
    EXPECT_EQ(RtPointer(0), token);
}

// The 4 words come off the low end: the allocation keeps offset 8, and the 56-word remainder
// starts at 8 + 16 = 24 and inherits the old link to the sentinel.
TEST_F(SmallHeap, SplitLeavesRemainderInPlaceOfTheBlock) {
    void* p = RtAlloc(12); // 4 words
    ASSERT_EQ(p, block_ + 12);
    EXPECT_EQ(WordAt(block_, 4), 24u) << "head now points at the remainder";
    EXPECT_EQ(WordAt(block_, 24), 56u);
    EXPECT_EQ(WordAt(block_, 28), 248u);
}

TEST_F(SmallHeap, OneWordOverIsGivenWholeAndExactFitIsUnlinked) {
    // 60 words free. 228 bytes need 58 words: the 2 left over stay a free block.
    void* a = RtAlloc(4 * 57); // need 58: leaves 2 words
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(RtHeapFree(), 8u);
    RtHeapInit(block_, kBytes);
    a = RtAlloc(4 * 58); // need 59 of 60: a one-word remainder is useless, so it goes with the block
    ASSERT_NE(a, nullptr);
    // Recording 60 rather than 59 means the release gives the stray word back, so the free count
    // returns to the full 240 bytes.
    EXPECT_EQ(WordAt(block_, 8), 60u);
    EXPECT_EQ(RtHeapFree(), 0u);
    EXPECT_EQ(WordAt(block_, 4), 248u) << "head links straight to the sentinel";
    EXPECT_EQ(RtAlloc(1), nullptr);
    EXPECT_EQ(RtFree(a), 0);
    EXPECT_EQ(RtHeapFree(), kUsableBytes);
    EXPECT_NE(RtAlloc(4 * 59), nullptr) << "the whole heap is one block again";
}

// 4, 20, 9 and 160 bytes take 2, 6, 4 and 41 words, leaving 7 words at the tail; next_permutation
// visits all 24 release orders, starting from the sorted one.
TEST_F(SmallHeap, FreeingNeighboursInAnyOrderRestoresOneBlock) {
    std::array<int, 4> order = {0, 1, 2, 3};
    do {
        RtHeapInit(block_, kBytes);
        void* blocks[4] = {RtAlloc(4), RtAlloc(20), RtAlloc(9), RtAlloc(4 * 40)};
        for (void* b : blocks)
            ASSERT_NE(b, nullptr);
        // Only allocations have run so far, so the low-water mark equals the free count; the
        // releases raise the free count but must leave that mark at lowest.
        EXPECT_EQ(RtHeapMinFree(), RtHeapFree());
        uint32_t lowest = RtHeapFree();
        for (int i : order)
            EXPECT_EQ(RtFree(blocks[i]), 0);
        EXPECT_EQ(RtHeapFree(), kUsableBytes);
        EXPECT_EQ(RtHeapMinFree(), lowest);
        EXPECT_EQ(WordAt(block_, 4), 8u);
        EXPECT_EQ(WordAt(block_, 8), 60u);
        EXPECT_EQ(WordAt(block_, 12), 248u);
    } while (std::next_permutation(order.begin(), order.end()));
}

// 16 bytes take 5 words, putting a, b and c at offsets 8, 28 and 48, and c's release joins the
// 45-word tail. 8 bytes need 3 words and split a's hole, leaving 2; 32 bytes need 9, so the
// request passes that 2-word hole by and starts at c.
TEST_F(SmallHeap, FirstFitReusesTheLowestHole) {
    void* a = RtAlloc(16);
    void* b = RtAlloc(16);
    void* c = RtAlloc(16);
    ASSERT_EQ(RtFree(a), 0);
    ASSERT_EQ(RtFree(c), 0);
    EXPECT_EQ(RtAlloc(8), a);
    EXPECT_EQ(RtAlloc(32), c) << "c's hole merged with the tail";
    EXPECT_EQ(RtFree(b), 0);
}

TEST_F(SmallHeap, ReleaseRefusesWhatItNeverHandedOut) {
    void* a = RtAlloc(8);
    ASSERT_NE(a, nullptr);
    uint8_t before[kBytes];
    std::memcpy(before, block_, kBytes);
    uint8_t outside[16] = {};
    std::vector<void*> bad = {outside + 4,
                              block_ + 4,
                              block_ + 8,
                              block_ + 13,
                              block_ + 248,
                              block_ + 252,
                              static_cast<uint8_t*>(a) + 4};
    for (void* p : bad)
        EXPECT_EQ(RtFree(p), -1) << static_cast<uint8_t*>(p) - block_;
    EXPECT_EQ(std::memcmp(before, block_, kBytes), 0) << "a refused release writes nothing";
    EXPECT_EQ(RtFree(a), 0);
    EXPECT_EQ(RtFree(a), -1) << "second release of the same block";
    EXPECT_EQ(RtHeapFree(), kUsableBytes);
}

TEST_F(SmallHeap, LastBlockBelowTheSentinelCanBeReleasedRepeatedly) {
    // Free a block that ends at the sentinel, take it again exactly, and free it once more.
    void* a = RtAlloc(4 * 10);
    // 40 bytes took 11 words, so 192 bytes plus the size word take the remaining 49 and nothing
    // stays free.
    void* tail = RtAlloc(4 * 48); // the rest: 49 words of 49
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(RtHeapFree(), 0u);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(RtFree(tail), 0) << round;
        tail = RtAlloc(4 * 48);
        ASSERT_NE(tail, nullptr) << round;
    }
    EXPECT_EQ(RtFree(tail), 0);
    EXPECT_EQ(RtFree(a), 0);
    EXPECT_EQ(RtHeapFree(), kUsableBytes);
}

TEST(RuntimeHeap, ExhaustionReturnsNullAndTracksTheLowWater) {
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
    std::vector<void*> blocks;
    while (void* p = RtAlloc(1000))
        blocks.push_back(p);
    // 1000 bytes need 250 + 1 = 251 words, so the loop stops at the first nullptr, after as many
    // allocations as 251 words fit into the usable words.
    EXPECT_EQ(blocks.size(), (kRuntimeHeapBytes - 16) / 4 / 251);
    uint32_t lowest = RtHeapFree();
    EXPECT_LT(lowest, 1004u);
    for (void* p : blocks)
        EXPECT_EQ(RtFree(p), 0);
    EXPECT_EQ(RtHeapFree(), kRuntimeHeapBytes - 16);
    EXPECT_EQ(RtHeapMinFree(), lowest);
    // nullptr and kRtNull map to each other, and an offset as large as the whole block maps to
    // nullptr.
    EXPECT_EQ(RtOffset(nullptr), kRtNull);
    EXPECT_EQ(RtPointer(kRtNull), nullptr);
    EXPECT_EQ(RtPointer(kRuntimeHeapBytes), nullptr);
}

} // namespace

// The heap walk holds through allocations and releases in any order, and catches what a write past
// a block's end does to its neighbour's size word, or a free list that runs backwards.
TEST_F(SmallHeap, ConsistencyWalkFollowsUseAndCatchesDamage) {
    // 4 to 20 bytes take 2 to 6 words. Releasing blocks 0 and 1 leaves one free block at 8,
    // releasing 3 and 4 joins the tail from 44, and block 2 stays allocated between them.
    std::array<void*, 5> blocks{};
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = RtAlloc(static_cast<uint32_t>(4 * (i + 1)));
    EXPECT_TRUE(RtHeapIsConsistent());
    for (size_t i : {3u, 0u, 4u, 1u}) {
        RtFree(blocks[i]);
        EXPECT_TRUE(RtHeapIsConsistent()) << "after freeing block " << i;
    }

    struct Damage {
        const char* what;
        uint32_t offset; // byte offset in the block of the word overwritten
        uint32_t value;
    };
    // Block 2 (12 bytes: 4 words) is the only one left; it starts at offset 8 + 4 * (2 + 3) = 28.
    const Damage damages[] = {
        {"size word of the allocated block grown", 28, 9},
        {"size word of the allocated block cleared", 28, 0},
        {"head linked past the first free block", 4, 44},
        {"sentinel no longer zero", 248, 7},
    };
    // Each damage is undone from the saved word before the next one, so every case starts from the
    // same heap; a head value of 44 skips the free block at 8 and starts the list at the one at
    // 44.
    for (const Damage& d : damages) {
        uint32_t saved = WordAt(block_, d.offset);
        std::memcpy(block_ + d.offset, &d.value, 4);
        EXPECT_FALSE(RtHeapIsConsistent()) << d.what;
        std::memcpy(block_ + d.offset, &saved, 4);
        EXPECT_TRUE(RtHeapIsConsistent()) << d.what;
    }
}
