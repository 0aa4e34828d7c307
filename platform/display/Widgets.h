// The terminal's widgets, inside the platform library: what the other families need of them.
#ifndef ZIVOV_WIDGETS_H
#define ZIVOV_WIDGETS_H

#include "zivov.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zivov::detail {

void ResetWidgets();
// A key pressed while the program waits for events: the focused widget takes the keys it uses
// (moving the focus, editing, choosing) and queues its events; false leaves the key to the program.
bool WidgetTakesKey(int code);
// A code read while a text field whose scan mode is set has the focus goes into the field: true when
// it did (the field's scan event is queued).
bool FocusedFieldScans();
void ScanIntoFocusedField(std::string_view data);

// Where a widget lies on the screen (pixels, its parents' places added): false for an unknown handle.
bool WidgetScreenArea(int handle, QxRect* area);
// What a program drew into a widget (the Drawing family): a picture of the widget's size (a
// screen's worth at most, from its top left corner), drawn over its background and under its frame,
// its content and its children; pixels equal to kNoDrawing are not drawn. The characters drawn whole
// inside it are kept beside the picture (points inside the widget, code page 932), so the screen's
// text shows them wherever the widget is. Emptied when the widget's background colour is written;
// kept where it still fits when the widget is resized. Null for an unknown handle or a built-in
// window (they are the screen itself).
inline constexpr uint32_t kNoDrawing = 0xFF000000u;
struct WidgetDrawing {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    struct Text {
        int x = 0, y = 0, w = 0, h = 0;
        std::string text;
    };
    std::vector<Text> texts;
};
WidgetDrawing* WidgetDrawingOf(int handle);
// After a change to a drawing: the widgets are drawn again when the screen is next reached.
void WidgetsChanged();

} // namespace zivov::detail

#endif
