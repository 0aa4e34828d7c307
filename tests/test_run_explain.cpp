// End-to-end runs of `vozur run` for what it explains on standard error: the decoded line after an
// exception box, the error loop, a refused program file, a kept terminal's leftovers, and the
// removal of a temporary terminal when the run is stopped by a signal.
#include "ProgramFile.h"
#include "TestFiles.h"
#include "host/Messages.h"
#include "platform/emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Assembles dir/NAME.s into dir/NAME.sb3 with its listing map beside it, through the command line
// as a user would.
std::string Build(const TempDir& dir, const std::string& name, const std::string& source) {
    WriteText(dir.File(name + ".s"), source);
    CommandResult built = RunVozur(
        {"asm", dir.File(name + ".s"), "-o", dir.File(name + ".sb3"), "--listing", dir.File(name + ".map")});
    EXPECT_EQ(built.status, 0) << built.err;
    return dir.File(name + ".sb3");
}

// The expected text with the source file's path for each '@'.
std::string WithSource(std::string text, const std::string& path) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size()))
        text.replace(at, 1, path);
    return text;
}

} // namespace

TEST(VozurRunExplains, TheExceptionBoxInOneLineAfterIt) {
    struct Case {
        const char* name;
        const char* source;
        const char* box; // what the terminal shows, unchanged
        const char* line;
    };
    const Case cases[] = {
        // A fatal error two calls deep: the calls in progress, innermost first, with source lines.
        {"fatal",
         ".module Main\n    CALL outer\n    RET 0\nouter:\n    CALL inner\n    RET 0\ninner:\n"
         "    POPN 9\n    RET 0\n",
         "RR_SYSTEMEX:\n62,32,",
         "vozur run: fatal error 62 (too few values on the stack: an instruction popped below the globals) "
         "in module \"Main\" at pc 32 (@:8): POPN 9. Called from pc 16 (@:5), from pc 0 (@:2).\n"},
        // Division by zero in a function, left pending to the end: the handler ONERROR set in the caller
        // runs its RET first in the function's frame, then again at the top level.
        {"pending",
         ".module Main\n    ONERROR fail\n    CALL divide\n    RET 0\ndivide:\n    PUSHNUM 1\n"
         "    PUSHNUM 0\n    OP2 DIV\n    RET 0\nfail:\n    RET 0\n",
         "\n1,48,",
         "vozur run: error 1 (division or remainder by zero) in module \"Main\" at pc 48 (@:8): OP2 6 ; "
         "divide. "
         "It was still pending when the program ended (no CLEARERR); the RETs executed meanwhile, innermost "
         "first: pc 64 (@:11), pc 64 (@:11).\n"},
        // A class member that fails: named by the instruction, its detail code read.
        {"member",
         ".module Main\n    ONERROR fail\n    PUSHSTR \"abc\"\n    SETS Vibration.onTime\n    RET 0\n"
         "fail:\n    RET 0\n",
         "\n3100,16,",
         "vozur run: error 3100 (Vibration.onTime failed) in module "
         "\"Main\" at "
         "pc 16 (@:4): SETS Vibration.onTime. The member reported 7: a text that is not a number was used as "
         "one, "
         "or the number overflows. It was still pending"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string program = Build(dir, "p", c.source);
        CommandResult run = RunVozur({"run", program});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out.rfind("--- message box ---\n", 0), 0u) << c.name << "\n" << run.out;
        EXPECT_NE(run.out.find(c.box), std::string::npos) << c.name << "\n" << run.out;
        EXPECT_EQ(run.err.rfind(WithSource(c.line, dir.File("p.s")), 0), 0u) << c.name << "\n" << run.err;
        // Without a listing map the line names no source.
        fs::remove(dir.File("p.map"));
        CommandResult bare = RunVozur({"run", program});
        EXPECT_EQ(bare.out, run.out) << c.name;
        EXPECT_EQ(bare.err.find("p.s:"), std::string::npos) << c.name << "\n" << bare.err;
    }
}

TEST(VozurRunExplains, ABoxIsNeverChangedByTheExplanation) {
    // The same expectation as before the explanations existed: the box alone on stdout.
    TempDir dir;
    std::string program =
        Build(dir, "p",
              ".module Main\n.global list\n    ONERROR fail\n    DIM global, list, 2\n"
              "    PUSHNUM 5\n    LDELEM global, list\n    RET 0\nfail:\n    POPN 1\n    RET 0\n");
    CommandResult run = RunVozur({"run", program});
    std::string heading = *zivov::Cp932ToUtf8(kMsgExceptionHeading);
    heading = heading.substr(0, heading.find(':') + 2);
    EXPECT_EQ(run.out, "--- message box ---\n" + heading + "8,32,3,0\n0,0\n");
    EXPECT_NE(run.err.find("error 8 (index outside the array"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("LDELEM global, g0"), std::string::npos) << run.err;
}

TEST(VozurRunExplains, AnErrorLoopOnceAndAgainInTheTimeLimitSummary) {
    TempDir dir;
    std::string program =
        Build(dir, "p", ".module Main\n    PUSHNUM 1\n    PUSHNUM 0\n    OP2 DIV\n    RET 0\n");
    CommandResult run = RunVozur({"run", "--timeout", "1", program});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    const std::string notice =
        WithSource("error 1 (division or remainder by zero) in module \"Main\" at pc 24 (@:4): "
                   "OP2 6 ; divide. No ONERROR handler is set, so the module starts again "
                   "at offset 0 with the error still pending and raises it again",
                   dir.File("p.s"));
    EXPECT_EQ(run.err.rfind("vozur run: " + notice, 0), 0u) << run.err;
    EXPECT_EQ(Count(run.err, notice), 2) << run.err; // once when it starts, once in the summary
    EXPECT_NE(run.err.find("time limit of 1 s reached: the terminal was switched off; the program was caught "
                           "in an error loop: " +
                           notice),
              std::string::npos)
        << run.err;

    // A handler set by ONERROR takes the error: no loop, no notice.
    std::string handled =
        Build(dir, "h",
              ".module Main\n    ONERROR done\n    PUSHNUM 1\n    PUSHNUM 0\n    OP2 DIV\ndone:\n"
              "    CLEARERR\n    RET 0\n");
    CommandResult fine = RunVozur({"run", "--timeout", "5", handled});
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.err.find("ONERROR"), std::string::npos) << fine.err;
}

TEST(VozurRunExplains, WhyAProgramFileWasRefused) {
    struct Case {
        const char* name;
        const char* source;
        void (*damage)(std::vector<uint8_t>&);
        const char* reason;
    };
    const Case cases[] = {
        {"checksum", ".module Main\n    RET 0\n", [](std::vector<uint8_t>& f) { f[80] ^= 0x11; },
         "1:W_Apl.sb3: bad checksum: the words XOR to 0xFFEE, not 0xFFFF"},
        {"magic", ".module Main\n    RET 0\n",
         [](std::vector<uint8_t>& f) {
             f[0] = 'X';
             RebalanceChecksum(f);
         },
         "1:W_Apl.sb3: bad magic: not a program file"},
        {"missing module",
         ".module Main\n    PUSHFALSE\n    PUSHFALSE\n    PUSHFALSE\n    PUSHFALSE\n"
         "    PUSHSTR \"Nope\"\n    CALLS5 System.Load\n    RET 0\n",
         nullptr, "1:W_Apl.sb3: no module \"Nope\" in its module table (it holds \"Main\")"},
        {"image version",
         ".module Main\n.image 57 4c 00 02 1c 00 00 00 00 00 00 00 1c 00 00 00\n"
         ".image 00 00 00 00 1c 00 00 00 00 00 00 00\n",
         nullptr, "1:W_Apl.sb3: module \"Main\": its image is version 512; the machine runs 768"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<uint8_t> file = AssembleText(c.source);
        if (c.damage) c.damage(file);
        std::string program = dir.File("p.sb3");
        vozur::WriteWholeFile(program, file);
        // "yes" to the delete prompt: the reason is found before the terminal deletes the file. A
        // missing module is no damage to the file, so nothing asks to delete it.
        bool prompted = std::string(c.name) != "missing module";
        CommandResult run =
            prompted ? RunVozur({"run", "--answer", "yes", program}) : RunVozur({"run", program});
        EXPECT_EQ(run.status, 2) << c.name;
        // The terminal's own messages come first and unchanged; the reason closes the summary.
        EXPECT_EQ(run.out.rfind("--- message box ---\n", 0), 0u) << c.name;
        EXPECT_NE(
            run.err.find("the program file was missing, damaged or invalid: " + std::string(c.reason) + "\n"),
            std::string::npos)
            << c.name << "\n"
            << run.err;
    }
}

TEST(VozurRunExplains, AKeptTerminalsLeftoverOnDriveOne) {
    TempDir dir;
    std::string first = Build(dir, "first", ".module Main\n    RET 0\n");
    std::string second = Build(dir, "second", ".module Main\n    POPN 5\n    RET 0\n"); // fatal: status 1
    std::string terminal = dir.File("terminal");

    // Installed on drive 1 by an earlier run: a later --drive 2 takes it away and runs its program.
    EXPECT_EQ(RunVozur({"run", "--terminal", terminal, first}).status, 0);
    ASSERT_TRUE(fs::exists(fs::path(terminal) / "1" / "W_Apl.sb3"));
    CommandResult replaced = RunVozur({"run", "--terminal", terminal, "--drive", "2", second});
    EXPECT_EQ(replaced.status, 1) << replaced.err;
    EXPECT_NE(replaced.err.find("vozur run: removed 1:W_Apl.sb3"), std::string::npos) << replaced.err;
    EXPECT_FALSE(fs::exists(fs::path(terminal) / "1" / "W_Apl.sb3"));

    // A drive-1 file vozur did not put there (or that changed since) stays, and is pointed out.
    vozur::WriteWholeFile((fs::path(terminal) / "1" / "w_apl.SB3").string(), vozur::ReadWholeFile(first));
    CommandResult shadowed = RunVozur({"run", "--terminal", terminal, "--drive", "2", second});
    EXPECT_EQ(shadowed.status, 0) << "the drive-1 program starts";
    EXPECT_NE(shadowed.err.find("will start instead of " + second), std::string::npos) << shadowed.err;
    EXPECT_TRUE(fs::exists(fs::path(terminal) / "1" / "w_apl.SB3"));

    // Installing on drive 1 replaces that file, whatever its case, instead of adding a second one.
    CommandResult installed = RunVozur({"run", "--terminal", terminal, second});
    EXPECT_EQ(installed.status, 1) << "the program given runs";
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(terminal) / "1"), fs::directory_iterator()), 1);
}

// Starts `vozur run program` with its temporary terminal under `tmp`, waits until `ready` (a path inside
// the terminal folder) exists there, then sends `signal`; true when the process ended by that signal.
// With `deadErrors`, standard error is a pipe whose reader has gone.
bool StopRunOnceReady(const fs::path& tmp, const std::string& program, const fs::path& ready, int signal,
                      bool deadErrors = false) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1), dup2(null, 2);
        int ends[2];
        if (deadErrors && pipe(ends) == 0) {
            close(ends[0]);
            dup2(ends[1], 2);
        }
        std::string vozur = std::string(VOZUR_BIN_DIR) + "/vozur";
        execl(vozur.c_str(), vozur.c_str(), "run", program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto started = [&] {
        for (const auto& entry : fs::directory_iterator(tmp))
            if (fs::exists(entry.path() / "terminal" / ready)) return true;
        return false;
    };
    for (int i = 0; i < 500 && !started(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(started()) << ready;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

TEST(VozurRunExplains, SigtermRemovesTheTemporaryTerminal) {
    const struct {
        int signal;
        bool deadErrors;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGPIPE, false},
                 {SIGTERM, true},  {SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.deadErrors ? ", standard error a dead pipe" : ""));
        TempDir dir;
        std::string program = Build(dir, "p", ".module Main\nspin:\n    JMP spin\n");
        fs::path tmp = fs::path(dir.path) / "tmp";
        fs::create_directories(tmp);
        // Wait until the terminal exists and the program spins, then stop vozur.
        EXPECT_TRUE(StopRunOnceReady(tmp, program, fs::path("1") / "W_Apl.sb3", c.signal, c.deadErrors));
        EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary terminal is left behind";
    }
}

// What the program wrote goes with the terminal too: folders inside folders, and files in them.
TEST(VozurRunExplains, AStopRemovesWhatTheProgramWrote) {
    TempDir dir;
    std::string program = Build(dir, "p", R"(.module Main
    PUSHSTR "2:a"
    CALLS1 FileSystem.CreateDirectory
    PUSHSTR "2:a/b"
    CALLS1 FileSystem.CreateDirectory
    PUSHSTR "2:a/b/c.txt"
    SETS File.name
    PUSHSTR "create"
    PUSHSTR "written"
    CALLS2 File.Puts
spin:
    JMP spin
)");
    fs::path tmp = fs::path(dir.path) / "tmp";
    fs::create_directories(tmp);
    EXPECT_TRUE(StopRunOnceReady(tmp, program, fs::path("2") / "a" / "b" / "c.txt", SIGTERM));
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(VozurRunExplains, AListingMapOfAnotherBuildNamesNoLines) {
    TempDir dir;
    std::string program = Build(dir, "p", ".module Main\n    POPN 9\n    RET 0\n");
    // Rebuilt without a new map: the old one beside it no longer fits.
    WriteText(dir.File("p.s"), ".module Main\n    PUSHTRUE\n    POPN 9\n    RET 0\n");
    ASSERT_EQ(RunVozur({"asm", dir.File("p.s"), "-o", program}).status, 0);
    CommandResult run = RunVozur({"run", program});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("vozur run: note: " + dir.File("p.map") + " was written for another build", 0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("at pc 4: POPN 9."), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("p.s:"), std::string::npos) << run.err;
}
