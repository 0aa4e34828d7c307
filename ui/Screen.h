// The screen's settings as the other display classes and the host use them.
#pragma once
#include <cstdint>

// Start-up (mode 0) and Screen.Initialize (mode 2): settings, font, colours and status line back to
// their defaults; mode 0 also leaves the compatible axis mode.
void ScreenInitialize(int mode);
// Moves the first display row to `value` (a text line in text mode 0, a graphic y in mode 1).
// 0, or -1 when the platform refused the display area; *failedCall names a conversion that failed
// (its code in *code), which the caller reports under that name.
int ApplyTopPos(int value, int mode, int* code = nullptr, const char** failedCall = nullptr);
// The font size code, following the platform when the font was changed elsewhere.
int CurrentFontSize();
// "R|G|B" with each field 0 to 255: true and the three values, false for anything else.
bool ParseColorText(const char* text, int32_t rgb[3]);
uint32_t PackColor(const int32_t rgb[3]);
// After the terminal's status setting changed elsewhere (LCD.status): puts the screen's display area
// and status line in step with the current settings again.
void ScreenRefreshLayout();
// LCD.status and LCD.statusClock: the screen keeps the one status setting (0 none, 1 bottom, 2 top)
// and clock flag; a negative value leaves that one as it is. The layout follows at once.
void ScreenSetStatus(int status, int statusClock);
// 0 text, 1 graphic.
int ScreenCoordinateMode();
// The font map: a script font number to the platform's font id (1 to 7, or the number + 1000 for a
// number the map does not hold), and back.
int FontIdOfNumber(int number);
int FontNumberOfId(int id);
