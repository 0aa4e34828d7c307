// The emulated display through the qx calls: coordinates, update modes, the status line on the
// terminal's clock, reversed drawing, capture and restore, and the fonts.
#include "platform/display/Display.h"
#include "platform/emulator.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zivov::Config config;
        config.clock = zivov::ClockKind::Virtual;
        config.startDate = zivov::DateTime{2026, 12, 12, 9, 0, 0};
        terminal_.emplace(config);
    }
    void TearDown() override { terminal_.reset(); }
    static bool SameRows(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int from, int to) {
        size_t row = 320 * 3;
        return std::equal(a.begin() + from * row, a.begin() + to * row, b.begin() + from * row);
    }
    std::optional<zivov::TempTerminal> terminal_;
};

TEST_F(DisplayTest, CoordinatesFollowTheFontAndItsGaps) {
    ASSERT_EQ(qxFont(16, 2, 1), 0);
    struct Case {
        bool toGraphic;
        int16_t kind, value, x, y;
    };
    const Case cases[] = {{true, 0, 3, 20, 0},
                          {true, 1, 3, 0, 34},
                          {false, 0, 20, 3, 0},
                          {false, 1, 33, 0, 2},
                          {false, 1, 34, 0, 3}};
    for (const Case& c : cases) {
        QxCoordinate in{c.kind, c.value};
        QxPoint out{-1, -1};
        ASSERT_EQ(c.toGraphic ? qxText2Graphic(&in, &out) : qxGraphic2Text(&in, &out), 0);
        EXPECT_EQ(out.x, c.x) << c.value;
        EXPECT_EQ(out.y, c.y) << c.value;
    }
    QxCoordinate bad{2, 1};
    QxPoint out{};
    EXPECT_EQ(qxText2Graphic(&bad, &out), QX_ERR_ARG_RANGE);
    EXPECT_EQ(qxFont(16, 16, 0), QX_ERR_ARG_RANGE) << "a gap as wide as the cell";
    EXPECT_EQ(qxFont(5, 0, 0), QX_ERR_ARG_RANGE) << "no such size";
    // Text lines start at the display area's top.
    ASSERT_EQ(qxSetDisplayArea(0, 320, 34), 0);
    QxTextOut line{1, 1, 1, 1, 1};
    ASSERT_EQ(qxPrint("top", &line), 0);
    EXPECT_EQ(zivov::ScreenText(), "top\n");
    EXPECT_EQ(line.x, 4) << "the record moves past the text";
    std::vector<uint8_t> image = zivov::ScreenImage();
    bool inked = false;
    for (size_t i = 0; i < 34 * 320 * 3; ++i)
        inked = inked || image[i] != 0xFF;
    EXPECT_FALSE(inked) << "nothing above the display area";
}

TEST_F(DisplayTest, DeferredDrawingIsShownWhenTheModeReturns) {
    std::vector<uint8_t> blank = zivov::ScreenImage();
    ASSERT_EQ(qxSetUpdateMode(2), 0);
    QxTextOut out{0, 0, 2, 1, 1};
    ASSERT_EQ(qxPrintAt("later", &out), 0);
    QxPoint a{0, 100}, b{319, 100};
    ASSERT_EQ(qxLine(&a, &b, QX_COLOR_BLACK), 0);
    EXPECT_EQ(zivov::ScreenImage(), blank);
    EXPECT_EQ(zivov::ScreenText(), "");
    ASSERT_EQ(qxSetUpdateMode(1), 0);
    EXPECT_NE(zivov::ScreenImage(), blank);
    EXPECT_EQ(zivov::ScreenText(), "later\n");
    EXPECT_EQ(qxSetUpdateMode(3), QX_ERR_ARG_RANGE);
}

TEST_F(DisplayTest, TheStatusClockShowsTheTerminalTime) {
    ASSERT_EQ(qxSetStatusLine(3), 0);
    std::vector<uint8_t> nine = zivov::ScreenImage();
    ASSERT_EQ(qxWait(600, 0), 0); // a minute passes
    std::vector<uint8_t> later = zivov::ScreenImage();
    EXPECT_TRUE(SameRows(nine, later, 0, 224)) << "the picture above the line stays";
    EXPECT_FALSE(SameRows(nine, later, 224, 240)) << "09:00 became 09:01";
    ASSERT_EQ(qxSetStatusLine(4), 0);
    std::vector<uint8_t> top = zivov::ScreenImage();
    EXPECT_FALSE(SameRows(top, later, 0, 16));
    EXPECT_EQ(zivov::ScreenText(), "") << "the status line is not the application's text";
    ASSERT_EQ(qxSetStatusLine(0), 0);
    ASSERT_EQ(qxShowScrollArrow(1, 2), 0);
    EXPECT_EQ(qxShowScrollArrow(1, 5), QX_ERR_ARG_RANGE);
}

TEST_F(DisplayTest, ReversedDrawingTwiceLeavesThePicture) {
    QxTextOut out{10, 10, 1, 1, 1};
    ASSERT_EQ(qxPrintAt("Text", &out), 0);
    std::vector<uint8_t> before = zivov::ScreenImage();
    QxPoint a{5, 5}, b{60, 40}, c{300, 2};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(qxBox(&a, &b, QX_COLOR_REVERSE, 1), 0);
        ASSERT_EQ(qxBox(&a, &b, QX_COLOR_REVERSE, 2), 0);
        ASSERT_EQ(qxLine(&a, &c, QX_COLOR_REVERSE), 0);
        ASSERT_EQ(qxArc(&b, 20, 0, 0, QX_COLOR_REVERSE, 1), 0);
        if (i == 0) {
            EXPECT_NE(zivov::ScreenImage(), before);
        }
    }
    EXPECT_EQ(zivov::ScreenImage(), before);
    EXPECT_EQ(zivov::ScreenText(), " Text\n") << "reversing keeps the characters readable";
    EXPECT_EQ(qxBox(&a, &b, 9, 1), QX_ERR_ARG_RANGE);
}

TEST_F(DisplayTest, UserDefinedCharactersShowTheirPattern) {
    // A 16 x 16 pattern (64 bytes, the size for the 16-dot font): a frame one dot wide.
    std::vector<uint8_t> pattern(64, 0);
    for (int row = 0; row < 16; ++row) {
        pattern[row * 2] = row == 0 || row == 15 ? 0xFF : 0x80;
        pattern[row * 2 + 1] = row == 0 || row == 15 ? 0xFF : 0x01;
    }
    ASSERT_EQ(qxSetGaiji(0xF040, pattern.data(), 64), 0);
    ASSERT_EQ(qxFont(16, 0, 0), 0);
    QxTextOut out{0, 0, 1, 1, 1};
    ASSERT_EQ(qxPrintAt("\xf0\x40", &out), 0);
    std::vector<uint8_t> image = zivov::ScreenImage();
    auto black = [&](int x, int y) { return image[(static_cast<size_t>(y) * 320 + x) * 3] == 0; };
    EXPECT_TRUE(black(0, 0) && black(15, 0) && black(0, 15) && black(15, 15) && black(0, 7));
    EXPECT_FALSE(black(7, 7)) << "inside the frame";
    EXPECT_EQ(out.x, 16);
}

TEST_F(DisplayTest, CaptureAndRestore) {
    QxTextOut out{1, 1, 1, 1, 1};
    ASSERT_EQ(qxPrint(zivov::Utf8ToCp932("在庫").value().c_str(), &out), 0);
    std::vector<uint8_t> image(QX_SCREEN_IMAGE_BYTES);
    ASSERT_EQ(qxCaptureScreen(image.data()), 0);
    EXPECT_EQ(image, zivov::ScreenImage());
    ASSERT_EQ(qxClearScreen(), 0);
    ASSERT_EQ(qxRestoreScreen(image.data()), 0);
    EXPECT_EQ(zivov::ScreenImage(), image);
    EXPECT_EQ(zivov::ScreenText(), "在庫\n");
    // An image this terminal did not capture is a picture without text.
    image[0] ^= 0xFF;
    ASSERT_EQ(qxRestoreScreen(image.data()), 0);
    EXPECT_EQ(zivov::ScreenText(), "");
    EXPECT_EQ(qxCaptureScreen(nullptr), QX_ERR_ARG_RANGE);
}

TEST_F(DisplayTest, EveryKindOfCharacterHasAGlyph) {
    // Half-width katakana, ASCII, kanji, kana and symbols: each draws a glyph, not the empty box of a
    // character the font lacks (a box is symmetric; the glyphs compared here are not).
    ASSERT_EQ(qxFont(16, 0, 0), 0);
    std::vector<uint8_t> first;
    for (const char* text : {"\xb1", "A", "\x8a\xbf", "\x82\xa0", "\x81\x9a"}) { // ｱ A 漢 あ ★
        ASSERT_EQ(qxClearScreen(), 0);
        QxTextOut out{0, 0, 1, 1, 1};
        ASSERT_EQ(qxPrintAt(text, &out), 0);
        std::vector<uint8_t> image = zivov::ScreenImage();
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                inked += image[(static_cast<size_t>(y) * 320 + x) * 3] == 0;
        EXPECT_GT(inked, 4) << text;
        EXPECT_NE(image, first) << text;
        first = image;
    }
}

} // namespace

namespace {

TEST_F(DisplayTest, DialogsDrawOverTheScreenAndPutItBack) {
    QxTextOut out{1, 1, 1, 1, 1};
    ASSERT_EQ(qxPrint("Main", &out), 0);
    std::vector<uint8_t> before = zivov::ScreenImage();
    std::vector<std::string> items{"Receive", "Ship", "Count", "Send"};
    zivov::detail::DrawMenuOnScreen("Menu", items, 2, 3);
    EXPECT_EQ(zivov::ScreenText(), "  Menu\n  1.Receive\n  2.Ship\n  3.Count\n");
    zivov::detail::DrawCalendarOnScreen(2026, 12, 24); // over the menu
    std::string calendar = zivov::ScreenText();
    EXPECT_NE(calendar.find("2026/12"), std::string::npos) << calendar;
    EXPECT_NE(calendar.find(" 1  2  3  4  5"), std::string::npos) << "December 2026 starts on a Tuesday";
    EXPECT_NE(calendar.find("27 28 29 30 31"), std::string::npos) << calendar;
    zivov::detail::CloseDialogOnScreen();
    EXPECT_EQ(zivov::ScreenText(), "  Menu\n  1.Receive\n  2.Ship\n  3.Count\n");
    zivov::detail::CloseDialogOnScreen();
    EXPECT_EQ(zivov::ScreenImage(), before);
    EXPECT_EQ(zivov::ScreenText(), "Main\n");
    zivov::detail::CloseDialogOnScreen(); // nothing open: nothing happens
    EXPECT_EQ(zivov::ScreenImage(), before);
}

} // namespace

namespace {

// What the screen showed when a scenario looked at it.
struct Look {
    std::vector<uint8_t> image;
    std::string text;
    bool operator==(const Look&) const = default;
};

Look LookAtScreen() {
    return {zivov::ScreenImage(), zivov::ScreenText()};
}

// A message box over "Main" and "Later" (the second not yet shown under update mode 2). `lookAtOnce`
// looks at the screen as soon as the box is open, so the box is drawn at once; otherwise it is drawn
// when `change` (or the look after it) first reaches the display. The screen is looked at after the
// change and after the box is closed.
std::vector<Look> BoxScenario(int mode, bool lookAtOnce, const std::function<void()>& change) {
    zivov::Reset();
    QxTextOut out{1, 1, 1, 1, 1};
    EXPECT_EQ(qxPrint("Main", &out), 0);
    EXPECT_EQ(qxSetUpdateMode(mode), 0);
    out = {1, 2, 1, 1, 1};
    EXPECT_EQ(qxPrint("Later", &out), 0);
    std::vector<Look> looks{LookAtScreen()};
    // The box shows a user character, so a pattern registered while it is open must not reach it.
    zivov::detail::DrawMessageBoxOnScreen("Count done \xf0\x40", "", QX_MB_OK);
    if (lookAtOnce) looks.push_back(LookAtScreen());
    change();
    looks.push_back(LookAtScreen());
    zivov::detail::CloseDialogOnScreen();
    looks.push_back(LookAtScreen());
    return looks;
}

TEST_F(DisplayTest, ADialogShowsTheSameWhenEverItIsFirstLookedAt) {
    std::vector<uint8_t> pattern(64, 0xFF);
    std::vector<uint8_t> captured(QX_SCREEN_IMAGE_BYTES);
    QxPoint a{0, 100}, b{200, 130};
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"text over the box", [] {
             QxTextOut over{40, 110, 1, 1, 1};
             EXPECT_EQ(qxPrintAt("Over", &over), 0);
         }},
        {"colours and a filled box", [&] {
             EXPECT_EQ(qxSetColors(0xFF0000, 0x00FF00, 0xFFFFFF, 0), 0);
             EXPECT_EQ(qxBox(&a, &b, QX_COLOR_FOREGROUND, 2), 0);
         }},
        {"the other update mode", [] {
             EXPECT_EQ(qxSetUpdateMode(1), 0);
             EXPECT_EQ(qxSetUpdateMode(2), 0);
             QxTextOut over{40, 110, 1, 1, 1};
             EXPECT_EQ(qxPrintAt("Over", &over), 0);
         }},
        {"capture, clear and restore", [&] {
             EXPECT_EQ(qxCaptureScreen(captured.data()), 0);
             EXPECT_EQ(qxClearScreen(), 0);
             EXPECT_EQ(qxRestoreScreen(captured.data()), 0);
         }},
        {"a user character registered", [&] { EXPECT_EQ(qxSetGaiji(0xF040, pattern.data(), 64), 0); }},
        {"a calendar over it, closed unseen", [] {
             zivov::detail::DrawCalendarOnScreen(2026, 12, 24);
             zivov::detail::CloseDialogOnScreen();
         }},
        {"the box kept on the screen", [] { zivov::detail::KeepDialogOnScreen(); }},
    };
    for (int mode : {1, 2}) {
        for (const Case& c : cases) {
            std::vector<Look> atOnce = BoxScenario(mode, true, c.change);
            std::vector<Look> later = BoxScenario(mode, false, c.change);
            ASSERT_EQ(atOnce.size(), 4u);
            atOnce.erase(atOnce.begin() + 1); // the look that `later` does not take
            EXPECT_TRUE(atOnce == later) << c.name << ", update mode " << mode;
        }
    }
    // What the looks hold: the box while open; once closed, what it covered, shown whatever the mode.
    for (int mode : {1, 2}) {
        std::vector<Look> looks = BoxScenario(mode, false, [] {});
        EXPECT_NE(looks[1].text.find("Count done"), std::string::npos) << looks[1].text;
        EXPECT_NE(looks[1].text.find("[ OK ]"), std::string::npos) << looks[1].text;
        EXPECT_EQ(looks[2].text, "Main\nLater\n");
        if (mode == 1) {
            EXPECT_TRUE(looks[2] == looks[0]);
        } else {
            EXPECT_EQ(looks[0].text, "Main\n") << "Later is not shown yet";
        }
    }
}

// A box that nobody looks at while it is open leaves the screen as a drawn one would, through the qx
// call that shows it.
TEST_F(DisplayTest, AMessageBoxClosedUnseenLeavesTheScreenAsItWas) {
    for (int mode : {1, 2}) {
        std::vector<Look> seen, unseen;
        for (bool look : {true, false}) {
            zivov::Reset();
            zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
            QxTextOut out{1, 1, 1, 1, 1};
            ASSERT_EQ(qxPrint("Main", &out), 0);
            ASSERT_EQ(qxSetUpdateMode(mode), 0);
            out = {1, 2, 1, 1, 1};
            ASSERT_EQ(qxPrint("Later", &out), 0);
            std::vector<Look>& looks = look ? seen : unseen;
            zivov::SetInputSource([&](const zivov::WaitRequest&, std::optional<int64_t>) {
                if (look) looks.push_back(LookAtScreen());
                zivov::AnswerQuestion(QX_MB_ANSWER_YES);
                return zivov::SourceAnswer::Stepped;
            });
            EXPECT_EQ(qxMessageBox("Delete?", QX_MB_YESNO | QX_MB_ANSWER_NO), QX_MB_ANSWER_YES);
            EXPECT_EQ(qxMessageBox("Saved", QX_MB_OK), QX_MB_ANSWER_OK);
            zivov::SetInputSource({});
            zivov::SetMessageBoxSink({});
            looks.push_back(LookAtScreen());
        }
        ASSERT_EQ(seen.size(), 2u) << "the question was looked at while it waited";
        EXPECT_NE(seen[0].text.find("Delete?"), std::string::npos) << seen[0].text;
        EXPECT_TRUE(seen.back() == unseen.back()) << "update mode " << mode;
        EXPECT_EQ(unseen.back().text, "Main\nLater\n");
    }
}

} // namespace

// The text view holds only what can be read: a character the status line lies over, even in part,
// is not on the screen. With the 16-pixel font and its 1-pixel row gap a row is 17 pixels, so the
// bottom line (y 224 to 239) covers row 14 and the top line row 1.
TEST_F(DisplayTest, TextUnderTheStatusLineIsNotOnTheScreen) {
    struct Case {
        int status;
        int row;
        bool readable;
    };
    const Case cases[] = {{1, 13, true}, {1, 14, false}, {3, 14, false}, {2, 1, false},
                          {4, 1, false}, {2, 2, true},   {0, 14, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status) + ", row " + std::to_string(c.row));
        ASSERT_EQ(qxClearScreen(), 0);
        ASSERT_EQ(qxFont(16, 0, 1), 0);
        ASSERT_EQ(qxSetStatusLine(c.status), 0);
        QxTextOut out{1, static_cast<int16_t>(c.row), 1, 1, 1};
        ASSERT_EQ(qxPrint("C: menu", &out), 0);
        EXPECT_EQ(zivov::ScreenText(), c.readable ? "C: menu\n" : "");
    }
}
