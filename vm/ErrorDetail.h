// The error detail block the script reads as System.errorInf1 .. errorInf3: the result code and
// the context of the last report, and a third value that only program start sets.
#pragma once
#include "vm/Value.h"

Value* ErrorInf1();
Value* ErrorInf2();
Value* ErrorInf3();
// All three become the number 0, releasing what they held (so the heap they were made in must still
// be the current one; program start overwrites them instead).
void ResetErrorDetail();
