// Arbitrary bytes as a program file: the check and the module load must fail cleanly or succeed,
// never read or write outside their buffers. The file is served from memory by the emulator (the
// loader still goes through the file calls), so an input costs no host file writes or path lookups.
#include "platform/emulator.h"
#include "vm/Loader.h"

#include <cstdint>
#include <cstring>

namespace {

void Quiet() {
    static bool done = [] {
        zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
        return true;
    }();
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Quiet();
    zivov::Reset(); // closes what an earlier input left open, forgets its message boxes
    zivov::SetCallLog(false);
    zivov::SetMemoryFile("1:W_Apl.sb3", data, size);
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
