#include "vm/Registry.h"

// No class is registered yet: every member access fails as an unknown class does.
int GetStaticProperty(int, int, Value*) { return -1; }
int SetStaticProperty(int, int, Value*) { return -1; }
int CallStaticMethod(int, int, Value*, Value* const[6]) { return -1; }
int GetInstanceProperty(int, int, Value*, Value*) { return -1; }
int SetInstanceProperty(int, int, Value*, Value*) { return -1; }
int CallInstanceMethod(int, int, Value*, Value*, Value* const[6]) { return -1; }
