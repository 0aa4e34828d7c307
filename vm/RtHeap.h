// The runtime heap: a first-fit allocator over one fixed block, counted in 4-byte words,
// so that the free figures the script reads match the terminal's.
#pragma once
#include <cstdint>

constexpr uint32_t kRuntimeHeapBytes = 512 * 1024;

void RtHeapInit(void* block, uint32_t bytes);
void* RtAlloc(uint32_t bytes);
int RtFree(void* p);
uint32_t RtHeapFree();
uint32_t RtHeapMinFree();

// Values hold 32-bit offsets from the heap block instead of pointers.
uint32_t RtOffset(const void* p);
void* RtPointer(uint32_t offset);
