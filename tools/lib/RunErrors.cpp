#include "RunErrors.h"

namespace vozur {

namespace {

constexpr RunErrorInfo kRunErrors[] = {
    {-1, false, "a class or member that does not exist was used"},
    {1, false, "division or remainder by zero"},
    {2, false, "a text would be 8193 bytes or longer"},
    {3, false, "a value of the wrong kind: it cannot be converted to what the operation needs"},
    {4, false, "repeat count above 8192, or negative"},
    {5, false, "a negative count or position"},
    {7, false, "a text that is not a number was used as one, or the number overflows"},
    {8, false, "index outside the array, or an indexed property outside 0..20"},
    {9, false, "ARRCOPY: the source array is larger than the target"},
    {10, false, "SPLIT with an empty separator"},
    {11, false, "SPLIT: more pieces than the array has elements"},
    {12, false, "malformed wildcard pattern, or an invalid character in the text"},
    {13, false, "malformed regular expression"},
    {14, false, "a number outside +-2147483647 cannot be written as text"},
    {15, false, "the array is too small for the text's bytes"},
    {16, false, "BYTES2STR: no 0 element ends the text in the array"},
    {17, false, "an array element is not a byte value 0..255"},
    {18, false, "System.Load, LoadSB3 or LoadAPP was given a name that is not a text"},
    {19, false, "negative array size, or REDIM above 8192 elements"},
    {20, false, "CALLREF on something that is not a function, or with another argument count"},
    {21, false, "DebugIn while the debugger is attached"},
    {60, true, "stack overflow: too many nested calls or values"},
    {61, false, "the runtime heap is exhausted"},
    {62, true, "too few values on the stack: an instruction popped below the globals"},
    {63, true, "RET found no return address on the stack"},
    {64, true, "RET found no saved error handler on the stack"},
    {65, true, "LEAVE found no frame on the stack"},
    {66, true,
     "invalid instruction: unknown opcode, bad variable kind, or an array operand that is not an array"},
    {67, false, "OP1 with a built-in number that is not assigned"},
    {68, false, "OP2 with a built-in number that is not assigned"},
    {69, false, "OP3 with a built-in number that is not assigned"},
};

constexpr int kFirstMemberErrorNumber = 100;

} // namespace

std::span<const RunErrorInfo> RunErrorTable() {
    return kRunErrors;
}

const RunErrorInfo* FindRunError(int number) {
    for (const RunErrorInfo& e : kRunErrors)
        if (e.number == number) return &e;
    return nullptr;
}

bool IsMemberErrorNumber(int number) {
    return number >= kFirstMemberErrorNumber;
}

const char* MemberDetailMeaning(int detail) {
    if (detail == 0) return "no detail";
    if (detail == 3) return "a value of the wrong kind, or a word the member does not accept";
    if (detail == 21) return "the port is held by the debugger";
    if (detail == -1)
        return "a value out of range, an unknown name, a missing object, or a failed platform call";
    if (detail < -1) return "a result code of the terminal's platform";
    return "a detail code of the member";
}

} // namespace vozur
