#include "Assembler.h"
#include "Commands.h"
#include "Disassembler.h"
#include "ProgramFile.h"

#include <cstdio>
#include <cstring>

namespace vozur {

namespace {

const char* kAsmUsage = "usage: vozur asm SOURCE.s... -o FILE.sb3\n"
                        "\n"
                        "Assembles one or more sources into a program file. A source error is reported\n"
                        "as FILE:LINE: MESSAGE; then no output file is written.\n";

const char* kDisUsage = "usage: vozur dis FILE.sb3\n"
                        "\n"
                        "Lists the header, the module table and every module of a program file in the\n"
                        "assembler's language; assembling the listing gives the same modules back.\n"
                        "A damaged file is reported in one line with exit status 2.\n";

} // namespace

int AsmCommand(int argc, char** argv) {
    std::vector<SourceText> sources;
    std::string output;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kAsmUsage, stdout);
            return 0;
        }
        if (arg == "-o") {
            if (i + 1 >= argc) {
                std::fputs("vozur asm: -o needs a file name\n", stderr);
                return kExitUsage;
            }
            output = argv[++i];
            continue;
        }
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "vozur asm: unknown option '%s'\n%s", arg.c_str(), kAsmUsage);
            return kExitUsage;
        }
        try {
            std::vector<uint8_t> text = ReadWholeFile(arg);
            sources.push_back(SourceText{arg, std::string(text.begin(), text.end())});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", arg.c_str(), e.what());
            return 1;
        }
    }
    if (sources.empty() || output.empty()) {
        std::fputs(kAsmUsage, stderr);
        return kExitUsage;
    }
    try {
        WriteWholeFile(output, WriteProgramFile(Assemble(sources)));
    } catch (const AsmError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const ProgramFileError& e) {
        std::fprintf(stderr, "vozur asm: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) { // out of memory on a huge source: a message, not an abort
        std::fprintf(stderr, "vozur asm: %s\n", e.what());
        return 1;
    }
    return 0;
}

int DisCommand(int argc, char** argv) {
    if (argc == 1 && (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h"))) {
        std::fputs(kDisUsage, stdout);
        return 0;
    }
    if (argc != 1 || argv[0][0] == '-') {
        std::fputs(kDisUsage, stderr);
        return kExitUsage;
    }
    try {
        std::fputs(Disassemble(ReadProgramFile(ReadWholeFile(argv[0]))).c_str(), stdout);
    } catch (const std::exception& e) { // ProgramFileError, or out of memory: one line, never an abort
        std::fprintf(stderr, "vozur dis: %s: %s\n", argv[0], e.what());
        return 2;
    }
    return 0;
}

} // namespace vozur
