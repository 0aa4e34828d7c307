// Module loading: a whole LoadModule from a program file on the emulated drive (open, table search,
// 255-byte reads, decoding), the zero-run decoding alone from memory, and a plain memcpy of the same
// decoded bytes for scale. Throughput is in decoded bytes.
#include "ProgramFile.h"
#include "platform/emulator.h"
#include "vm/ImageBuffer.h"
#include "vm/Loader.h"
#include "vm/ZeroRun.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t kImageBytes = 256 * 1024;

// Something like compiled code: opcodes with 16-bit operands (many zero bytes), doubles, texts.
std::vector<uint8_t> ModuleLikeImage() {
    std::vector<uint8_t> image(kImageBytes);
    uint32_t seed = 7;
    for (size_t at = 0; at < image.size(); at += 4) {
        seed = seed * 1664525u + 1013904223u;
        uint8_t op = static_cast<uint8_t>(1 + (seed >> 24) % 69);
        image[at] = op;
        if (at + 3 < image.size() && (seed & 0x300) == 0) image[at + 2] = static_cast<uint8_t>(seed >> 16);
        if ((seed & 0xF000) == 0) std::memcpy(&image[at + 1], "txt", 3);
    }
    image[0] = 'W';
    image[1] = 'L';
    return image;
}

struct Fixture {
    zivov::TempTerminal terminal;
    std::vector<uint8_t> image = ModuleLikeImage();
    std::vector<uint8_t> file;
    uint32_t storedSize = 0;
    std::vector<uint8_t> coded = vozur::ZeroRunEncode(image, &storedSize);

    Fixture() {
        zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
        vozur::ProgramFile program;
        program.modules.push_back({"Main", image});
        file = vozur::WriteProgramFile(program);
        vozur::WriteWholeFile((terminal.drive(1) / "W_Apl.sb3").string(), file);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_LoadModule(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        if (LoadModule("1:W_Apl.sb3", "Main") != kLoadModuleOk) state.SkipWithError("load failed");
    }
    if (std::memcmp(ImageBuffer(), f.image.data(), f.image.size()) != 0) state.SkipWithError("wrong image");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size()));
}
BENCHMARK(BM_LoadModule)->Unit(benchmark::kMicrosecond);

// The loader's block walk over the coded bytes in memory: blocks of up to 255 counted bytes, an
// operand that ends a block taken from just after it, outside the count.
void BM_ZeroRunDecode(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        uint32_t out = 0;
        size_t pos = 0;
        auto remaining = static_cast<int32_t>(f.storedSize);
        auto fetch = [&f, &pos]() -> int { return pos < f.coded.size() ? f.coded[pos++] : -1; };
        while (remaining > 0) {
            int block = remaining < kZeroRunBlock ? remaining : kZeroRunBlock;
            const uint8_t* start = f.coded.data() + pos;
            pos += static_cast<size_t>(block);
            ZeroRunDecodeBlock(start, block, ImageBuffer(), kImageBufferBytes - 1, &out, fetch);
            remaining -= block;
        }
        if (out != f.image.size()) state.SkipWithError("wrong length");
    }
    if (std::memcmp(ImageBuffer(), f.image.data(), f.image.size()) != 0) state.SkipWithError("wrong image");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size()));
}
BENCHMARK(BM_ZeroRunDecode)->Unit(benchmark::kMicrosecond);

void BM_MemcpyImage(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        std::memcpy(ImageBuffer(), f.image.data(), f.image.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size()));
}
BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMicrosecond);

} // namespace
