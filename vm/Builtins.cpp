#include "vm/Builtins.h"

// Numbers are assigned as their operators land.
int EvalBuiltin1(int, Value*, const Value*) { return 67; }
int EvalBuiltin2(int, Value*, const Value*, const Value*) { return 68; }
int EvalBuiltin3(int, Value*, const Value*, const Value*, const Value*) { return 69; }
