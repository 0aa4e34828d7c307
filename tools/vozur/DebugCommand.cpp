// vozur debug: the PC side of the remote debugger. Connects to a terminal started with
// `vozur run --debug` (or starts one), speaks the terminal's protocol, and offers commands in the
// program's own terms: source lines, function and global names from the listing map that
// `vozur asm --listing` writes. Without a map it works on code offsets.
#include "Commands.h"
#include "DebugClient.h"
#include "DebugTerminal.h"
#include "ListingMap.h"
#include "ProgramFile.h"
#include "Session.h"
#include "platform/emulator.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vozur {

namespace {

namespace fs = std::filesystem;

const char* kDebugUsageLine = "usage: vozur debug [OPTIONS] (PROGRAM.sb3 | --connect ADDRESS)";

// Printed unchanged for --help. The commands and VARIABLE forms it lists are the ones
// Debugger::Command and ParseVariable accept.
const char* kDebugUsage =
    "usage: vozur debug [OPTIONS] PROGRAM.sb3\n"
    "       vozur debug [OPTIONS] --connect ADDRESS\n"
    "\n"
    "Debugs a program on an emulated terminal through the terminal's remote debugger. With a program\n"
    "file, starts 'vozur run --debug' on a fresh terminal and connects to it; with --connect, talks to\n"
    "a terminal already started with 'vozur run --debug' (ADDRESS: HOST:PORT as it printed, or the\n"
    "pseudo-terminal of 'vozur run --debug --port 1=pty').\n"
    "\n"
    "options:\n"
    "  --connect ADDRESS   the terminal's debug port: HOST:PORT or a pseudo-terminal's path\n"
    "  --listing FILE.map  the listing map of 'vozur asm --listing' (default: PROGRAM.map beside\n"
    "                      PROGRAM.sb3): source lines, function names and global names\n"
    "  --script FILE       take the commands of FILE, one per line ('#' starts a comment line);\n"
    "                      'expect TEXT' fails the run (exit status 4) unless TEXT appears in what\n"
    "                      was printed since the last expect, within the wait\n"
    "  --wait SECONDS      how long to wait for the terminal's answer (default 10)\n"
    "  --run-option OPTION an option for the 'vozur run' that debug starts (repeatable)\n"
    "  --raw               send each line as a protocol command and print every message as it came\n"
    "  --help              this text\n"
    "\n"
    "commands:\n"
    "  break FILE:LINE | break OFFSET      stop at a source line, or at a code offset\n"
    "  delete FILE:LINE | delete OFFSET    remove that breakpoint\n"
    "  watch VARIABLE [r|w|rw]             stop when the variable is read or written (default w)\n"
    "  continue (c)                        let the program run (Ctrl-C stops it again)\n"
    "  step (s) / next (n)                 run to the next source line, into calls / over them\n"
    "  finish                              run until the current function has returned\n"
    "  print VARIABLE (p)                  show a variable\n"
    "  set VARIABLE = VALUE                change it: a number, true, false or \"text\"\n"
    "  backtrace (bt)                      the calls in progress\n"
    "  restart                             reset the program (the terminal ends this run)\n"
    "  raw COMMAND                         send a protocol command as it is; print the answers\n"
    "  quit (q)                            leave: a terminal debug started is switched off, one it\n"
    "                                      connected to goes on without the debugger\n"
    "\n"
    "VARIABLE: a global's name, gN or 'global N'; 'local N' or 'arg N' of the current function;\n"
    "NAME[I] or gN[I] an element of a global array, NAME[*] the whole array.\n"
    "\n"
    "exit status: 0 the session ended with every expectation met; 1 the terminal could not be reached\n"
    "or went away; 4 the script failed (an expectation not met, a command the terminal refused); 64 a\n"
    "usage error.\n";

// The parsed command line. Once ParseOptions returns 0, exactly one of program and connect is set.
// An unset listing means PROGRAM.map beside the program is tried, and only if it exists.
struct DebugOptions {
    std::string program;
    std::string connect;
    std::optional<fs::path> listing;
    std::string script;
    // ParseOptions keeps this within 1 to 3600. DebugCommand multiplies it by 1000 for the
    // Debugger's waits, and passes it in seconds to terminal.Finish.
    int waitSeconds = 10;
    bool raw = false;
    std::vector<std::string> runOptions;
};

// Returns UsageError's status so that ParseOptions can end with `return Usage(...)`. Any nonzero
// status stops DebugCommand before anything is started.
int Usage(const std::string& what) {
    return vozur::UsageError("debug", what, kDebugUsageLine);
}

// Strips spaces, tabs and carriage returns at both ends. A line holding only these gives "", so a
// CRLF script's blank lines read as empty commands.
std::string Trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// Accepts a whole decimal int32 only. "12" gives 12, while "", "12x" and "99999999999" give
// nothing. strtol also lets a sign and leading blanks through, so "-3" and " 5" parse.
std::optional<long> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    // *end rejects trailing text, ERANGE catches overflow of long, and the bounds keep the value
    // inside int32_t. Callers can then cast to int32_t without loss.
    if (*end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return value;
}

// A number as the terminal writes it ("%f"), without the trailing zeros.
std::string ShortNumber(const std::string& text) {
    // Only text with a point is trimmed, so "10" keeps its zero. "2.500000" becomes "2.5", and
    // "3.000000" loses its zeros and then the point, giving "3".
    if (text.find('.') == std::string::npos) return text;
    std::string out = text;
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// When the conversion fails the raw bytes are shown instead, so program text is never dropped from
// the output.
std::string ToUtf8(const std::string& cp932) {
    std::optional<std::string> utf8 = zivov::Cp932ToUtf8(cp932);
    return utf8 ? *utf8 : cp932;
}

// ---- the session ----

// Ctrl-C while the program runs: the program is stopped (the terminal's "suspend"), not debug.
std::atomic<bool> gInterrupted{false};

// Only sets the flag. WaitForStop polls it every 200 ms and turns it into a "suspend" command on
// the wire.
void OnInterrupt(int) {
    gInterrupted = true;
}

// Built only by ParseVariable. text goes into every var and watch command, and name goes into the
// messages shown to the user.
struct Variable {
    std::string text; // the protocol's variable text: "{pr,3,*,0}"
    std::string name; // as the user wrote it
};

// Drives one session over a DebugClient. It sends a command, waits for its reply, and queues in
// backlog_ any other messages that arrive meanwhile, reporting them afterwards. It also tracks the
// module name, the last known pc_ and call frames, and whether the program ended. Commands report
// errors through Refuse and still return true, so a script keeps going; only quit ends the loop.
class Debugger {
  public:
    // interactive: the program may run as long as it likes; Ctrl-C stops it. Otherwise (a script) a
    // program that does not stop within the wait fails the run.
    Debugger(DebugClient& client, std::optional<ListingMap> map, int waitMs, bool interactive)
        : client_(client), map_(std::move(map)), waitMs_(waitMs), interactive_(interactive) {}

    bool failed() const { return failed_; }
    bool ended() const { return ended_; }
    bool quit() const { return quit_; }
    // DebugCommand calls this when it started the terminal itself. Quit then skips the "run"
    // request, because the terminal is switched off afterwards anyway.
    void OwnTerminal() { ownsTerminal_ = true; }

    // The greeting: the program's name and the first stop.
    bool Greet() {
        // The reply to "debug" starts with "ready". Anything after the six characters "ready " is
        // the program's name. A bare "ready" leaves module_ empty, which is shown as "(none)".
        std::optional<std::string> ready = Ask("debug", "ready");
        if (!ready) return false;
        module_ = ready->size() > 6 ? ready->substr(6) : "";
        Say("connected; program " + (module_.empty() ? std::string("(none)") : module_));
        // What the terminal said before the tool came (the program's load, its first stop).
        if (!TakeBacklog()) {
            // No stop was waiting in the backlog, so the stack is asked for to learn where the
            // program stands now.
            RefreshPosition();
            Say("stopped at " + Where(pc_));
        }
        return true;
    }

    // One command line of the user; false when the session is over (quit).
    bool Command(const std::string& input) {
        // Blank lines and '#' lines are accepted before the ended_ check, so a script may carry
        // comments after the program has ended.
        std::string line = Trim(input);
        if (line.empty() || line[0] == '#') return true;
        size_t space = line.find(' ');
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : Trim(line.substr(space + 1));
        // Messages queued by the previous exchange are reported before the new command runs. They
        // then appear in order and count for a following expect.
        TakeBacklog();
        // expect is checked before ended_, so a script can still check the last output after a
        // halt or exception.
        if (word == "expect") return Expect(rest);
        // After a halt, an exception, a reset or a lost connection, only quit (and expect above)
        // is accepted.
        if (ended_ && word != "quit" && word != "q") return Refuse("the program is no longer running");
        if (word == "break" || word == "b") return BreakCommand(rest, true);
        if (word == "delete" || word == "clear") return BreakCommand(rest, false);
        if (word == "watch") return WatchCommand(rest);
        if (word == "continue" || word == "c") return Go("resume", "resumed client");
        if (word == "step" || word == "s") return StepCommand(true);
        if (word == "next" || word == "n") return StepCommand(false);
        if (word == "finish") return Go("step out", "resumed stepout");
        if (word == "print" || word == "p") return PrintCommand(rest);
        if (word == "set") return SetCommand(rest);
        if (word == "backtrace" || word == "bt") return Backtrace();
        if (word == "restart") return Restart();
        if (word == "raw") return Raw(rest);
        if (word == "quit" || word == "q") return Quit();
        if (word == "help") {
            Say("commands: break, delete, watch, continue, step, next, finish, print, set, backtrace, restart, "
                "raw, quit (vozur debug --help says more)");
            return true;
        }
        // Refuse returns true, so an unknown word marks the run as failed but leaves the session
        // open.
        return Refuse("unknown command '" + word + "' (help lists them)");
    }

    // What the terminal sends on its own until it goes away (after the session's last command).
    void Drain(int ms) {
        // Reads until the terminal has been silent for `ms` or has closed. Each message goes
        // through Event, and the backlog is emptied after each one because Event may ask the stack
        // and queue messages.
        TakeBacklog();
        while (auto message = client_.Next(ms)) {
            Event(*message);
            TakeBacklog();
        }
    }

  private:
    // ---- output ----
    void Say(const std::string& line) {
        // Every line shown is also kept in said_, which is the text Expect searches. Expect clears
        // it each time.
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        said_.push_back(line);
    }
    // Errors go to stderr and never into said_, so an expect cannot match them. Returning true
    // lets commands end with `return Refuse(...)` and keep reading input.
    bool Refuse(const std::string& why) {
        std::fprintf(stderr, "vozur debug: %s\n", why.c_str());
        failed_ = true;
        return true;
    }

    // ---- places ----
    const ListingMap::Module* Module() const {
        // Finds the map's module whose quoted name equals the quoted current program name. Without
        // a map, or for a program the map lacks, it returns null and all places fall back to plain
        // offsets.
        if (!map_) return nullptr;
        std::string quoted = QuoteText(module_);
        for (const ListingMap::Module& m : map_->modules)
            if (m.quotedName == quoted) return &m;
        return nullptr;
    }
    const SourceLine* LineAt(int32_t offset) const {
        const ListingMap::Module* m = Module();
        return m ? m->LineAt(offset) : nullptr;
    }
    // The function whose code holds `offset`.
    const std::pair<uint32_t, std::string>* FunctionAt(int32_t offset) const {
        const ListingMap::Module* m = Module();
        return m ? m->FunctionAt(offset) : nullptr;
    }
    // With a map this gives e.g. "main.src:12 (offset 40) in loop", with the directory stripped
    // from the file. Without a map it gives "offset 40". The function name is added whenever the
    // offset lies in a known function.
    std::string Where(int32_t offset) const {
        std::string where;
        if (const SourceLine* line = LineAt(offset))
            where = fs::path(line->file).filename().string() + ":" + std::to_string(line->line) + " (offset " +
                    std::to_string(offset) + ")";
        else
            where = "offset " + std::to_string(offset);
        if (const auto* f = FunctionAt(offset)) where += " in " + f->second;
        return where;
    }

    // FILE:LINE, or a code offset. Nothing (with the reason said) when it names no instruction.
    std::optional<int32_t> Place(const std::string& spec) {
        // A bare number is tried first as a code offset, so "40" never looks up a source line.
        if (auto offset = Number(spec)) return static_cast<int32_t>(*offset);
        // Splits at the last colon, so a file path that itself holds a colon still yields the line
        // number after it.
        size_t colon = spec.rfind(':');
        auto lineNumber = colon == std::string::npos ? std::nullopt : Number(spec.substr(colon + 1));
        if (!lineNumber) {
            Refuse("'" + spec + "' is neither FILE:LINE nor a code offset");
            return std::nullopt;
        }
        const ListingMap::Module* m = Module();
        if (!m) {
            Refuse("source lines need the listing map of 'vozur asm --listing' (--listing FILE.map); give a code "
                   "offset instead");
            return std::nullopt;
        }
        std::string file = spec.substr(0, colon);
        // The file matches either exactly or by its file name alone, so "src/main.src:12" and
        // "main.src:12" both match. The first listed instruction of that line becomes the
        // breakpoint's offset.
        for (const SourceLine& line : m->lines)
            if (line.line == *lineNumber &&
                (line.file == file || fs::path(line.file).filename() == fs::path(file).filename()))
                return static_cast<int32_t>(line.offset);
        Refuse("no instruction on " + spec + " in module " + module_);
        return std::nullopt;
    }

    // ---- variables ----
    std::optional<Variable> ParseVariable(const std::string& spec) {
        std::string text = Trim(spec);
        std::string index;
        if (size_t open = text.find('['); open != std::string::npos && text.back() == ']') {
            // The text between the first '[' and the closing ']'. "a[7]" gives index "7", and
            // "a[*]" gives "*".
            index = text.substr(open + 1, text.size() - open - 2);
            text = Trim(text.substr(0, open));
        }
        // b is the element field: "*" for a plain variable or a whole array, and otherwise the
        // index as written.
        std::string b = index.empty() || index == "*" ? "*" : index;
        // Only a number or "*" is a valid index, so "a[i]" is refused here.
        if (!index.empty() && index != "*" && !Number(index)) {
            Refuse("an element is NAME[NUMBER] or NAME[*]");
            return std::nullopt;
        }
        // An element or the whole array: the kind's array form ("pr" -> "pra", "at" -> "ata", "ag" -> "aga").
        auto variable = [&](std::string kind, long a, long c) {
            if (!index.empty()) kind += "a";
            return Variable{"{" + kind + "," + std::to_string(a) + "," + b + "," + std::to_string(c) + "}", spec};
        };
        size_t space = text.find(' ');
        std::string word = text.substr(0, space);
        long number = 0;
        bool numbered = false;
        // "local 2" sets number and numbered. "local x" leaves numbered false, and the text then
        // falls through to the name lookups below.
        if (space != std::string::npos)
            if (std::optional<long> given = Number(Trim(text.substr(space + 1)))) {
                number = *given;
                numbered = true;
            }
        if ((word == "local" || word == "arg") && numbered) {
            // Locals and arguments belong to the function at the current pc, so the stack is asked
            // for first, even in the middle of parsing.
            RefreshPosition();
            const auto* f = FunctionAt(pc_);
            if (!f) {
                Refuse("locals and arguments need the listing map, and the program stopped inside a function");
                return std::nullopt;
            }
            return variable(word == "local" ? "at" : "ag", number, f->first);
        }
        if (word == "global" && numbered) return variable("pr", number, 0);
        // "g3" means global 3. This is checked before names, so a map global named like "g12" is
        // reached only through its number.
        if (text.size() > 1 && text[0] == 'g')
            if (auto g = Number(text.substr(1))) return variable("pr", *g, 0);
        // A name resolves to its position in the module's globals list. With duplicate names the
        // first one wins.
        if (const ListingMap::Module* m = Module())
            for (size_t g = 0; g < m->globals.size(); ++g)
                if (m->globals[g] == text) return variable("pr", static_cast<long>(g), 0);
        Refuse("no variable '" + spec + "'" + (Module() ? "" : " (global names need the listing map)"));
        return std::nullopt;
    }

    // ---- the wire ----

    // Sends a command and waits for its reply (one that starts with one of `replies`, separated by
    // '|'); what the terminal says on its own meanwhile is reported.
    std::optional<std::string> Ask(const std::string& command, const std::string& replies) {
        // A failed send means the connection is gone. Lost marks the session ended, so later
        // commands are refused.
        if (!client_.Send(command + "\n")) {
            Lost();
            return std::nullopt;
        }
        return Await(replies);
    }
    // What else the terminal says meanwhile waits in the backlog, to be reported once the reply is in:
    // reporting a stop asks the terminal where the program is, which must not cross this exchange.
    std::optional<std::string> Await(const std::string& replies) {
        // Each incoming message is compared by prefix against every '|'-separated reply. "var |ng
        // varget" matches "var 2,..." as well as "ng varget". Each wait of waitMs_ starts again
        // after every queued message.
        for (;;) {
            std::optional<std::string> message = client_.Next(waitMs_);
            if (!message) {
                // A closed connection ends the session. Mere silence only fails the run, and the
                // session stays open.
                if (client_.Gone())
                    Lost();
                else
                    Refuse("the terminal did not answer within the wait");
                return std::nullopt;
            }
            std::stringstream choices(replies);
            for (std::string reply; std::getline(choices, reply, '|');)
                if (message->rfind(reply, 0) == 0) return message;
            backlog_.push_back(*message);
        }
    }

    // Reports what waited in the backlog; true when it held a stop.
    bool TakeBacklog() {
        // Messages are taken from the front so they keep their order. Event may ask for the stack
        // and thereby append to backlog_ during the loop; those messages are reported in the same
        // pass.
        bool stopped = false;
        while (!backlog_.empty()) {
            std::string message = backlog_.front();
            backlog_.erase(backlog_.begin());
            stopped |= Event(message);
        }
        return stopped;
    }
    void Lost() {
        if (!ended_) Say("the terminal went away");
        ended_ = true;
    }

    // A reply such as "stacklist 40#12#8" sets pc_ to 40 and frames_ to {12, 8}, where 10 is the
    // length of "stacklist ". On "ng stack" or no reply at all, pc_ and frames_ keep their
    // previous values.
    void RefreshPosition() {
        std::optional<std::string> list = Ask("stack", "stacklist|ng stack");
        if (!list || list->rfind("stacklist ", 0) != 0) return;
        frames_.clear();
        std::stringstream items(list->substr(10));
        std::string item;
        std::getline(items, item, '#');
        pc_ = static_cast<int32_t>(std::strtol(item.c_str(), nullptr, 10));
        while (std::getline(items, item, '#'))
            frames_.push_back(static_cast<int32_t>(std::strtol(item.c_str(), nullptr, 10)));
    }

    // A message the terminal sent on its own. True when it is a stop.
    bool Event(const std::string& m) {
        if (m.rfind("print ", 0) == 0) {
            Say("program output: " + ToUtf8(m.size() > 11 ? m.substr(11) : ""));
            return false;
        }
        // module_ follows the program the terminal loaded, so Module() and every later lookup use
        // that program's part of the map.
        if (m.rfind("load ", 0) == 0) {
            module_ = m.substr(5);
            Say("program " + module_ + " loaded");
            return false;
        }
        // halt and exception count as stops, so a waiting WaitForStop returns. They also end the
        // session.
        if (m == "halt") {
            Say("the program ended");
            ended_ = true;
            return true;
        }
        if (m.rfind("exception ", 0) == 0) {
            int pc = 0, code = 0;
            // "exception 40,3" gives pc 40 and code 3. A field that fails to parse stays 0.
            std::sscanf(m.c_str() + 10, "%d,%d", &pc, &code);
            Say("exception: run-time error " + std::to_string(code) + " at " + Where(pc));
            ended_ = true;
            return true;
        }
        // Every "suspended..." message is a stop. The position is refreshed first so that the
        // report names where the program stopped. For a watch, the text after "suspended watch" is
        // handed to WatchedName.
        if (m.rfind("suspended", 0) == 0) {
            RefreshPosition();
            if (m.rfind("suspended break ", 0) == 0)
                Say("stopped at breakpoint, " + Where(pc_));
            else if (m.rfind("suspended watch", 0) == 0)
                Say("stopped at " + Where(pc_) + ": watched variable " + WatchedName(m.substr(15)) + " is accessed");
            else if (m == "suspended load")
                Say("stopped at the start of " + module_);
            else
                Say("stopped at " + Where(pc_));
            return true;
        }
        Say("terminal: " + m);
        return false;
    }

    // " {pr,2,*,0},w" as the program names it: "answer ({pr,2,*,0},w)" when the map knows the global.
    std::string WatchedName(const std::string& text) const {
        std::string variable = Trim(text);
        int index = -1;
        if (std::sscanf(variable.c_str(), "{pr,%d,", &index) == 1 || std::sscanf(variable.c_str(), "{pra,%d,", &index) == 1)
            if (const ListingMap::Module* m = Module())
                if (index >= 0 && static_cast<size_t>(index) < m->globals.size())
                    return m->globals[static_cast<size_t>(index)] + " (" + variable + ")";
        return variable;
    }

    // Returns at the first stop, a lost connection, or, in a script, once waitMs_ has passed since
    // the wait began. Interactively it polls every 200 ms without a deadline, so Ctrl-C is the way
    // out.
    void WaitForStop() {
        if (TakeBacklog()) return;
        // Clears a Ctrl-C pressed at the prompt, so that only a press during the run suspends the
        // program.
        gInterrupted = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
        for (;;) {
            std::optional<std::string> message = client_.Next(interactive_ ? 200 : waitMs_);
            if (!message) {
                if (client_.Gone()) {
                    Lost();
                    return;
                }
                if (interactive_ && gInterrupted.exchange(false)) {
                    // After "suspend" the loop keeps waiting, for the "suspended" message the
                    // terminal sends next.
                    if (!client_.Send("suspend\n")) Lost();
                    continue;
                }
                if (interactive_ || std::chrono::steady_clock::now() < until) continue;
                Refuse("the program did not stop within the wait");
                return;
            }
            bool stopped = Event(*message);
            // A stop can also land in the backlog, because Event's stack request queues whatever
            // arrives meanwhile.
            if (TakeBacklog() || stopped) return;
        }
    }

    // ---- commands ----
    bool BreakCommand(const std::string& spec, bool set) {
        // Sends e.g. "break set 40,main". The module name goes with the offset, and a bad place
        // has already been refused by Place.
        std::optional<int32_t> at = Place(spec);
        if (!at) return true;
        std::string command = std::string(set ? "break set " : "break clear ") + std::to_string(*at) + "," + module_;
        std::optional<std::string> reply = Ask(command, set ? "ok breakset|ng breakset" : "ok breakclear|ng breakclear");
        if (!reply) return true;
        if (reply->rfind("ok", 0) == 0)
            Say(std::string(set ? "breakpoint at " : "breakpoint removed at ") + Where(*at));
        else
            Refuse(set ? "the terminal keeps 20 breakpoints at most" : "no breakpoint at " + Where(*at));
        return true;
    }

    bool WatchCommand(const std::string& rest) {
        // "score rw" gives spec "score" and mode "rw". Without a mode word the whole text is the
        // variable, with mode w. "local 2" keeps its 2, because 2 is not a mode.
        std::string spec = rest, mode = "w";
        size_t space = rest.rfind(' ');
        if (space != std::string::npos) {
            std::string last = rest.substr(space + 1);
            if (last == "r" || last == "w" || last == "rw") {
                mode = last;
                spec = Trim(rest.substr(0, space));
            }
        }
        std::optional<Variable> v = ParseVariable(spec);
        if (!v) return true;
        std::optional<std::string> reply = Ask("watch set " + v->text + " " + mode + "," + module_, "ok watchset|ng watchset");
        if (!reply) return true;
        if (reply->rfind("ok", 0) == 0)
            Say("watching " + v->name + " (" + (mode == "r" ? "read" : mode == "w" ? "write" : "read and write") + ")");
        else
            Refuse("the terminal keeps 5 watches at most");
        return true;
    }

    // Any reply starting "ng " counts as a refusal. Once the command is accepted, this waits for
    // the next stop, so the prompt comes back only when the program has stopped again.
    bool Go(const std::string& command, const std::string& reply) {
        std::optional<std::string> answer = Ask(command, reply + "|ng ");
        if (!answer) return true;
        if (answer->rfind("ng ", 0) == 0) return Refuse("the terminal refused: " + *answer);
        WaitForStop();
        return true;
    }

    // The first instruction after the current one that belongs to another source line.
    std::optional<int32_t> NextLine() {
        // Relies on pc_ from the last stack answer, which every stop report and Greet refresh.
        // Without a map, or past the last line, it gives nothing.
        const ListingMap::Module* m = Module();
        std::optional<uint32_t> next = m ? m->NextLineAfter(pc_) : std::nullopt;
        if (!next) return std::nullopt;
        return static_cast<int32_t>(*next);
    }

    bool StepCommand(bool into) {
        std::optional<int32_t> target = NextLine();
        if (!target) {
            // The last line of the code, or no map: the program runs until something stops it.
            if (!Module()) return Refuse("step and next need the listing map of 'vozur asm --listing' (--listing)");
            target = -1; // no line after this one: only a jump, call or return stops the step
        }
        // For example, "step in 52" must be answered with "resumed stepin" before WaitForStop
        // waits for the step to end.
        return Go(std::string(into ? "step in " : "step over ") + std::to_string(*target),
                  into ? "resumed stepin" : "resumed stepover");
    }

    // Reply codes: 0 and 1 are the booleans, 2 a number, 3 a text, and 4 or 5 an array. Any other
    // reply is shown after its "var " prefix.
    std::string ShowValue(const std::string& reply, const Variable& v) {
        if (reply == "var 0") return "False";
        if (reply == "var 1") return "True";
        if (reply.rfind("var 2,", 0) == 0) return ShortNumber(reply.substr(6));
        if (reply.rfind("var 3,", 0) == 0) return "\"" + ToUtf8(reply.size() > 11 ? reply.substr(11) : "") + "\"";
        if (reply == "var 4" || reply == "var 5") {
            // An array's value is not printed. Its element count is asked for in a second exchange
            // instead.
            std::optional<std::string> count = Ask("var arraynum " + v.text, "arraynum|ng arraynum");
            if (count && count->rfind("arraynum ", 0) == 0) return "an array of " + count->substr(9);
            return "an array";
        }
        return reply.substr(4);
    }

    bool PrintCommand(const std::string& spec) {
        std::optional<Variable> v = ParseVariable(spec);
        if (!v) return true;
        std::optional<std::string> reply = Ask("var get " + v->text, "var |ng varget");
        if (!reply) return true;
        // Any reply starting "ng" means the terminal has no such variable at the current stop.
        if (reply->rfind("ng", 0) == 0) return Refuse("the terminal has no " + v->name + " here");
        Say(v->name + " = " + ShowValue(*reply, *v));
        return true;
    }

    bool SetCommand(const std::string& rest) {
        // Splits at the first '=', so a quoted text value may itself contain '='.
        size_t eq = rest.find('=');
        if (eq == std::string::npos) return Refuse("set takes VARIABLE = VALUE");
        std::optional<Variable> v = ParseVariable(Trim(rest.substr(0, eq)));
        if (!v) return true;
        std::string value = Trim(rest.substr(eq + 1));
        std::string command = "var set " + v->text + " ";
        // Encodes the value for the terminal: true becomes "1", false becomes "0", a quoted text
        // "3,LENGTH:bytes", and a number "2," followed by the number as typed.
        if (value == "true") {
            command += "1\n";
        } else if (value == "false") {
            command += "0\n";
        } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            std::string text;
            // Strips the quotes, and a backslash takes the next character as it is: "a\"b" becomes
            // a"b. A backslash just before the closing quote is kept as a backslash.
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == '\\' && i + 2 < value.size()) ++i;
                text += value[i];
            }
            std::optional<std::string> cp932 = zivov::Utf8ToCp932(text);
            if (!cp932) return Refuse("the text has a character the terminal cannot show");
            // The length is counted in converted bytes, so a character that takes two bytes counts
            // twice toward 8192.
            if (cp932->empty() || cp932->size() > 8192) return Refuse("a text is 1 to 8192 bytes");
            command += "3," + std::to_string(cp932->size()) + ":" + *cp932;
        } else {
            char* end = nullptr;
            // strtod only checks the value. The text as typed is what gets sent, so "1e3" goes out
            // as "1e3". "inf" and "nan" fail the isfinite test.
            double d = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !std::isfinite(d))
                return Refuse("a value is a number, true, false or \"text\"");
            command += "2," + value + "\n";
        }
        // Sent as built and then awaited, which is what Ask does but without Ask's added newline.
        if (!client_.Send(command)) {
            Lost();
            return true;
        }
        std::optional<std::string> reply = Await("ok varset|ng varset");
        if (!reply) return true;
        if (reply->rfind("ng", 0) == 0) return Refuse("the terminal did not take the value for " + v->name);
        Say(v->name + " set to " + value);
        return true;
    }

    // #0 is the current pc, followed by each frame in the order the stack reply listed it, each
    // shown through Where.
    bool Backtrace() {
        RefreshPosition();
        Say("#0 " + Where(pc_));
        for (size_t i = 0; i < frames_.size(); ++i)
            Say("#" + std::to_string(i + 1) + " " + Where(frames_[i]));
        return true;
    }

    bool Restart() {
        // The session counts as ended even when no "ok reset" came. Only quit is accepted after
        // this.
        if (Ask("reset", "ok reset")) Say("the program was reset");
        ended_ = true;
        return true;
    }

    // Bypasses Await and the backlog. Every message that arrives with gaps under 300 ms is printed
    // as it is, so a stop seen here is not reported as a stop.
    bool Raw(const std::string& command) {
        if (!client_.Send(command + "\n")) {
            Lost();
            return true;
        }
        while (auto message = client_.Next(300))
            Say("< " + *message);
        return true;
    }

    // A terminal debug started itself is switched off with the session; one it connected to is let
    // go, and the program goes on there without the debugger.
    bool Quit() {
        // An owned terminal is switched off by DebugCommand once this returns. A connected one is
        // sent "run", but only while the program still waits on the debugger. Returning false ends
        // DebugCommand's input loop.
        if (ownsTerminal_)
            Say("the terminal is switched off");
        else if (!ended_ && Ask("run", "ok run"))
            Say("the program goes on without the debugger");
        ended_ = true;
        quit_ = true;
        return false;
    }

    // Searches only what Say printed since the previous expect. It keeps reading events until the
    // text appears or the wait passes. said_ is cleared either way, and a miss fails the run
    // without ending it.
    bool Expect(const std::string& text) {
        auto found = [&] {
            for (const std::string& line : said_)
                if (line.find(text) != std::string::npos) return true;
            return false;
        };
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
        TakeBacklog();
        while (!found() && std::chrono::steady_clock::now() < until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            // At least 1 ms, so a deadline that has just been reached still polls once before
            // giving up.
            std::optional<std::string> message = client_.Next(static_cast<int>(std::max<int64_t>(left.count(), 1)));
            if (!message) break;
            Event(*message);
            TakeBacklog();
        }
        bool met = found();
        said_.clear();
        if (!met) {
            std::fprintf(stderr, "vozur debug: expected '%s', which was not printed\n", text.c_str());
            failed_ = true;
        }
        return true;
    }

    DebugClient& client_;
    std::optional<ListingMap> map_;
    int waitMs_;
    bool interactive_;
    std::string module_;
    // -1 until the first stack answer. Where shows such an offset as a plain number.
    int32_t pc_ = -1;
    std::vector<int32_t> frames_;
    std::vector<std::string> said_;
    // Messages that arrived during an exchange, in arrival order. They are reported by TakeBacklog
    // once the reply is in.
    std::vector<std::string> backlog_;
    // Set by halt, exception, reset, quit and a lost connection. It is never cleared again.
    bool ended_ = false;
    bool failed_ = false;
    bool quit_ = false;
    bool ownsTerminal_ = false;
};

// --raw: lines go to the terminal as they are, messages come back as they arrive.
int RawSession(DebugClient& client, std::istream& in, bool interactive) {
    auto show = [&](int ms) {
        while (auto message = client.Next(ms))
            std::printf("%s\n", message->c_str());
        std::fflush(stdout);
    };
    show(200);
    for (std::string line; std::getline(in, line);) {
        if (!client.Send(line + "\n")) break;
        show(interactive ? 300 : 500);
        if (client.Gone()) break;
    }
    return client.Gone() ? 1 : 0;
}

// Each option that takes a value consumes the next argument through value(). --help returns at
// once, so arguments after it are not checked. Errors return Usage's nonzero status.
int ParseOptions(int argc, char** argv, DebugOptions& options, bool& help) {
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            help = true;
            return 0;
        } else if (arg == "--connect") {
            const char* v = value();
            if (!v || !*v) return Usage("--connect takes HOST:PORT or a pseudo-terminal's path");
            options.connect = v;
        } else if (arg == "--listing") {
            const char* v = value();
            if (!v || !*v) return Usage("--listing takes a listing map file");
            options.listing = fs::path(v);
        } else if (arg == "--script") {
            const char* v = value();
            if (!v || !*v) return Usage("--script takes a file");
            options.script = v;
        } else if (arg == "--wait") {
            const char* v = value();
            auto seconds = v ? Number(v) : std::nullopt;
            if (!seconds || *seconds < 1 || *seconds > 3600) return Usage("--wait takes seconds from 1 to 3600");
            options.waitSeconds = static_cast<int>(*seconds);
        } else if (arg == "--run-option") {
            const char* v = value();
            // Unlike the other options, an empty string is accepted here and passed on to vozur
            // run.
            if (!v) return Usage("--run-option takes an option of vozur run");
            options.runOptions.push_back(v);
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option '" + arg + "'");
        } else if (options.program.empty()) {
            options.program = arg;
        } else {
            return Usage("only one program file can be debugged");
        }
    }
    // Fails both when neither a program nor --connect is given and when both are.
    if (options.program.empty() == options.connect.empty())
        return Usage("give a program file or --connect ADDRESS (one of them)");
    return 0;
}

// An explicit --listing must be readable and parse, or *failed is set. The default PROGRAM.map is
// used only if it exists; an absent one gives no map without an error, but one that exists and
// does not parse still fails. With --connect and no --listing there is no map.
std::optional<ListingMap> LoadMap(const DebugOptions& options, bool* failed) {
    fs::path path;
    if (options.listing)
        path = *options.listing;
    else if (!options.program.empty())
        path = fs::path(options.program).replace_extension(".map");
    else
        return std::nullopt;
    std::error_code error;
    if (!options.listing && !fs::is_regular_file(path, error)) return std::nullopt;
    try {
        std::vector<uint8_t> bytes = ReadWholeFile(path.string());
        auto map = ParseListingMap(std::string(bytes.begin(), bytes.end()));
        if (!map) {
            std::fprintf(stderr, "vozur debug: %s: not a listing map of 'vozur asm --listing'\n", path.c_str());
            *failed = true;
        }
        return map;
    } catch (const ProgramFileError& e) {
        ReportUnreadable("debug", path.string(), e.what());
        *failed = true;
        return std::nullopt;
    }
}

} // namespace

// Checks the options, the map and the script file before a terminal is started or reached.
// Unreadable files give status 2, and an unreachable terminal gives 1.
int DebugCommand(int argc, char** argv) {
    DebugOptions options;
    bool help = false;
    if (int status = ParseOptions(argc, argv, options, help)) return status;
    if (help) {
        std::fputs(kDebugUsage, stdout);
        return 0;
    }
    bool mapFailed = false;
    std::optional<ListingMap> map = LoadMap(options, &mapFailed);
    if (mapFailed) return 2;
    std::ifstream scriptFile;
    if (!options.script.empty()) {
        scriptFile.open(options.script);
        if (!scriptFile) {
            ReportUnreadable("debug", options.script, std::strerror(errno));
            return 2;
        }
    }
    // With SIGPIPE ignored, a write to a closed connection makes Send fail instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    DebugTerminal terminal;
    std::string address = options.connect, error;
    if (!options.program.empty()) {
        if (!fs::is_regular_file(options.program)) {
            ReportUnreadable("debug", options.program, "no such file");
            return 2;
        }
        auto show = [](const std::string& line) { std::fprintf(stderr, "terminal: %s\n", line.c_str()); };
        // Start fills in the address of the terminal it launched. Its output lines are copied to
        // stderr with a "terminal:" prefix.
        if (!terminal.Start(options.program, options.runOptions, show, &address, &error)) {
            std::fprintf(stderr, "vozur debug: %s\n", error.c_str());
            return 1;
        }
    }
    DebugClient client;
    if (!client.Open(address, 5000, &error)) {
        std::fprintf(stderr, "vozur debug: %s\n", error.c_str());
        return 1;
    }
    std::istream& in = options.script.empty() ? std::cin : scriptFile;
    // Interactive only when commands come from a tty. Piped standard input runs with script
    // timeouts and without a prompt or Ctrl-C handling.
    bool interactive = options.script.empty() && isatty(STDIN_FILENO);
    if (options.raw) {
        int status = RawSession(client, in, interactive);
        client.Close();
        terminal.Finish(options.waitSeconds);
        return status;
    }

    if (interactive) {
        // Installed only for interactive sessions, where Ctrl-C must suspend the program rather
        // than end the tool.
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
    }
    Debugger debugger(client, std::move(map), options.waitSeconds * 1000, interactive);
    if (!options.program.empty()) debugger.OwnTerminal();
    if (!debugger.Greet()) {
        std::fprintf(stderr, "vozur debug: the terminal at %s did not answer as a debugger\n", address.c_str());
        return 1;
    }
    std::string line;
    for (;;) {
        if (interactive) {
            std::printf("(vozur debug) ");
            std::fflush(stdout);
        }
        if (!std::getline(in, line)) break;
        if (!debugger.Command(line)) break;
    }
    // The input is over while the program still waits on the debugger: as if quit was typed.
    if (!debugger.ended()) debugger.Command("quit");
    // After a quit nothing more is awaited. Otherwise the program ended by itself, and its last
    // messages are reported.
    if (!debugger.quit()) debugger.Drain(200);
    client.Close();
    // After a quit an owned terminal is stopped. Otherwise a still-running owned terminal is given
    // up to the wait to finish.
    if (debugger.quit())
        terminal.Stop();
    else if (terminal.Running())
        terminal.Finish(options.waitSeconds);
    return debugger.failed() ? kExitScriptFailed : 0;
}

} // namespace vozur
