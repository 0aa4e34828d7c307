// vozur test: a folder of scripted sessions as a test suite. Each session runs as a child `vozur run`
// process on a terminal of its own, so that a program that crashes or hangs takes only its own session
// down; several run at once.
#include "Commands.h"
#include "Session.h"
#include "TestSuite.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vozur {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The short usage line that UsageError below hands to the shared usage-error reporter with each
// bad option.
const char* kTestUsageLine = "usage: vozur test [OPTIONS] [DIR|FILE.script...]";

// Printed whole to stdout when --help or -h is given, and TestCommand then returns 0.
const char* kTestUsage =
    "usage: vozur test [OPTIONS] [DIR|FILE.script...]\n"
    "\n"
    "Runs scripted sessions as a test suite: every *.script under each DIR (default: the current\n"
    "folder), or the scripts named. Each session is a 'vozur run --script' of its own, on a fresh\n"
    "temporary terminal (or a copy of the terminal folder it names), on the virtual clock; several\n"
    "run at once. A line per session says how it went; the last line is 'N passed, N failed' (and\n"
    "', N skipped').\n"
    "\n"
    "What a session runs, in the order later ones win: the keys at the top of vozur-test.toml beside\n"
    "the script (for every script of the folder); NAME.sb3 beside NAME.script; the table [NAME] of\n"
    "vozur-test.toml ([NAME.files]: files its terminal must hold at the end); the script's own line.\n"
    "  vozur-test.toml:\n"
    "        program = \"build/app.sb3\"        the program file\n"
    "        terminal = \"base\"                a terminal folder (drive folders 1, 2 ...) to copy\n"
    "        timeout = 30                     seconds before the session is switched off (default 60)\n"
    "        args = [\"--restarts\", \"1\"]       further 'vozur run' options\n"
    "        skip = \"why\"                     do not run it, and say why\n"
    "        log = \"menu.log\"                 the session log must be this file's text\n"
    "        screenshot = \"end.png\"           the screen at the end must be this picture\n"
    "        [NAME.files]\n"
    "        \"2:STOCK.LOG\" = \"expected/STOCK.LOG\"\n"
    "  a comment line before the script's first step, with the same keys:\n"
    "        # vozur-test: program=../build/app.sb3 timeout=10 args=\"--restarts 1\"\n"
    "Paths are relative to the file that names them. The session runs in the script's folder. A\n"
    "script of a folder that names no program is skipped; one named on the command line fails.\n"
    "\n"
    "options:\n"
    "  -j N                run N sessions at once (default: the number of processors)\n"
    "  --timeout SECONDS   the time limit of a session that sets none (default 60)\n"
    "  --junit FILE        write the results as JUnit XML (one testcase per session)\n"
    "  --artifacts DIR     where a failed session leaves what explains it (default\n"
    "                      vozur-test-output): the session log, the program's output, the screen\n"
    "                      when it failed (screen.png, screen.txt), the error line, the files that\n"
    "                      differ from the expected ones\n"
    "  --shard I/N         run only share I of N (1 <= I <= N): every machine of a CI matrix given\n"
    "                      the same sessions makes the same split, and together they run each once\n"
    "  --timing FILE       balance the shards by the sessions' durations in FILE (one 'SECONDS NAME'\n"
    "                      a line, as --save-timing writes them)\n"
    "  --save-timing FILE  write the durations of this run's sessions into FILE (kept for the others)\n"
    "  --update            write the session logs, screens and files that sessions are compared with\n"
    "                      from what they are now, instead of comparing (a session that fails its\n"
    "                      own steps updates nothing); look at the difference before committing it\n"
    "  --help              this text\n"
    "\n"
    "exit status: 0 every session passed (or was skipped); 1 a session failed; 2 the suite could not\n"
    "be read (a path or vozur-test.toml); 64 a usage error.\n";

// Filled by ParseTestOptions. jobs 0 means not given and becomes the processor count there.
// shardCount 0 means no --shard, and TestCommand then runs every session. timeoutSeconds is used
// only for sessions whose own timeoutSeconds is 0.
struct TestOptions {
    std::vector<std::string> paths;
    int jobs = 0;
    int timeoutSeconds = 60;
    std::string junit;
    fs::path artifacts = "vozur-test-output";
    int shardIndex = 0, shardCount = 0;
    std::string timing, saveTiming;
    bool update = false;
};

// Passes the command name "test" and the short usage line to the shared reporter, and returns the
// exit status that reporter gives.
int UsageError(const std::string& message) {
    return vozur::UsageError("test", message, kTestUsageLine);
}

// The whole text must be one base-10 number in [low, high]. Null, empty, trailing characters or an
// out-of-range value (errno set by strtol) give nullopt. For example, "8x" stops at 'x' and fails,
// and "0" with low 1 fails.
std::optional<int> Number(const char* text, int low, int high) {
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (*end || errno || value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

// 0 when the options are good, else the exit status to leave with; -1 for --help.
int ParseTestOptions(int argc, char** argv, TestOptions& options) {
    // Each argument is read in turn. An option that takes a value moves i past it through the
    // value lambda, so the value is never read again as a path or option.
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the current option's value by advancing i. At the end of the
        // list it returns nullptr, and the option's own check then reports the missing value.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") return -1;
        // Both "-j 8" and "-j8" are accepted. For "-j8" the digits after "-j" are parsed and no
        // further argument is used, and "-jx" fails as a bad count rather than as an unknown
        // option.
        if (arg == "-j" || (arg.rfind("-j", 0) == 0 && arg.size() > 2)) {
            std::optional<int> jobs = Number(arg.size() > 2 ? arg.c_str() + 2 : value(), 1, 1024);
            if (!jobs) return UsageError("-j takes a number of sessions from 1 to 1024");
            options.jobs = *jobs;
        } else if (arg == "--timeout") {
            std::optional<int> seconds = Number(value(), 1, 1000000);
            if (!seconds) return UsageError("--timeout takes a number of seconds from 1 to 1000000");
            options.timeoutSeconds = *seconds;
        } else if (arg == "--junit") {
            const char* v = value();
            if (!v || !*v) return UsageError("--junit takes a file to write");
            options.junit = v;
        } else if (arg == "--artifacts") {
            const char* v = value();
            if (!v || !*v) return UsageError("--artifacts takes a folder");
            options.artifacts = v;
        } else if (arg == "--shard") {
            const char* v = value();
            const char* slash = v ? std::strchr(v, '/') : nullptr;
            // For "2/4" the count is read from after the slash and the index from before it, and
            // both must be in 1..100000. "2" has no slash and fails. "2/4/5" fails because "4/5"
            // has trailing characters, and "3/2" fails the index check.
            std::optional<int> count = slash ? Number(slash + 1, 1, 100000) : std::nullopt;
            std::optional<int> index = slash ? Number(std::string(v, slash).c_str(), 1, 100000) : std::nullopt;
            if (!count || !index || *index > *count) return UsageError("--shard takes I/N, 1 <= I <= N (2/4)");
            options.shardIndex = *index;
            options.shardCount = *count;
        } else if (arg == "--timing") {
            const char* v = value();
            if (!v || !*v) return UsageError("--timing takes a file");
            options.timing = v;
        } else if (arg == "--save-timing") {
            const char* v = value();
            if (!v || !*v) return UsageError("--save-timing takes a file");
            options.saveTiming = v;
        } else if (arg == "--update") {
            options.update = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            options.paths.push_back(arg);
        }
    }
    // With no paths given, the current folder is searched.
    if (options.paths.empty()) options.paths.push_back(".");
    // hardware_concurrency may report 0 when it cannot tell, so at least one session always runs
    // at a time.
    if (options.jobs == 0) options.jobs = std::max(1u, std::thread::hardware_concurrency());
    return 0;
}

// ---- how a session went ----

enum class Outcome { Passed, Failed, Error, Skipped };

// One per session, at the same index as in sessions. It is filled either when a session cannot be
// started or when its child ends, then printed by finish and written by WriteJUnit. An untouched
// one stays Skipped with an empty message.
struct Result {
    Outcome outcome = Outcome::Skipped;
    std::string kind;    // "script failed", "program error", "time limit" ...
    std::string message; // one line: the failing step with file:line and what was expected and seen
    std::string detail;  // further lines: the output's last lines, the error line, what was compared
    std::string output;  // what the session printed
    double seconds = 0;
    std::vector<std::string> updated; // expected files written by --update
    std::string artifacts;            // where its artefacts went
};

// Returns the file's bytes unchanged. Nothing is reported on failure: a missing or unreadable file
// reads as empty text.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders first, ignoring errors there because the open then fails instead.
// Truncates the file, and returns whether all bytes were flushed.
bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::error_code ignored;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

// Splits on '\n', and getline drops a final newline, so "a\nb\n" and "a\nb" both give two lines. A
// '\r' stays at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Compares at most text.size() characters, so a text shorter than head never matches.
bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

// Where two texts part: "line N: expected "..." but seen "..."".
std::string FirstDifference(const std::string& expected, const std::string& seen) {
    std::vector<std::string> want = Lines(expected), got = Lines(seen);
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        if (i < want.size() && i < got.size() && want[i] == got[i]) continue;
        std::string line = "line " + std::to_string(i + 1) + ": expected ";
        line += i < want.size() ? "\"" + want[i] + "\"" : "the end of the text";
        line += ", seen ";
        line += i < got.size() ? "\"" + got[i] + "\"" : "the end of the text";
        return line;
    }
    // Reached only when every line matches, so the texts differ just in a trailing newline, as
    // "a\n" against "a".
    return "the line ends differ";
}

// The line of the session's output that says why it failed, for each way `vozur run` ends.
void Explain(int status, const TestSession& session, Result& result) {
    // One pass over the output. ended keeps the last "session ended" line because later ones
    // overwrite it; error keeps only the first error or fatal line.
    std::vector<std::string> lines = Lines(result.output);
    std::string scriptName = session.script.filename().string();
    std::string ended, error;
    for (const std::string& line : lines) {
        if (StartsWith(line, "vozur run: session ended")) ended = line;
        else if (error.empty() && (StartsWith(line, "vozur run: error ") || StartsWith(line, "vozur run: fatal")))
            error = line;
    }
    // Each exit status known here sets an outcome and kind. Script failure and running out of
    // steps are Failed; the others are Error, and an unknown status (or -1 for a child killed by a
    // signal) is "crashed".
    switch (status) {
    case kExitScriptFailed: {
        result.outcome = Outcome::Failed;
        result.kind = "script failed";
        // The failing step's line names the script as the session was given it: shown as the suite
        // names it, from wherever the suite was started.
        // What was shown may take several lines: they go on until the closing line.
        fs::path shown = fs::path(session.name).parent_path();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!StartsWith(lines[i], scriptName + ":")) continue;
            result.message = (shown / scriptName).string() + lines[i].substr(scriptName.size());
            result.detail.clear();
            // The lines after the failing step, up to the "session ended" line, make up the
            // detail.
            for (size_t j = i + 1; j < lines.size() && !StartsWith(lines[j], "vozur run: session ended"); ++j)
                result.detail += lines[j] + "\n";
        }
        break;
    }
    // The first error line is the message, unless a line names the signal the session died of;
    // then the kind becomes "crashed" and that line is the message.
    case kExitShown:
        result.outcome = Outcome::Error;
        result.kind = "program error";
        result.message = error;
        // The session's process itself died (the runtime crashed): vozur run says by which signal.
        for (const std::string& line : lines)
            if (StartsWith(line, "vozur run: the session ended with signal")) {
                result.kind = "crashed";
                result.message = line;
            }
        break;
    case kExitBadProgram:
        result.outcome = Outcome::Error;
        result.kind = "bad program";
        break;
    case kExitTimeLimit:
        result.outcome = Outcome::Error;
        result.kind = "time limit";
        for (const std::string& line : lines)
            if (StartsWith(line, "vozur run: time limit")) result.message = line;
        break;
    case kExitStepsRanOut:
        result.outcome = Outcome::Failed;
        result.kind = "steps ran out";
        break;
    default:
        result.outcome = Outcome::Error;
        result.kind = "crashed";
        break;
    }
    // When no case set a message, it falls back to the ended line, then the error line, then the
    // kind itself.
    if (result.message.empty()) result.message = !ended.empty() ? ended : !error.empty() ? error : result.kind;
    // The error and ended lines go into detail only when they are not already the message, so
    // neither is shown twice.
    if (!error.empty() && error != result.message) result.detail += error + "\n";
    if (!ended.empty() && ended != result.message) result.detail += ended + "\n";
}

// ---- running one session ----

struct Running {
    // index points into both sessions and results. pid is also the child's process group id,
    // because the child calls setpgid(0, 0). killed is set once the suite's own deadline passed
    // and the group was sent SIGKILL.
    size_t index;
    pid_t pid;
    Clock::time_point start, deadline;
    fs::path work;
    bool killed = false;
};

// The path of this executable as the /proc link gives it. On failure the path is empty, execv then
// fails and the child exits 127, which the suite reports as "not run".
fs::path Self() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

// The child: `vozur run` of the script, in its folder, its output in work/output.txt.
pid_t Launch(const TestSession& session, const fs::path& work, int timeout, const fs::path& self) {
    // Only the script's file name is given, since the child changes into the script's folder. The
    // log and the --save-on-failure output land in work, where Compare and KeepArtifacts look for
    // them.
    std::vector<std::string> args = {self.string(), "run", "--script", session.script.filename().string(),
                                     "--timeout", std::to_string(timeout), "--log", (work / "session.log").string(),
                                     "--save-on-failure", work.string()};
    // A terminal folder is passed only when the session copies one or checks files on it.
    // TestCommand prepares work/terminal for exactly these two cases before calling here.
    if (!session.terminal.empty() || !session.files.empty())
        args.insert(args.end(), {"--terminal", (work / "terminal").string()});
    if (!session.screenshot.empty()) args.insert(args.end(), {"--screenshot", (work / "end.png").string()});
    // The session's own options come after the built-in ones, and the program file goes last.
    args.insert(args.end(), session.args.begin(), session.args.end());
    args.push_back(session.program.string());
    // The pointers point into the strings of args, which stay alive until execv; the child gets
    // its own copy of both with fork.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string output = (work / "output.txt").string(), folder = session.script.parent_path().string();
    pid_t pid = fork();
    // The parent gets the child's pid, or -1 with errno set when fork fails; the caller checks for
    // that.
    if (pid != 0) return pid;
    // A group of its own: the whole session (vozur run keeps its terminal in a child) is stopped at once.
    setpgid(0, 0);
    // The parent blocked SIGCHLD, SIGINT, SIGTERM and SIGHUP before launching. A signal mask
    // carries over fork and exec, so it is cleared here and vozur run can be stopped by SIGTERM.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // output.txt is truncated for each session. O_CLOEXEC closes only these two descriptors at
    // exec, because the copies made by dup2 do not carry the flag.
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // 126 means the output file, /dev/null or the folder could not be set up, and 127 means execv
    // failed; TestCommand reports both as "not run".
    if (out < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
}

// Copies what explains a failure into the artefacts folder.
std::string KeepArtifacts(const TestSession& session, const fs::path& work, const Result& result,
                          const fs::path& root) {
    // '/' becomes '_' and leading '.' and '_' are dropped, so the folder stays directly under
    // root. For example, "./menus/stock.script" gives "._menus_stock.script" and then
    // "menus_stock.script", and "../x.script" gives "x.script".
    std::string folderName;
    for (char c : session.name)
        folderName += c == '/' ? '_' : c;
    while (!folderName.empty() && (folderName[0] == '.' || folderName[0] == '_'))
        folderName.erase(0, 1);
    fs::path folder = root / folderName;
    std::error_code error;
    // The folder left by an earlier failure of the same session is removed first, so no stale file
    // sits beside the new ones.
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    // Only the files this run actually wrote are copied; a copy error is ignored through the error
    // code.
    for (const char* name : {"session.log", "output.txt", "screen.png", "screen.txt", "end.png"})
        if (fs::exists(work / name, error)) fs::copy_file(work / name, folder / name, error);
    // seen holds the outputs that differed from their expected files, put there by Compare.
    if (fs::exists(work / "seen", error))
        fs::copy(work / "seen", folder / "seen", fs::copy_options::recursive, error);
    std::string lines = result.message + "\n" + result.detail;
    WriteFile(folder / "error.txt", lines);
    return folder.string();
}

// The checks against checked-in files, after the session's own steps passed; with --update the files
// are written instead.
void Compare(const TestSession& session, const fs::path& work, bool update, Result& result) {
    // text chooses how a difference is described: the first differing line, or just that the
    // pictures differ.
    struct Pair {
        std::string what;
        fs::path seen, expected;
        bool text;
    };
    std::vector<Pair> pairs;
    if (!session.log.empty()) pairs.push_back({"the session log", work / "session.log", session.log, true});
    if (!session.screenshot.empty()) pairs.push_back({"the screen at the end", work / "end.png", session.screenshot, false});
    for (const auto& [onTerminal, expected] : session.files)
        pairs.push_back({onTerminal, work / "terminal" / onTerminal.substr(0, 1) / onTerminal.substr(2), expected, true});
    std::error_code error;
    // Stops at the first pair that fails. When all pairs match, the result keeps the Passed set by
    // the caller.
    for (const Pair& pair : pairs) {
        // Output the session did not write is a failure in both modes, so --update never writes an
        // expected file from nothing.
        if (!fs::is_regular_file(pair.seen, error)) {
            result.outcome = Outcome::Failed;
            result.kind = "compared";
            result.message = pair.what + " was not written (expected like " + pair.expected.string() + ")";
            return;
        }
        std::string seen = ReadFile(pair.seen);
        if (update) {
            // With --update only an expected file that is missing or different is rewritten, so
            // updated lists just the files that changed.
            if (fs::exists(pair.expected, error) && ReadFile(pair.expected) == seen) continue;
            if (!WriteFile(pair.expected, seen)) {
                result.outcome = Outcome::Failed;
                result.kind = "compared";
                result.message = pair.expected.string() + ": cannot be written";
                return;
            }
            result.updated.push_back(pair.expected.string());
            continue;
        }
        if (!fs::exists(pair.expected, error)) {
            result.outcome = Outcome::Failed;
            result.kind = "compared";
            result.message = pair.expected.string() + ": no such expected file (vozur test --update writes it)";
            return;
        }
        std::string expected = ReadFile(pair.expected);
        if (expected == seen) continue;
        result.outcome = Outcome::Failed;
        result.kind = "compared";
        result.message = pair.what + " differs from " + pair.expected.string() + ": " +
                         (pair.text ? FirstDifference(expected, seen) : "the pictures are not the same");
        // The differing output is kept under work/seen, named like its expected file, so
        // KeepArtifacts can copy it before work is removed.
        fs::path kept = work / "seen" / pair.expected.filename();
        fs::create_directories(kept.parent_path(), error);
        fs::copy_file(pair.seen, kept, fs::copy_options::overwrite_existing, error);
        return;
    }
}

// ---- reports ----

std::string Seconds(double seconds) {
    // Two decimals and an 's', so 1.234 gives "1.23s". WriteJUnit cuts the 's' off again.
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs", seconds);
    return text;
}

// The text with each byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD: a
// program's output may hold anything, and one bad byte makes the whole report unreadable to a parser.
std::string ValidUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte: below 0x80 it is 1; C2..DF is 2 (C0 and C1 would be
        // overlong); E0..EF is 3; F0..F4 is 4. Continuation bytes and F5..FF give 0 and are
        // replaced.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 && c >= 0xC2 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E && c <= 0xF4 ? 4 : 0;
        bool good = length > 0 && i + length <= text.size();
        for (size_t k = 1; good && k < length; ++k)
            good = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // The second byte rules out what the lead byte alone allows. E0 needs at least A0, or the
        // sequence is overlong. ED must stay below A0, which excludes surrogates.
        if (good && length == 3) {
            unsigned char d = static_cast<unsigned char>(text[i + 1]);
            good = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0); // overlong, surrogates
        }
        // F0 needs at least 90, or the sequence is overlong, and F4 must stay below 90 to stay at
        // or under U+10FFFF.
        if (good && length == 4) {
            unsigned char d = static_cast<unsigned char>(text[i + 1]);
            good = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (!good) {
            out += "\xEF\xBF\xBD";
            // Only the bad lead byte is replaced, and the bytes after it are read again as starts
            // of their own. So "\xC3A" becomes U+FFFD followed by "A".
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// Used for both attribute values and element text, so all five XML specials are escaped. Bytes
// from 0x80 up pass unchanged, because ValidUtf8 has already made them well-formed.
std::string XmlText(const std::string& raw) {
    std::string out;
    std::string text = ValidUtf8(raw);
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // XML 1.0 has no way to write most control characters, even as references.
            if (c < 0x20 && c != '\n' && c != '\t' && c != '\r') out += "?";
            else out += static_cast<char>(c);
        }
    }
    return out;
}

bool WriteJUnit(const std::string& file, const std::vector<TestSession>& sessions, const std::vector<Result>& results,
                double total, std::string* error) {
    // Each comparison adds 0 or 1, so every result counts under exactly one of these or, when
    // Passed, under none.
    int failures = 0, errors = 0, skipped = 0;
    for (const Result& r : results) {
        failures += r.outcome == Outcome::Failed;
        errors += r.outcome == Outcome::Error;
        skipped += r.outcome == Outcome::Skipped;
    }
    char stamp[32];
    std::time_t now = std::time(nullptr);
    // The timestamp is UTC, without a zone suffix.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", std::gmtime(&now));
    std::string counts = " tests=\"" + std::to_string(results.size()) + "\" failures=\"" + std::to_string(failures) +
                         "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" + std::to_string(skipped) +
                         "\" time=\"" + Seconds(total).substr(0, Seconds(total).size() - 1) + "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"vozur test\"" + counts + ">\n";
    // If gethostname fails, "localhost" stays. Passing one byte less than the buffer keeps its
    // zeroed last byte, so a truncated name is still terminated.
    char host[256] = "localhost";
    gethostname(host, sizeof host - 1);
    xml += "  <testsuite name=\"vozur test\"" + counts + " timestamp=\"" + stamp + "\" hostname=\"" + XmlText(host) +
           "\">\n";
    for (size_t i = 0; i < results.size(); ++i) {
        const TestSession& s = sessions[i];
        const Result& r = results[i];
        // The folder part of the session name serves as the class, and "." is used for a script at
        // the top of the suite.
        std::string classname = fs::path(s.name).parent_path().string();
        std::string seconds = Seconds(r.seconds);
        xml += "    <testcase name=\"" + XmlText(s.name) + "\" classname=\"" +
               XmlText(classname.empty() ? "." : classname) + "\" file=\"" + XmlText(s.name) + "\" time=\"" +
               seconds.substr(0, seconds.size() - 1) + "\"";
        // A passed case is one empty element. A skipped case gets <skipped>, and a failed or
        // erroneous case gets <failure> or <error> with the detail and the session's whole output.
        if (r.outcome == Outcome::Passed) {
            xml += "/>\n";
            continue;
        }
        xml += ">\n";
        if (r.outcome == Outcome::Skipped) {
            xml += "      <skipped message=\"" + XmlText(r.message) + "\"/>\n";
        } else {
            const char* element = r.outcome == Outcome::Failed ? "failure" : "error";
            xml += std::string("      <") + element + " message=\"" + XmlText(r.message) + "\" type=\"" +
                   XmlText(r.kind) + "\">" + XmlText(r.message + "\n" + r.detail) + "</" + element + ">\n";
            xml += "      <system-out>" + XmlText(r.output) + "</system-out>\n";
        }
        xml += "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    if (!WriteFile(file, xml)) {
        *error = file + ": cannot be written";
        return false;
    }
    return true;
}

// Set once SIGINT, SIGTERM or SIGHUP has been taken by the loop. Then no further session is
// launched, and the exit status becomes 130.
volatile std::sig_atomic_t gStopped = 0;

} // namespace

int TestCommand(int argc, char** argv) {
    TestOptions options;
    // -1 means help was asked for, and the help is printed with status 0; any other nonzero value
    // is already the exit status of a usage error.
    if (int status = ParseTestOptions(argc, argv, options)) {
        if (status != -1) return status;
        std::fputs(kTestUsage, stdout);
        return 0;
    }
    std::vector<TestSession> all;
    std::string error;
    if (!FindSessions(options.paths, all, &error)) {
        std::fprintf(stderr, "vozur test: %s\n", error.c_str());
        return 2;
    }
    if (all.empty()) {
        std::fprintf(stderr, "vozur test: no session scripts (*.script) found\n");
        return 2;
    }
    // Known durations are attached to all sessions before the split is made. A session missing
    // from the file keeps its default.
    if (!options.timing.empty()) {
        std::map<std::string, double> timings = ReadTimings(options.timing);
        for (TestSession& s : all)
            if (auto known = timings.find(s.name); known != timings.end()) s.knownSeconds = known->second;
    }
    // Without --shard, every session found runs.
    std::vector<TestSession> sessions =
        options.shardCount ? ShardOf(all, options.shardIndex, options.shardCount) : all;

    fs::path self = Self();
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used when set and not empty. mkdtemp replaces the XXXXXX in place, which is why
    // the string's own buffer is passed.
    std::string pattern = ((tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path()) / "vozur-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "vozur test: cannot create a temporary folder: %s\n", std::strerror(errno));
        return 2;
    }
    fs::path scratch = pattern;

    // The children's ends and a stop request are taken when the loop asks for them, not in a handler.
    sigset_t watched, before;
    sigemptyset(&watched);
    for (int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&watched, signal);
    // Blocked signals stay pending until sigtimedwait in the loop takes them. The old mask is kept
    // and restored after the last session.
    sigprocmask(SIG_BLOCK, &watched, &before);
    struct sigaction wake {};
    // An empty handler keeps SIGCHLD from staying at its default of being ignored, so a child's
    // end can be collected by sigtimedwait.
    wake.sa_handler = [](int) {};
    sigaction(SIGCHLD, &wake, nullptr);

    // Indexed like sessions. A session never started because of a stop keeps the default Skipped
    // result.
    std::vector<Result> results(sessions.size());
    std::vector<Running> running;
    size_t next = 0;
    int passed = 0, failed = 0, skipped = 0;
    auto suiteStart = Clock::now();

    // Prints one line per session as it ends and counts it. Error and Failed both count as failed.
    // The flush makes each line appear when its session ends, even through a pipe.
    auto finish = [&](size_t index, Result& result) {
        const TestSession& s = sessions[index];
        switch (result.outcome) {
        case Outcome::Passed:
            ++passed;
            std::printf("ok    %s  %s\n", s.name.c_str(), Seconds(result.seconds).c_str());
            for (const std::string& file : result.updated)
                std::printf("      updated %s\n", file.c_str());
            break;
        case Outcome::Skipped:
            ++skipped;
            std::printf("skip  %s  (%s)\n", s.name.c_str(), result.message.c_str());
            break;
        default:
            ++failed;
            std::printf("FAIL  %s  %s  %s\n      %s\n", s.name.c_str(), Seconds(result.seconds).c_str(),
                        result.kind.c_str(), result.message.c_str());
            if (!result.artifacts.empty()) std::printf("      artefacts: %s/\n", result.artifacts.c_str());
        }
        std::fflush(stdout);
    };

    while (next < sessions.size() || !running.empty()) {
        // Free slots are filled up to --jobs. Sessions that are skipped, invalid or that fail to
        // start are finished here at once and do not take a slot.
        while (!gStopped && next < sessions.size() && static_cast<int>(running.size()) < options.jobs) {
            size_t index = next++;
            const TestSession& s = sessions[index];
            Result& result = results[index];
            // skip wins over problem: a skipped session is Skipped, and one that only has a
            // problem is an Error.
            if (!s.skip.empty() || !s.problem.empty()) {
                result.outcome = s.skip.empty() ? Outcome::Error : Outcome::Skipped;
                result.kind = "not run";
                result.message = s.skip.empty() ? s.problem : s.skip;
                finish(index, result);
                continue;
            }
            // Each session works in a folder named after its index, so sessions running at once
            // never share files.
            fs::path work = scratch / std::to_string(index);
            std::error_code problem;
            fs::create_directories(work, problem);
            // The terminal folder is copied with its links kept as links. When only files are
            // checked, an empty terminal folder is made, so that --terminal has a folder to use.
            if (!s.terminal.empty())
                fs::copy(s.terminal, work / "terminal", fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                         problem);
            else if (!s.files.empty())
                fs::create_directories(work / "terminal", problem);
            // problem can come from making the work folder, copying the terminal folder or
            // creating the empty one.
            if (problem) {
                result.outcome = Outcome::Error;
                result.kind = "not run";
                result.message = "cannot set up the terminal " + s.terminal.string() + ": " + problem.message();
                finish(index, result);
                continue;
            }
            // A session's own timeout wins over --timeout.
            int timeout = s.timeoutSeconds ? s.timeoutSeconds : options.timeoutSeconds;
            Running child{index, Launch(s, work, timeout, self), Clock::now(), {}, work};
            // vozur run keeps the time limit itself; this is only for a child that could not.
            child.deadline = child.start + std::chrono::seconds(timeout + 15);
            // Launch returned -1, and errno still holds the reason fork gave.
            if (child.pid < 0) {
                result.outcome = Outcome::Error;
                result.kind = "not run";
                result.message = std::string("cannot start the session: ") + std::strerror(errno);
                finish(index, result);
                continue;
            }
            running.push_back(child);
        }
        // Nothing runs and nothing more can start, either because everything left was finished at
        // once or because a stop was requested.
        if (running.empty()) break;

        int status = 0;
        // Reaps any ended child without blocking; 0 means none has ended yet.
        pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended <= 0) {
            auto now = Clock::now();
            // The loop wakes at least every 200 ms, or at the soonest deadline. Once a deadline
            // has passed, the wait is at least 100 µs until the killed child is reaped.
            auto soonest = now + std::chrono::milliseconds(200);
            for (Running& r : running) {
                if (now >= r.deadline && !r.killed) {
                    // A negative pid signals the whole group that the child made with setpgid,
                    // including vozur run's own child.
                    kill(-r.pid, SIGKILL);
                    r.killed = true;
                }
                soonest = std::min(soonest, r.deadline);
            }
            auto wait = std::max(std::chrono::nanoseconds(100000), std::chrono::nanoseconds(soonest - now));
            timespec limit{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
            // Takes one pending watched signal, or times out. SIGCHLD only wakes the loop, and
            // waitpid then finds which child ended.
            int signal = sigtimedwait(&watched, nullptr, &limit);
            // The running sessions get SIGTERM, not SIGKILL, and the loop keeps reaping them until
            // none is left; no new one is started.
            if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
                gStopped = 1;
                // A session stopped this way removes its temporary terminal on the way out.
                for (Running& r : running)
                    kill(-r.pid, SIGTERM);
            }
            continue;
        }
        auto found = std::find_if(running.begin(), running.end(), [&](const Running& r) { return r.pid == ended; });
        // A pid that is not in the list is passed over.
        if (found == running.end()) continue;
        // The entry is copied before erase, because erase invalidates the iterator.
        Running child = *found;
        running.erase(found);
        // The rest of its group (vozur run's own child) has ended with it, or goes now.
        kill(-child.pid, SIGKILL);
        const TestSession& s = sessions[child.index];
        Result& result = results[child.index];
        result.seconds = std::chrono::duration<double>(Clock::now() - child.start).count();
        result.output = ReadFile(child.work / "output.txt");
        // A child ended by a signal gets -1, which Explain reports as "crashed". One the suite
        // killed counts as a time limit instead.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (child.killed) code = kExitTimeLimit;
        // A clean exit passes, unless one of the session's comparisons then turns it into a
        // failure.
        if (code == kExitNormal) {
            result.outcome = Outcome::Passed;
            if (s.Compares()) Compare(s, child.work, options.update, result);
        } else if (code == 126 || code == 127) {
            result.outcome = Outcome::Error;
            result.kind = "not run";
            result.message = "cannot run " + self.string() + " in " + s.script.parent_path().string();
        } else {
            Explain(code, s, result);
            // Replaces whatever Explain found, since vozur run itself did not report the time
            // limit.
            if (child.killed) result.message = "switched off after " + Seconds(result.seconds) + ": vozur run did not stop at its time limit";
        }
        // Artefacts are kept for every outcome other than Passed, before work is removed.
        if (result.outcome != Outcome::Passed)
            result.artifacts = KeepArtifacts(s, child.work, result, options.artifacts);
        std::error_code ignored;
        fs::remove_all(child.work, ignored);
        finish(child.index, result);
    }
    double total = std::chrono::duration<double>(Clock::now() - suiteStart).count();
    std::error_code ignored;
    // The scratch folder goes after the last session, and the mask from before the run is
    // restored.
    fs::remove_all(scratch, ignored);
    sigprocmask(SIG_SETMASK, &before, nullptr);

    // Error counts as failed, so it also gives 1. A stop changes the status to 130, and a JUnit
    // file that cannot be written changes it to 2 over both.
    int status = failed == 0 ? 0 : 1;
    if (gStopped) {
        std::fprintf(stderr, "vozur test: stopped\n");
        status = 130;
    }
    if (!options.junit.empty() && !WriteJUnit(options.junit, sessions, results, total, &error)) {
        std::fprintf(stderr, "vozur test: %s\n", error.c_str());
        status = 2;
    }
    if (!options.saveTiming.empty()) {
        // The file's earlier entries are read first, so sessions this run did not measure (another
        // shard's) keep theirs. Only sessions that ran for some time, with seconds above 0, are
        // written.
        std::map<std::string, double> timings = ReadTimings(options.saveTiming);
        for (size_t i = 0; i < sessions.size(); ++i)
            if (results[i].seconds > 0) timings[sessions[i].name] = results[i].seconds;
        if (!WriteTimings(options.saveTiming, timings, &error)) std::fprintf(stderr, "vozur test: %s\n", error.c_str());
    }
    // The skipped count is shown only when it is not zero. Sessions never started because of a
    // stop are in none of the three counts.
    std::printf("%d passed, %d failed%s\n", passed, failed,
                skipped ? (", " + std::to_string(skipped) + " skipped").c_str() : "");
    return status;
}

} // namespace vozur
