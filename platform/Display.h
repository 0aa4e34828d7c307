// The display, inside the platform library: the font's glyphs, and the drawing that the dialogs use to
// show themselves on the screen while they wait.
#ifndef ZIVOV_DISPLAY_H
#define ZIVOV_DISPLAY_H

#include "zivov.h"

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
// Input fields (InputFields.cpp). DrawInputField puts `text` in `columns` half-width cells at the
// record's position (text coordinates as qxPrint takes them, or pixels when `graphic`), reversed as
// the record says, with the cursor under cell `cursor` (-1: none), and shows it at once; the field
// stays on the screen after the input. DrawPanelOnScreen opens a framed panel of lines over the
// screen as a dialog (CloseDialogOnScreen takes it off).
void DrawInputField(const QxTextOut& at, bool graphic, std::string_view text, int columns, int cursor);
void DrawPanelOnScreen(std::string_view title, const std::vector<std::string>& lines);
// How many rows of fields fit from the record's position to the bottom of the screen (at least one),
// and the height of one in pixels.
int FieldRowsBelow(const QxTextOut& at, bool graphic);
int FieldRowHeight(const QxTextOut& at);
// Dialogs.cpp: tells the operator why a field refused what was entered, in a box with only OK (it
// waits for no answer in a session); the field then waits on.
void RefuseInput(const std::string& textCp932);
// Registers a user-defined character's pattern (qxSetGaiji). It goes through the display, as a dialog
// not yet drawn must show the patterns of when it was opened.
void SetUserCharacter(int code, std::string pattern);

} // namespace zivov::detail

#endif
