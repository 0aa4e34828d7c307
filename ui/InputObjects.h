// The input objects as the host sees them: their settings back to the defaults at each start.
#pragma once

void ResetInputObjects();
