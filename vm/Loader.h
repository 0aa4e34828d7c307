// Checking a program file and expanding one of its modules into the image buffer.
#pragma once
#include <cstdint>

constexpr int kProgramHeaderBytes = 72;
constexpr int kModuleEntryBytes = 40;
constexpr int kProgramInfoBytes = 62;

// 0: good (header and first table entry in the buffers, header copy made);
// -1: short header, wrong magic, bad checksum, no module, or a module table (with the word flag 1
// announces) that runs past the end of the file; -2: the file cannot be opened.
int CheckProgramFile(const char* path, uint8_t* header, uint8_t* entry);

enum LoadModuleResult {
    kLoadModuleOk = 0,
    kLoadModuleNoProgram = 1,  // the file cannot be opened or no name was given
    kLoadModuleMissing = -1,   // no module of that name in the file (or no table to look in)
    kLoadModuleBadLength = -2, // the module's data does not decode to its stored size
};
// The loader only says what failed; the host, which owns the terminal's dialogs, tells the user.
int LoadModule(const char* path, const char* moduleName);

// The header copy kept for the host-request notification.
const uint8_t* ProgramInfoBlock();
uint16_t ProgramVersionWord();
// Bytes the last successful LoadModule decoded.
uint32_t LoadedImageBytes();
