// Expanding arbitrary bytes as a ZIP archive on an emulated drive: whatever the archive holds, nothing
// may appear outside the drive and the emulator must not crash.
#include "platform/emulator.h"
#include "zivov.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

zivov::TempTerminal* Terminal() {
    static zivov::TempTerminal* terminal = [] {
        zivov::Config config;
        config.driveSizes[2] = 1 << 20;
        return new zivov::TempTerminal(config);
    }();
    return terminal;
}

// Everything beside the terminal's drive 2 must stay as the fuzzer left it: the folder around the
// terminal holds only the terminal, and drive 1 stays empty.
void CheckNothingEscaped(const zivov::TempTerminal& t) {
    for (const auto& entry : fs::directory_iterator(t.root()))
        if (entry.path().filename() != "terminal") std::abort();
    if (!fs::is_empty(t.drive(1))) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zivov::TempTerminal& t = *Terminal();
    std::error_code ec;
    fs::remove_all(t.drive(2), ec);
    fs::create_directories(t.drive(2) / "in");
    {
        std::ofstream out(t.drive(2) / "in" / "x.zip", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    char folder[QX_ARCHIVE_RESULT_SIZE];
    (void)qxUncompress(1, "2:in/x.zip", folder, 1);
    zivov::ClearCallLog();
    CheckNothingEscaped(t);
    return 0;
}
