// What the host and the machine share about a run: the error record and the run context.
// On the terminal the context is 408 bytes of 32-bit fields and pointers; here the pointers are
// native, so the field order is the same and only the size differs.
#pragma once
#include "vm/Value.h"

#include <cstdint>

constexpr int kTraceEntries = 50;
constexpr int kRunFileNameBytes = 260;

struct ErrorRecord {
    int32_t code; // the run-time error number System.error reports
    int32_t pc;   // where it was raised
    int16_t sp;
    int16_t fp;
    int32_t traceCount;
    int32_t trace[kTraceEntries]; // code offsets of the RETs executed while the error was pending
};

enum RunMode : int32_t {
    kRunModeStart = 0,
    kRunModeContinue = 2, // continue one instruction at a time
    kRunModeHalt = 4,
};

// Interpret results.
enum InterpretResult : int32_t {
    kResultEnded = 0,
    kResultLoad = 1,
    kResultStep = 2,
    kResultFatal = 3,
    kResultNestedReturn = 4,
    kResultLoadSB3 = 5,
    kResultLoadAPP = 6,
    kResultHalt = 7,
};

struct RunContext {
    int32_t mode;
    Value startArgs[4]; // copied into System.arg1..arg4 at every call
    int32_t result;     // the Interpret result
    union {
        struct {
            ErrorRecord* errorRecord; // results 0 and 3
            int32_t* traceCount;      // result 0
        } error;
        char fileName[kRunFileNameBytes]; // results 1, 5 and 6 (NUL-terminated)
    } out;
    Value loadArgs[4]; // the arguments given to System.Load (result 1)
    // The machine's registers, published after every run.
    int32_t* pc;
    Value* resultRegister;
    Value* errorInf1;
    Value* errorInf2;
    Value* errorInf3;
    int16_t* sp;
    int16_t* fp;
    int32_t* handler;
    int32_t* errorPending;
    Value* stack;
    int32_t stackCapacity;
};
