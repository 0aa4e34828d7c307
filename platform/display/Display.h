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

// Widgets (Widgets.cpp) are drawn onto the working surface through these. The painter is asked
// whether it has anything to draw each time the display is reached, and draws then.
struct WidgetPainter {
    bool (*pending)() = nullptr;
    void (*paint)() = nullptr;
    explicit operator bool() const { return pending != nullptr && paint != nullptr; }
};
void SetWidgetPainter(WidgetPainter painter);
// What widget drawing may touch (pixels, inclusive): fills and pictures are cut to it, characters
// that do not fit whole are left out.
void SetWidgetClip(int x0, int y0, int x1, int y1);
void WidgetFill(int x0, int y0, int x1, int y1, uint32_t colour);
// A picture of width x height packed colours; pixels equal to `none` are not drawn.
void WidgetImage(int x, int y, int width, int height, const std::vector<uint32_t>& pixels, uint32_t none);
// Code page 932 text in the screen font of `pixels` (16, 24 or 32) on one line; answers the x after it.
int WidgetText(std::string_view text, int x, int y, int pixels, bool bold, uint32_t fore, uint32_t back);
int WidgetTextWidth(std::string_view text, int pixels);
// A character whose pixels are already drawn (a drawing's picture): it is read back as text when its
// cell lies whole inside the clip.
void WidgetCharacter(int x, int y, int width, int height, std::string_view bytes);
// Writing a built-in window's background colour: the screen, which is that window, is cleared to it
// (with what was drawn on it).
void ClearScreenTo(uint32_t colour);
// A bitmap file of the drives: 0 and its pixels, or the platform's code (a name outside the drives,
// a missing file, a damaged picture).
int WidgetLoadImage(const char* file, int* width, int* height, std::vector<uint32_t>* pixels);

} // namespace zivov::detail

#endif
