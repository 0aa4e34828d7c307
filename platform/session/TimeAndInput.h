// The terminal's clock, event queue, timers and input waits, shared by the families that use them.
// Internal to the platform library.
#ifndef ZIVOV_TIME_AND_INPUT_H
#define ZIVOV_TIME_AND_INPUT_H

#include "session/EmulatorState.h"
#include "emulator.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zivov::detail {

// Clock.cpp
void ResetClock(const Config& config);
int64_t NowMs();
// Lets terminal time reach `ms`: the real clock sleeps until then, the virtual one jumps there.
void AdvanceTo(int64_t ms);

// Events.cpp
void ResetEvents();
// Queues the events of the timers whose time has come, earliest first (equal times: lower number
// first). Periodic timers are set up again.
void FireDueTimers();
std::optional<int64_t> NextTimerDue();
bool HasQueuedEvent();
// A key press waiting to be taken (PressKey); TakeKey removes it.
bool HasKey();
int TakeKey();
// The key waiting to be taken, left in place (0 when none); PutBackKey returns a key taken to the front.
int PeekKey();
void PutBackKey(int code);
// Turns waiting key presses into key events, for a program that waits for events. Typed characters
// (TypeText) are for a field only: anything else drops them.
void KeysToEvents();
// A typed character without a key of its own waits among the key presses as this bit and its code
// (a byte, or lead << 8 | trail of a double-byte character).
inline constexpr int kTypedCharacter = 0x10000;

// Reader.cpp. An input field that lets the reader fill it: while it waits, a code read becomes
// result 0 (as for a blocking read) and is reported to the field instead of raising the reader's
// event. TakeFieldReading answers what the reader did since: 0 a code was read, QX_BCR_TIMEOUT,
// QX_BCR_ERROR, or nothing.
void SetFieldReading(bool on);
std::optional<int> TakeFieldReading();
// The data of result 0 (empty when there is none).
std::string NewestReadData();
// The reader reads now: triggered, in a blocking read, or for a field that takes a code.
bool ReaderBusy();

// Terminal.cpp
void LoadTerminalSettings(State& state);
void SaveTerminalSettings();
// qxSystemControl's system-information request: the text of the kind asked for.
int SystemInfo(QxSystemInfo* info);
// The key-mask bit of a key code (0 for a code that is no key).
int32_t KeyMaskBit(int code);

// InputQueue.cpp
void ResetInput();
enum class WaitResult {
    Ready,    // ready() holds
    Deadline, // the deadline came first
    Nothing,  // nothing can ever make ready() hold (and there is no power-off handler, or the wait
              // has a default to fall back on)
};
// The one wait of the terminal: time passes, timers fire and the input source is asked for steps
// until ready() holds. `hasDefault`: the caller has an answer of its own when no input can come, so
// the terminal does not power off for it.
WaitResult WaitForInput(const WaitRequest& request, const std::function<bool()>& ready,
                        std::optional<int64_t> deadline, bool hasDefault);
// Powers the terminal off with the session status; returns only when there is no power-off handler.
void PowerOff(std::string reason);
void Log(const std::string& text);
// Clock.cpp: the calendar set from a network time answer (seconds since 1970, UTC).
void SetCalendarFromUtc(int64_t unixSeconds);

// Ports.cpp
// Whether a bound port could still bring bytes (a line, a listener, a live connection).
bool PortsMayBringInput();
// Blocks up to `ms` of real time on the ports' connections. Powers the terminal off once the peer-wait
// limit of waiting with nothing coming is reached (and answers PoweredOff when that returned).
enum class PortWait { Changed, Nothing, PoweredOff };
PortWait WaitOnPorts(int64_t ms);
void UnbindAllPorts();
// The debug port (Handy's DebugOut and DebugIn) is the serial port, port 1: true when something is
// plugged into it, and then what goes out and comes in passes through it.
bool DebugPortPlugged();
bool DebugPortWrite(const char* bytes, int count);
// Up to `length` bytes within timeOutSeconds (0: no limit); the byte count, or -1 when the peer left.
int DebugPortRead(char* buffer, int length, int timeOutSeconds);
void ResetComm();
// Who receives files for qxCommListen (the file transfer); none: nothing is ever received.
void SetListenHandler(std::function<int(int timeOut, int32_t cancelKeyMask, const char* resultFileName)> handler);

} // namespace zivov::detail

#endif
