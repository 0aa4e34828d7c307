// System: the machine's own object. The interpreter serves its members itself (the host's start
// arguments, the error detail, resource figures, the load methods), so the binding is not registered;
// it is here so that the tools name its members like every other class's.
#include "vm/SystemClass.h"
#include "vm/ClassBinding.h"

namespace {

// System (static 0): its members belong to the interpreter and the host. Methods 1 and 2 (debug
// output, a constant 0) have no script names.
constexpr Member kSystemProperties[] = {
    ReadOnlyProperty(kPropArg1, "arg1"),
    ReadOnlyProperty(kPropArg2, "arg2"),
    ReadOnlyProperty(kPropArg3, "arg3"),
    ReadOnlyProperty(kPropArg4, "arg4"),
    ReadOnlyProperty(kPropError, "error"),
    ReadOnlyProperty(kPropErrorInf1, "errorInf1"),
    ReadOnlyProperty(kPropErrorInf2, "errorInf2"),
    ReadOnlyProperty(kPropErrorInf3, "errorInf3"),
    ReadOnlyProperty(kPropVersion, "version"),
    ReadOnlyProperty(kPropStackRes, "stack_res"),
    ReadOnlyProperty(kPropHeapRes, "heap_res"),
    ReadOnlyProperty(kPropMinStackRes, "min_stack_res"),
    ReadOnlyProperty(kPropMinHeapRes, "min_heap_res"),
};
constexpr Member kSystemMethods[] = {
    Method(kSystemLoad, "Load", 5),
    Method(kSystemLoadSB3, "LoadSB3", 1),
    Method(kSystemLoadAPP, "LoadAPP", 1),
};

} // namespace

extern const ClassBinding kSystemClass = BindClass(ClassOf::System, kSystemProperties, kSystemMethods);
