// The signal classes' state across the application's life.
#pragma once

// Every start of the application begins with the default patterns.
void ResetSignals();
