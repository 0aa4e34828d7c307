// The class registry: class index and member number to the class's native handlers, and each
// class's base for run-time error numbers.
#pragma once
#include "vm/Value.h"

#include <cstdint>

// The three handlers of a class. Each returns 0, a run-time error number (normally what
// ReportError answered with raise = 1), or -1 for a member it does not know.
using GetHandler = int (*)(int32_t property, Value* out);
using SetHandler = int (*)(int32_t property, const Value* in);
// a1 is the argument found on top of the stack; arguments the call does not supply are null.
// The result cell starts as False; what the handler leaves there is the script's result.
using MethodHandler = int (*)(int32_t method, Value* result, Value* a1, Value* a2, Value* a3, Value* a4,
                              Value* a5, Value* a6);

struct ClassRow {
    uint16_t index;   // class index used by compiled code
    uint16_t classId; // 101 and up
    GetHandler get;
    SetHandler set;
    MethodHandler method; // null: the class has no methods
};

struct ErrorBaseRow {
    uint16_t index;
    uint16_t errBase;
    uint16_t propertyCount;
    uint16_t methodCount;
};

// Both registries and both base tables end with a row whose index is kEndOfTable.
constexpr uint16_t kEndOfTable = 0xFFFF;
extern const ClassRow kStaticRegistry[];
extern const ClassRow kInstanceRegistry[];
extern const ErrorBaseRow kStaticErrorBases[];
extern const ErrorBaseRow kInstanceErrorBases[];

// Handlers of classes whose own unit is not built yet: every member answers -1.
int NotBuiltGet(int32_t property, Value* out);
int NotBuiltSet(int32_t property, const Value* in);
int NotBuiltMethod(int32_t method, Value* result, Value* a1, Value* a2, Value* a3, Value* a4, Value* a5,
                   Value* a6);
// Handlers that accept every member and do nothing (ZGN, and the property side of the classes
// that only have methods).
int DoNothingGet(int32_t property, Value* out);
int DoNothingSet(int32_t property, const Value* in);
int DoNothingMethod(int32_t method, Value* result, Value* a1, Value* a2, Value* a3, Value* a4, Value* a5,
                    Value* a6);

// The dispatch routines the interpreter calls. Results: 0, a run-time error number, or -1 for a
// class that is not registered.
int GetStaticProperty(int classIndex, int property, Value* out);
int SetStaticProperty(int classIndex, int property, Value* in);
// args[0] is the argument found on top of the stack; arguments not supplied are null (args itself
// may be null when there are none).
int CallStaticMethod(int classIndex, int method, Value* result, Value* const args[6]);
int GetInstanceProperty(int classIndex, int property, Value* object, Value* out);
int SetInstanceProperty(int classIndex, int property, Value* object, Value* in);
int CallInstanceMethod(int classIndex, int method, Value* object, Value* result, Value* const args[6]);

// Tests only: a row consulted before the constant registry of its kind, so that routing can be
// checked with a handler of the test's own. Null removes it. Never set in a run.
void SetRegistryOverrideForTests(bool instance, const ClassRow* row);
