/*
 * Keeps the three error detail values in file-local storage, hands out their addresses, and resets
 * all three together.
 */
#include "vm/ErrorDetail.h"

#include <initializer_list>

namespace {
Value gInf1, gInf2, gInf3;
}

Value* ErrorInf1() {
    return &gInf1;
}
Value* ErrorInf2() {
    return &gInf2;
}
Value* ErrorInf3() {
    return &gInf3;
}

void ResetErrorDetail() {
    for (Value* v : {&gInf1, &gInf2, &gInf3}) {
        ValueRelease(v);
        ValueSetInt(v, 0);
    }
}
