// End-to-end sessions of the terminal's dialogs and indicators: the examples as a newcomer runs them,
// the menu example's session log as CI checks it, and fault injection from the command line.
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

std::string Example(const char* name) {
    return std::string(VOZUR_BIN_DIR) + "/../examples/" + name;
}
std::string Source(const char* name) {
    return std::string(VOZUR_SOURCE_DIR) + "/examples/" + name;
}

// Waits for events; putting the terminal on its cradle or a low battery ends the program, after a
// message saying which came.
const char* kTerminalEvents =
    ".module Main\n"
    "    PUSHFUNC cradle, 1\n    SETS Handy.onCradle\n"
    "    PUSHFUNC battery, 1\n    SETS Handy.onBatteryLevelChange\n"
    "    CALLS0 Event.Wait\n    RET 0\n"
    "cradle:\n    ENTER 0\n    PUSHSTR \"ok\"\n    PUSHSTR \"cradle \"\n    LDARG 1\n    OP2 15\n"
    "    CALLS2 Handy.ShowMessageBox\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n"
    "battery:\n    ENTER 0\n    PUSHSTR \"ok\"\n    PUSHSTR \"battery \"\n    LDARG 1\n    OP2 15\n"
    "    CALLS2 Handy.ShowMessageBox\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n";

} // namespace

TEST(TerminalSession, HelloShowsItsGreeting) {
    CommandResult r = RunVozur({"run", Example("hello.sb3")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "--- message box ---\nHello, terminal: 5! = 120\n");
}

// CI keeps the menu example's session log: a change in what the terminal shows or does shows here.
TEST(TerminalSession, TheMenuExampleLogsItsSessionAsExpected) {
    TempDir dir;
    std::string log = dir.File("menu.log");
    CommandResult r = RunVozur({"run", "--script", Source("menu.script"), "--log", log, Example("menu.sb3")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string got = ReadText(log);
    // Steps are logged with the script's path as given.
    for (size_t at = got.find(Source("menu.script")); at != std::string::npos;
         at = got.find(Source("menu.script"), at))
        got.replace(at, Source("menu.script").size(), "examples/menu.script");
    EXPECT_EQ(got, ReadText(Source("menu.log")));
}

TEST(TerminalSession, AFaultFromTheCommandLineTakesTheProgramDownItsErrorPath) {
    CommandResult r =
        RunVozur({"run", "--script", Source("menu.script"), "--fault", "qxMenu2=-5", Example("menu.sb3")});
    EXPECT_EQ(r.out, "--- message box ---\nError 6255 in qxMenu2\n");
    // The program ended before the script's menu choice: the steps left fail against the ended program.
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("menu.script:4: expected \"Count\""), std::string::npos) << r.err;
    // One call runs normally, the next fails: the question is asked, the closing message fails.
    CommandResult skip = RunVozur({"run", "-e", "choose 2", "-e", "answer yes", "-e", "key ENT", "--fault",
                                   "qxMessageBox=-5@1", Example("menu.sb3")});
    EXPECT_EQ(skip.status, 0) << skip.err;
    EXPECT_EQ(skip.out,
              "--- menu ---\nMain menu\n 1 Receive\n 2 Count\n 3 Send\n"
              "--- message box ---\nStart task 2?\n--- message box ---\nError 6253 in qxMessageBox\n");
    CommandResult led = RunVozur({"run", "--fault", "qxLed=-3", Example("menu.sb3")});
    EXPECT_EQ(led.out, "--- message box ---\nError 3051 in qxLed\n");
}

// A malformed step is quoted in part, its control bytes written out: a huge or binary line in a
// script must not flood the console or reach it raw.
TEST(TerminalSession, AMalformedStepIsQuotedShortAndEscaped) {
    TempDir dir;
    std::string script = dir.File("s.script");
    WriteText(script, "\x1b[2J" + std::string(1 << 20, 'z') + "\n");
    CommandResult fromScript = RunVozur({"run", "--script", script, Example("hello.sb3")});
    CommandResult fromOption =
        RunVozur({"run", "-e", "key " + std::string(100000, 'q') + "\x07", Example("hello.sb3")});
    for (const CommandResult& r : {fromScript, fromOption}) {
        EXPECT_NE(r.status, 0);
        EXPECT_LT(r.err.size(), 1000u) << r.err.substr(0, 200);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.err.find('\x07'), std::string::npos);
    }
    EXPECT_NE(fromScript.err.find("unknown step '\\x1b[2Jzzz"), std::string::npos) << fromScript.err;
}

TEST(TerminalSession, TerminalOptionsAreCheckedAndStepsPostTheTerminalsEvents) {
    for (const char* bad : {"qxMenu", "qxMenu=5", "qxMenu=-5@", "qxMenu=-5x0", "qx;rm=-5", "=-5"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(RunVozur({"run", "--fault", bad, Example("hello.sb3")}).status, 64);
    }
    EXPECT_EQ(RunVozur({"run", "--terminal-id", "65536", Example("hello.sb3")}).status, 64);
    EXPECT_EQ(RunVozur({"run", "--param", "11", Example("hello.sb3")}).status, 64);
    // Values that would be taken as something else (a number cut to 32 bits), or name nothing there is.
    const std::pair<const char*, const char*> refused[] = {
        {"--param", "4294967307=1"}, {"--param", "11=4294967296"}, {"--param", "11=1x"},
        {"--fault", "qxNoSuchCall=-5"}, {"--fault", "printf=-5"},  {"--drive-size", "9=1K"},
        {"--drive-size", "5=1K"},
    };
    for (const auto& [option, value] : refused) {
        SCOPED_TRACE(std::string(option) + " " + value);
        CommandResult r = RunVozur({"run", option, value, Example("hello.sb3")});
        EXPECT_EQ(r.status, 64);
        EXPECT_NE(r.err.find(option), std::string::npos) << r.err;
    }
    TempDir dir;
    std::string program = WriteProgram(dir, kTerminalEvents);
    for (const auto& [step, shown] : {std::pair{"cradle on", "cradle 1"}, {"battery 20", "battery 20"}}) {
        SCOPED_TRACE(step);
        CommandResult r = RunVozur({"run", "-e", step, "-e", std::string("expect ") + shown, program});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    CommandResult wrong = RunVozur({"run", "-e", "choose 3", program});
    EXPECT_EQ(wrong.status, 4);
    EXPECT_NE(wrong.err.find("'choose 3' does not fit here"), std::string::npos) << wrong.err;
}
