// Control surface of the emulated terminal, for the `vozur` front end and for tests. The runtime never
// includes this: it only sees the qx* calls of zivov.h.
//
// Terminal layout: a terminal directory holds one folder per drive, named by the drive digit ("1", "2"
// ...). A terminal name "D:path" lives in folder D; a name without a drive prefix means drive 2, the
// runtime's default drive. Path components may be separated by '/' or '\' and are matched without regard
// to ASCII case (a new file keeps the case it was created with). Names are code page 932 bytes on the
// terminal and UTF-8 on the host.
#ifndef ZIVOV_EMULATOR_H
#define ZIVOV_EMULATOR_H

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zivov {

// A calendar date and time of the terminal's clock.
struct DateTime {
    int year = 2026, month = 1, day = 1, hour = 9, minute = 0, second = 0;
    bool operator==(const DateTime&) const = default;
};
// "YYYY-MM-DD HH:MM:SS" (years 1970 to 2099); nullopt for anything else or an impossible date.
std::optional<DateTime> ParseDateTime(std::string_view text);

// The real clock follows the host's time and sleeps through waits; the virtual clock stands still
// while the program runs and jumps over every wait at once, so timer programs run fast and the same
// every time.
enum class ClockKind { Real, Virtual };

struct Config {
    std::filesystem::path terminalDir; // empty: no drives, every file call answers the drive-name error
    std::vector<int> drives{1, 2};     // drive digits 0 to 9 that exist; their folders are created
    int modelType = 3;                 // what qxGetModelType answers
    std::map<int, int> parameters;     // terminal parameters: overrides of the defaults, or extra numbers
    // The terminal's identity, over what the terminal directory keeps (none: as kept, or the defaults).
    std::optional<std::string> model;
    std::optional<std::string> serialId;
    std::optional<std::string> systemVersion;
    std::optional<int> terminalId; // 0 to 65535
    std::optional<int> battery;    // main battery level 0 to 100
    std::optional<std::string> ipAddress; // dotted IPv4, written into log records of the address type
    std::wstring commandLine;      // what GetCommandLineW answers ("-debug" starts the debugger)
    int restarts = -1;             // starts allowed after the application ends; -1: no limit
    ClockKind clock = ClockKind::Real;
    // The terminal's date and time when it is switched on (Configure, Reset). None: the host's local
    // time on the real clock, 2026-01-01 09:00:00 on the virtual one.
    std::optional<DateTime> startDate;
    // Waits may not carry the terminal time beyond this: the terminal powers off there instead (for
    // fuzzing and tests, where a program may wait on a timer for ever).
    std::optional<int64_t> timeLimitMs;
    // What each drive can hold, in bytes (a write that does not fit answers the disk-full code); drives
    // not listed hold kDefaultDriveSize.
    std::map<int, uint64_t> driveSizes;
    // The removable drive (the memory card, 3 or 5; 0: the terminal has no card slot). Its folder is
    // created like the others; it is reachable only while a card is in the slot and mounted.
    int cardDrive = 0;
    bool cardInserted = true;
    // Drive folders made when the drive or a name on it is first used instead of at the start: for a
    // terminal that lives for one run, where a program that never touches a drive then leaves no
    // folder to make and remove again.
    bool drivesOnFirstUse = false;
    // Peers outside this machine the terminal may reach ("HOST" or "HOST:PORT"; a name is resolved when
    // a connection is made). Loopback addresses are always allowed; nothing else is unless named here.
    std::vector<std::string> allowedPeers;
    // The login the terminal's FTP server accepts (an empty user: the server does not start; it never
    // takes anonymous logins).
    std::string ftpUser;
    std::string ftpPassword;
};
inline constexpr uint64_t kDefaultDriveSize = 64ull << 20;

// "D=SIZE" as `vozur run --drive-size` takes it: a drive digit, a number of bytes with an optional K, M
// or G (1024-based). False when the text is not of that form or the size is 0 or 4G or more (the drive
// information record holds 32-bit sizes).
bool ParseDriveSize(std::string_view text, int* drive, uint64_t* bytes);

// The memory card: taking it out unmounts its drive and closes the files open on it; putting it in
// mounts it again.
void SetCardInserted(bool inserted);
bool CardInserted();

// The session. The runtime tells the terminal when a run of the application ends (qxAppEnded); once
// the run that used the last allowed restart has ended, the terminal powers off: the power-off handler
// gets the session status (the worst outcome seen) and is expected not to return. Without a handler
// the runtime simply carries on.
enum SessionOutcome { kOutcomeNormal = 0, kOutcomeScriptError = 1, kOutcomeBadProgram = 2 };
void SetPowerOffHandler(std::function<void(int status)> handler);
int SessionStatus();   // worst outcome so far (0 when nothing has ended)
int ApplicationEnds(); // how many runs have ended

// Why the terminal powered off (empty while it runs): the application ended with no restart left,
// or the program waits for input that can no longer come.
std::string SessionEndReason();

// ---- Time, events and input ----
//
// One thread: the program runs until it waits (for an event, a key, an answer, or time to pass).
// Only then does the terminal take input, from one ordered source of steps (a script, the command
// line, the console), and only then does time pass on the virtual clock. A wait ends when its input
// came; when the source has nothing more and no timer runs, nothing can ever come and the terminal
// powers off (with a power-off handler; without one the wait gives up and the call fails).

// Milliseconds since the terminal was switched on, and the calendar time now.
int64_t TerminalTimeMs();
DateTime TerminalDate();
// "2026-12-12 09:00:01.500": the calendar time now, to the millisecond, for logs.
std::string TerminalTimestamp();

// What the program is waiting for when the source is asked for input.
enum class WaitKind {
    Event,    // an event (Event.Wait, a blocking call that events interrupt)
    Question, // the answer to a message box question
    Sleep,    // time to pass (qxWait); keys end it when `keys` is set
    Scan,     // a code for a blocking read of the barcode reader
    Ended,    // nothing: the application has ended (remaining steps are checks only)
    Key,      // a key (a key wait)
    Choice,   // a choice: a menu item, or a level in a settings dialog (a number, or cancel)
    Date,     // a date in the calendar (typed digits, then the enter key; or cancel)
    Field,    // an entry in an input field (keys, typed text; a code when the field reads the scanner)
    Port,     // bytes from a peer on a port (a port read, the remote debugger)
};
struct WaitRequest {
    WaitKind kind = WaitKind::Event;
    bool keys = false;   // a key press is taken
    bool events = false; // an event ends the wait (a dialog or key wait that events interrupt)
    bool connections = false; // bytes from a peer end the wait: it blocks on the ports' connections
    bool text = false;   // typed characters that have no key of their own are taken (a text field)
    // A menu or settings dialog: the numbers `choose` may name (first to last); none when last < first.
    int firstChoice = 0;
    int lastChoice = -1;
};
// "an event", "the answer to a question" ... for messages.
const char* Describe(const WaitRequest& request);
// What the program was waiting for when the terminal powered off because no input could come any
// more (the steps ran out); nullopt when the session ended any other way.
std::optional<WaitRequest> SessionEndedWaiting();

enum class SourceAnswer {
    Stepped,   // a step was taken (it may have supplied input, let time pass, or only checked)
    Idle,      // nothing came before the limit (a person at the console)
    Exhausted, // the source has nothing more, ever
};
// Asked whenever the program waits and nothing it can use is there. limitMs: the terminal time
// at which the wait must look again (a timer falls due); a source that would block gives up then.
using InputSource = std::function<SourceAnswer(const WaitRequest& request, std::optional<int64_t> limitMs)>;
void SetInputSource(InputSource source);

// Input, for steps and tests. PostEvent is qxEventPost without the call log: true when queued (false:
// the event's mode is disabled, or the queue is full).
bool PostEvent(int msgId, int evId, int subParam);
// A key press: an event (2, 1, code) to a program waiting for events, the key itself to a key wait.
void PressKey(int code);
// Typed text (code page 932) for a text field: each character that has a key of its own is that key
// press, the others (letters, signs, double-byte characters) go to the field as characters.
void TypeText(std::string_view text);
// Holds input back for `ms` of terminal time: the program keeps waiting while time passes (timers fire).
void PassTime(int64_t ms);
// Answers the question the program waits on (or the next one).
void AnswerQuestion(int answer);
// Chooses in the menu or settings dialog the program waits on (or the next one): an item number, a level.
void Choose(int number);
// The terminal put on its cradle or taken off, and the battery's level: the terminal's state changes
// and the matching event is posted (when its mode allows).
void SetCradle(bool on);
void SetBatteryLevel(int level);

struct QueuedEvent {
    int msgId = 0, evId = 0, subParam = 0;
    bool operator==(const QueuedEvent&) const = default;
};
std::vector<QueuedEvent> QueuedEvents();
// Numbers of the timers that run.
std::vector<int> RunningTimers();

// The session log: every line the terminal logs (events, message boxes, timers, steps through
// LogSession), each after the terminal time. An empty sink logs nothing.
void SetSessionLog(std::function<void(const std::string& line)> sink);
void LogSession(std::string_view text);

// ---- The barcode reader ----
//
// The reader keeps its numbered settings per terminal (device-like defaults after Configure/Reset)
// and reads what a session offers it, by the rules the application configured: a code of a
// symbology that is not enabled, outside the configured lengths, or with a wrong check digit while
// checking is on, is not read. Code type names are the reader's: JAN, CODE39, EAN128, CODE128, ITF,
// NW7, CODE93, 2of5, COOP, RSS, QR, PDF417, DataMatrix, Maxi, Composite.

// Offers a code. Empty when the reader took it: as a background read (the trigger is on: result
// queued, event (5, 1, 0)) or as the answer of a blocking read. Otherwise why it was not read, naming
// the setting ("CODE39 is not enabled (CODE39.enable)").
std::string Scan(std::string_view type, std::string_view data);
// The reader gave up (nothing read in time) or failed to decode.
void ScanTimeout();
void ScanError();
// Reading: the trigger is on, a blocking read waits, or a text field that scans has the focus.
bool ReaderReading();
// The reader's code type number of a name (0: none), and the name of a number (empty: none).
int ReaderCodeType(std::string_view name);
std::string ReaderCodeName(int type);

// A barcode picture (PNG or JPEG) decoded: the reader's code type name and the data, or why nothing
// could be read.
struct DecodedPicture {
    std::string type;
    std::string data;
    std::string problem; // empty when decoded
};
DecodedPicture DecodePicture(const std::filesystem::path& file);
// Writes a PNG picture of a code (EAN13, CODE128, QR ...: the picture writer's format names), for
// tests and examples. Empty when written, else the problem.
std::string WriteBarcodePicture(const std::filesystem::path& file, std::string_view format,
                                std::string_view data);

// Reader properties as raw records, for tests.
std::vector<uint8_t> ReaderProperty(int id);
void SetReaderProperty(int id, const std::vector<uint8_t>& record);

// ---- Widgets ----
//
// The terminal keeps its widgets by handle; their names are the runtime's. A front end that runs the
// runtime lets the terminal ask it for the handle of a name (null: names are not known).
void SetWidgetNames(std::function<int(std::string_view name)> handleOf);
// "ROOT_WINDOW" 10001, "EMULATE_WINDOW" 10002, else the handle the runtime names; 0 when none.
int WidgetHandle(std::string_view name);
int FocusedWidget(); // 0 when no widget has the focus
// Touch and the operator's choices, as on the device: each queues the widgets' events in the device's
// order and answers "" when done, else why it could not be done. Tap: at a point of the screen (a tap
// that lands on no widget only takes the focused one's touch-out). TapWidget: in the middle of it (a
// list or grid on its first row). FocusWidget: the focus moves there. SelectItem: row N of the list
// with the focus; SelectCell: a cell of the grid with the focus (rows and columns from 0).
std::string Tap(int x, int y);
std::string TapWidget(int handle);
std::string FocusWidget(int handle);
std::string SelectItem(int index);
std::string SelectCell(int row, int column);
// Text typed into the text field with the focus as the input method gives it (code page 932): false
// when no text field has the focus.
bool TypeIntoFocusedField(std::string_view cp932);
// A widget's state as text, for checks: text, checked, visible, enable, focused, editing (True or
// False), count (list rows, grid rows), columns, selected (the row; a grid's "ROW COLUMN"; -1 none),
// left, top, width, height, item:N, cell:R:C. Nullopt and *error for an unknown widget or property.
std::optional<std::string> WidgetState(int handle, std::string_view property, std::string* error);

// ---- Ports ----
//
// Every numbered port (1 to kMaxPort; 1 is the serial port the remote debugger uses) can be bound to
// a real endpoint, so that bytes a program sends or reads pass through a peer outside the process:
//   "pty"                   a pseudo-terminal; its slave is linked as TERMINAL/ports/N
//   "tcp-listen:ADDR:PORT"  a listening socket (PORT 0: any free port); name 127.0.0.1 for loopback
//   "tcp:HOST:PORT"         a connection the terminal makes when the port is opened
// An unbound port has nothing attached. Bind after Configure (which unbinds every port). A read that
// waits blocks on the connections once the session's steps are used up; on the virtual clock the real
// time spent there passes for the terminal too. When no peer sends anything for the peer-wait limit
// (default 120 s) of such waiting, the terminal powers off.
inline constexpr int kMaxPort = 16;
bool BindPort(int port, std::string_view endpoint, std::string* error);
void UnbindPort(int port);
// Where a peer finds the port: the pty's link in the terminal directory (or its device when there is
// no terminal directory), or the socket's address "127.0.0.1:40123"; empty when unbound.
std::string PortAddress(int port);
// The socket address or pty device itself, without the link.
std::string PortPeerAddress(int port);
// Before the session ends: gives each pseudo-terminal's peer up to maxMs to read the last bytes the
// terminal sent (they are lost once this side closes).
void SettlePorts(int64_t maxMs);
void SetPeerWaitLimit(int64_t ms);

// Replaces the configuration and resets the terminal to a fresh state (see Reset). Creates the terminal
// directory and the drive folders when they are missing; throws std::filesystem::filesystem_error when
// that fails.
void Configure(const Config& config);
const Config& CurrentConfig();

// Fresh state under the current configuration: a white screen, closes every open file, forgets searches,
// parameters back to their defaults, message boxes, scripted answers, the call log and pending faults
// cleared; the clock starts again at the configured date, no event queued, no timer running. The input
// source, the session log, the message box sink and the power-off handler stay as they were set.
void Reset();

// Message boxes. Each box with buttons takes the next scripted answer; with none left it gets the safe
// answer: "no" for a yes/no question, "cancel" for OK/cancel, "OK" for a plain OK box. Boxes without
// buttons (the asynchronous styles) take no answer and return 0.
struct MessageBox {
    std::string textCp932; // as the runtime passed it
    std::string textUtf8;  // as shown
    int style = 0;
    int answer = 0;
    bool scripted = false; // the answer came from the scripted queue
    // What showed it: "message box", or another dialog ("menu", "line message", "calendar" ...), whose
    // text is its title and lines (a menu: its items, numbered) one per line.
    std::string kind = "message box";
};
void PushMessageBoxAnswer(int answer);
// The latest dialogs shown (a bounded number: older ones are let go as new ones come). Box n of all
// those shown since the reset is MessageBoxes()[n - MessageBoxesLetGo()] while it is kept.
const std::vector<MessageBox>& MessageBoxes();
size_t MessageBoxesLetGo();
// Where boxes and the other dialogs are shown. An empty sink restores the default: a marker line
// "--- message box ---" (or "--- menu ---" ...) then the UTF-8 text on stdout.
void SetMessageBoxSink(std::function<void(const MessageBox&)> sink);
// Where the debug port's text goes (Handy.DebugOut), in UTF-8; besides the session log, which always
// has it. Empty: the session log only.
void SetDebugPortSink(std::function<void(const std::string& text)> sink);

// The display (320 x 240). ScreenImage: what the screen shows now (the status line and the cursor
// included), rows top down, R G B per pixel. ScreenText: the characters on the screen, row by row in
// UTF-8, each row a line; columns are kept with spaces. SaveScreenshot writes ScreenImage as a PNG.
std::vector<uint8_t> ScreenImage();
std::string ScreenText();
bool SaveScreenshot(const std::filesystem::path& file, std::string* error);
// Reads an RGB(A) or grey PNG as 8-bit RGB (for comparing screenshots); false when it cannot.
bool ReadPng(const std::filesystem::path& file, std::vector<uint8_t>* rgb, int* width, int* height);

// The emulated printer's page (vozur printer): a one-bit picture (one byte per dot, rows top down,
// non-zero black) written as a PNG; and a character's dots in the terminal's 16-dot font (a single
// byte, or lead << 8 | trail of a code page 932 character), one byte per dot, false when the font
// has no such character.
bool WriteDotsPng(const std::filesystem::path& file, const std::vector<uint8_t>& dots, int width, int height,
                  std::string* error);
bool FontCharacterDots(unsigned code, int* width, int* height, std::vector<uint8_t>* dots);

// Every qx call except the pure text helpers, in order, with its arguments as text and its result.
struct Call {
    std::string function;  // "qxFileOpen"
    std::string arguments; // "\"1:data.txt\", \"r\"" (texts in UTF-8)
    int result = 0;
    bool faulted = false;     // the result came from an injected fault
    std::string Text() const; // qxFileOpen("1:data.txt", "r") = 1
};
const std::vector<Call>& CallLog();
void ClearCallLog();
// The log costs a text per call; a caller that never reads it (a fuzz target) can switch it off. Reset
// switches it on again.
void SetCallLog(bool on);
// The calls of one function, in order.
std::vector<Call> CallsOf(std::string_view function);

// Fault injection: after `skip` further calls of `function` that run normally, the next `count` calls
// return `code` without doing anything. A new fault for a function replaces the pending one.
void InjectFault(std::string_view function, int code, int count = 1, int skip = 0);
void ClearFaults();

// A read-only file held in memory, for fuzzing the loader without touching the host's files: while it is
// set, qxFileOpen of exactly this name (ASCII letters in any case) with mode "r" reads a copy of these
// bytes; any other mode on the name answers the mode error, and qxFileInfo and qxFileDelete do not see
// it. One at a time; Reset removes it.
void SetMemoryFile(std::string_view terminalName, const void* data, size_t size);

// Power failure: after `skip` further calls of `function` that run normally, the next one switches the
// terminal off part way through its work (a copy after its first block, a write after half its bytes,
// any other call after its work and before it returns), through the power-off handler. What was on the
// disk before that call is left as a real power cut would leave it. Without a handler nothing happens.
// Calls that write in several steps pass several cut points; `point` chooses which one strikes (0: the
// first; beyond the last: the call's return), so a test can cut a write at each of its steps in turn.
void InjectPowerOff(std::string_view function, int skip = 0, int point = 0);

// Text between the terminal's code page 932 and UTF-8 (the tools' sources, the console). Empty when
// the text holds a character the other side cannot represent.
std::optional<std::string> Cp932ToUtf8(std::string_view text);
std::optional<std::string> Utf8ToCp932(std::string_view text);

// Maps a terminal file name to its host path with the same checks as the file calls. The name is taken
// with its length, so a NUL byte inside it is seen (and refused). Result: code 0 and the host path (the
// file may not exist yet), or the platform error code: -6 unknown drive, -7 bad name or one that would
// leave its drive, -8 no name, -10 a folder on the way does not exist.
struct HostName {
    int code = 0;
    std::filesystem::path path;
};
HostName ResolveName(std::string_view terminalName);

// What the application left with the terminal's services, kept until the next Reset.
// The dot pattern registered for a user-defined character (qxSetGaiji), for the display to draw.
std::optional<std::string> UserCharacter(int code);
// Programs the application asked the terminal to start (qxChangeApplication, qxSystemControl start
// requests), in order. The emulated terminal runs no programs of its own: each request is recorded, and
// a start request other than the session's end is refused.
const std::vector<std::string>& ApplicationRequests();
// The event trace written to port 1 or 2 (code page 932 bytes), and where each write is also handed as
// it happens (an empty sink: nowhere else).
std::string TraceOutput(int port);
void SetTraceSink(std::function<void(int port, std::string_view bytes)> sink);
// The input method's user dictionary lives in the terminal directory, in this file, so that it outlives
// the session like the terminal's own; without a terminal directory it lives in memory only.
inline constexpr const char* kImeDictionaryFile = "ime-user-dictionary.txt";

// A fresh temporary folder holding a terminal directory ("terminal" inside it), configured for the
// lifetime of the object with the given settings; removed afterwards, after the emulator was reset to an
// unconfigured state. The folder around the terminal directory is free for a test's own files.
class TempTerminal {
  public:
    explicit TempTerminal(Config config = {});
    ~TempTerminal();
    TempTerminal(const TempTerminal&) = delete;
    TempTerminal& operator=(const TempTerminal&) = delete;
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path dir() const { return root_ / "terminal"; }
    std::filesystem::path drive(int number) const { return dir() / std::to_string(number); }

  private:
    std::filesystem::path root_;
};

} // namespace zivov

#endif
