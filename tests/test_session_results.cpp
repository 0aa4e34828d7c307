// What a session's result says: a step that cannot apply fails the script, steps running out while
// the program still waits is an outcome of its own, and a session that takes steps stops at its time
// limit saying where the program was.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string Example(const std::string& name) {
    return std::string(VOZUR_BIN_DIR) + "/../examples/" + name;
}

// Assembles `source` as p.s with its listing map beside the program file, as a user builds it.
std::string WriteProgramWithMap(const TempDir& dir, const std::string& source) {
    std::string s = dir.File("p.s"), program = dir.File("p.sb3");
    WriteText(s, source);
    CommandResult built = RunVozur({"asm", s, "-o", program, "--listing", dir.File("p.map")});
    EXPECT_EQ(built.status, 0) << built.err;
    return program;
}

const char* kWaitsForAnEvent =
    ".module Main\n"
    "    PUSHFUNC user, 1\n    SETS Event.onUserEvent\n    CALLS0 Event.Wait\n    RET 0\n"
    "user:\n    ENTER 0\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n";

} // namespace

// The menu offers three items: choosing a ninth is a mistake of the script, not input the terminal
// may ignore. Keys stay as the device takes them (a digit with no item is ignored).
TEST(SessionResults, AChoiceTheDialogDoesNotOfferFailsTheScript) {
    CommandResult run = RunVozur({"run", "-e", "choose 9", "-e", "answer yes", Example("menu.sb3")});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find("-e:1: there is no choice 9: the dialog shown offers 1 to 3"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("session ended during run 1: the script failed at -e:1 (choose 9)"),
              std::string::npos)
        << run.err;
    // The same menu with an item it has goes on as before.
    CommandResult good = RunVozur({"run", "--script", std::string(VOZUR_SOURCE_DIR) + "/examples/menu.script",
                                   Example("menu.sb3")});
    EXPECT_EQ(good.status, 0) << good.err;
}

// A program left waiting when the steps ran out did not end: its own exit status, and the summary
// says what it waited for, which steps would have given it that, and where the script stopped.
TEST(SessionResults, StepsRunningOutWhileTheProgramWaitsIsItsOwnOutcome) {
    struct Case {
        std::vector<std::string> steps;
        std::string summary;
    };
    const Case cases[] = {
        {{"choose 2", "answer yes"},
         "session ended during run 1: the steps ran out while the program waited for a key (steps that "
         "give it: key, type, tap, focus, select, event, cradle, battery, link); the last step taken was -e:2 (answer yes)"},
        {{},
         "session ended during run 1: the steps ran out while the program waited for a choice (a menu item "
         "or a level) (steps that give it: key, type, tap, focus, select, answer, choose, event, cradle, battery, link); no step was "
         "taken"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"run"};
        for (const std::string& step : c.steps)
            args.insert(args.end(), {"-e", step});
        args.push_back(Example("menu.sb3"));
        CommandResult run = RunVozur(args);
        EXPECT_EQ(run.status, 5) << run.err;
        EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
    }
    // A program that ends is still a normal end, however many steps it took.
    TempDir dir;
    std::string program = WriteProgram(dir, kWaitsForAnEvent);
    CommandResult ended = RunVozur({"run", "-e", "event 999 999 1", program});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(ended.err.find("session ended after 1 run: the program ended normally"), std::string::npos)
        << ended.err;
}

// A program caught in a loop is switched off at the time limit, and the summary says where it was:
// the module, the pc and the source line.
TEST(SessionResults, TheTimeLimitSaysWhereTheProgramWas) {
    TempDir dir;
    std::string program = WriteProgramWithMap(dir, ".module Main\n"
                                                   "    ONERROR failed\n"
                                                   "spin:\n"
                                                   "    CALLS0 Screen.Clear\n"
                                                   "    JMP spin\n"
                                                   "failed:\n"
                                                   "    RET 0\n");
    CommandResult run = RunVozur({"run", "--timeout", "3", "-e", "expect-end", program});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("vozur run: time limit of 3 s reached: the terminal was switched off; the program "
                           "was running, last seen in module \"Main\" at pc 8 (" +
                           dir.File("p.s") + ":4): CALLS0 Screen.Clear"),
              std::string::npos)
        << run.err;
}

// Smaller things a first day runs into: steps from standard input, a screenshot named in a script
// lands beside the script as a picture to read is found there, the screen and help steps, the debug
// port on the console, and a program that runs off the end of its module said as such.
TEST(SessionResults, StepsFromStandardInputAndFilesBesideTheScript) {
    CommandResult piped = RunVozur({"run", "--script", "-", Example("menu.sb3")}, "choose 2\nanswer no\nexpect-end\n");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.err.find("session ended after 1 run: the program ended normally"), std::string::npos)
        << piped.err;

    TempDir dir, elsewhere;
    std::string script = dir.File("s.script");
    WriteText(script, "screen\nhelp\nscreenshot shot.png\nchoose 2\nanswer no\n");
    CommandResult run = RunVozur({"run", "--script", script, Example("menu.sb3")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir.path / "shot.png")) << "beside the script, not in the working folder";
    size_t screen = run.out.find("--- screen ---\n");
    ASSERT_NE(screen, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Receive", screen), std::string::npos) << "the menu is on the screen: " << run.out;
    EXPECT_NE(run.err.find("  choose N "), std::string::npos) << "help lists the steps: " << run.err;
}

TEST(SessionResults, TheDebugPortAndTheEndOfTheCodeReachTheConsole) {
    TempDir dir;
    CommandResult debug = RunVozur({"run", WriteProgram(dir, ".module Main\n    PUSHSTR \"stock 12\"\n"
                                                             "    CALLS1 Handy.DebugOut\n    RET 0\n")});
    EXPECT_EQ(debug.status, 0) << debug.err;
    EXPECT_NE(debug.out.find("--- debug port ---\nstock 12\n"), std::string::npos) << debug.out;

    TempDir other;
    std::string program = WriteProgramWithMap(other, ".module Main\n    PUSHNUM 1\n    POPN 1\n");
    CommandResult fell = RunVozur({"run", program});
    EXPECT_EQ(fell.status, 1) << fell.err;
    EXPECT_NE(fell.err.find("fatal error 66 (the program ran off the end of the module: its last instruction is "
                            "not a RET or a JMP) in module \"Main\" at pc 20: the end of the module's code"),
              std::string::npos)
        << fell.err;
}
