// The file search's wildcard match on arbitrary pattern/name pairs, against a plain table-filling match
// written separately here: both must agree, and the match must stay fast whatever the pattern (a
// pattern of many '*' once took seconds against a long name; -timeout catches a return of that).
#include "storage/FileOps.h"
#include "text/TextConvert.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Characters as the terminal reads a name: a code page 932 lead byte takes the next byte with it.
std::vector<std::string_view> Split(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t at = 0; at < text.size();) {
        size_t n = text.size() - at >= 2 && zivov::detail::IsCp932LeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
        out.push_back(text.substr(at, n));
        at += n;
    }
    return out;
}

bool Same(std::string_view p, std::string_view n) {
    if (p.size() != n.size()) return false;
    if (p.size() == 2) return p == n;
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return fold(p[0]) == fold(n[0]);
}

// match[i][j]: the first i pattern characters match the first j name characters.
bool Reference(std::string_view patternText, std::string_view nameText) {
    if (patternText == "*.*") patternText = "*";
    auto pattern = Split(patternText), name = Split(nameText);
    std::vector<std::vector<char>> match(pattern.size() + 1, std::vector<char>(name.size() + 1, 0));
    match[0][0] = 1;
    for (size_t i = 1; i <= pattern.size(); ++i) {
        bool star = pattern[i - 1] == "*";
        for (size_t j = 0; j <= name.size(); ++j) {
            if (star)
                match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
            else if (j > 0)
                match[i][j] = match[i - 1][j - 1] && (pattern[i - 1] == "?" || Same(pattern[i - 1], name[j - 1]));
        }
    }
    return match[pattern.size()][name.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first NUL separates the pattern from the name; both as long as a terminal name may be.
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    size_t split = std::min(bytes.find('\0'), bytes.size());
    std::string_view pattern = bytes.substr(0, split);
    std::string_view name = split < bytes.size() ? bytes.substr(split + 1) : std::string_view();
    name = name.substr(0, std::min(name.find('\0'), name.size()));
    if (pattern.size() > 259 || name.size() > 259) return 0;
    if (zivov::detail::PatternMatches(pattern, name) != Reference(pattern, name)) std::abort();
    return 0;
}
