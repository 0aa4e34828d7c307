// vozur run: installs a program file on an emulated terminal, starts the runtime's entry on it and
// reports how the session ended.
#include "Commands.h"
#include "platform/emulator.h"
#include "zivov.h"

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
    "  --answer ANSWER     answer the next question: yes, no, ok or cancel (repeatable, in order);\n"
    "                      unanswered questions get the safe answer (no, cancel)\n"
    "  --timeout SECONDS   switch the terminal off after this long (exit status 3)\n"
    "  --drive-size D=SIZE what drive D holds, in bytes or with K, M or G (default 64M; repeatable)\n"
    "  --no-card           no memory card in the slot (drive 3)\n"
    "  --help              this text\n"
    "\n"
    "exit status: 0 the program ended normally; 1 an exception or fatal error was shown;\n"
    "2 the program file was missing, damaged or invalid; 3 the time limit was reached;\n"
    "64 a usage error.\n";

struct RunOptions {
    std::string program;
    int drive = 1;
    std::optional<fs::path> terminal;
    bool debug = false;
    int restarts = 0;
    std::vector<int> answers;
    int timeoutSeconds = 0; // 0: no limit
    std::map<int, uint64_t> driveSizes;
    bool card = true;
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "vozur run: %s\n%s", message.c_str(), kRunUsage);
    return kExitUsage;
}

std::optional<int> ParseCount(const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 1000000) return std::nullopt;
    return static_cast<int>(value);
}

// Returns 0 when the options are good, else the exit status to leave with.
int ParseRunOptions(int argc, char** argv, RunOptions& options, bool& help) {
    static const std::map<std::string, int> answers = {{"yes", QX_MB_ANSWER_YES},
                                                       {"no", QX_MB_ANSWER_NO},
                                                       {"ok", QX_MB_ANSWER_OK},
                                                       {"cancel", QX_MB_ANSWER_CANCEL}};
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
        } else if (arg == "--drive-size") {
            const char* v = value();
            int drive = 0;
            uint64_t bytes = 0;
            if (!v || !zivov::ParseDriveSize(v, &drive, &bytes))
                return UsageError("--drive-size takes D=SIZE, e.g. 2=64M (at most 4095M)");
            options.driveSizes[drive] = bytes;
        } else if (arg == "--no-card") {
            options.card = false;
        } else if (arg == "--answer") {
            const char* v = value();
            auto found = v ? answers.find(v) : answers.end();
            if (found == answers.end()) return UsageError("--answer takes yes, no, ok or cancel");
            options.answers.push_back(found->second);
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

const char* OutcomeText(int status) {
    switch (status) {
    case 0: return "the program ended normally";
    case 1: return "an exception or fatal error was shown";
    default: return "the program file was missing, damaged or invalid";
    }
}

fs::path gTemporaryRoot;
constexpr int kExitTimeLimit = 3;

void RemoveTemporaryTerminal() {
    if (gTemporaryRoot.empty()) return;
    std::error_code ignored;
    fs::remove_all(gTemporaryRoot, ignored);
}

[[noreturn]] void EndSession(int status);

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
    std::fflush(stdout);
    std::fprintf(stderr, "vozur run: session ended after %d run%s: %s\n", zivov::ApplicationEnds(),
                 zivov::ApplicationEnds() == 1 ? "" : "s", OutcomeText(status));
    std::fflush(stderr);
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
        std::fputs(kRunUsage, stdout);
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
    config.driveSizes = options.driveSizes;
    config.cardDrive = 3;
    config.cardInserted = options.card;
    try {
        zivov::Configure(config);
        fs::path installed = config.terminalDir / std::to_string(options.drive) / "W_Apl.sb3";
        // A program already in its place on the terminal is run as it is.
        if (!fs::exists(installed) || !fs::equivalent(options.program, installed))
            fs::copy_file(options.program, installed, fs::copy_options::overwrite_existing);
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "vozur run: cannot set up the terminal: %s\n", e.what());
        return 1;
    }
    for (int answer : options.answers)
        zivov::PushMessageBoxAnswer(answer);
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
