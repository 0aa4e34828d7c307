// The input method's user dictionary: pairs of a reading and its conversion, kept in the order they
// were added. The terminal keeps it across power cycles, so the emulator keeps it in a file of the
// terminal directory, rewritten whole (through a temporary file and a rename) after every change: a
// session that ends at any moment leaves either the old dictionary or the new one, never half of one.
#include "session/EmulatorState.h"
#include "storage/FileOps.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zivov::detail {

namespace {

// The fields' size on the runtime's side: 259 bytes and a NUL.
constexpr size_t kMaxField = 259;
constexpr int kErrNotFound = -1;
// The terminal keeps a bounded number of pairs; a full dictionary refuses more.
constexpr size_t kMaxEntries = 2000;
constexpr int kErrEntryOver = -15;

std::filesystem::path DictionaryPath() {
    const Config& config = GetState().config;
    if (config.terminalDir.empty()) return {};
    return config.terminalDir / kImeDictionaryFile;
}

// One entry a line: reading, a tab, conversion. Tabs, line ends and backslashes inside a text are
// written as \t, \n, \r and \\.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

int Save() {
    std::filesystem::path path = DictionaryPath();
    if (path.empty()) return 0;
    std::string text;
    for (const auto& [yomi, result] : GetState().imeEntries)
        text += Escape(yomi) + '\t' + Escape(result) + '\n';
    // A fresh file renamed into place: nothing planted in the terminal directory is followed.
    return ReplaceFile(path, [&](int fd) { return WriteFully(fd, text); }) == 0 ? 0 : kErrNoSpace;
}

bool Fits(const char* text) {
    return text && std::strlen(text) <= kMaxField;
}

// Copies a found text out, NUL-terminated; a text longer than the buffer is cut.
void CopyOut(const std::string& text, char* out, int size) {
    size_t kept = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), kept);
    out[kept] = '\0';
}

int FindFrom(size_t start, char* out, int size) {
    State& state = GetState();
    for (size_t i = start; i < state.imeEntries.size(); ++i) {
        if (state.imeEntries[i].first != state.imeSearch) continue;
        CopyOut(state.imeEntries[i].second, out, size);
        state.imeNext = i + 1;
        return 0;
    }
    state.imeNext = state.imeEntries.size();
    return kErrNotFound;
}

} // namespace

void LoadImeDictionary() {
    State& state = GetState();
    state.imeEntries.clear();
    state.imeSearch.clear();
    state.imeNext = 0;
    std::filesystem::path path = DictionaryPath();
    if (path.empty()) return;
    std::string text;
    if (!ReadTextFile(path, text)) return;
    ForEachLine(text, [&state](std::string_view line) {
        // A file edited elsewhere may end its lines with CR LF; the CR is no part of the conversion.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return; // not an entry: a damaged line is skipped, not guessed at
        std::pair<std::string, std::string> entry(Unescape(line.substr(0, tab)), Unescape(line.substr(tab + 1)));
        // The file is held to what qxImeAdd accepts: both texts given (C texts: no NUL inside) and
        // fitting, a pair once, no more entries than the dictionary holds.
        auto text = [](const std::string& t) {
            return !t.empty() && t.find('\0') == std::string::npos && Fits(t.c_str());
        };
        if (!text(entry.first) || !text(entry.second) || state.imeEntries.size() >= kMaxEntries) return;
        if (std::find(state.imeEntries.begin(), state.imeEntries.end(), entry) != state.imeEntries.end()) return;
        state.imeEntries.push_back(std::move(entry));
    });
}

} // namespace zivov::detail

using zivov::detail::GetState;

extern "C" {

int qxImeCount(void) {
    QX_ENTER();
    return qxCall.Return(static_cast<int>(GetState().imeEntries.size()));
}

int qxImeFindFirst(const char* yomi, int mode, char* out, int size) {
    QX_ENTER(yomi, mode);
    if (!yomi || !out || size < 1) return qxCall.Return(zivov::detail::kErrArgRange);
    GetState().imeSearch = yomi;
    return qxCall.Return(zivov::detail::FindFrom(0, out, size));
}

int qxImeFindNext(char* out, int size) {
    QX_ENTER();
    if (!out || size < 1) return qxCall.Return(zivov::detail::kErrArgRange);
    return qxCall.Return(zivov::detail::FindFrom(GetState().imeNext, out, size));
}

int qxImeClear(void) {
    QX_ENTER();
    GetState().imeEntries.clear();
    GetState().imeNext = 0;
    return qxCall.Return(zivov::detail::Save());
}

// A pair is in the dictionary once; both texts must be given.
int qxImeAdd(const char* yomi, const char* result) {
    QX_ENTER(yomi, result);
    using namespace zivov::detail;
    if (!Fits(yomi) || !Fits(result) || !*yomi || !*result) return qxCall.Return(kErrArgRange);
    auto& entries = GetState().imeEntries;
    for (const auto& entry : entries) {
        if (entry.first == yomi && entry.second == result) return qxCall.Return(QX_ERR_FILE_ALREADY_EXIST);
    }
    if (entries.size() >= kMaxEntries) return qxCall.Return(kErrEntryOver);
    entries.emplace_back(yomi, result);
    if (int saved = Save(); saved != 0) {
        entries.pop_back();
        return qxCall.Return(saved);
    }
    return qxCall.Return(0);
}

int qxImeDelete(const char* yomi, const char* result) {
    QX_ENTER(yomi, result);
    using namespace zivov::detail;
    if (!yomi || !result) return qxCall.Return(kErrArgRange);
    auto& entries = GetState().imeEntries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first != yomi || it->second != result) continue;
        auto removed = *it;
        size_t index = static_cast<size_t>(it - entries.begin());
        entries.erase(it);
        if (int saved = Save(); saved != 0) {
            entries.insert(entries.begin() + static_cast<long>(index), removed);
            return qxCall.Return(saved);
        }
        GetState().imeNext = GetState().imeNext > index ? GetState().imeNext - 1 : GetState().imeNext;
        return qxCall.Return(0);
    }
    return qxCall.Return(kErrNotFound);
}

int qxImeGetEntry(char* yomi, char* result, int size, int number) {
    QX_ENTER(size, number);
    const auto& entries = GetState().imeEntries;
    if (!yomi || !result || size < 1 || number < 0 || static_cast<size_t>(number) >= entries.size())
        return qxCall.Return(zivov::detail::kErrArgRange);
    zivov::detail::CopyOut(entries[static_cast<size_t>(number)].first, yomi, size);
    zivov::detail::CopyOut(entries[static_cast<size_t>(number)].second, result, size);
    return qxCall.Return(0);
}

} // extern "C"
