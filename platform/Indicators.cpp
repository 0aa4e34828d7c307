// The terminal's indicators. The emulated terminal has no motor or lamp: a pattern is accepted at
// once (a synchronous one would only have made the program wait for it), and the call log keeps
// what the program asked for, so that tests and session logs can show it.
#include "EmulatorState.h"

extern "C" int qxVibration(int synchronization, int onTime, int offTime, int loopCount) {
    QX_ENTER(synchronization, onTime, offTime, loopCount);
    if (synchronization < 0 || synchronization > 2) return qxCall.Return(zivov::detail::kErrArgRange);
    return qxCall.Return(0);
}
