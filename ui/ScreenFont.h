// The screen's font size code, which other classes consult (the size of a user-defined character's
// pattern depends on it): 16, 24, 32 ("small", "middle", "large"), 1 ("12"), 2 ("16"), 3 ("24").
#pragma once

int ScreenFontSizeCode();
void SetScreenFontSizeCode(int code);
