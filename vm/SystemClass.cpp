// System: the machine's own object. The interpreter serves its members itself (the host's start
// arguments, the error detail, resource figures, the load methods), so the binding is not registered;
// it is here so that the tools name its members like every other class's.
#include "vm/SystemClass.h"
#include "vm/ClassBinding.h"

namespace {

// System (static 0): its members belong to the interpreter and the host. Methods 1 and 2 (debug
// output, a constant 0) have no script names.
constexpr Member kSystemProperties[] = {
    ReadOnlyProperty(kPropArg1, "arg1")
        .Doc("any value", "The first start argument of the module (System.Load passes four)."),
    ReadOnlyProperty(kPropArg2, "arg2").Doc("any value", "The second start argument."),
    ReadOnlyProperty(kPropArg3, "arg3").Doc("any value", "The third start argument."),
    ReadOnlyProperty(kPropArg4, "arg4").Doc("any value", "The fourth start argument."),
    ReadOnlyProperty(kPropError, "error")
        .Doc("number", "The number of the pending run-time error, 0 when none."),
    ReadOnlyProperty(kPropErrorInf1, "errorInf1").Doc("number", "The code the last failing member reported."),
    ReadOnlyProperty(kPropErrorInf2, "errorInf2")
        .Doc("text", "Where it failed: \"Class:member\" or a platform function's name."),
    ReadOnlyProperty(kPropErrorInf3, "errorInf3").Doc("number", "0 at program start."),
    ReadOnlyProperty(kPropVersion, "version").Doc("number", "768, the image version the machine runs."),
    ReadOnlyProperty(kPropStackRes, "stack_res").Doc("number", "Free stack space in bytes."),
    ReadOnlyProperty(kPropHeapRes, "heap_res").Doc("number", "Free runtime heap in bytes."),
    ReadOnlyProperty(kPropMinStackRes, "min_stack_res")
        .Doc("number", "The least free stack space seen, in bytes."),
    ReadOnlyProperty(kPropMinHeapRes, "min_heap_res").Doc("number", "The least free heap seen, in bytes."),
};
constexpr Member kSystemMethods[] = {
    Method(kSystemLoad, "Load", 5)
        .Doc("module, arg1, arg2, arg3, arg4", "does not return",
             "Ends this module and starts the named module of the program file, handing it the four "
             "arguments (System.arg1 to arg4)."),
    Method(kSystemLoadSB3, "LoadSB3", 1)
        .Doc("file", "does not return", "Ends this program and starts another program file."),
    Method(kSystemLoadAPP, "LoadAPP", 1)
        .Doc("file", "does not return", "Ends this program and starts another application."),
};

} // namespace

extern const ClassBinding kSystemClass = BindClass(ClassOf::System, kSystemProperties, kSystemMethods);
