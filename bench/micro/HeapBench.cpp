// The runtime heap: first-fit allocation and coalescing release over the 512 KiB block.
#include "vm/RtHeap.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

void FreshHeap() {
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
}

// One block taken and given back: the list holds a single free block, the shortest walk there is.
void BM_HeapAllocFree(benchmark::State& state) {
    FreshHeap();
    auto bytes = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        void* p = RtAlloc(bytes);
        benchmark::DoNotOptimize(p);
        RtFree(p);
    }
}
BENCHMARK(BM_HeapAllocFree)->Arg(8)->Arg(100)->Arg(8193);

// Many blocks taken, then released newest first: each release merges with the free space above it.
void BM_HeapStack(benchmark::State& state) {
    FreshHeap();
    const auto count = static_cast<size_t>(state.range(0));
    std::array<void*, 1024> blocks{};
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i)
            blocks[i] = RtAlloc(24);
        for (size_t i = count; i-- > 0;)
            RtFree(blocks[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_HeapStack)->Arg(64)->Arg(1024);

// A script's mix: a fixed population of texts and arrays of varied sizes, one released and one taken
// per step at pseudo-random places, so the free list fragments and first fit has to walk it.
void BM_HeapMixed(benchmark::State& state) {
    FreshHeap();
    const auto live = static_cast<size_t>(state.range(0));
    std::array<void*, 4096> blocks{};
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto size = [&next] { return next() % 4 == 0 ? 12 * (1 + next() % 100) : 1 + next() % 64; };
    for (size_t i = 0; i < live; ++i)
        blocks[i] = RtAlloc(size());
    for (auto _ : state) {
        size_t at = next() % live;
        RtFree(blocks[at]);
        blocks[at] = RtAlloc(size());
        benchmark::DoNotOptimize(blocks[at]);
    }
    for (size_t i = 0; i < live; ++i)
        RtFree(blocks[i]);
}
BENCHMARK(BM_HeapMixed)->Arg(64)->Arg(1024)->Arg(4096);

} // namespace
