// The emulator's state and control surface: configuration, reset, call log and fault injection.
#include "devices/Sockets.h"
#include "devices/NetworkState.h"
#include "display/Display.h"
#include "session/EmulatorState.h"
#include "text/TextConvert.h"
#include "session/TimeAndInput.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace zivov {

namespace detail {

void ResetParameters(State& state); // System.cpp

// Built on first use; the static lambda runs ResetParameters exactly once, before any caller sees
// the state.
State& GetState() {
    static State state;
    // Parameters are answered even before the first Configure.
    [[maybe_unused]] static bool ready = [] {
        ResetParameters(state);
        return true;
    }();
    return state;
}

// Converts from CP932 leniently, then escapes quotes and backslashes for the call log; null comes
// out as NULL without quotes.
std::string QuoteText(const char* text) {
    if (!text) return "NULL";
    std::string out = "\"";
    for (char c : Cp932ToUtf8Lenient(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

namespace {

// An entry first lets skip calls pass untouched, then answers its code count times and is erased.
// Example InjectFault("f", -312, 2, 1): the first call passes, the second and third get -312, the
// fourth finds no entry.
std::optional<int> TakeFault(std::string_view function) {
    auto& faults = GetState().faults;
    auto it = faults.find(function);
    if (it == faults.end()) return std::nullopt;
    Fault& fault = it->second;
    if (fault.skip > 0) {
        --fault.skip;
        return std::nullopt;
    }
    int code = fault.code;
    if (--fault.count <= 0) faults.erase(it);
    return code;
}

} // namespace

// Named points inside the runtime draw from the same table as call names, with the same skip and
// count rules.
std::optional<int> TakeInjectedFault(std::string_view point) {
    return TakeFault(point);
}

// The fault is taken first, so a faulted call neither counts toward nor arms a power cut. The
// cut's skip counts down matching calls, then the cut clears its function and arms for this one
// call. When the log is off or full, index_ stays empty and Return writes nothing.
CallEntry::CallEntry(const char* function, std::string arguments) : fault_(TakeFault(function)) {
    PowerCut& cut = GetState().powerCut;
    if (!fault_ && !cut.function.empty() && cut.function == function) {
        if (cut.skip > 0) {
            --cut.skip;
        } else {
            cut.function.clear();
            cut.armed = true;
        }
    }
    auto& calls = GetState().calls;
    if (!GetState().callLogOn || calls.size() >= kCallLogLimit) return;
    index_ = calls.size();
    calls.push_back(Call{function, std::move(arguments), fault_.value_or(0), fault_.has_value()});
}

// Setting point to 0 makes the PowerOffPoint below strike now, if the cut is still armed.
int CallEntry::Return(int result) {
    if (index_) GetState().calls[*index_].result = result;
    // A cut that struck nowhere earlier strikes before the result reaches the caller.
    if (GetState().powerCut.armed) GetState().powerCut.point = 0;
    PowerOffPoint();
    return result;
}

// Disarms at the end of the call, so an armed cut never carries over to a later call.
CallEntry::~CallEntry() {
    GetState().powerCut.armed = false;
}

// Each point reached inside an armed call counts point down; the next one strikes. Example point
// 2: the first two points pass, the third disarms and calls powerOff with the session status.
void PowerOffPoint() {
    State& state = GetState();
    if (!state.powerCut.armed) return;
    if (state.powerCut.point > 0) {
        --state.powerCut.point;
        return;
    }
    state.powerCut.armed = false;
    if (state.powerOff) state.powerOff(state.sessionStatus);
}

void CloseAllFiles(); // Files.cpp
void CloseAllMasters(); // MasterFiles.cpp
void CloseAllDatabases(); // Sql.cpp
void ResetReader();   // Reader.cpp
void RecoverDrives(); // FileSystem.cpp
void ResetSearches(); // Searches.cpp
void ResetWidgets();  // Widgets.cpp

} // namespace detail

using detail::GetState;

std::string Call::Text() const {
    return function + "(" + arguments + ") = " + std::to_string(result) + (faulted ? " [fault]" : "");
}

// Clears call log (and turns it on), faults and power cut, so a test's injections do not outlive a
// reset.
void Reset() {
    auto& state = GetState();
    detail::CloseAllMasters();
    detail::CloseAllDatabases();
    detail::CloseAllFiles();
    detail::ResetSearches();
    state.search.clear();
    state.searchNext = 0;
    detail::ResetParameters(state);
    detail::LoadTerminalSettings(state);
    state.answers.clear();
    state.choices.clear();
    state.boxes.clear();
    state.boxesDropped = 0;
    state.calls.clear();
    state.callLogOn = true;
    state.memoryFile.name.clear();
    state.memoryFile.bytes.clear();
    state.faults.clear();
    state.powerCut = {};
    state.cardMounted = true;
    state.zipPassword.clear();
    state.sessionStatus = 0;
    state.applicationEnds = 0;
    // Reads state.config, so the configuration must already be stored; Configure stores it before
    // calling Reset.
    detail::ResetClock(state.config);
    detail::ResetEvents();
    detail::ResetInput();
    state.userCharacters.clear();
    state.applicationRequests.clear();
    state.trace = {};
    state.traceLine = {};
    detail::LoadImeDictionary();
    detail::ResetReader();
    detail::ResetDisplay();
    detail::ResetWidgets();
    detail::ResetComm();
    detail::ResetSockets();
    detail::ResetNetwork();
}

// All drive numbers are checked before any folder is made, so a bad configuration throws with
// nothing created and the state unchanged.
void Configure(const Config& config) {
    for (int drive : config.drives) {
        if (drive < 0 || drive > 9)
            throw std::filesystem::filesystem_error("drive numbers are 0 to 9", config.terminalDir,
                                                    std::make_error_code(std::errc::invalid_argument));
    }
    // A card drive of 0 means no card drive.
    if (config.cardDrive != 0 && (config.cardDrive < 0 || config.cardDrive > 9))
        throw std::filesystem::filesystem_error("the card drive is a digit 1 to 9", config.terminalDir,
                                                std::make_error_code(std::errc::invalid_argument));
    if (!config.terminalDir.empty()) {
        for (int drive : config.drives) {
            std::filesystem::path folder = config.terminalDir / std::to_string(drive);
            // A drive folder that is a link would send every file the runtime writes to wherever it
            // points; the terminal's drives are real folders inside the terminal directory.
            if (std::filesystem::is_symlink(folder))
                throw std::filesystem::filesystem_error(
                    "a drive folder is a symbolic link", folder,
                    std::make_error_code(std::errc::too_many_symbolic_link_levels));
            // With drivesOnFirstUse, only the terminal directory itself is made here; drive
            // folders wait.
            if (!config.drivesOnFirstUse) std::filesystem::create_directories(folder);
        }
        if (config.cardDrive != 0 && !config.drivesOnFirstUse)
            std::filesystem::create_directories(config.terminalDir / std::to_string(config.cardDrive));
        if (config.drivesOnFirstUse) std::filesystem::create_directories(config.terminalDir);
    }
    std::error_code unresolved;
    // The error_code form never throws: an unresolvable directory leaves terminalReal empty.
    GetState().terminalReal =
        config.terminalDir.empty() ? std::filesystem::path() : std::filesystem::canonical(config.terminalDir, unresolved);
    detail::UnbindAllPorts(); // a new terminal has nothing plugged in
    // Stored before Reset, which reads the clock and settings from state.config.
    GetState().config = config;
    Reset();
    // Switching on: what a power cut left half done (temporary files of copies and archives) goes.
    detail::RecoverDrives();
}

const Config& CurrentConfig() {
    return GetState().config;
}

void PushMessageBoxAnswer(int answer) {
    GetState().answers.push_back(answer);
}
const std::vector<MessageBox>& MessageBoxes() {
    return GetState().boxes;
}
size_t MessageBoxesLetGo() {
    return GetState().boxesDropped;
}
void SetMessageBoxSink(std::function<void(const MessageBox&)> sink) {
    GetState().sink = std::move(sink);
}
void SetDebugPortSink(std::function<void(const std::string& text)> sink) {
    GetState().debugSink = std::move(sink);
}

const std::vector<Call>& CallLog() {
    return GetState().calls;
}
void ClearCallLog() {
    GetState().calls.clear();
}
void SetCallLog(bool on) {
    GetState().callLogOn = on;
}

void SetMemoryFile(std::string_view terminalName, const void* data, size_t size) {
    detail::MemoryFile& file = GetState().memoryFile;
    file.name.assign(terminalName);
    // assign keeps the capacity, so a fuzz target that sets a file per input does not allocate each time
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Null data gives an empty file whatever size says.
    file.bytes.assign(bytes, bytes + (data ? size : 0));
}

std::vector<Call> CallsOf(std::string_view function) {
    std::vector<Call> out;
    for (const Call& call : GetState().calls) {
        if (call.function == function) out.push_back(call);
    }
    return out;
}

// A count of 0 or less removes the function's entry; otherwise it replaces any existing one, and a
// negative skip counts as 0.
void InjectFault(std::string_view function, int code, int count, int skip) {
    auto& faults = GetState().faults;
    if (count <= 0) {
        faults.erase(std::string(function));
        return;
    }
    faults[std::string(function)] = detail::Fault{code, count, skip < 0 ? 0 : skip};
}

void ClearFaults() {
    GetState().faults.clear();
}

// Replaces any earlier cut; it arms only once the named call is reached past skip calls.
void InjectPowerOff(std::string_view function, int skip, int point) {
    GetState().powerCut = detail::PowerCut{std::string(function), skip < 0 ? 0 : skip, point < 0 ? 0 : point, false};
}

TempTerminal::TempTerminal(Config config) {
    // mkdtemp replaces the XXXXXX in place, so the pattern becomes the folder's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "zivov-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::filesystem::filesystem_error("cannot create a temporary terminal", pattern,
                                                std::error_code(errno, std::generic_category()));
    root_ = pattern;
    config.terminalDir = root_ / "terminal";
    Configure(config);
}

TempTerminal::~TempTerminal() {
    // An empty configuration is installed before the folder goes, so no state still points at the
    // removed drives.
    Configure(Config{});
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

} // namespace zivov
