// `vozur test`: a folder of sessions that pass, fail an expectation, meet a program error and hang
// gives each its status, the summary line, the exit status, JUnit XML that CI systems read and the
// artefacts of each failure; shards split a suite without loss or overlap; compared files are
// checked and re-recorded on purpose; a recorded console session replays as a test.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

fs::path Example(const std::string& name) {
    return fs::path(VOZUR_BIN_DIR) / ".." / "examples" / name;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string LastLine(const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    return lines.empty() ? "" : lines.back();
}

// The line that reports a session, and the line after it (the reason of a failure).
std::pair<std::string, std::string> Reported(const std::string& out, const std::string& script) {
    std::vector<std::string> lines = Lines(out);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("/" + script + " ") != std::string::npos)
            return {lines[i], i + 1 < lines.size() ? lines[i + 1] : ""};
    return {};
}

const char* kDividesByZero = ".module Main\n    ONERROR failed\n    PUSHNUM 1\n    PUSHNUM 0\n    OP2 DIV\n"
                             "    RET 0\nfailed:\n    RET 0\n";
// Without a handler the error sends the module back to its start, for ever.
const char* kLoopsForEver = ".module Main\n    PUSHNUM 1\n    PUSHNUM 0\n    OP2 DIV\n    RET 0\n";

// The menu example's session, and three ways for a session to go wrong. The folder's
// vozur-test.toml names the menu program for all of them; crash.sb3 beside crash.script wins for
// that one by the folder's convention, and the hanging one names its program in its own header.
struct Suite {
    TempDir dir;
    fs::path folder = dir.path / "suite";
    Suite() {
        fs::create_directories(folder);
        fs::copy_file(Example("menu.sb3"), folder / "menu.sb3");
        std::string menu = ReadText(std::string(VOZUR_SOURCE_DIR) + "/examples/menu.script");
        WriteText((folder / "pass.script").string(), menu);
        std::string wrong = menu;
        wrong.replace(wrong.find("expect Start task 2?"), 20, "expect Start task 3?");
        WriteText((folder / "wrong.script").string(), wrong);
        WriteFileBytes(folder / "crash.sb3", AssembleText(kDividesByZero));
        WriteText((folder / "crash.script").string(), "expect-end\n");
        fs::create_directories(folder / "programs");
        WriteFileBytes(folder / "programs" / "loop.sb3", AssembleText(kLoopsForEver));
        WriteText((folder / "hang.script").string(),
                  "# A program caught in a loop.\n# vozur-test: program=programs/loop.sb3 timeout=1\nexpect-end\n");
        WriteText((folder / "later.script").string(), "expect something\n");
        WriteText((folder / "vozur-test.toml").string(),
                  "# every script here runs the menu unless it says otherwise\n"
                  "program = \"menu.sb3\"\n\n[later]\nskip = \"the feature is not there yet\"\n");
    }
    static void WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
        WriteText(path.string(), std::string(bytes.begin(), bytes.end()));
    }
};

} // namespace

TEST(VozurTest, EachSessionGetsItsStatusTheSummaryAndTheExitStatus) {
    Suite suite;
    std::string junit = suite.dir.File("results.xml"), artifacts = suite.dir.File("artefacts");
    CommandResult run =
        RunVozur({"test", "-j", "2", "--junit", junit, "--artifacts", artifacts, suite.folder.string()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(LastLine(run.out), "1 passed, 3 failed, 1 skipped") << run.out;

    const struct {
        const char* script;
        const char* status;  // the start of its progress line
        const char* kind;    // what went wrong
        const char* reason;  // in the line after it
    } cases[] = {
        {"pass.script", "ok ", "", ""},
        {"wrong.script", "FAIL ", "script failed", "wrong.script:8: expected \"Start task 3?\" to be shown; shown: \"Start task 2?\""},
        {"crash.script", "FAIL ", "program error", "error 1 (division or remainder by zero) in module \"Main\""},
        {"hang.script", "FAIL ", "time limit", "time limit of 1 s reached"},
        {"later.script", "skip ", "the feature is not there yet", ""},
    };
    for (const auto& c : cases) {
        auto [line, next] = Reported(run.out, c.script);
        EXPECT_EQ(line.rfind(c.status, 0), 0u) << c.script << ": " << run.out;
        EXPECT_NE(line.find(c.kind), std::string::npos) << line;
        EXPECT_NE(next.find(c.reason), std::string::npos) << next;
    }

    // What explains each failure is kept: the log, the output, the screen when it failed, the reason.
    // Each session's folder is named by its path, '/' written as '_'.
    auto kept = [&](const char* script) {
        std::string name = (suite.folder / script).string();
        std::replace(name.begin(), name.end(), '/', '_');
        return fs::path(artifacts) / name.substr(1);
    };
    EXPECT_NE(ReadText((kept("wrong.script") / "session.log").string()).find("step wrong.script:8: expect Start task 3?"),
              std::string::npos);
    // The screen as it was at the failing step: the question still up.
    EXPECT_NE(ReadText((kept("wrong.script") / "screen.txt").string()).find("Start task 2?"), std::string::npos);
    EXPECT_TRUE(fs::file_size(kept("wrong.script") / "screen.png") > 0);
    EXPECT_NE(ReadText((kept("wrong.script") / "error.txt").string()).find("expected \"Start task 3?\""),
              std::string::npos);
    EXPECT_NE(ReadText((kept("crash.script") / "error.txt").string()).find("vozur run: error 1 (division or remainder by zero)"),
              std::string::npos);
    EXPECT_NE(ReadText((kept("crash.script") / "output.txt").string()).find("--- message box ---"), std::string::npos);
    EXPECT_NE(ReadText((kept("hang.script") / "output.txt").string()).find("time limit of 1 s reached"), std::string::npos);
    EXPECT_FALSE(fs::exists(kept("pass.script"))) << "a session that passed leaves nothing";

    // The JUnit XML has the structure CI systems read, and the same verdicts.
    CommandResult checked = RunTool({"python3", std::string(VOZUR_SOURCE_DIR) + "/tests/support/check-junit.py", junit},
                                    suite.dir.path);
    EXPECT_EQ(checked.status, 0) << checked.out;
    std::string prefix = suite.folder.string() + "/";
    for (const std::string& expected :
         {"passed " + prefix + "pass.script | ",
          "failed " + prefix + "wrong.script | " + prefix +
              "wrong.script:8: expected \"Start task 3?\" to be shown; shown: \"Start task 2?\"",
          "error " + prefix + "crash.script | vozur run: error 1 (division", "error " + prefix + "hang.script | vozur run: time limit",
          "skipped " + prefix + "later.script | the feature is not there yet"})
        EXPECT_NE(checked.out.find(expected), std::string::npos) << expected << "\n" << checked.out;
}

TEST(VozurTest, ASuiteThatPassesExitsWithZeroAndAScriptWithoutAProgramNamedOnPurposeFails) {
    Suite suite;
    CommandResult pass = RunVozur({"test", "-j1", (suite.folder / "pass.script").string()});
    EXPECT_EQ(pass.status, 0) << pass.out << pass.err;
    EXPECT_EQ(LastLine(pass.out), "1 passed, 0 failed");

    // A script in a folder with nothing to run is not a test; one named on the command line is.
    TempDir other;
    WriteText(other.File("lone.script"), "expect-end\n");
    CommandResult folder = RunVozur({"test", other.path.string()});
    EXPECT_EQ(folder.status, 0) << folder.out;
    EXPECT_EQ(LastLine(folder.out), "0 passed, 0 failed, 1 skipped");
    CommandResult named = RunVozur({"test", "--artifacts", other.File("out"), other.File("lone.script")});
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.out.find("no program: name it in a '# vozur-test: program=FILE.sb3' line"), std::string::npos)
        << named.out;
}

TEST(VozurTest, BadOptionsAndSuitesAreRefusedClearly) {
    TempDir dir;
    WriteText(dir.File("vozur-test.toml"), "program = \"a.sb3\"\ncolour = \"red\"\n");
    WriteText(dir.File("a.script"), "expect-end\n");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"test", "-j", "0"}, 64, "-j takes a number"},
        {{"test", "--shard", "3/2"}, 64, "--shard takes I/N"},
        {{"test", "--shard", "0/2"}, 64, "--shard takes I/N"},
        {{"test", "--frobnicate"}, 64, "unknown option '--frobnicate'"},
        {{"test", dir.File("missing")}, 2, "no such file or folder"},
        {{"test", dir.path.string()}, 2, "vozur-test.toml:2: unknown key 'colour'"},
    };
    for (const auto& c : cases) {
        CommandResult run = RunVozur(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    CommandResult help = RunVozur({"test", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--shard I/N"), std::string::npos);
}

namespace {

std::set<std::string> Passed(const std::string& out) {
    std::set<std::string> names;
    for (const std::string& line : Lines(out))
        if (line.rfind("ok    ", 0) == 0) names.insert(line.substr(6, line.find("  ", 6) - 6));
    return names;
}

} // namespace

// Two machines of a CI matrix, each running its shard, run every session once; with a timing file
// the long session gets a shard to itself.
TEST(VozurTest, ShardsTogetherRunEverySessionExactlyOnce) {
    TempDir dir;
    fs::copy_file(Example("hello.sb3"), dir.path / "hello.sb3");
    WriteText(dir.File("vozur-test.toml"), "program = \"hello.sb3\"\n");
    std::set<std::string> all;
    for (int i = 0; i < 7; ++i) {
        std::string name = dir.File("s" + std::to_string(i) + ".script");
        WriteText(name, "expect Hello, terminal\nexpect-end\n");
        all.insert(name);
    }
    for (bool timed : {false, true}) {
        std::vector<std::string> timing;
        if (timed) {
            // s3 takes as long as all the others together.
            std::string text;
            for (const std::string& name : all)
                text += (name.find("s3.") != std::string::npos ? "6.0 " : "1.0 ") + name + "\n";
            WriteText(dir.File("timing.txt"), text);
            timing = {"--timing", dir.File("timing.txt"), "--save-timing", dir.File("saved.txt")};
        }
        std::vector<std::set<std::string>> shards;
        for (const char* shard : {"1/2", "2/2"}) {
            std::vector<std::string> args = {"test", "-j", "2", "--shard", shard};
            args.insert(args.end(), timing.begin(), timing.end());
            args.push_back(dir.path.string());
            CommandResult run = RunVozur(args);
            EXPECT_EQ(run.status, 0) << run.out;
            shards.push_back(Passed(run.out));
        }
        std::set<std::string> both = shards[0];
        both.insert(shards[1].begin(), shards[1].end());
        EXPECT_EQ(both, all) << (timed ? "timed" : "by name");
        EXPECT_EQ(shards[0].size() + shards[1].size(), all.size()) << "no session ran twice";
        if (timed) {
            EXPECT_EQ(shards[0], std::set<std::string>{dir.File("s3.script")});
        }
    }
    // Each shard's durations were saved, for the next run to balance by.
    std::vector<std::string> saved = Lines(ReadText(dir.File("saved.txt")));
    EXPECT_EQ(saved.size(), all.size());
}

// A session compared with checked-in files: a missing expected file fails and says how to make it,
// --update writes it, and a change then shows where the texts part.
TEST(VozurTest, ComparedFilesAreCheckedAndReRecordedOnPurpose) {
    TempDir dir;
    fs::copy_file(Example("logrecord.sb3"), dir.path / "logrecord.sb3");
    fs::copy_file(fs::path(VOZUR_SOURCE_DIR) / "examples" / "logrecord.script", dir.path / "logrecord.script");
    // The session starts from a copy of a terminal folder: what it writes never reaches the folder.
    fs::create_directories(dir.path / "base" / "2");
    WriteText(dir.File("base/2/note.txt"), "kept\n");
    WriteText(dir.File("vozur-test.toml"),
              "[logrecord]\nterminal = \"base\"\nlog = \"expected/session.log\"\n[logrecord.files]\n"
              "\"2:scans.log\" = \"expected/scans.log\"\n\"2:note.txt\" = \"base/2/note.txt\"\n");
    std::string artifacts = dir.File("artefacts");
    CommandResult missing = RunVozur({"test", "--artifacts", artifacts, dir.path.string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("expected/session.log: no such expected file (vozur test --update writes it)"),
              std::string::npos) << missing.out;

    CommandResult update = RunVozur({"test", "--update", dir.path.string()});
    EXPECT_EQ(update.status, 0) << update.out;
    EXPECT_NE(update.out.find("updated " + dir.File("expected/scans.log")), std::string::npos) << update.out;
    EXPECT_EQ(ReadText(dir.File("expected/scans.log")),
              "20260101,0900,00,00001,VOZUR-42,5\r\n20260101,0900,00,00001,ABC-123,1\r\n");
    // The example keeps its log as `--log -` wrote it, the closing line after the log's own.
    std::string log = ReadText(std::string(VOZUR_SOURCE_DIR) + "/examples/logrecord.log");
    EXPECT_EQ(ReadText(dir.File("expected/session.log")) + "vozur run: session ended after 1 run", log.substr(0, log.rfind(":")));

    CommandResult same = RunVozur({"test", dir.path.string()});
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_FALSE(fs::exists(dir.path / "base" / "2" / "scans.log"));

    WriteText(dir.File("expected/scans.log"), "20260101,0900,00,00001,VOZUR-42,5\r\nsomething else\r\n");
    CommandResult changed = RunVozur({"test", "--artifacts", artifacts, dir.path.string()});
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.out.find("2:scans.log differs from " + dir.File("expected/scans.log") +
                               ": line 2: expected \"something else\r\", seen \"20260101,0900,00,00001,ABC-123,1\r\""),
              std::string::npos)
        << changed.out;
}

// A session typed at the console, recorded, replays as a test to the same end: the same screen.
TEST(VozurTest, ARecordedSessionReplaysToTheSameEnd) {
    TempDir dir;
    std::string recorded = dir.File("menu.script");
    CommandResult record = RunVozur({"run", "--record", recorded, "--screen-text", Example("menu.sb3").string()},
                                    "choose 2\nanswer yes\nkey ENT\n");
    ASSERT_EQ(record.status, 0) << record.err;
    std::string script = ReadText(recorded);
    // The checks come before the step that answers what they check, in the order of the session.
    size_t at = 0;
    for (const char* line : {"# vozur-test: program=", "expect Main menu\n", "expect 1 Receive\n", "choose 2\n",
                             "expect Start task 2?\n", "answer yes\n", "key ENT\nexpect Task 2 ended with ENT\nexpect-end\n"}) {
        at = script.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << script;
    }

    CommandResult replay = RunVozur({"run", "--script", recorded, "--screen-text", Example("menu.sb3").string()});
    EXPECT_EQ(replay.status, 0) << replay.err;
    auto screen = [](const std::string& out) { return out.substr(out.find("--- screen ---")); };
    EXPECT_EQ(screen(replay.out), screen(record.out));
    CommandResult asTest = RunVozur({"test", recorded});
    EXPECT_EQ(asTest.status, 0) << asTest.out;

    // Time passed on the virtual clock is a step of the recording too: without it the timers example
    // would not have counted to what the event tells it.
    std::string timers = dir.File("timers.script");
    CommandResult clock = RunVozur({"run", "--record", timers, Example("timers.sb3").string()},
                                   "wait 10min\nevent 999 999 2013\n");
    ASSERT_EQ(clock.status, 0) << clock.err;
    EXPECT_NE(ReadText(timers).find("wait 10min\nevent 999 999 2013\n"), std::string::npos);
    CommandResult again = RunVozur({"test", timers});
    EXPECT_EQ(again.status, 0) << again.out;
}

// A script is bytes: an expectation holding a control character and a byte that is not UTF-8 comes
// back in the failure's text, and the report must still be XML a parser reads.
TEST(VozurTest, TheReportStaysReadableWhateverTheOutputHolds) {
    TempDir dir;
    fs::copy_file(Example("menu.sb3"), dir.path / "odd.sb3");
    WriteText(dir.File("odd.script"), "expect Main\x01menu \xff\xfe<&>\n");
    std::string junit = dir.File("results.xml");
    CommandResult run = RunVozur({"test", "--junit", junit, "--artifacts", dir.File("out"), dir.File("odd.script")});
    EXPECT_EQ(run.status, 1) << run.out;
    CommandResult checked =
        RunTool({"python3", std::string(VOZUR_SOURCE_DIR) + "/tests/support/check-junit.py", junit}, dir.path);
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_NE(checked.out.find("expected \"Main?menu \xEF\xBF\xBD\xEF\xBF\xBD<&>\" to be shown"), std::string::npos)
        << checked.out;
}
