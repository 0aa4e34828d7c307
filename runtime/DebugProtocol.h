// The remote debugger's wire format, without the port: the buffers that assemble command lines from
// the bytes the tool sends, the command parser and the variable text. Kept apart from the port and
// the machine so that both can be tested and fuzzed on plain bytes.
#pragma once
#include "vm/Value.h"

#include <cstdint>

// Command codes; the parser answers the negative code for a command it recognised but could not
// read (its "ng" reply goes out at once), 0 for anything it does not know.
enum DebugCommandCode : int {
    kCmdNone = 0,
    kCmdDebug = 1,
    kCmdSuspend = 2,
    kCmdResume = 3,
    kCmdBreakSet = 4,
    kCmdBreakClear = 5,
    kCmdBreakClearAll = 6,
    kCmdWatchSet = 7,
    kCmdWatchClear = 8,
    kCmdWatchClearAll = 9,
    kCmdStepOver = 10,
    kCmdStepIn = 11,
    kCmdStepOut = 12,
    kCmdStack = 13,
    kCmdVarGet = 14,
    kCmdVarSet = 15,
    kCmdVarArrayNum = 16,
    kCmdListen = 17,
    kCmdRun = 18,
    kCmdReset = 19,
    kCmdLogStart = 20,
    kCmdLogOut = 21,
};

constexpr int kDebugFileNameBytes = 32; // 31 bytes and the NUL
constexpr int kDebugLineBytes = 60;
constexpr int kDebugReceiveBytes = 256;
constexpr int kDebugTextMax = 8192;

enum DebugVarKind : int32_t {
    kDebugLocal = 0,     // "at"
    kDebugLocalArray = 1,  // "ata"
    kDebugArgument = 2,       // "ag"
    kDebugArgumentArray = 3,    // "aga"
    kDebugGlobal = 4,    // "pr"
    kDebugGlobalArray = 5, // "pra"
};

// What the parser read from one line. For "var set" with a text value, `position` holds the byte count
// of the raw bytes that follow the line (the text is read from the port afterwards).
struct DebugCommand {
    int32_t position;
    int32_t varKind;
    int32_t varA;
    int32_t varB; // -1: "*", the whole array
    int32_t varC; // the code offset of the function whose frame holds the variable (0 for globals)
    int32_t watchMode; // 1 read, 2 write, 3 both
    char fileName[kDebugFileNameBytes];
    int32_t varD; // how many frames of that function to skip, -1 when absent
    int32_t pad;  // the value starts on an 8-byte boundary, as its number needs on the terminal
    Value value;
};
static_assert(sizeof(DebugCommand) == 76, "the command record is 76 bytes");

// Reads one command line (without its terminator) of `length` bytes into `out`.
int ParseDebugCommand(const char* line, int length, DebugCommand* out);

// " {pr,3,*,0},w" and, when the file name is not empty, ",app.sb3"; `out` holds at least 96 bytes.
int FormatDebugVariable(char* out, int size, int32_t kind, int32_t a, int32_t b, int32_t c, int32_t mode,
                        const char* fileName);

// Bytes received from the tool and not used yet, and the command line being assembled from them.
class DebugInput {
  public:
    // Room left in the receive buffer, and where received bytes go (then Received(n)).
    int Room() const { return kDebugReceiveBytes - received_; }
    char* Tail() { return buffer_ + received_; }
    void Received(int n);
    // Moves received bytes into the line until a terminator (LF or ":"): true when a line is complete,
    // then Line()/LineLength() hold it (the terminator dropped) until the next call. A line that
    // reaches 60 bytes without a terminator is dropped. Bytes after the terminator stay received.
    bool TakeLine();
    const char* Line() const { return completed_; }
    int LineLength() const { return completedLength_; }
    // Whether part of a line is assembled.
    bool Assembling() const { return lineLength_ > 0; }
    bool HasReceived() const { return received_ > 0; }
    // Takes up to n received bytes (raw data after a line); may be null to drop them.
    int TakeRaw(char* out, int n);
    void Clear();

  private:
    char buffer_[kDebugReceiveBytes] = {};
    int received_ = 0;
    char line_[kDebugLineBytes] = {};
    int lineLength_ = 0;
    char completed_[kDebugLineBytes] = {};
    int completedLength_ = 0;
};
