// ZGN: registered, and every member of it is accepted and does nothing.
// Its handlers are not built yet: every member answers -1 until they land.
#include "vm/ClassBinding.h"

namespace {} // namespace

// Nothing is listed, so the terminal's counts are given here.
extern const ClassBinding kZGNClass = BindClass(ClassOf::ZGN, {}, {},
                                                {.unlistedProperties = Unlisted::Accepted,
                                                 .unlistedMethods = Unlisted::Accepted,
                                                 .propertyCount = 32,
                                                 .methodCount = 2});
