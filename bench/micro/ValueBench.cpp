// Value copies as the interpreter makes them (LDLOC, LDGLB, element loads): the destination is
// released, then it gets the source's value.
#include "vm/RtHeap.h"
#include "vm/Value.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A constant area the constant texts are addressed in: a 16-bit length, the text, a NUL.
const char kConstants[] = "\x05\x00hello";

void CopyLoop(benchmark::State& state, const Value& source) {
    Value dst{};
    for (auto _ : state) {
        (void)ValueCopy(&dst, &source);
        benchmark::DoNotOptimize(dst);
    }
    ValueRelease(&dst);
}

void BM_CopyNumber(benchmark::State& state) {
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
    Value n{};
    ValueSetDouble(&n, 3.25);
    CopyLoop(state, n);
}
BENCHMARK(BM_CopyNumber);

void BM_CopyConstantText(benchmark::State& state) {
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
    SetConstantBase(kConstants);
    Value text{};
    (void)ValueSetStringN(&text, kConstants + 2, -5);
    CopyLoop(state, text);
}
BENCHMARK(BM_CopyConstantText);

// An owned text is duplicated into a new heap block on every copy (and the old one freed).
void BM_CopyOwnedText(benchmark::State& state) {
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
    std::string bytes(static_cast<size_t>(state.range(0)), 'x');
    Value text{};
    (void)ValueSetString(&text, bytes.c_str());
    CopyLoop(state, text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    ValueRelease(&text);
}
BENCHMARK(BM_CopyOwnedText)->Arg(8)->Arg(100)->Arg(8192);

// An array is shared: the copy raises the reference count, the release lowers it.
void BM_CopyArray(benchmark::State& state) {
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
    Value array{};
    (void)ValueNewArray(&array, 1000);
    CopyLoop(state, array);
    ValueRelease(&array);
}
BENCHMARK(BM_CopyArray);

// A move hands the text over without copying it.
void BM_MoveOwnedText(benchmark::State& state) {
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
    Value a{}, b{};
    (void)ValueSetString(&a, "a text of some forty bytes, moved about");
    for (auto _ : state) {
        (void)ValueMove(&b, &a);
        (void)ValueMove(&a, &b);
        benchmark::DoNotOptimize(a);
    }
    ValueRelease(&a);
}
BENCHMARK(BM_MoveOwnedText);

void BM_NumberToText(benchmark::State& state) {
    Value n{};
    ValueSetDouble(&n, 1234567.125);
    const char* out = nullptr;
    for (auto _ : state) {
        (void)ValueToString(0, &n, &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NumberToText);

} // namespace
