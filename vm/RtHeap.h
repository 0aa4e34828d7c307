// The runtime heap: a first-fit allocator over one fixed block, counted in 4-byte words,
// so that the free figures the script reads match the terminal's.
//
// Layout, word for word as on the terminal: a two-word head {0, first free} at the block start,
// free blocks {size in words, next free} in ascending address order, and a two-word end sentinel
// {0, 0} in the last two words. An allocated block keeps its size in the word before the address
// handed out. Links inside the heap are 32-bit offsets from the block start (0 ends the list; the
// head at offset 0 is never a link target), so the layout does not depend on the host's pointer size.
#pragma once
#include <cstdint>

constexpr uint32_t kRuntimeHeapBytes = 512 * 1024;

// Offset that stands for "no block" in array headers and anywhere a heap offset may be absent.
// Offset 0 is the heap start, the token that a zero-byte allocation returns.
constexpr uint32_t kRtNull = 0xFFFFFFFFu;

// The static 512 KiB block that the host lays the heap out in before each program run.
uint8_t* RtHeapBlock();

void RtHeapInit(void* block, uint32_t bytes);
void* RtAlloc(uint32_t bytes);
int RtFree(void* p);
uint32_t RtHeapFree();
uint32_t RtHeapMinFree();

// Values hold 32-bit offsets from the heap block instead of pointers. RtOffset(nullptr) and the
// offset of anything outside the heap are kRtNull; RtPointer of kRtNull or of an offset outside
// the heap is nullptr.
uint32_t RtOffset(const void* p);
void* RtPointer(uint32_t offset);
// True when [offset, offset + bytes) lies inside the heap block (used to vet offsets read from cells).
bool RtContains(uint32_t offset, uint32_t bytes);

// The heap block as laid out now (base nullptr before the first layout). It only changes when
// RtHeapInit lays the heap out again, so a loop that vets many offsets can take it once and use the
// inline checks below, which answer exactly as RtContains and RtPointer.
struct RtSpan {
    uint8_t* base;
    uint32_t bytes;
};
RtSpan RtHeapSpan();
inline bool RtSpanContains(const RtSpan& span, uint32_t offset, uint32_t bytes) {
    return span.base != nullptr && offset <= span.bytes && bytes <= span.bytes - offset;
}
inline void* RtSpanPointer(const RtSpan& span, uint32_t offset) {
    if (span.base == nullptr || offset >= span.bytes) return nullptr;
    return span.base + offset;
}
// Walks the whole heap: the free list ascends inside the heap without overlaps and adds up to the free
// total, and free and allocated blocks tile the area between the head and the sentinel exactly. For
// tests and fuzzing: a write past the end of a heap block shows up here, which no sanitizer sees
// inside the one static block.
bool RtHeapIsConsistent();
