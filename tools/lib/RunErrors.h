// What the machine's run-time and fatal error numbers mean, in words a script's author can act on.
// The terminal shows only the number; `vozur run` and the assembler reference add these.
#pragma once
#include <span>
#include <string>

namespace vozur {

struct RunErrorInfo {
    int number;
    bool fatal; // stops the program (the exception box with the system heading) instead of jumping to
                // the error handler
    const char* meaning;
};

// Every number the machine itself raises, in increasing order.
std::span<const RunErrorInfo> RunErrorTable();
// Null for a number outside the table (the errors of class members have numbers of their own,
// from the class's base: see MemberErrorMeaning).
const RunErrorInfo* FindRunError(int number);

// Numbers from 100 up name a class member: the class's error base plus the property index, or plus
// 50 and the method index. True for those.
bool IsMemberErrorNumber(int number);

// What the detail code a member handler reported (System.errorInf1) means.
const char* MemberDetailMeaning(int detail);

// The error number and what it means: "error 1 (division or remainder by zero)"; a class member's
// number names the member.
std::string DescribeError(int code, bool fatal);

} // namespace vozur
