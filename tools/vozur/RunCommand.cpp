// vozur run: installs a program file on an emulated terminal, starts the runtime's entry on it and
// reports how the session ended.
#include "Commands.h"
#include "ListingMap.h"
#include "ProgramFile.h"
#include "RunExplain.h"
#include "Session.h"
#include "WebFront.h"
#include "host/Host.h"
#include "vm/RunContext.h"
#include "platform/emulator.h"
#include "zivov.h"
#include "zivov_transfer.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <fstream>
#include <sstream>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vozur {

namespace {

namespace fs = std::filesystem;

// The terminal `vozur run` sets up has drives 1 and 2 and a card slot for drive 3.
constexpr int kCardDrive = 3;

const char* kRunUsageLine = "usage: vozur run [OPTIONS] PROGRAM.sb3";

// A session that takes steps is run unattended (a script, a CI job): it gets a time limit unless it
// says otherwise.
constexpr int kStepsTimeLimitSeconds = 60;

const char* kRunUsage =
    "usage: vozur run [OPTIONS] PROGRAM.sb3\n"
    "\n"
    "Runs a program file on an emulated terminal. Every message box the terminal shows is printed\n"
    "on standard output after a line '--- message box ---' (other dialogs: '--- menu ---' ...).\n"
    "\n"
    "options:\n"
    "  --drive 1|2         install the program as D:W_Apl.sb3 (default 1)\n"
    "  --terminal DIR      use DIR as the terminal (its drive folders are kept between runs);\n"
    "                      default: a fresh temporary terminal\n"
    "  --debug             start the runtime with -debug: the remote debugger waits on port 1 for\n"
    "                      'vozur debug' (port 1 listens on 127.0.0.1, a free port, unless --port 1=\n"
    "                      says otherwise; where is printed on standard error)\n"
    "  --port N=ENDPOINT   plug a real endpoint into the terminal's port N (1 to 16; 1 is the serial\n"
    "                      port): pty (a pseudo-terminal, linked as TERMINAL/ports/N),\n"
    "                      tcp-listen:ADDRESS:PORT (PORT 0: any free one) or tcp:HOST:PORT\n"
    "                      (repeatable); where each is reached is printed on standard error\n"
    "  --host-pc HOST:PORT the host PC of the terminal's network settings: the file transfer's\n"
    "                      SOCK_COMPATIBLE device connects there when port 5 is not bound\n"
    "                      (see docs/transfer-protocol.md for the other devices' ports)\n"
    "  --host-token-file FILE  the token the file transfer presents to the host PC\n"
    "  --allow-net HOST[:PORT]  let the terminal's sockets and FTP reach this peer (a name or an\n"
    "                      address; without a port, any port of it); repeatable. Without it the\n"
    "                      terminal reaches loopback addresses only\n"
    "  --ftp-user NAME     the login the terminal's FTP server (FTP.Listen) accepts; without it the\n"
    "                      server does not start (it never takes anonymous logins)\n"
    "  --ftp-password-file FILE  that login's password: the first line of FILE\n"
    "  --peer-wait SECONDS switch the terminal off when, while the program waits on a port, no peer\n"
    "                      sends anything for this long (default 120), so a run cannot hang\n"
    "  --restarts N        times the application may start again after it ends (default 0)\n"
    "  --script FILE       take the steps of FILE (one per line, '#' starts a comment line);\n"
    "                      '-' reads them from standard input\n"
    "  -e STEP             take one step (repeatable); steps are taken in the order given\n"
    "  --answer ANSWER     the step 'answer ANSWER': yes, no, ok or cancel (repeatable)\n"
    "  --clock virtual|real  virtual: time passes only while the program waits, at once\n"
    "                      (default with --script); real: the host's time (default otherwise)\n"
    "  --date \"YYYY-MM-DD HH:MM:SS\"  the terminal's date and time at start (default: the\n"
    "                      host's on the real clock, 2026-01-01 09:00:00 on the virtual one)\n"
    "  --log FILE          write the session log (steps, events, messages, with the terminal's\n"
    "                      time) to FILE, or to standard error with '-'\n"
    "  --timeout SECONDS   switch the terminal off after this long (exit status 3); with steps\n"
    "                      (--script, -e, --answer) the default is 60, so that a program caught\n"
    "                      in a loop cannot hang a script or a CI job\n"
    "  --model TEXT        the terminal's model text (kept in the terminal directory)\n"
    "  --serial-id TEXT    the terminal's serial id (kept in the terminal directory)\n"
    "  --terminal-id N     the terminal id, 0 to 65535 (kept in the terminal directory)\n"
    "  --battery N         the battery level at start, 0 to 100\n"
    "  --param N=V         terminal parameter N is V at start (repeatable); 11 is the language:\n"
    "                      0 Japanese, 1 English, 2 simplified, 3 traditional Chinese\n"
    "  --fault FUNCTION=CODE[@SKIP][xCOUNT]  the platform call FUNCTION (qxMenu, qxFileOpen ...)\n"
    "                      answers CODE, after SKIP calls that run normally, COUNT times\n"
    "                      (default once); repeatable, to test a program's error paths\n"
    "  --drive-size D=SIZE what drive D holds, in bytes or with K, M or G (default 64M; repeatable)\n"
    "  --no-card           no memory card in the slot (drive 3)\n"
    "  --screenshot FILE   save the screen as it is when the session ends (PNG, 320 x 240)\n"
    "  --screen-text       print the characters on the screen when the session ends, row by row,\n"
    "                      after a line '--- screen ---'\n"
    "  --web [ADDRESS:PORT]  show the terminal in a browser: serves a page on ADDRESS:PORT (default\n"
    "                      127.0.0.1 and any free port) whose address, with the token that lets a\n"
    "                      browser in, is printed on standard error. The page's keys, scans,\n"
    "                      touches and controls are steps of the session, taken after any -e or\n"
    "                      --script steps (with --record they are written down too); the session\n"
    "                      goes on until the page ends it. Keyboard: digits . - as their keys, Enter\n"
    "                      ENT, Backspace BS, Escape C, arrows, F1 to F4, Tab TAB, Space TRG,\n"
    "                      other characters typed into a text field\n"
    "  --record FILE.script  write the session's steps to FILE as a script: the steps taken (from the\n"
    "                      console, read from standard input even when it is not a terminal, and\n"
    "                      from -e and --answer), with an 'expect' line for each line of a message\n"
    "                      box and each new row of the screen shown before them, and 'expect-end'\n"
    "                      when the application ended; the clock is virtual unless --clock says\n"
    "                      otherwise. Its head names the program for 'vozur test'\n"
    "  --save-on-failure DIR  when the session does not end with status 0, save the screen as it\n"
    "                      was then in DIR (screen.png, screen.txt)\n"
    "  --listing FILE.map  the listing map of 'vozur asm --listing', to name the source line of a\n"
    "                      run-time error (default: PROGRAM.map beside PROGRAM.sb3, when present)\n"
    "  --help              this text\n"
    "\n"
    "Steps are taken one at a time whenever the program waits for input. Without --script, when\n"
    "standard input is a terminal, further steps are read from it ('web [ADDRESS:PORT]' there\n"
    "opens the page of --web, which gives the steps from then on). A question nobody answers gets\n"
    "the safe answer (no, cancel). The session ends when the application ended and no restart is\n"
    "left, when the program waits for input that can no longer come (no step left, no timer\n"
    "running), at the time limit, or when a step fails. After an exception or fatal error box, one\n"
    "line on standard error says what the error means, where it was raised and the calls in\n"
    "progress.\n"
    "\n"
    "steps:\n"
    "%s"
    "\n"
    "exit status: 0 the program ended normally (and every expectation was met); 1 an exception or\n"
    "fatal error was shown; 2 the program file was missing, damaged or invalid; 3 the time limit was\n"
    "reached; 4 the script failed (an expectation not met, a step that is unknown, malformed, does\n"
    "not fit what the program waits for, or cannot apply, such as 'choose 9' on a menu of three);\n"
    "5 the steps ran out while the program still waited for input; 64 a usage error.\n";

struct RunOptions {
    std::string program;
    int drive = 1;
    std::optional<fs::path> terminal;
    bool debug = false;
    int restarts = 0;
    std::optional<int> timeoutSeconds; // unset: none, or the default of a session with steps
    std::map<int, uint64_t> driveSizes;
    bool card = true;
    std::vector<Step> steps;
    bool script = false;
    std::optional<zivov::ClockKind> clock;
    std::optional<zivov::DateTime> date;
    std::string log;
    std::string screenshot;
    bool screenText = false;
    std::optional<std::string> model, serialId;
    std::optional<int> terminalId, battery;
    std::map<int, int> parameters;
    struct FaultOption {
        std::string function;
        int code = 0, skip = 0, count = 1;
    };
    std::vector<FaultOption> faults;
    std::optional<fs::path> listing;
    std::map<int, std::string> ports;
    int peerWaitSeconds = 120;
    std::string failureDir;
    std::string record;
    // The options that shape the terminal, repeated in a recorded script's header so that its replay
    // starts from the same terminal.
    std::vector<std::string> replayArgs;
    std::string hostPc, hostToken;
    std::optional<std::string> web; // ADDRESS:PORT of the page (--web)
    std::vector<std::string> allowedPeers;
    std::string ftpUser, ftpPassword;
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
    return vozur::UsageError("run", message, kRunUsageLine);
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

// A decimal number from `low` to `high`, the whole text and nothing else.
std::optional<long long> WholeNumber(std::string_view text, long long low, long long high) {
    long long value = 0;
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || problem != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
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
    static const char* const kShaping[] = {"--drive", "--restarts", "--date", "--model", "--serial-id",
                                           "--terminal-id", "--battery", "--param", "--fault", "--drive-size"};
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        for (const char* shaping : kShaping)
            if (arg == shaping && i + 1 < argc) options.replayArgs.insert(options.replayArgs.end(), {arg, argv[i + 1]});
        if (arg == "--no-card") options.replayArgs.push_back(arg);
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            help = true;
            return 0;
        } else if (arg == "--debug") {
            options.debug = true;
        } else if (arg == "--port") {
            const char* v = value();
            const char* eq = v ? std::strchr(v, '=') : nullptr;
            std::optional<int> number = eq ? ParseCount(std::string(v, eq).c_str()) : std::nullopt;
            if (!number || *number < 1 || *number > zivov::kMaxPort || !eq[1])
                return UsageError("--port takes N=ENDPOINT: a port 1 to 16 and pty, tcp-listen:ADDRESS:PORT "
                                  "or tcp:HOST:PORT");
            options.ports[*number] = eq + 1;
        } else if (arg == "--host-pc") {
            const char* v = value();
            const char* colon = v ? std::strrchr(v, ':') : nullptr;
            if (!colon || colon == v || !ParseCount(colon + 1))
                return UsageError("--host-pc takes HOST:PORT, the host PC of the file transfer");
            options.hostPc = v;
        } else if (arg == "--host-token-file") {
            const char* v = value();
            std::ifstream in(v ? v : "");
            if (!v || !in) return UsageError("--host-token-file takes a readable file");
            std::getline(in, options.hostToken);
            while (!options.hostToken.empty() && (options.hostToken.back() == '\r' || options.hostToken.back() == ' '))
                options.hostToken.pop_back();
        } else if (arg == "--allow-net") {
            const char* v = value();
            std::string peer = v ? v : "";
            size_t colon = peer.rfind(':');
            bool good = !peer.empty() && colon != 0;
            if (good && colon != std::string::npos) {
                auto port = ParseCount(peer.substr(colon + 1).c_str());
                good = port && *port >= 1 && *port <= 65535;
            }
            if (!good) return UsageError("--allow-net takes HOST or HOST:PORT (a port from 1 to 65535)");
            options.allowedPeers.push_back(peer);
        } else if (arg == "--ftp-user") {
            const char* v = value();
            if (!v || !*v) return UsageError("--ftp-user takes a user name");
            options.ftpUser = v;
        } else if (arg == "--ftp-password-file") {
            const char* v = value();
            std::ifstream in(v ? v : "");
            if (!v || !in) return UsageError("--ftp-password-file takes a readable file");
            std::getline(in, options.ftpPassword);
            while (!options.ftpPassword.empty() && (options.ftpPassword.back() == '\r' || options.ftpPassword.back() == '\n'))
                options.ftpPassword.pop_back();
        } else if (arg == "--peer-wait") {
            const char* v = value();
            std::optional<int> seconds = v ? ParseCount(v) : std::nullopt;
            if (!seconds || *seconds < 1) return UsageError("--peer-wait takes a number of seconds from 1 to 1000000");
            options.peerWaitSeconds = *seconds;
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
            if (drive != 1 && drive != 2 && drive != kCardDrive)
                return UsageError("--drive-size: the terminal has no drive " + std::to_string(drive) +
                                  " (its drives are 1, 2 and the card, 3)");
            options.driveSizes[drive] = bytes;
        } else if (arg == "--no-card") {
            options.card = false;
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
            if (std::strcmp(v, "-") != 0 && !fs::is_regular_file(v, ignored))
                return UsageError(std::string(v) + ": no such script file");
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
            std::string_view text = v ? v : "";
            size_t eq = text.find('=');
            auto number = eq == std::string_view::npos ? std::nullopt : WholeNumber(text.substr(0, eq), 0, INT32_MAX);
            auto parameter =
                eq == std::string_view::npos ? std::nullopt : WholeNumber(text.substr(eq + 1), INT32_MIN, INT32_MAX);
            if (!number || !parameter)
                return UsageError("--param takes N=V: a parameter number and its value (32-bit numbers)");
            options.parameters[static_cast<int>(*number)] = static_cast<int>(*parameter);
        } else if (arg == "--fault") {
            const char* v = value();
            auto fault = v ? ParseFault(v) : std::nullopt;
            if (!fault)
                return UsageError("--fault takes FUNCTION=CODE[@SKIP][xCOUNT], CODE a negative number "
                                  "(qxMenu=-30, qxFileOpen=-10@2x3)");
            // A fault on a name the terminal has no call for would never strike: the run would test
            // nothing of what was asked.
            if (fault->function.rfind("qx", 0) != 0 || !dlsym(RTLD_DEFAULT, fault->function.c_str()))
                return UsageError("--fault: the terminal has no platform call '" + fault->function + "'");
            options.faults.push_back(*fault);
        } else if (arg == "--log") {
            const char* v = value();
            if (!v || !*v) return UsageError("--log takes a file, or '-' for standard error");
            options.log = v;
        } else if (arg == "--screenshot") {
            const char* v = value();
            if (!v || !*v) return UsageError("--screenshot takes a file name");
            std::error_code ignored;
            fs::path parent = fs::path(v).parent_path();
            if (!parent.empty() && !fs::is_directory(parent, ignored))
                return UsageError(std::string("--screenshot: no folder ") + parent.string());
            options.screenshot = v;
        } else if (arg == "--screen-text") {
            options.screenText = true;
        } else if (arg == "--save-on-failure") {
            const char* v = value();
            std::error_code ignored;
            if (!v || !*v || !fs::is_directory(v, ignored)) return UsageError("--save-on-failure takes an existing folder");
            options.failureDir = v;
        } else if (arg == "--web" || arg.rfind("--web=", 0) == 0) {
            std::string host;
            int port = 0;
            // The address is optional: the next word is taken only when it is one.
            if (arg.size() > 5) options.web = arg.substr(6);
            else if (i + 1 < argc && ParseWebAddress(argv[i + 1], &host, &port)) options.web = argv[++i];
            else options.web = "127.0.0.1:0";
            if (!ParseWebAddress(*options.web, &host, &port))
                return UsageError("--web takes ADDRESS:PORT (127.0.0.1:8080; port 0: any free one)");
        } else if (arg == "--record") {
            const char* v = value();
            if (!v || !*v) return UsageError("--record takes a script file to write");
            options.record = v;
        } else if (arg == "--listing") {
            const char* v = value();
            if (!v || !*v) return UsageError("--listing takes a listing map file");
            options.listing = fs::path(v);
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
// The terminal is removed once, by whichever comes first: the end of the session or a signal.
std::atomic<bool> gTemporaryRootRemoved{false};
std::atomic<pid_t> gSessionChild{0};

// Removes the tree `name` in the folder `parent`. Only calls that are safe in a signal handler: no
// memory is allocated and no lock taken, whatever the interrupted code was doing. Links are removed,
// never followed.
void RemoveTree(int parent, const char* name, int depth) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        unlinkat(parent, name, 0);
        return;
    }
    alignas(8) char entries[4096];
    // An entry added while the folder is read may be missed: the folder is read again as long as it
    // cannot be removed for what is still in it.
    for (int pass = 0; pass < 8 && depth < 256; ++pass) {
        lseek(fd, 0, SEEK_SET);
        for (long n; (n = syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0;) {
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    RemoveTree(fd, entry->d_name, depth + 1);
            }
        }
        if (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) break;
    }
    close(fd);
}

// The signals that end a run early: an interrupt, a termination, the terminal hung up, and the reader
// of the output gone (`vozur run ... | head`). Each removes the temporary terminal before the run ends.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals)
        sigaddset(&set, signal);
    return set;
}

void RemoveTemporaryTerminal() {
    if (gTemporaryRoot.empty() || gTemporaryRootRemoved.exchange(true)) return;
    // A stop signal now would end the process halfway: it waits until the terminal is gone.
    sigset_t stops = StopSignalSet(), before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    RemoveTree(AT_FDCWD, gTemporaryRoot.c_str(), 0);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

vozur::RunExplainer gExplainer;

// The error-loop notice, in memory shared with the parent of a session run under a time limit, so
// that the parent's closing line can repeat it. Byte 0 says whether the text after it is complete: the
// signal watcher may read while the runtime's thread writes.
constexpr size_t kNoticeBytes = 4096;
char* gLoopNotice = nullptr;

bool LoopNoticeReady() {
    return gLoopNotice && __atomic_load_n(&gLoopNotice[0], __ATOMIC_ACQUIRE) != 0;
}

void PrepareLoopNotice() {
    void* shared = mmap(nullptr, kNoticeBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    static char fallback[kNoticeBytes];
    gLoopNotice = shared == MAP_FAILED ? fallback : static_cast<char*>(shared);
    gLoopNotice[0] = 0;
}

void OnErrorLoop(int pendingCode, int pendingPc, int code, int pc) {
    if (LoopNoticeReady()) return; // said once; the loop goes on
    std::string notice = gExplainer.ExplainErrorLoop(pendingCode, pendingPc, code, pc);
    if (notice.empty()) notice = "vozur run: error " + std::to_string(pendingCode) + " keeps being raised";
    std::snprintf(gLoopNotice + 1, kNoticeBytes - 1, "%s", notice.c_str());
    __atomic_store_n(&gLoopNotice[0], 1, __ATOMIC_RELEASE);
    std::fprintf(stderr,
                 "%s: the program goes round this loop until the terminal is switched off (Ctrl-C, or "
                 "--timeout SECONDS)\n",
                 notice.c_str());
    std::fflush(stderr);
}

// The loop notice without its "vozur run: " lead, for the closing line.
std::string LoopNoticeForSummary() {
    std::string notice = LoopNoticeReady() ? gLoopNotice + 1 : "";
    const std::string lead = "vozur run: ";
    if (notice.rfind(lead, 0) == 0) notice.erase(0, lead.size());
    return notice;
}

// Where the program was when the time limit passed. The session child fills it in when its parent
// asks with SIGUSR1, in memory shared with the parent, which names the place in its closing line.
struct Whereabouts {
    int ready;           // set last: the rest is complete
    int32_t pc;          // the machine's published pc; -1 before the first run
    char module[64];
    char program[300];   // the program file's terminal name ("1:W_Apl.sb3")
    char waitingFor[96]; // what the program waited for; empty while it ran
};
Whereabouts* gWhereabouts = nullptr;
vozur::RuntimeView gRuntimeView;

void CopyText(char* to, size_t size, const char* from) {
    size_t n = 0;
    for (; from && from[n] && n + 1 < size; ++n)
        to[n] = from[n];
    to[n] = 0;
}

// Only reads memory and copies bytes: safe whatever the interrupted code was doing.
void OnWhereaboutsAsked(int) {
    Whereabouts& w = *gWhereabouts;
    const RunContext* context = gRuntimeView.context ? gRuntimeView.context() : nullptr;
    w.pc = context && context->pc ? *context->pc : -1;
    CopyText(w.module, sizeof w.module, gRuntimeView.moduleName ? gRuntimeView.moduleName() : nullptr);
    CopyText(w.program, sizeof w.program, gRuntimeView.programPath ? gRuntimeView.programPath() : nullptr);
    CopyText(w.waitingFor, sizeof w.waitingFor, SessionWaitingFor());
    __atomic_store_n(&w.ready, 1, __ATOMIC_RELEASE);
}

void PrepareWhereabouts() {
    void* shared = mmap(nullptr, sizeof(Whereabouts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    static Whereabouts fallback;
    gWhereabouts = shared == MAP_FAILED ? &fallback : static_cast<Whereabouts*>(shared);
    *gWhereabouts = {};
}

void AnswerWhereabouts() {
    struct sigaction action {};
    action.sa_handler = OnWhereaboutsAsked;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

// Asks the session child where the program is, waiting a moment for the answer; "" when none came.
std::string AskWhereabouts(pid_t child) {
    __atomic_store_n(&gWhereabouts->ready, 0, __ATOMIC_RELEASE);
    kill(child, SIGUSR1);
    for (int i = 0; i < 100 && !__atomic_load_n(&gWhereabouts->ready, __ATOMIC_ACQUIRE); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const Whereabouts& w = *gWhereabouts;
    if (!__atomic_load_n(&w.ready, __ATOMIC_ACQUIRE) || w.pc < 0 || !w.module[0]) return "";
    std::string place = gExplainer.DescribePlace(w.program, w.module, w.pc);
    if (place.empty()) return "";
    if (w.waitingFor[0]) return "the program was waiting for " + std::string(w.waitingFor) + " " + place;
    // The machine notes its place when a run starts and at every class member call, not at every
    // instruction: a loop that calls nothing is seen where it started or last called one.
    return "the program was running, last seen " + place + " (where it started or last called a class member)";
}

void WriteText(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// A stop signal: the session child is stopped, the temporary terminal removed, and the signal raised
// again with its default action, so that whoever started vozur sees how it ended. The terminal goes
// before anything is said: standard error may be a pipe whose reader has gone, and a write there must
// not end the run with the terminal still on the disk. The handler never returns to the interrupted
// code, so nothing it touches changes under it.
void OnStopSignal(int signal) {
    if (pid_t child = gSessionChild.load(); child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (!gTemporaryRoot.empty() && !gTemporaryRootRemoved.exchange(true))
        RemoveTree(AT_FDCWD, gTemporaryRoot.c_str(), 0);
    // A write to a pipe whose reader has gone then just fails, instead of ending the run by SIGPIPE
    // before it ends by the signal that stopped it.
    std::signal(SIGPIPE, SIG_IGN);
    WriteText("vozur run: stopped by ");
    WriteText(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "SIGPIPE");
    if (LoopNoticeReady()) {
        const char* notice = gLoopNotice + 1;
        const char lead[] = "vozur run: ";
        if (std::strncmp(notice, lead, sizeof lead - 1) == 0) notice += sizeof lead - 1;
        WriteText("; the program was caught in an error loop: ");
        WriteText(notice);
        WriteText(".");
    }
    WriteText("\n");
    std::signal(signal, SIG_DFL);
    raise(signal); // delivered once the handler returns, where the signal is no longer held back
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // One stop at a time: the others wait until the first has done its work.
    action.sa_mask = StopSignalSet();
    action.sa_flags = SA_RESTART;
    for (int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
}

// The session child leaves the stopping to its parent, which removes the terminal once it is gone.
void DefaultStopSignals() {
    for (int signal : kStopSignals)
        std::signal(signal, SIG_DFL);
}

void ShowBox(const zivov::MessageBox& box) {
    std::string explanation = gExplainer.ExplainBox(box);
    // The terminal's box exactly as the emulator prints it by default.
    std::printf("--- %s ---\n%s\n", box.kind.c_str(), box.textUtf8.c_str());
    std::fflush(stdout);
    if (!explanation.empty()) {
        std::fprintf(stderr, "%s\n", explanation.c_str());
        std::fflush(stderr);
    }
}

// The host's surface for front ends, in the runtime just loaded.
vozur::RuntimeView FindRuntimeView(void* runtime) {
    vozur::RuntimeView& view = gRuntimeView;
    view.context = reinterpret_cast<const RunContext* (*)()>(dlsym(runtime, "HostRunContext"));
    view.programPath = reinterpret_cast<const char* (*)()>(dlsym(runtime, "HostProgramPath"));
    view.moduleName = reinterpret_cast<const char* (*)()>(dlsym(runtime, "HostModuleName"));
    auto observe = reinterpret_cast<void (*)(HostErrorLoopObserver)>(dlsym(runtime, "HostObserveErrorLoop"));
    if (observe) observe(OnErrorLoop);
    // Steps name widgets as the script does; the names live in the runtime.
    if (auto handleOf = reinterpret_cast<int (*)(const char*)>(dlsym(runtime, "HostWidgetHandle")))
        zivov::SetWidgetNames([handleOf](std::string_view name) { return handleOf(std::string(name).c_str()); });
    return view;
}

// The listing map asked for, or the one beside the program file; nothing when there is none.
std::optional<vozur::ListingMap> LoadListing(const RunOptions& options, const std::vector<uint8_t>& program,
                                             bool& failed) {
    fs::path path = options.listing ? *options.listing : fs::path(options.program).replace_extension(".map");
    std::error_code error;
    if (!options.listing && !fs::is_regular_file(path, error)) return std::nullopt;
    try {
        std::vector<uint8_t> bytes = vozur::ReadWholeFile(path.string());
        auto map = vozur::ParseListingMap(std::string(bytes.begin(), bytes.end()));
        if (!map && options.listing) {
            std::fprintf(stderr, "vozur run: %s: not a listing map of 'vozur asm --listing'\n", path.c_str());
            failed = true;
        }
        // A map from another build would name wrong lines; it is only used where a module's image
        // still matches, and a map that matches nothing of the program is pointed out.
        bool describes = true;
        try {
            describes = !map || map->Describes(vozur::ReadProgramFile(program));
        } catch (const vozur::ProgramFileError&) {
            // A damaged program is the run's to report.
        }
        if (!describes)
            std::fprintf(stderr,
                         "vozur run: note: %s was written for another build of %s: its source lines are used "
                         "only for modules that have not changed\n",
                         path.c_str(), options.program.c_str());
        return map;
    } catch (const vozur::ProgramFileError& e) {
        if (options.listing) {
            vozur::ReportUnreadable("run", path.string(), e.what());
            failed = true;
        }
        return std::nullopt;
    }
}

[[noreturn]] void EndSession(int status);

// Runs the session in a child process and switches it off when the time limit passes, so that a
// program that never ends cannot hang a script or a CI job.
int RunWithTimeLimit(int (*entry)(), int seconds) {
    std::fflush(stdout);
    std::fflush(stderr);
    PrepareWhereabouts();
    pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "vozur run: cannot start the session: %s\n", std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        gTemporaryRoot.clear(); // the parent removes the terminal once the child is gone
        DefaultStopSignals();
        AnswerWhereabouts();
        entry();
        EndSession(zivov::SessionStatus());
    }
    gSessionChild = child;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::string where = AskWhereabouts(child);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            gSessionChild = 0;
            std::string loop = LoopNoticeForSummary();
            if (!loop.empty())
                where = "the program was caught in an error loop: " + loop;
            std::fprintf(stderr, "vozur run: time limit of %d s reached: the terminal was switched off%s%s%s\n",
                         seconds, where.empty() ? "" : "; ", where.c_str(), where.empty() ? "" : ".");
            RemoveTemporaryTerminal();
            return kExitTimeLimit;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    gSessionChild = 0;
    RemoveTemporaryTerminal();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "vozur run: the session ended with signal %d\n", WTERMSIG(status));
    return 1;
}

[[noreturn]] void EndSession(int status) {
    status = FinishSession(status, status == kExitBadProgram ? gExplainer.DamageReason() : "");
    RemoveTemporaryTerminal();
    // The terminal powers off here: the runtime is still inside a platform call and never resumes.
    _exit(status);
}

void EndSessionNow(int status) {
    EndSession(status);
}

// ---- a kept terminal (--terminal DIR) ----

// What vozur run installed on a kept terminal, so that a later run can tell its own leftovers from
// files the user or the program put there. One line per drive: the drive digit and a fingerprint of
// the file's bytes. The file lies beside the drive folders, where no terminal name reaches.
fs::path InstalledRecordPath(const fs::path& terminal) {
    return terminal / ".vozur-installed";
}

std::map<int, std::string> ReadInstalledRecord(const fs::path& terminal) {
    std::map<int, std::string> record;
    std::ifstream in(InstalledRecordPath(terminal));
    int drive;
    std::string fingerprint;
    while (in >> drive >> fingerprint)
        record[drive] = fingerprint;
    return record;
}

void WriteInstalledRecord(const fs::path& terminal, const std::map<int, std::string>& record) {
    std::ostringstream text;
    for (const auto& [drive, fingerprint] : record)
        text << drive << " " << fingerprint << "\n";
    std::string bytes = text.str();
    try {
        vozur::WriteWholeFile(InstalledRecordPath(terminal).string(),
                              std::vector<uint8_t>(bytes.begin(), bytes.end()));
    } catch (const vozur::ProgramFileError&) {
        // Without the record a later run only warns instead of tidying up.
    }
}

std::string FileFingerprint(const fs::path& path) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64,
                  vozur::ImageFingerprint(vozur::ReadWholeFile(path.string())));
    return text;
}

// The terminal starts 1:W_Apl.sb3 when there is one, so a program given for drive 2 would not run.
// A file an earlier run of ours installed there, unchanged since, is taken away; anything else is
// the user's, and is only pointed out.
void ClearTheWayToDriveTwo(const fs::path& terminal, const std::string& program) {
    zivov::HostName first = zivov::ResolveName("1:W_Apl.sb3");
    std::error_code error;
    if (first.code != 0 || !fs::is_regular_file(first.path, error)) return;
    std::map<int, std::string> record = ReadInstalledRecord(terminal);
    std::string fingerprint;
    try {
        fingerprint = FileFingerprint(first.path);
    } catch (const vozur::ProgramFileError&) {
    }
    auto ours = record.find(1);
    if (ours != record.end() && !fingerprint.empty() && ours->second == fingerprint &&
        fs::remove(first.path, error)) {
        record.erase(ours);
        WriteInstalledRecord(terminal, record);
        std::fprintf(
            stderr,
            "vozur run: removed 1:W_Apl.sb3 (%s), which an earlier vozur run installed, so that %s on "
            "drive 2 starts\n",
            first.path.c_str(), program.c_str());
        return;
    }
    std::fprintf(stderr,
                 "vozur run: note: 1:W_Apl.sb3 (%s), left on the terminal by an earlier run, will start "
                 "instead of %s: the terminal tries drive 1 first; delete it, or install with --drive 1\n",
                 first.path.c_str(), program.c_str());
}

void RecordInstalled(const fs::path& terminal, int drive, const fs::path& installed) {
    std::map<int, std::string> record = ReadInstalledRecord(terminal);
    try {
        record[drive] = FileFingerprint(installed);
    } catch (const vozur::ProgramFileError&) {
        record.erase(drive);
    }
    WriteInstalledRecord(terminal, record);
}

// Where a temporary terminal goes: TMPDIR when it is set. Otherwise a memory file system, when there
// is one with room for every drive filled to its size: removing the terminal from a disk file system
// waits for the disk's journal (milliseconds per folder on a busy machine), and nothing of it outlives
// the run anyway. Else the usual temporary folder.
fs::path TemporaryTerminalParent(const zivov::Config& config) {
    const char* chosen = std::getenv("TMPDIR");
    if (chosen && *chosen) return fs::temp_directory_path();
    std::vector<int> drives = config.drives;
    if (config.cardDrive != 0) drives.push_back(config.cardDrive);
    uint64_t room = 0;
    for (int drive : drives) {
        auto size = config.driveSizes.find(drive);
        room += size == config.driveSizes.end() ? zivov::kDefaultDriveSize : size->second;
    }
    for (const char* memory : {static_cast<const char*>(std::getenv("XDG_RUNTIME_DIR")), "/dev/shm"}) {
        struct statfs kind {};
        if (!memory || *memory != '/' || statfs(memory, &kind) != 0 || kind.f_type != TMPFS_MAGIC ||
            static_cast<uint64_t>(kind.f_bavail) * static_cast<uint64_t>(kind.f_bsize) < room ||
            access(memory, W_OK | X_OK) != 0)
            continue;
        return memory;
    }
    return fs::temp_directory_path();
}

bool Loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address.rfind("[::1]", 0) == 0;
}

// Plugs the endpoints into the terminal's ports and says where each is reached. The debugger's port
// listens on loopback unless the user named another address: it can read and change every variable.
int PlugPorts(RunOptions& options) {
    if (options.debug && !options.ports.count(1)) options.ports[1] = "tcp-listen:127.0.0.1:0";
    zivov::SetPeerWaitLimit(int64_t{options.peerWaitSeconds} * 1000);
    for (const auto& [port, endpoint] : options.ports) {
        std::string error;
        if (!zivov::BindPort(port, endpoint, &error)) {
            std::fprintf(stderr, "vozur run: --port %d=%s: %s\n", port, endpoint.c_str(), error.c_str());
            return kExitUsage;
        }
        std::string where = zivov::PortAddress(port);
        if (endpoint == "pty")
            std::fprintf(stderr, "vozur run: port %d is the pseudo-terminal %s (%s)\n", port, where.c_str(),
                         zivov::PortPeerAddress(port).c_str());
        else if (endpoint.rfind("tcp-listen:", 0) == 0)
            std::fprintf(stderr, "vozur run: port %d listens on %s (%s)\n", port, where.c_str(),
                         Loopback(where) ? "loopback only" : "reachable from other machines");
        else
            std::fprintf(stderr, "vozur run: port %d connects to %s when the program opens it\n", port,
                         where.c_str());
    }
    if (options.debug)
        std::fprintf(stderr, "vozur run: the debugger waits for its tool on port 1 (the tool can read and "
                             "change every variable and install a program)\n");
    std::fflush(stderr);
    return 0;
}

// The head of a recorded script: the program and the options that shape the terminal, in the line
// `vozur test` reads, the program named from the script's folder.
std::string RecordedHeader(const RunOptions& options) {
    std::error_code error;
    fs::path folder = fs::weakly_canonical(fs::absolute(options.record, error), error).parent_path();
    fs::path program = fs::weakly_canonical(fs::absolute(options.program, error), error);
    // Named from the script's folder when the two share a folder below the root (a project's tree),
    // so that the pair can move together; otherwise by its whole path.
    auto top = [](const fs::path& path) { return std::next(path.begin()) == path.end() ? fs::path() : *std::next(path.begin()); };
    fs::path relative = program.lexically_relative(folder);
    std::string name = (relative.empty() || top(folder) != top(program) ? program : relative).string();
    auto quoted = [](const std::string& text) {
        return text.find_first_of(" \t") == std::string::npos ? text : "\"" + text + "\"";
    };
    std::string header = "# Recorded with vozur run --record. Each expect line checks what the program showed.\n";
    header += "# vozur-test: program=" + quoted(name);
    if (!options.replayArgs.empty()) {
        std::string args;
        for (const std::string& arg : options.replayArgs)
            args += (args.empty() ? "" : " ") + (arg.find(' ') == std::string::npos ? arg : "'" + arg + "'");
        // Each option's value stays one word of the list: the header splits args at spaces.
        header += " args=\"" + args + "\"";
    }
    return header + "\n";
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
    // Read once: the listing check and the copy installed on the terminal both use these bytes.
    std::vector<uint8_t> program;
    try {
        program = vozur::ReadWholeFile(options.program);
    } catch (const vozur::ProgramFileError& e) {
        vozur::ReportUnreadable("run", options.program, e.what());
        return 2;
    }
    bool listingFailed = false;
    gExplainer.SetListing(LoadListing(options, program, listingFailed));
    if (listingFailed) return 2;
    PrepareLoopNotice();
    CatchStopSignals();

    zivov::Config config;
    config.commandLine = options.debug ? L"W_Apl -debug" : L"W_Apl";
    config.restarts = options.restarts;
    config.driveSizes = options.driveSizes;
    config.cardDrive = kCardDrive;
    config.cardInserted = options.card;
    // A recorded session is replayed on the virtual clock: it is recorded on it too, so that the
    // waits it writes are the time that passed.
    config.clock = options.clock.value_or(options.script || !options.record.empty() ? zivov::ClockKind::Virtual
                                                                                    : zivov::ClockKind::Real);
    config.startDate = options.date;
    config.model = options.model;
    zivov::SetTransferHost(options.hostPc, options.hostToken);
    config.serialId = options.serialId;
    config.terminalId = options.terminalId;
    config.battery = options.battery;
    config.parameters = options.parameters;
    config.allowedPeers = options.allowedPeers;
    config.ftpUser = options.ftpUser;
    config.ftpPassword = options.ftpPassword;
    if (options.terminal) {
        config.terminalDir = *options.terminal;
    } else {
        std::string pattern = (TemporaryTerminalParent(config) / "vozur-run-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "vozur run: cannot create a temporary terminal\n");
            return 1;
        }
        gTemporaryRoot = pattern;
        config.terminalDir = gTemporaryRoot / "terminal";
        // Nothing outlives the run: a drive the program never uses need not be made and removed.
        config.drivesOnFirstUse = true;
    }
    try {
        zivov::Configure(config);
        // Nothing of a run reads the log of platform calls: making an entry for each call would only
        // cost time and, in a long session, memory.
        zivov::SetCallLog(false);
        for (const RunOptions::FaultOption& f : options.faults)
            zivov::InjectFault(f.function, f.code, f.count, f.skip);
        fs::path installed = config.terminalDir / std::to_string(options.drive) / "W_Apl.sb3";
        // An existing file of that name in another case is the same file on the terminal.
        std::string terminalName = std::to_string(options.drive) + ":W_Apl.sb3";
        if (zivov::HostName host = zivov::ResolveName(terminalName); host.code == 0) installed = host.path;
        // A program already in its place on the terminal is run as it is. Anything else there, a link
        // included, is replaced by a new file: a copy written through a planted link would land outside.
        if (!fs::is_regular_file(fs::symlink_status(installed)) ||
            !fs::equivalent(options.program, installed))
            WriteWholeFile(installed.string(), program);
        if (options.terminal) {
            RecordInstalled(config.terminalDir, options.drive, installed);
            if (options.drive == 2) ClearTheWayToDriveTwo(config.terminalDir, options.program);
        }
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "vozur run: cannot set up the terminal: %s\n", e.what());
        RemoveTemporaryTerminal();
        return 1;
    } catch (const ProgramFileError& e) {
        std::fprintf(stderr, "vozur run: cannot set up the terminal: %s\n", e.what());
        RemoveTemporaryTerminal();
        return 1;
    }
    if (int status = PlugPorts(options)) {
        RemoveTemporaryTerminal();
        return status;
    }
    bool withSteps = options.script || !options.steps.empty();
    // A person at the page ends the session themselves: only a limit they asked for applies.
    int limit = options.timeoutSeconds.value_or(withSteps && !options.web ? kStepsTimeLimitSeconds : 0);
    bool console = !options.script && !options.web && (isatty(STDIN_FILENO) || !options.record.empty());
    SessionSetup session{std::move(options.steps), console, options.log, options.screenshot, options.screenText,
                         options.failureDir, options.record};
    static std::unique_ptr<WebFront> web;
    auto openWeb = [](const std::string& address, std::string* error) -> StepFeed* {
        if (web) return web.get();
        web = WebFront::Listen(address, WebFolder(), error);
        if (!web) return nullptr;
        std::fprintf(stderr, "vozur run: the terminal's page: %s\n", web->Url().c_str());
        std::fflush(stderr);
        return web.get();
    };
    if (options.web) {
        std::string error;
        session.feed = openWeb(*options.web, &error);
        if (!session.feed) {
            std::fprintf(stderr, "vozur run: %s\n", error.c_str());
            RemoveTemporaryTerminal();
            return kExitUsage;
        }
    } else if (console) {
        session.openWeb = openWeb;
    }
    if (std::string error; !StartSession(std::move(session), EndSessionNow, &error)) {
        std::fprintf(stderr, "vozur run: %s\n", error.c_str());
        RemoveTemporaryTerminal();
        return kExitUsage;
    }
    if (!options.record.empty()) RecordHeader(RecordedHeader(options));
    zivov::SetPowerOffHandler(EndSession);
    zivov::SetMessageBoxSink(ShowBox);
    // What the program writes to its debug port is output the user asked for, like its boxes.
    zivov::SetDebugPortSink([](const std::string& text) {
        std::printf("--- debug port ---\n%s\n", text.c_str());
        std::fflush(stdout);
    });

    fs::path library = RuntimeLibraryPath();
    void* runtime = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!runtime) {
        std::fprintf(stderr, "vozur run: cannot load the runtime: %s\n", dlerror());
        RemoveTemporaryTerminal();
        return 1;
    }
    using EntryPoint = int (*)();
    auto entry = reinterpret_cast<EntryPoint>(dlsym(runtime, "main"));
    if (!entry) {
        std::fprintf(stderr, "vozur run: the runtime has no entry 'main'\n");
        RemoveTemporaryTerminal();
        return 1;
    }
    gExplainer.SetRuntime(FindRuntimeView(runtime));
    if (limit > 0) return RunWithTimeLimit(entry, limit);
    entry();
    EndSession(zivov::SessionStatus());
    return 0;
}

} // namespace vozur
