#include "vm/RtHeap.h"

#include <cstddef>
#include <cstring>

namespace {

alignas(16) uint8_t gHeapBlock[kRuntimeHeapBytes];

uint8_t* gBase = nullptr; // heap start; also the zero-byte token
uint32_t gBytes = 0;      // bytes covered by the layout, a multiple of 4
uint32_t gSentinel = 0;   // offset of the end sentinel
uint32_t gFreeWords = 0;
uint32_t gMinFreeWords = 0;

constexpr uint32_t kHead = 0;
constexpr uint32_t kFirstBlock = 8;

// A block is two words at a 4-aligned offset: its size in words and the offset of the next free block.
uint32_t SizeAt(uint32_t block) {
    uint32_t v;
    std::memcpy(&v, gBase + block, 4);
    return v;
}
uint32_t NextAt(uint32_t block) {
    uint32_t v;
    std::memcpy(&v, gBase + block + 4, 4);
    return v;
}
void SetSize(uint32_t block, uint32_t words) {
    std::memcpy(gBase + block, &words, 4);
}
void SetNext(uint32_t block, uint32_t next) {
    std::memcpy(gBase + block + 4, &next, 4);
}
uint32_t EndOf(uint32_t block) {
    return block + SizeAt(block) * 4;
}

void TakeWords(uint32_t words) {
    gFreeWords -= words;
    if (gFreeWords < gMinFreeWords) gMinFreeWords = gFreeWords;
}

// Offset of the block that p was handed out from, or kRtNull when p cannot be one: outside the
// area between the first block and the sentinel, misaligned, or with a size that overruns it.
uint32_t BlockOf(const void* p) {
    const auto* bp = static_cast<const uint8_t*>(p);
    if (gBase == nullptr || bp < gBase + kFirstBlock + 4 || bp >= gBase + gSentinel) return kRtNull;
    auto block = static_cast<uint32_t>(bp - gBase) - 4;
    if (block % 4 != 0) return kRtNull;
    uint32_t size = SizeAt(block);
    if (size < 2 || size > (gSentinel - block) / 4) return kRtNull;
    return block;
}

} // namespace

uint8_t* RtHeapBlock() {
    return gHeapBlock;
}

void RtHeapInit(void* block, uint32_t bytes) {
    gBase = nullptr;
    gBytes = 0;
    gFreeWords = gMinFreeWords = 0;
    if (block == nullptr) return;
    // The layout needs 4-aligned words; skip to the first aligned byte if the caller's block is not.
    auto* start = static_cast<uint8_t*>(block);
    auto skew = static_cast<uint32_t>((4 - reinterpret_cast<uintptr_t>(start) % 4) % 4);
    if (bytes < skew + 16) return;
    bytes -= skew;
    gBase = start + skew;
    gBytes = bytes / 4 * 4;
    uint32_t words = bytes / 4 - 4;
    SetSize(kHead, 0);
    if (words < 2) {
        // Too small for any block: the head leads straight to the sentinel.
        gSentinel = kFirstBlock;
        SetNext(kHead, gSentinel);
    } else {
        gSentinel = kFirstBlock + 4 * words;
        SetNext(kHead, kFirstBlock);
        SetSize(kFirstBlock, words);
        SetNext(kFirstBlock, gSentinel);
        gFreeWords = gMinFreeWords = words;
    }
    SetSize(gSentinel, 0);
    SetNext(gSentinel, 0);
}

void* RtAlloc(uint32_t bytes) {
    if (gBase == nullptr) return nullptr;
    if (bytes == 0) return gBase;
    if (bytes > gBytes) return nullptr;
    uint32_t need = (bytes + 3) / 4 + 1;
    uint32_t prev = kHead;
    for (uint32_t cur = NextAt(kHead); cur != 0; prev = cur, cur = NextAt(cur)) {
        uint32_t size = SizeAt(cur);
        if (size < need) continue;
        if (size <= need + 1) {
            // An exact fit, or one word over: a one-word fragment could never be used, so it goes too.
            need = size;
            SetNext(prev, NextAt(cur));
        } else {
            uint32_t rest = cur + need * 4;
            SetSize(rest, size - need);
            SetNext(rest, NextAt(cur));
            SetNext(prev, rest);
        }
        SetSize(cur, need);
        TakeWords(need);
        return gBase + cur + 4;
    }
    return nullptr;
}

int RtFree(void* p) {
    if (gBase != nullptr && p == gBase) return 0;
    uint32_t block = BlockOf(p);
    if (block == kRtNull) return -1;
    uint32_t prev = kHead;
    uint32_t next = NextAt(kHead);
    while (next != 0 && next < block) {
        prev = next;
        next = NextAt(next);
    }
    if (next == 0) return -1;
    // A block that is already free, or that overlaps a free neighbour, was never handed out as it is:
    // linking it would corrupt the list.
    if (next == block || EndOf(block) > next || (prev != kHead && EndOf(prev) > block)) return -1;

    gFreeWords += SizeAt(block);
    if (prev != kHead && EndOf(prev) == block) {
        SetSize(prev, SizeAt(prev) + SizeAt(block));
        block = prev;
    } else {
        SetNext(prev, block);
        SetNext(block, next);
    }
    // The sentinel is never absorbed: it adds no words, and without it in the list a later release
    // of the block just below it would find nothing above and be refused.
    if (next != gSentinel && EndOf(block) == next) {
        SetSize(block, SizeAt(block) + SizeAt(next));
        SetNext(block, NextAt(next));
    } else {
        SetNext(block, next);
    }
    return 0;
}

uint32_t RtHeapFree() {
    return gFreeWords * 4;
}
uint32_t RtHeapMinFree() {
    return gMinFreeWords * 4;
}

uint32_t RtOffset(const void* p) {
    const auto* bp = static_cast<const uint8_t*>(p);
    if (gBase == nullptr || bp < gBase || bp >= gBase + gBytes) return kRtNull;
    return static_cast<uint32_t>(bp - gBase);
}

RtSpan RtHeapSpan() {
    return {gBase, gBytes};
}

void* RtPointer(uint32_t offset) {
    return RtSpanPointer(RtHeapSpan(), offset);
}

bool RtContains(uint32_t offset, uint32_t bytes) {
    return RtSpanContains(RtHeapSpan(), offset, bytes);
}

bool RtHeapIsConsistent() {
    if (gBase == nullptr) return true;
    if (SizeAt(kHead) != 0 || SizeAt(gSentinel) != 0 || NextAt(gSentinel) != 0) return false;
    uint32_t freeWords = 0;
    uint32_t at = kFirstBlock;
    uint32_t nextFree = NextAt(kHead);
    while (at < gSentinel) {
        uint32_t size = SizeAt(at);
        if (size < 2 || size > (gSentinel - at) / 4) return false;
        if (at == nextFree) {
            freeWords += size;
            nextFree = NextAt(at);
            // Two free neighbours would have been merged; the next free block lies further up.
            if (nextFree <= at + size * 4 && nextFree != gSentinel) return false;
        } else if (nextFree < at) {
            return false; // the list points into a block or backwards
        }
        at += size * 4;
    }
    return at == gSentinel && nextFree == gSentinel && freeWords == gFreeWords && gMinFreeWords <= gFreeWords;
}
