// The command line behaves the same in every command: usage errors, unreadable inputs, --version.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

// Every usage error exits with 64 and an empty stdout, and stderr holds exactly three lines: who
// and what went wrong, a usage line for the same command, and a pointer to its --help.
TEST(VozurCli, EveryUsageErrorSaysWhatThenUsageThenHelp) {
    struct Case {
        std::vector<std::string> args;
        const char* who; // "vozur asm" ...
        const char* what;
    };
    const Case cases[] = {
        {{}, "vozur", "no command given"},
        {{"frobnicate"}, "vozur", "unknown command 'frobnicate'"},
        {{"--frob"}, "vozur", "unknown option '--frob'"},
        {{"asm", "a.s"}, "vozur asm", "no output file: give -o FILE.sb3"},
        {{"asm", "-o", "x.sb3"}, "vozur asm", "no source file given"},
        {{"asm", "a.s", "-o"}, "vozur asm", "-o needs a file name"},
        {{"asm", "--listing"}, "vozur asm", "--listing needs a file name"},
        {{"asm", "--frob", "a.s", "-o", "x.sb3"}, "vozur asm", "unknown option '--frob'"},
        {{"dis"}, "vozur dis", "no program file given"},
        {{"dis", "a.sb3", "b.sb3"}, "vozur dis", "one program file at a time"},
        {{"dis", "-x", "a.sb3"}, "vozur dis", "unknown option '-x'"},
        {{"run"}, "vozur run", "no program file given"},
        {{"run", "a.sb3", "b.sb3"}, "vozur run", "only one program file can be run"},
        {{"run", "--drive", "3", "a.sb3"}, "vozur run", "--drive takes 1 or 2"},
        {{"run", "--frob", "a.sb3"}, "vozur run", "unknown option '--frob'"},
        {{"test", "--shard", "2"}, "vozur test", "--shard takes I/N, 1 <= I <= N (2/4)"},
    };
    for (const Case& c : cases) {
        CommandResult result = RunVozur(c.args);
        std::string who = c.who;
        EXPECT_EQ(result.status, 64) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        // Three lines: the fault, the usage line, where the help is.
        std::string expectedStart = who + ": " + c.what + "\nusage: " + who;
        // rfind from position 0 is a starts-with test: it can only match at the very beginning.
        EXPECT_EQ(result.err.rfind(expectedStart, 0), 0u) << result.err;
        EXPECT_NE(result.err.find("\nsee '" + who + " --help'\n"), std::string::npos) << result.err;
        // Three newlines, with the help line ending in one, mean nothing else is printed.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
    }
}

// An input that cannot be read makes asm exit with 1 and dis and run with 2, with one stderr line:
// command, path, the fixed text, then the operating system's own reason.
TEST(VozurCli, AnUnreadableInputIsNamedOnceWithTheSystemsReason) {
    TempDir dir;
    std::string missing = dir.File("missing.s");
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"asm", missing, "-o", dir.File("x.sb3")}, 1},
        {{"dis", missing}, 2},
        {{"run", missing}, 2},
        // A directory is not a file to read.
        {{"dis", dir.path.string()}, 2},
    };
    for (const auto& [args, status] : cases) {
        CommandResult result = RunVozur(args);
        const std::string& path = args[1] == "-o" ? args[0] : args[1];
        EXPECT_EQ(result.status, status) << args[0];
        std::string command = args[0];
        EXPECT_EQ(result.err.rfind("vozur " + command + ": " + path + ": cannot read it: ", 0), 0u)
            << result.err;
        // Only the directory case has a different path, so it expects the directory reason instead
        // of the missing-file one.
        bool missingFile = path == missing;
        EXPECT_NE(result.err.find(missingFile ? "No such file or directory" : "Is a directory"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

// --version exits 0 and prints "vozur " with version text after it; each command's --help exits 0
// with its usage on stdout, not stderr.
TEST(VozurCli, VersionAndHelp) {
    CommandResult version = RunVozur({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vozur ", 0), 0u);
    // Longer than "vozur " plus a newline, so something follows the name.
    EXPECT_GT(version.out.size(), std::string("vozur \n").size());
    for (const char* command : {"asm", "dis", "run", "test"}) {
        CommandResult help = RunVozur({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_EQ(help.out.rfind(std::string("usage: vozur ") + command, 0), 0u) << help.out;
    }
}
