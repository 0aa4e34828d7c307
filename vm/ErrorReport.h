// The one way handlers report failures: the detail goes to System.errorInf1/errorInf2, and with
// raise = 1 the answer is the run-time error number of the failing class and member (the class's
// error base plus the property index, or plus 50 and the method index; -1 for an unknown class).
#pragma once

// For handlers of static classes. Any raise other than 1 records the detail and answers 0.
[[nodiscard]] int ReportError(int code, const char* context, int raise);
// The same for handlers of instance classes: the error base comes from the instance classes.
[[nodiscard]] int ReportInstanceError(int code, const char* context, int raise);
