// The bytecode machine: one set of registers over one evaluation stack that starts with the module's
// global variables, the loop that executes a module's code, and the entries that native code uses to
// call script functions and to raise errors.
#pragma once
#include "vm/ImageFormat.h"
#include "vm/RunContext.h"
#include "vm/Value.h"

#include <cstdint>

constexpr int kWithStackDepth = 256; // nested With blocks; deeper nesting is a stack overflow
constexpr int kLoadNameBytes = kRunFileNameBytes;

// Return targets that are not code offsets: the program's own end (-1, and -2 as its handler) and the
// end of a call made from native code (-3).
constexpr int32_t kTopLevelReturn = -1;
constexpr int32_t kTopLevelHandler = -2;
constexpr int32_t kNestedReturn = -3;

struct Machine {
    int32_t pc;              // code offset of the current instruction
    const uint8_t* codeBase; // code area of the loaded module
    const uint8_t* verified; // per code offset, what the load-time check found there (codeBytes + 1 bytes)
    uint32_t codeBytes;      // its length: no instruction may run past it
    const char* constBase;   // constant area
    uint32_t constBytes;     // the area constants are addressed in (their length fields)
    uint32_t constTextBytes; // bytes from constBase that the machine never writes: texts must end inside
    Value* stack;            // first cell = first global variable
    int16_t sp;              // top cell
    int16_t stackCap;        // cells available
    int16_t base;            // last global; nothing at or below it is ever popped
    int16_t spMax;           // highest sp since the program start
    int16_t fp;              // current frame marker (0 at top level)
    int32_t handler;         // where soft errors continue
    int32_t errorPending;    // the code of the error being handled, 0 when none
    Value result;            // return value of script functions and native methods
    int16_t withDepth;       // -1 when no With block is open
    int16_t withStack[kWithStackDepth];
    uint16_t exitCode;  // non-zero: the loop returns it before the next instruction
    int32_t callDepth;  // script calls in progress (debugger stepping)
    Value args[4];      // System.arg1 .. arg4
    bool watchReported; // the debugger has reported a watch hit for the current instruction
    bool ready;         // a module has been prepared by InitMachine
};

extern Machine gMachine;
extern ErrorRecord gErrorRecord;

// The name given to System.Load, LoadSB3 or LoadAPP (NUL-terminated).
const char* LoadName();

// Prepares a module image for execution: 0, or 3 when the image's areas are unusable or the stack
// cannot hold the start cells. The runtime heap must have been laid out just before: values left
// from an earlier run are dropped, not released.
int InitMachine(uint8_t* image, uint32_t imageBytes);

// The host's entry: checks the image, runs or resumes the program and reports in ctx.
// 0, -1 (bad magic), -2 (bad version) or -3 (InitMachine failed).
int RunProgram(uint8_t* image, uint32_t imageBytes, RunContext* ctx);

// The loop. Modes: 0 run; 1, 2 one instruction; 3 a call from native code; 4 halt.
int Interpret(int mode);

// Native code calling a script function: 0, an error code, or an Interpret result other than 4.
[[nodiscard]] int CallScriptFunction(const Value* funcRef, Value* out);
[[nodiscard]] int CallScriptFunction1(const Value* funcRef, Value* out, const Value* arg);

// Soft error: recorded when none is pending, execution continues at the handler.
void RaiseError(int code);
// Told when a soft error is raised while another is pending and the handler is offset 0 (no ONERROR
// in effect): the module has started over with the error pending and failed again, a loop nothing in
// the program can leave. Only a front end listens (host/Host.h); null: nobody.
using ErrorLoopObserver = void (*)(int pendingCode, int pendingPc, int code, int pc);
void SetErrorLoopObserver(ErrorLoopObserver observer);
// Fatal error: recorded, and the loop stops with result 3.
void FatalError(int code);

#ifdef VOZUR_INSTRUCTION_BUDGET
// Fuzzing builds only: the uninterrupted loop stops with result 7 once this many instructions ran, so
// a fuzzed program that never ends still ends.
extern int64_t gInstructionBudget;
#endif

// The System object's properties (static class 0): 0 or -1 for an unknown property.
[[nodiscard]] int SystemGetProperty(int property, Value* out);
