// CommRF: the older radio class. Its member numbers have no published names.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {} // namespace

extern const ClassBinding kCommRFClass = {ClassKind::Static, 38, 139, 7200, 24, 14, "CommRF", true, {}, {}};
