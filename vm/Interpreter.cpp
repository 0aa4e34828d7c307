#include "vm/Interpreter.h"

#include "vm/Builtins.h"
#include "vm/DebugHooks.h"
#include "vm/ErrorDetail.h"
#include "vm/MachineCode.h"
#include "vm/Opcodes.h"
#include "vm/Registry.h"
#include "vm/RtHeap.h"
#include "vm/RuntimeErrors.h"
#include "vm/SystemClass.h"
#include "vm/TextSearch.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

Machine gMachine;
ErrorRecord gErrorRecord;

using namespace machine_code;

namespace {

static_assert(std::endian::native == std::endian::little, "operands are read in place, little-endian");

Machine& m = gMachine;

// What an opcode tells the loop: go on with the next instruction, go on where pc now points (a jump,
// a raised error, a watch stop), or stop the loop with an Interpret result (>= 0).
constexpr int kNext = -1;
constexpr int kStay = -2;

constexpr int kMaxStackCells = 32767;
constexpr int kIndexedProperties = 21;
constexpr int kRedimMax = 8192;
constexpr int kWorkBufferBytes = 8192;

Value gIndexed;                 // the shared indexed-property array (GETIDX, SETIDX, GETIDXALL)
char gLoadName[kLoadNameBytes]; // name given to Load, LoadSB3 or LoadAPP
char gWork[kWorkBufferBytes];   // JOIN, BYTES2STR and BYTES2STRN build their text here

// Forced inlining is what keeps the loop's registers in machine registers when optimizing. An
// unoptimized build would instead give every local of every inlined handler its own slot in the loop's
// frame (over 200 KB under the address sanitizer), too much for the nested runs native calls start.
#ifdef __OPTIMIZE__
#define VOZUR_INLINE [[gnu::always_inline]] inline
#else
#define VOZUR_INLINE inline
#endif

uint8_t OpcodeAt(int32_t pc) {
    auto at = static_cast<uint32_t>(pc);
    return at < m.codeBytes ? m.codeBase[at] : 0;
}

// ---- errors ----

void Record(int code) {
    gErrorRecord.code = code;
    gErrorRecord.pc = m.pc;
    gErrorRecord.sp = m.sp;
    gErrorRecord.fp = m.fp;
}

// Records an error the way a soft error does, without moving pc.
void RecordOnce(int code) {
    if (m.errorPending != 0) return;
    Record(code);
    m.errorPending = code;
}

int Raise(int code) {
    RaiseError(code);
    return kStay;
}

int Fatal(int code) {
    FatalError(code);
    return kResultFatal;
}

// ---- value fast paths ----

// Cells that own nothing in the heap (everything but owned texts and arrays) are released by clearing
// them and copied bit for bit, as ValueRelease and ValueCopy do; only the owning kinds take the calls.
// Array references are shared on copy, so they go the long way there too.
inline bool OwnsHeap(const Value* v) {
    return v->type == VT_ARRAY || (v->type == VT_STRING && ValueLow16(v) > 0);
}

inline void Release(Value* v) {
    if (OwnsHeap(v)) [[unlikely]] {
        ValueRelease(v);
        return;
    }
    *v = Value{};
}

// Texts, array references and arrays: the kinds whose copies and moves may need the calls.
inline bool MayShare(const Value* v) {
    return static_cast<uint8_t>(v->type - VT_STRING) <= VT_ARRAY - VT_STRING;
}

inline int Copy(Value* dst, const Value* src) {
    if (OwnsHeap(src) || src->type == VT_ARRAYREF || OwnsHeap(dst)) [[unlikely]]
        return ValueCopy(dst, src);
    *dst = *src;
    return 0;
}

// Copy into an empty cell (a fresh top): only the source can own anything.
inline int CopyToEmpty(Value* dst, const Value* src) {
    if (MayShare(src) && (src->type != VT_STRING || ValueLow16(src) > 0)) [[unlikely]]
        return ValueCopy(dst, src);
    *dst = *src;
    return 0;
}

// ValueMove only differs from ValueCopy for texts; a number or marker is copied bit for bit.
inline int Move(Value* dst, Value* src) {
    if (MayShare(src) || OwnsHeap(dst)) [[unlikely]]
        return ValueMove(dst, src);
    *dst = *src;
    return 0;
}

// ---- the stack ----

// A fresh type-0 cell on top, or nullptr after the overflow has been made fatal. Cells above sp are
// always empty (every pop releases), so nothing is lost by overwriting.
Value* Push() {
    if (m.sp + 1 >= m.stackCap) {
        FatalError(kErrStackOverflow);
        return nullptr;
    }
    Value* cell = &m.stack[++m.sp];
    *cell = Value{};
    return cell;
}

void PopUnchecked(int count) {
    while (count-- > 0)
        Release(&m.stack[m.sp--]);
}

bool Pop(int count) {
    if (m.sp - count < m.base) {
        FatalError(kErrStackUnderflow);
        return false;
    }
    PopUnchecked(count);
    return true;
}

// At least `count` cells above the globals.
bool Needs(int count) {
    if (m.sp < m.base + count) {
        FatalError(kErrStackUnderflow);
        return false;
    }
    return true;
}

Value* Top() {
    return m.sp >= 0 ? &m.stack[m.sp] : nullptr;
}
Value* Below(int depth) {
    return &m.stack[m.sp - depth];
}

Value* CellAt(int32_t index) {
    return index >= 0 && index <= m.sp ? &m.stack[index] : nullptr;
}

void SetMarker(Value* cell, ValueType type, int32_t word1, int16_t low16) {
    *cell = Value{};
    cell->type = type;
    cell->w1 = word1;
    ValueSetLow16(cell, low16);
}

// Hands an owned temporary over to a cell without copying it.
void Replace(Value* cell, Value* owned) {
    ValueRelease(cell);
    *cell = *owned;
    *owned = Value{};
}

void SetTrue(Value* cell) {
    ValueRelease(cell);
    ValueSetTrue(cell);
}

// ---- variables ----

// Arguments lie below the two cells a call leaves (handler, return address) and the frame marker above
// them, the last argument nearest: argument 1 is the cell just below the markers.
inline int32_t ArgumentIndex(int32_t fp, int16_t number) {
    return fp - number - 2;
}

// The stack index of a variable (locals count from the frame marker), or -1 for an unknown kind.
inline int32_t VariableIndex(int32_t fp, int16_t kind, int16_t number) {
    switch (kind) {
    case kVarLocal: return fp + number;
    case kVarGlobal: return number;
    case kVarArgument: return ArgumentIndex(fp, number);
    default: return -1;
    }
}

Value* Variable(int16_t kind, int16_t number) {
    return CellAt(VariableIndex(m.fp, kind, number));
}

int32_t ArrayWatchKind(int16_t kind) {
    return kind == kVarLocal    ? kWatchLocalArray
           : kind == kVarGlobal ? kWatchGlobalArray
                                : kWatchArgumentArray;
}

// ---- debugger ----

[[gnu::noinline]] bool WatchHit(int32_t kind, int32_t index, int32_t access) {
    if (m.watchReported) return false;
    bool global = kind == kWatchGlobal || kind == kWatchGlobalArray;
    const Value* frame = CellAt(m.fp);
    WatchAccess record{kind, index, global || frame == nullptr ? 0 : frame->w1, access};
    if (!DebugWatchHit(record)) return false;
    DebugRequestBreak(kBreakWatch);
    return true;
}

void StepOnJump() {
    if (DebugStepDepth() == m.callDepth && DebugHasStepTarget()) DebugRequestBreak(kBreakStep);
}

// While an error unwinds through returns that do not end at a CLEARERR, a step follows the unwinding.
void StepOnReturn() {
    if (DebugStepDepth() != m.callDepth) return;
    if (m.errorPending != 0 && OpcodeAt(m.pc) != OP_CLEARERR) {
        DebugSetStepDepth(DebugStepDepth() - 1);
        return;
    }
    DebugRequestBreak(kBreakStep);
}

[[gnu::noinline]] int ServeDebugger() {
    m.watchReported = false;
    if (DebuggerAttachedAndRunning()) {
        if (int answer = DebugHookRunning(); answer != 0) {
            m.exitCode = static_cast<uint16_t>(answer);
            return answer;
        }
    }
    if (int answer = DebugHookSuspended(); answer != -1) {
        m.exitCode = static_cast<uint16_t>(answer);
        return answer;
    }
    return kNext;
}

// ---- opcodes ----

int PushNumber(double d) {
    Value* cell = Push();
    if (cell == nullptr) return kResultFatal;
    ValueSetDouble(cell, d);
    return kNext;
}

int PushBoolean(bool truth) {
    Value* cell = Push();
    if (cell == nullptr) return kResultFatal;
    if (truth) ValueSetTrue(cell);
    return kNext;
}

int OnError(int32_t target) {
    m.handler = target;
    if (DebuggerAttached()) [[unlikely]]
        if (DebugTakeStepIn()) DebugRequestBreak(kBreakStep);
    return kNext;
}

int ClearError() {
    m.errorPending = 0;
    gErrorRecord.traceCount = 0;
    if (DebuggerAttached()) [[unlikely]]
        if (DebugStepDepth() == m.callDepth) DebugRequestBreak(kBreakStep);
    return kNext;
}

int CaseNumber(double constant) {
    if (!Needs(2)) return kResultFatal;
    double selector = 0;
    if (ValueToDouble(Below(1), &selector) == 0 && selector == constant) SetTrue(Top());
    return kNext;
}

int CaseString(uint32_t offset) {
    const char* constant = nullptr;
    int constantLength = 0;
    if (!ConstantAt(offset, &constant, &constantLength)) return Fatal(kErrBadCode);
    if (!Needs(2)) return kResultFatal;
    const char* text = nullptr;
    int length = 0;
    if (ValueGetText(1, Below(1), &text, &length) == 0 && length == constantLength &&
        std::memcmp(text, constant, static_cast<size_t>(length)) == 0)
        SetTrue(Top());
    return kNext;
}

int CaseTruth(bool wanted) {
    if (!Needs(2)) return kResultFatal;
    if ((Below(1)->type != VT_FALSE) == wanted) SetTrue(Top());
    return kNext;
}

// ---- native calls ----

// The result of a native get, set or call once it has returned: arguments popped, then a failure
// raised or the method's result moved into the result register.
int FinishMethod(int popCount, int code, Value* result) {
    if (!Pop(popCount)) {
        ValueRelease(result);
        return kResultFatal;
    }
    if (code != 0) {
        ValueRelease(result);
        return Raise(code);
    }
    Replace(&m.result, result);
    return kNext;
}

void StoreLoadName(const Value* name) {
    int length = 0;
    const char* text = ValueGetString(name, &length);
    // The host's context keeps at most 259 bytes and a NUL; a longer name is cut (no module has one).
    size_t kept = static_cast<size_t>(length) < sizeof gLoadName - 1 ? static_cast<size_t>(length)
                                                                     : sizeof gLoadName - 1;
    std::memcpy(gLoadName, text, kept);
    gLoadName[kept] = '\0';
}

int SystemLoad() {
    if (Top()->type != VT_STRING) return Raise(kErrLoadName);
    StoreLoadName(Top());
    for (int i = 0; i < 4; ++i)
        (void)ValueMove(&m.args[i], Below(1 + i)); // a move allocates nothing
    PopUnchecked(5);
    m.pc += kOpcodeTable[OP_CALLS5].length; // the call is complete: the program goes on after it
    m.exitCode = kResultLoad;
    return kResultLoad;
}

int SystemLoadOther(int result) {
    if (Top()->type != VT_STRING) return Raise(kErrLoadName);
    StoreLoadName(Top());
    PopUnchecked(1);
    // The call is complete: after LoadAPP the program goes on with the next instruction.
    m.pc += kOpcodeTable[OP_CALLS1].length;
    m.exitCode = static_cast<uint16_t>(result);
    return result;
}

void SendToDebugger(const Value* v) {
    const char* text = nullptr;
    int length = 0;
    if (ValueGetText(0, v, &text, &length) == 0) DebugPrint(text, length);
}

constexpr int kNotIntercepted = -3;

// System methods are the machine's own; only calls with an argument count the machine does not
// intercept reach the registry (which has no class 0).
int SystemMethod(int argc, int16_t method) {
    switch (argc) {
    case 5:
        if (method == kSystemLoad) return SystemLoad();
        PopUnchecked(5);
        return kNext;
    case 1:
        if (method == kSystemLoadSB3) return SystemLoadOther(kResultLoadSB3);
        if (method == kSystemLoadAPP) return SystemLoadOther(kResultLoadAPP);
        if (method == kSystemPrint && DebuggerAttachedAndRunning()) SendToDebugger(Top());
        PopUnchecked(1);
        return kNext;
    case 0:
        if (method != kSystemZero) return kNotIntercepted;
        ValueSetInt(&m.result, 0);
        return kNext;
    default: return kNotIntercepted;
    }
}

// Handy's debug output and input belong to the debugger while it runs the program.
int HandyDebugMethod(int argc, int16_t method) {
    if (argc == 1 && method == kHandyDebugOut) {
        SendToDebugger(Top());
        PopUnchecked(1);
        return kNext;
    }
    if (argc == 2 && method == kHandyDebugIn) {
        Value none{};
        return FinishMethod(2, kErrDebugIn, &none);
    }
    return kNotIntercepted;
}

int GetStatic(int16_t classIndex, int16_t property) {
    if (Push() == nullptr) return kResultFatal;
    Value value{};
    int code = classIndex == kSystemClassIndex ? SystemGetProperty(property, &value)
                                               : GetStaticProperty(classIndex, property, &value);
    if (m.exitCode != 0 || code != 0) {
        ValueRelease(&value);
        return m.exitCode != 0 ? m.exitCode : Raise(code);
    }
    if (Value* top = Top()) Replace(top, &value);
    return kNext;
}

int SetStatic(int16_t classIndex, int16_t property) {
    if (!Needs(1)) return kResultFatal;
    int code = SetStaticProperty(classIndex, property, Top());
    if (m.exitCode != 0) return m.exitCode;
    if (!Pop(1)) return kResultFatal;
    return code != 0 ? Raise(code) : kNext;
}

int CallStatic(int argc, int16_t classIndex, int16_t method) {
    if (!Needs(argc)) return kResultFatal;
    ValueRelease(&m.result);
    if (classIndex == kSystemClassIndex) {
        if (int r = SystemMethod(argc, method); r != kNotIntercepted) return r;
    } else if (classIndex == kHandyClassIndex && DebuggerAttachedAndRunning()) {
        if (int r = HandyDebugMethod(argc, method); r != kNotIntercepted) return r;
    }
    Value* args[6] = {};
    for (int i = 0; i < argc; ++i)
        args[i] = Below(i);
    Value result{};
    int code = CallStaticMethod(classIndex, method, &result,
                                std::span<Value* const>(args, static_cast<size_t>(argc)));
    if (m.exitCode != 0) {
        ValueRelease(&result);
        return m.exitCode;
    }
    return FinishMethod(argc, code, &result);
}

Value* WithObject() {
    if (m.withDepth < 0 || m.withDepth >= kWithStackDepth) return nullptr;
    return CellAt(m.withStack[m.withDepth]);
}

int GetInstance(int16_t classIndex, int16_t property, int16_t withFlag) {
    Value* object = nullptr;
    if (withFlag == 1) {
        if ((object = WithObject()) == nullptr) return Fatal(kErrBadCode);
    } else {
        if (!Needs(1)) return kResultFatal;
        object = Top();
    }
    Value value{};
    int code = GetInstanceProperty(classIndex, property, object, &value);
    if (m.exitCode != 0 || code != 0) {
        ValueRelease(&value);
        return m.exitCode != 0 ? m.exitCode : Raise(code);
    }
    Value* cell = withFlag == 1 ? Push() : Top();
    if (cell == nullptr) {
        ValueRelease(&value);
        return kResultFatal;
    }
    Replace(cell, &value);
    return kNext;
}

int SetInstance(int16_t classIndex, int16_t property, int16_t withFlag) {
    Value* object = nullptr;
    int popCount = 2;
    if (withFlag == 1) {
        if ((object = WithObject()) == nullptr) return Fatal(kErrBadCode);
        popCount = 1;
    }
    if (!Needs(popCount)) return kResultFatal;
    if (object == nullptr) object = Top();
    int code = SetInstanceProperty(classIndex, property, object, Below(popCount - 1));
    if (m.exitCode != 0) return m.exitCode;
    if (!Pop(popCount)) return kResultFatal;
    return code != 0 ? Raise(code) : kNext;
}

int CallInstance(int argc, int16_t classIndex, int16_t method, int16_t withFlag) {
    Value* object = nullptr;
    int first = 1; // depth of the first argument below the top
    if (withFlag == 1) {
        if ((object = WithObject()) == nullptr) return Fatal(kErrBadCode);
        first = 0;
    }
    if (!Needs(argc + first)) return kResultFatal;
    if (object == nullptr) object = Top();
    Value* args[6] = {};
    for (int i = 0; i < argc; ++i)
        args[i] = Below(first + i);
    ValueRelease(&m.result);
    Value result{};
    int code = CallInstanceMethod(classIndex, method, object, &result,
                                  std::span<Value* const>(args, static_cast<size_t>(argc)));
    if (m.exitCode != 0) {
        ValueRelease(&result);
        return m.exitCode;
    }
    return FinishMethod(argc + first, code, &result);
}

// ---- arrays and texts ----

int ArrayCopy() {
    if (!Needs(2)) return kResultFatal;
    Value* target = Top();
    Value* source = Below(1);
    if (!ValueIsArray(target) || !ValueIsArray(source)) return Fatal(kErrBadCode);
    int count = ValueArrayCount(source);
    if (count > ValueArrayCount(target)) return Raise(kErrArrayCopy);
    for (int i = 0; i < count; ++i)
        if (int code = ValueCopy(ValueArrayElement(target, i), ValueArrayElement(source, i)); code != 0)
            return Raise(code);
    PopUnchecked(2);
    return kNext;
}

bool ArraysEqual(const Value* a, const Value* b) {
    if (a->w1 == b->w1) return true;
    int count = ValueArrayCount(a);
    if (count != ValueArrayCount(b)) return false;
    for (int i = 0; i < count; ++i)
        if (!ValueEqual(ValueArrayElement(a, i), ValueArrayElement(b, i))) return false;
    return true;
}

int ArrayEquals() {
    if (!Needs(2)) return kResultFatal;
    if (!ValueIsArray(Top()) || !ValueIsArray(Below(1))) return Fatal(kErrBadCode);
    bool equal = ArraysEqual(Top(), Below(1));
    PopUnchecked(2);
    return PushBoolean(equal);
}

int Split() {
    if (!Needs(3)) return kResultFatal;
    Value* target = Top();
    if (!ValueIsArray(target)) return Fatal(kErrBadCode);
    const char* separator = nullptr;
    const char* text = nullptr;
    int separatorLength = 0;
    int length = 0;
    if (int code = ValueGetText(2, Below(2), &separator, &separatorLength); code != 0) return Raise(code);
    if (int code = ValueGetText(1, Below(1), &text, &length); code != 0) return Raise(code);
    if (separatorLength == 0) return Raise(kErrEmptySeparator);
    int count = ValueArrayCount(target);
    for (int piece = 0, start = 0;; ++piece) {
        const char* found = FindText(text + start, length - start, separator, separatorLength);
        int end = found != nullptr ? static_cast<int>(found - text) : length;
        if (piece >= count) return Raise(kErrTooManyPieces);
        Value cell{};
        if (int code = ValueSetStringN(&cell, text + start, static_cast<int16_t>(end - start)); code != 0)
            return Raise(code);
        Replace(ValueArrayElement(target, piece), &cell);
        if (found == nullptr) break;
        start = end + separatorLength;
    }
    PopUnchecked(3);
    return kNext;
}

// Appends to the work buffer; false when the text would not fit.
bool Append(int* used, const char* text, int length) {
    if (length > kWorkBufferBytes - *used) return false;
    std::memcpy(gWork + *used, text, static_cast<size_t>(length));
    *used += length;
    return true;
}

// Replaces the operands with the text gathered in the work buffer.
int PushWorkText(int operands, int length) {
    Value text{};
    if (int code = ValueSetStringN(&text, gWork, static_cast<int16_t>(length)); code != 0) return Raise(code);
    PopUnchecked(operands);
    *Push() = text; // cannot overflow: the operands' cells were just freed
    return kNext;
}

int Join() {
    if (!Needs(2)) return kResultFatal;
    const Value* array = Top();
    if (!ValueIsArray(array)) return Fatal(kErrBadCode);
    const char* separator = nullptr;
    int separatorLength = 0;
    if (int code = ValueGetText(2, Below(1), &separator, &separatorLength); code != 0) return Raise(code);
    int used = 0;
    int count = ValueArrayCount(array);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !Append(&used, separator, separatorLength)) return Raise(kErrTooLong);
        const Value* element = ValueArrayElement(array, i);
        if (element->type == VT_FALSE) continue;
        const char* text = nullptr;
        int length = 0;
        if (int code = ValueGetText(1, element, &text, &length); code != 0) return Raise(code);
        if (!Append(&used, text, length)) return Raise(kErrTooLong);
    }
    return PushWorkText(2, used);
}

int TextToBytes(bool terminated) {
    if (!Needs(2)) return kResultFatal;
    Value* array = Top();
    if (!ValueIsArray(array)) return Fatal(kErrBadCode);
    const char* text = nullptr;
    int length = 0;
    if (int code = ValueGetText(1, Below(1), &text, &length); code != 0) return Raise(code);
    int bytes = terminated ? length + 1 : length;
    if (ValueArrayCount(array) < bytes) return Raise(kErrArrayTooSmall);
    for (int i = 0; i < bytes; ++i) {
        Value* element = ValueArrayElement(array, i);
        ValueRelease(element);
        ValueSetInt(element, i < length ? static_cast<uint8_t>(text[i]) : 0);
    }
    PopUnchecked(2);
    return kNext;
}

// BYTES2STR (terminated: up to the first 0, which must be there) and BYTES2STRN (every element, zeros
// included, up to the first element that does not convert).
int BytesToText(bool terminated) {
    if (!Needs(1)) return kResultFatal;
    const Value* array = Top();
    if (!ValueIsArray(array)) return Fatal(kErrBadCode);
    int count = ValueArrayCount(array);
    // The text is built in the work buffer: an array that could overflow it is refused.
    if (count > kWorkBufferBytes) return Raise(kErrTooLong);
    int used = 0;
    bool foundZero = false;
    for (int i = 0; i < count; ++i) {
        int32_t byte = 0;
        if (int code = ValueToNumber(ValueArrayElement(array, i), &byte); code != 0) {
            if (terminated) return Raise(code);
            break;
        }
        if (terminated && byte == 0) {
            foundZero = true;
            break;
        }
        if (byte < 0 || byte > 255) return Raise(kErrByteRange);
        gWork[used++] = static_cast<char>(byte);
    }
    if (terminated && !foundZero) return Raise(kErrNoTerminator);
    return PushWorkText(1, used);
}

int LoadArray(int16_t kind, int16_t number) {
    if (!IsVariableKind(kind)) return Fatal(kErrBadCode);
    Value* variable = Variable(kind, number);
    if (variable == nullptr) return Fatal(kErrBadCode);
    Value* cell = Push();
    if (cell == nullptr) return kResultFatal;
    if (!ValueIsArray(variable)) return Fatal(kErrBadCode);
    (void)ValueCopy(cell, variable); // an array is shared, never copied: this cannot fail
    m.pc += kOpcodeTable[OP_LDARR].length;
    // Checked after the load so that a hit stops before the instruction that uses the array.
    if (DebuggerAttachedAndRunning()) [[unlikely]] {
        uint8_t next = OpcodeAt(m.pc);
        bool writes = next == OP_ARRCOPY || next == OP_SPLIT || next == OP_STR2BYTES || next == OP_STR2BYTESN;
        WatchHit(ArrayWatchKind(kind), number, writes ? kWatchWrite : kWatchRead);
    }
    return kStay;
}

int ArrayLength(int16_t kind, int16_t number) {
    if (!IsVariableKind(kind)) return Fatal(kErrBadCode);
    Value* variable = Variable(kind, number);
    if (variable == nullptr) return Fatal(kErrBadCode);
    return PushNumber(ValueArrayCount(variable));
}

int Dim(int16_t kind, int16_t number, int16_t count) {
    if (kind != kVarLocal && kind != kVarGlobal) return Fatal(kErrBadCode);
    Value* variable = Variable(kind, number);
    if (variable == nullptr) return Fatal(kErrBadCode);
    Value array{};
    if (int code = ValueNewArray(&array, count); code != 0) return Raise(code);
    Replace(variable, &array);
    return kNext;
}

int Redim() {
    if (!Needs(2)) return kResultFatal;
    Value* array = Top();
    if (!ValueIsArray(array)) return Fatal(kErrBadCode);
    int32_t count = 0;
    if (int code = ValueToNumber(Below(1), &count); code != 0) return Raise(code);
    if (count > kRedimMax || count < 0) return Raise(kErrArraySize);
    if (int code = ValueArrayResize(array, static_cast<int16_t>(count)); code != 0) return Raise(code);
    PopUnchecked(2);
    return kNext;
}

int GetIndexed() {
    if (!Needs(1)) return kResultFatal;
    int32_t index = 0;
    if (int code = ValueToNumber(Top(), &index); code != 0) return Raise(code);
    PopUnchecked(1);
    Value* cell = Push();
    Value* element = ValueArrayElement(&gIndexed, index);
    if (element == nullptr) return Raise(kErrIndex);
    if (int code = ValueCopy(cell, element); code != 0) return Raise(code);
    return kNext;
}

int SetIndexed() {
    if (!Needs(2)) return kResultFatal;
    int32_t index = 0;
    if (int code = ValueToNumber(Top(), &index); code != 0) return Raise(code);
    PopUnchecked(1);
    Value* element = ValueArrayElement(&gIndexed, index);
    if (element == nullptr) return Raise(kErrIndex);
    if (int code = ValueCopy(element, Top()); code != 0) return Raise(code);
    PopUnchecked(1);
    return kNext;
}

int GetIndexedAll() {
    Value* cell = Push();
    if (cell == nullptr) return kResultFatal;
    (void)ValueCopy(cell, &gIndexed); // the indexed properties are one shared array: nothing is copied
    return kNext;
}

int With() {
    int depth = m.withDepth + 1;
    if (depth < 0) return Fatal(kErrBadCode);
    if (depth >= kWithStackDepth) return Fatal(kErrStackOverflow);
    m.withDepth = static_cast<int16_t>(depth);
    m.withStack[depth] = m.sp;
    return kNext;
}

int EndWith() {
    if (m.withDepth > INT16_MIN) --m.withDepth;
    return Pop(1) ? kNext : kResultFatal;
}

// ---- the instructions that run on the machine's memory ----

// Everything not executed on the registers below: native calls, array and text operations, With
// blocks, error handling and Select cases. Each runs on gMachine; the registers are written back before
// and read again after (Slow).
int ExecuteOnMachine(uint8_t op, const uint8_t* ins, int mode) {
    switch (op) {
    case OP_ONERROR: return OnError(OperandOffset(ins));
    case OP_CLEARERR: return ClearError();
    case OP_CASENUM: return CaseNumber(OperandDouble(ins));
    case OP_CASESTR: return CaseString(static_cast<uint32_t>(OperandOffset(ins)));
    case OP_CASEFALSE: return CaseTruth(false);
    case OP_CASETRUE: return CaseTruth(true);
    case OP_GETS: return GetStatic(OperandA(ins), OperandB(ins));
    case OP_SETS: return SetStatic(OperandA(ins), OperandB(ins));
    case OP_CALLS0:
    case OP_CALLS1:
    case OP_CALLS2:
    case OP_CALLS3:
    case OP_CALLS4:
    case OP_CALLS5:
    case OP_CALLS6: return CallStatic(op - OP_CALLS0, OperandA(ins), OperandB(ins));
    case OP_ARRCOPY: return ArrayCopy();
    case OP_ARREQ: return ArrayEquals();
    case OP_SPLIT: return Split();
    case OP_JOIN: return Join();
    case OP_STR2BYTES: return TextToBytes(true);
    case OP_BYTES2STR: return BytesToText(true);
    case OP_STR2BYTESN: return TextToBytes(false);
    case OP_BYTES2STRN: return BytesToText(false);
    case OP_LDARR: return LoadArray(OperandA(ins), OperandB(ins));
    case OP_ARRLEN: return ArrayLength(OperandA(ins), OperandB(ins));
    case OP_DIM: return Dim(OperandA(ins), OperandB(ins), OperandK(ins));
    case OP_REDIM: return Redim();
    case OP_GETIDX: return GetIndexed();
    case OP_SETIDX: return SetIndexed();
    case OP_GETIDXALL: return GetIndexedAll();
    case OP_GETI: return GetInstance(OperandA(ins), OperandB(ins), OperandK(ins));
    case OP_SETI: return SetInstance(OperandA(ins), OperandB(ins), OperandK(ins));
    case OP_CALLI0:
    case OP_CALLI1:
    case OP_CALLI2:
    case OP_CALLI3:
    case OP_CALLI4:
    case OP_CALLI5:
    case OP_CALLI6: return CallInstance(op - OP_CALLI0, OperandA(ins), OperandB(ins), OperandK(ins));
    case OP_WITH: return With();
    case OP_ENDWITH: return EndWith();
    default: return Fatal(kErrBadCode);
    }
}

// ---- the registers ----

// Both ways of running code, the uninterrupted loop and the single step the debugger and the step
// modes use, execute every instruction through the same handlers over this one register set. The loop
// keeps it in locals (a store to any cell could otherwise alias the machine's fields and force them to
// be read again after every write); the single step reads it from gMachine and writes it back.
struct Registers {
    int32_t pc;
    int sp;
    int fp;
    int spMax;
    Value* stack;
    int base;
    int cap;
    const uint8_t* code;
    const uint8_t* ops; // what the load-time check found at each code offset (see CheckInstruction)
    RtSpan heap;        // only a heap layout moves it, which no instruction on the registers does
};

// What a handler tells the loop: go on at pc, which the load-time check vouches for (the next
// instruction or a checked jump target); go on at pc, which has to be checked first (a return, a
// call through a reference, a raised error, an instruction that ran on the machine); or stop with an
// Interpret result (>= 0), the registers then written back.
constexpr int kGo = -4;
constexpr int kFar = -5;

VOZUR_INLINE void SaveRegisters(const Registers& r) {
    m.pc = r.pc;
    m.sp = static_cast<int16_t>(r.sp);
    m.fp = static_cast<int16_t>(r.fp);
    m.spMax = static_cast<int16_t>(r.spMax);
}

VOZUR_INLINE void LoadRegisters(Registers& r) {
    r.pc = m.pc;
    r.sp = m.sp;
    r.fp = m.fp;
    r.spMax = m.spMax;
    r.stack = m.stack;
    r.base = m.base;
    r.cap = m.stackCap;
    r.code = m.codeBase;
    r.ops = m.verified;
    r.heap = RtHeapSpan();
    if (r.heap.base == nullptr) r.heap.bytes = 0; // what the fused element accesses rely on
}

// Errors are raised at the instruction's own pc: handlers advance pc only once they have succeeded.
// The out-of-line paths take the registers by value: were the loop's own set passed by address, the
// compiler would have to keep it in memory for the whole loop.
[[gnu::noinline, gnu::cold]] int FatalAt(const Registers r, int code) {
    SaveRegisters(r);
    FatalError(code);
    return kResultFatal;
}

// Where execution goes on after the soft error.
[[gnu::noinline, gnu::cold]] int32_t RaiseFrom(const Registers r, int code) {
    SaveRegisters(r);
    RaiseError(code);
    return m.pc;
}

VOZUR_INLINE int RaiseAt(Registers& r, int code) {
    r.pc = RaiseFrom(r, code);
    return kFar;
}

// An instruction that runs on gMachine. In the uninterrupted loop an exit code set by native code ends
// the loop at once; a single step leaves that to Interpret.
[[gnu::noinline]] int SlowOnMachine(const Registers r, uint8_t op, const uint8_t* ins, int mode,
                                    bool stepping) {
    SaveRegisters(r);
    int result = ExecuteOnMachine(op, ins, mode);
    if (result == kNext) m.pc += kInstructionLength[op];
    if (m.sp > m.spMax) m.spMax = m.sp;
    if (result >= 0) return result;
    if (!stepping && m.exitCode != 0) return m.exitCode;
    return kFar;
}

VOZUR_INLINE int Slow(Registers& r, uint8_t op, const uint8_t* ins, int mode, bool stepping) {
    int result = SlowOnMachine(r, op, ins, mode, stepping);
    LoadRegisters(r);
    return result;
}

// A variable's index names a cell of the stack as it is now.
VOZUR_INLINE bool InStack(const Registers& r, int32_t index) {
    // 0 <= index <= sp in one comparison (a negative index wraps above any sp + 1; sp may be -1).
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(r.sp + 1);
}

VOZUR_INLINE bool HasRoom(const Registers& r) {
    return r.sp + 1 < r.cap;
}

// At least `count` cells above the globals.
VOZUR_INLINE bool HasCells(const Registers& r, int count) {
    return r.sp >= r.base + count;
}

// The stack is not cleared when a program starts: the image buffer beyond the module may hold what a
// previous program left, and clearing all of it would touch every page of the buffer at every start.
// Instead a cell is cleared the first time this run's stack reaches it (sp rising above spMax). Every
// cell from there up to spMax has been released since (every pop clears the whole cell), so cells above
// sp are empty wherever they are read: nothing needs clearing for a push below spMax, nor for ENTER's
// locals.
[[gnu::noinline]] void ClearNewCells(Value* stack, int from, int to) {
    std::memset(static_cast<void*>(stack + from), 0, sizeof(Value) * static_cast<size_t>(to - from + 1));
}

// The stack is about to rise to `top` (and may come back down within a fused sequence): spMax records
// it and the cells this run reaches for the first time are cleared. Cells at or below sp are in use and
// left alone (spMax may lag behind sp while a native call runs a nested interpreter).
VOZUR_INLINE void ReachedUpTo(Registers& r, int top) {
    if (top > r.spMax) [[unlikely]] {
        int from = (r.sp > r.spMax ? r.sp : r.spMax) + 1;
        ClearNewCells(r.stack, from, top);
        r.spMax = top;
    }
}

// The new top cell, empty.
VOZUR_INLINE Value* PushCell(Registers& r) {
    ReachedUpTo(r, r.sp + 1);
    return &r.stack[++r.sp];
}

VOZUR_INLINE void PopCells(Registers& r, int count) {
    while (count-- > 0)
        Release(&r.stack[r.sp--]);
}

VOZUR_INLINE void SetNumber(Value* cell, double d) {
    cell->type = VT_NUMBER;
    std::memcpy(&cell->w1, &d, sizeof d);
}

// The two cells every call leaves below the callee: the caller's handler, then where to return and
// the caller's With depth. CALL pushes both; CALLREF puts the handler over the function reference it
// has just taken. False once the stack is full (the overflow is the caller's to make fatal).
VOZUR_INLINE bool PushCallFrame(Registers& r, bool handlerOnTop, int32_t handler, int32_t returnPc,
                                int16_t withDepth) {
    if (!handlerOnTop) {
        if (!HasRoom(r)) return false;
        PushCell(r);
    }
    SetMarker(&r.stack[r.sp], VT_HANDLER, handler, 0);
    if (!HasRoom(r)) return false;
    SetMarker(PushCell(r), VT_RETADDR, returnPc, withDepth);
    return true;
}

// True when the debugger wants to stop before this access; the instruction is then not executed.
bool WatchStopsAt(const Registers r, int32_t kind, int32_t index, int32_t access) {
    if (!DebuggerAttachedAndRunning()) [[likely]]
        return false;
    SaveRegisters(r);
    return WatchHit(kind, index, access);
}

// ---- the instructions on the registers ----
// Debug: the single step, which also serves the debugger's watches and step requests; the uninterrupted
// loop runs only while no debugger is attached and compiles those out.

template <bool Debug>
VOZUR_INLINE int LoadVariable(Registers& r, const uint8_t* ins, int32_t index, int32_t watchKind) {
    if (!InStack(r, index)) [[unlikely]]
        return FatalAt(r, kErrBadCode);
    Value* variable = &r.stack[index];
    if constexpr (Debug)
        if (WatchStopsAt(r, watchKind, OperandA(ins), kWatchRead)) return kGo;
    if (!HasRoom(r)) [[unlikely]]
        return FatalAt(r, kErrStackOverflow);
    Value* cell = PushCell(r);
    if (int code = CopyToEmpty(cell, variable); code != 0) [[unlikely]]
        return RaiseAt(r, code);
    r.pc += kLength<OP_LDLOC>;
    return kGo;
}

template <bool Debug>
VOZUR_INLINE int StoreVariable(Registers& r, const uint8_t* ins, int32_t index, int32_t watchKind) {
    if (!InStack(r, index)) [[unlikely]]
        return FatalAt(r, kErrBadCode);
    Value* variable = &r.stack[index];
    if constexpr (Debug)
        if (WatchStopsAt(r, watchKind, OperandA(ins), kWatchWrite)) return kGo;
    if (!HasCells(r, 1)) [[unlikely]]
        return FatalAt(r, kErrStackUnderflow);
    if (int code = Move(variable, &r.stack[r.sp]); code != 0) [[unlikely]]
        return RaiseAt(r, code);
    PopCells(r, 1);
    r.pc += kLength<OP_STLOC>;
    return kGo;
}

template <bool Debug> VOZUR_INLINE int StepLocal(Registers& r, const uint8_t* ins, double delta) {
    int16_t number = OperandA(ins);
    if (!InStack(r, r.fp + number)) [[unlikely]]
        return FatalAt(r, kErrBadCode);
    Value* local = &r.stack[r.fp + number];
    if constexpr (Debug)
        if (WatchStopsAt(r, kWatchLocal, number, kWatchWrite)) return kGo;
    double d = 0;
    if (local->type == VT_NUMBER) [[likely]] {
        d = ValueNumber(local);
    } else {
        if (int code = ValueToDouble(local, &d); code != 0) return RaiseAt(r, code);
        Release(local);
    }
    SetNumber(local, d + delta);
    r.pc += kLength<OP_INCLOC>;
    return kGo;
}

// The common start of LDELEM and STELEM: the array variable, the watch check, and the index taken from
// the top cell (popped). kGo when the access goes on.
template <bool Debug>
VOZUR_INLINE int TakeElementIndex(Registers& r, const uint8_t* ins, int needs, int32_t access, Value** array,
                                  int32_t* index) {
    int16_t kind = OperandA(ins);
    int16_t number = OperandB(ins);
    if (!HasCells(r, needs)) [[unlikely]]
        return FatalAt(r, kErrStackUnderflow);
    int32_t at = VariableIndex(r.fp, kind, number);
    if (!InStack(r, at)) [[unlikely]]
        return FatalAt(r, kErrBadCode);
    *array = &r.stack[at];
    if constexpr (Debug)
        if (WatchStopsAt(r, ArrayWatchKind(kind), number, access)) return kStay;
    const Value* top = &r.stack[r.sp];
    if (top->type == VT_NUMBER) [[likely]]
        *index = ValueRoundToInteger(ValueNumber(top)); // what ValueToNumber gives for a number
    else if (int code = ValueToNumber(top, index); code != 0)
        return RaiseAt(r, code);
    PopCells(r, 1);
    return kGo;
}

template <bool Debug> VOZUR_INLINE int LoadElement(Registers& r, const uint8_t* ins) {
    Value* array = nullptr;
    int32_t index = 0;
    if (int s = TakeElementIndex<Debug>(r, ins, 1, kWatchRead, &array, &index); s != kGo) [[unlikely]]
        return s == kStay ? kGo : s;
    Value* cell = PushCell(r); // the index's cell was just freed
    int32_t count = 0;
    Value* cells = ValueArrayCellsIn(r.heap, array, &count);
    if (cells == nullptr) [[unlikely]]
        return FatalAt(r, kErrBadCode);
    if (index < 0 || index >= count) [[unlikely]]
        return RaiseAt(r, kErrIndex);
    if (int code = CopyToEmpty(cell, cells + index); code != 0) [[unlikely]]
        return RaiseAt(r, code);
    r.pc += kLength<OP_LDELEM>;
    return kGo;
}

template <bool Debug> VOZUR_INLINE int StoreElement(Registers& r, const uint8_t* ins) {
    Value* array = nullptr;
    int32_t index = 0;
    if (int s = TakeElementIndex<Debug>(r, ins, 2, kWatchWrite, &array, &index); s != kGo) [[unlikely]]
        return s == kStay ? kGo : s;
    int32_t count = 0;
    Value* cells = ValueArrayCellsIn(r.heap, array, &count);
    if (cells == nullptr) [[unlikely]]
        return FatalAt(r, kErrBadCode);
    if (index < 0 || index >= count) [[unlikely]]
        return RaiseAt(r, kErrIndex);
    if (int code = Copy(cells + index, &r.stack[r.sp]); code != 0) [[unlikely]]
        return RaiseAt(r, code);
    PopCells(r, 1);
    r.pc += kLength<OP_STELEM>;
    return kGo;
}

template <bool Debug> VOZUR_INLINE int Jump(Registers& r, int32_t target) {
    r.pc = target;
    if constexpr (Debug)
        if (DebuggerAttached()) StepOnJump();
    return kGo;
}

template <bool Debug>
VOZUR_INLINE int Call(Registers& r, int32_t target, int32_t returnPc, bool handlerOnTop) {
    if (!PushCallFrame(r, handlerOnTop, m.handler, returnPc, m.withDepth)) [[unlikely]]
        return FatalAt(r, kErrStackOverflow);
    ++m.callDepth;
    r.pc = target;
    return kGo;
}

template <bool Debug> VOZUR_INLINE int Return(Registers& r, const uint8_t* ins, int mode) {
    int16_t argumentCount = OperandA(ins); // never negative: checked at load
    if (m.errorPending != 0 && gErrorRecord.traceCount >= 0 && gErrorRecord.traceCount < kTraceEntries)
        gErrorRecord.trace[gErrorRecord.traceCount++] = r.pc;
    if (r.sp < 0 || r.stack[r.sp].type != VT_RETADDR) [[unlikely]]
        return FatalAt(r, kErrNoReturnAddress);
    const Value* ret = &r.stack[r.sp];
    r.pc = ret->w1;
    m.withDepth = ValueLow16(ret);
    if (!HasCells(r, 1)) [[unlikely]]
        return FatalAt(r, kErrStackUnderflow);
    PopCells(r, 1);
    if (r.sp < 0 || r.stack[r.sp].type != VT_HANDLER) [[unlikely]]
        return FatalAt(r, kErrNoHandler);
    m.handler = r.stack[r.sp].w1;
    if (!HasCells(r, argumentCount + 1)) [[unlikely]]
        return FatalAt(r, kErrStackUnderflow);
    PopCells(r, argumentCount + 1);
    if (m.errorPending != 0) r.pc = m.handler;
    if (r.pc < 0) [[unlikely]] {
        if (r.pc == kTopLevelReturn || r.pc == kTopLevelHandler) {
            SaveRegisters(r);
            return kResultEnded;
        }
        if (r.pc == kNestedReturn) {
            if (mode != 3) return FatalAt(r, kErrNoReturnAddress);
            SaveRegisters(r);
            return kResultNestedReturn;
        }
    }
    if constexpr (Debug) {
        if (DebuggerAttached()) {
            SaveRegisters(r);
            StepOnReturn();
        }
    }
    --m.callDepth;
    return kFar;
}

template <bool Debug> VOZUR_INLINE int Enter(Registers& r, const uint8_t* ins) {
    int locals = OperandA(ins); // never negative: checked at load
    if (!HasRoom(r)) [[unlikely]]
        return FatalAt(r, kErrStackOverflow);
    SetMarker(PushCell(r), VT_FRAME, r.pc, static_cast<int16_t>(r.fp));
    r.fp = r.sp;
    // The locals are the empty cells above the frame marker: only sp moves.
    int room = r.cap - 1 - r.sp;
    if (locals > room) [[unlikely]] {
        ReachedUpTo(r, r.sp + room);
        r.sp += room;
        return FatalAt(r, kErrStackOverflow);
    }
    ReachedUpTo(r, r.sp + locals);
    r.sp += locals;
    r.pc += kLength<OP_ENTER>;
    return kGo;
}

template <bool Debug> VOZUR_INLINE int Leave(Registers& r) {
    int above = r.sp - r.fp;
    if (above > 0) {
        if (r.fp < r.base) [[unlikely]] {
            SaveRegisters(r);
            RecordOnce(kErrStackUnderflow);
        } else {
            PopCells(r, above);
        }
    }
    if (r.sp < 0 || r.stack[r.sp].type != VT_FRAME) [[unlikely]]
        return FatalAt(r, kErrNoFrame);
    r.fp = ValueLow16(&r.stack[r.sp]);
    if (!HasCells(r, 1)) [[unlikely]]
        return FatalAt(r, kErrStackUnderflow);
    PopCells(r, 1);
    r.pc += kLength<OP_LEAVE>;
    return kGo;
}

// Built-ins 3 to 5 and 8 to 13 on two numbers, which loops and calls make all the time, worked out in
// place: the same doubles and the same result cells the evaluator gives (a number, or True/False with an
// empty payload). 0: not one of these; 1: *x holds the number; 2: *truth holds the answer.
VOZUR_INLINE int NumberBuiltin(int16_t number, double* x, double y, bool* truth) {
    if (number == 3) [[likely]] { // sums are by far the most common
        *x += y;
        return 1;
    }
    switch (number) {
    case 4: *x -= y; return 1;
    case 5: *x *= y; return 1;
    case 8: *truth = *x == y; return 2;
    case 9: *truth = *x != y; return 2;
    case 10: *truth = *x > y; return 2;
    case 11: *truth = *x >= y; return 2;
    case 12: *truth = *x < y; return 2;
    case 13: *truth = *x <= y; return 2;
    default: return 0;
    }
}

template <bool Debug> VOZUR_INLINE int Builtin(Registers& r, const uint8_t* ins, int arity, int16_t number) {
    if (!HasCells(r, arity)) [[unlikely]]
        return FatalAt(r, kErrStackUnderflow);
    if (arity == 2) {
        Value* a = &r.stack[r.sp - 1];
        Value* b = a + 1;
        if (a->type == VT_NUMBER && b->type == VT_NUMBER) {
            double x = ValueNumber(a);
            bool truth = false;
            if (int kind = NumberBuiltin(number, &x, ValueNumber(b), &truth); kind != 0) {
                // Numbers own nothing: the operands' cells are simply taken back.
                *b = Value{};
                *a = Value{};
                --r.sp;
                r.pc += kLength<OP_OP2>;
                if (kind == 1) {
                    SetNumber(a, x);
                    return kGo;
                }
                if constexpr (!Debug) {
                    // A comparison followed by JMPF (how every loop and condition is compiled) runs as
                    // one: the JMPF would pop the truth value just pushed, and nothing can happen in
                    // between while no debugger is attached. Single steps keep them two instructions.
                    auto next = static_cast<uint32_t>(r.pc);
                    if (r.ops[next] == OP_JMPF) {
                        --r.sp;
                        r.pc = truth ? r.pc + kLength<OP_JMPF> : OperandOffset(r.code + next);
                        return kGo;
                    }
                }
                if (truth) a->type = VT_TRUE;
                return kGo;
            }
        }
    }
    const Value* a = &r.stack[r.sp - (arity - 1)];
    Value result{};
    int code = arity == 1   ? EvalBuiltin1(number, &result, a)
               : arity == 2 ? EvalBuiltin2(number, &result, a, a + 1)
                            : EvalBuiltin3(number, &result, a, a + 1, a + 2);
    PopCells(r, arity);
    if (code != 0) {
        ValueRelease(&result);
        return RaiseAt(r, code);
    }
    *PushCell(r) = result; // cannot overflow: the operands' cells were just freed
    r.pc += kLength<OP_OP1>;
    return kGo;
}

// ---- fused sequences (the uninterrupted loop only) ----
// Each runs its instructions at once when nothing in them can fail or needs the long way (the variables
// hold numbers, the stack has room, the target cell owns nothing), leaving the same stack, spMax, cells
// and pc the single instructions would. Otherwise it returns kStay and the loop runs the first
// instruction on its own, the rest following one by one, so errors come from the same instruction as
// ever.

// The variable of the LDLOC or LDARG at ins.
VOZUR_INLINE int32_t LoadedIndex(const Registers& r, const uint8_t* ins) {
    return ins[0] == OP_LDLOC ? r.fp + OperandA(ins) : ArgumentIndex(r.fp, OperandA(ins));
}

// The number a load at ins would push, or false.
VOZUR_INLINE bool LoadedNumber(const Registers& r, const uint8_t* ins, double* x) {
    int32_t index = LoadedIndex(r, ins);
    if (!InStack(r, index) || r.stack[index].type != VT_NUMBER) return false;
    *x = ValueNumber(&r.stack[index]);
    return true;
}

// The number in the local of the LDLOC at ins (where a sequence can only start with LDLOC), or
// false.
VOZUR_INLINE bool LocalNumber(const Registers& r, const uint8_t* ins, double* x) {
    int32_t index = r.fp + OperandA(ins);
    if (!InStack(r, index) || r.stack[index].type != VT_NUMBER) return false;
    *x = ValueNumber(&r.stack[index]);
    return true;
}

// LDLOC/LDARG x; PUSHNUM k; OP2: x and k into *x and *k, the stack raised as the two pushes would
// raise it; false (nothing done) when x is not a plain number or the stack has no room for the pushes.
VOZUR_INLINE bool LoadWithConstant(Registers& r, const uint8_t* ins, double* x, double* k) {
    if (!LoadedNumber(r, ins, x) || r.sp + 2 >= r.cap) [[unlikely]]
        return false;
    *k = OperandDouble(ins + kLength<OP_LDLOC>);
    ReachedUpTo(r, r.sp + 2);
    return true;
}

// The rest of a compare-and-jump at ins once its load has given the number x and the stack has been
// raised as its two pushes would raise it: the comparison with the constant, and the jump.
VOZUR_INLINE int CompareAndJump(Registers& r, const uint8_t* ins, double x) {
    const uint8_t* operation = ins + kLength<OP_LDLOC> + kLength<OP_PUSHNUM>;
    const uint8_t* jump = operation + kLength<OP_OP2>;
    double k = OperandDouble(ins + kLength<OP_LDLOC>);
    int16_t number = OperandA(operation);
    bool truth = false;
    // A counting loop's own tests first (< and <=), without going through the table of kinds.
    if (number == 12)
        truth = x < k;
    else if (number == 13)
        truth = x <= k;
    else
        (void)NumberBuiltin(number, &x, k, &truth);
    r.pc = truth ? static_cast<int32_t>(jump + kLength<OP_JMPF> - r.code) : OperandOffset(jump);
    return kGo;
}

// LDLOC/LDARG x; PUSHNUM k; OP2 comparison; JMPF target.
VOZUR_INLINE int FusedCompareJump(Registers& r, const uint8_t* ins) {
    double x = 0;
    if (!LoadedNumber(r, ins, &x) || r.sp + 2 >= r.cap) [[unlikely]]
        return kStay;
    ReachedUpTo(r, r.sp + 2);
    return CompareAndJump(r, ins, x);
}

// LDLOC/LDARG x; PUSHNUM k; OP2 + - or *: the result pushed.
VOZUR_INLINE int FusedArithmeticConstant(Registers& r, const uint8_t* ins) {
    const uint8_t* operation = ins + kLength<OP_LDLOC> + kLength<OP_PUSHNUM>;
    double x = 0;
    double k = 0;
    if (!LoadWithConstant(r, ins, &x, &k)) [[unlikely]]
        return kStay;
    bool truth = false;
    (void)NumberBuiltin(OperandA(operation), &x, k, &truth);
    SetNumber(&r.stack[++r.sp], x); // the cell above sp is empty
    r.pc = static_cast<int32_t>(operation + kLength<OP_OP2> - r.code);
    return kGo;
}

// LDLOC a; LDLOC b; OP2 + - or *; STLOC c.
VOZUR_INLINE int FusedArithmeticLocals(Registers& r, const uint8_t* ins) {
    const uint8_t* second = ins + kLength<OP_LDLOC>;
    const uint8_t* operation = second + kLength<OP_LDLOC>;
    const uint8_t* store = operation + kLength<OP_OP2>;
    double x = 0;
    double y = 0;
    int32_t target = r.fp + OperandA(store);
    if (!LocalNumber(r, ins, &x) || !LocalNumber(r, second, &y) || r.sp + 2 >= r.cap || !InStack(r, target) ||
        OwnsHeap(&r.stack[target])) [[unlikely]]
        return kStay;
    bool truth = false;
    (void)NumberBuiltin(OperandA(operation), &x, y, &truth);
    ReachedUpTo(r, r.sp + 2);
    Value* cell = &r.stack[target];
    *cell = Value{};
    SetNumber(cell, x);
    r.pc = static_cast<int32_t>(store + kLength<OP_STLOC> - r.code);
    return kGo;
}

// What the INCLOC or DECLOC at ins adds.
VOZUR_INLINE double StepOf(const uint8_t* ins) {
    return ins[0] == OP_INCLOC ? 1.0 : -1.0;
}

// The local of the INCLOC or DECLOC at ins stepped, when it holds a number: its new value in *now.
VOZUR_INLINE bool StepLocalNumber(Registers& r, const uint8_t* ins, double* now) {
    int32_t index = r.fp + OperandA(ins);
    if (!InStack(r, index) || r.stack[index].type != VT_NUMBER) [[unlikely]]
        return false;
    Value* local = &r.stack[index];
    *now = ValueNumber(local) + StepOf(ins);
    SetNumber(local, *now);
    return true;
}

// INCLOC or DECLOC a; JMP target.
VOZUR_INLINE int FusedStepJump(Registers& r, const uint8_t* ins) {
    double now = 0;
    if (!StepLocalNumber(r, ins, &now)) [[unlikely]]
        return kStay;
    r.pc = OperandOffset(ins + kLength<OP_INCLOC>);
    return kGo;
}

// The element index a number gives (ValueRoundToInteger), without its slow cases for the usual
// non-negative indexes: adding 0.0001 and truncating is what it does there.
VOZUR_INLINE int32_t ElementIndex(double x) {
    if (x >= 0 && x < 2147483647.0) [[likely]]
        return static_cast<int32_t>(x + 0.0001);
    return ValueRoundToInteger(x);
}

// The element cells and count of the array variable named by the LDELEM or STELEM at access, for the
// fused sequences: the same test of the header as ValueArrayCellsIn (a live header inside the heap, its
// element block inside the heap), done in fewer steps. nullptr: the single instructions take over and
// give their own errors.
VOZUR_INLINE Value* FusedArrayCells(const Registers& r, const uint8_t* access, int32_t* count) {
    // VariableIndex written out (the compiler would not inline it into the loop here); the kind is one
    // of the three, as the load-time check passed the access.
    int16_t kind = OperandA(access);
    int16_t number = OperandB(access);
    int32_t at = kind == kVarGlobal  ? number
                 : kind == kVarLocal ? r.fp + number
                                     : ArgumentIndex(r.fp, number);
    if (!InStack(r, at)) return nullptr;
    const Value* v = &r.stack[at];
    if (v->type != VT_ARRAY && v->type != VT_ARRAYREF) return nullptr;
    uint64_t offset = static_cast<uint32_t>(v->w1);
    if (offset + sizeof(ArrayHeader) > r.heap.bytes) return nullptr; // no heap: bytes is 0
    const auto* h = reinterpret_cast<const ArrayHeader*>(r.heap.base + offset);
    uint64_t elements = h->elements;
    if (h->refCount < 1 || h->count < 0 || elements >= r.heap.bytes ||
        elements + uint64_t{static_cast<uint16_t>(h->count)} * sizeof(Value) > r.heap.bytes)
        return nullptr;
    *count = h->count;
    return reinterpret_cast<Value*>(r.heap.base + elements);
}

// The element a number index names in the array of the access at `access`, or nullptr.
VOZUR_INLINE Value* FusedElement(const Registers& r, const uint8_t* access, double index) {
    int32_t count = 0;
    Value* cells = FusedArrayCells(r, access, &count);
    int32_t i = ElementIndex(index);
    if (cells == nullptr || i < 0 || i >= count) return nullptr;
    return cells + i;
}

// LDLOC i; LDELEM kind, array: the element pushed.
VOZUR_INLINE int FusedLoadElement(Registers& r, const uint8_t* ins) {
    const uint8_t* load = ins + kLength<OP_LDLOC>;
    double x = 0;
    if (!LocalNumber(r, ins, &x) || r.sp + 1 >= r.cap || r.sp < r.base) [[unlikely]]
        return kStay;
    const Value* element = FusedElement(r, load, x);
    if (element == nullptr || (MayShare(element) && (element->type != VT_STRING || ValueLow16(element) > 0)))
        [[unlikely]]
        return kStay;
    ReachedUpTo(r, r.sp + 1);
    r.stack[++r.sp] = *element;
    r.pc = static_cast<int32_t>(load + kLength<OP_LDELEM> - r.code);
    return kGo;
}

// LDLOC v; LDLOC i; STELEM kind, array: the number v stored over an element that owns nothing, pc past
// the store and *i the index's number. Only where this run's stack has been two cells deeper before (as
// in every loop after its first round), which keeps the handler small: every handler in the loop changes
// the compiler's code for the others.
VOZUR_INLINE bool StoreLocalAtIndex(Registers& r, const uint8_t* ins, double* i) {
    const uint8_t* second = ins + kLength<OP_LDLOC>;
    const uint8_t* store = second + kLength<OP_LDLOC>;
    double v = 0; // only checked: the cell is copied as it is
    if (!LocalNumber(r, ins, &v) || !LocalNumber(r, second, i) || r.sp + 2 > r.spMax || r.sp < r.base)
        [[unlikely]]
        return false;
    Value* element = FusedElement(r, store, *i);
    if (element == nullptr || OwnsHeap(element)) [[unlikely]]
        return false;
    *element = r.stack[r.fp + OperandA(ins)];
    r.pc = static_cast<int32_t>(store + kLength<OP_STELEM> - r.code);
    return true;
}

VOZUR_INLINE int FusedStoreElement(Registers& r, const uint8_t* ins) {
    double i = 0;
    return StoreLocalAtIndex(r, ins, &i) ? kGo : kStay;
}

// LDLOC a; LDLOC i; LDELEM kind, array; OP2 + - or *; STLOC c: a number element combined with a number
// local into a local that holds a number (a sum or product over an array), pc past the store and *i the
// index's number. Like the store, only where the stack has been two cells deeper before.
VOZUR_INLINE bool AccumulateElement(Registers& r, const uint8_t* ins, double* i) {
    const uint8_t* second = ins + kLength<OP_LDLOC>;
    const uint8_t* load = second + kLength<OP_LDLOC>;
    const uint8_t* operation = load + kLength<OP_LDELEM>;
    const uint8_t* store = operation + kLength<OP_OP2>;
    double x = 0;
    int32_t target = r.fp + OperandA(store);
    // A target that held anything but a number (its first round, say) takes the single instructions.
    if (!LocalNumber(r, ins, &x) || !LocalNumber(r, second, i) || r.sp + 2 > r.spMax || r.sp < r.base ||
        !InStack(r, target) || r.stack[target].type != VT_NUMBER) [[unlikely]]
        return false;
    const Value* element = FusedElement(r, load, *i);
    if (element == nullptr || element->type != VT_NUMBER) [[unlikely]]
        return false;
    bool truth = false;
    (void)NumberBuiltin(OperandA(operation), &x, ValueNumber(element), &truth);
    SetNumber(&r.stack[target], x); // a number before: only its value changes
    r.pc = static_cast<int32_t>(store + kLength<OP_STLOC> - r.code);
    return true;
}

VOZUR_INLINE int FusedAccumulateElement(Registers& r, const uint8_t* ins) {
    double i = 0;
    return AccumulateElement(r, ins, &i) ? kGo : kStay;
}

// The JMP after a step at `step`, then the loop's test of the stepped local (LDLOC; PUSHNUM k; OP2
// comparison; JMPF) on its new value. When the stack has no room for the test, the loop goes on at the
// test as the JMP would.
VOZUR_INLINE int TestAfterStep(Registers& r, const uint8_t* step, double now) {
    r.pc = OperandOffset(step + kLength<OP_INCLOC>);
    if (r.sp + 2 >= r.cap) [[unlikely]]
        return kGo;
    ReachedUpTo(r, r.sp + 2);
    return CompareAndJump(r, r.code + r.pc, now);
}

// INCLOC or DECLOC a; JMP to the loop's test of that same local: the step, then the test on the number
// just stepped.
VOZUR_INLINE int FusedStepCompare(Registers& r, const uint8_t* ins) {
    double now = 0;
    if (!StepLocalNumber(r, ins, &now)) [[unlikely]]
        return kStay;
    return TestAfterStep(r, ins, now);
}

// A loop body of one store or sum at the loop's index, followed by the loop's step and test (the load
// time check has seen that the body leaves the index local as it found it): body, step and test at once,
// the step taking the index's number the body has just read. When the body cannot run fused, its first
// instruction runs on its own; the step follows, fused or not, on its own. The body runs fused only where
// the stack has been two cells deeper (and spMax stays below the capacity), so the test's two pushes
// fit and raise nothing.
VOZUR_INLINE int StepAfterBody(Registers& r, const uint8_t* step, double i) {
    double now = i + StepOf(step);
    SetNumber(&r.stack[r.fp + OperandA(step)], now);
    r.pc = OperandOffset(step + kLength<OP_INCLOC>);
    return CompareAndJump(r, r.code + r.pc, now);
}

VOZUR_INLINE int FusedStoreElementStep(Registers& r, const uint8_t* ins) {
    double i = 0;
    if (!StoreLocalAtIndex(r, ins, &i)) [[unlikely]]
        return kStay;
    return StepAfterBody(r, ins + kStoreElementBytes, i);
}

VOZUR_INLINE int FusedAccumulateElementStep(Registers& r, const uint8_t* ins) {
    double i = 0;
    if (!AccumulateElement(r, ins, &i)) [[unlikely]]
        return kStay;
    return StepAfterBody(r, ins + kAccumulateElementBytes, i);
}

// A call to the ENTER at target: the call's two cells (the handler goes over the reference on top for
// a call through a reference), the frame marker and the locals at once; kStay when they do not fit.
VOZUR_INLINE int CallIntoEnter(Registers& r, int32_t target, int32_t returnPc, bool handlerOnTop) {
    int locals = OperandA(r.code + target); // never negative: checked at load
    int pushes = handlerOnTop ? 2 : 3;
    if (r.sp + pushes + locals >= r.cap) [[unlikely]]
        return kStay;
    ReachedUpTo(r, r.sp + pushes + locals);
    if (!handlerOnTop) ++r.sp;
    SetMarker(&r.stack[r.sp], VT_HANDLER, m.handler, 0);
    SetMarker(&r.stack[++r.sp], VT_RETADDR, returnPc, m.withDepth);
    ++m.callDepth;
    SetMarker(&r.stack[++r.sp], VT_FRAME, target, static_cast<int16_t>(r.fp));
    r.fp = r.sp;
    r.sp += locals;
    r.pc = target + kLength<OP_ENTER>;
    return kGo;
}

// CALL to an ENTER.
VOZUR_INLINE int FusedCallEnter(Registers& r, const uint8_t* ins) {
    return CallIntoEnter(r, OperandOffset(ins), r.pc + kLength<OP_CALL>, false);
}

// CALLREF n through a reference to a function of n arguments that starts with an ENTER. The target comes
// from the reference, so it is checked here: inside the code, where the load-time check found an ENTER.
VOZUR_INLINE int FusedCallRefEnter(Registers& r, const uint8_t* ins) {
    if (r.sp <= r.base) [[unlikely]]
        return kStay;
    const Value* top = &r.stack[r.sp];
    if (top->type != VT_FUNCREF || ValueLow16(top) != OperandK(ins)) [[unlikely]]
        return kStay;
    auto target = static_cast<uint32_t>(top->w1);
    if (target >= m.codeBytes || r.ops[target] != OP_ENTER) [[unlikely]]
        return kStay;
    return CallIntoEnter(r, static_cast<int32_t>(target), r.pc + kLength<OP_CALLREF>, true);
}

// LEAVE then RET back into the program, with no error unwinding: the locals, the frame marker, the
// call's two cells and the arguments go at once. The return address has not been checked (kFar).
VOZUR_INLINE int FusedLeaveReturn(Registers& r, const uint8_t* ins) {
    int argumentCount = OperandA(ins + kLength<OP_LEAVE>); // never negative: checked at load
    int fp = r.fp;
    if (m.errorPending != 0 || fp > r.sp || fp - 2 < r.base + argumentCount + 1) [[unlikely]]
        return kStay;
    const Value* frame = &r.stack[fp];
    const Value* back = frame - 1;
    const Value* handler = frame - 2;
    if (frame->type != VT_FRAME || back->type != VT_RETADDR || handler->type != VT_HANDLER || back->w1 < 0)
        [[unlikely]]
        return kStay;
    r.pc = back->w1;
    m.withDepth = ValueLow16(back);
    m.handler = handler->w1;
    r.fp = ValueLow16(frame);
    // Only the locals and the arguments can own anything; the three markers just checked own nothing
    // and are cleared as they are.
    Value* cells = r.stack;
    for (int i = r.sp; i > fp; --i)
        Release(&cells[i]);
    cells[fp] = cells[fp - 1] = cells[fp - 2] = Value{};
    int bottom = fp - 3 - argumentCount;
    for (int i = fp - 3; i > bottom; --i)
        Release(&cells[i]);
    r.sp = bottom;
    --m.callDepth;
    return kFar;
}

// POPRES, LEAVE and RET: a function's value (one that owns nothing, over a result that owns nothing)
// moved into the result register, then the return as above. When the return cannot run fused, the loop
// goes on at the LEAVE.
VOZUR_INLINE int FusedResultLeaveReturn(Registers& r, const uint8_t* ins) {
    if (!HasCells(r, 1)) [[unlikely]]
        return kStay;
    Value* top = &r.stack[r.sp];
    if (MayShare(top) || OwnsHeap(&m.result)) [[unlikely]]
        return kStay;
    m.result = *top;
    *top = Value{};
    --r.sp;
    r.pc += kLength<OP_POPRES>;
    int s = FusedLeaveReturn(r, ins + kLength<OP_POPRES>);
    return s == kStay ? kGo : s;
}

template <bool Debug> VOZUR_INLINE int PushConstantText(Registers& r, const uint8_t* ins) {
    if (!HasRoom(r)) [[unlikely]]
        return FatalAt(r, kErrStackOverflow);
    // The constant was checked at load: its length field, text and NUL lie in the constant area.
    auto offset = static_cast<uint32_t>(OperandOffset(ins));
    auto length = Read<uint16_t>(reinterpret_cast<const uint8_t*>(m.constBase) + offset);
    (void)ValueSetStringN(PushCell(r), m.constBase + offset + 2,
                          static_cast<int16_t>(-length)); // cannot fail
    r.pc += kLength<OP_PUSHSTR>;
    return kGo;
}

// One instruction on the registers; op is the instruction's own opcode (never kOpBad or kOpFar).
template <bool Debug> VOZUR_INLINE int Execute(Registers& r, uint8_t op, const uint8_t* ins, int mode) {
    switch (op) {
    case OP_PUSHNUM:
        if (!HasRoom(r)) [[unlikely]]
            return FatalAt(r, kErrStackOverflow);
        SetNumber(PushCell(r), OperandDouble(ins));
        r.pc += kLength<OP_PUSHNUM>;
        return kGo;
    case OP_PUSHSTR: return PushConstantText<Debug>(r, ins);
    case OP_PUSHFALSE:
    case OP_PUSHTRUE:
        if (!HasRoom(r)) [[unlikely]]
            return FatalAt(r, kErrStackOverflow);
        PushCell(r)->type = op == OP_PUSHTRUE ? VT_TRUE : VT_FALSE;
        r.pc += kLength<OP_PUSHTRUE>;
        return kGo;
    case OP_CALL: return Call<Debug>(r, OperandOffset(ins), r.pc + kLength<OP_CALL>, false);
    case OP_RET: return Return<Debug>(r, ins, mode);
    case OP_ENTER: return Enter<Debug>(r, ins);
    case OP_LEAVE: return Leave<Debug>(r);
    case OP_PUSHRES: {
        if (!HasRoom(r)) [[unlikely]]
            return FatalAt(r, kErrStackOverflow);
        if (int code = Move(PushCell(r), &m.result); code != 0) [[unlikely]]
            return RaiseAt(r, code);
        r.pc += kLength<OP_PUSHRES>;
        return kGo;
    }
    case OP_POPRES: {
        if (!HasCells(r, 1)) [[unlikely]]
            return FatalAt(r, kErrStackUnderflow);
        if (int code = Move(&m.result, &r.stack[r.sp]); code != 0) [[unlikely]]
            return RaiseAt(r, code);
        PopCells(r, 1);
        r.pc += kLength<OP_POPRES>;
        return kGo;
    }
    case OP_LDLOC: return LoadVariable<Debug>(r, ins, r.fp + OperandA(ins), kWatchLocal);
    case OP_STLOC: return StoreVariable<Debug>(r, ins, r.fp + OperandA(ins), kWatchLocal);
    case OP_INCLOC: return StepLocal<Debug>(r, ins, 1.0);
    case OP_DECLOC: return StepLocal<Debug>(r, ins, -1.0);
    case OP_LDARG: return LoadVariable<Debug>(r, ins, ArgumentIndex(r.fp, OperandA(ins)), kWatchArgument);
    case OP_STARG: return StoreVariable<Debug>(r, ins, ArgumentIndex(r.fp, OperandA(ins)), kWatchArgument);
    case OP_LDGLB: return LoadVariable<Debug>(r, ins, OperandA(ins), kWatchGlobal);
    case OP_STGLB: return StoreVariable<Debug>(r, ins, OperandA(ins), kWatchGlobal);
    case OP_LDELEM: return LoadElement<Debug>(r, ins);
    case OP_STELEM: return StoreElement<Debug>(r, ins);
    case OP_JMP: return Jump<Debug>(r, OperandOffset(ins));
    case OP_JMPF: {
        if (!HasCells(r, 1)) [[unlikely]]
            return FatalAt(r, kErrStackUnderflow);
        bool jump = r.stack[r.sp].type == VT_FALSE;
        PopCells(r, 1);
        if (jump) return Jump<Debug>(r, OperandOffset(ins));
        r.pc += kLength<OP_JMPF>;
        return kGo;
    }
    case OP_POPN: {
        int16_t count = OperandA(ins); // never negative: checked at load
        if (!HasCells(r, count)) [[unlikely]]
            return FatalAt(r, kErrStackUnderflow);
        PopCells(r, count);
        r.pc += kLength<OP_POPN>;
        return kGo;
    }
    case OP_OP1: return Builtin<Debug>(r, ins, 1, OperandA(ins));
    case OP_OP2: return Builtin<Debug>(r, ins, 2, OperandA(ins));
    case OP_OP3: return Builtin<Debug>(r, ins, 3, OperandA(ins));
    case OP_PUSHFUNC:
        if (!HasRoom(r)) [[unlikely]]
            return FatalAt(r, kErrStackOverflow);
        SetMarker(PushCell(r), VT_FUNCREF, OperandOffset(ins), OperandK(ins));
        r.pc += kLength<OP_PUSHFUNC>;
        return kGo;
    case OP_CALLREF: {
        if (!HasCells(r, 1)) [[unlikely]]
            return FatalAt(r, kErrStackUnderflow);
        const Value* top = &r.stack[r.sp];
        if (top->type != VT_FUNCREF || ValueLow16(top) != OperandK(ins)) [[unlikely]]
            return RaiseAt(r, kErrFuncRef);
        int32_t target = top->w1;
        int s = Call<Debug>(r, target, r.pc + kLength<OP_CALLREF>, true);
        return s == kGo ? kFar : s; // a reference's target was never checked
    }
    default: return Slow(r, op, ins, mode, Debug);
    }
}

// Fetches and executes the instruction at pc, checked: the single step of the debugger and of the step
// modes. pc must be in the code area, at an offset where the load-time check found a whole instruction.
int Step(int mode) {
    auto pc = static_cast<uint32_t>(m.pc);
    if (pc >= m.codeBytes || m.verified[pc] == kOpBad) return Fatal(kErrBadCode);
    Registers r{};
    LoadRegisters(r);
    int s = Execute<true>(r, m.codeBase[pc], m.codeBase + pc, mode);
    if (s >= 0) return s;
    SaveRegisters(r);
    return kNext;
}

// ---- the loop without a debugger ----

// Runs until a debugger is attached (kNext, registers written back) or the loop ends (its result).
// Instructions the load-time check passed run without re-checking their bytes; pc itself is checked
// only where it can come from anywhere (kFar). Only native code could attach a debugger, and native
// code runs only in instructions that end kFar, so that is where the loop looks.
int RunUnattended(int mode) {
    Registers r{};
    LoadRegisters(r);
#ifdef VOZUR_INSTRUCTION_BUDGET
#define VOZUR_BUDGET()                                                                                       \
    if (gInstructionBudget-- <= 0) {                                                                         \
        SaveRegisters(r);                                                                                    \
        m.exitCode = kResultHalt;                                                                            \
        return kResultHalt;                                                                                  \
    }
#else
#define VOZUR_BUDGET()
#endif
#if defined(__GNUC__)
    // Threaded dispatch: every handler ends with its own indirect jump to the next one.
    // clang-format off
    static const void* const kLabels[kVerdicts] = {
        &&op_bad,
#define VOZUR_OPCODE_LABEL(name, length, form, role, args) &&op_##name,
        VOZUR_OPCODES(VOZUR_OPCODE_LABEL)
#undef VOZUR_OPCODE_LABEL
        &&op_far,
        &&op_number3, &&op_number4, &&op_number5, &&op_bad, &&op_bad, &&op_number8, &&op_number9,
        &&op_number10, &&op_number11, &&op_number12, &&op_number13,
        &&op_compare_jump, &&op_arithmetic_constant, &&op_arithmetic_locals, &&op_step_jump,
        &&op_load_element, &&op_call_enter, &&op_leave_return, &&op_store_element,
        &&op_accumulate_element, &&op_step_compare, &&op_store_element_step, &&op_accumulate_element_step,
        &&op_call_ref_enter, &&op_result_leave_return,
    };
    // clang-format on
    static_assert(kOpFar == kOpcodeCount + 1 && kFuseCompareJump == kOpNumbers + 11 &&
                  kVerdicts == kFuseCompareJump + 14);
#define VOZUR_DISPATCH()                                                                                     \
    do {                                                                                                     \
        VOZUR_BUDGET()                                                                                       \
        goto* kLabels[r.ops[r.pc]];                                                                          \
    } while (0)
#define VOZUR_FINISH(expr)                                                                                   \
    do {                                                                                                     \
        int s_ = (expr);                                                                                     \
        if (s_ == kGo) [[likely]]                                                                            \
            VOZUR_DISPATCH();                                                                                \
        if (s_ == kFar) goto far;                                                                            \
        return s_;                                                                                           \
    } while (0)

far:
    if (DebuggerAttached()) [[unlikely]] {
        SaveRegisters(r);
        return kNext;
    }
    VOZUR_BUDGET()
    goto* kLabels[static_cast<uint32_t>(r.pc) < m.codeBytes ? r.ops[r.pc] : kOpBad];

op_bad:
    return FatalAt(r, kErrBadCode);
op_far : {
    // A whole instruction whose jump or call target lies outside the code: executed as it is, the bad
    // target is then met where it is reached.
    int s = Execute<false>(r, r.code[r.pc], r.code + r.pc, mode);
    if (s >= 0) return s;
    goto far;
}
#define VOZUR_OPCODE_HANDLER(name, length, form, role, args)                                                 \
    op_##name : VOZUR_FINISH(Execute<false>(r, OP_##name, r.code + r.pc, mode));
    VOZUR_OPCODES(VOZUR_OPCODE_HANDLER)
#undef VOZUR_OPCODE_HANDLER
#define VOZUR_NUMBER_HANDLER(number)                                                                         \
    op_number##number : VOZUR_FINISH(Builtin<false>(r, r.code + r.pc, 2, number));
    VOZUR_NUMBER_HANDLER(3)
    VOZUR_NUMBER_HANDLER(4)
    VOZUR_NUMBER_HANDLER(5)
    VOZUR_NUMBER_HANDLER(8)
    VOZUR_NUMBER_HANDLER(9)
    VOZUR_NUMBER_HANDLER(10)
    VOZUR_NUMBER_HANDLER(11)
    VOZUR_NUMBER_HANDLER(12)
    VOZUR_NUMBER_HANDLER(13)
#undef VOZUR_NUMBER_HANDLER
#define VOZUR_FUSED_HANDLER(label, handler)                                                                  \
    label : {                                                                                                \
        if (int fused_ = handler(r, r.code + r.pc); fused_ != kStay) [[likely]]                              \
            VOZUR_FINISH(fused_);                                                                            \
        VOZUR_FINISH(Execute<false>(r, r.code[r.pc], r.code + r.pc, mode));                                  \
    }
    VOZUR_FUSED_HANDLER(op_compare_jump, FusedCompareJump)
    VOZUR_FUSED_HANDLER(op_arithmetic_constant, FusedArithmeticConstant)
    VOZUR_FUSED_HANDLER(op_arithmetic_locals, FusedArithmeticLocals)
    VOZUR_FUSED_HANDLER(op_step_jump, FusedStepJump)
    VOZUR_FUSED_HANDLER(op_load_element, FusedLoadElement)
    VOZUR_FUSED_HANDLER(op_call_enter, FusedCallEnter)
    VOZUR_FUSED_HANDLER(op_leave_return, FusedLeaveReturn)
    VOZUR_FUSED_HANDLER(op_store_element, FusedStoreElement)
    VOZUR_FUSED_HANDLER(op_accumulate_element, FusedAccumulateElement)
    VOZUR_FUSED_HANDLER(op_step_compare, FusedStepCompare)
    VOZUR_FUSED_HANDLER(op_store_element_step, FusedStoreElementStep)
    VOZUR_FUSED_HANDLER(op_accumulate_element_step, FusedAccumulateElementStep)
    VOZUR_FUSED_HANDLER(op_call_ref_enter, FusedCallRefEnter)
    VOZUR_FUSED_HANDLER(op_result_leave_return, FusedResultLeaveReturn)
#undef VOZUR_FUSED_HANDLER
#undef VOZUR_FINISH
#undef VOZUR_DISPATCH
#else
    for (bool far = true;;) {
        if (far && DebuggerAttached()) {
            SaveRegisters(r);
            return kNext;
        }
        VOZUR_BUDGET()
        uint8_t op = !far || static_cast<uint32_t>(r.pc) < m.codeBytes ? r.ops[r.pc] : kOpBad;
        int s = kFar;
        if (op == kOpBad) return FatalAt(r, kErrBadCode);
        if (op >= kOpNumbers) op = r.code[r.pc]; // a built-in's or a fused sequence's verdict
        if (op == kOpFar) {
            s = Execute<false>(r, r.code[r.pc], r.code + r.pc, mode);
            if (s == kGo) s = kFar;
        } else {
            s = Execute<false>(r, op, r.code + r.pc, mode);
        }
        if (s >= 0) return s;
        far = s == kFar;
    }
#endif
#undef VOZUR_BUDGET
}

// ---- program start ----

struct ImageLayout {
    uint32_t code, codeEnd;
    uint32_t constants, constantsEnd;
    uint32_t variables, variableBytes;
    int32_t stackCap;
};

uint32_t HeaderWord(const uint8_t* image, int at) {
    return Read<uint32_t>(image + at);
}

// The code and constant areas must lie below the variable area: everything from there on is written by
// the program (globals and stack), everything below it is never written.
bool ReadLayout(const uint8_t* image, uint32_t imageBytes, ImageLayout* layout) {
    if (imageBytes < kImageHeaderBytes) return false;
    ImageLayout l{};
    l.code = HeaderWord(image, kImageCodeOffsetAt);
    l.constants = HeaderWord(image, kImageConstOffsetAt);
    l.variables = HeaderWord(image, kImageVarOffsetAt);
    l.variableBytes = HeaderWord(image, kImageVarSizeAt);
    if (l.variables > imageBytes || l.variableBytes > imageBytes - l.variables) return false;
    if (l.variableBytes % sizeof(Value) != 0) return false;
    if (l.code >= l.variables || l.constants > l.variables) return false;
    if (reinterpret_cast<uintptr_t>(image + l.variables) % alignof(Value) != 0) return false;
    l.codeEnd = l.constants > l.code ? l.constants : l.variables;
    l.constantsEnd = l.code > l.constants ? l.code : l.variables;
    uint32_t cells = (imageBytes - l.variables) / sizeof(Value);
    l.stackCap = cells < kMaxStackCells ? static_cast<int32_t>(cells) : kMaxStackCells;
    if (l.variableBytes / sizeof(Value) > static_cast<uint32_t>(l.stackCap)) return false;
    *layout = l;
    return true;
}

// The initial globals are taken as they are, so they may only hold what owns nothing and points nowhere
// unchecked: False, True, numbers, constant texts inside the constants, and function references.
bool GlobalIsSafe(const Value* v) {
    switch (v->type) {
    case VT_FALSE:
    case VT_TRUE:
    case VT_NUMBER:
    case VT_FUNCREF: return true;
    case VT_STRING: {
        int16_t length = ValueLow16(v);
        if (length >= 0) return length == 0;
        int64_t nul = int64_t{v->w1} - length;
        return v->w1 >= 0 && -length <= kTextMax && nul < int64_t{m.constTextBytes} &&
               m.constBase[nul] == '\0';
    }
    default: return false;
    }
}

void SetNumberZero(Value* v) {
    *v = Value{};
    ValueSetInt(v, 0);
}

} // namespace

// ---- entries ----

namespace {
ErrorLoopObserver gErrorLoopObserver = nullptr;
}

void SetErrorLoopObserver(ErrorLoopObserver observer) {
    gErrorLoopObserver = observer;
}

void RaiseError(int code) {
    if (m.errorPending != 0 && m.handler == 0 && gErrorLoopObserver) [[unlikely]]
        gErrorLoopObserver(gErrorRecord.code, gErrorRecord.pc, code, m.pc);
    RecordOnce(code);
    m.pc = m.handler;
}

void FatalError(int code) {
    Record(code);
    m.errorPending = code;
    m.exitCode = kResultFatal;
}

const char* LoadName() {
    return gLoadName;
}

int InitMachine(uint8_t* image, uint32_t imageBytes) {
    m.ready = false;
    ImageLayout layout{};
    if (!ReadLayout(image, imageBytes, &layout)) return 3;
    m.pc = 0;
    m.codeBase = image + layout.code;
    m.codeBytes = layout.codeEnd - layout.code;
    m.constBase = reinterpret_cast<const char*>(image + layout.constants);
    m.constBytes = layout.constantsEnd - layout.constants;
    m.constTextBytes = layout.variables - layout.constants;
    SetConstantBase(m.constBase);
    CheckCode();
    m.stack = reinterpret_cast<Value*>(image + layout.variables);
    auto globals = static_cast<int16_t>(layout.variableBytes / sizeof(Value));
    m.stackCap = static_cast<int16_t>(layout.stackCap);
    m.base = m.sp = m.spMax = static_cast<int16_t>(globals - 1);
    for (int i = 0; i < globals; ++i)
        if (!GlobalIsSafe(&m.stack[i])) return 3;
    // The stack's cells are cleared as the run first reaches them (see ReachedUpTo).
    // The heap was laid out anew before this start: whatever these cells held is gone, not released.
    for (Value& arg : m.args)
        arg = Value{};
    m.fp = 0;
    m.withDepth = -1;
    m.callDepth = 0;
    m.exitCode = 0;
    m.watchReported = false;
    gErrorRecord = ErrorRecord{};
    Registers r{};
    LoadRegisters(r);
    if (!PushCallFrame(r, false, kTopLevelHandler, kTopLevelReturn, -1)) {
        FatalAt(r, kErrStackOverflow);
        return 3;
    }
    SaveRegisters(r);
    m.handler = 0;
    m.errorPending = 0;
    m.exitCode = 0;
    m.result = Value{};
    SetNumberZero(ErrorInf1());
    SetNumberZero(ErrorInf2());
    SetNumberZero(ErrorInf3());
    gErrorRecord = ErrorRecord{};
    gIndexed = Value{};
    if (ValueNewArray(&gIndexed, kIndexedProperties) != 0) return 3;
    m.ready = true;
    return 0;
}

namespace {

bool HeaderIsValid(const uint8_t* image, uint32_t imageBytes, int* failure) {
    if (imageBytes < 4 || image[0] != kImageMagic0 || image[1] != kImageMagic1) {
        *failure = -1;
        return false;
    }
    if (Read<int16_t>(image + kImageVersionAt) != kImageVersion) {
        *failure = -2;
        return false;
    }
    return true;
}

void CopyToContext(Value* cell, const Value* value) {
    *cell = Value{}; // the context's cells own nothing across runs
    // On a full heap the cell stays False, which is what the next run then sees.
    (void)ValueCopy(cell, value);
}

void ReportOutcome(RunContext* ctx, int result) {
    switch (result) {
    case kResultEnded:
        ctx->out.error.errorRecord = &gErrorRecord;
        ctx->out.error.traceCount = &gErrorRecord.traceCount;
        break;
    case kResultFatal: ctx->out.error.errorRecord = &gErrorRecord; break;
    case kResultLoad:
        std::memcpy(ctx->out.fileName, gLoadName, sizeof ctx->out.fileName);
        for (int i = 0; i < 4; ++i)
            CopyToContext(&ctx->loadArgs[i], &m.args[i]);
        break;
    case kResultLoadSB3:
    case kResultLoadAPP: std::memcpy(ctx->out.fileName, gLoadName, sizeof ctx->out.fileName); break;
    default: break;
    }
}

void PublishRegisters(RunContext* ctx) {
    ctx->pc = &m.pc;
    ctx->resultRegister = &m.result;
    ctx->errorInf1 = ErrorInf1();
    ctx->errorInf2 = ErrorInf2();
    ctx->errorInf3 = ErrorInf3();
    ctx->sp = &m.sp;
    ctx->fp = &m.fp;
    ctx->handler = &m.handler;
    ctx->errorPending = &m.errorPending;
    ctx->stack = m.stack;
    ctx->stackCapacity = m.stackCap;
}

} // namespace

int RunProgram(uint8_t* image, uint32_t imageBytes, RunContext* ctx) {
    if (ctx->mode != kRunModeContinue && ctx->mode != kRunModeHalt) {
        int failure = 0;
        if (!HeaderIsValid(image, imageBytes, &failure)) return failure;
        if (InitMachine(image, imageBytes) != 0) return -3;
    } else if (!m.ready && ctx->mode != kRunModeHalt) {
        return -3; // nothing to continue
    }
    for (int i = 0; i < 4; ++i)
        (void)ValueCopy(&m.args[i], &ctx->startArgs[i]); // on a full heap the argument starts as False
    m.callDepth = 0;
    DebugClearStepTarget();
    if (DebuggerAttached()) {
        if (DebugStepDepth() != kNoStepDepth) DebugRequestBreak(kBreakStep);
        DebugProgramStart();
    }
    // Published before the run too, so that a front end stopping a run that never ends (a time
    // limit) can say where it was.
    PublishRegisters(ctx);
    int result = Interpret(ctx->mode);
    ctx->result = result;
    ReportOutcome(ctx, result);
    PublishRegisters(ctx);
    if (DebuggerAttachedAndRunning() && (result == kResultEnded || result == kResultFatal)) {
        if (m.errorPending != 0) {
            DebugProgramEnded(gErrorRecord.pc, gErrorRecord.code);
        } else {
            DebugProgramEnded(m.pc, 0);
            ctx->result = kResultHalt;
        }
    }
    return 0;
}

#ifdef VOZUR_INSTRUCTION_BUDGET
int64_t gInstructionBudget = INT64_MAX;
#endif

int Interpret(int mode) {
    m.exitCode = 0;
    const bool singleStep = mode == 1 || mode == 2;
    for (;;) {
        if (m.exitCode != 0) return m.exitCode;
        if (m.sp > m.spMax) m.spMax = m.sp;
        if (DebuggerAttached()) [[unlikely]] {
            if (int r = ServeDebugger(); r != kNext) return r;
        } else if (!singleStep && mode != 4) [[likely]] {
            if (int r = RunUnattended(mode); r != kNext) return r;
            continue;
        }
        if (mode == 4) [[unlikely]] {
            DebugSendHalt();
            m.exitCode = 65535;
            return kResultHalt;
        }
        if (int r = Step(mode); r != kNext) return r;
        if (singleStep) return kResultStep;
    }
}

// Every script function that native code calls runs a nested interpreter on the C++ stack. The value
// stack alone would let a script nest thousands of them (a user object whose function calls itself
// through Exec), more than the C++ stack holds in every build; nesting beyond this is a stack
// overflow like the value stack's own.
constexpr int kMaxNestedCalls = 500;
int gNestedCalls = 0;

int CallScriptFunction(const Value* funcRef, Value* out) {
    // Only a function reference names code to run; anything else would send pc anywhere.
    if (funcRef->type != VT_FUNCREF) return kErrFuncRef;
    if (gNestedCalls >= kMaxNestedCalls) return Fatal(kErrStackOverflow);
    int32_t target = funcRef->w1;
    int32_t savedPc = m.pc;
    int32_t savedHandler = m.handler;
    Registers r{};
    LoadRegisters(r);
    if (!PushCallFrame(r, false, kNestedReturn, kNestedReturn, m.withDepth))
        return FatalAt(r, kErrStackOverflow);
    SaveRegisters(r);
    m.pc = target;
    int result = 0;
    {
        // Counted down however the nested run is left (a front end may end it by unwinding).
        struct Nesting {
            Nesting() { ++gNestedCalls; }
            ~Nesting() { --gNestedCalls; }
        } nesting;
        result = Interpret(3);
    }
    m.pc = savedPc;
    m.handler = savedHandler;
    if (result != kResultNestedReturn) return result;
    if (int code = ValueMove(out, &m.result); code != 0) {
        RaiseError(code);
        return code;
    }
    return m.errorPending;
}

int CallScriptFunction1(const Value* funcRef, Value* out, const Value* arg) {
    if (funcRef->type != VT_FUNCREF || ValueLow16(funcRef) != 1) return kErrFuncRef;
    Value* cell = Push();
    if (cell == nullptr) return kResultFatal;
    if (int code = ValueCopy(cell, arg); code != 0) {
        PopUnchecked(1);
        return code;
    }
    return CallScriptFunction(funcRef, out);
}

int SystemGetProperty(int property, Value* out) {
    switch (property) {
    case kPropArg1:
    case kPropArg1 + 1:
    case kPropArg1 + 2:
    case kPropArg4: return ValueCopy(out, &m.args[property - kPropArg1]);
    case kPropError: return ValueSetInt(out, gErrorRecord.code);
    case kPropErrorInf1: return ValueCopy(out, ErrorInf1());
    case kPropErrorInf2: return ValueCopy(out, ErrorInf2());
    case kPropErrorInf3: return ValueCopy(out, ErrorInf3());
    case kPropVersion: return ValueSetInt(out, kImageVersion);
    case kPropStackRes: return ValueSetInt(out, (m.stackCap - m.sp) * int32_t{sizeof(Value)});
    case kPropHeapRes: return ValueSetDouble(out, RtHeapFree());
    case kPropMinStackRes: return ValueSetInt(out, (m.stackCap - m.spMax) * int32_t{sizeof(Value)});
    case kPropMinHeapRes: return ValueSetDouble(out, RtHeapMinFree());
    default: return -1;
    }
}
