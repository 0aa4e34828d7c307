/*
 * Implements the asm and dis commands. asm collects sources and options, reads every source whole,
 * assembles them into a ProgramFile and encodes it, then writes the optional listing map and the
 * program file, turning every failure into one message and status 1. dis reads one program file,
 * parses it with ReadProgramFile and prints its disassembly, giving status 2 for a file that
 * cannot be read or parsed. Argument mistakes in either command go through UsageError, which exits
 * with status 64.
 */
#include "Assembler.h"
#include "Commands.h"
#include "Disassembler.h"
#include "ListingMap.h"
#include "ProgramFile.h"

#include <cstdio>
#include <cstring>

namespace vozur {

namespace {

const char* kAsmUsageLine = "usage: vozur asm SOURCE.s... -o FILE.sb3 [--listing FILE.map]";

const char* kAsmHelp = "usage: vozur asm SOURCE.s... -o FILE.sb3 [--listing FILE.map]\n"
                       "\n"
                       "Assembles one or more sources into a program file. A source error is reported\n"
                       "as FILE:LINE: MESSAGE; then no output file is written. The language is\n"
                       "described in docs/assembler.md.\n"
                       "\n"
                       "options:\n"
                       "  -o FILE.sb3          the program file to write\n"
                       "  --listing FILE.map   also write the code offset and source line of every\n"
                       "                       instruction; 'vozur run' finds FILE.map beside FILE.sb3\n"
                       "                       (or takes it with --listing) and names the source line of\n"
                       "                       a run-time error\n"
                       "  --help               this text\n";

const char* kDisUsageLine = "usage: vozur dis FILE.sb3";

const char* kDisHelp = "usage: vozur dis FILE.sb3\n"
                       "\n"
                       "Lists the header, the module table and every module of a program file in the\n"
                       "assembler's language, each instruction with its code offset (pc) in a comment;\n"
                       "assembling the listing gives the same modules back. A damaged file is reported\n"
                       "in one line with exit status 2.\n";

} // namespace

// argv holds only the command's own arguments: the loop treats argv[0] as an argument, not as a
// program name.
int AsmCommand(int argc, char** argv) {
    std::vector<std::string> paths;
    std::string output, listingPath;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kAsmHelp, stdout);
            return 0;
        }
        // Both options consume the next argument and refuse a missing or empty one; if an option
        // is repeated, the last value wins.
        if (arg == "-o" || arg == "--listing") {
            if (i + 1 >= argc || !*argv[i + 1])
                return UsageError("asm", arg + " needs a file name", kAsmUsageLine);
            (arg == "-o" ? output : listingPath) = argv[++i];
            continue;
        }
        // Every other argument that starts with a dash is refused, a lone "-" included.
        if (!arg.empty() && arg[0] == '-')
            return UsageError("asm", "unknown option '" + arg + "'", kAsmUsageLine);
        paths.push_back(arg);
    }
    if (paths.empty()) return UsageError("asm", "no source file given", kAsmUsageLine);
    if (output.empty()) return UsageError("asm", "no output file: give -o FILE.sb3", kAsmUsageLine);
    std::vector<SourceText> sources;
    // Every source is read before any assembling starts; the first unreadable one ends the command
    // with status 1 and writes nothing.
    for (const std::string& path : paths) {
        try {
            std::vector<uint8_t> bytes = ReadWholeFile(path);
            sources.push_back({path, std::string(bytes.begin(), bytes.end())});
        } catch (const ProgramFileError& e) {
            ReportUnreadable("asm", path, e.what());
            return 1;
        }
    }
    // The program is assembled and encoded completely before anything is written, so a source
    // error leaves no output; the listing is written first, so if writing it fails, the program
    // file is not written either.
    try {
        std::vector<ModuleListing> listing;
        ProgramFile program = Assemble(sources, &listing);
        std::vector<uint8_t> file = WriteProgramFile(program);
        if (!listingPath.empty()) {
            std::string map = FormatListingMap(program, listing);
            WriteWholeFile(listingPath, std::vector<uint8_t>(map.begin(), map.end()));
        }
        WriteWholeFile(output, file);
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

// Takes exactly one path. An unreadable or damaged file gives status 2, which tells it apart from
// a usage error (64).
int DisCommand(int argc, char** argv) {
    std::vector<std::string> paths;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kDisHelp, stdout);
            return 0;
        }
        if (!arg.empty() && arg[0] == '-')
            return UsageError("dis", "unknown option '" + arg + "'", kDisUsageLine);
        paths.push_back(arg);
    }
    if (paths.empty()) return UsageError("dis", "no program file given", kDisUsageLine);
    if (paths.size() > 1) return UsageError("dis", "one program file at a time", kDisUsageLine);
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadWholeFile(paths[0]);
    } catch (const ProgramFileError& e) {
        ReportUnreadable("dis", paths[0], e.what());
        return 2;
    }
    try {
        // ReadProgramFile throws before Disassemble runs, and Disassemble returns the whole text
        // before anything is printed, so a damaged file leaves nothing on standard output.
        std::fputs(Disassemble(ReadProgramFile(bytes)).c_str(), stdout);
    } catch (const std::exception& e) { // ProgramFileError, or out of memory: one line, never an abort
        std::fprintf(stderr, "vozur dis: %s: %s\n", paths[0].c_str(), e.what());
        return 2;
    }
    return 0;
}

} // namespace vozur
