// The files the terminal keeps in its directory, as a hand edit or a damaged disk may leave them: the
// settings file and the user dictionary are read at switch-on. Whatever they hold, the settings the
// terminal then has are ones its calls would accept, the dictionary holds what qxImeAdd would take, and
// what the terminal writes back reads again the same.
#include "emulator.h"
#include "zivov.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // The first NUL separates the settings file from the dictionary.
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    size_t split = std::min(bytes.find('\0'), bytes.size());
    std::string_view settings = bytes.substr(0, split);
    std::string_view dictionary = split < bytes.size() ? bytes.substr(split + 1) : std::string_view();
    std::ofstream(t.dir() / "terminal.settings", std::ios::binary)
        .write(settings.data(), static_cast<std::streamsize>(settings.size()));
    std::ofstream(t.dir() / zivov::kImeDictionaryFile, std::ios::binary)
        .write(dictionary.data(), static_cast<std::streamsize>(dictionary.size()));
    zivov::Configure(zivov::CurrentConfig());
    zivov::SetCallLog(false);
    int id = qxGetTermid(), battery = qxGetBatteryLevel(), header = qxLogGetHeaderType();
    if (id < 0 || id > 0xFFFF || battery < 0 || battery > 100 || header < 1 || header > 2) std::abort();
    int count = qxImeCount();
    if (count < 0 || count > 2000) std::abort();
    std::vector<std::pair<std::string, std::string>> entries;
    std::set<std::pair<std::string, std::string>> seen;
    char yomi[300], result[300];
    for (int i = 0; i < count; ++i) {
        if (qxImeGetEntry(yomi, result, sizeof yomi, i) != 0) std::abort();
        if (!*yomi || !*result || !seen.emplace(yomi, result).second) std::abort();
        entries.emplace_back(yomi, result);
    }
    // The dictionary written back (a pair added makes the terminal save it) reads again the same.
    if (count < 2000 && qxImeAdd("\x01fuzz", "\x01") == 0) {
        entries.emplace_back("\x01fuzz", "\x01");
        zivov::Configure(zivov::CurrentConfig());
        zivov::SetCallLog(false);
        if (qxImeCount() != static_cast<int>(entries.size())) std::abort();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (qxImeGetEntry(yomi, result, sizeof yomi, static_cast<int>(i)) != 0) std::abort();
            if (entries[i] != std::pair<std::string, std::string>(yomi, result)) std::abort();
        }
    }
    // What was read is written back and read again to the same settings.
    (void)qxSetTermid(id == 0xFFFF ? 0 : id + 1);
    zivov::Configure(zivov::CurrentConfig());
    zivov::SetCallLog(false);
    if (qxGetTermid() != (id == 0xFFFF ? 0 : id + 1)) std::abort();
    return 0;
}
