// The benchmarks' own main: the runtime library exports a `main` of its own (the terminal's entry),
// which the linker would otherwise take instead of the one in benchmark_main.
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
