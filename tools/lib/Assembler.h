// The assembler: a text form of program files, one instruction per line.
#pragma once
#include "ProgramFile.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vozur {

struct SourceText {
    std::string path;
    std::string text; // UTF-8; texts in quotes are converted to code page 932
};

class AsmError : public std::runtime_error {
  public:
    AsmError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + message) {}
};

ProgramFile Assemble(const std::vector<SourceText>& sources);

// Where each instruction of a module came from: its code offset and its source file and line.
struct SourceLine {
    uint32_t offset;
    std::string file;
    int line;
};
struct ModuleListing {
    std::string module;
    std::vector<SourceLine> lines; // in code order
    // Functions: the labels that name an ENTER, with its offset (what a frame records), in code order.
    std::vector<std::pair<uint32_t, std::string>> functions = {};
    std::vector<std::string> globals = {}; // by index
};
// Assembles and reports, module by module in file order, the source line of every instruction.
ProgramFile Assemble(const std::vector<SourceText>& sources, std::vector<ModuleListing>* listing);

// Shared with the disassembler: quoting of a code page 932 text as an assembler literal.
std::string QuoteText(const std::string& cp932);

} // namespace vozur
