// IME across the application's life.
#pragma once

// Every start of the application begins with both fields unset.
void ResetIme();
