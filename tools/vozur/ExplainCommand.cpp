// vozur explain: what a run-time error number means. The terminal shows only the number (in its
// exception box, or in System.error); this names the machine's own errors and, for the numbers of
// class members, the member and its entry in the member catalogue.
#include "Commands.h"
#include "MemberErrors.h"
#include "RunErrors.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace vozur {

namespace {

const char* kExplainUsageLine = "usage: vozur explain NUMBER";

const char* kExplainHelp =
    "usage: vozur explain NUMBER\n"
    "\n"
    "Says what a run-time error number means: the number in the terminal's exception box, in\n"
    "System.error, or in vozur run's decoded error line. The machine's own errors (below 100, and -1)\n"
    "are named with what raises them; from 100 up (and below -1) a number names a class member: the class's error\n"
    "base plus the property index, or plus 50 and the method index (6202: Handy's property 2), cut to\n"
    "16 bits as the machine records it (so classes with a base from 33000 up give negative numbers). The\n"
    "member is named with its kind, argument count, whether it is read-only, and whether it is\n"
    "built in this version.\n"
    "\n"
    "options:\n"
    "  --help   this text\n"
    "\n"
    "exit status: 0 the number was explained; 1 no error of the machine or of a class member has\n"
    "this number; 64 a usage error.\n";

// Accepts only a whole decimal int with an optional leading minus. "12x", "+5" and values outside
// int's range fail, the last because from_chars reports result_out_of_range. Testing *text first
// rejects an empty argument.
bool ParseNumber(const char* text, int& out) {
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, out);
    return *text != '\0' && ec == std::errc{} && ptr == end;
}

} // namespace

int ExplainCommand(int argc, char** argv) {
    // Help is given only when it is the sole argument; "--help" next to another word falls through
    // to the argument-count usage error.
    if (argc == 1 && (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h"))) {
        std::fputs(kExplainHelp, stdout);
        return 0;
    }
    if (argc != 1) return UsageError("explain", argc == 0 ? "no error number given" : "one error number only",
                                     kExplainUsageLine);
    int number = 0;
    if (!ParseNumber(argv[0], number))
        return UsageError("explain", std::string("'") + argv[0] + "' is not a number", kExplainUsageLine);
    // The machine's own errors are looked up first, so a number found there is never looked up
    // among class members.
    if (const RunErrorInfo* info = FindRunError(number)) {
        std::printf("%s %d: %s\n", info->fatal ? "fatal error" : "error", number, info->meaning);
        if (info->fatal)
            std::printf("A fatal error stops the program: no ONERROR handler runs, the terminal shows its "
                        "exception box and the application starts again.\n");
        // -1 is both a machine error and the answer of a listed member that is not built, so the
        // extra line points to where the member is named.
        if (number == -1)
            std::printf("A class member that is listed but not built in this version answers -1 too: the "
                        "decoded error line of vozur run names it.\n");
        return 0;
    }
    // The lookup may return several members for one number, and each one is printed with its name
    // and then its catalogue entry.
    std::vector<MemberErrorSource> sources = MemberErrorSources(number);
    if (sources.empty()) {
        std::fprintf(stderr,
                     "vozur explain: %d is not a run-time error number: no error of the machine and no class "
                     "member has it\n",
                     number);
        // Exit status 1 is the "no such error" case from the help text, kept apart from 64 for
        // usage errors.
        return 1;
    }
    for (const MemberErrorSource& source : sources) {
        std::printf("error %d: %s failed\n", number, MemberErrorName(source).c_str());
        std::printf("  %s\n", MemberErrorEntry(source).c_str());
    }
    // This note is printed once, after all the members, because it applies to any member error.
    std::printf("The member's own detail is in System.errorInf1 (a code: 3 a value of the wrong kind, -1 a "
                "failed check, below -1 the platform's result) and System.errorInf2 (where it failed).\n");
    return 0;
}

} // namespace vozur
