// The class registry's dispatch routines: class index and member number to the class's handler.
// Results: 0, a run-time error number, or -1 for a class that is not registered.
#pragma once
#include "vm/Value.h"

#include <cstdint>

int GetStaticProperty(int classIndex, int property, Value* out);
int SetStaticProperty(int classIndex, int property, Value* in);
// args[0] is the argument found on top of the stack; arguments not supplied are null.
int CallStaticMethod(int classIndex, int method, Value* result, Value* const args[6]);
int GetInstanceProperty(int classIndex, int property, Value* object, Value* out);
int SetInstanceProperty(int classIndex, int property, Value* object, Value* in);
int CallInstanceMethod(int classIndex, int method, Value* object, Value* result, Value* const args[6]);
