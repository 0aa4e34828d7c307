// The sessions of `vozur test`: which scripts are tests, what each runs and checks, and which share of
// them a machine of a CI matrix takes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vozur {

// One scripted session as a test: the script, the program it runs and what it is compared with.
// Every path is absolute except `name`.
struct TestSession {
    std::string name;                  // the script's path as shown to the user (and the JUnit testcase)
    std::filesystem::path script;      // the script file
    std::filesystem::path program;     // empty: none was named, see `problem`
    std::filesystem::path terminal;    // a terminal folder to copy for the session (empty: a fresh one)
    int timeoutSeconds = 0;            // 0: the suite's default
    std::vector<std::string> args;     // further `vozur run` options
    std::string skip;                  // why the session is not run (empty: it runs)
    std::string problem;               // why the session cannot run as set up (it fails with this)
    std::filesystem::path log;         // expected session log (empty: not compared)
    std::filesystem::path screenshot;  // expected screen at the end, PNG (empty: not compared)
    std::map<std::string, std::filesystem::path> files; // "D:NAME" on the terminal -> expected file
    double knownSeconds = -1;          // from a timing file; negative when unknown

    bool Compares() const { return !log.empty() || !screenshot.empty() || !files.empty(); }
};

// Finds the sessions under each path (a script, or a folder searched through), sorted by name.
// False with *error when a path or a vozur-test.toml beside a script cannot be read.
bool FindSessions(const std::vector<std::string>& paths, std::vector<TestSession>& sessions, std::string* error);

// The durations a timing file records ("SECONDS NAME" per line); an absent file is empty.
std::map<std::string, double> ReadTimings(const std::filesystem::path& file);

// Writes the timings back, those of `sessions` replacing the recorded ones.
bool WriteTimings(const std::filesystem::path& file, std::map<std::string, double> timings, std::string* error);

// Shard `index` (1 to count) of the sessions: with known durations the longest are dealt first, each
// to the shard with the least time so far; otherwise every count-th in name order. Every machine that
// sees the same sessions and timings makes the same split.
std::vector<TestSession> ShardOf(const std::vector<TestSession>& sessions, int index, int count);

} // namespace vozur
