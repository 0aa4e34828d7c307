// Arbitrary bytes as a program file: the check and the module load must fail cleanly or succeed,
// never read or write outside their buffers.
#include "platform/emulator.h"
#include "vm/Loader.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

zivov::TempTerminal& Terminal() {
    static zivov::TempTerminal terminal;
    static bool quiet = [] {
        zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
        return true;
    }();
    (void)quiet;
    return terminal;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zivov::TempTerminal& terminal = Terminal();
    zivov::Reset();
    {
        std::ofstream out(terminal.drive(1) / "W_Apl.sb3", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    uint8_t header[kProgramHeaderBytes], entry[kModuleEntryBytes];
    if (CheckProgramFile("1:W_Apl.sb3", header, entry) == 0) {
        char name[33] = {};
        std::memcpy(name, entry, 32);
        LoadModule("1:W_Apl.sb3", name);
    }
    // Also look a module up by a fixed name, whatever the check said: the loader does not rely on it.
    LoadModule("1:W_Apl.sb3", "Main");
    return 0;
}
