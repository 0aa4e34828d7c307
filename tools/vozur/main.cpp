// vozur: the front end. Each command lives in its own unit; this one only dispatches.
#include "Commands.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* kUsage = "usage: vozur COMMAND [ARGS]\n"
                     "\n"
                     "Runs and inspects applications of the handheld terminal.\n"
                     "\n"
                     "commands:\n"
                     "  asm SOURCE.s... -o FILE.sb3   assemble sources into a program file\n"
                     "  dis FILE.sb3                  list a program file in assembler form\n"
                     "  run [OPTIONS] PROGRAM.sb3     run a program file on an emulated terminal\n"
                     "\n"
                     "Run 'vozur COMMAND --help' for a command's options.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? vozur::kExitUsage : 0;
    }
    std::string command = argv[1];
    if (command == "asm") return vozur::AsmCommand(argc - 2, argv + 2);
    if (command == "dis") return vozur::DisCommand(argc - 2, argv + 2);
    if (command == "run") return vozur::RunCommand(argc - 2, argv + 2);
    std::fprintf(stderr, "vozur: unknown command '%s'\n%s", command.c_str(), kUsage);
    return vozur::kExitUsage;
}
