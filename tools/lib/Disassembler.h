// The disassembler: prints a program file in the assembler's own language, so that assembling the
// listing gives the same decoded modules byte for byte.
#pragma once
#include "ProgramFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vozur {

std::string Disassemble(const ProgramFile& program);

// The instruction at a code offset of a decoded module, for a run-time error report: as the listing
// writes it, except that a built-in keeps its number and is named in a comment (OP2 6 ; divide ...).
// Empty when no instruction starts there or the image is not in the assembler's layout.
std::string InstructionAt(const std::vector<uint8_t>& image, uint32_t pc);

// The text form of a double that reads back to the same bits.
std::string FormatDouble(double value);

} // namespace vozur
