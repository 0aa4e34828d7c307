#include "ui/ScreenFont.h"

namespace {
// The screen starts with the size code 1, as its initialisation sets it.
int gSizeCode = 1;
} // namespace

int ScreenFontSizeCode() {
    return gSizeCode;
}
void SetScreenFontSizeCode(int code) {
    gSizeCode = code;
}
