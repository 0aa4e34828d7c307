// CommRF: the older radio class. Its member numbers have no published names.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {} // namespace

// Nothing is listed, so the terminal's counts are given here.
extern const ClassBinding kCommRFClass =
    BindClass(ClassOf::CommRF, {}, {}, {.propertyCount = 24, .methodCount = 14});
