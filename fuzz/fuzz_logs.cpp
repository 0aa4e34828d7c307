// A log file as another tool (or a damaged card) may leave it: every record is counted and read, and a
// record read whole is written back unchanged through a modify. Nothing may read or write out of bounds,
// a read never hands out a cut record, and a record written back reads the same again.
#include "emulator.h"
#include "zivov.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

zivov::TempTerminal* Terminal() {
    static zivov::TempTerminal* terminal = [] {
        auto* t = new zivov::TempTerminal();
        zivov::SetCallLog(false);
        return t;
    }();
    return terminal;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zivov::TempTerminal& t = *Terminal();
    if (size < 1) return 0;
    (void)qxLogSetHeaderType(1 + (data[0] & 1));
    int separator = (data[0] & 2) ? '\t' : ',';
    fs::path file = t.drive(2) / "LOG.TXT";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
    int count = qxLogCount(2, "LOG.TXT");
    static char record[QX_LOG_RECORD_SIZE], again[QX_LOG_RECORD_SIZE];
    for (int n = 1; n <= count && n <= 8; ++n) {
        int length = -1;
        if (qxLogRead(2, "LOG.TXT", 1, n, &length, record) != 0) continue;
        if (length < 0 || length >= QX_LOG_RECORD_SIZE || record[length] != '\0') std::abort();
        // Only a record without NUL bytes goes back as the C text the call takes.
        if (std::strlen(record) != static_cast<size_t>(length)) continue;
        if (qxLogUpdate(2, "LOG.TXT", 2, n, record, separator) != 0) continue;
        int lengthAgain = -1;
        if (qxLogRead(2, "LOG.TXT", 1, n, &lengthAgain, again) != 0 || lengthAgain != length ||
            std::memcmp(record, again, static_cast<size_t>(length)) != 0)
            std::abort();
        if (qxLogCount(2, "LOG.TXT") != count) std::abort();
    }
    if (data[0] & 4) (void)qxLogUpdate(2, "LOG.TXT", 1, 1 + (data[0] >> 3), nullptr, separator);
    return 0;
}
