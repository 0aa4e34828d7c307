/*
 * Writes the listing map as text, reads it back, and answers lookups in it. FormatListingMap puts
 * a module line carrying the image fingerprint before that module's instruction, function and
 * global lines; ParseListingMap hangs each later line on the most recent module line. Find and
 * Describes rehash the image they are given and compare it with the stored fingerprint, so a map
 * written for other bytes answers nothing. Every lookup is a linear scan.
 */
#include "ListingMap.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vozur {

namespace {

// The only test that a text is a map: parsing needs this exact first line.
constexpr char kFirstLine[] = "# vozur listing map 1: code offset, source line, source file";

} // namespace

// An empty image returns the starting value unchanged; each byte is XORed in before the multiply,
// so byte order changes the result.
uint64_t ImageFingerprint(const std::vector<uint8_t>& image) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (uint8_t byte : image) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    }
    return hash;
}

// The first module with that quoted name settles the answer: on a fingerprint mismatch, later
// modules of the same name are not tried.
const SourceLine* ListingMap::Find(const std::string& module, const std::vector<uint8_t>& image,
                                   uint32_t pc) const {
    std::string quoted = QuoteText(module);
    for (const Module& m : modules) {
        if (m.quotedName != quoted) continue;
        if (m.fingerprint != ImageFingerprint(image)) return nullptr;
        for (const SourceLine& line : m.lines)
            if (line.offset == pc) return &line;
        return nullptr;
    }
    return nullptr;
}

const SourceLine* ListingMap::Module::LineAt(int64_t offset) const {
    for (const SourceLine& line : lines)
        if (line.offset == offset) return &line;
    return nullptr;
}

// Relies on code order: the loop keeps the last entry at or below offset, so with ENTERs at 0 and
// 40, offset 55 gives 40 and offset -1 gives null.
const std::pair<uint32_t, std::string>* ListingMap::Module::FunctionAt(int64_t offset) const {
    const std::pair<uint32_t, std::string>* found = nullptr;
    for (const auto& f : functions)
        if (f.first <= offset) found = &f;
    return found;
}

std::optional<uint32_t> ListingMap::Module::NextLineAfter(int64_t offset) const {
    const SourceLine* here = LineAt(offset);
    if (!here) return std::nullopt;
    bool after = false;
    for (const SourceLine& line : lines) {
        if (after && (line.line != here->line || line.file != here->file)) return line.offset;
        if (line.offset == offset) after = true;
    }
    return std::nullopt;
}

bool ListingMap::Describes(const ProgramFile& program) const {
    // Modules match by position, so a reordered program is not described.
    if (program.modules.size() != modules.size()) return false;
    for (size_t m = 0; m < modules.size(); ++m)
        if (modules[m].quotedName != QuoteText(program.modules[m].name) ||
            modules[m].fingerprint != ImageFingerprint(program.modules[m].image))
            return false;
    return true;
}

std::string FormatListingMap(const ProgramFile& program, const std::vector<ModuleListing>& listing) {
    std::ostringstream out;
    out << kFirstLine << "\n";
    for (size_t m = 0; m < listing.size() && m < program.modules.size(); ++m) {
        char head[48];
        std::snprintf(head, sizeof head, "module %016" PRIx64 " ",
                      ImageFingerprint(program.modules[m].image));
        // Module names are at most 31 bytes without NUL; a line break in one would end the line early.
        out << head << QuoteText(listing[m].module) << "\n";
        for (const SourceLine& line : listing[m].lines)
            out << line.offset << " " << line.line << " " << line.file << "\n";
        for (const auto& [offset, name] : listing[m].functions)
            out << "function " << offset << " " << name << "\n";
        for (size_t g = 0; g < listing[m].globals.size(); ++g)
            out << "global " << g << " " << listing[m].globals[g] << "\n";
    }
    return out.str();
}

std::optional<ListingMap> ParseListingMap(const std::string& text) {
    // Line by line without a string stream: `vozur run` reads the map before the program starts, and
    // a stream's set-up alone cost more than the parsing.
    size_t next = 0;
    std::string line;
    auto nextLine = [&] {
        if (next >= text.size()) return false;
        size_t end = text.find('\n', next);
        if (end == std::string::npos) end = text.size();
        line.assign(text, next, end - next);
        // Past a last line without a line feed, next lands beyond the text and the following call
        // returns false.
        next = end + 1;
        return true;
    };
    if (!nextLine() || line != kFirstLine) return std::nullopt;
    ListingMap map;
    while (nextLine()) {
        if (line.rfind("module ", 0) == 0) {
            ListingMap::Module module;
            char* end = nullptr;
            module.fingerprint = std::strtoull(line.c_str() + 7, &end, 16);
            if (*end != ' ') return std::nullopt;
            module.quotedName = end + 1;
            map.modules.push_back(std::move(module));
            continue;
        }
        // Any line before the first module line rejects the whole text.
        if (map.modules.empty()) return std::nullopt;
        char* end = nullptr;
        bool function = line.rfind("function ", 0) == 0;
        if (function || line.rfind("global ", 0) == 0) {
            const char* number = line.c_str() + (function ? 9 : 7);
            unsigned long value = std::strtoul(number, &end, 10);
            if (end == number || *end != ' ') return std::nullopt;
            ListingMap::Module& module = map.modules.back();
            if (function)
                module.functions.emplace_back(static_cast<uint32_t>(value), end + 1);
            else if (value == module.globals.size())
                module.globals.emplace_back(end + 1);
            else
                return std::nullopt;
            continue;
        }
        // An instruction line: offset and line number, then the file as the rest of the line,
        // spaces included.
        unsigned long offset = std::strtoul(line.c_str(), &end, 10);
        if (*end != ' ') return std::nullopt;
        long number = std::strtol(end + 1, &end, 10);
        if (*end != ' ') return std::nullopt;
        map.modules.back().lines.push_back(
            {static_cast<uint32_t>(offset), end + 1, static_cast<int>(number)});
    }
    return map;
}

} // namespace vozur
