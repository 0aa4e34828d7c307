// vozur run: installs a program file on an emulated terminal, starts the runtime's entry on it and
// reports how the session ended.
#include "Commands.h"
#include "Session.h"
#include "platform/emulator.h"
#include "zivov.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vozur {

namespace {

namespace fs = std::filesystem;

const char* kRunUsage =
    "usage: vozur run [OPTIONS] PROGRAM.sb3\n"
    "\n"
    "Runs a program file on an emulated terminal. Every message box the terminal shows is printed\n"
    "on standard output after a line '--- message box ---'.\n"
    "\n"
    "options:\n"
    "  --drive 1|2         install the program as D:W_Apl.sb3 (default 1)\n"
    "  --terminal DIR      use DIR as the terminal (its drive folders are kept between runs);\n"
    "                      default: a fresh temporary terminal\n"
    "  --debug             start the runtime with -debug\n"
    "  --restarts N        times the application may start again after it ends (default 0)\n"
    "  --script FILE       take the steps of FILE (one per line, '#' starts a comment line)\n"
    "  -e STEP             take one step (repeatable); steps are taken in the order given\n"
    "  --answer ANSWER     the step 'answer ANSWER': yes, no, ok or cancel (repeatable)\n"
    "  --clock virtual|real  virtual: time passes only while the program waits, at once\n"
    "                      (default with --script); real: the host's time (default otherwise)\n"
    "  --date \"YYYY-MM-DD HH:MM:SS\"  the terminal's date and time at start (default: the\n"
    "                      host's on the real clock, 2026-01-01 09:00:00 on the virtual one)\n"
    "  --log FILE          write the session log (steps, events, messages, with the terminal's\n"
    "                      time) to FILE, or to standard error with '-'\n"
    "  --timeout SECONDS   switch the terminal off after this long (exit status 3)\n"
    "  --model TEXT        the terminal's model text (kept in the terminal directory)\n"
    "  --serial-id TEXT    the terminal's serial id (kept in the terminal directory)\n"
    "  --terminal-id N     the terminal id, 0 to 65535 (kept in the terminal directory)\n"
    "  --battery N         the battery level at start, 0 to 100\n"
    "  --param N=V         terminal parameter N is V at start (repeatable); 11 is the language:\n"
    "                      0 Japanese, 1 English, 2 simplified, 3 traditional Chinese\n"
    "  --fault FUNCTION=CODE[@SKIP][xCOUNT]  the platform call FUNCTION (qxMenu, qxFileOpen ...)\n"
    "                      answers CODE, after SKIP calls that run normally, COUNT times\n"
    "                      (default once); repeatable, to test a program's error paths\n"
    "  --help              this text\n"
    "\n"
    "Steps are taken one at a time whenever the program waits for input. Without --script, when\n"
    "standard input is a terminal, further steps are read from it. A question nobody answers gets\n"
    "the safe answer (no, cancel). The session ends when the application ended and no restart is\n"
    "left, when the program waits for input that can no longer come (no step left, no timer\n"
    "running), at the time limit, or when a step fails.\n"
    "\n"
    "steps:\n"
    "%s"
    "\n"
    "exit status: 0 the program ended normally (and every expectation was met); 1 an exception or\n"
    "fatal error was shown; 2 the program file was missing, damaged or invalid; 3 the time limit was\n"
    "reached; 4 the script failed (an expectation not met, a step that is unknown, malformed or does\n"
    "not fit what the program waits for); 64 a usage error.\n";

struct RunOptions {
    std::string program;
    int drive = 1;
    std::optional<fs::path> terminal;
    bool debug = false;
    int restarts = 0;
    int timeoutSeconds = 0; // 0: no limit
    std::vector<Step> steps;
    bool script = false;
    std::optional<zivov::ClockKind> clock;
    std::optional<zivov::DateTime> date;
    std::string log;
    std::optional<std::string> model, serialId;
    std::optional<int> terminalId, battery;
    std::map<int, int> parameters;
    struct FaultOption {
        std::string function;
        int code = 0, skip = 0, count = 1;
    };
    std::vector<FaultOption> faults;
};

// "NAME=CODE[@SKIP][xCOUNT]": a platform call answers CODE (negative) COUNT times after SKIP calls.
std::optional<RunOptions::FaultOption> ParseFault(const std::string& text) {
    RunOptions::FaultOption fault;
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    fault.function = text.substr(0, eq);
    for (char c : fault.function)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
    const char* p = text.c_str() + eq + 1;
    char* end = nullptr;
    long code = std::strtol(p, &end, 10);
    if (end == p || code >= 0 || code < -100000) return std::nullopt;
    fault.code = static_cast<int>(code);
    p = end;
    if (*p == '@') {
        long skip = std::strtol(p + 1, &end, 10);
        if (end == p + 1 || skip < 0 || skip > 1000000) return std::nullopt;
        fault.skip = static_cast<int>(skip);
        p = end;
    }
    if (*p == 'x') {
        long count = std::strtol(p + 1, &end, 10);
        if (end == p + 1 || count < 1 || count > 1000000) return std::nullopt;
        fault.count = static_cast<int>(count);
        p = end;
    }
    if (*p != '\0') return std::nullopt;
    return fault;
}

// A text of the terminal's identity: given in UTF-8, kept in the terminal's code page, at most 63 bytes.
std::optional<std::string> IdentityText(const char* text) {
    if (!text || !*text) return std::nullopt;
    std::optional<std::string> cp932 = zivov::Utf8ToCp932(text);
    if (!cp932 || cp932->size() > 63) return std::nullopt;
    return cp932;
}

std::string Usage() {
    std::string help = StepHelp();
    std::vector<char> text(std::strlen(kRunUsage) + help.size() + 1);
    std::snprintf(text.data(), text.size(), kRunUsage, help.c_str());
    return text.data();
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "vozur run: %s\n%s", message.c_str(), Usage().c_str());
    return kExitUsage;
}

// A step given on the command line; a bad one is reported as its option and ordinal.
int AddStep(RunOptions& options, const std::string& line, const char* option, int ordinal) {
    std::string error;
    std::optional<Step> step = ParseStep(line, {option, ordinal}, &error);
    if (!step) {
        std::fprintf(stderr, "%s\n",
                     error.empty() ? (std::string(option) + ": an empty step").c_str() : error.c_str());
        return kExitScriptFailed;
    }
    options.steps.push_back(std::move(*step));
    return 0;
}

std::optional<int> ParseCount(const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 1000000) return std::nullopt;
    return static_cast<int>(value);
}

// Returns 0 when the options are good, else the exit status to leave with.
int ParseRunOptions(int argc, char** argv, RunOptions& options, bool& help) {
    int steps = 0, answers = 0;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            help = true;
            return 0;
        } else if (arg == "--debug") {
            options.debug = true;
        } else if (arg == "--drive") {
            const char* v = value();
            if (!v || (std::strcmp(v, "1") && std::strcmp(v, "2"))) return UsageError("--drive takes 1 or 2");
            options.drive = v[0] - '0';
        } else if (arg == "--terminal") {
            const char* v = value();
            if (!v || !*v) return UsageError("--terminal takes a directory");
            options.terminal = fs::path(v);
        } else if (arg == "--restarts") {
            const char* v = value();
            auto count = v ? ParseCount(v) : std::nullopt;
            if (!count) return UsageError("--restarts takes a number from 0 to 1000000");
            options.restarts = *count;
        } else if (arg == "--timeout") {
            const char* v = value();
            auto seconds = v ? ParseCount(v) : std::nullopt;
            if (!seconds || *seconds == 0)
                return UsageError("--timeout takes a number of seconds from 1 to 1000000");
            options.timeoutSeconds = *seconds;
        } else if (arg == "--answer") {
            const char* v = value();
            if (!v || (std::strcmp(v, "yes") && std::strcmp(v, "no") && std::strcmp(v, "ok") &&
                       std::strcmp(v, "cancel")))
                return UsageError("--answer takes yes, no, ok or cancel");
            if (int status = AddStep(options, std::string("answer ") + v, "--answer", ++answers))
                return status;
        } else if (arg == "-e") {
            const char* v = value();
            if (!v) return UsageError("-e takes a step");
            if (int status = AddStep(options, v, "-e", ++steps)) return status;
        } else if (arg == "--script") {
            const char* v = value();
            if (!v || !*v) return UsageError("--script takes a file");
            std::error_code ignored;
            if (!fs::is_regular_file(v, ignored)) return UsageError(std::string(v) + ": no such script file");
            std::string error;
            if (!ReadScript(v, options.steps, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return kExitScriptFailed;
            }
            options.script = true;
        } else if (arg == "--clock") {
            const char* v = value();
            if (v && !std::strcmp(v, "virtual"))
                options.clock = zivov::ClockKind::Virtual;
            else if (v && !std::strcmp(v, "real"))
                options.clock = zivov::ClockKind::Real;
            else
                return UsageError("--clock takes virtual or real");
        } else if (arg == "--date") {
            const char* v = value();
            options.date = v ? zivov::ParseDateTime(v) : std::nullopt;
            if (!options.date)
                return UsageError("--date takes a date and time \"YYYY-MM-DD HH:MM:SS\" (1970 to 2099)");
        } else if (arg == "--model" || arg == "--serial-id") {
            auto text = IdentityText(value());
            if (!text) return UsageError(arg + " takes a text of at most 63 bytes");
            (arg == "--model" ? options.model : options.serialId) = *text;
        } else if (arg == "--terminal-id" || arg == "--battery") {
            const char* v = value();
            int limit = arg == "--battery" ? 100 : 65535;
            std::optional<int> number = v ? ParseCount(v) : std::nullopt;
            int given = number.value_or(-1);
            if (given < 0 || given > limit)
                return UsageError(arg + " takes a number from 0 to " + std::to_string(limit));
            (arg == "--battery" ? options.battery : options.terminalId) = given;
        } else if (arg == "--param") {
            const char* v = value();
            int number = 0, parameter = 0;
            char tail = 0;
            if (!v || std::sscanf(v, "%d=%d%c", &number, &parameter, &tail) != 2 || number < 0)
                return UsageError("--param takes N=V: a parameter number and its value");
            options.parameters[number] = parameter;
        } else if (arg == "--fault") {
            const char* v = value();
            auto fault = v ? ParseFault(v) : std::nullopt;
            if (!fault)
                return UsageError("--fault takes FUNCTION=CODE[@SKIP][xCOUNT], CODE a negative number "
                                  "(qxMenu=-30, qxFileOpen=-10@2x3)");
            options.faults.push_back(*fault);
        } else if (arg == "--log") {
            const char* v = value();
            if (!v || !*v) return UsageError("--log takes a file, or '-' for standard error");
            options.log = v;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else if (options.program.empty()) {
            options.program = arg;
        } else {
            return UsageError("only one program file can be run");
        }
    }
    if (options.program.empty()) return UsageError("no program file given");
    return 0;
}

// The runtime library sits in ../lib next to this executable, in the build tree and once installed.
fs::path RuntimeLibraryPath() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path() / "lib" / "libVoZur_WAPL.so";
}

fs::path gTemporaryRoot;

void RemoveTemporaryTerminal() {
    if (gTemporaryRoot.empty()) return;
    std::error_code ignored;
    fs::remove_all(gTemporaryRoot, ignored);
}

[[noreturn]] void EndSession(int status);
void EndSessionNow(int status) {
    EndSession(status);
}

// Runs the session in a child process and switches it off when the time limit passes, so that a
// program that never ends cannot hang a script or a CI job.
int RunWithTimeLimit(int (*entry)(), int seconds) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "vozur run: cannot start the session: %s\n", std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        gTemporaryRoot.clear(); // the parent removes the terminal once the child is gone
        entry();
        EndSession(zivov::SessionStatus());
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            std::fprintf(stderr, "vozur run: time limit of %d s reached: the terminal was switched off\n",
                         seconds);
            RemoveTemporaryTerminal();
            return kExitTimeLimit;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RemoveTemporaryTerminal();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "vozur run: the session ended with signal %d\n", WTERMSIG(status));
    return 1;
}

[[noreturn]] void EndSession(int status) {
    status = FinishSession(status);
    RemoveTemporaryTerminal();
    // The terminal powers off here: the runtime is still inside a platform call and never resumes.
    _exit(status);
}

} // namespace

int RunCommand(int argc, char** argv) {
    RunOptions options;
    bool help = false;
    if (int status = ParseRunOptions(argc, argv, options, help)) return status;
    if (help) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    std::error_code error;
    if (!fs::is_regular_file(options.program, error)) {
        std::fprintf(stderr, "vozur run: %s: no such program file\n", options.program.c_str());
        return 2;
    }

    zivov::Config config;
    if (options.terminal) {
        config.terminalDir = *options.terminal;
    } else {
        std::string pattern = (fs::temp_directory_path() / "vozur-run-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "vozur run: cannot create a temporary terminal\n");
            return 1;
        }
        gTemporaryRoot = pattern;
        config.terminalDir = gTemporaryRoot / "terminal";
    }
    config.commandLine = options.debug ? L"W_Apl -debug" : L"W_Apl";
    config.restarts = options.restarts;
    config.clock =
        options.clock.value_or(options.script ? zivov::ClockKind::Virtual : zivov::ClockKind::Real);
    config.startDate = options.date;
    config.model = options.model;
    config.serialId = options.serialId;
    config.terminalId = options.terminalId;
    config.battery = options.battery;
    config.parameters = options.parameters;
    try {
        zivov::Configure(config);
        for (const RunOptions::FaultOption& f : options.faults)
            zivov::InjectFault(f.function, f.code, f.count, f.skip);
        fs::path installed = config.terminalDir / std::to_string(options.drive) / "W_Apl.sb3";
        // A program already in its place on the terminal is run as it is.
        if (!fs::exists(installed) || !fs::equivalent(options.program, installed))
            fs::copy_file(options.program, installed, fs::copy_options::overwrite_existing);
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "vozur run: cannot set up the terminal: %s\n", e.what());
        return 1;
    }
    SessionSetup session{std::move(options.steps), !options.script && isatty(STDIN_FILENO), options.log};
    if (std::string error; !StartSession(std::move(session), EndSessionNow, &error)) {
        std::fprintf(stderr, "vozur run: %s\n", error.c_str());
        RemoveTemporaryTerminal();
        return kExitUsage;
    }
    zivov::SetPowerOffHandler(EndSession);

    fs::path library = RuntimeLibraryPath();
    void* runtime = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!runtime) {
        std::fprintf(stderr, "vozur run: cannot load the runtime: %s\n", dlerror());
        return 1;
    }
    using EntryPoint = int (*)();
    auto entry = reinterpret_cast<EntryPoint>(dlsym(runtime, "main"));
    if (!entry) {
        std::fprintf(stderr, "vozur run: the runtime has no entry 'main'\n");
        return 1;
    }
    if (options.timeoutSeconds > 0) return RunWithTimeLimit(entry, options.timeoutSeconds);
    entry();
    EndSession(zivov::SessionStatus());
    return 0;
}

} // namespace vozur
