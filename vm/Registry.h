// The class registry: class index and member number to the member's handlers, through the bindings
// of one installed class table, and the six dispatch routines the interpreter calls.
#pragma once
#include "vm/ClassBinding.h"
#include "vm/Value.h"

#include <span>

// The class indexes (kStaticClassSlots, kInstanceClassSlots) come from the class list (vm/ClassList.h).
// The largest member numbers a binding may list (the widgets have 67 properties, Handy 31 methods).
constexpr int kMaxClassProperties = 128;
constexpr int kMaxClassMethods = 64;

// Every class the machine knows, by kind; entry i is the class with index i, or null.
struct ClassTable {
    std::span<const ClassBinding* const> statics;
    std::span<const ClassBinding* const> instances;
};

// Makes table the one the dispatcher serves, after checking every binding: indexes that fit and match
// their position, members of the right kind, numbers unique and within the class's counts. On a
// fault nothing is installed; the answer names it (null when all is well).
[[nodiscard]] const char* InstallClassTable(const ClassTable& table);
// The installed table (empty before the first installation).
const ClassTable& InstalledClassTable();

// A class of the installed table by index; null when there is none.
const ClassBinding* StaticClass(int classIndex);
const ClassBinding* InstanceClass(int classIndex);
// A member of a class by number, found by dense lookup; null when the class does not list it.
const Member* ClassProperty(const ClassBinding& cls, int property);
const Member* ClassMethod(const ClassBinding& cls, int method);

// The dispatch routines the interpreter calls. Results: 0, a run-time error number, or -1 for a class
// that is not registered or a member that is not served. Method arguments come in script order
// (args[0] was on top of the stack).
[[nodiscard]] int GetStaticProperty(int classIndex, int property, Value* out);
[[nodiscard]] int SetStaticProperty(int classIndex, int property, Value* in);
[[nodiscard]] int CallStaticMethod(int classIndex, int method, Value* result, std::span<Value* const> args);
[[nodiscard]] int GetInstanceProperty(int classIndex, int property, Value* object, Value* out);
[[nodiscard]] int SetInstanceProperty(int classIndex, int property, Value* object, Value* in);
[[nodiscard]] int CallInstanceMethod(int classIndex, int method, Value* object, Value* result,
                                     std::span<Value* const> args);
