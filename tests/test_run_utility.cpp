// End-to-end: the Utility example application on `vozur run`.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

using namespace testing_support;

namespace {

const std::string kExample = std::string(VOZUR_BIN_DIR) + "/../examples/utility.sb3";

} // namespace

// Every check of the example holds, so it shows nothing and switches the terminal off itself in its
// first run, although restarts were allowed.
TEST(VozurRunUtility, ExampleChecksItsAnswersAndEndsTheSession) {
    CommandResult run = RunVozur({"run", "--restarts", "3", kExample});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "") << "no exception was shown";
    EXPECT_NE(
        run.err.find("after 1 run: the program ended normally (the application switched the terminal off)"),
        std::string::npos)
        << run.err;
}

// With Utility.eventWatch set, the session log shows the delivery loop's trace, one line per event with
// its mark: a cross for the event nobody handles, a circle for the one delivered.
TEST(VozurRunUtility, EventTraceGoesToTheSessionLog) {
    TempDir dir;
    std::string program =
        WriteProgram(dir, ".module Main\n    ONERROR done\n"
                          "    PUSHNUM 2\n    SETS Utility.eventWatch\n"
                          "    PUSHFUNC user, 1\n    SETS Event.onUserEvent\n"
                          "    CALLS0 Event.Wait\ndone:\n    RET 0\n"
                          "user:\n    ENTER 0\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n");
    std::string log = dir.File("session.log");
    CommandResult run =
        RunVozur({"run", "--log", log, "-e", "event 5 1 0", "-e", "event 999 999 5", program});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string text = ReadText(log);
    EXPECT_NE(text.find("trace port 2: EVENT:[msg_id]5 [ev_id]1 [sub_param]0\u00d7\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("trace port 2: EVENT:[msg_id]999 [ev_id]999 [sub_param]5\u25cb\n"), std::string::npos)
        << text;
}

// Ending the session keeps what the session saw: a first run that showed an exception makes the
// status 1 although the second run ends the session on purpose. The runs tell each other apart by the
// input method's dictionary, which the terminal keeps across restarts.
TEST(VozurRunUtility, EndingTheSessionKeepsTheWorstOutcome) {
    TempDir dir;
    std::string program =
        WriteProgram(dir, ".module Main\n"
                          "    ONERROR done\n"
                          "    GETS IME.dicCounts\n    PUSHNUM 0\n    OP2 8\n    JMPF second\n"
                          "    PUSHSTR \"run\"\n    SETS IME.yomi\n"
                          "    PUSHSTR \"first\"\n    SETS IME.result\n"
                          "    CALLS0 IME.AddDictionary\n"
                          "    PUSHNUM 9999\n    PUSHSTR \"x\"\n    CALLS2 Utility.MbCheck\n"
                          "    RET 0\n"
                          "second:\n"
                          "    PUSHFALSE\n    PUSHFALSE\n    PUSHSTR \"__Terminate_QXEmu__\"\n"
                          "    CALLS3 Utility.StartExe\n"
                          "done:\n    RET 0\n");
    CommandResult run = RunVozur({"run", "--restarts", "5", program});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("UTILITY_MBCHECK,3"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("after 2 runs: an exception or fatal error was shown"), std::string::npos)
        << run.err;
}
