// The display, inside the platform library: the font's glyphs, and the drawing that the dialogs use to
// show themselves on the screen while they wait.
#ifndef ZIVOV_DISPLAY_H
#define ZIVOV_DISPLAY_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zivov::detail {

// One character of a bitmap font: width x height bits (1 set), placed at (left, top) in its cell.
struct Glyph {
    int width = 0, height = 0, left = 0, top = 0;
    std::vector<uint8_t> bits;
};
// Font.cpp. base: 12 or 16 dots; code: a single byte, or lead << 8 | trail of a double-byte character.
const Glyph* FindGlyph(int base, unsigned code);
bool FontsAvailable();

// Display.cpp
void ResetDisplay();

// Dialogs on the screen. Each Draw... puts a dialog over what the screen shows (and shows it, whatever
// the update mode); CloseDialogOnScreen puts back what the last one covered. Texts are code page 932.
// The pixels of a dialog are made when anything next reads or changes the display, so a dialog closed
// before that costs no drawing; what the screen shows is the same either way.
void DrawMessageBoxOnScreen(std::string_view text, std::string_view title, int style);
void DrawMenuOnScreen(std::string_view title, const std::vector<std::string>& items, int selected,
                      int visibleRows);
void DrawCalendarOnScreen(int year, int month, int day);
void CloseDialogOnScreen();
// Leaves the last dialog on the screen (a box that does not wait) and forgets what it covered.
void KeepDialogOnScreen();
// Registers a user-defined character's pattern (qxSetGaiji). It goes through the display, as a dialog
// not yet drawn must show the patterns of when it was opened.
void SetUserCharacter(int code, std::string pattern);

} // namespace zivov::detail

#endif
