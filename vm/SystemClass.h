// The members the machine serves itself: System's, and the two Handy methods the debugger takes over.
#pragma once
#include "vm/ClassList.h"

constexpr int kSystemClassIndex = ClassIndex(ClassOf::System);
enum SystemPropertyIndex {
    kPropArg1 = 0,
    kPropArg2 = 1,
    kPropArg3 = 2,
    kPropArg4 = 3,
    kPropError = 4,
    kPropErrorInf1 = 5,
    kPropErrorInf2 = 6,
    kPropErrorInf3 = 7,
    kPropVersion = 100,
    kPropStackRes = 101,
    kPropHeapRes = 102,
    kPropMinStackRes = 103,
    kPropMinHeapRes = 104,
};
enum SystemMethodIndex {
    kSystemLoad = 0,
    kSystemPrint = 1, // debug output; no script name
    kSystemZero = 2,  // answers 0; no script name
    kSystemLoadSB3 = 3,
    kSystemLoadAPP = 4,
};

constexpr int kHandyClassIndex = ClassIndex(ClassOf::Handy);
constexpr int kHandyDebugOut = 6;
constexpr int kHandyDebugIn = 7;
