// Every run-time and fatal error number the machine itself raises, in one place. Class handlers add
// their own numbers (a class's error base plus the member), computed by the report routines.
#pragma once

enum RuntimeError : int {
    kErrNone = 0,
    kErrDivideByZero = 1, // division or remainder by zero
    kErrTooLong = 2,      // a text of 8193 bytes or more
    kErrType = 3,         // a value of the wrong kind for the conversion or operator
    kErrRepeatCount = 4,  // a repeat count above 8192
    kErrNegative = 5,     // a negative count or position
    kErrNotNumber = 7,    // a text that is not a number, or overflows
    kErrIndex = 8,        // an element index outside the array or the indexed properties
    kErrArrayCopy = 9,    // ARRCOPY source larger than the target
    kErrEmptySeparator = 10,
    kErrTooManyPieces = 11, // SPLIT found more pieces than the array has elements
    kErrBadWildcard = 12,   // a malformed wildcard pattern
    kErrBadRegex = 13,      // a malformed regular expression
    kErrUnprintable = 14,   // a number beyond +-2147483647 turned into text
    kErrArrayTooSmall = 15, // the array cannot hold the text's bytes
    kErrNoTerminator = 16,  // no 0 byte in the array
    kErrByteRange = 17,     // an element outside 0..255
    kErrLoadName = 18,      // a System load method given a name that is not a text
    kErrArraySize = 19,     // a negative array size, or REDIM above 8192
    kErrFuncRef = 20,       // a call through something that is not a function of that arity
    kErrDebugIn = 21,       // Handy.DebugIn while the debugger runs the program
    // Fatal errors: the interpreter stops and the host shows them.
    kErrStackOverflow = 60,
    kErrHeapFull = 61, // raised as a soft error by the helpers that allocate
    kErrStackUnderflow = 62,
    kErrNoReturnAddress = 63,
    kErrNoHandler = 64,
    kErrNoFrame = 65,
    kErrBadCode = 66, // an invalid instruction or operand
    // The value helpers answer the same number for a conversion slot that does not exist: both are
    // faults of the code, not of the script's data.
    kErrBadSlot = 66,
    kErrNoBuiltin1 = 67, // an OP1 / OP2 / OP3 number with no built-in behind it
    kErrNoBuiltin2 = 68,
    kErrNoBuiltin3 = 69,
};
