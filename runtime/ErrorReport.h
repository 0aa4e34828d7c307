// Reporting failures (ReportError, ReportInstanceError, with the machine) and the symbolic names of
// platform result codes, which objects of the file and communication families keep in their `error`.
#pragma once
#include "vm/ErrorReport.h"

// Callers give name buffers of at least this many bytes.
constexpr int kErrorNameBuffer = 50;

// The symbolic name of a platform result code in one family's table (category 1 to 15), written to
// out (empty when there is none). Answers code.
int FormatErrorName(int code, char* out, int category);
