// Reading and writing program files (.sb3): header, module table, zero-run-coded module images
// and the 16-bit XOR checksum. The reader follows the terminal's loader block for block, so a file
// it accepts is a file the terminal accepts.
#pragma once
#include "vm/ImageFormat.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vozur {

constexpr size_t kFileHeaderBytes = 72;
constexpr size_t kTableEntryBytes = 40;
constexpr size_t kInfoBlockBytes = 62;
constexpr size_t kModuleNameMax = 31;
constexpr size_t kModuleCountMax = 32767; // the count is a signed 16-bit field
constexpr uint16_t kChecksumTarget = 0xFFFF;

struct Module {
    std::string name;
    std::vector<uint8_t> image; // decoded
};

struct ProgramFile {
    uint8_t flag = 0;        // 1: a 4-byte word follows the module table
    uint32_t flagWord = 0;   // read and ignored by the terminal
    uint16_t unusedWord = 0; // header bytes 6-7 (the writer uses them to balance the checksum)
    std::array<uint8_t, kInfoBlockBytes> info{}; // starts with the NUL-terminated title
    uint8_t versionMajor = 1;
    uint8_t versionMinor = 0;
    std::vector<Module> modules;

    std::string Title() const;
    void SetTitle(const std::string& title); // throws when it does not fit the information block
};

class ProgramFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// XOR of the complete little-endian 16-bit words of data (an odd last byte takes no part).
uint16_t ChecksumWords(const uint8_t* data, size_t size);

// Zero-run codes an image. storedSize receives the size the table must declare: the loader reads
// the operand of an escape that ends a 255-byte block outside the block's count.
std::vector<uint8_t> ZeroRunEncode(const std::vector<uint8_t>& image, uint32_t* storedSize);

// Decodes one module's data the way the loader does. Throws ProgramFileError on damage.
std::vector<uint8_t> DecodeModuleData(const std::vector<uint8_t>& file, uint32_t offset, int32_t storedSize,
                                      const std::string& moduleName);

// Throws ProgramFileError when the terminal could not load the module's image (too large for the image
// buffer, or a coded form longer than the image); otherwise returns the coded form and its stored size.
std::vector<uint8_t> CheckModuleImage(const Module& module, uint32_t* storedSize = nullptr);

std::vector<uint8_t> WriteProgramFile(const ProgramFile& program);
ProgramFile ReadProgramFile(const std::vector<uint8_t>& bytes);

// The largest input file the tools read: the terminal's file calls address positions up to 2^31 - 1, so
// no program file is longer (and no source needs to be).
constexpr int64_t kInputFileMax = 2147483647;

// Reads a regular file whole. Throws ProgramFileError with the reason alone (the caller names the file):
// it cannot be opened, it is a directory or not a regular file (a FIFO or a device is never read), or it
// is longer than kInputFileMax (refused before anything is read).
std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Writes a new temporary file beside `path` (created exclusively, never through a link) and renames it
// into place, so a failed run never leaves a partial file and a link at `path` is replaced, not
// followed. Throws ProgramFileError "cannot write PATH: reason".
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace vozur
