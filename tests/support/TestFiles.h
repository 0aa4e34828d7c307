// Small helpers shared by the tests: temporary directories, running the front end, assembling text.
#pragma once
#include "Assembler.h"
#include "ProgramFile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return (path / name).string(); }
};

struct CommandResult {
    int status = -1;
    std::string out, err;
};

// Runs build/bin/vozur with the given arguments (no shell is involved).
CommandResult RunVozur(const std::vector<std::string>& args, const std::string& stdinText = "");

// Runs a tool found on PATH (zip, unzip ...) in `folder`, no shell involved; standard error is dropped.
CommandResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& folder);

std::vector<uint8_t> AssembleText(const std::string& source, const std::string& name = "test.s");

// Assembles `source` into dir/p.sb3 and returns that path.
std::string WriteProgram(const TempDir& dir, const std::string& source);

// Puts a program file's checksum right again (in header bytes 6-7) after a test changed a field, so
// that only the changed field is at fault.
void RebalanceChecksum(std::vector<uint8_t>& file);

void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

} // namespace testing_support
