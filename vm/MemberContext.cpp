/*
 * Storage for the member context, starting with both member indexes at -1 and an empty tag.
 */
#include "vm/MemberContext.h"

int16_t currentClass = 0;
int16_t currentClassId = 0;
int32_t currentMethod = -1;
int32_t currentProperty = -1;
char currentTag[kTagMax + 1] = {};
