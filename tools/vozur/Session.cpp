#include "Session.h"

#include "Assembler.h"

#include "vm/Interpreter.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <sstream>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace vozur {

namespace {

std::atomic<const char*> gWaitingFor{nullptr};

class Session final : public StepContext {
  public:
    SessionSetup setup;
    size_t next = 0; // the next step to take
    void (*end)(int) = nullptr;
    std::FILE* log = nullptr;
    int consoleLine = 0;
    int feedLine = 0;
    bool consoleDone = false;
    bool over = false;
    std::string failure; // "FILE:LINE: message" of the step that failed
    std::string failedStep;
    size_t boxMark = 0;
    int endsMark = 0;
    zivov::WaitRequest waiting{zivov::WaitKind::Ended, false};
    std::string lastStep;      // "FILE:LINE (STEP)" of the last step taken
    bool failedInRun = false;  // the failing step was taken while a run was in progress
    std::FILE* record = nullptr;       // the steps taken, written as a script (--record)
    std::set<std::string> recordedRows; // the screen rows the recording last checked

    // A text as the argument of an expect line: quoted when its own ends are quotes, which the
    // step would otherwise take off.
    static std::string ExpectLine(const std::string& text) {
        bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
        return "expect " + (quoted ? "\"" + text + "\"" : text) + "\n";
    }

    static std::string TrimRow(const std::string& row) {
        size_t begin = row.find_first_not_of(' ');
        if (begin == std::string::npos) return "";
        return row.substr(begin, row.find_last_not_of(' ') - begin + 1);
    }

    // What the program showed since the last input: each line of each message box, and each row of
    // the screen that was not there when the recording last looked. Replayed, these are the checks.
    void RecordShown() {
        if (!record) return;
        std::set<std::string> written;
        const auto& boxes = zivov::MessageBoxes();
        size_t letGo = zivov::MessageBoxesLetGo();
        for (size_t i = std::max(boxMark, letGo); i < letGo + boxes.size(); ++i) {
            std::istringstream lines(boxes[i - letGo].textUtf8);
            for (std::string line; std::getline(lines, line);)
                if (std::string text = TrimRow(line); !text.empty() && written.insert(text).second)
                    std::fputs(ExpectLine(text).c_str(), record);
        }
        std::set<std::string> rows;
        std::istringstream screen(zivov::ScreenText());
        for (std::string row; std::getline(screen, row);)
            if (std::string text = TrimRow(row); !text.empty()) {
                rows.insert(text);
                if (!recordedRows.count(text) && written.insert(text).second)
                    std::fputs(ExpectLine(text).c_str(), record);
            }
        recordedRows = std::move(rows);
        std::fflush(record);
    }

    void RecordStep(const Step& step) {
        if (!record || step.kind->name == std::string("help") || step.kind->name == std::string("screen")) return;
        std::fprintf(record, "%s\n", step.source.c_str());
        std::fflush(record);
    }

    std::vector<std::string> ShownSinceInput() const override {
        std::vector<std::string> shown;
        const auto& boxes = zivov::MessageBoxes();
        size_t letGo = zivov::MessageBoxesLetGo();
        for (size_t i = std::max(boxMark, letGo); i < letGo + boxes.size(); ++i)
            shown.push_back(boxes[i - letGo].textUtf8);
        // What the screen shows now counts as shown, row by row.
        std::string screen = zivov::ScreenText();
        if (!screen.empty()) shown.push_back(screen);
        return shown;
    }
    int PendingError() const override { return gMachine.errorPending; }
    bool Ended() const override { return over || zivov::ApplicationEnds() > endsMark; }
    const zivov::WaitRequest& Waiting() const override { return waiting; }

    // Takes one step; false when it failed (the failure is recorded).
    bool Take(const Step& step, const zivov::WaitRequest& request) {
        zivov::LogSession("step " + step.where.Text() + ": " + step.source);
        waiting = request;
        lastStep = step.where.Text() + " (" + step.source + ")";
        if (step.kind->input) RecordShown();
        std::string problem;
        if (!step.kind->fits(request))
            problem = QuoteExcerpt(step.source) + " does not fit here: " +
                      (request.kind == zivov::WaitKind::Ended
                           ? std::string("the application has ended")
                           : "the program waits for " + std::string(zivov::Describe(request)));
        else
            problem = step.kind->run(step.args, *this);
        if (!problem.empty()) {
            failure = step.where.Text() + ": " + problem;
            failedStep = lastStep;
            failedInRun = !over;
            zivov::LogSession("the script failed: " + failure);
            return false;
        }
        RecordStep(step);
        if (step.kind->input) {
            boxMark = zivov::MessageBoxesLetGo() + zivov::MessageBoxes().size();
            endsMark = zivov::ApplicationEnds();
        }
        return true;
    }

    zivov::SourceAnswer FromConsole(const zivov::WaitRequest& request, std::optional<int64_t> limitMs) {
        // A prompt is for a person: steps piped in (a recording made from a file) need none.
        if (isatty(STDIN_FILENO)) {
            std::fprintf(stderr, "vozur [waiting for %s]> ", zivov::Describe(request));
            std::fflush(stderr);
        }
        // On the real clock a timer falls due at the limit: the console gives way to it then.
        if (limitMs && zivov::CurrentConfig().clock == zivov::ClockKind::Real) {
            int64_t wait = *limitMs - zivov::TerminalTimeMs();
            pollfd in{STDIN_FILENO, POLLIN, 0};
            int ready = poll(&in, 1, static_cast<int>(std::clamp<int64_t>(wait, 0, 1 << 30)));
            if (ready == 0) {
                std::fputc('\n', stderr);
                return zivov::SourceAnswer::Idle;
            }
        }
        char buffer[4096];
        if (!std::fgets(buffer, sizeof buffer, stdin)) {
            if (isatty(STDIN_FILENO)) std::fputc('\n', stderr);
            consoleDone = true;
            return zivov::SourceAnswer::Exhausted;
        }
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // "web": the person moves to a page in the browser, which gives the steps from now on.
        if (line == "web" || line.rfind("web ", 0) == 0) {
            ++consoleLine;
            std::string address = line.size() > 4 ? line.substr(4) : "127.0.0.1:0";
            std::string error;
            StepFeed* feed = setup.openWeb ? setup.openWeb(address, &error) : nullptr;
            if (feed == nullptr) {
                std::fprintf(stderr, "%s\n", error.empty() ? "the page cannot be opened here" : error.c_str());
                return zivov::SourceAnswer::Idle;
            }
            setup.feed = feed;
            return zivov::SourceAnswer::Idle;
        }
        std::string error;
        std::optional<Step> step = ParseStep(line, {"console", ++consoleLine}, &error);
        if (!step) {
            // A person mistyped: say so and ask again, the session goes on.
            if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
            return zivov::SourceAnswer::Idle;
        }
        if (!Take(*step, request)) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            failure.clear();
            failedStep.clear();
        }
        return zivov::SourceAnswer::Stepped;
    }

    // A step of the page. A picture is read here, on the terminal's thread, as scan-image reads one,
    // and taken as the scan it became, so that a recording of the session can be replayed without it.
    zivov::SourceAnswer FromFeed(const zivov::WaitRequest& request, std::optional<int64_t> limitMs) {
        std::optional<int64_t> waitMs;
        if (limitMs && zivov::CurrentConfig().clock == zivov::ClockKind::Real)
            waitMs = std::max<int64_t>(0, *limitMs - zivov::TerminalTimeMs());
        StepFeed::Item item = setup.feed->Next(request, waitMs);
        std::string line = item.text;
        switch (item.kind) {
        case StepFeed::Item::Idle: return zivov::SourceAnswer::Idle;
        case StepFeed::Item::End:
            zivov::LogSession("the session was ended from the page");
            end(zivov::SessionStatus());
            return zivov::SourceAnswer::Exhausted;
        case StepFeed::Item::Picture: {
            zivov::DecodedPicture picture = zivov::DecodePicture(item.text);
            std::error_code ignored;
            std::filesystem::remove(item.text, ignored);
            if (!picture.problem.empty()) {
                setup.feed->Say("the picture holds no code the reader can read: " + picture.problem);
                line = "scan-error";
            } else if (picture.data.find_first_of("\r\n") != std::string::npos) {
                // A step is one line: a code of several lines cannot be written as one.
                setup.feed->Say("the picture's " + picture.type + " code spans several lines, which a step cannot carry");
                return zivov::SourceAnswer::Idle;
            } else {
                line = "scan " + picture.type + " \"" + picture.data + "\"";
            }
            break;
        }
        case StepFeed::Item::Line: break;
        }
        std::string error;
        std::optional<Step> step = ParseStep(line, {"page", ++feedLine}, &error);
        if (!step) {
            if (!error.empty()) setup.feed->Say(error);
            return zivov::SourceAnswer::Idle;
        }
        if (!Take(*step, request)) {
            // A person mis-stepped: say so, the session goes on.
            setup.feed->Say(failure);
            failure.clear();
            failedStep.clear();
        }
        return zivov::SourceAnswer::Stepped;
    }

    zivov::SourceAnswer Ask(const zivov::WaitRequest& request, std::optional<int64_t> limitMs) {
        struct Mark {
            explicit Mark(const zivov::WaitRequest& r) { gWaitingFor.store(zivov::Describe(r)); }
            ~Mark() { gWaitingFor.store(nullptr); }
        } mark(request);
        if (next < setup.steps.size()) {
            if (!Take(setup.steps[next++], request)) end(kExitScriptFailed);
            return zivov::SourceAnswer::Stepped;
        }
        if (setup.feed) return FromFeed(request, limitMs);
        if (setup.console && !consoleDone) return FromConsole(request, limitMs);
        return zivov::SourceAnswer::Exhausted;
    }
};

Session gSession;

} // namespace

const char* SessionWaitingFor() {
    return gWaitingFor.load();
}

bool StartSession(SessionSetup setup, void (*end)(int status), std::string* error) {
    Session& s = gSession;
    s.setup = std::move(setup);
    s.end = end;
    if (!s.setup.logPath.empty()) {
        s.log = s.setup.logPath == "-" ? stderr : std::fopen(s.setup.logPath.c_str(), "w");
        if (s.log == nullptr) {
            *error = s.setup.logPath + ": cannot write the session log: " + std::strerror(errno);
            return false;
        }
    }
    // The page can be opened later from the console, and then sees the log from there on.
    if (s.log != nullptr || s.setup.feed != nullptr || s.setup.openWeb)
        zivov::SetSessionLog([](const std::string& line) {
            if (gSession.log != nullptr) {
                std::fprintf(gSession.log, "%s\n", line.c_str());
                std::fflush(gSession.log);
            }
            if (gSession.setup.feed != nullptr) gSession.setup.feed->Logged(line);
        });
    if (!s.setup.record.empty()) {
        s.record = std::fopen(s.setup.record.c_str(), "w");
        if (s.record == nullptr) {
            *error = s.setup.record + ": cannot write the recorded script: " + std::strerror(errno);
            return false;
        }
    }
    zivov::SetInputSource([](const zivov::WaitRequest& request, std::optional<int64_t> limitMs) {
        return gSession.Ask(request, limitMs);
    });
    return true;
}

void RecordHeader(const std::string& text) {
    if (!gSession.record) return;
    std::fputs(text.c_str(), gSession.record);
    std::fflush(gSession.record);
}

namespace {

const char* OutcomeText(int status, bool programEnded) {
    switch (status) {
    case kExitNormal: return programEnded ? "the program ended normally" : "no exception or error was shown";
    case kExitShown: return "an exception or fatal error was shown";
    default: return "the program file was missing, damaged or invalid";
    }
}

// "after 2 runs", or "during run 3" when the session ended while a run was still going: the runs
// counted are those that ended, and a program stopped in the middle of its first run has run.
std::string RunsText(int ended, bool inRun) {
    if (inRun) return "during run " + std::to_string(ended + 1);
    return "after " + std::to_string(ended) + (ended == 1 ? " run" : " runs");
}

} // namespace

int FinishSession(int status, const std::string& damage) {
    Session& s = gSession;
    zivov::SetInputSource({});
    // An application that ended (rather than the terminal powering off) leaves its last replies on the
    // ports too: a debugger's "halt" must reach it before the process closes them.
    zivov::SettlePorts(2000);
    if (s.failure.empty()) {
        // What is left of the script is checked against the ended application.
        s.over = true;
        zivov::WaitRequest ended{zivov::WaitKind::Ended, false};
        while (s.next < s.setup.steps.size() && s.Take(s.setup.steps[s.next], ended))
            ++s.next;
    }
    if (!s.setup.screenshot.empty()) {
        std::string error;
        if (!zivov::SaveScreenshot(s.setup.screenshot, &error)) {
            std::fprintf(stderr, "vozur run: %s\n", error.c_str());
            // The session did not deliver what was asked of it.
            s.failure = "the screenshot was not written";
            s.failedStep = "its end";
        }
    }
    if (s.setup.screenText) std::printf("--- screen ---\n%s", zivov::ScreenText().c_str());
    std::fflush(stdout);
    int runs = zivov::ApplicationEnds();
    std::optional<zivov::WaitRequest> starved = zivov::SessionEndedWaiting();
    if (s.record) {
        // What the last steps led to, and that the application ended, are checks of the recording too.
        s.RecordShown();
        if (s.failure.empty() && !starved && runs > 0) std::fputs("expect-end\n", s.record);
        std::fclose(s.record);
        s.record = nullptr;
    }
    std::string reason = zivov::SessionEndReason();
    if (reason.empty()) reason = "the runtime returned";
    int result = status;
    if (!s.failure.empty()) {
        std::fprintf(stderr, "%s\n", s.failure.c_str());
        std::fprintf(stderr, "vozur run: session ended %s: the script failed at %s\n",
                     RunsText(runs, s.failedInRun).c_str(), s.failedStep.c_str());
        result = kExitScriptFailed;
    } else if (!damage.empty()) {
        // The reader's own words say more than how the terminal went off.
        std::fprintf(stderr, "vozur run: session ended %s: %s: %s\n", RunsText(runs, false).c_str(),
                     OutcomeText(status, runs > 0), damage.c_str());
    } else if (starved && status == kExitNormal) {
        // The program did not end: it was left waiting, which a script that meant to finish it
        // needs to hear about.
        std::string fit = StepsThatFit(*starved);
        std::fprintf(stderr, "vozur run: session ended %s: the steps ran out while the program waited for %s%s; %s\n",
                     RunsText(runs, true).c_str(), zivov::Describe(*starved),
                     fit.empty() ? "" : (" (steps that give it: " + fit + ")").c_str(),
                     s.lastStep.empty() ? "no step was taken" : ("the last step taken was " + s.lastStep).c_str());
        result = kExitStepsRanOut;
    } else {
        std::fprintf(stderr, "vozur run: session ended %s: %s (%s)\n", RunsText(runs, starved.has_value()).c_str(),
                     OutcomeText(status, runs > 0), reason.c_str());
    }
    std::fflush(stderr);
    if (s.setup.feed != nullptr)
        s.setup.feed->Close("the session ended " + RunsText(runs, starved.has_value()) + " with exit status " +
                            std::to_string(result));
    if (result != kExitNormal && !s.setup.failureDir.empty()) {
        // The screen as the session failed, for whoever reads why: as a picture and as text.
        std::string error;
        std::string dir = s.setup.failureDir;
        if (!zivov::SaveScreenshot(dir + "/screen.png", &error))
            std::fprintf(stderr, "vozur run: %s\n", error.c_str());
        if (std::FILE* text = std::fopen((dir + "/screen.txt").c_str(), "w")) {
            std::fputs(zivov::ScreenText().c_str(), text);
            std::fclose(text);
        }
    }
    if (s.log != nullptr && s.log != stderr) std::fclose(s.log);
    s.log = nullptr;
    zivov::SetSessionLog({});
    return result;
}

} // namespace vozur
