// The debugging example end to end, as CI keeps it: `vozur debug` plays examples/debug/average.debug
// against the example program, on a terminal it starts itself, and against `vozur run --debug`
// started apart with its debug port on a loopback socket or on a pseudo-terminal.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Example programs are taken from the build tree, one level above VOZUR_BIN_DIR, so
// Built("average.sb3") gives <bin>/../examples/average.sb3. The debug script, by contrast, comes
// from the source tree through Script().
fs::path Built(const std::string& name) {
    return fs::path(VOZUR_BIN_DIR) / ".." / "examples" / name;
}
std::string Script() {
    return (fs::path(VOZUR_SOURCE_DIR) / "examples" / "debug" / "average.debug").string();
}

// `vozur run` in the background, its standard error in a file.
class BackgroundRun {
  public:
    // The parent only records the child's pid and returns at once. The child points standard input
    // and output at /dev/null and standard error at the truncated `errors` file, then execs the
    // vozur binary with `args` after it. If execv returns, _exit(127) ends the child without
    // running atexit handlers or flushing stdio buffers inherited from the test process.
    BackgroundRun(const std::vector<std::string>& args, const fs::path& errors) {
        pid_ = fork();
        if (pid_ == 0) {
            int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int nothing = open("/dev/null", O_RDWR);
            dup2(nothing, STDIN_FILENO);
            dup2(nothing, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            std::vector<std::string> all = {(fs::path(VOZUR_BIN_DIR) / "vozur").string()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            // The char pointers point into the strings of `all`, which stay alive until execv
            // replaces the process image.
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // While pid_ is positive the child has not been reaped. It is killed and waited for here, so
    // no process outlives the test, even after a failed ASSERT. A failed fork leaves pid_ at -1,
    // and a successful Wait leaves it at 0, so both skip this.
    ~BackgroundRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status once it ended by itself (within 20 s), or -1.
    int Wait() {
        // Polls waitpid without blocking every 10 ms, 2000 times, which is about 20 s. An end by a
        // signal also gives -1. On timeout pid_ is kept, so the destructor still kills the child.
        int status = 0;
        for (int i = 0; i < 2000; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Marks the child as reaped, so the destructor never signals a pid that may since
                // have been reused.
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
};

// Waits (up to 20 s) for a line of the file that starts with `lead`; the rest of that line.
std::string AwaitLine(const fs::path& file, const std::string& lead) {
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(lead, 0) == 0) return line.substr(lead.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

void ExpectTheSessionOfTheExample(const CommandResult& debug) {
    EXPECT_EQ(debug.status, 0) << debug.out << debug.err;
    // find only checks that each line appears somewhere in the standard output, not their order.
    for (const char* line : {"stopped at breakpoint, average.s:19", "count = 4", "label = \"mean\"",
                             "stopped at average.s:20", "total = 10", "the program ended"})
        EXPECT_NE(debug.out.find(line), std::string::npos) << line << "\n" << debug.out;
}

} // namespace

TEST(DebugSession, ExampleScriptOnATerminalDebugStartsItself) {
    // Here `vozur debug` starts the terminal itself. What that terminal writes reaches debug's
    // standard error with the prefix "terminal: ".
    CommandResult debug = RunVozur({"debug", "--script", Script(), Built("average.sb3").string()});
    ExpectTheSessionOfTheExample(debug);
    // The terminal said where its debugger listens, and that it listens on loopback only; the box the
    // program showed carries the changed label.
    EXPECT_NE(debug.err.find("terminal: vozur run: port 1 listens on 127.0.0.1:"), std::string::npos) << debug.err;
    EXPECT_NE(debug.err.find("(loopback only)"), std::string::npos) << debug.err;
    EXPECT_NE(debug.err.find("terminal: mean: 2.5"), std::string::npos) << debug.err;
}

TEST(DebugSession, ExampleScriptOverAListeningSocketAndAPseudoTerminal) {
    // Port 0 on loopback lets the system pick a free port, so the address can only be learned from
    // run's standard error. Each endpoint gets a fresh TempDir, so the errors file and the
    // terminal directory never carry over from the previous pass.
    for (std::string endpoint : {"tcp-listen:127.0.0.1:0", "pty"}) {
        TempDir dir;
        fs::path errors = dir.path / "run.err";
        BackgroundRun run({"run", "--debug", "--port", "1=" + endpoint, "--terminal", (dir.path / "t").string(),
                           "--peer-wait", "30", "--timeout", "60", Built("average.sb3").string()},
                          errors);
        std::string address;
        if (endpoint == "pty") {
            std::string where = AwaitLine(errors, "vozur run: port 1 is the pseudo-terminal ");
            // Only the text before the first space is the address, the port for the socket or the
            // device path for the pty.
            address = where.substr(0, where.find(' '));
            EXPECT_EQ(fs::path(address), dir.path / "t" / "ports" / "1");
        } else {
            std::string where = AwaitLine(errors, "vozur run: port 1 listens on ");
            address = where.substr(0, where.find(' '));
        }
        // ASSERT leaves the test at once; the BackgroundRun destructor then kills the waiting run.
        ASSERT_FALSE(address.empty()) << endpoint << ": " << ReadText(errors.string());
        // Connected to a program started apart, debug is also given the listing average.map, while
        // the test above passed only the .sb3.
        CommandResult debug = RunVozur({"debug", "--connect", address, "--listing", Built("average.map").string(),
                                        "--script", Script()});
        ExpectTheSessionOfTheExample(debug);
        // The run must end by itself with status 0 once the scripted session is over, within
        // Wait's 20 s.
        EXPECT_EQ(run.Wait(), 0) << endpoint << ": " << ReadText(errors.string());
    }
}

TEST(DebugSession, ExpectationNotMetFailsTheScript) {
    TempDir dir;
    // The script continues without setting a breakpoint, so the program runs to its end and the
    // expectation that follows cannot be met.
    WriteText(dir.File("wrong.debug"), "continue\nexpect stopped at breakpoint\n");
    CommandResult debug = RunVozur({"debug", "--script", dir.File("wrong.debug"), Built("average.sb3").string()});
    EXPECT_EQ(debug.status, 4) << debug.out << debug.err;
    EXPECT_NE(debug.err.find("expected 'stopped at breakpoint'"), std::string::npos) << debug.err;
    EXPECT_NE(debug.out.find("the program ended"), std::string::npos) << debug.out;
}

TEST(DebugSession, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"debug"}, {"debug", "a.sb3", "--connect", "127.0.0.1:1"}, {"debug", "--wait", "0", "a.sb3"}, {"debug", "--bogus"}};
    for (const std::vector<std::string>& args : cases) {
        CommandResult debug = RunVozur(args);
        EXPECT_EQ(debug.status, 64) << args.back();
    }
    std::string program = Built("average.sb3").string();
    // An unknown endpoint kind is refused with usage status 64, and the message names the
    // offending option.
    CommandResult run = RunVozur({"run", "--port", "1=serial", program});
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find("--port 1=serial"), std::string::npos) << run.err;
    // A port number of 17, even with a known kind, is also refused.
    run = RunVozur({"run", "--port", "17=pty", program});
    EXPECT_EQ(run.status, 64);
}
