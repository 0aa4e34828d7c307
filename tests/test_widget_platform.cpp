// The emulated terminal's widgets through the qx calls: the tree, copies and deletions, attributes and
// their checks, grids, and the operator's keys and touches with the events they queue.
#include "platform/emulator.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Events = std::vector<zivov::QueuedEvent>;

class WidgetPlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zivov::Config config;
        config.clock = zivov::ClockKind::Virtual;
        terminal_.emplace(config);
    }
    void TearDown() override { terminal_.reset(); }

    static int Make(int parent, int kind, int x, int y, int width, int height) {
        int handle = qxWidgetCreate(parent, kind);
        EXPECT_GT(handle, 0);
        QxRect rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(width),
                    static_cast<int16_t>(height)};
        EXPECT_EQ(qxWidgetSetRect(handle, &rect), 0);
        return handle;
    }
    static void SetText(int handle, const std::string& text) {
        ASSERT_EQ(qxWidgetSetAttr(handle, QX_WATTR_TEXT, text.data(), static_cast<int>(text.size())), 0);
    }
    static int32_t Get(int handle, int attribute) {
        int32_t value = -12345;
        EXPECT_EQ(qxWidgetGetAttr(handle, attribute, &value, 4), 0);
        return value;
    }
    static std::string Text(int handle) {
        char buffer[64] = {};
        EXPECT_GE(qxWidgetGetAttr(handle, QX_WATTR_TEXT, buffer, sizeof buffer), 0);
        return buffer;
    }
    // The events the keys pressed so far (and what was queued before) make, taken off the queue.
    static Events Take() {
        Events taken;
        int32_t reserved = 0, msgId = 0, evId = 0, subParam = 0;
        while (qxEventGet(1, &reserved, &msgId, &evId, &subParam) == 0)
            taken.push_back({msgId, evId, subParam});
        return taken;
    }
    static zivov::QueuedEvent W(int code, int handle) { return {QX_WIDGET_EVENT_GROUP, code, handle}; }

    std::optional<zivov::TempTerminal> terminal_;
};

// A window with a field, a button and a check box: TAB and the arrows walk the focus in the order the
// widgets were made, a tap moves it and works what it lands on, and every change queues its events in
// the device's order.
TEST_F(WidgetPlatformTest, FocusMovesByKeyAndTouchWithEventsInOrder) {
    int window = Make(QX_WIDGET_ROOT, 10, 0, 0, 320, 224);
    int field = Make(window, 1, 10, 10, 120, 24);
    int label = Make(window, 3, 10, 40, 120, 20); // never takes the focus
    int button = Make(window, 9, 10, 70, 80, 28);
    int check = Make(window, 7, 10, 110, 120, 20);
    ASSERT_EQ(qxWidgetSetFocus(field), 0);
    EXPECT_EQ(Take(), (Events{W(QX_WEV_FOCUS_IN, field)}));
    EXPECT_EQ(qxWidgetSetFocus(label), QX_ERR_WIDGET_KIND);

    zivov::PressKey(9); // TAB
    EXPECT_EQ(Take(), (Events{W(QX_WEV_FOCUS_OUT, field), W(QX_WEV_FOCUS_IN, button)}));
    zivov::PressKey(13); // ENT presses the button
    zivov::PressKey(21); // DOWN moves on
    EXPECT_EQ(Take(), (Events{W(QX_WEV_BUTTON, button), W(QX_WEV_FOCUS_OUT, button), W(QX_WEV_FOCUS_IN, check)}));
    zivov::PressKey(21); // past the last: round to the first
    zivov::PressKey(20); // UP: back again
    EXPECT_EQ(Take(), (Events{W(QX_WEV_FOCUS_OUT, check), W(QX_WEV_FOCUS_IN, field), W(QX_WEV_FOCUS_OUT, field),
                              W(QX_WEV_FOCUS_IN, check)}));
    zivov::PressKey(17); // F1 is the program's
    EXPECT_EQ(Take(), (Events{{2, 1, 17}}));

    // A tap on the check box, which has the focus: it toggles, then the touch ends.
    EXPECT_EQ(zivov::Tap(20, 115), "");
    EXPECT_EQ(Take(), (Events{W(QX_WEV_CHECK_CHANGE, check), W(QX_WEV_TOUCH_UP, check)}));
    EXPECT_EQ(Get(check, QX_WATTR_CHECKED), 1);
    // A tap on the button takes the focus there first; a tap on the label leaves the button.
    EXPECT_EQ(zivov::TapWidget(button), "");
    EXPECT_EQ(Take(), (Events{W(QX_WEV_TOUCH_OUT, check), W(QX_WEV_FOCUS_OUT, check), W(QX_WEV_FOCUS_IN, button),
                              W(QX_WEV_BUTTON, button), W(QX_WEV_TOUCH_UP, button)}));
    EXPECT_EQ(zivov::Tap(20, 45), "");
    EXPECT_EQ(Take(), (Events{W(QX_WEV_TOUCH_OUT, button), W(QX_WEV_TOUCH_UP, label)}));
    EXPECT_EQ(qxWidgetGetFocus(), button) << "a label takes no focus";

    // A hidden or disabled widget is passed over.
    int32_t off = 0;
    ASSERT_EQ(qxWidgetSetAttr(check, QX_WATTR_ENABLE, &off, 4), 0);
    zivov::PressKey(9);
    EXPECT_EQ(Take(), (Events{W(QX_WEV_FOCUS_OUT, button), W(QX_WEV_FOCUS_IN, field)}));
}

// Radio buttons of one group under one parent are checked one at a time; another group, or the same
// group under another parent, is left alone. A check box toggles both ways.
TEST_F(WidgetPlatformTest, RadioButtonsOfAGroupExcludeEachOther) {
    int window = Make(QX_WIDGET_ROOT, 10, 0, 0, 320, 224);
    int a = Make(window, 8, 0, 0, 100, 20), b = Make(window, 8, 0, 30, 100, 20);
    int other = Make(window, 8, 0, 60, 100, 20);
    int box = Make(window, 4, 150, 0, 150, 100);
    int elsewhere = Make(box, 8, 5, 20, 100, 20);
    int16_t second = 2;
    ASSERT_EQ(qxWidgetSetAttr(other, QX_WATTR_GROUP_ID, &second, 2), 0);
    for (int radio : {a, other, elsewhere})
        ASSERT_EQ(zivov::TapWidget(radio), "");
    ASSERT_EQ(zivov::TapWidget(b), "");
    EXPECT_EQ(Get(a, QX_WATTR_CHECKED), 0);
    EXPECT_EQ(Get(b, QX_WATTR_CHECKED), 1);
    EXPECT_EQ(Get(other, QX_WATTR_CHECKED), 1) << "another group";
    EXPECT_EQ(Get(elsewhere, QX_WATTR_CHECKED), 1) << "another parent";
    Take();
    ASSERT_EQ(zivov::TapWidget(b), "");
    EXPECT_EQ(Take(), (Events{W(QX_WEV_TOUCH_UP, b)})) << "a checked radio button stays checked, unchanged";

    int check = Make(window, 7, 0, 90, 100, 20);
    ASSERT_EQ(zivov::TapWidget(check), "");
    ASSERT_EQ(zivov::TapWidget(check), "");
    EXPECT_EQ(Get(check, QX_WATTR_CHECKED), 0);
}

TEST_F(WidgetPlatformTest, FieldsAreEditedByKeys) {
    int field = Make(QX_WIDGET_ROOT, 1, 0, 0, 120, 24);
    int other = Make(QX_WIDGET_ROOT, 9, 0, 30, 80, 24);
    SetText(field, "12");
    int32_t max = 4;
    ASSERT_EQ(qxWidgetSetAttr(field, QX_WATTR_MAX_LENGTH, &max, 4), 0);
    ASSERT_EQ(qxWidgetSetFocus(field), 0);
    Take();
    for (int key : {51, 52, 53}) // 3 4 5: the 5 does not fit
        zivov::PressKey(key);
    EXPECT_EQ(Take(), (Events{W(QX_WEV_EDIT_START, field), W(QX_WEV_OVERFLOW, field)}));
    EXPECT_EQ(Text(field), "1234");
    zivov::PressKey(25); // BS
    zivov::PressKey(24); // C: the edit is cancelled, the text as it was
    EXPECT_EQ(Take(), (Events{W(QX_WEV_EDIT_CANCEL, field)}));
    EXPECT_EQ(Text(field), "12");
    EXPECT_EQ(Get(field, QX_WATTR_EDITING), 0);
    zivov::PressKey(24); // C outside an edit is the program's key
    EXPECT_EQ(Take(), (Events{{2, 1, 24}}));

    // Typed text and ENT: the edit ends and the focus moves on. A digits-only field drops letters.
    int32_t digits = 1, strict = 0;
    ASSERT_EQ(qxWidgetSetAttr(field, QX_WATTR_INPUT_CLASS, &digits, 4), 0);
    ASSERT_EQ(qxWidgetSetAttr(field, QX_WATTR_INPUT_FREE, &strict, 4), 0);
    EXPECT_TRUE(zivov::TypeIntoFocusedField("a9"));
    zivov::PressKey(13);
    EXPECT_EQ(Take(), (Events{W(QX_WEV_EDIT_START, field), W(QX_WEV_EDIT_END, field), W(QX_WEV_FOCUS_OUT, field),
                              W(QX_WEV_FOCUS_IN, other)}));
    EXPECT_EQ(Text(field), "129");
    EXPECT_FALSE(zivov::TypeIntoFocusedField("1")) << "a button takes no text";
}

// Copies are new widgets: a copy placed under the widget's own child copies what was there once; a
// deletion takes the subtree; deleting the terminal's window takes every widget.
TEST_F(WidgetPlatformTest, CopiesAndDeletionsKeepTheTreeWhole) {
    int window = Make(QX_WIDGET_ROOT, 10, 0, 0, 320, 200);
    int group = Make(window, 4, 0, 0, 200, 100);
    int label = Make(group, 3, 5, 20, 100, 20);
    SetText(label, "inner");
    int copy = qxWidgetCopy(window, group, 1);
    ASSERT_GT(copy, 0);
    EXPECT_EQ(qxWidgetGetParent(copy), group);
    EXPECT_EQ(qxWidgetGetParent(group), window);
    EXPECT_EQ(qxWidgetGetParent(window), QX_WIDGET_ROOT);
    // window, group, label and their three copies.
    int alone = qxWidgetCopy(label, window, 0);
    ASSERT_GT(alone, 0);
    EXPECT_EQ(Text(alone), "inner");
    EXPECT_EQ(qxWidgetCopy(QX_WIDGET_ROOT, window, 0), QX_ERR_WIDGET_HANDLE) << "the windows are not copied";

    ASSERT_EQ(qxWidgetDelete(group), 0);
    EXPECT_EQ(qxWidgetGetParent(label), QX_ERR_WIDGET_HANDLE);
    EXPECT_EQ(qxWidgetGetParent(copy), QX_ERR_WIDGET_HANDLE);
    EXPECT_EQ(qxWidgetGetParent(alone), window);
    ASSERT_EQ(qxWidgetDelete(QX_WIDGET_ROOT), 0);
    EXPECT_EQ(qxWidgetGetParent(window), QX_ERR_WIDGET_HANDLE);
    EXPECT_EQ(qxWidgetGetParent(QX_WIDGET_ROOT), 0) << "the window itself stays";

    // The platform holds 1024 widgets besides its windows.
    for (int i = 0; i < QX_WIDGET_MAX; ++i)
        ASSERT_GT(qxWidgetCreate(QX_WIDGET_EMULATE, 3), 0) << i;
    EXPECT_EQ(qxWidgetCreate(QX_WIDGET_EMULATE, 3), QX_ERR_WIDGET_FULL);
}

TEST_F(WidgetPlatformTest, AttributesAreCheckedAndPicturesComeFromTheDrives) {
    int canvas = Make(QX_WIDGET_ROOT, 0, 0, 0, 40, 40);
    struct Case {
        int attribute;
        int32_t value;
        int result;
    };
    const Case cases[] = {
        {QX_WATTR_BACK_COLOR, 0xFFFFFF, 0},        {QX_WATTR_BACK_COLOR, 0x1000000, QX_ERR_ARG_RANGE},
        {QX_WATTR_FONT_SIZE, 24, 0},               {QX_WATTR_FONT_SIZE, 20, QX_ERR_ARG_RANGE},
        {QX_WATTR_SCAN_MODE, 6, 0},                {QX_WATTR_SCAN_MODE, 7, QX_ERR_ARG_RANGE},
        {QX_WATTR_MAX_LENGTH, -1, QX_ERR_ARG_RANGE}, {QX_WATTR_FRAME, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(qxWidgetSetAttr(canvas, c.attribute, &c.value, 4), c.result);
        if (c.result == 0) {
            EXPECT_EQ(Get(canvas, c.attribute), c.value);
        }
    }
    EXPECT_EQ(qxWidgetSetAttr(999, QX_WATTR_VISIBLE, &cases[0].value, 4), QX_ERR_WIDGET_HANDLE);

    std::ofstream(terminal_->drive(2) / "bad.bmp") << "BM not a bitmap";
    struct Picture {
        const char* name;
        int result;
    };
    for (const Picture& p : {Picture{"2:bad.bmp", QX_ERR_BITMAP}, Picture{"2:none.bmp", QX_ERR_FILE_NOT_EXIST},
                             Picture{"2:../../outside.bmp", QX_ERR_FILE_FILENAME}}) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(qxWidgetSetAttr(canvas, QX_WATTR_IMAGE, p.name, static_cast<int>(strlen(p.name))), p.result);
        char kept[32] = "x";
        EXPECT_EQ(qxWidgetGetAttr(canvas, QX_WATTR_IMAGE, kept, sizeof kept), 0) << "nothing was taken";
    }
}

TEST_F(WidgetPlatformTest, GridsGrowShrinkAndSelectByKeyAndTouch) {
    int grid = qxGridCreate(QX_WIDGET_ROOT, 2, 3);
    ASSERT_GT(grid, 0);
    int32_t rows = 0, columns = 0;
    ASSERT_EQ(qxGridAdd(grid, QX_GRID_ROW), 0);
    ASSERT_EQ(qxGridInsert(grid, QX_GRID_COL, 0), 0);
    ASSERT_EQ(qxGridGetCount(grid, &rows, &columns), 0);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 4);
    EXPECT_EQ(qxGridAdd(grid, 3), QX_ERR_ARG_RANGE);
    ASSERT_EQ(qxGridSetText(grid, 2, 3, "last"), 0);
    ASSERT_EQ(qxGridRemove(grid, QX_GRID_COL, 0), 0);
    char text[16] = {};
    EXPECT_EQ(qxGridGetText(grid, 2, 2, text, sizeof text), 4);
    EXPECT_STREQ(text, "last");
    EXPECT_EQ(qxGridSetText(grid, 3, 0, "x"), QX_ERR_WIDGET_INDEX);
    EXPECT_EQ(qxGridSetCellParam(grid, 0, 0, QX_GRID_PARAM_ALIGN, 5), QX_ERR_ARG_RANGE);
    ASSERT_EQ(qxGridSetParam(grid, QX_GRID_COL, 1, QX_GRID_PARAM_BACK, 0xFF), 0);
    uint32_t colour = 0;
    ASSERT_EQ(qxGridGetCellParam(grid, 2, 1, QX_GRID_PARAM_BACK, &colour), 0);
    EXPECT_EQ(colour, 0xFFu);

    ASSERT_EQ(qxWidgetSetFocus(grid), 0);
    Take();
    for (int key : {21, 21, 23}) // DOWN (the first cell), DOWN, RIGHT
        zivov::PressKey(key);
    EXPECT_EQ(Take(), (Events{W(QX_WEV_SELECT_CHANGE, grid), W(QX_WEV_SELECT_CHANGE, grid), W(QX_WEV_SELECT_CHANGE, grid)}));
    int32_t row = 0, column = 0;
    ASSERT_EQ(qxGridGetSelected(grid, &row, &column), 0);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(zivov::SelectCell(2, 2), "");
    EXPECT_EQ(*zivov::WidgetState(grid, "selected", nullptr), "2 2");
    EXPECT_NE(zivov::SelectCell(3, 0), "");
}

// What the widgets show is on the screen, as pixels and as text.
TEST_F(WidgetPlatformTest, WidgetsAreDrawnWithTheirText) {
    int window = Make(QX_WIDGET_ROOT, 10, 0, 0, 320, 224);
    int label = Make(window, 3, 8, 8, 200, 20);
    SetText(label, "Item count");
    int list = Make(window, 5, 8, 40, 150, 60);
    ASSERT_EQ(qxWidgetAddItem(list, "apples"), 0);
    ASSERT_EQ(qxWidgetAddItem(list, "pears"), 1);
    int grid = qxGridCreate(window, 1, 2);
    QxRect area{8, 110, 200, 60};
    ASSERT_EQ(qxWidgetSetRect(grid, &area), 0);
    ASSERT_EQ(qxGridSetText(grid, 0, 1, "4901"), 0);
    std::string screen = zivov::ScreenText();
    for (const char* shown : {"Item count", "apples", "pears", "4901"})
        EXPECT_NE(screen.find(shown), std::string::npos) << shown << " in\n" << screen;

    // Hidden: gone from the screen once the window is drawn again.
    int32_t off = 0;
    ASSERT_EQ(qxWidgetSetAttr(list, QX_WATTR_VISIBLE, &off, 4), 0);
    ASSERT_EQ(qxWidgetSetAttr(window, QX_WATTR_BACK_COLOR, &off, 4), 0);
    screen = zivov::ScreenText();
    EXPECT_EQ(screen.find("apples"), std::string::npos) << screen;
    std::vector<uint8_t> image = zivov::ScreenImage();
    size_t at = (200 * 320 + 300) * 3; // inside the window, outside every widget
    EXPECT_EQ(image[at] | image[at + 1] | image[at + 2], 0) << "the window's background";

    // Drawing stopped: changes wait for the next update.
    ASSERT_EQ(qxWidgetUpdate(0), 0);
    SetText(label, "Later");
    EXPECT_EQ(zivov::ScreenText().find("Later"), std::string::npos);
    ASSERT_EQ(qxWidgetUpdate(label), 0);
    EXPECT_NE(zivov::ScreenText().find("Later"), std::string::npos);
}

// A drawing is the widget's own picture: hidden with the widget and back when it is shown, kept where
// it still fits when the widget shrinks (and not brought back by growing again), a transparent text
// leaving what lies between its strokes; a handle that is gone answers the drawing error.
TEST_F(WidgetPlatformTest, ADrawingBelongsToItsWidget) {
    int window = Make(QX_WIDGET_ROOT, 10, 0, 0, 320, 224);
    int canvas = Make(window, 0, 10, 10, 100, 100);
    auto pixel = [](int x, int y) {
        std::vector<uint8_t> image = zivov::ScreenImage();
        const uint8_t* p = &image[(static_cast<size_t>(y) * 320 + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    QxPoint from{0, 0}, to{99, 99};
    ASSERT_EQ(qxDrawRect(canvas, &from, &to, 0xFF0000, 0x00FF00), 0);
    QxPoint at{2, 2};
    QxStringStyle transparent{1, 0x0000FF, 0x000000, 0, 0, QX_STRING_TRANSPARENT, 1, 1, 1};
    ASSERT_EQ(qxDrawString(canvas, "W", &at, &transparent), 0);
    EXPECT_EQ(pixel(10 + 50, 10 + 50), 0x00FF00u);
    EXPECT_EQ(pixel(10 + 2, 10 + 2), 0x00FF00u) << "the background of a transparent text is not drawn";
    EXPECT_NE(zivov::ScreenText().find("W"), std::string::npos);

    int32_t off = 0, on = 1;
    ASSERT_EQ(qxWidgetSetAttr(canvas, QX_WATTR_VISIBLE, &off, 4), 0);
    EXPECT_EQ(pixel(10 + 50, 10 + 50), 0xFFFFFFu) << "the window where the hidden canvas was";
    EXPECT_EQ(zivov::ScreenText().find("W"), std::string::npos);
    ASSERT_EQ(qxWidgetSetAttr(canvas, QX_WATTR_VISIBLE, &on, 4), 0);
    EXPECT_EQ(pixel(10 + 50, 10 + 50), 0x00FF00u);

    QxRect smaller{10, 10, 40, 40}, larger{10, 10, 100, 100};
    ASSERT_EQ(qxWidgetSetRect(canvas, &smaller), 0);
    ASSERT_EQ(qxWidgetSetRect(canvas, &larger), 0);
    QxPoint dot{0, 39};
    ASSERT_EQ(qxDrawLine(canvas, &dot, &dot, 0x000000), 0);
    EXPECT_EQ(pixel(10 + 20, 10 + 20), 0x00FF00u) << "what still fitted is kept";
    EXPECT_EQ(pixel(10, 10 + 39), 0x000000u) << "drawn after";
    EXPECT_EQ(pixel(10 + 50, 10 + 50), 0xFFFFFFu) << "what was cut off does not come back";

    // A widget far larger than the screen keeps a screen's worth of drawing, not a picture of all of it.
    QxRect huge{0, 0, 32000, 32000};
    ASSERT_EQ(qxWidgetSetRect(canvas, &huge), 0);
    QxPoint corner{0, 0}, far{31999, 31999};
    EXPECT_EQ(qxDrawRect(canvas, &corner, &far, 0x000000, 0x0000FF), 0);
    EXPECT_EQ(pixel(300, 200), 0x0000FFu);

    ASSERT_EQ(qxWidgetDelete(canvas), 0);
    EXPECT_EQ(qxDrawLine(canvas, &dot, &dot, 0), QX_ERR_DRAW_HANDLE);
}

} // namespace
