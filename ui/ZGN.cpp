// ZGN: registered, and every member of it is accepted and does nothing.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {} // namespace

extern const ClassBinding kZGNClass = {
    ClassKind::Static, 56, 170, 13000, 32, 2, "ZGN", true, {}, {}, Unlisted::Accepted, Unlisted::Accepted};
