// The built-in operators and functions behind OP1, OP2 and OP3. Each evaluator takes the built-in
// number, the result cell and its operands (a is the deepest on the stack) and returns 0 or a
// run-time error number; an unassigned number gives 67, 68 or 69.
#pragma once
#include "vm/Value.h"

[[nodiscard]] int EvalBuiltin1(int number, Value* result, const Value* a);
[[nodiscard]] int EvalBuiltin2(int number, Value* result, const Value* a, const Value* b);
[[nodiscard]] int EvalBuiltin3(int number, Value* result, const Value* a, const Value* b, const Value* c);
