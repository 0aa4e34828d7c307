// The emulator's state and the entry check that every qx call makes. Internal to the platform library.
#ifndef ZIVOV_EMULATOR_STATE_H
#define ZIVOV_EMULATOR_STATE_H

#include "emulator.h"
#include "zivov.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zivov::detail {

// The device keeps a small fixed table of open files; FileStream alone may hold eight of them.
inline constexpr int kMaxOpenFiles = 16;
// Beyond this many entries the call log stops growing, so a long session cannot eat the memory.
inline constexpr size_t kCallLogLimit = 1'000'000;
// The same holds for the programs the application asked to start and the trace kept for each port.
inline constexpr size_t kApplicationRequestLimit = 10'000;
inline constexpr size_t kTraceLimit = 16 * 1024 * 1024;
inline constexpr size_t kMessageBoxLimit = 4096;

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The slot of the memory file (SetMemoryFile) has no host descriptor.
inline constexpr int kFreeSlot = -1;
inline constexpr int kMemoryFd = -2;

struct OpenFile {
    int fd = kFreeSlot; // kFreeSlot, kMemoryFd or a host descriptor
    bool canRead = false;
    bool canWrite = false;
    FileId id;
    int drive = 0;
    int64_t position = 0; // the memory file's position (a host file keeps its own)
    uint64_t serial = 0;  // which opening of the slot a platform service holds (0: a qxFileOpen)
    // Opened "w" or "w+" over a file with content: the old bytes stay until the first write is known
    // to fit, so a write that does not fit leaves the file as it was. Reads see an empty file meanwhile.
    bool emptyPending = false;
    bool refusedWhilePending = false; // a write was refused meanwhile: closing keeps the old bytes
    std::string name;                 // as the program named it, for the session log
};

struct MemoryFile {
    std::string name; // as the runtime spells it; empty: none
    std::vector<uint8_t> bytes;
};

struct FoundFile {
    QxFileInfo info{};
    FileId id;
};

struct Fault {
    int code = 0;
    int count = 0;
    int skip = 0;
};

// The terminal's own settings: what the operator or the application set on the device, kept in the
// terminal directory between runs (Terminal.cpp).
struct TerminalSettings {
    QxKeyFunction keys{17, 18, 19, 14, 15, 0, {' ', ' ', ' '}};
    int backlightLevel = 4, backlightTimer = 10, backlightMode = 2, standbyLevel = 2, backlightSecond = 2;
    int autoPowerOff = 5;
    int resume = 1;
    int powerKey = 1;
    int wakeup = 1;
    int terminalId = 1;
    int battery = 100;
    int keyWaitSetting = 0;
    int keyBacklight = 0;
    int keyVolume = 3;
    int buzzerVolume = 3;
    int mute = 0;
    int contrast = 3;
    int clickVolume = 3;
    int screenSetting = 2;
    int touchPanel = 1, touchVolume = 1;
    int logHeaderType = 1;                 // what log records carry after the time: 1 terminal id, 2 address
    std::string ipAddress = "192.168.1.10"; // the terminal's IPv4 address, dotted
    std::string model = "ZV-7000";
    std::string serialId = "ZV70000001";
    std::string systemVersion = "ZV-OS 3.02";
    std::map<int, QxSchedule> schedules;
    std::map<int, QxAlarm> alarms;
    std::map<int, int> windowParameters; // of the system window
};

struct PowerCut {
    std::string function; // empty: none pending
    int skip = 0;
    int point = 0;      // how many of the call's cut points to pass before striking
    bool armed = false; // the call in progress is the one to cut
};

struct State {
    Config config;
    // The terminal directory with links resolved, taken once when the terminal is configured: the
    // drive folders and every name on them are checked against it without walking the whole path
    // again for each name.
    std::filesystem::path terminalReal;
    // While the terminal has no settings file: the settings text of a start without one. Settings equal
    // to it need no file (the next start gives them anyway); empty once there is a file.
    std::string settingsWithoutFile;
    TerminalSettings terminal;
    int32_t keyWaitMask = QX_KEY_MASK_ANY;
    int updateMode = 1;
    std::array<OpenFile, kMaxOpenFiles> files;
    // Host paths of the work files handed out by qxWorkFileName: the only temporary names a terminal
    // name may reach.
    std::set<std::string> workFiles;
    // How many times each slot was taken from its holder (a card taken out, a reset): a slot's handle
    // carries this count, so a handle the application still holds from before never reaches the file
    // that took the slot since.
    std::array<uint32_t, kMaxOpenFiles> slotGenerations{};
    std::vector<FoundFile> search; // the matches of the last qxFileInfo
    size_t searchNext = 0;
    std::map<int, int> parameters;
    std::deque<int> answers;
    std::deque<int> choices; // `choose N` steps for menus and settings dialogs
    std::vector<MessageBox> boxes; // the latest dialogs shown, at most kMessageBoxLimit
    size_t boxesDropped = 0;       // how many older ones were let go
    std::function<void(const MessageBox&)> sink;
    std::function<void(const std::string&)> debugSink; // the debug port's text, in UTF-8
    std::vector<Call> calls;
    bool callLogOn = true;
    MemoryFile memoryFile;
    std::map<std::string, Fault, std::less<>> faults;
    std::function<void(int)> powerOff;
    std::map<int, std::string> userCharacters;    // gaiji patterns by character code
    std::vector<std::string> applicationRequests; // programs the application asked to start
    std::array<std::string, 3> trace;             // event trace written to ports 1 and 2
    std::array<std::string, 3> traceLine;         // the line each port has not finished yet
    std::function<void(int, std::string_view)> traceSink;
    std::vector<std::pair<std::string, std::string>> imeEntries; // the user dictionary, in order
    std::string imeSearch;                                       // reading of the current dictionary search
    size_t imeNext = 0; // where the search goes on; past the end: done
    int sessionStatus = 0;
    int applicationEnds = 0;
    bool cardMounted = true;
    std::string zipPassword; // terminal parameter 20; never logged
    PowerCut powerCut;
};

State& GetState();

// A point of the call in progress where an injected power cut may strike (InjectPowerOff); does nothing
// when no cut is armed for it. A call may pass several; the cut strikes at the one it was asked for, and
// a cut that no such point took strikes when the call returns.
void PowerOffPoint();

// A fault injected for a point inside a call rather than for a call itself (the database's file I/O):
// the code when one is due now, counted like a call's fault; nothing is logged.
std::optional<int> TakeInjectedFault(std::string_view point);

// Platform results shared by the families.
inline constexpr int kErrOther = -1;
inline constexpr int kErrArgRange = QX_ERR_ARG_RANGE;
inline constexpr int kErrNoSpace = -16;
inline constexpr int kErrFileSize = -18;
inline constexpr int kErrDirectoryName = -62;

// Argument texts for the call log.
std::string QuoteText(const char* text);
inline std::string FormatArgument(const char* text) {
    return QuoteText(text);
}
inline std::string FormatArgument(const std::string& alreadyFormatted) {
    return alreadyFormatted;
}
inline std::string FormatArgument(int value) {
    return std::to_string(value);
}
inline std::string FormatArgument(long value) {
    return std::to_string(value);
}
inline std::string FormatArgument(long long value) {
    return std::to_string(value);
}

template <class... Args> std::string FormatArguments(const Args&... args) {
    std::string text;
    ((text += (text.empty() ? "" : ", ") + FormatArgument(args)), ...);
    return text;
}

// One qx call in progress: logs it and looks for an injected fault.
class CallEntry {
  public:
    CallEntry(const char* function, std::string arguments);
    bool faulted() const { return fault_.has_value(); }
    int faultCode() const { return *fault_; }
    ~CallEntry();
    int Return(int result);

  private:
    std::optional<size_t> index_;
    std::optional<int> fault_;
};

// Applications.cpp: the call-log text of a qxSystemControl argument, and its start request.
std::string SystemControlArgument(int code, intptr_t argument);
int StartProgram(intptr_t argument);
// Ime.cpp: the user dictionary as the terminal directory keeps it.
void LoadImeDictionary();

} // namespace zivov::detail

// First statement of every logged qx call: records the call with its arguments and returns an injected
// fault's code before the call does anything. The function's own name is the log and fault key. The
// argument texts are only made while the call log is on.
#define QX_ENTER(...)                                                                                        \
    ::zivov::detail::CallEntry qxCall(__func__, ::zivov::detail::GetState().callLogOn                        \
                                                    ? ::zivov::detail::FormatArguments(__VA_ARGS__)          \
                                                    : std::string());                                        \
    if (qxCall.faulted()) return qxCall.faultCode()

#endif
