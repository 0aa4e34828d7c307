// The listing map that `vozur asm --listing` writes beside a program file: for every module, the
// code offset of each instruction and the source file and line it came from. `vozur run` reads it
// to name the source line of a run-time error. Each module carries a fingerprint of its decoded
// image, so a map left from an earlier build is never taken for the program that runs now.
#pragma once
#include "Assembler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vozur {

// FNV-1a (64-bit) of a decoded module image.
uint64_t ImageFingerprint(const std::vector<uint8_t>& image);

struct ListingMap {
    struct Module {
        std::string quotedName; // as the assembler quotes texts, so any byte fits on one line
        uint64_t fingerprint = 0;
        std::vector<SourceLine> lines; // in code order
        std::vector<std::pair<uint32_t, std::string>> functions; // ENTER offset and label, in code order
        std::vector<std::string> globals;                         // names by index

        // The source line of the instruction at `offset`; null when none starts there.
        const SourceLine* LineAt(int64_t offset) const;
        // The function whose code holds `offset`: the last one starting at or before it; null before
        // the first.
        const std::pair<uint32_t, std::string>* FunctionAt(int64_t offset) const;
        // The first instruction after the one at `offset` that belongs to another source line.
        std::optional<uint32_t> NextLineAfter(int64_t offset) const;
    };
    std::vector<Module> modules;

    // The source line of the instruction at `pc` in the module of that name and image; null when the
    // map does not know that module, its image differs, or no instruction starts at pc.
    const SourceLine* Find(const std::string& module, const std::vector<uint8_t>& image, uint32_t pc) const;
    // Whether the map was written for this program: every module of it, by name and image.
    bool Describes(const ProgramFile& program) const;
};

// The map's text: a first line that names the format, then per module a line
// "module FINGERPRINT NAME", one line "OFFSET LINE FILE" per instruction, one line
// "function OFFSET NAME" per function (the offset of its ENTER) and one "global INDEX NAME" per global.
std::string FormatListingMap(const ProgramFile& program, const std::vector<ModuleListing>& listing);
// Nothing when the text is not a listing map.
std::optional<ListingMap> ParseListingMap(const std::string& text);

} // namespace vozur
