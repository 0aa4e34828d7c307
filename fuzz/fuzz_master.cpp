// A master file and its two companions as another tool (or a damaged card) may leave them, then a run of
// searches, reads and changes chosen by the input. Nothing may read or write out of bounds, and a change
// the terminal acknowledged must read back as made.
#include "emulator.h"
#include "zivov.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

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

void Put(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes the next NUL-ended piece of the input.
std::string_view Piece(std::string_view& rest) {
    size_t end = std::min(rest.find('\0'), rest.size());
    std::string_view piece = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return piece;
}

QxMasterFormat FormatFrom(uint8_t selector, std::string_view widths) {
    QxMasterFormat format{};
    for (int16_t& w : format.widths)
        w = -1;
    format.fieldCount = -1;
    if (selector & 1) {
        format.separated = 1;
        format.separator = (selector & 2) ? '\t' : ',';
    } else {
        for (size_t i = 0; i < widths.size() && i < 10; ++i)
            format.widths[i] = static_cast<int16_t>(1 + static_cast<uint8_t>(widths[i]) % 12);
        if (widths.empty()) format.widths[0] = 4;
    }
    return format;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zivov::TempTerminal& t = *Terminal();
    if (size < 1) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view widths = Piece(rest), master = Piece(rest), changes = Piece(rest), additions = Piece(rest);
    std::error_code ec;
    fs::remove_all(t.drive(2), ec);
    fs::create_directories(t.drive(2));
    Put(t.drive(2) / "ITEM.DAT", master);
    if (data[0] & 4) Put(t.drive(2) / "ITEM.MTP", changes);
    if (data[0] & 8) Put(t.drive(2) / "ITEM.ADD", additions);
    QxMasterFormat format = FormatFrom(data[0], widths);
    int h = qxMasterOpen("2:ITEM.DAT", "2:ITEM.MTP", "2:ITEM.ADD", &format);
    if (h > 0) {
        char record[QX_MASTER_RECORD_MAX];
        // The rest of the input: one operation a byte, keys and texts taken from the input too.
        for (size_t i = 0; i < rest.size() && i < 64; ++i) {
            auto op = static_cast<uint8_t>(rest[i]);
            int total = qxMasterCount(h, 1);
            int number = total > 0 ? 1 + (op >> 3) % total : 1;
            std::string text(rest.substr(i, 1 + op % 7));
            for (char& c : text)
                if (c == '\r' || c == '\n' || c == '\0') c = ',';
            switch (op & 7) {
            case 0: {
                QxMasterKeys keys{};
                keys.one = 1;
                keys.keys[op % QX_MASTER_KEYS] = text.c_str();
                keys.searchFlag = op >> 7;
                for (int found = qxMasterFind(h, &keys), n = 0; found > 0 && n < 16; ++n)
                    found = qxMasterFindNext(h);
                break;
            }
            case 1:
                if (qxMasterModify(h, number, text.c_str()) == 0) {
                    if (qxMasterRead(h, number, 1, record) != number || text != record) std::abort();
                }
                break;
            case 2: (void)qxMasterSetDelete(h, number, op >> 7); break;
            case 3: {
                int added = qxMasterAppend(h, text.c_str());
                if (added > 0 && (qxMasterRead(h, added, 1, record) != added || text != record)) std::abort();
                break;
            }
            case 4: (void)qxMasterRestore(h, ""); break;
            case 5: (void)qxMasterGetStatus(h, number); break;
            default: (void)qxMasterRead(h, number, op >> 7, record); break;
            }
        }
        (void)qxMasterClose(h);
    }
    return 0;
}
