// The error detail block the script reads as System.errorInf1 .. errorInf3: the result code and
// the context of the last report, and a third value that only program start sets.
#pragma once
#include "vm/Value.h"

Value* ErrorInf1();
Value* ErrorInf2();
Value* ErrorInf3();
// Program start: all three become the number 0.
void ResetErrorDetail();
