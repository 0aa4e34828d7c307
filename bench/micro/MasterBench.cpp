// Master files of 100 000 and 1 000 000 records: the open (reading the file, its companions and
// indexing the first field), keyed lookups through the index (find and read), and for scale the same
// lookup as a plain sequential scan of the file a line at a time, the way an application without the
// master-file calls would search. Memory is what an open master holds on the heap.
#include "platform/emulator.h"
#include "zivov.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>

namespace {

std::string Key(int64_t i) {
    char key[32];
    std::snprintf(key, sizeof key, "IT%08lld", static_cast<long long>(i));
    return key;
}

struct Terminal {
    zivov::TempTerminal terminal;
    std::map<int64_t, std::string> names; // records -> master file name

    Terminal() { zivov::SetCallLog(false); }

    const char* Master(int64_t records) {
        auto found = names.find(records);
        if (found != names.end()) return found->second.c_str();
        std::string name = "M" + std::to_string(records) + ".DAT";
        std::ofstream out(terminal.drive(2) / name, std::ios::binary);
        // Keys in a shuffled order, so the index has real sorting to do.
        for (int64_t i = 0; i < records; ++i) {
            int64_t k = (i * 7919) % records;
            out << Key(k) << ",Item number " << k << "," << (k % 1000) << ".50," << (k % 37) << "\r\n";
        }
        return names.emplace(records, name).first->second.c_str();
    }
};

// Heap bytes in use, large blocks (which malloc maps on their own) included.
size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

Terminal& Shared() {
    static Terminal t;
    zivov::SetCallLog(false);
    return t;
}

QxMasterFormat Format() {
    QxMasterFormat f{};
    f.separated = 1;
    f.separator = ',';
    f.fieldCount = 4;
    for (int16_t& w : f.widths)
        w = -1;
    return f;
}

int Open(const char* name) {
    QxMasterFormat format = Format();
    return qxMasterOpen(name, "B.MTP", "B.ADD", &format);
}

void BM_MasterOpen(benchmark::State& state) {
    const char* name = Shared().Master(state.range(0));
    // Measured on a first open of its own: once a large block has been freed, malloc serves the next
    // one differently and the figures of later opens leave the text out.
    size_t before = HeapInUse();
    int first = Open(name);
    size_t held = HeapInUse() - before;
    qxMasterClose(first);
    for (auto _ : state) {
        int h = Open(name);
        if (h <= 0) state.SkipWithError("open failed");
        state.PauseTiming();
        qxMasterClose(h);
        state.ResumeTiming();
    }
    state.counters["heap_MB"] = static_cast<double>(held) / 1e6;
    state.counters["bytes_per_record"] = static_cast<double>(held) / static_cast<double>(state.range(0));
}

void BM_MasterLookup(benchmark::State& state) {
    int64_t records = state.range(0);
    int h = Open(Shared().Master(records));
    if (h <= 0) state.SkipWithError("open failed");
    char buffer[QX_MASTER_RECORD_MAX];
    uint32_t seed = 1;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        std::string key = Key(seed % records);
        QxMasterKeys keys{};
        keys.one = 1;
        keys.keys[0] = key.c_str();
        int r = qxMasterFind(h, &keys);
        if (r <= 0 || qxMasterRead(h, r, 0, buffer) <= 0) state.SkipWithError("key not found");
        benchmark::DoNotOptimize(buffer);
    }
    qxMasterClose(h);
    state.SetItemsProcessed(state.iterations());
}

// The file read a line at a time from the start until the first field is the key.
void BM_SequentialScan(benchmark::State& state) {
    int64_t records = state.range(0);
    const char* name = Shared().Master(records);
    char line[QX_MASTER_RECORD_MAX];
    uint32_t seed = 1;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        std::string key = Key(seed % records) + ",";
        int f = qxFileOpen(name, "r");
        bool found = false;
        while (!found && qxFileGets(f, line, sizeof line) > 0)
            found = std::strncmp(line, key.c_str(), key.size()) == 0;
        qxFileClose(f);
        if (!found) state.SkipWithError("key not found");
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MasterOpen)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MasterLookup)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SequentialScan)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
