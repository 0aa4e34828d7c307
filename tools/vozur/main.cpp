// vozur: the front end. Each command lives in its own unit; this one only dispatches.
#include "Commands.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifndef VOZUR_VERSION
// When the build does not define VOZUR_VERSION, `vozur --version` prints "vozur unknown".
#define VOZUR_VERSION "unknown"
#endif

namespace vozur {

// Writes the caller's name, the message, the usage line and a hint to stderr, then returns
// kExitUsage so that callers can write `return UsageError(...)`; an empty command names plain
// "vozur", so ("run", "no program") prints "vozur run: no program", the usage line, and "see
// 'vozur run --help'".
int UsageError(const std::string& command, const std::string& what, const char* usageLine) {
    std::string who = command.empty() ? "vozur" : "vozur " + command;
    std::fprintf(stderr, "%s: %s\n%s\nsee '%s --help'\n", who.c_str(), what.c_str(), usageLine, who.c_str());
    return kExitUsage;
}

// Only prints; it returns nothing, so the caller picks the exit code.
void ReportUnreadable(const std::string& command, const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "vozur %s: %s: %s\n", command.c_str(), path.c_str(), reason.c_str());
}

} // namespace vozur

namespace {

const char* kUsageLine = "usage: vozur COMMAND [ARGS]   (COMMAND: asm, dis, run, test, debug, dap, host, printer, explain)";

const char* kHelp = "usage: vozur COMMAND [ARGS]\n"
                    "\n"
                    "Runs and inspects applications of the handheld terminal.\n"
                    "\n"
                    "commands:\n"
                    "  asm SOURCE.s... -o FILE.sb3   assemble sources into a program file\n"
                    "  dis FILE.sb3                  list a program file in assembler form\n"
                    "  run [OPTIONS] PROGRAM.sb3     run a program file on an emulated terminal\n"
                    "  test [OPTIONS] [DIR|FILE...]  run folders of scripted sessions as a test suite\n"
                    "  debug [OPTIONS] PROGRAM.sb3   debug a program on an emulated terminal\n"
                    "  dap [OPTIONS]                 the debugger for editors (Debug Adapter Protocol)\n"
                    "  host COMMAND [OPTIONS]        the host PC's side of the terminal's file transfer\n"
                    "  printer [OPTIONS]             an emulated printer for the terminal's Printer object\n"
                    "  explain NUMBER                what a run-time error number means\n"
                    "\n"
                    "options:\n"
                    "  --help      this text\n"
                    "  --version   the version of vozur\n"
                    "\n"
                    "Run 'vozur COMMAND --help' for a command's options. The assembler's language is\n"
                    "described in docs/assembler.md.\n";

} // namespace

int main(int argc, char** argv) {
    // With no command word, the top-level usage error is given.
    if (argc < 2) return vozur::UsageError("", "no command given", kUsageLine);
    std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        // --version accepts no words after it, unlike --help, which ignores anything that follows.
        if (argc > 2) return vozur::UsageError("", "--version takes nothing after it", kUsageLine);
        std::printf("vozur %s\n", VOZUR_VERSION);
        return 0;
    }
    // Each command receives only the words after its own name, so `vozur asm a.s -o b.sb3` passes
    // AsmCommand a count of 3 and an array that starts at "a.s".
    if (command == "asm") return vozur::AsmCommand(argc - 2, argv + 2);
    if (command == "dis") return vozur::DisCommand(argc - 2, argv + 2);
    if (command == "run") return vozur::RunCommand(argc - 2, argv + 2);
    if (command == "test") return vozur::TestCommand(argc - 2, argv + 2);
    if (command == "debug") return vozur::DebugCommand(argc - 2, argv + 2);
    if (command == "dap") return vozur::DapCommand(argc - 2, argv + 2);
    if (command == "host") return vozur::HostCommand(argc - 2, argv + 2);
    if (command == "printer") return vozur::PrinterCommand(argc - 2, argv + 2);
    if (command == "explain") return vozur::ExplainCommand(argc - 2, argv + 2);
    // A word starting with '-' that is not --help, -h or --version is reported as an unknown
    // option rather than an unknown command; an empty argument falls through to "unknown command
    // ''".
    if (!command.empty() && command[0] == '-')
        return vozur::UsageError("", "unknown option '" + command + "'", kUsageLine);
    return vozur::UsageError("", "unknown command '" + command + "'", kUsageLine);
}
