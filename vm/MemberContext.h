// The member context: which class and member the running handler serves. The dispatch routines
// write it immediately before every handler call; the report routines read it to name the failing
// member, and instance handlers find their object through currentTag.
#pragma once
#include <cstdint>

// The longest instance tag in bytes; a longer tag is refused before any handler runs.
constexpr int kTagMax = 256;

extern int16_t currentClass;    // static or instance class index
extern int16_t currentClassId;  // class identifier, 101 and up
extern int32_t currentMethod;   // method index, -1 during a property get or set
extern int32_t currentProperty; // property index, -1 during a method call
// The object's tag text during an instance call, NUL-terminated; empty for static calls.
extern char currentTag[kTagMax + 1];
