#include "classes/ClassTable.h"

// Every binding, defined in its class's own unit as k<Name>Class.
#define VOZUR_DECLARE_BINDING(name, kind, index, classId, errBase, registered)                               \
    extern const ClassBinding k##name##Class;
VOZUR_CLASSES(VOZUR_DECLARE_BINDING)
#undef VOZUR_DECLARE_BINDING

// Instance index 0 names a test class that the terminal does not register; every access to it
// answers -1.
extern const ClassBinding ktagtestClass = BindClass(ClassOf::tagtest, {}, {});

namespace {

struct Tables {
    const ClassBinding* statics[kStaticClassSlots] = {};
    const ClassBinding* instances[kInstanceClassSlots] = {};
};

// Entry i of a kind is the class whose index is i.
Tables MakeTables() {
    Tables t;
    const ClassBinding* const all[] = {
#define VOZUR_BINDING_ADDRESS(name, kind, index, classId, errBase, registered) &k##name##Class,
        VOZUR_CLASSES(VOZUR_BINDING_ADDRESS)
#undef VOZUR_BINDING_ADDRESS
    };
    for (const ClassBinding* b : all)
        (b->kind == ClassKind::Static ? t.statics : t.instances)[b->index] = b;
    return t;
}

} // namespace

const ClassTable& TerminalClassTable() {
    static const Tables tables = MakeTables();
    static const ClassTable table = {tables.statics, tables.instances};
    return table;
}
