// How a script class is bound to native code. Each class unit exports one constant ClassBinding: what
// the class is (static or instance, its index, identifier and error base), and one list of its
// members, each with its number, script name, access and argument count, and the handlers that serve
// it. The dispatcher, the error numbers and the tools' member names all come from these lists, so
// nothing has to be kept in step by hand.
#pragma once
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

enum class ClassKind : uint8_t { Static, Instance };

// What a member number that is not in the list answers: -1, as a handler does for a number it does not
// know, or 0 for the classes whose handlers accept every member and do nothing.
enum class Unlisted : uint8_t { Unknown, Accepted };

constexpr int32_t kNoErrorBase = -1;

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
};

// One property access or method call, as the dispatcher hands it to a member handler.
class MemberCall {
  public:
    MemberCall(const ClassBinding& cls, int member, Value* cell, std::span<Value* const> args)
        : class_(cls), member_(member), cell_(cell), args_(args) {}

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

    // Records the failure's detail (System.errorInf1/errorInf2) and answers the run-time error number
    // of this class and member, to be returned by the handler.
    [[nodiscard]] int Fail(int code, const char* context) const;
    // Records a detail without raising; answers 0.
    int Note(int code, const char* context) const;

  private:
    const ClassBinding& class_;
    int member_;
    Value* cell_;
    std::span<Value* const> args_;
};

// Reads the arguments of one call. Texts are used where they lie; numbers and function references
// are formatted into this reader's own space, one buffer per argument, so that converting one
// argument never overwrites another, and nothing else (a nested call, another handler) can.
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
