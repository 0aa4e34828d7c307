// A session of `vozur run`: the steps it takes in order whenever the program waits for input, the
// session log, and how it ends (status and summary line).
#pragma once
#include "Steps.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vozur {

constexpr int kExitNormal = 0;
constexpr int kExitShown = 1;
constexpr int kExitBadProgram = 2;
constexpr int kExitTimeLimit = 3;
constexpr int kExitScriptFailed = 4;
// The steps ran out while the program still waited for input (nothing else could give it).
constexpr int kExitStepsRanOut = 5;

// Steps from a person somewhere other than the console (the page of `vozur run --web`). Asked on the
// terminal's thread whenever the program waits and the script's steps are used up, so what it gives
// goes the way every other step goes (taken, logged, recorded).
class StepFeed {
  public:
    struct Item {
        enum Kind { Line, Picture, Idle, End } kind = Idle;
        std::string text; // Line: the step; Picture: the file of a barcode picture the feed received
    };
    virtual ~StepFeed() = default;
    // Shows the person what the terminal waits for and shows, then waits for them: at most waitMs
    // of real time (then Idle), or for as long as it takes. End: the person ended the session.
    virtual Item Next(const zivov::WaitRequest& request, std::optional<int64_t> waitMs) = 0;
    // A line of the session log.
    virtual void Logged(const std::string& line) = 0;
    // Something the person should read: a step that did not go through, a picture that could not be read.
    virtual void Say(const std::string& text) = 0;
    // The session is over: shows the last screen and why, and lets the page hear it before the end.
    virtual void Close(const std::string& why) = 0;
};

struct SessionSetup {
    std::vector<Step> steps; // in the order they were given
    bool console = false;    // then read further steps from the console
    std::string logPath;     // empty: no log; "-": standard error
    std::string screenshot;  // the screen at the end of the session, as a PNG (empty: none)
    bool screenText = false; // print the characters on the screen at the end
    std::string failureDir;  // when the session fails: the screen is saved there (screen.png, screen.txt)
    std::string record;      // the console's steps are written there as a script (empty: not recorded)
    StepFeed* feed = nullptr; // steps from a page, taken after the script's (instead of the console)
    // Opens the page on "ADDRESS:PORT" when the console asks for it ("web"): null with *error when it
    // cannot. The page's address is printed by it.
    std::function<StepFeed*(const std::string& address, std::string* error)> openWeb;
};

// Installs the input source and the session log on the emulated terminal. `end` is called with the
// exit status when a step fails, and must not return. False with *error when the log cannot be
// opened.
bool StartSession(SessionSetup setup, void (*end)(int status), std::string* error);

// Writes `text` at the head of the recorded script (nothing when the session is not recorded).
void RecordHeader(const std::string& text);

// What the program waits for while the session is asked for a step ("an event"), null while the
// program runs. Safe to read from a signal handler.
const char* SessionWaitingFor();

// The end of the session, with the status of the application's runs (0 to 2): the steps left are
// taken as checks against the ended application, the summary line goes to standard error, and the
// answer is the exit status. damage: why the program file was refused, which then closes the summary.
int FinishSession(int status, const std::string& damage = "");

} // namespace vozur
