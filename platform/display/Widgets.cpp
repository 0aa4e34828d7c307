// The terminal's widgets: windows and the controls in them, kept by handle in a tree under the two
// built-in windows, drawn onto the screen with the display's fonts, and worked by keys and touch as
// the device does. The runtime ties its script objects to handles; the names are its business, so a
// front end that wants a widget by name asks the runtime (SetWidgetNames).
//
// Drawing is lazy: a change marks the widgets changed, and they are all drawn again the next time
// anything reaches the display. A screen that did not change costs nothing to look at.
//
// Focus, keys and touch: the focused widget takes the keys it uses while the program waits for
// events (text fields digits, BS, C and ENT; lists and grids the arrows; buttons and check boxes ENT);
// TAB, and the arrows a widget does not use, move the focus through the widgets in the order they were
// made. A tap focuses what it lands on and works it. Events are queued in the order the device queues
// them: touch-out of the widget left, focus-out, focus-in, the widget's own event, touch-up.
#include "display/Widgets.h"

#include "display/Display.h"
#include "session/EmulatorState.h"
#include "text/TextConvert.h"
#include "session/TimeAndInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace zivov::detail {

namespace {

// Widget kinds by the numbers the C entry points take; qxWidgetCreate accepts 0 to kKinds-1, so
// kKinds must stay one past the last kind.
enum Kind {
    kCanvas = 0,
    kTextField = 1,
    kTextBox = 2,
    kLabel = 3,
    kGroupBox = 4,
    kListBox = 5,
    kComboBox = 6,
    kCheckBox = 7,
    kRadioButton = 8,
    kButton = 9,
    kWindow = 10,
    kGrid = 11,
};
constexpr int kKinds = 12;

// Keys the widgets use.
constexpr int kKeyTab = 9, kKeyEnter = 13, kKeyUp = 20, kKeyDown = 21, kKeyLeft = 22, kKeyRight = 23,
              kKeyClear = 24, kKeyBackSpace = 25;

// Limits for grids: qxGridCreate and qxGridInsert refuse to grow past kMaxGridRows rows or
// kMaxGridColumns columns, and every new column starts kDefaultColumnWidth pixels wide.
constexpr int kMaxGridRows = 10000, kMaxGridColumns = 256, kDefaultColumnWidth = 60;

// One grid cell. A negative align, back or fore means the cell sets nothing of its own. Painting
// then falls back to left alignment and the grid's colours, and qxGridGetCellParam reports those
// same fallbacks.
struct Cell {
    std::string text;
    int32_t align = -1;   // -1: the grid's
    int64_t back = -1;    // -1: the grid's
    int64_t fore = -1;
};

// One node of the widget tree. Its rect is relative to the parent's top-left corner, both for
// painting and for ScreenArea. Attributes hold only what was written; DefaultAttribute answers for
// the rest.
struct Widget {
    int handle = 0;
    int kind = kWindow;
    int parent = 0;
    // Hit-testing walks this list backwards, so the widget drawn last is the one a tap finds
    // first.
    std::vector<int> children; // drawing order: the last lies on top
    // Kept sparse: a missing key means the kind's default. ColoursOf depends on this, because it
    // tells a colour that was set apart from a default by whether the key is present.
    std::map<int, int32_t> attributes;
    std::string text, image, fontName;
    QxRect rect{0, 0, 0, 0};
    int scrollX = 0, scrollY = 0;
    std::vector<std::string> items;
    // Index into items for list and combo boxes; -1 means nothing is selected. Item inserts and
    // removals shift it so it stays on the same item.
    int selected = -1;
    // Grids.
    std::vector<std::vector<Cell>> cells;
    // Kept equal to the length of widths, of columnHeaders and of every row in cells. ResizeGrid,
    // qxGridInsert and qxGridRemove update all of them together.
    int columns = 0;
    std::vector<int> widths;
    std::vector<std::string> rowHeaders, columnHeaders; // empty text: the default
    // A selectedColumn of -1 with a selectedRow set marks the whole row, which PaintGrid shows
    // across every column.
    int selectedRow = -1, selectedColumn = -1;
    // A field being edited keeps what it held before, for C to put back.
    std::string textBeforeEdit;
    // The picture of SetImage.
    int imageWidth = 0, imageHeight = 0;
    // 0xRRGGBB pixels, imageWidth by imageHeight, filled by WidgetLoadImage when the IMAGE
    // attribute is set. An empty vector means there is no picture.
    std::vector<uint32_t> imagePixels;
    // What the program draws into the widget, sized by WidgetDrawingOf to the widget but never
    // larger than the screen.
    WidgetDrawing drawing;
};

// All widget state in one place. ResetWidgets replaces it wholesale and keeps only the names
// callback.
struct WidgetState {
    std::map<int, std::unique_ptr<Widget>> widgets; // by handle, the two windows included
    // Handle of the focused widget, or 0 when nothing has the focus. It never names a built-in
    // window, because every path that sets it checks Focusable or goes through FindScript.
    int focus = 0;
    // Set by every change. PaintPending reports it, and PaintAll clears it before drawing.
    bool changed = false;
    // Turned off by qxWidgetUpdate(0) and back on by qxWidgetUpdate with any valid handle. While
    // off, changes pile up and nothing is drawn.
    bool drawingOn = true;
    std::function<int(std::string_view)> names;
};

WidgetState gWidgets;

constexpr uint32_t kWhite = 0xFFFFFF, kFace = 0xD8D8D8, kShadow = 0x808080,
                   kSelection = 0x000080, kFocus = 0x0000FF;

// What a widget of each kind starts with.
QxRect DefaultRect(int kind) {
    // Sizes are in screen pixels. Every default is placed at the parent's corner, and the program
    // moves widgets with qxWidgetSetRect.
    switch (kind) {
    case kWindow: return {0, 0, 320, 224};
    case kCanvas: return {0, 0, 100, 100};
    case kGroupBox: return {0, 0, 200, 100};
    case kTextField:
    case kComboBox: return {0, 0, 120, 24};
    case kTextBox: return {0, 0, 200, 60};
    case kListBox: return {0, 0, 150, 80};
    case kButton: return {0, 0, 80, 28};
    case kGrid: return {0, 0, 300, 120};
    default: return {0, 0, 120, 20};
    }
}

// The value an attribute has until it is written. Most defaults are the same for every kind, but
// frame, background and text alignment depend on it: a button starts raised, grey and centred.
int32_t DefaultAttribute(int kind, int attribute) {
    switch (attribute) {
    case QX_WATTR_VISIBLE:
    case QX_WATTR_ENABLE:
    case QX_WATTR_INPUT_FREE:
    case QX_WATTR_ROW_HEADER:
    case QX_WATTR_COL_HEADER: return 1;
    case QX_WATTR_FRAME:
        // Labels, check and radio boxes, canvases and windows have no frame by default, so their
        // content uses the whole rect; see the inner box in Paint.
        return kind == kLabel || kind == kCheckBox || kind == kRadioButton || kind == kCanvas || kind == kWindow
                   ? QX_WFRAME_NONE
               : kind == kButton ? QX_WFRAME_RAISED
                                 : QX_WFRAME_THIN;
    case QX_WATTR_BACK_COLOR: return kind == kButton ? kFace : kWhite;
    case QX_WATTR_SEL_BACK_COLOR: return kSelection;
    case QX_WATTR_SEL_TEXT_COLOR: return kWhite;
    case QX_WATTR_FOCUS_COLOR: return kFocus;
    case QX_WATTR_FOCUS_BACK_COLOR: return 0xFFFFC0;
    case QX_WATTR_FONT_SIZE: return 16;
    case QX_WATTR_TEXT_ALIGN: return kind == kButton ? QX_WALIGN_CENTER : QX_WALIGN_LEFT;
    case QX_WATTR_TEXT_VALIGN: return QX_WVALIGN_CENTER;
    case QX_WATTR_SCAN_MODE: return 0;
    case QX_WATTR_ROW_HEADER_BACK:
    case QX_WATTR_COL_HEADER_BACK: return kFace;
    case QX_WATTR_ODD_BACK: return kWhite;
    case QX_WATTR_EVEN_BACK: return 0xE8F0FF;
    case QX_WATTR_GRID_COLOR: return kShadow;
    case QX_WATTR_CELL_FRAME: return QX_WFRAME_THIN;
    case QX_WATTR_ROW_HEADER_ALIGN:
    case QX_WATTR_COL_HEADER_ALIGN: return QX_WALIGN_CENTER;
    default: return 0; // colours of text black, flags off
    }
}

// These three attributes are strings kept in their own fields (text, image, fontName). All other
// attributes are 32-bit integers in the attributes map.
bool IsTextAttribute(int attribute) {
    return attribute == QX_WATTR_TEXT || attribute == QX_WATTR_IMAGE || attribute == QX_WATTR_FONT_NAME;
}
// qxWidgetSetAttr limits these attributes to 0..0xFFFFFF. Besides the listed codes, every code
// from IN_FOCUS_TEXT_COLOR to PUSH_BACK_COLOR and from ROW_HEADER_TEXT to GRID_COLOR counts, so
// the ranges depend on how those constants are numbered.
bool IsColourAttribute(int attribute) {
    switch (attribute) {
    case QX_WATTR_BACK_COLOR:
    case QX_WATTR_FORE_COLOR:
    case QX_WATTR_SEL_BACK_COLOR:
    case QX_WATTR_SEL_TEXT_COLOR:
    case QX_WATTR_FOCUS_COLOR:
    case QX_WATTR_FOCUS_BACK_COLOR: return true;
    default:
        return (attribute >= QX_WATTR_IN_FOCUS_TEXT_COLOR && attribute <= QX_WATTR_PUSH_BACK_COLOR) ||
               (attribute >= QX_WATTR_ROW_HEADER_TEXT && attribute <= QX_WATTR_GRID_COLOR);
    }
}

void MakeBuiltInWindows();

// Builds the two built-in windows on first use when the map is empty, so lookups work even before
// ResetWidgets has run. Returns nullptr for handle 0 and for any handle that was never made or has
// been deleted.
Widget* Find(int handle) {
    if (gWidgets.widgets.empty()) MakeBuiltInWindows();
    auto it = gWidgets.widgets.find(handle);
    return it == gWidgets.widgets.end() ? nullptr : it->second.get();
}
// Used where the built-in windows must be refused: copying, setting the rect, focusing, drawing.
Widget* FindScript(int handle) { // a widget the program made, not one of the two windows
    return handle == QX_WIDGET_ROOT || handle == QX_WIDGET_EMULATE ? nullptr : Find(handle);
}

int32_t Attribute(const Widget& w, int attribute) {
    auto it = w.attributes.find(attribute);
    return it != w.attributes.end() ? it->second : DefaultAttribute(w.kind, attribute);
}
// Only exactly 1 counts as on; 2 or -1 read as off.
bool Flag(const Widget& w, int attribute) {
    return Attribute(w, attribute) == 1;
}

void Changed() {
    gWidgets.changed = true;
}

// Widget events go to the shared event queue under their own group. A failure to queue is ignored.
void Post(int code, int handle) {
    (void)PostEvent(QX_WIDGET_EVENT_GROUP, code, handle);
}

// Both windows cover the whole screen and have parent 0, which ends every walk up the parent chain
// (Visible, ScreenArea).
void MakeBuiltInWindows() {
    for (int handle : {QX_WIDGET_ROOT, QX_WIDGET_EMULATE}) {
        auto w = std::make_unique<Widget>();
        w->handle = handle;
        w->kind = kWindow;
        w->rect = {0, 0, QX_SCREEN_WIDTH, QX_SCREEN_HEIGHT};
        // The built-in windows are the screen itself: they draw nothing of their own.
        w->attributes[QX_WATTR_VISIBLE] = 1;
        gWidgets.widgets[handle] = std::move(w);
    }
}

// Handles for program-made widgets are the lowest free number below QX_WIDGET_ROOT, so a deleted
// widget's handle is reused next. Returns 0 when every number in that range is taken.
int FreeHandle() {
    for (int handle = 1; handle < QX_WIDGET_ROOT; ++handle)
        if (!gWidgets.widgets.count(handle)) return handle;
    return 0;
}

// Correct only while both built-in windows are in the map, which Find and ResetWidgets make sure
// of.
size_t ScriptWidgetCount() {
    return gWidgets.widgets.size() - 2;
}

// Returns nullptr when no handle is free or the count limit is reached. The new widget goes last
// among its parent's children, so it is drawn on top of its siblings and comes after them in the
// focus order.
Widget* NewWidget(Widget& parent, int kind) {
    int handle = FreeHandle();
    if (handle == 0 || ScriptWidgetCount() >= QX_WIDGET_MAX) return nullptr;
    auto w = std::make_unique<Widget>();
    w->handle = handle;
    w->kind = kind;
    w->parent = parent.handle;
    w->rect = DefaultRect(kind);
    Widget* made = w.get();
    gWidgets.widgets[handle] = std::move(w);
    parent.children.push_back(handle);
    Changed();
    return made;
}

// The widget and everything under it, parents before children.
void Subtree(int handle, std::vector<int>& out) {
    // Depth-first, with the widget's own handle first. Handles that no longer resolve are still
    // listed, but without children.
    out.push_back(handle);
    if (Widget* w = Find(handle))
        for (int child : w->children)
            Subtree(child, out);
}

// Removes only the descendants: w stays in the map and in its parent's list, which qxWidgetDelete
// handles for widgets that are not built in. Focus on any removed widget drops to 0 silently, with
// no FOCUS_OUT event.
void RemoveSubtree(Widget& w) {
    std::vector<int> gone;
    for (int child : w.children)
        Subtree(child, gone);
    w.children.clear();
    for (int handle : gone) {
        if (handle == gWidgets.focus) gWidgets.focus = 0;
        gWidgets.widgets.erase(handle);
    }
    Changed();
}

// A widget counts as visible only if it and every ancestor up to its window have VISIBLE set.
// Hiding a group box therefore hides, and makes unfocusable, everything inside it.
bool Visible(const Widget& w) {
    for (const Widget* at = &w; at != nullptr; at = at->parent ? Find(at->parent) : nullptr)
        if (!Flag(*at, QX_WATTR_VISIBLE)) return false;
    return true;
}
bool Usable(const Widget& w) {
    return Visible(w) && Flag(w, QX_WATTR_ENABLE);
}
// Only these kinds can take the focus, and only while visible and enabled. Labels, group boxes,
// canvases and windows never can, so TAB and the arrows skip them.
bool Focusable(const Widget& w) {
    switch (w.kind) {
    case kTextField:
    case kTextBox:
    case kListBox:
    case kComboBox:
    case kCheckBox:
    case kRadioButton:
    case kButton:
    case kGrid: return Usable(w);
    default: return false;
    }
}

// Adds every ancestor's rect offset to the widget's own. For example, a button at (10,5) inside a
// group box at (20,30) under a window at (0,0) comes out at (30,35). The frame width is not added,
// matching how Paint places children at the parent's outer corner.
QxRect ScreenArea(const Widget& w) {
    QxRect area = w.rect;
    for (const Widget* p = w.parent ? Find(w.parent) : nullptr; p != nullptr; p = p->parent ? Find(p->parent) : nullptr) {
        area.x = static_cast<int16_t>(area.x + p->rect.x);
        area.y = static_cast<int16_t>(area.y + p->rect.y);
    }
    return area;
}

// ---- focus and edits ----

bool IsField(const Widget& w) {
    return w.kind == kTextField || w.kind == kTextBox;
}

// Does nothing unless the widget is a field that is currently editing. A cancel restores the text
// saved by BeginEdit and posts EDIT_CANCEL; otherwise the text stays and EDIT_END is posted.
void EndEdit(Widget& w, bool cancel) {
    if (!IsField(w) || !Flag(w, QX_WATTR_EDITING)) return;
    w.attributes[QX_WATTR_EDITING] = 0;
    if (cancel) w.text = w.textBeforeEdit;
    Post(cancel ? QX_WEV_EDIT_CANCEL : QX_WEV_EDIT_END, w.handle);
    Changed();
}

// Posts nothing when the focus does not change. Otherwise it ends any edit on the old widget
// (posting EDIT_END) before FOCUS_OUT, then posts FOCUS_IN. A handle of 0 just clears the focus.
void MoveFocus(int handle) {
    if (handle == gWidgets.focus) return;
    if (Widget* old = Find(gWidgets.focus)) {
        EndEdit(*old, false);
        Post(QX_WEV_FOCUS_OUT, old->handle);
    }
    gWidgets.focus = handle;
    if (handle != 0) Post(QX_WEV_FOCUS_IN, handle);
    Changed();
}

// Every widget that can take the focus, in the order they were made under each window.
std::vector<int> FocusOrder() {
    std::vector<int> all, order;
    Subtree(QX_WIDGET_ROOT, all);
    Subtree(QX_WIDGET_EMULATE, all);
    for (int handle : all)
        if (Widget* w = Find(handle); w != nullptr && Focusable(*w)) order.push_back(handle);
    return order;
}

// Cycles through FocusOrder with wrap-around. When the focused widget is not in the order (none,
// or it became unfocusable), +1 picks the first widget and -1 the last. For example, with 3
// widgets and index -1, (-1+1)%3 = 0; with index 0 and direction -1, ((0-1)%3+3)%3 = 2.
void StepFocus(int direction) {
    std::vector<int> order = FocusOrder();
    if (order.empty()) return;
    auto at = std::find(order.begin(), order.end(), gWidgets.focus);
    int index = at == order.end() ? (direction > 0 ? -1 : 0) : static_cast<int>(at - order.begin());
    int count = static_cast<int>(order.size());
    MoveFocus(order[static_cast<size_t>(((index + direction) % count + count) % count)]);
}

// Characters a field takes, by its input class (when the class is enforced).
bool FieldTakes(const Widget& w, char c) {
    if (Flag(w, QX_WATTR_INPUT_FREE)) return true;
    bool digit = c >= '0' && c <= '9';
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    switch (Attribute(w, QX_WATTR_INPUT_CLASS)) {
    case 1: return digit;
    case 2: return letter;
    case 3: return digit || letter;
    case 4: return !digit && !letter;
    default: return true;
    }
}

// Saves the current text only when an edit starts, so several keys typed during one edit share a
// single restore point for C.
void BeginEdit(Widget& w) {
    if (Flag(w, QX_WATTR_EDITING)) return;
    w.attributes[QX_WATTR_EDITING] = 1;
    w.textBeforeEdit = w.text;
    Post(QX_WEV_EDIT_START, w.handle);
}

// Adds typed text to a field: the part beyond its maximum length is refused and reported as an
// overflow.
void TypeIntoField(Widget& w, std::string_view text) {
    BeginEdit(w);
    int32_t max = Attribute(w, QX_WATTR_MAX_LENGTH);
    for (char c : text) {
        if (!FieldTakes(w, c)) continue;
        if (max > 0 && static_cast<int32_t>(w.text.size()) >= max) {
            Post(QX_WEV_OVERFLOW, w.handle);
            break;
        }
        w.text += c;
    }
    Changed();
}

// Only radio buttons of the same GROUP_ID under the same parent are cleared, so groups under
// different parents are independent. A radio button that is already checked stays checked and
// posts nothing. A check box flips each time. Only the widget that was acted on gets CHECK_CHANGE.
void Toggle(Widget& w) {
    if (w.kind == kRadioButton) {
        if (Flag(w, QX_WATTR_CHECKED)) return;
        // Radio buttons of one group under one parent are checked one at a time.
        if (Widget* parent = Find(w.parent))
            for (int sibling : parent->children)
                if (Widget* s = Find(sibling); s != nullptr && s != &w && s->kind == kRadioButton &&
                                                 Attribute(*s, QX_WATTR_GROUP_ID) == Attribute(w, QX_WATTR_GROUP_ID))
                    s->attributes[QX_WATTR_CHECKED] = 0;
        w.attributes[QX_WATTR_CHECKED] = 1;
    } else {
        w.attributes[QX_WATTR_CHECKED] = Flag(w, QX_WATTR_CHECKED) ? 0 : 1;
    }
    Post(QX_WEV_CHECK_CHANGE, w.handle);
    Changed();
}

// Grids only: the number of rows is the length of cells, not of items.
int RowCount(const Widget& w) {
    return static_cast<int>(w.cells.size());
}

// Posts SELECT_CHANGE only when the index really changes, so selecting the current row again is
// silent.
void SelectRow(Widget& w, int index) {
    if (index == w.selected) return;
    w.selected = index;
    Post(QX_WEV_SELECT_CHANGE, w.handle);
    Changed();
}

// Posts SELECT_CHANGE only when the row or the column changes.
void SelectGridCell(Widget& w, int row, int column) {
    if (row == w.selectedRow && column == w.selectedColumn) return;
    w.selectedRow = row;
    w.selectedColumn = column;
    Post(QX_WEV_SELECT_CHANGE, w.handle);
    Changed();
}

// ---- drawing ----

const int kRowGap = 4;

// Only 16, 24 and 32 are font sizes; any other stored value draws at 16. qxWidgetSetAttr already
// refuses other sizes.
int FontPixels(const Widget& w) {
    int32_t size = Attribute(w, QX_WATTR_FONT_SIZE);
    return size == 24 || size == 32 ? size : 16;
}

// Inclusive pixel corners on the screen. A box where x0 > x1 or y0 > y1 is empty.
struct Box {
    int x0, y0, x1, y1;
};

Box Intersect(Box a, Box b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

void Clip(const Box& b) {
    SetWidgetClip(b.x0, b.y0, b.x1, b.y1);
}

// Draws one pixel on each edge. Raised uses white at the top and left with shadow at the bottom
// and right; recessed swaps them; thin uses the given colour all round. Any other frame code, NONE
// included, draws nothing.
void Frame(const Box& b, int frame, uint32_t colour) {
    uint32_t top = colour, bottom = colour;
    if (frame == QX_WFRAME_RAISED) {
        top = kWhite;
        bottom = kShadow;
    } else if (frame == QX_WFRAME_RECESSED) {
        top = kShadow;
        bottom = kWhite;
    } else if (frame != QX_WFRAME_THIN) {
        return;
    }
    WidgetFill(b.x0, b.y0, b.x1, b.y0, top);
    WidgetFill(b.x0, b.y0, b.x0, b.y1, top);
    WidgetFill(b.x0, b.y1, b.x1, b.y1, bottom);
    WidgetFill(b.x1, b.y0, b.x1, b.y1, bottom);
}

// One line of text placed in a box by the alignment codes.
void AlignedText(std::string_view text, const Box& b, int32_t align, int32_t valign, int pixels, bool bold,
                 uint32_t fore, uint32_t back) {
    // Left-aligned text starts 2 pixels in. Centred text, for example width 40 in a box from x 0
    // to 99, starts at (0+99+1-40)/2 = 30. The result is pushed back to the box's corner if it
    // would start outside, so text too wide for the box is cut on the right by the clip, not on
    // the left.
    int width = WidgetTextWidth(text, pixels);
    int x = b.x0 + 2;
    if (align == QX_WALIGN_CENTER) x = (b.x0 + b.x1 + 1 - width) / 2;
    if (align == QX_WALIGN_RIGHT) x = b.x1 - 1 - width;
    int y = (b.y0 + b.y1 + 1 - pixels) / 2;
    if (valign == QX_WVALIGN_TOP) y = b.y0 + 1;
    if (valign == QX_WVALIGN_BOTTOM) y = b.y1 - pixels;
    WidgetText(text, std::max(x, b.x0), std::max(y, b.y0), pixels, bold, fore, back);
}

// Text broken into lines at line feeds and where a line is full.
std::vector<std::string> Lines(std::string_view text, int width, int pixels) {
    std::vector<std::string> lines(1);
    int used = 0, half = pixels / 2;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            lines.emplace_back();
            used = 0;
            continue;
        }
        if (c == '\r') continue;
        // A lead byte at the very end of the text has no trail byte to pair with, so it is taken
        // as one byte.
        size_t n = IsCp932LeadByte(c) && i + 1 < text.size() ? 2 : 1;
        int w = static_cast<int>(n) * half;
        if (used + w > width && used > 0) {
            lines.emplace_back();
            used = 0;
        }
        lines.back().append(text.substr(i, n));
        used += w;
        i += n - 1;
    }
    return lines;
}

struct Colours {
    uint32_t fore, back;
};

// Worked out in this order. First the plain fore and back colours. Then FOCUS_BACK_COLOR if the
// widget is focused and ENABLE_FOCUS_BACK is on. Then the in-focus or out-of-focus text and back
// colours, but only when they were written, since defaults do not count. A disabled widget always
// gets grey text.
Colours ColoursOf(const Widget& w) {
    Colours c{static_cast<uint32_t>(Attribute(w, QX_WATTR_FORE_COLOR)),
              static_cast<uint32_t>(Attribute(w, QX_WATTR_BACK_COLOR))};
    bool focused = gWidgets.focus == w.handle;
    if (focused && Flag(w, QX_WATTR_ENABLE_FOCUS_BACK))
        c.back = static_cast<uint32_t>(Attribute(w, QX_WATTR_FOCUS_BACK_COLOR));
    // Colours set for the focused and unfocused states take the place of the plain ones.
    int text = focused ? QX_WATTR_IN_FOCUS_TEXT_COLOR : QX_WATTR_OUT_FOCUS_TEXT_COLOR;
    int back = focused ? QX_WATTR_IN_FOCUS_BACK_COLOR : QX_WATTR_OUT_FOCUS_BACK_COLOR;
    if (w.attributes.count(text)) c.fore = static_cast<uint32_t>(w.attributes.at(text));
    if (w.attributes.count(back)) c.back = static_cast<uint32_t>(w.attributes.at(back));
    if (!Flag(w, QX_WATTR_ENABLE)) c.fore = kShadow;
    return c;
}

// Spreadsheet-style names from a zero-based column index: 0 gives "A", 25 gives "Z", 26 gives
// n=27, which yields 'A' and then n=1 another 'A', so "AA".
std::string ColumnName(int column) {
    std::string name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// Draws the column header strip, then one row at a time starting at scrollY, each row with a row
// header cell and then its columns starting at scrollX. Rows and columns stop once they start past
// the inner box; the clip cuts the last partial one.
void PaintGrid(const Widget& w, const Box& inner, Colours colours) {
    int pixels = FontPixels(w), rowHeight = pixels + kRowGap;
    bool rowHeader = Flag(w, QX_WATTR_ROW_HEADER), columnHeader = Flag(w, QX_WATTR_COL_HEADER);
    // The row header column is as wide as four digits plus a margin at any font size. Touch and
    // TapWidget use the same width to find where the cells begin.
    int headerWidth = rowHeader ? WidgetTextWidth("0000", pixels) + 4 : 0;
    uint32_t grid = static_cast<uint32_t>(Attribute(w, QX_WATTR_GRID_COLOR));
    int mode = Attribute(w, QX_WATTR_CELL_COLOR_MODE);
    // Scroll positions are clamped when drawing because qxWidgetSetScroll only refuses negative
    // values. An empty grid still gets firstRow 0 and then draws no rows.
    int firstRow = std::clamp(w.scrollY, 0, std::max(0, RowCount(w) - 1));
    int firstColumn = std::clamp(w.scrollX, 0, std::max(0, w.columns - 1));
    int top = inner.y0 + (columnHeader ? rowHeight : 0);
    // Column headers and the corner.
    if (columnHeader) {
        uint32_t back = static_cast<uint32_t>(Attribute(w, QX_WATTR_COL_HEADER_BACK));
        uint32_t fore = static_cast<uint32_t>(Attribute(w, QX_WATTR_COL_HEADER_TEXT));
        WidgetFill(inner.x0, inner.y0, inner.x1, inner.y0 + rowHeight - 1, back);
        for (int c = firstColumn, x = inner.x0 + headerWidth; c < w.columns && x <= inner.x1; ++c) {
            Box cell{x, inner.y0, x + w.widths[static_cast<size_t>(c)] - 1, inner.y0 + rowHeight - 1};
            const std::string& given = w.columnHeaders[static_cast<size_t>(c)];
            AlignedText(given.empty() ? ColumnName(c) : given, cell, Attribute(w, QX_WATTR_COL_HEADER_ALIGN),
                        QX_WVALIGN_CENTER, pixels, false, fore, back);
            WidgetFill(cell.x1, cell.y0, cell.x1, cell.y1, grid);
            x = cell.x1 + 1;
        }
        WidgetFill(inner.x0, inner.y0 + rowHeight - 1, inner.x1, inner.y0 + rowHeight - 1, grid);
    }
    for (int r = firstRow, y = top; r < RowCount(w) && y <= inner.y1; ++r, y += rowHeight) {
        if (rowHeader) {
            uint32_t back = static_cast<uint32_t>(Attribute(w, QX_WATTR_ROW_HEADER_BACK));
            Box cell{inner.x0, y, inner.x0 + headerWidth - 1, y + rowHeight - 1};
            WidgetFill(cell.x0, cell.y0, cell.x1, cell.y1, back);
            const std::string& given = w.rowHeaders[static_cast<size_t>(r)];
            AlignedText(given.empty() ? std::to_string(r + 1) : given, cell, Attribute(w, QX_WATTR_ROW_HEADER_ALIGN),
                        QX_WVALIGN_CENTER, pixels, false, static_cast<uint32_t>(Attribute(w, QX_WATTR_ROW_HEADER_TEXT)),
                        back);
            WidgetFill(cell.x1, cell.y0, cell.x1, cell.y1, grid);
        }
        for (int c = firstColumn, x = inner.x0 + headerWidth; c < w.columns && x <= inner.x1; ++c) {
            const Cell& cell = w.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
            Box box{x, y, x + w.widths[static_cast<size_t>(c)] - 1, y + rowHeight - 1};
            Colours cc = colours;
            // Counting from one, row or column index 0 is the first and so odd; index 1 gets
            // EVEN_BACK. ALT_COL alternates by column and every other mode by row, though only the
            // two alternating modes use the result.
            bool odd = (mode == QX_WCOLOR_ALT_COL ? c : r) % 2 == 0; // the first row or column is odd
            if (mode == QX_WCOLOR_ALT_ROW || mode == QX_WCOLOR_ALT_COL) {
                cc.back = static_cast<uint32_t>(Attribute(w, odd ? QX_WATTR_ODD_BACK : QX_WATTR_EVEN_BACK));
                cc.fore = static_cast<uint32_t>(Attribute(w, odd ? QX_WATTR_ODD_TEXT : QX_WATTR_EVEN_TEXT));
            } else if (mode == QX_WCOLOR_MANUAL) {
                if (cell.back >= 0) cc.back = static_cast<uint32_t>(cell.back);
                if (cell.fore >= 0) cc.fore = static_cast<uint32_t>(cell.fore);
            }
            // Selection colours win over alternating and per-cell colours. A selected row with
            // column -1 is highlighted across all columns.
            if (r == w.selectedRow && (c == w.selectedColumn || w.selectedColumn < 0)) {
                cc.back = static_cast<uint32_t>(Attribute(w, QX_WATTR_SEL_BACK_COLOR));
                cc.fore = static_cast<uint32_t>(Attribute(w, QX_WATTR_SEL_TEXT_COLOR));
            }
            WidgetFill(box.x0, box.y0, box.x1, box.y1, cc.back);
            // The text box stops one pixel short of the right grid line, so right-aligned text
            // does not cover the line.
            AlignedText(cell.text, {box.x0, box.y0, box.x1 - 1, box.y1},
                        cell.align >= 0 ? cell.align : QX_WALIGN_LEFT, QX_WVALIGN_CENTER, pixels,
                        Flag(w, QX_WATTR_FONT_BOLD), cc.fore, cc.back);
            // Each cell draws its right and bottom lines; the left and top come from the neighbour
            // or the header, so no line is drawn twice.
            if (Attribute(w, QX_WATTR_CELL_FRAME) != QX_WFRAME_NONE) {
                WidgetFill(box.x1, box.y0, box.x1, box.y1, grid);
                WidgetFill(box.x0, box.y1, box.x1, box.y1, grid);
            }
            x = box.x1 + 1;
        }
    }
}

// Draws what is inside the frame. The caller has already clipped to the inner box, so anything
// long or tall here is simply cut, which is why the text box loop never checks for the bottom.
void PaintContent(const Widget& w, const Box& outer, const Box& inner, Colours colours) {
    int pixels = FontPixels(w);
    bool bold = Flag(w, QX_WATTR_FONT_BOLD);
    int32_t align = Attribute(w, QX_WATTR_TEXT_ALIGN), valign = Attribute(w, QX_WATTR_TEXT_VALIGN);
    switch (w.kind) {
    case kLabel:
    case kButton:
    case kTextField: AlignedText(w.text, inner, align, valign, pixels, bold, colours.fore, colours.back); break;
    case kTextBox: {
        // Wraps to the inner width less a 2-pixel left margin and 1 pixel on the right. scrollY
        // counts whole wrapped lines, not pixels.
        std::vector<std::string> lines = Lines(w.text, inner.x1 - inner.x0 - 3, pixels);
        int y = inner.y0 + 1;
        for (size_t i = static_cast<size_t>(std::max(w.scrollY, 0)); i < lines.size(); ++i, y += pixels + 2)
            WidgetText(lines[i], inner.x0 + 2, y, pixels, bold, colours.fore, colours.back);
        break;
    }
    case kGroupBox:
        if (!w.text.empty())
            WidgetText(w.text, outer.x0 + 6, outer.y0 + 1, pixels, bold, colours.fore, colours.back);
        break;
    case kCheckBox:
    case kRadioButton: {
        // The marks of the terminal's character set: a square or a circle, filled when checked.
        bool checked = Flag(w, QX_WATTR_CHECKED);
        // Marks are two-byte characters of the terminal's character set, drawn by WidgetText,
        // which returns where the caption should start.
        const char* mark = w.kind == kCheckBox ? (checked ? "\x81\xa1" : "\x81\xa0") : (checked ? "\x81\x9c" : "\x81\x9b");
        int y = (inner.y0 + inner.y1 + 1 - pixels) / 2;
        int x = WidgetText(mark, inner.x0 + 1, y, pixels, false, colours.fore, colours.back);
        WidgetText(w.text, x + 4, y, pixels, bold, colours.fore, colours.back);
        break;
    }
    case kListBox: {
        // Rows are the font height plus 2. Touch and the list arrow keys use the same pitch to
        // turn a position into an item.
        int rowHeight = pixels + 2;
        int y = inner.y0 + 1;
        for (size_t i = static_cast<size_t>(std::max(w.scrollY, 0)); i < w.items.size() && y <= inner.y1;
             ++i, y += rowHeight) {
            bool selected = static_cast<int>(i) == w.selected;
            uint32_t fore = selected ? static_cast<uint32_t>(Attribute(w, QX_WATTR_SEL_TEXT_COLOR)) : colours.fore;
            uint32_t back = selected ? static_cast<uint32_t>(Attribute(w, QX_WATTR_SEL_BACK_COLOR)) : colours.back;
            if (selected) WidgetFill(inner.x0, y, inner.x1, y + rowHeight - 1, back);
            WidgetText(w.items[i], inner.x0 + 2, y + 1, pixels, bold, fore, back);
        }
        break;
    }
    case kComboBox: {
        // A combo box shows its selected item when the index is valid, and its own text otherwise.
        // A square of font-size width on the right holds the drop-down mark.
        std::string shown = w.selected >= 0 && w.selected < static_cast<int>(w.items.size())
                                ? w.items[static_cast<size_t>(w.selected)]
                                : w.text;
        int arrow = pixels;
        AlignedText(shown, {inner.x0, inner.y0, inner.x1 - arrow, inner.y1}, align, valign, pixels, bold,
                    colours.fore, colours.back);
        AlignedText("\x81\xa5", {inner.x1 - arrow + 1, inner.y0, inner.x1, inner.y1}, QX_WALIGN_CENTER,
                    QX_WVALIGN_CENTER, pixels, false, colours.fore, colours.back);
        break;
    }
    case kGrid: PaintGrid(w, inner, colours); break;
    default: break;
    }
}

// Paint order: background, then the SetImage picture, then what the program drew, then the content
// clipped to the inner box, the frame, the focus ring, and last the children clipped to the inner
// box. A hidden widget skips all of this, children included. Children are placed from this
// widget's outer corner, not from inside its frame.
void Paint(const Widget& w, int originX, int originY, const Box& parentClip) {
    if (!Flag(w, QX_WATTR_VISIBLE)) return;
    Box outer{originX + w.rect.x, originY + w.rect.y, originX + w.rect.x + w.rect.width - 1,
              originY + w.rect.y + w.rect.height - 1};
    Box clip = Intersect(outer, parentClip);
    // Fully clipped widgets return early, so their children, which can only lie within the same
    // clip, are skipped too.
    if (clip.x0 > clip.x1 || clip.y0 > clip.y1) return;
    Clip(clip);
    Colours colours = ColoursOf(w);
    WidgetFill(outer.x0, outer.y0, outer.x1, outer.y1, colours.back);
    if (!w.imagePixels.empty()) WidgetImage(outer.x0, outer.y0, w.imageWidth, w.imageHeight, w.imagePixels, kNoDrawing);
    if (!w.drawing.pixels.empty())
        WidgetImage(outer.x0, outer.y0, w.drawing.width, w.drawing.height, w.drawing.pixels, kNoDrawing);
    for (const WidgetDrawing::Text& t : w.drawing.texts)
        WidgetCharacter(outer.x0 + t.x, outer.y0 + t.y, t.w, t.h, t.text);
    int frame = Attribute(w, QX_WATTR_FRAME);
    bool framed = frame == QX_WFRAME_THIN || frame == QX_WFRAME_RAISED || frame == QX_WFRAME_RECESSED;
    // The inner box loses one pixel on each side only for the three frame styles Frame draws. Any
    // other frame code keeps the whole rect for content.
    Box inner = framed ? Box{outer.x0 + 1, outer.y0 + 1, outer.x1 - 1, outer.y1 - 1} : outer;
    Clip(Intersect(inner, clip));
    PaintContent(w, outer, inner, colours);
    Clip(clip);
    if (w.kind == kGroupBox) {
        int pixels = FontPixels(w);
        // The group frame starts half a font height down and the caption is drawn again over it,
        // so the caption breaks the top line.
        Frame({outer.x0, outer.y0 + pixels / 2, outer.x1, outer.y1}, QX_WFRAME_THIN, kShadow);
        if (!w.text.empty())
            WidgetText(w.text, outer.x0 + 6, outer.y0, pixels, false, colours.fore, colours.back);
    } else {
        Frame(outer, frame, static_cast<uint32_t>(Attribute(w, QX_WATTR_FORE_COLOR)));
    }
    // The focus ring is two pixels deep, drawn over the frame and the outermost pixel of content.
    if (gWidgets.focus == w.handle) {
        uint32_t focus = static_cast<uint32_t>(Attribute(w, QX_WATTR_FOCUS_COLOR));
        Frame(outer, QX_WFRAME_THIN, focus);
        Frame({outer.x0 + 1, outer.y0 + 1, outer.x1 - 1, outer.y1 - 1}, QX_WFRAME_THIN, focus);
    }
    Box childClip = Intersect(inner, clip);
    for (int child : w.children)
        if (const Widget* c = Find(child)) Paint(*c, outer.x0, outer.y0, childClip);
}

// Registered with the display by ResetWidgets. The display asks this before anything reaches the
// screen, and only then calls PaintAll.
bool PaintPending() {
    return gWidgets.changed && gWidgets.drawingOn;
}

// Clears the flag before drawing, so a change made while painting is picked up on the next pass.
// The built-in windows paint no background of their own, and the emulate window's children go on
// top of the root window's. The clip is reset to the whole screen afterwards so other drawing is
// not cut.
void PaintAll() {
    gWidgets.changed = false;
    Box screen{0, 0, QX_SCREEN_WIDTH - 1, QX_SCREEN_HEIGHT - 1};
    for (int root : {QX_WIDGET_ROOT, QX_WIDGET_EMULATE})
        if (const Widget* w = Find(root))
            for (int child : w->children)
                if (const Widget* c = Find(child)) Paint(*c, 0, 0, screen);
    SetWidgetClip(screen.x0, screen.y0, screen.x1, screen.y1);
}

// ---- touch ----

// The widget drawn last at a point of the screen (the one on top); 0 when none.
int WidgetAt(const Widget& w, int originX, int originY, int x, int y) {
    if (!Flag(w, QX_WATTR_VISIBLE)) return 0;
    int x0 = originX + w.rect.x, y0 = originY + w.rect.y;
    bool builtIn = w.handle == QX_WIDGET_ROOT || w.handle == QX_WIDGET_EMULATE;
    if (!builtIn && (x < x0 || y < y0 || x >= x0 + w.rect.width || y >= y0 + w.rect.height)) return 0;
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
        if (const Widget* c = Find(*it))
            if (int hit = WidgetAt(*c, builtIn ? 0 : x0, builtIn ? 0 : y0, x, y)) return hit;
    return builtIn ? 0 : w.handle;
}

// What a touch does to the widget it lands on, at a point inside it.
void Touch(Widget& w, int x, int y) {
    QxRect area = ScreenArea(w);
    int pixels = FontPixels(w);
    switch (w.kind) {
    case kButton: Post(QX_WEV_BUTTON, w.handle); break;
    case kCheckBox:
    case kRadioButton: Toggle(w); break;
    case kListBox: {
        // For example, with pixels 16 the row pitch is 18. A tap 20 pixels below the widget's top
        // gives (20-2)/18 = 1, so item 1 after the scroll offset. Taps below the last item select
        // nothing.
        int row = std::max(w.scrollY, 0) + (y - area.y - 2) / (pixels + 2);
        if (row >= 0 && row < static_cast<int>(w.items.size())) SelectRow(w, row);
        break;
    }
    case kGrid: {
        int rowHeight = pixels + kRowGap;
        int top = area.y + 1 + (Flag(w, QX_WATTR_COL_HEADER) ? rowHeight : 0);
        int left = area.x + 1 + (Flag(w, QX_WATTR_ROW_HEADER) ? WidgetTextWidth("0000", pixels) + 4 : 0);
        // Taps on a header, or on the corner, select nothing.
        if (y < top || x < left) break;
        int row = std::max(w.scrollY, 0) + (y - top) / rowHeight;
        int column = std::max(w.scrollX, 0);
        // Walks the column widths from the first visible column until the tap falls inside one.
        // For example, with left 40 and widths 60 and 60, x 110 passes the first edge at 100 and
        // stops at 160, so column 1. A tap past the last column leaves column equal to w->columns
        // and selects nothing.
        for (int edge = left; column < w.columns; ++column) {
            edge += w.widths[static_cast<size_t>(column)];
            if (x < edge) break;
        }
        if (row < RowCount(w) && column < w.columns) SelectGridCell(w, row, column);
        break;
    }
    default: break;
    }
}

// The emulate window is searched first because PaintAll draws it on top. Always returns an empty
// string. TOUCH_OUT goes to the focused widget whenever the tap lands anywhere else, even on
// nothing or on a disabled widget that then gets no other event.
std::string TapAt(int x, int y) {
    int handle = 0;
    for (int root : {QX_WIDGET_EMULATE, QX_WIDGET_ROOT})
        if (!handle)
            if (const Widget* w = Find(root)) handle = WidgetAt(*w, 0, 0, x, y);
    Log("touch at " + std::to_string(x) + ", " + std::to_string(y) +
        (handle ? " on widget " + std::to_string(handle) : std::string(" on no widget")));
    Widget* focused = Find(gWidgets.focus);
    if (focused != nullptr && handle != focused->handle) Post(QX_WEV_TOUCH_OUT, focused->handle);
    Widget* w = Find(handle);
    if (w == nullptr) return "";
    if (!Usable(*w)) return "";
    if (Focusable(*w)) MoveFocus(handle);
    Touch(*w, x, y);
    Post(QX_WEV_TOUCH_UP, handle);
    return "";
}

// ---- grid storage ----

Widget* Grid(int handle, int* code) {
    Widget* w = Find(handle);
    *code = w == nullptr ? QX_ERR_WIDGET_HANDLE : w->kind != kGrid ? QX_ERR_WIDGET_KIND : 0;
    return *code == 0 ? w : nullptr;
}

bool CellInside(const Widget& w, int row, int column) {
    return row >= 0 && row < RowCount(w) && column >= 0 && column < w.columns;
}

// Replaces every cell, width and header; existing contents are not kept. It is used only on a grid
// that was just made.
void ResizeGrid(Widget& w, int rows, int columns) {
    w.columns = columns;
    w.cells.assign(static_cast<size_t>(rows), std::vector<Cell>(static_cast<size_t>(columns)));
    w.widths.assign(static_cast<size_t>(columns), kDefaultColumnWidth);
    w.rowHeaders.assign(static_cast<size_t>(rows), "");
    w.columnHeaders.assign(static_cast<size_t>(columns), "");
}

// Copies at most size-1 bytes and always ends with a NUL. It returns the full length, so a caller
// can spot truncation. For example, size 5 and "abcdefg" copy "abcd" and return 7. A null buffer
// or a size of 0 or less is an argument error.
int CopyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return kErrArgRange;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(text.size());
}

} // namespace

// The names callback belongs to the runtime and outlives a reset. Everything else, the focus and
// drawing switch included, returns to its start value.
void ResetWidgets() {
    std::function<int(std::string_view)> names = std::move(gWidgets.names);
    gWidgets = WidgetState{};
    gWidgets.names = std::move(names);
    MakeBuiltInWindows();
    SetWidgetPainter({PaintPending, PaintAll});
}

// Returns true when the key was used, either by the focused widget or to move the focus. With
// nothing focused no key is taken, TAB included.
bool WidgetTakesKey(int code) {
    Widget* w = Find(gWidgets.focus);
    if (w == nullptr) return false;
    if (code == kKeyTab) {
        StepFocus(1);
        return true;
    }
    switch (w->kind) {
    case kTextField:
    case kTextBox:
        // Only the digit-pad characters arrive as keys here; other text comes through
        // TypeIntoFocusedField. Each one still passes through FieldTakes and the length limit.
        if ((code >= '0' && code <= '9') || code == '.' || code == '-') {
            TypeIntoField(*w, std::string(1, static_cast<char>(code)));
            return true;
        }
        if (code == kKeyBackSpace) {
            BeginEdit(*w);
            if (!w->text.empty()) {
                size_t cut = w->text.size() - 1;
                // A double-byte character goes whole.
                if (cut > 0 && qxCharType(w->text.c_str(), static_cast<int>(cut)) == QX_CHAR_TRAIL) --cut;
                w->text.resize(cut);
            }
            Changed();
            return true;
        }
        if (code == kKeyClear) {
            // C outside an edit is left to whoever asked, since the field has nothing to restore.
            if (!Flag(*w, QX_WATTR_EDITING)) return false;
            EndEdit(*w, true);
            return true;
        }
        if (code == kKeyEnter) {
            EndEdit(*w, false);
            StepFocus(1);
            return true;
        }
        break;
    case kListBox:
    case kComboBox: {
        int count = static_cast<int>(w->items.size());
        // With nothing selected the first arrow press selects item 0 in either direction. After
        // selecting, the scroll moves just enough to show the item. For example, with height 80
        // and pixels 16, (80-4)/18 = 4 rows are visible, so selecting item 5 from scroll 0 sets
        // the scroll to 2.
        if ((code == kKeyDown || code == kKeyUp) && count > 0) {
            int next = std::clamp(w->selected + (code == kKeyDown ? 1 : -1), 0, count - 1);
            if (w->selected < 0) next = 0;
            SelectRow(*w, next);
            int rows = std::max(1, (w->rect.height - 4) / (FontPixels(*w) + 2));
            if (next < w->scrollY) w->scrollY = next;
            if (next >= w->scrollY + rows) w->scrollY = next - rows + 1;
            return true;
        }
        break;
    }
    case kGrid:
        if ((code == kKeyDown || code == kKeyUp || code == kKeyLeft || code == kKeyRight) && RowCount(*w) > 0 &&
            w->columns > 0) {
            // With nothing selected, the first arrow press selects cell (0,0) without stepping.
            // After that the arrows move one cell and stop at the edges.
            int row = std::max(w->selectedRow, 0), column = std::max(w->selectedColumn, 0);
            if (w->selectedRow >= 0) {
                row += code == kKeyDown ? 1 : code == kKeyUp ? -1 : 0;
                column += code == kKeyRight ? 1 : code == kKeyLeft ? -1 : 0;
            }
            row = std::clamp(row, 0, RowCount(*w) - 1);
            column = std::clamp(column, 0, w->columns - 1);
            SelectGridCell(*w, row, column);
            // Assumes a header row is present whether or not it is shown. For example, height 120
            // at 16 pixels gives 118/20 - 1 = 4 rows, and only the vertical scroll follows the
            // selection.
            int rows = std::max(1, (w->rect.height - 2) / (FontPixels(*w) + kRowGap) - 1);
            if (row < w->scrollY) w->scrollY = row;
            if (row >= w->scrollY + rows) w->scrollY = row - rows + 1;
            return true;
        }
        break;
    case kButton:
        if (code == kKeyEnter) {
            Post(QX_WEV_BUTTON, w->handle);
            return true;
        }
        break;
    case kCheckBox:
    case kRadioButton:
        if (code == kKeyEnter) {
            Toggle(*w);
            return true;
        }
        break;
    default: break;
    }
    // Arrows a widget does not use move the focus.
    if (code == kKeyDown || code == kKeyRight || code == kKeyEnter) {
        StepFocus(1);
        return true;
    }
    if (code == kKeyUp || code == kKeyLeft) {
        StepFocus(-1);
        return true;
    }
    return false;
}

// A non-zero SCAN_MODE on a focused text field or text box means scanned data should go into it.
bool FocusedFieldScans() {
    const Widget* w = Find(gWidgets.focus);
    return w != nullptr && IsField(*w) && Attribute(*w, QX_WATTR_SCAN_MODE) != 0;
}

// Replaces the text and does not start an edit. Data longer than MAX_LENGTH is cut, and OVERFLOW
// is posted before SCAN_COMPLETE.
void ScanIntoFocusedField(std::string_view data) {
    Widget* w = Find(gWidgets.focus);
    if (w == nullptr) return;
    w->text.assign(data);
    int32_t max = Attribute(*w, QX_WATTR_MAX_LENGTH);
    if (max > 0 && static_cast<int32_t>(w->text.size()) > max) {
        w->text.resize(static_cast<size_t>(max));
        Post(QX_WEV_OVERFLOW, w->handle);
    }
    Post(QX_WEV_SCAN_COMPLETE, w->handle);
    Changed();
}

bool WidgetScreenArea(int handle, QxRect* area) {
    const Widget* w = Find(handle);
    if (w == nullptr || area == nullptr) return false;
    *area = ScreenArea(*w);
    return true;
}

// Creates or resizes the drawing surface on demand, so it always matches the widget's current
// rect, clamped to the screen. Returns nullptr for unknown handles and for the built-in windows.
WidgetDrawing* WidgetDrawingOf(int handle) {
    Widget* w = FindScript(handle);
    if (w == nullptr) return nullptr;
    WidgetDrawing& d = w->drawing;
    // The picture covers a screen's worth of the widget at most: a widget can be made far larger than
    // the screen, and a picture of all of it would take memory without end.
    int width = std::clamp<int>(w->rect.width, 0, QX_SCREEN_WIDTH);
    int height = std::clamp<int>(w->rect.height, 0, QX_SCREEN_HEIGHT);
    if (d.width != width || d.height != height || d.pixels.size() != static_cast<size_t>(width) * height) {
        // A widget resized since it was drawn on keeps what still fits, as a window does.
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, kNoDrawing);
        // Old pixels are copied only when the old buffer really held width times height pixels,
        // row by row over the overlapping part. Texts that no longer fit whole are dropped.
        if (d.pixels.size() == static_cast<size_t>(d.width) * d.height)
            for (int y = 0; y < std::min(height, d.height); ++y)
                std::copy_n(d.pixels.begin() + static_cast<std::ptrdiff_t>(y) * d.width, std::min(width, d.width),
                            pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
        std::erase_if(d.texts, [&](const WidgetDrawing::Text& t) { return t.x + t.w > width || t.y + t.h > height; });
        d.pixels = std::move(pixels);
        d.width = width;
        d.height = height;
    }
    return &d;
}

void WidgetsChanged() {
    Changed();
}

} // namespace zivov::detail

namespace zivov {

using namespace detail;

// The runtime answers name lookups through this callback. ResetWidgets keeps it.
void SetWidgetNames(std::function<int(std::string_view)> handleOf) {
    gWidgets.names = std::move(handleOf);
}

// The two built-in windows are answered here. Every other name goes to the runtime's callback, and
// the result is 0 when no callback is set.
int WidgetHandle(std::string_view name) {
    if (name == "ROOT_WINDOW") return QX_WIDGET_ROOT;
    if (name == "EMULATE_WINDOW") return QX_WIDGET_EMULATE;
    return gWidgets.names ? gWidgets.names(name) : 0;
}

int FocusedWidget() {
    return gWidgets.focus;
}

// Rejects points off the screen with a message and passes the rest to TapAt.
std::string Tap(int x, int y) {
    if (x < 0 || y < 0 || x >= QX_SCREEN_WIDTH || y >= QX_SCREEN_HEIGHT)
        return "a tap lands on the screen: x 0 to 319, y 0 to 239";
    return TapAt(x, y);
}

std::string TapWidget(int handle) {
    const Widget* w = FindScript(handle);
    if (w == nullptr) return "no widget has handle " + std::to_string(handle);
    if (!Visible(*w)) return "the widget is not visible";
    // Taps the middle of the part of the widget that is on the screen, so a widget partly off
    // screen is still hit.
    QxRect area = ScreenArea(*w);
    // The middle of what can be seen of it.
    int x0 = std::max<int>(area.x, 0), y0 = std::max<int>(area.y, 0);
    int x1 = std::min<int>(area.x + area.width, QX_SCREEN_WIDTH) - 1;
    int y1 = std::min<int>(area.y + area.height, QX_SCREEN_HEIGHT) - 1;
    if (x0 > x1 || y0 > y1) return "the widget lies outside the screen";
    int x = (x0 + x1) / 2, y = (y0 + y1) / 2;
    // A list or grid is touched on its first row, which is there whatever it holds.
    if (w->kind == kListBox || w->kind == kGrid) y = y0 + 3 + (w->kind == kGrid && Flag(*w, QX_WATTR_COL_HEADER) ? FontPixels(*w) + kRowGap : 0);
    if (w->kind == kGrid) x = x1 - 2;
    return TapAt(x, y);
}

// Refuses the built-in windows and anything that cannot take the focus. Otherwise the focus moves
// and the usual focus events are posted.
std::string FocusWidget(int handle) {
    const Widget* w = FindScript(handle);
    if (w == nullptr) return "no widget has handle " + std::to_string(handle);
    if (!Focusable(*w)) return "the widget cannot take the focus (hidden, disabled, or of a kind that does not)";
    MoveFocus(handle);
    return "";
}

// Works on the focused widget only. Choosing the row that is already selected posts nothing.
std::string SelectItem(int index) {
    Widget* w = Find(gWidgets.focus);
    if (w == nullptr || (w->kind != kListBox && w->kind != kComboBox))
        return "select N needs a list or combo box with the focus";
    if (index < 0 || index >= static_cast<int>(w->items.size()))
        return "the list has " + std::to_string(w->items.size()) + " rows (0 to " +
               std::to_string(static_cast<int>(w->items.size()) - 1) + ")";
    SelectRow(*w, index);
    return "";
}

std::string SelectCell(int row, int column) {
    Widget* w = Find(gWidgets.focus);
    if (w == nullptr || w->kind != kGrid) return "select R C needs a grid with the focus";
    if (!CellInside(*w, row, column))
        return "the grid has " + std::to_string(RowCount(*w)) + " rows and " + std::to_string(w->columns) + " columns";
    SelectGridCell(*w, row, column);
    return "";
}

// Returns false when the focus is not on a text field or text box. Otherwise every byte goes
// through FieldTakes and MAX_LENGTH as typed input.
bool TypeIntoFocusedField(std::string_view cp932) {
    Widget* w = Find(gWidgets.focus);
    if (w == nullptr || !IsField(*w)) return false;
    TypeIntoField(*w, cp932);
    return true;
}

// Answers a front end's question about a widget as text: True or False for flags, decimal numbers
// otherwise, with selected on a grid given as "row column". On failure it returns nullopt with a
// message in error, which must not be null.
std::optional<std::string> WidgetState(int handle, std::string_view property, std::string* error) {
    const Widget* w = Find(handle);
    if (w == nullptr) {
        *error = "no widget has handle " + std::to_string(handle);
        return std::nullopt;
    }
    auto boolean = [](bool b) { return std::string(b ? "True" : "False"); };
    if (property == "text") {
        if (w->kind == kComboBox && w->selected >= 0) return w->items[static_cast<size_t>(w->selected)];
        return w->text;
    }
    if (property == "checked") return boolean(Flag(*w, QX_WATTR_CHECKED));
    if (property == "visible") return boolean(Flag(*w, QX_WATTR_VISIBLE));
    if (property == "enable") return boolean(Flag(*w, QX_WATTR_ENABLE));
    if (property == "focused") return boolean(gWidgets.focus == handle);
    if (property == "editing") return boolean(Flag(*w, QX_WATTR_EDITING));
    if (property == "count") return std::to_string(w->kind == kGrid ? RowCount(*w) : static_cast<int>(w->items.size()));
    if (property == "columns") return std::to_string(w->columns);
    if (property == "selected") {
        if (w->kind == kGrid) return std::to_string(w->selectedRow) + " " + std::to_string(w->selectedColumn);
        return std::to_string(w->selected);
    }
    if (property == "left") return std::to_string(w->rect.x);
    if (property == "top") return std::to_string(w->rect.y);
    if (property == "width") return std::to_string(w->rect.width);
    if (property == "height") return std::to_string(w->rect.height);
    // sscanf must match exactly the numbers and nothing after them: "item:3" gives got 1, but
    // "item:3x" also fills tail and gives 2, so it is refused. "cell:2:5" gives got 2.
    if (property.rfind("item:", 0) == 0 || property.rfind("cell:", 0) == 0) {
        std::string rest(property.substr(5));
        int a = -1, b = -1;
        char tail = 0;
        bool cell = property[0] == 'c';
        int got = cell ? std::sscanf(rest.c_str(), "%d:%d%c", &a, &b, &tail) : std::sscanf(rest.c_str(), "%d%c", &a, &tail);
        if (cell && got == 2 && CellInside(*w, a, b)) return w->cells[static_cast<size_t>(a)][static_cast<size_t>(b)].text;
        if (!cell && got == 1 && a >= 0 && a < static_cast<int>(w->items.size())) return w->items[static_cast<size_t>(a)];
        *error = "no " + std::string(property) + " in this widget";
        return std::nullopt;
    }
    *error = "no widget property '" + std::string(property) +
             "' (text, checked, visible, enable, focused, editing, count, columns, selected, left, top, width, "
             "height, item:N, cell:R:C)";
    return std::nullopt;
}

} // namespace zivov

using namespace zivov::detail;

namespace {

// Formats a rectangle, or NULL, for the call log.
std::string Rect(const QxRect* r) {
    return r ? "{" + std::to_string(r->x) + ", " + std::to_string(r->y) + ", " + std::to_string(r->width) + ", " +
                   std::to_string(r->height) + "}"
             : "NULL";
}

// Formats an attribute value for the call log the way qxWidgetSetAttr will read it: text
// attributes quoted, two-byte values as signed 16-bit, four or more bytes from the first four, and
// any other size as 0.
std::string AttributeValue(int attribute, const void* value, int size) {
    if (!value) return "NULL";
    if (IsTextAttribute(attribute)) return QuoteText(std::string(static_cast<const char*>(value), std::max(size, 0)).c_str());
    int32_t v = 0;
    if (size == 2) {
        int16_t s = 0;
        std::memcpy(&s, value, 2);
        v = s;
    } else if (size >= 4) {
        std::memcpy(&v, value, 4);
    }
    return std::to_string(v);
}

} // namespace

extern "C" {

// Every kind gets the default size for its kind. A grid made here has no rows or columns until
// qxGridInsert or qxGridAdd adds them.
int qxWidgetCreate(int parent, int kind) {
    QX_ENTER(parent, kind);
    Widget* p = Find(parent);
    if (p == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    if (kind < 0 || kind >= kKinds) return qxCall.Return(kErrArgRange);
    Widget* w = NewWidget(*p, kind);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_FULL);
    if (kind == kGrid) ResizeGrid(*w, 0, 0);
    return qxCall.Return(w->handle);
}

// A non-zero flag copies the whole subtree. Since Subtree lists parents first, each copy's parent
// has already been made when it is looked up in copies. The limit is checked for all copies at
// once, so a copy cannot fail halfway for lack of room. The built-in windows cannot be copied.
int qxWidgetCopy(int source, int parent, int flag) {
    QX_ENTER(source, parent, flag);
    Widget* s = FindScript(source);
    Widget* p = Find(parent);
    if (s == nullptr || p == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    // The subtree is taken before anything is made, so a copy placed under the widget itself (or
    // under one of its children) copies what was there, once.
    std::vector<int> subtree;
    if (flag != 0) Subtree(source, subtree);
    else subtree.push_back(source);
    if (ScriptWidgetCount() + subtree.size() > QX_WIDGET_MAX) return qxCall.Return(QX_ERR_WIDGET_FULL);
    std::map<int, int> copies; // old handle -> new
    for (int old : subtree) {
        const Widget* original = Find(old);
        Widget* target = old == source ? p : Find(copies.at(original->parent));
        Widget* w = NewWidget(*target, original->kind);
        if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_FULL);
        int handle = w->handle, at = target->handle;
        *w = *original;
        w->handle = handle;
        w->parent = at;
        w->children.clear();
        w->attributes[QX_WATTR_EDITING] = 0;
        copies[old] = handle;
    }
    return qxCall.Return(copies.at(source));
}

// For a built-in window only the children go and the window stays. Deleting the root window also
// empties the emulate window. Deleting any other widget takes its subtree, unlinks it from its
// parent and drops the focus if it was there, with no event.
int qxWidgetDelete(int handle) {
    QX_ENTER(handle);
    Widget* w = Find(handle);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    RemoveSubtree(*w);
    if (handle == QX_WIDGET_ROOT || handle == QX_WIDGET_EMULATE) {
        // Deleting the terminal's window takes every widget with it; the windows themselves stay.
        if (handle == QX_WIDGET_ROOT)
            if (Widget* e = Find(QX_WIDGET_EMULATE)) RemoveSubtree(*e);
        return qxCall.Return(0);
    }
    if (Widget* p = Find(w->parent)) std::erase(p->children, handle);
    if (gWidgets.focus == handle) gWidgets.focus = 0;
    gWidgets.widgets.erase(handle);
    Changed();
    return qxCall.Return(0);
}

// Built-in windows report parent 0.
int qxWidgetGetParent(int handle) {
    QX_ENTER(handle);
    const Widget* w = Find(handle);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    return qxCall.Return(w->parent);
}

// Text attributes return their full length through CopyOut. GROUP_ID alone can be read into 2
// bytes. Every other attribute needs at least 4 bytes and returns 0 on success.
int qxWidgetGetAttr(int handle, int attribute, void* buffer, int size) {
    QX_ENTER(handle, attribute, size);
    const Widget* w = Find(handle);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    if (buffer == nullptr || size <= 0) return qxCall.Return(kErrArgRange);
    if (IsTextAttribute(attribute)) {
        const std::string& text = attribute == QX_WATTR_TEXT ? w->text : attribute == QX_WATTR_IMAGE ? w->image : w->fontName;
        return qxCall.Return(CopyOut(text, static_cast<char*>(buffer), size));
    }
    int32_t value = Attribute(*w, attribute);
    if (attribute == QX_WATTR_GROUP_ID && size == 2) {
        int16_t v = static_cast<int16_t>(value);
        std::memcpy(buffer, &v, 2);
        return qxCall.Return(0);
    }
    if (size < 4) return qxCall.Return(kErrArgRange);
    std::memcpy(buffer, &value, 4);
    return qxCall.Return(0);
}

// Checks come first and the value is stored only if they all pass, so a refused value leaves the
// widget as it was. A failed image load also keeps the old picture and image name.
int qxWidgetSetAttr(int handle, int attribute, const void* value, int size) {
    QX_ENTER(handle, attribute, AttributeValue(attribute, value, size));
    Widget* w = Find(handle);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    if (value == nullptr || size < 0) return qxCall.Return(kErrArgRange);
    if (IsTextAttribute(attribute)) {
        if (size > QX_WIDGET_TEXT_MAX) return qxCall.Return(kErrArgRange);
        std::string text(static_cast<const char*>(value), static_cast<size_t>(size));
        if (attribute == QX_WATTR_IMAGE) {
            if (text.empty()) {
                w->imagePixels.clear();
            } else {
                int width = 0, height = 0;
                std::vector<uint32_t> pixels;
                if (int code = WidgetLoadImage(text.c_str(), &width, &height, &pixels); code != 0)
                    return qxCall.Return(code);
                w->imageWidth = width;
                w->imageHeight = height;
                w->imagePixels = std::move(pixels);
            }
            w->image = text;
        } else {
            (attribute == QX_WATTR_TEXT ? w->text : w->fontName) = text;
        }
        Changed();
        return qxCall.Return(0);
    }
    int32_t v = 0;
    if (attribute == QX_WATTR_GROUP_ID && size == 2) {
        int16_t s = 0;
        std::memcpy(&s, value, 2);
        v = s;
    } else {
        if (size < 4) return qxCall.Return(kErrArgRange);
        std::memcpy(&v, value, 4);
    }
    // These checks hold for every widget kind, since the attribute code alone decides which rule
    // applies.
    if (IsColourAttribute(attribute) && (v < 0 || v > 0xFFFFFF)) return qxCall.Return(kErrArgRange);
    if (attribute == QX_WATTR_FONT_SIZE && v != 16 && v != 24 && v != 32) return qxCall.Return(kErrArgRange);
    if (attribute == QX_WATTR_MAX_LENGTH && (v < 0 || v > QX_WIDGET_TEXT_MAX)) return qxCall.Return(kErrArgRange);
    if (attribute == QX_WATTR_SCAN_MODE && (v < 0 || v > 6)) return qxCall.Return(kErrArgRange);
    // Writing the background colour clears what was drawn into the widget (on a built-in window, the
    // screen): Drawing.Clear writes the colour back for just that.
    if (attribute == QX_WATTR_BACK_COLOR) {
        std::fill(w->drawing.pixels.begin(), w->drawing.pixels.end(), kNoDrawing);
        w->drawing.texts.clear();
        if (handle == QX_WIDGET_ROOT || handle == QX_WIDGET_EMULATE) ClearScreenTo(static_cast<uint32_t>(v));
    }
    w->attributes[attribute] = v;
    // A widget that is hidden or disabled while focused loses the focus at once, and no FOCUS_OUT
    // is posted.
    if (attribute == QX_WATTR_VISIBLE || attribute == QX_WATTR_ENABLE)
        if (gWidgets.focus == handle && !Focusable(*w)) gWidgets.focus = 0;
    Changed();
    return qxCall.Return(0);
}

// The rect as stored, relative to the parent. Use WidgetScreenArea for screen coordinates.
int qxWidgetGetRect(int handle, QxRect* rect) {
    QX_ENTER(handle);
    const Widget* w = Find(handle);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    if (rect == nullptr) return qxCall.Return(kErrArgRange);
    *rect = w->rect;
    return qxCall.Return(0);
}

// Position may be negative, size may not. Built-in windows cannot be moved or resized.
int qxWidgetSetRect(int handle, const QxRect* rect) {
    QX_ENTER(handle, Rect(rect));
    Widget* w = FindScript(handle);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    if (rect == nullptr || rect->width < 0 || rect->height < 0) return qxCall.Return(kErrArgRange);
    w->rect = *rect;
    // What was drawn on it is cut to the new size now, so a part cut off does not come back if the
    // widget grows again.
    if (!w->drawing.pixels.empty()) (void)WidgetDrawingOf(handle);
    Changed();
    return qxCall.Return(0);
}

int qxWidgetGetScroll(int handle, int32_t* x, int32_t* y) {
    QX_ENTER(handle);
    const Widget* w = Find(handle);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    if (x == nullptr || y == nullptr) return qxCall.Return(kErrArgRange);
    *x = w->scrollX;
    *y = w->scrollY;
    return qxCall.Return(0);
}

// Only negative values are refused. Painting clamps grid scrolls, and a list or text box scrolled
// past its end just draws empty space.
int qxWidgetSetScroll(int handle, int x, int y) {
    QX_ENTER(handle, x, y);
    Widget* w = Find(handle);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    if (x < 0 || y < 0) return qxCall.Return(kErrArgRange);
    w->scrollX = x;
    w->scrollY = y;
    Changed();
    return qxCall.Return(0);
}

// A handle of 0 stops drawing. Any existing handle starts it again and forces a full redraw, and
// which widget is named does not matter.
int qxWidgetUpdate(int handle) {
    QX_ENTER(handle);
    if (handle == 0) {
        gWidgets.drawingOn = false;
        return qxCall.Return(0);
    }
    if (Find(handle) == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    gWidgets.drawingOn = true;
    Changed();
    return qxCall.Return(0);
}

// Fails with QX_ERR_WIDGET_KIND for a widget that is hidden, disabled or of a kind that cannot
// take the focus.
int qxWidgetSetFocus(int handle) {
    QX_ENTER(handle);
    Widget* w = FindScript(handle);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    if (!Focusable(*w)) return qxCall.Return(QX_ERR_WIDGET_KIND);
    MoveFocus(handle);
    return qxCall.Return(0);
}

int qxWidgetGetFocus(void) {
    QX_ENTER();
    return qxCall.Return(gWidgets.focus);
}

} // extern "C"

namespace {

// The item calls accept list boxes and combo boxes only. They report the error through code the
// way Grid does.
Widget* List(int handle, int* code) {
    Widget* w = Find(handle);
    *code = w == nullptr ? QX_ERR_WIDGET_HANDLE : w->kind != kListBox && w->kind != kComboBox ? QX_ERR_WIDGET_KIND : 0;
    return *code == 0 ? w : nullptr;
}

} // namespace

extern "C" {

// Grids report their row count. Kinds without items report 0.
int qxWidgetItemCount(int handle) {
    QX_ENTER(handle);
    const Widget* w = Find(handle);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    return qxCall.Return(w->kind == kGrid ? RowCount(*w) : static_cast<int>(w->items.size()));
}

int qxWidgetAddItem(int handle, const char* text) {
    QX_ENTER(handle, text);
    int code = 0;
    Widget* w = List(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (text == nullptr) return qxCall.Return(kErrArgRange);
    w->items.emplace_back(text);
    Changed();
    return qxCall.Return(static_cast<int>(w->items.size()) - 1);
}

// An index equal to the count appends. A selection at or after the insert point shifts down, so it
// stays on the same item: selected 2 with an insert at 1 becomes 3.
int qxWidgetInsertItem(int handle, int index, const char* text) {
    QX_ENTER(handle, index, text);
    int code = 0;
    Widget* w = List(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (text == nullptr) return qxCall.Return(kErrArgRange);
    if (index < 0 || index > static_cast<int>(w->items.size())) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    w->items.insert(w->items.begin() + index, text);
    if (w->selected >= index) ++w->selected;
    Changed();
    return qxCall.Return(index);
}

// -1 clears the selection. Unlike the arrow keys or a tap, this posts no SELECT_CHANGE.
int qxWidgetSelectItem(int handle, int index) {
    QX_ENTER(handle, index);
    int code = 0;
    Widget* w = List(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (index < -1 || index >= static_cast<int>(w->items.size())) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    w->selected = index;
    Changed();
    return qxCall.Return(0);
}

// Removing the selected item clears the selection, and removing one before it moves the selection
// up by one.
int qxWidgetRemoveItem(int handle, int index) {
    QX_ENTER(handle, index);
    int code = 0;
    Widget* w = List(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (index < 0 || index >= static_cast<int>(w->items.size())) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    w->items.erase(w->items.begin() + index);
    if (w->selected == index) w->selected = -1;
    else if (w->selected > index) --w->selected;
    Changed();
    return qxCall.Return(0);
}

// Also scrolls back to the top, so a later refill starts from its first item.
int qxWidgetClearItems(int handle) {
    QX_ENTER(handle);
    int code = 0;
    Widget* w = List(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    w->items.clear();
    w->selected = -1;
    w->scrollY = 0;
    Changed();
    return qxCall.Return(0);
}

int qxWidgetGetItem(int handle, int index, char* buffer, int size) {
    QX_ENTER(handle, index, size);
    int code = 0;
    Widget* w = List(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (index < 0 || index >= static_cast<int>(w->items.size())) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    return qxCall.Return(CopyOut(w->items[static_cast<size_t>(index)], buffer, size));
}

int qxWidgetGetSelected(int handle) {
    QX_ENTER(handle);
    int code = 0;
    Widget* w = List(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    return qxCall.Return(w->selected);
}

// ---- grids ----

int qxGridCreate(int parent, int rows, int columns) {
    QX_ENTER(parent, rows, columns);
    Widget* p = Find(parent);
    if (p == nullptr) return qxCall.Return(QX_ERR_WIDGET_HANDLE);
    if (rows < 0 || columns < 0 || rows > kMaxGridRows || columns > kMaxGridColumns) return qxCall.Return(kErrArgRange);
    Widget* w = NewWidget(*p, kGrid);
    if (w == nullptr) return qxCall.Return(QX_ERR_WIDGET_FULL);
    ResizeGrid(*w, rows, columns);
    return qxCall.Return(w->handle);
}

// Row -1 reads a column header and column -1 reads a row header, each only when the other index is
// in range. An empty header here is the one drawn as the default name or number. (-1,-1) is an
// index error.
int qxGridGetText(int handle, int row, int column, char* buffer, int size) {
    QX_ENTER(handle, row, column, size);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (row == -1 && column >= 0 && column < w->columns)
        return qxCall.Return(CopyOut(w->columnHeaders[static_cast<size_t>(column)], buffer, size));
    if (column == -1 && row >= 0 && row < RowCount(*w))
        return qxCall.Return(CopyOut(w->rowHeaders[static_cast<size_t>(row)], buffer, size));
    if (!CellInside(*w, row, column)) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    return qxCall.Return(CopyOut(w->cells[static_cast<size_t>(row)][static_cast<size_t>(column)].text, buffer, size));
}

// Text longer than TEXT_LEN is cut to that many bytes; 0 means no limit. The same -1 rules as
// qxGridGetText choose headers.
int qxGridSetText(int handle, int row, int column, const char* text) {
    QX_ENTER(handle, row, column, text);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (text == nullptr) return qxCall.Return(kErrArgRange);
    int32_t max = Attribute(*w, QX_WATTR_TEXT_LEN);
    std::string value = text;
    if (max > 0 && static_cast<int32_t>(value.size()) > max) value.resize(static_cast<size_t>(max));
    if (row == -1 && column >= 0 && column < w->columns) w->columnHeaders[static_cast<size_t>(column)] = value;
    else if (column == -1 && row >= 0 && row < RowCount(*w)) w->rowHeaders[static_cast<size_t>(row)] = value;
    else if (CellInside(*w, row, column)) w->cells[static_cast<size_t>(row)][static_cast<size_t>(column)].text = value;
    else return qxCall.Return(QX_ERR_WIDGET_INDEX);
    Changed();
    return qxCall.Return(0);
}

int qxGridGetTextLen(int handle, int row, int column) {
    QX_ENTER(handle, row, column);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (!CellInside(*w, row, column)) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    return qxCall.Return(static_cast<int>(w->cells[static_cast<size_t>(row)][static_cast<size_t>(column)].text.size()));
}

int qxGridGetCount(int handle, int32_t* rows, int32_t* columns) {
    QX_ENTER(handle);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (rows == nullptr || columns == nullptr) return qxCall.Return(kErrArgRange);
    *rows = RowCount(*w);
    *columns = w->columns;
    return qxCall.Return(0);
}

// An index equal to the count appends. The selection shifts so it stays on the same cell; a
// selection of -1 is never shifted, because index is never negative here.
int qxGridInsert(int handle, int selector, int index) {
    QX_ENTER(handle, selector, index);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (selector == QX_GRID_ROW) {
        if (index < 0 || index > RowCount(*w)) return qxCall.Return(QX_ERR_WIDGET_INDEX);
        if (RowCount(*w) >= kMaxGridRows) return qxCall.Return(kErrArgRange);
        w->cells.insert(w->cells.begin() + index, std::vector<Cell>(static_cast<size_t>(w->columns)));
        w->rowHeaders.insert(w->rowHeaders.begin() + index, "");
        if (w->selectedRow >= index) ++w->selectedRow;
    } else if (selector == QX_GRID_COL) {
        if (index < 0 || index > w->columns) return qxCall.Return(QX_ERR_WIDGET_INDEX);
        if (w->columns >= kMaxGridColumns) return qxCall.Return(kErrArgRange);
        for (auto& row : w->cells)
            row.insert(row.begin() + index, Cell{});
        w->widths.insert(w->widths.begin() + index, kDefaultColumnWidth);
        w->columnHeaders.insert(w->columnHeaders.begin() + index, "");
        ++w->columns;
        if (w->selectedColumn >= index) ++w->selectedColumn;
    } else {
        return qxCall.Return(kErrArgRange);
    }
    Changed();
    return qxCall.Return(0);
}

// Logging is turned off around the nested call and then set back to how it was, so only this call
// shows in the log.
int qxGridAdd(int handle, int selector) {
    QX_ENTER(handle, selector);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (selector != QX_GRID_ROW && selector != QX_GRID_COL) return qxCall.Return(kErrArgRange);
    // The same as an insertion at the end, without logging a second call.
    int end = selector == QX_GRID_ROW ? RowCount(*w) : w->columns;
    bool log = GetState().callLogOn;
    GetState().callLogOn = false;
    int result = qxGridInsert(handle, selector, end);
    GetState().callLogOn = log;
    return qxCall.Return(result);
}

// Removing the selected row or column clears the whole selection. A selection beyond the removed
// one moves back by one.
int qxGridRemove(int handle, int selector, int index) {
    QX_ENTER(handle, selector, index);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (selector == QX_GRID_ROW) {
        if (index < 0 || index >= RowCount(*w)) return qxCall.Return(QX_ERR_WIDGET_INDEX);
        w->cells.erase(w->cells.begin() + index);
        w->rowHeaders.erase(w->rowHeaders.begin() + index);
        if (w->selectedRow == index) w->selectedRow = w->selectedColumn = -1;
        else if (w->selectedRow > index) --w->selectedRow;
    } else if (selector == QX_GRID_COL) {
        if (index < 0 || index >= w->columns) return qxCall.Return(QX_ERR_WIDGET_INDEX);
        for (auto& row : w->cells)
            row.erase(row.begin() + index);
        w->widths.erase(w->widths.begin() + index);
        w->columnHeaders.erase(w->columnHeaders.begin() + index);
        --w->columns;
        if (w->selectedColumn == index) w->selectedRow = w->selectedColumn = -1;
        else if (w->selectedColumn > index) --w->selectedColumn;
    } else {
        return qxCall.Return(kErrArgRange);
    }
    Changed();
    return qxCall.Return(0);
}

// (-1,-1) clears the selection. Otherwise both indices must name a cell, so a whole-row selection
// cannot be set here. No SELECT_CHANGE is posted.
int qxGridSelect(int handle, int row, int column) {
    QX_ENTER(handle, row, column);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    bool none = row == -1 && column == -1;
    if (!none && !CellInside(*w, row, column)) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    w->selectedRow = row;
    w->selectedColumn = column;
    Changed();
    return qxCall.Return(0);
}

int qxGridGetSelected(int handle, int32_t* row, int32_t* column) {
    QX_ENTER(handle);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (row == nullptr || column == nullptr) return qxCall.Return(kErrArgRange);
    *row = w->selectedRow;
    *column = w->selectedColumn;
    return qxCall.Return(0);
}

int qxGridGetWidth(int handle, int column) {
    QX_ENTER(handle, column);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (column < 0 || column >= w->columns) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    return qxCall.Return(w->widths[static_cast<size_t>(column)]);
}

// Widths can reach four screen widths, so a grid may be far wider than the screen and is scrolled
// by column.
int qxGridSetWidth(int handle, int column, int width) {
    QX_ENTER(handle, column, width);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (column < 0 || column >= w->columns) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    if (width < 0 || width > 4 * QX_SCREEN_WIDTH) return qxCall.Return(kErrArgRange);
    w->widths[static_cast<size_t>(column)] = width;
    Changed();
    return qxCall.Return(0);
}

} // extern "C"

namespace {

// Checks the value and writes it only if it is valid, returning false without touching the cell
// otherwise. Alignment must be left, centre or right, and colours must fit in 24 bits.
bool SetCellParameter(Cell& cell, int parameter, uint32_t value) {
    switch (parameter) {
    case QX_GRID_PARAM_ALIGN:
        if (value != QX_WALIGN_LEFT && value != QX_WALIGN_CENTER && value != QX_WALIGN_RIGHT) return false;
        cell.align = static_cast<int32_t>(value);
        return true;
    case QX_GRID_PARAM_BACK:
    case QX_GRID_PARAM_FORE:
        if (value > 0xFFFFFF) return false;
        (parameter == QX_GRID_PARAM_BACK ? cell.back : cell.fore) = value;
        return true;
    default: return false;
    }
}

} // namespace

extern "C" {

// Reports what painting will fall back to when the cell has no value of its own: left alignment,
// or the grid's BACK_COLOR or FORE_COLOR attribute.
int qxGridGetCellParam(int handle, int row, int column, int parameter, uint32_t* value) {
    QX_ENTER(handle, row, column, parameter);
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (value == nullptr) return qxCall.Return(kErrArgRange);
    if (!CellInside(*w, row, column)) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    const Cell& cell = w->cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
    // A parameter the cell does not set is the grid's own.
    switch (parameter) {
    case QX_GRID_PARAM_ALIGN: *value = static_cast<uint32_t>(cell.align >= 0 ? cell.align : QX_WALIGN_LEFT); break;
    case QX_GRID_PARAM_BACK:
        *value = static_cast<uint32_t>(cell.back >= 0 ? cell.back : Attribute(*w, QX_WATTR_BACK_COLOR));
        break;
    case QX_GRID_PARAM_FORE:
        *value = static_cast<uint32_t>(cell.fore >= 0 ? cell.fore : Attribute(*w, QX_WATTR_FORE_COLOR));
        break;
    default: return qxCall.Return(kErrArgRange);
    }
    return qxCall.Return(0);
}

int qxGridSetCellParam(int handle, int row, int column, int parameter, uint32_t value) {
    QX_ENTER(handle, row, column, parameter, static_cast<long long>(value));
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    if (!CellInside(*w, row, column)) return qxCall.Return(QX_ERR_WIDGET_INDEX);
    // The change is made on a copy and stored only if the parameter and value pass, so a refused
    // call leaves the cell as it was.
    Cell copy = w->cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
    if (!SetCellParameter(copy, parameter, value)) return qxCall.Return(kErrArgRange);
    w->cells[static_cast<size_t>(row)][static_cast<size_t>(column)] = copy;
    Changed();
    return qxCall.Return(0);
}

int qxGridSetParam(int handle, int selector, int index, int parameter, uint32_t value) {
    QX_ENTER(handle, selector, index, parameter, static_cast<long long>(value));
    int code = 0;
    Widget* w = Grid(handle, &code);
    if (w == nullptr) return qxCall.Return(code);
    // Validating on a throwaway cell first means that, once the loops start, every cell in the row
    // or column will take the value, so their results can be ignored.
    Cell probe;
    if (!SetCellParameter(probe, parameter, value)) return qxCall.Return(kErrArgRange);
    if (selector == QX_GRID_ROW) {
        if (index < 0 || index >= RowCount(*w)) return qxCall.Return(QX_ERR_WIDGET_INDEX);
        for (Cell& cell : w->cells[static_cast<size_t>(index)])
            SetCellParameter(cell, parameter, value);
    } else if (selector == QX_GRID_COL) {
        if (index < 0 || index >= w->columns) return qxCall.Return(QX_ERR_WIDGET_INDEX);
        for (auto& row : w->cells)
            SetCellParameter(row[static_cast<size_t>(index)], parameter, value);
    } else {
        return qxCall.Return(kErrArgRange);
    }
    Changed();
    return qxCall.Return(0);
}

} // extern "C"
