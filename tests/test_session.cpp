// End-to-end sessions of `vozur run` with steps: how a session ends, its exit status and summary,
// and the step language's errors.
#include "TestFiles.h"
#include "host/Messages.h"
#include "platform/emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Waits for events; a user event ends the loop, and the program ends.
const char* kWaitsForAnEvent =
    ".module Main\n"
    "    PUSHFUNC user, 1\n    SETS Event.onUserEvent\n    CALLS0 Event.Wait\n    RET 0\n"
    "user:\n    ENTER 0\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n";

// The user event's handler takes two parameters: Event.Wait fails with 20, and the program ends with
// the error pending.
const char* kWrongHandler =
    ".module Main\n    ONERROR fail\n"
    "    PUSHFUNC user, 2\n    SETS Event.onUserEvent\n    CALLS0 Event.Wait\n    RET 0\n"
    "fail:\n    RET 0\n"
    "user:\n    ENTER 0\n    LEAVE\n    RET 2\n";

// A timer every 10 ms and an event loop nothing ends.
const char* kTicksForever = ".module Main\n"
                            "    PUSHFUNC tick, 1\n    PUSHSTR \"1\"\n    SETI Timer.onTimer, 0\n"
                            "    PUSHNUM 1\n    PUSHSTR \"1\"\n    CALLI1 Timer.Set, 0\n"
                            "    CALLS0 Event.Wait\n    RET 0\n"
                            "tick:\n    ENTER 0\n    LEAVE\n    RET 1\n";

struct Session {
    TempDir dir;
    std::string program;
    std::string script;
    Session(const char* source, const std::string& steps) {
        program = WriteProgram(dir, source);
        script = dir.File("s.script");
        WriteText(script, steps);
    }
    CommandResult Run(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{"run", "--script", script};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(program);
        return RunVozur(args);
    }
};

} // namespace

TEST(VozurSession, TheTimersExampleRunsFastAndTheSameEveryTime) {
    std::string example = std::string(VOZUR_BIN_DIR) + "/../examples/timers.sb3";
    std::string script = std::string(VOZUR_SOURCE_DIR) + "/examples/timers.script";
    std::vector<std::string> args{"run", "--script", script, "--log", "-", example};
    auto start = std::chrono::steady_clock::now();
    CommandResult first = RunVozur(args);
    auto wall = std::chrono::steady_clock::now() - start;
    CommandResult second = RunVozur(args);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(first.err, second.err);
    // Ten minutes of terminal time pass without waiting for them: a clock that slept through the
    // timers would take ten minutes. The ceiling is far from both, so a loaded machine cannot fail it.
    EXPECT_LT(wall, std::chrono::seconds(60)) << "ten minutes of terminal time";
    // The last expiries and the user event, at the terminal's time.
    for (const char* line : {"[2026-01-01 09:09:45.000] event (1, 1, 2) taken\n",
                             "[2026-01-01 09:10:00.000] event (1, 1, 1) taken\n",
                             "[2026-01-01 09:10:00.000] event (999, 999, 2013) taken\n",
                             "[2026-01-01 09:10:00.000] timer 2 killed\n",
                             "vozur run: session ended after 1 run: the program ended normally"})
        EXPECT_NE(first.err.find(line), std::string::npos) << line << "\n" << first.err;
    EXPECT_EQ(first.out, "") << "a wrong count would have shown the fatal error";
}

TEST(VozurSession, ExitStatusSaysHowTheSessionEnded) {
    struct Case {
        const char* program;
        std::string steps;
        std::vector<std::string> options;
        int status;
        std::string summary; // in standard error
    };
    const Case cases[] = {
        {kWaitsForAnEvent, "event 999 999 1\nexpect-end\n", {}, 0, "after 1 run: the program ended normally"},
        {kWrongHandler,
         "# the handler cannot take the event\nevent 999 999 1\n",
         {},
         1,
         "an exception or fatal error was shown"},
        {kTicksForever, "", {"--timeout", "1"}, 3, "time limit of 1 s reached"},
        {kWaitsForAnEvent,
         "wait 2s\n\nexpect-error 5\n",
         {},
         4,
         "s.script:3: expected run-time error 5, but none is pending\n"
         "vozur run: session ended during run 1: the script failed at "},
        {kWaitsForAnEvent, "expect-end\n", {}, 4, "s.script:1: expected the application to have ended"},
        {kWaitsForAnEvent,
         "wait 1s\n",
         {},
         5,
         "during run 1: the steps ran out while the program waited for an event (steps that give it: key, "
         "type, tap, focus, select, event, cradle, battery, link); the last step taken was "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Session session(c.program, c.steps);
        CommandResult run = session.Run(c.options);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
    }
}

TEST(VozurSession, AScriptErrorPointsAtItsLine) {
    struct Case {
        std::string steps;
        std::string message;
    };
    const Case cases[] = {
        {"# comment\n\nprss ENT\n", "s.script:3: unknown step 'prss'"},
        {"wait 5 parsecs\n", "s.script:1: wait takes a duration"},
        {"key ENT NOPE\n", "s.script:1: no key is named 'NOPE'"},
        {"event 1 2\n", "s.script:1: event takes three numbers"},
        {"answer maybe\n", "s.script:1: answer takes yes, no, ok or cancel"},
        {"expect-end now\n", "s.script:1: expect-end takes nothing after it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Session session(kWaitsForAnEvent, c.steps);
        CommandResult run = session.Run();
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.err.rfind(session.script + c.message.substr(8), 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // A step that does not fit what the program waits for stops the session where it stands.
    Session session(kWaitsForAnEvent, "wait 1s\nanswer yes\nevent 999 999 1\n");
    CommandResult run = session.Run();
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(
        run.err.find(session.script + ":2: 'answer yes' does not fit here: the program waits for an event"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the script failed at " + session.script + ":2 (answer yes)"), std::string::npos);
    // Steps on the command line are named by their option and ordinal.
    run = RunVozur({"run", "-e", "wait 1s", "-e", "jump", session.program});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("-e:2: unknown step 'jump'"), std::string::npos) << run.err;
    run = RunVozur({"run", "-e", "event 999 999 1", "-e", "expect-end", session.program});
    EXPECT_EQ(run.status, 0) << run.err;
    // Steps left when the application has ended are checks: input has nowhere to go.
    run = RunVozur({"run", "-e", "event 999 999 1", "-e", "expect-end", "-e", "key ENT", session.program});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("-e:3: 'key ENT' does not fit here: the application has ended"), std::string::npos)
        << run.err;
}

TEST(VozurSession, QuestionsTakeTheirAnswerAfterTheTextWasChecked) {
    // A damaged program file: the terminal says so, then asks whether to delete it.
    TempDir dir;
    std::string program = WriteProgram(dir, ".module Main\n    RET 0\n");
    std::vector<uint8_t> bytes = vozur::ReadWholeFile(program);
    bytes[80] ^= 0x11;
    vozur::WriteWholeFile(program, bytes);
    std::string corrupt = *zivov::Cp932ToUtf8(kMsgCorrupt);
    std::string script = dir.File("s.script");
    WriteText(script, "expect " + corrupt + "\nanswer no\nexpect-end\n");
    CommandResult run = RunVozur({"run", "--script", script, program});
    EXPECT_EQ(run.status, 2) << run.err;
    // An expectation that the boxes do not meet names what was shown.
    WriteText(script, "expect Hello\n");
    run = RunVozur({"run", "--script", script, program});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find(script + ":1: expected \"Hello\" to be shown; shown: \"" + corrupt),
              std::string::npos)
        << run.err;
}

TEST(VozurSession, ClockDateAndLogOptions) {
    TempDir dir;
    std::string program = WriteProgram(dir, kWaitsForAnEvent);
    for (std::vector<std::string> bad : {std::vector<std::string>{"--clock", "fast"},
                                         {"--date", "2026-12-12"},
                                         {"--date", "2026-13-01 00:00:00"},
                                         {"--script", dir.File("none.script")},
                                         {"--log", ""}}) {
        bad.insert(bad.begin(), "run");
        bad.push_back(program);
        EXPECT_EQ(RunVozur(bad).status, 64) << bad[1];
    }
    std::string log = dir.File("session.log");
    CommandResult run = RunVozur({"run", "--clock", "virtual", "--date", "2026-12-12 09:00:00", "--log", log,
                                  "-e", "wait 90s", "-e", "event 999 999 1", program});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string text = ReadText(log);
    EXPECT_NE(text.find("[2026-12-12 09:01:30.000] step -e:2: event 999 999 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[2026-12-12 09:01:30.000] the terminal powers off: the application ended"),
              std::string::npos)
        << text;
}

TEST(VozurSession, KeysReachAProgramWaitingForEventsAsKeyEvents) {
    TempDir dir;
    std::string program = WriteProgram(dir, kWaitsForAnEvent);
    CommandResult run = RunVozur({"run", "--log", "-", "-e", "type 1.5", "-e", "key ENT C", "-e",
                                  "event 999 999 1", "-e", "expect-end", program});
    EXPECT_EQ(run.status, 0) << run.err;
    // Each key became the event (2, 1, code) and was taken, in the order pressed.
    size_t at = 0;
    for (int code : {49, 46, 53, 13, 24}) {
        at = run.err.find("event (2, 1, " + std::to_string(code) + ") taken", at);
        EXPECT_NE(at, std::string::npos) << code << "\n" << run.err;
    }
}
