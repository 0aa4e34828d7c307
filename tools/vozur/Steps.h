// The step language of a session: one step per line, the same for a script file (--script), the
// command line (-e, --answer) and the console. A step is taken only when the program waits for input;
// it either supplies input (a key, an answer, an event), lets time pass, or checks what the terminal
// did (expect ...). Every step is one row of the table in Steps.cpp: adding a step is adding a row.
#pragma once
#include "platform/emulator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vozur {

// Where a step was written: "timers.script", 7; "-e", 2 (the second -e); "console", 3.
struct StepLocation {
    std::string file;
    int line = 0;
    std::string Text() const { return file + ":" + std::to_string(line); }
};

// What a step's arguments became when it was read.
struct StepArgs {
    std::string text;         // expect, type: the text (UTF-8); scan: the data; scan-image: the file
    std::string word;         // scan: the code type
    std::vector<int> numbers; // key codes, answer, event numbers, error number
    int64_t ms = 0;           // wait
};

struct StepKind;

struct Step {
    const StepKind* kind = nullptr;
    StepArgs args;
    std::string source; // the line as written, for messages and the log
    StepLocation where;
};

// What a step can see of the session and the terminal.
class StepContext {
  public:
    virtual ~StepContext() = default;
    // Message box texts shown since the last step that supplied input or let time pass.
    virtual std::vector<std::string> ShownSinceInput() const = 0;
    // The run-time error pending in the program, 0 when none.
    virtual int PendingError() const = 0;
    // The application has ended since the last input step, or the session is over.
    virtual bool Ended() const = 0;
    // What the program waits for while the step is taken.
    virtual const zivov::WaitRequest& Waiting() const = 0;
};

struct StepKind {
    const char* name;
    const char* usage;
    // Reads the text after the name; empty when good, else what is wrong.
    std::string (*parse)(const std::string& rest, StepArgs& args);
    // Whether the step can be taken while the program waits for this.
    bool (*fits)(const zivov::WaitRequest& request);
    // Takes the step; empty when it went through, else why the session fails.
    std::string (*run)(const StepArgs& args, StepContext& context);
    bool input; // supplies input or lets time pass (the window of `expect` starts again after it)
};

// Reads one line. nullopt with *error empty: a blank line or a comment. nullopt with *error set: a
// malformed or unknown step.
std::optional<Step> ParseStep(const std::string& line, const StepLocation& where, std::string* error);

// Reads a whole script file; false with *error ("FILE:LINE: message") at the first bad line.
bool ReadScript(const std::string& path, std::vector<Step>& steps, std::string* error);

// The step language's help: one line per step.
std::string StepHelp();

// The names of the steps that give the program what it waits for ("key, type, choose"), leaving out
// those that fit any wait (wait, card) and the checks.
std::string StepsThatFit(const zivov::WaitRequest& request);

} // namespace vozur
