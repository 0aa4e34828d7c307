/*
 * Finds the session scripts to run, gives each one its settings, and splits the sessions among
 * parallel shards. FindSessions walks the given files and folders for *.script files and reads
 * each folder's vozur-test.toml once. It then layers each script's settings through Apply: the
 * folder's top settings, NAME.sb3 beside the script, the script's own [NAME] table and compared
 * files, and last its header line, so later layers overwrite earlier ones. A problem with one
 * script is kept in that session's problem or skip, while an unreadable or malformed file stops
 * the whole search. ReadTimings and WriteTimings keep seconds per session name, and ShardOf
 * balances shards by each session's knownSeconds when any is known.
 */
#include "TestSuite.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

namespace vozur {

namespace fs = std::filesystem;

namespace {

// ---- the settings a session takes: a header line, vozur-test.toml, the folder's convention ----

// The value of one setting, with the folder its relative paths start from.
struct Setting {
    std::vector<std::string> values; // one for a text or number, several for a list
    // The folder of the file the setting was read from; Resolve joins relative paths to it, so a
    // path in a toml file or header is taken from that file's folder.
    fs::path base;
    std::string where; // "FILE:LINE", for messages
};
using Settings = std::map<std::string, Setting>;

// The only keys accepted at the top of vozur-test.toml, in a [NAME] table or in a header; a
// [NAME.files] table takes any key.
const std::set<std::string> kKeys = {"program", "terminal", "timeout", "args", "skip", "log", "screenshot"};

std::string Trim(const std::string& text) {
    // Carriage returns are stripped too, so files with CRLF line ends read like LF ones; blank
    // text gives "".
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Words separated by spaces, as a shell splits them: a part in double or single quotes keeps its
// spaces (and the other kind of quote), the quotes themselves are taken off.
bool SplitWords(const std::string& text, std::vector<std::string>& words) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        char quote = 0;
        // A quote may start in the middle of a word, and spaces end the word only outside quotes,
        // so a="b c" gives the single word a=b c.
        for (; i < text.size() && (quote || (text[i] != ' ' && text[i] != '\t')); ++i) {
            char c = text[i];
            if (quote && c == quote) quote = 0;
            else if (!quote && (c == '"' || c == '\'')) quote = c;
            else word += c;
        }
        // An unclosed quote fails, but words already pushed stay in the vector.
        if (quote) return false;
        // A pair of empty quotes still yields a word, the empty string.
        words.push_back(word);
    }
    return true;
}

// A TOML basic string starting at text[i] ('"'); i moves past it.
bool ReadTomlString(const std::string& text, size_t& i, std::string& out) {
    if (i >= text.size() || text[i] != '"') return false;
    for (++i; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the string unclosed.
        if (++i >= text.size()) return false;
        switch (text[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        default: return false;
        }
    }
    // Reaching the end of the line without a closing quote fails, with out holding what was read
    // so far.
    return false;
}

void SkipBlanks(const std::string& text, size_t& i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
}

// What follows '=': a string, a whole number, or a list of strings on the same line.
bool ReadTomlValue(const std::string& text, size_t& i, std::vector<std::string>& values) {
    SkipBlanks(text, i);
    if (i < text.size() && text[i] == '"') {
        values.emplace_back();
        return ReadTomlString(text, i, values.back());
    }
    if (i < text.size() && text[i] == '[') {
        ++i;
        for (;;) {
            SkipBlanks(text, i);
            // An empty list [] succeeds with no values.
            if (i < text.size() && text[i] == ']') {
                ++i;
                return true;
            }
            values.emplace_back();
            if (!ReadTomlString(text, i, values.back())) return false;
            SkipBlanks(text, i);
            // A comma before ']' is allowed, since the next turn then finds ']'.
            if (i < text.size() && text[i] == ',') ++i;
            else if (i >= text.size() || text[i] != ']') return false;
        }
    }
    // Otherwise only a run of digits is taken: no sign, decimal point or boolean, and the number
    // is kept as text.
    size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == start) return false;
    values.push_back(text.substr(start, i - start));
    return true;
}

// A key: bare (letters, digits, '-', '_') or a quoted string.
bool ReadTomlKey(const std::string& text, size_t& i, std::string& key) {
    SkipBlanks(text, i);
    // A quoted key uses the same escapes as a string; a dotted key such as a.b stops at the dot,
    // so the caller's '=' check fails on it.
    if (i < text.size() && text[i] == '"') return ReadTomlString(text, i, key);
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' || text[i] == '_'))
        key += text[i++];
    return !key.empty();
}

// vozur-test.toml: settings for every script of its folder at the top, a table [NAME] for the script
// NAME.script, and [NAME.files] for the files on its terminal compared with expected ones. A small
// part of TOML: strings, whole numbers, lists of strings on one line, comments.
struct FolderSettings {
    Settings all;
    std::map<std::string, Settings> scripts;
    std::map<std::string, std::map<std::string, Setting>> files;
};

bool ReadFolderSettings(const fs::path& file, FolderSettings& out, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = file.string() + ": cannot be read";
        return false;
    }
    std::string line, table;
    // Set while inside a [NAME.files] table; lines before the first table go to the folder-wide
    // settings, and no later line can go back to them.
    bool filesTable = false;
    fs::path base = file.parent_path();
    for (int number = 1; std::getline(in, line); ++number) {
        std::string where = file.string() + ":" + std::to_string(number);
        auto bad = [&](const std::string& what) {
            *error = where + ": " + what;
            return false;
        };
        std::string text = Trim(line);
        if (text.empty() || text[0] == '#') continue;
        if (text[0] == '[') {
            size_t close = text.find(']');
            std::string after = close == std::string::npos ? "" : Trim(text.substr(close + 1));
            // The name ends at the first ']', and only a comment may follow it on the line.
            if (close == std::string::npos || (!after.empty() && after[0] != '#'))
                return bad("a table is written [NAME] or [NAME.files]");
            table = Trim(text.substr(1, close - 1));
            // [x.files] gives table x; a header of exactly [.files] is too short to count and
            // names a script ".files".
            filesTable = table.size() > 6 && table.compare(table.size() - 6, 6, ".files") == 0;
            if (filesTable) table.resize(table.size() - 6);
            // Quotes come off after .files is removed, so ["my name".files] works; the quotes must
            // wrap the whole remaining name.
            if (table.size() > 2 && table.front() == '"' && table.back() == '"') table = table.substr(1, table.size() - 2);
            if (table.empty()) return bad("a table needs the name of a script (without .script)");
            continue;
        }
        size_t i = 0;
        std::string key;
        if (!ReadTomlKey(text, i, key)) return bad("expected KEY = VALUE");
        SkipBlanks(text, i);
        if (i >= text.size() || text[i] != '=') return bad("expected '=' after " + key);
        ++i;
        Setting setting{{}, base, where};
        if (!ReadTomlValue(text, i, setting.values))
            return bad("the value of " + key + " is not a \"string\", a number or a [\"list\"]");
        SkipBlanks(text, i);
        // A trailing # comment is allowed, any other text is not.
        if (i < text.size() && text[i] != '#') return bad("unexpected text after the value of " + key);
        if (filesTable) {
            // A one-string list also passes, since only the count of values is checked.
            if (setting.values.size() != 1) return bad("a compared file takes the name of its expected file");
            // A repeated key, here or in any table, overwrites the earlier line.
            out.files[table][key] = setting;
            continue;
        }
        if (!kKeys.count(key))
            return bad("unknown key '" + key + "' (keys: program, terminal, timeout, args, skip, log, screenshot)");
        (table.empty() ? out.all : out.scripts[table])[key] = setting;
    }
    return true;
}

// "# vozur-test: program=app.sb3 timeout=10 args="--restarts 1"": the script names its own settings
// on a comment line before its first step.
bool ReadHeader(const fs::path& script, Settings& settings, std::string* error) {
    std::ifstream in(script, std::ios::binary);
    if (!in) {
        *error = script.string() + ": cannot be read";
        return false;
    }
    const std::string marker = "vozur-test:";
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string text = Trim(line);
        if (text.empty()) continue;
        // Only the leading block of comment and blank lines is searched: the first other line ends
        // the header.
        if (text[0] != '#') break;
        text = Trim(text.substr(1));
        // Comment lines without the marker are passed over; several marker lines may each add
        // settings, later keys overwriting earlier ones.
        if (text.rfind(marker, 0) != 0) continue;
        std::string where = script.string() + ":" + std::to_string(number);
        std::vector<std::string> words;
        if (!SplitWords(text.substr(marker.size()), words)) {
            *error = where + ": a quoted value is not closed";
            return false;
        }
        for (const std::string& word : words) {
            size_t eq = word.find('=');
            // A word with no '=' makes the key the whole word, which the check below then rejects.
            std::string key = word.substr(0, eq);
            if (eq == std::string::npos || !kKeys.count(key)) {
                *error = where + ": the header takes KEY=VALUE with the keys program, terminal, timeout, args, "
                                 "skip, log, screenshot; not '" + word + "'";
                return false;
            }
            Setting setting{{}, script.parent_path(), where};
            std::string value = word.substr(eq + 1);
            // The value is split a second time, so args="--restarts 1" gives the two arguments
            // --restarts and 1; an argument with a space needs the other quote inside, as args="'a
            // b' c".
            if (key == "args") {
                if (!SplitWords(value, setting.values)) {
                    *error = where + ": a quoted value is not closed";
                    return false;
                }
            } else {
                // Other keys keep their value whole, spaces included.
                setting.values.push_back(value);
            }
            settings[key] = setting;
        }
    }
    return true;
}

fs::path Resolve(const Setting& setting) {
    // A setting with no value resolves to its base folder; an absolute path is kept as given.
    fs::path path = setting.values.empty() ? fs::path() : fs::path(setting.values.front());
    return path.is_absolute() ? path : (setting.base / path).lexically_normal();
}

// Applies the settings, each where it was found: later layers win.
void Apply(const Settings& settings, TestSession& session) {
    // The map is walked in key order, but each key sets its own field, so the order does not
    // matter.
    for (const auto& [key, setting] : settings) {
        const std::string first = setting.values.empty() ? "" : setting.values.front();
        if (key == "program") session.program = Resolve(setting);
        else if (key == "terminal") session.terminal = Resolve(setting);
        else if (key == "log") session.log = Resolve(setting);
        else if (key == "screenshot") session.screenshot = Resolve(setting);
        else if (key == "skip") session.skip = first.empty() ? "skipped" : first;
        else if (key == "args") session.args = setting.values;
        else if (key == "timeout") {
            int seconds = 0;
            for (char c : first)
                seconds = std::isdigit(static_cast<unsigned char>(c)) && seconds < 1000000 ? seconds * 10 + (c - '0') : -1;
            // A bad timeout keeps the earlier timeout and records a problem, which a later valid
            // timeout does not clear.
            if (seconds <= 0 || first.empty()) session.problem = setting.where + ": timeout takes a number of seconds from 1";
            else session.timeoutSeconds = seconds;
        }
    }
}

bool IsScript(const fs::path& path) {
    return path.extension() == ".script";
}

} // namespace

bool FindSessions(const std::vector<std::string>& paths, std::vector<TestSession>& sessions, std::string* error) {
    // Keyed by the normalized path, so a script reached twice counts once and the sessions come
    // out sorted by name.
    std::map<std::string, fs::path> found; // shown name -> file
    std::set<std::string> named;           // scripts named one by one: one without a program fails
    for (const std::string& given : paths) {
        std::error_code problem;
        fs::path path(given);
        // An error here counts as "not a file", and the folder test below decides.
        if (fs::is_regular_file(path, problem)) {
            if (!IsScript(path)) {
                *error = given + ": not a session script (*.script)";
                return false;
            }
            std::string name = path.lexically_normal().string();
            found[name] = path;
            named.insert(name);
            continue;
        }
        if (!fs::is_directory(path, problem)) {
            *error = given + ": no such file or folder";
            return false;
        }
        // Unreadable folders are passed over instead of ending the walk; any other error stops it
        // and is reported below.
        fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied, problem);
        for (; !problem && walk != fs::recursive_directory_iterator(); walk.increment(problem)) {
            const fs::directory_entry& entry = *walk;
            std::string leaf = entry.path().filename().string();
            // Hidden folders and the artefacts of earlier runs hold no tests.
            if (entry.is_directory() && (leaf.rfind('.', 0) == 0 || leaf == "vozur-test-output")) {
                walk.disable_recursion_pending();
                continue;
            }
            if (entry.is_regular_file() && IsScript(entry.path()))
                found[entry.path().lexically_normal().string()] = entry.path();
        }
        if (problem) {
            *error = given + ": " + problem.message();
            return false;
        }
    }
    // Each folder's toml file is read once, however many of its scripts are found.
    std::map<fs::path, FolderSettings> folders;
    for (const auto& [name, file] : found) {
        TestSession session;
        session.name = name;
        session.script = fs::absolute(file).lexically_normal();
        fs::path folder = session.script.parent_path();
        std::string stem = session.script.stem().string();
        if (!folders.count(folder)) {
            FolderSettings settings;
            fs::path toml = folder / "vozur-test.toml";
            std::error_code ignored;
            // A missing toml file gives empty settings; a malformed one stops the whole search.
            if (fs::exists(toml, ignored) && !ReadFolderSettings(toml, settings, error)) return false;
            folders[folder] = std::move(settings);
        }
        const FolderSettings& settings = folders[folder];
        // The folder's settings, then the convention (NAME.script runs NAME.sb3 beside it), which is
        // about this script alone, then what is said of the script by name.
        Apply(settings.all, session);
        std::error_code ignored;
        // The convention overrides a program set at the top of the toml file but loses to the
        // script's [NAME] table and to its header.
        if (fs::exists(folder / (stem + ".sb3"), ignored)) session.program = folder / (stem + ".sb3");
        if (auto own = settings.scripts.find(stem); own != settings.scripts.end()) Apply(own->second, session);
        if (auto files = settings.files.find(stem); files != settings.files.end())
            for (const auto& [onTerminal, expected] : files->second)
                session.files[onTerminal] = Resolve(expected);
        Settings header;
        // The header is applied last, so it wins over every other layer.
        if (!ReadHeader(session.script, header, error)) return false;
        Apply(header, session);
        // A skip set by any layer, or a missing program reason, keeps the session from being
        // reported as a problem.
        if (session.program.empty() && session.skip.empty()) {
            std::string how = "no program: name it in a '# vozur-test: program=FILE.sb3' line, in vozur-test.toml, "
                              "or put " + stem + ".sb3 beside the script";
            // A script of a folder that names no program is not a test; one named on purpose is.
            if (named.count(name)) session.problem = how;
            else session.skip = how;
        }
        for (const auto& [onTerminal, expected] : session.files)
            if (onTerminal.size() < 3 || !std::isdigit(static_cast<unsigned char>(onTerminal[0])) || onTerminal[1] != ':')
                session.problem = "a compared file is named D:NAME (2:STOCK.LOG), not '" + onTerminal + "'";
        sessions.push_back(std::move(session));
    }
    return true;
}

// Each line is SECONDS NAME, with the rest of the line as the name, so names may hold spaces.
// Lines with no number, a negative one or no name are skipped, a later line for a name wins, and
// an unreadable file gives an empty map.
std::map<std::string, double> ReadTimings(const fs::path& file) {
    std::map<std::string, double> timings;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double seconds = 0;
        std::string name;
        if (!(fields >> seconds) || seconds < 0) continue;
        std::getline(fields >> std::ws, name);
        if (!name.empty()) timings[name] = seconds;
    }
    return timings;
}

// Writes FILE.new first and renames it over FILE, so the old file is replaced only after the new
// one was written in full.
bool WriteTimings(const fs::path& file, std::map<std::string, double> timings, std::string* error) {
    fs::path temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& [name, seconds] : timings)
            out << seconds << " " << name << "\n";
        // The flush result also catches a file that could not be opened.
        if (!out.flush()) {
            *error = temporary.string() + ": cannot be written";
            return false;
        }
    }
    std::error_code problem;
    fs::rename(temporary, file, problem);
    if (problem) *error = file.string() + ": " + problem.message();
    return !problem;
}

// Returns the sessions of shard index, counted from 1, out of count shards, which must be at least
// 1; an index outside 1..count gets none.
std::vector<TestSession> ShardOf(const std::vector<TestSession>& sessions, int index, int count) {
    std::vector<size_t> order(sessions.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting by name first makes the deal the same whatever order the sessions came in; the
    // stable sort below keeps this order among equal durations.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sessions[a].name < sessions[b].name; });
    std::vector<int> shardOf(sessions.size());
    double known = 0;
    int knownCount = 0;
    for (const TestSession& s : sessions)
        if (s.knownSeconds >= 0) {
            known += s.knownSeconds;
            ++knownCount;
        }
    if (knownCount == 0) {
        // With no timings the sessions are dealt in name order: for 3 shards, a, b, c, d go to
        // shards 0, 1, 2, 0.
        for (size_t i = 0; i < order.size(); ++i)
            shardOf[order[i]] = static_cast<int>(i % count);
    } else {
        // A session not in the timing file is taken to last as long as the average one that is.
        double average = known / knownCount;
        auto seconds = [&](size_t i) { return sessions[i].knownSeconds >= 0 ? sessions[i].knownSeconds : average; };
        // Longest first, each session goes to the least loaded shard, the lowest index on ties: 5,
        // 4, 3, 3 over 2 shards gives loads [5,0], [5,4], [5,7], [8,7].
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return seconds(a) > seconds(b); });
        std::vector<double> load(count, 0);
        for (size_t i : order) {
            int least = static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
            shardOf[i] = least;
            load[least] += seconds(i);
        }
    }
    // The share keeps the order the sessions were given in, not the sorted order.
    std::vector<TestSession> share;
    for (size_t i = 0; i < sessions.size(); ++i)
        if (shardOf[i] == index - 1) share.push_back(sessions[i]);
    return share;
}

} // namespace vozur
