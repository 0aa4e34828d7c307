// How a script class is bound to native code. Each class unit exports one constant ClassBinding: what
// the class is (static or instance, its index, identifier and error base), and one list of its
// members, each with its number, script name, access and argument count, and the handlers that serve
// it. The dispatcher, the error numbers and the tools' member names all come from these lists, so
// nothing has to be kept in step by hand.
#pragma once
#include "vm/ClassList.h"
#include "vm/Value.h"

#include <cstdint>
#include <span>
#include <string_view>

class MemberCall;

// A member handler returns 0, a run-time error number (normally what call.Fail answered), or -1 for
// a failed runtime check. The call object carries everything else.
using MemberHandler = int (*)(MemberCall& call);

enum class MemberKind : uint8_t { Property, Method };

struct Member {
    MemberKind kind;
    int16_t index;     // the number compiled programs use
    const char* name;  // script name; null where programs only ever use the number
    bool readOnly;     // properties: scripts only read it (what a write does is the class's own rule)
    int8_t argCount;   // methods: the script's argument count (the full count where some are optional)
    MemberHandler get; // a property's read, or the method itself; null: not built (-1)
    MemberHandler set; // a property's write; null: the write answers -1
    // What the class reference (docs/classes/, written by tools/docgen) says of the member, given
    // beside its row with Doc(...) so that it is read and changed together with the member.
    const char* args =
        nullptr; // methods: the arguments in script order, "[name]" for one a script may leave out
    const char* value = nullptr;   // properties: the value read or written; methods: what the call answers
    const char* meaning = nullptr; // one or two sentences: what the member is for, units and keywords
    // Listed by the terminal but without behaviour there: every use answers -1 as an unbuilt member
    // does, yet nothing is left to build, so the tools do not call it unbuilt.
    bool inert = false;

    // A property's value and meaning.
    constexpr Member Doc(const char* valueText, const char* meaningText) const {
        Member m = *this;
        m.value = valueText;
        m.meaning = meaningText;
        return m;
    }
    // A member the terminal lists without behaviour (no handler: every use raises -1).
    constexpr Member Inert() const {
        Member m = *this;
        m.inert = true;
        m.meaning = "Has no behaviour on the terminal: every use raises error -1.";
        return m;
    }
    // A method's arguments, result and meaning.
    constexpr Member Doc(const char* argsText, const char* resultText, const char* meaningText) const {
        Member m = *this;
        m.args = argsText;
        m.value = resultText;
        m.meaning = meaningText;
        return m;
    }
};

constexpr Member Property(int16_t index, const char* name, MemberHandler get = nullptr,
                          MemberHandler set = nullptr) {
    return {MemberKind::Property, index, name, false, -1, get, set};
}
constexpr Member ReadOnlyProperty(int16_t index, const char* name, MemberHandler get = nullptr,
                                  MemberHandler set = nullptr) {
    return {MemberKind::Property, index, name, true, -1, get, set};
}
constexpr Member Method(int16_t index, const char* name, int8_t argCount, MemberHandler call = nullptr) {
    return {MemberKind::Method, index, name, false, argCount, call, nullptr};
}

// What a member number that is not in the list answers: -1, as a handler does for a number it does not
// know, or 0 for the classes whose handlers accept every member and do nothing.
enum class Unlisted : uint8_t { Unknown, Accepted };

// What a class does around the application's runs, walked by the host over the class table in
// class-list order. Each is optional; a family may give them on one of its classes only.
struct ClassLifecycle {
    // The very first application start after power-on, before `start`.
    void (*firstStart)() = nullptr;
    // Every application start: the objects as their Initialize methods leave them.
    void (*start)() = nullptr;
    // Before every module runs (each start and each System.Load): what the old module's heap held
    // (handler values, timers) is dropped, not released.
    void (*programStart)() = nullptr;
    // After System.Load switched modules: what belonged to the old module's run is let go.
    void (*load)() = nullptr;
    // Before the heap is laid out again: values the class keeps outside the heap are released.
    void (*releaseHeapValues)() = nullptr;
    // The class may hold a file open (the platform lets one handle at a time hold a file): lets it go
    // when it holds `name` (any file when null) and answers true. ReleaseHeldFile asks the classes in
    // class-list order and stops at the first that let one go.
    bool (*releaseFile)(const char* name) = nullptr;
};

// How the delivery loop reaches a class's event handlers. The rows themselves are the event table's
// (runtime/Events.h): a class takes the rows that carry its table name; a row's slot is the index of
// the handler, read and written by script as property firstProperty + slot.
struct ClassEvents {
    const char* tableName; // the class name in the event table ("Widget" for every widget class)
    int16_t firstProperty; // the handler property of slot 0
    // The class's own handler values by slot, for classes with one handler per slot. Dropped at each
    // program start (the heap they lived in is gone).
    std::span<Value> handlers = {};
    // Optional hooks, each null for the common case:
    // The handler for a slot and sender when the handlers live elsewhere (per timer, per widget);
    // null answers: no handler, the event goes by.
    Value* (*findHandler)(int slot, int subParam) = nullptr;
    // Whether the class's row takes an event of its group at all (a network row only once its
    // handler was assigned). Null: it does.
    bool (*accepts)(int slot) = nullptr;
    // The handler's one argument. Null: the sender as a number.
    int (*argument)(int slot, int subParam, Value* arg) = nullptr;
    // Just before a set handler is called: answers whether it is (the key mask); the reader reads its
    // result into the object here.
    bool (*beforeDelivery)(int evId, int subParam, bool drain) = nullptr;
    // After the event was handled, whether or not a handler ran.
    void (*afterDelivery)(int evId, int subParam) = nullptr;
    // Event.Throw's sender given as text, for a group whose senders have names (widgets); 0 when none.
    int (*senderByName)(const char* name, int length) = nullptr;
};

struct ClassBinding {
    ClassKind kind;
    int16_t index;   // class index used by compiled code (static and instance are separate spaces)
    int16_t classId; // 101 and up, recorded in the member context; 0 for classes without one
    int32_t errBase; // base of the class's run-time error numbers; kNoErrorBase when it has none
    int16_t propertyCount;
    int16_t methodCount;
    const char* name;
    // Registered classes are reached through the dispatcher. The others (System, which the
    // interpreter serves itself, and two numbers that name no class on the terminal) exist only so
    // the tools can name their members; every access to them answers -1.
    bool registered;
    std::span<const Member> properties;
    std::span<const Member> methods;
    Unlisted unlistedProperties = Unlisted::Unknown;
    Unlisted unlistedMethods = Unlisted::Unknown;
    ClassLifecycle lifecycle = {};
    const ClassEvents* events = nullptr;
};

// What a binding may add to its identity and member lists.
struct ClassOptions {
    Unlisted unlistedProperties = Unlisted::Unknown;
    Unlisted unlistedMethods = Unlisted::Unknown;
    // The member counts, where the terminal gives a class more numbers than its lists hold (a class
    // that accepts every member, or one whose members are not built yet). -1: from the list.
    int16_t propertyCount = -1;
    int16_t methodCount = -1;
    ClassLifecycle lifecycle = {};
    const ClassEvents* events = nullptr;
};

// A list's member count: one past its highest number (its size, for a list without gaps).
constexpr int16_t MemberCount(std::span<const Member> members) {
    int16_t count = 0;
    for (const Member& m : members)
        if (m.index + 1 > count) count = static_cast<int16_t>(m.index + 1);
    return count;
}

// A class's binding: its identity from the class list, its counts from its member lists.
//     extern const ClassBinding kLedClass = BindClass(ClassOf::Led, kLedProperties, kLedMethods,
//                                                     {.lifecycle = {.start = ResetSignals}});
constexpr ClassBinding BindClass(ClassOf which, std::span<const Member> properties,
                                 std::span<const Member> methods, const ClassOptions& options = {}) {
    const ClassIdentity& id = Identity(which);
    return ClassBinding{
        id.kind,
        id.index,
        id.classId,
        id.errBase,
        options.propertyCount >= 0 ? options.propertyCount : MemberCount(properties),
        options.methodCount >= 0 ? options.methodCount : MemberCount(methods),
        id.name,
        id.registered,
        properties,
        methods,
        options.unlistedProperties,
        options.unlistedMethods,
        options.lifecycle,
        options.events,
    };
}

// The run-time error number a failing member raises: the class's error base plus the property index,
// or plus 50 and the method index, cut to a signed 16-bit number as the machine records it (so the
// widget classes with bases from 33000 up raise negative numbers). -1 for a class without a base.
constexpr int MemberErrorNumber(const ClassBinding& cls, MemberKind kind, int index) {
    if (!cls.registered || cls.errBase == kNoErrorBase) return -1;
    // Unsigned arithmetic: the sum is cut to 16 bits anyway, and must not overflow on the way.
    uint32_t number = static_cast<uint32_t>(cls.errBase) + (kind == MemberKind::Method ? 50u : 0u) +
                      static_cast<uint32_t>(index);
    return static_cast<int16_t>(static_cast<uint16_t>(number));
}

// Member handlers for event properties: the handler value of slot (property - firstProperty) in the
// class's `events.handlers`, copied both ways.
int GetEventHandler(MemberCall& call);
int SetEventHandler(MemberCall& call);

// A converted argument, or the failure the handler returns: the helpers of MemberCall below report
// the failure as they find it, so a handler only passes it on.
//     auto count = call.Int(0);
//     if (!count) return count.Failure();
//     ... *count ...
template <class T> class Checked {
  public:
    Checked(T value) : value_(value) {}
    static Checked Failed(int failure) {
        Checked c{T{}};
        c.failure_ = failure;
        return c;
    }
    explicit operator bool() const { return failure_ == 0; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }
    // The run-time error number the failure was reported as: what the handler returns.
    int Failure() const { return failure_; }

  private:
    T value_;
    int failure_ = 0;
};

// One property access or method call, as the dispatcher hands it to a member handler.
class MemberCall {
  public:
    MemberCall(const ClassBinding& cls, int member, Value* cell, std::span<Value* const> args,
               const char* memberName = nullptr)
        : class_(cls), member_(member), memberName_(memberName), cell_(cell), args_(args) {}

    const ClassBinding& Class() const { return class_; }
    int Index() const { return member_; } // the property or method number
    bool IsInstance() const { return class_.kind == ClassKind::Instance; }
    // The object's tag text (instance classes; empty for static ones), NUL-terminated, at most 256
    // bytes, valid during the call.
    const char* Tag() const;

    // Property reads and method calls: the cell the result goes into. It starts as False; what the
    // handler leaves there becomes the script's value.
    Value* Result() const { return cell_; }
    // Property writes: the value assigned (also argument 0).
    const Value* Assigned() const { return args_.empty() ? nullptr : args_[0]; }
    // Method arguments in script order: Arg(0) is the first, the one on top of the stack. An argument
    // the call does not supply is null.
    int ArgCount() const { return static_cast<int>(args_.size()); }
    Value* Arg(int i) const { return i >= 0 && i < ArgCount() ? args_[i] : nullptr; }
    std::span<Value* const> Args() const { return args_; }
    bool Given(int i) const { return Arg(i) != nullptr; }

    // ---- arguments, converted and checked ----
    // Each reports a failure under the call's context (below) and answers it as Failure(). A
    // property write reads its assigned value as argument 0.
    // Argument i as a 32-bit integer or a double (the machine's conversions): code 3 or 7 on failure.
    Checked<int32_t> Int(int i);
    Checked<double> Double(int i);
    // Argument i as text, NUL-terminated at data()[size()]: code 3 for a value that has no text (and
    // for an argument not given), 14 for a number that cannot be printed. Numbers are formatted into
    // space of this call's own, one buffer per argument, so converting one argument never overwrites
    // another; the text is valid during the call.
    Checked<std::string_view> Text(int i);
    // Truth as scripts see it: everything but False; an argument not given is False. Never fails.
    bool Bool(int i) const;
    // The same for an argument the script may leave out: `fallback` when it is not given.
    Checked<int32_t> OptionalInt(int i, int32_t fallback);
    Checked<double> OptionalDouble(int i, double fallback);
    Checked<std::string_view> OptionalText(int i, std::string_view fallback);
    bool OptionalBool(int i, bool fallback) const { return Given(i) ? Bool(i) : fallback; }
    // The same conversions reporting nothing, for members whose failure is not the conversion's own
    // report: Failure() is the bare conversion code (3, 7 or 14), which the handler returns as it is
    // (the machine raises it with no detail of the class) or tests before deciding what to report.
    Checked<int32_t> TryInt(int i) const;
    Checked<double> TryDouble(int i) const;
    Checked<std::string_view> TryText(int i);

    // ---- failures: the one error API of handlers ----
    // The detail's context: "Class:member" from the binding (the class's name and the member's script
    // name) unless the handler set another, where the terminal spells it otherwise.
    const char* Context() const;
    void SetContext(const char* context) { context_ = context; }
    // Records the failure's detail (System.errorInf1/errorInf2) and answers the run-time error number
    // of this class and member (the error base plus the property, or plus 50 and the method), to be
    // returned by the handler.
    [[nodiscard]] int Fail(int code) const { return Fail(code, Context()); }
    [[nodiscard]] int Fail(int code, const char* context) const;
    // Records a detail without raising; answers 0.
    int Note(int code) const { return Note(code, Context()); }
    int Note(int code, const char* context) const;

  private:
    const ClassBinding& class_;
    int member_;
    const char* memberName_;
    Value* cell_;
    std::span<Value* const> args_;
    const char* context_ = nullptr;
    mutable char defaultContext_[64]; // formed on first use
    char space_[7][kValueTextMax];    // number texts of Text(), one per argument
};

// Reads the arguments of one call without reporting anything: for the members whose failure is not
// the conversion's own report (they answer the bare code, or probe an argument before deciding). The
// helpers of MemberCall above are the usual way. Texts are used where they lie; numbers and function
// references are formatted into this reader's own space, one buffer per argument.
class ArgReader {
  public:
    static constexpr int kMaxArgs = 7; // six method arguments, or the assigned value
    explicit ArgReader(const MemberCall& call) : call_(call) {}

    bool Given(int i) const { return call_.Arg(i) != nullptr; }
    // Argument i as text; text.data() is NUL-terminated. Code 3 for a value that has no text (and for
    // an argument that was not given), 14 for a number that cannot be printed.
    [[nodiscard]] int Text(int i, std::string_view* text);
    // Argument i as a 32-bit integer or a double (the machine's conversions): code 3 or 7 on failure.
    [[nodiscard]] int Int(int i, int32_t* out) const;
    [[nodiscard]] int Double(int i, double* out) const;
    // Truth as scripts see it: everything but False; an argument not given is False.
    bool Truthy(int i) const { return Given(i) && ValueTruthy(call_.Arg(i)); }

  private:
    const MemberCall& call_;
    char space_[kMaxArgs][kValueTextMax] = {};
};
