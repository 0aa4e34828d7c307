/*
 * Implements the shared test helpers: temporary directories that are removed with their contents,
 * running the vozur binary or a tool on PATH in a forked child with its streams redirected to
 * files, assembling text into a program file, and putting a file's checksum right. Each run gets
 * its own TempDir for the redirected streams. The output files are read only after waitpid
 * returns, so they hold everything the child wrote.
 */
#include "TestFiles.h"

#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vozur-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern must live in a writable buffer rather
    // than a literal.
    path = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the removal fails.
    std::filesystem::remove_all(path, ignored);
}

CommandResult RunVozur(const std::vector<std::string>& args, const std::string& stdinText) {
    TempDir io;
    std::string inPath = io.File("in"), outPath = io.File("out"), errPath = io.File("err");
    // Standard input comes from a file written before the fork, so the parent never has to feed a
    // pipe while it waits for the child.
    WriteText(inPath, stdinText);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        std::string program = std::string(VOZUR_BIN_DIR) + "/vozur";
        std::vector<char*> argv{program.data()};
        // The arguments are copied because execv takes non-const char pointers.
        std::vector<std::string> copies(args);
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CommandResult result;
    // A child killed by a signal is reported as 128 plus the signal number, so SIGKILL (9) gives
    // 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

CommandResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& folder) {
    TempDir io;
    std::string outPath = io.File("out");
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(out, 1), dup2(null, 2);
        // Exit status 126 tells a failed chdir apart from 127, a failed exec.
        if (chdir(folder.c_str()) != 0) _exit(126);
        std::vector<std::string> copies(args);
        std::vector<char*> argv;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CommandResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadText(outPath);
    return result;
}

std::vector<uint8_t> AssembleText(const std::string& source, const std::string& name) {
    return vozur::WriteProgramFile(vozur::Assemble({{name, source}}));
}

std::string WriteProgram(const TempDir& dir, const std::string& source) {
    std::string path = dir.File("p.sb3");
    vozur::WriteWholeFile(path, AssembleText(source));
    return path;
}

void RebalanceChecksum(std::vector<uint8_t>& file) {
    // Bytes 6 and 7 are zeroed first so the old checksum plays no part in the sum; the sum XOR
    // kChecksumTarget is then stored low byte first.
    file[6] = file[7] = 0;
    uint16_t x = vozur::ChecksumWords(file.data(), file.size()) ^ vozur::kChecksumTarget;
    file[6] = static_cast<uint8_t>(x);
    file[7] = static_cast<uint8_t>(x >> 8);
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace testing_support
