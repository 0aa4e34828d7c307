/*
 * Turns the machine's error numbers into words a script's author can act on. A fixed table pairs
 * each number with whether it is fatal and what it means, and FindRunError searches it from the
 * start. DescribeError tries that table first, then the member sources that MemberErrorSources
 * reports, then the general member range from 100 up, and otherwise says the machine never raises
 * the number. MemberDetailMeaning reads a member handler's detail code and falls back to the same
 * table when the detail is one of the machine's numbers.
 */
#include "RunErrors.h"
#include "MemberErrors.h"

#include "vm/RuntimeErrors.h"

namespace vozur {

namespace {

// The machine's own numbers, by their names in the runtime.
constexpr RunErrorInfo kRunErrors[] = {
    {-1, false,
     "a class or member that does not exist, a member not built in this version, or a member's own check "
     "refused the access"},
    {kErrDivideByZero, false, "division or remainder by zero"},
    {kErrTooLong, false, "a text would be 8193 bytes or longer"},
    {kErrType, false, "a value of the wrong kind: it cannot be converted to what the operation needs"},
    {kErrRepeatCount, false, "repeat count above 8192, or negative"},
    {kErrNegative, false, "a negative count or position"},
    {kErrNotNumber, false, "a text that is not a number was used as one, or the number overflows"},
    {kErrIndex, false, "index outside the array, or an indexed property outside 0..20"},
    {kErrArrayCopy, false, "ARRCOPY: the source array is larger than the target"},
    {kErrEmptySeparator, false, "SPLIT with an empty separator"},
    {kErrTooManyPieces, false, "SPLIT: more pieces than the array has elements"},
    {kErrBadWildcard, false, "malformed wildcard pattern, or an invalid character in the text"},
    {kErrBadRegex, false, "malformed regular expression"},
    {kErrUnprintable, false, "a number outside +-2147483647 cannot be written as text"},
    {kErrArrayTooSmall, false, "the array is too small for the text's bytes"},
    {kErrNoTerminator, false, "BYTES2STR: no 0 element ends the text in the array"},
    {kErrByteRange, false, "an array element is not a byte value 0..255"},
    {kErrLoadName, false, "System.Load, LoadSB3 or LoadAPP was given a name that is not a text"},
    {kErrArraySize, false, "negative array size, or REDIM above 8192 elements"},
    {kErrFuncRef, false, "CALLREF on something that is not a function, or with another argument count"},
    {kErrDebugIn, false, "DebugIn while the debugger is attached"},
    {kErrStackOverflow, true, "stack overflow: too many nested calls or values"},
    {kErrHeapFull, false, "the runtime heap is exhausted"},
    {kErrStackUnderflow, true, "too few values on the stack: an instruction popped below the globals"},
    {kErrNoReturnAddress, true, "RET found no return address on the stack"},
    {kErrNoHandler, true, "RET found no saved error handler on the stack"},
    {kErrNoFrame, true, "LEAVE found no frame on the stack"},
    {kErrBadCode, true,
     "invalid instruction: unknown opcode, bad variable kind, or an array operand that is not an array"},
    {kErrNoBuiltin1, false, "OP1 with a built-in number that is not assigned"},
    {kErrNoBuiltin2, false, "OP2 with a built-in number that is not assigned"},
    {kErrNoBuiltin3, false, "OP3 with a built-in number that is not assigned"},
};

// DescribeError looks in the table before it tests this bound, so a table entry numbered 100 or
// more would be described by its table meaning, not as a member error.
constexpr int kFirstMemberErrorNumber = 100;

} // namespace

// The span views static storage, so callers may keep it for the life of the program.
std::span<const RunErrorInfo> RunErrorTable() {
    return kRunErrors;
}

// Linear search where the first match wins, so a duplicated number hides every later entry; null
// for any number not in the table, which includes every member number.
const RunErrorInfo* FindRunError(int number) {
    for (const RunErrorInfo& e : kRunErrors)
        if (e.number == number) return &e;
    return nullptr;
}

// Only the lower bound is tested: 100 and anything above counts, even a number that no class
// defines.
bool IsMemberErrorNumber(int number) {
    return number >= kFirstMemberErrorNumber;
}

// The fixed cases come before the table lookup, so detail -1 always gets the wording here and
// never the table's -1 entry; any detail below -1 (say -5) is a platform result code, and any
// other value is looked up in the table and otherwise called the member's own code.
const char* MemberDetailMeaning(int detail) {
    if (detail == 0) return "no detail";
    if (detail == 3) return "a value of the wrong kind, or a word the member does not accept";
    if (detail == 21) return "the port is held by the debugger";
    if (detail == -1)
        return "a value out of range, an unknown name, a missing object, or a failed platform call";
    if (detail < -1) return "a result code of the terminal's platform";
    // A value conversion inside the member failed with the machine's own number.
    if (const RunErrorInfo* e = FindRunError(detail)) return e->meaning;
    return "a detail code of the member";
}

// Joins every source's name with " or ", so two sources A and B give "A or B failed"; the empty
// result means no source is known and tells DescribeError to try the next case.
static std::string MemberErrorMeaning(int code) {
    std::vector<MemberErrorSource> sources = MemberErrorSources(code);
    if (sources.empty()) return "";
    std::string names;
    for (size_t i = 0; i < sources.size(); ++i)
        names += (i == 0 ? "" : " or ") + MemberErrorName(sources[i]);
    return names + " failed";
}

// The fatal flag only picks the prefix, "fatal error 7" against "error 7"; it is the caller's flag
// and is never compared with the table's fatal field.
std::string DescribeError(int code, bool fatal) {
    std::string text = std::string(fatal ? "fatal error " : "error ") + std::to_string(code);
    if (const RunErrorInfo* info = FindRunError(code)) return text + " (" + info->meaning + ")";
    if (std::string member = MemberErrorMeaning(code); !member.empty()) return text + " (" + member + ")";
    if (IsMemberErrorNumber(code))
        return text + " (a class member failed; the box's last line holds its detail)";
    return text + " (not a number the machine raises itself)";
}

} // namespace vozur
