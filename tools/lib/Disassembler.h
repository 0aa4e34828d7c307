// The disassembler: prints a program file in the assembler's own language, so that assembling the
// listing gives the same decoded modules byte for byte.
#pragma once
#include "ProgramFile.h"

#include <string>

namespace vozur {

std::string Disassemble(const ProgramFile& program);

// The text form of a double that reads back to the same bits.
std::string FormatDouble(double value);

} // namespace vozur
