// Drawing through programs: the pen's defaults and how each property refuses a value, the records
// the drawing methods hand the platform, what a method without a target answers, and drawing on a
// canvas in a window: where it lands, where it stops, what Clear does and a target that goes away.
#include "FileProgram.h"
#include "platform/emulator.h"
#include "ui/Drawing.h"
#include "ui/WidgetTable.h"

#include <string>
#include <vector>

namespace {

using testing_support::False;
using testing_support::FileProgram;
using testing_support::kErrGlobal;
using testing_support::kInf1Global;
using testing_support::kInf2Global;
using testing_support::Num;
using testing_support::Str;
using testing_support::True;

// Each test starts from a fresh pen, an empty widget table and an empty call log, so the CallsOf
// checks below count only the platform calls made by that test's own program.
class DrawingTest : public testing_support::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetDrawing();
        ResetWidgetTable();
        // The log is cleared after the resets, so whatever the resets themselves hand the platform
        // is not counted.
        zivov::ClearCallLog();
    }
    int32_t RunProgram(const FileProgram& p) { return Run(p.Source()); }
    // The error global reads False when nothing was raised, and that is mapped to 0; otherwise its
    // number comes back as is, for example 11000 for a refused lineColor.
    double Err() { return Global(kErrGlobal)->type == VT_FALSE ? 0 : Number(Global(kErrGlobal)); }
    // A member, so one temporary terminal lasts for the whole of each test.
    zivov::TempTerminal terminal;
};

TEST_F(DrawingTest, ThePenStartsWithItsDefaults) {
    const char* properties[] = {"lineColor", "fillColor",   "fontSize",    "underLine",  "strikeThrough",
                                "bold",      "transparent", "reverse",     "magnificate", "multiColumn",
                                "fontGapx",  "fontGapy",    "targetCanvas"};
    FileProgram p;
    // The values set before Initialize check that Initialize puts them back: lineColor "1|2|3"
    // must read "0|0|0" and bold must read False again. Initialize's own answer goes to global 15.
    p.Set("Drawing.lineColor", Str("1|2|3")).Set("Drawing.bold", True()).Call("Drawing.Initialize", {}, 15);
    // Property i lands in global i, so globals 0 to 12 line up with the array above.
    for (int i = 0; i < 13; ++i)
        p.Get(std::string("Drawing.") + properties[i], i);
    ASSERT_EQ(RunProgram(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Text(Global(kInf2Global));
    EXPECT_EQ(Text(Global(0)), "0|0|0");
    EXPECT_EQ(Text(Global(1)), "255|255|255");
    EXPECT_EQ(Number(Global(2)), 12) << "font size code 1 reads as 12";
    // These indices are underLine, strikeThrough, bold, reverse and targetCanvas, which all start
    // False.
    for (int i : {3, 4, 5, 7, 12})
        EXPECT_EQ(Global(i)->type, VT_FALSE) << properties[i];
    EXPECT_EQ(Global(6)->type, VT_TRUE) << "transparent";
    // The numeric defaults in order: magnificate 1, multiColumn 1, fontGapx 0, fontGapy 1.
    EXPECT_EQ(Number(Global(8)), 1);
    EXPECT_EQ(Number(Global(9)), 1);
    EXPECT_EQ(Number(Global(10)), 0);
    EXPECT_EQ(Number(Global(11)), 1);
    EXPECT_EQ(Global(15)->type, VT_FALSE) << "Initialize answers False";
}

TEST_F(DrawingTest, PropertiesReadBackWhatTheyKeep) {
    FileProgram p;
    // Values are kept as given. The string "16" reads back as the number 16 and "small" reads back
    // as text. underLine set to 1 stays False, while strikeThrough keeps the number 2.
    p.Set("Drawing.fontSize", Str("16"))
        .Get("Drawing.fontSize", 0)
        .Set("Drawing.fontSize", Str("small"))
        .Get("Drawing.fontSize", 1)
        .Set("Drawing.underLine", Num(1)) // only True turns a flag on
        .Get("Drawing.underLine", 2)
        .Set("Drawing.strikeThrough", Num(2))
        .Get("Drawing.strikeThrough", 3)
        .Set("Drawing.magnificate", Num(9))
        .Get("Drawing.magnificate", 4)
        .Set("Drawing.targetCanvas", Str("ROOT_WINDOW"))
        .Get("Drawing.targetCanvas", 5)
        .Set("Drawing.fillColor", Str("10|20|30"))
        .Get("Drawing.fillColor", 6);
    ASSERT_EQ(RunProgram(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Text(Global(kInf2Global));
    EXPECT_EQ(Number(Global(0)), 16);
    EXPECT_EQ(Text(Global(1)), "small");
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(3)), 2);
    EXPECT_EQ(Number(Global(4)), 9);
    EXPECT_EQ(Text(Global(5)), "ROOT_WINDOW");
    EXPECT_EQ(Text(Global(6)), "10|20|30");
}

TEST_F(DrawingTest, RefusedValuesRaiseWithTheirCodeAndContext) {
    struct Case {
        std::string code;
        double error;
        double detail;
        const char* context;
    };
    // Each case is a single SETS line. The error number, errorInf1 and the errorInf2 context are
    // compared exactly as written. The last case sets lineWidth and expects the error global to
    // hold -1, with no detail or context.
    const Case cases[] = {
        {Str("300|0|0") + "    SETS Drawing.lineColor\n", 11000, 3, "Drawing:lineColor"},
        {Num(5) + "    SETS Drawing.fillColor\n", 11001, 3, "Drawing:fillColor"},
        {Str("huge") + "    SETS Drawing.fontSize\n", 11004, -1, "Drawing:fontSize"},
        {Num(3) + "    SETS Drawing.strikeThrough\n", 11006, 3, "Drawing:strikeThrough"},
        {Num(5) + "    SETS Drawing.magnificate\n", 11010, 3, "Drawing:magnificate"},
        {Num(4) + "    SETS Drawing.multiColumn\n", 11011, -1, "Drawing:mutliColumn"},
        {Num(6) + "    SETS Drawing.fontGapx\n", 11012, -1, "Drawing:fontGapx"},
        {Num(-1) + "    SETS Drawing.fontGapy\n", 11013, -1, "Drawing:fontGapy"},
        {Str("NO_SUCH_CANVAS") + "    SETS Drawing.targetCanvas\n", 11014, -1, "Drawing:targetWindow"},
        {Num(1) + "    SETS Drawing.targetCanvas\n", 11014, 3, "Drawing:targetWindow"},
        {Num(1) + "    SETS Drawing.lineWidth\n", -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        FileProgram p;
        p.Raw(c.code);
        ASSERT_EQ(RunProgram(p), kResultEnded);
        EXPECT_EQ(Err(), c.error);
        // Only the cases with a positive error code look at errorInf1 and errorInf2.
        if (c.error > 0) {
            EXPECT_EQ(Number(Global(kInf1Global)), c.detail);
            EXPECT_EQ(Text(Global(kInf2Global)), c.context);
        }
    }
}

TEST_F(DrawingTest, MethodsWithoutATargetOrWithABadArgumentAnswerFalseWithoutRaising) {
    FileProgram p;
    // Line runs before any target is set and Rectangle gets the string "x" as a corner. Both
    // answer False, leave errorInf1 at 3 and errorInf2 naming the method, and never raise. Neither
    // reaches the platform's draw calls.
    p.Call("Drawing.Line", {Num(0), Num(0), Num(5), Num(5)}, 0)
        .Get("System.errorInf1", 1)
        .Get("System.errorInf2", 2)
        .Set("Drawing.targetCanvas", Str("ROOT_WINDOW"))
        .Call("Drawing.Rectangle", {Num(1), Str("x"), Num(5), Num(5)}, 3)
        .Get("System.errorInf2", 4);
    ASSERT_EQ(RunProgram(p), kResultEnded);
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(1)), 3);
    EXPECT_EQ(Text(Global(2)), "Drawing:Line");
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(4)), "Drawing:Rectangle");
    EXPECT_TRUE(zivov::CallsOf("qxDrawLine").empty());
    EXPECT_TRUE(zivov::CallsOf("qxDrawRect").empty());
}

TEST_F(DrawingTest, TheMethodsHandThePlatformThePenAndTheCorners) {
    FileProgram p;
    p.Set("Drawing.targetCanvas", Str("ROOT_WINDOW"))
        .Set("Drawing.lineColor", Str("255|0|0"))
        .Call("Drawing.Rectangle", {Num(10), Num(20), Num(5), Num(3)}, 0)
        .Call("Drawing.Line", {Num(100), Num(100), Num(110), Num(100)}, 1)
        .Call("Drawing.Arc", {Num(50), Num(60), Num(0), Num(90), Num(8)}, 2)
        .Set("Drawing.underLine", True())
        .Set("Drawing.fontSize", Str("large"))
        .Call("Drawing.String", {Str("Hi"), Num(4), Num(150)}, 3)
        .Call("Drawing.Text", {Str("Lo"), Num(200), Num(150)}, 4);
    ASSERT_EQ(RunProgram(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Text(Global(kInf2Global));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Global(i)->type, VT_TRUE) << i;
    ASSERT_EQ(zivov::CallsOf("qxDrawRect").size(), 1u);
    // The size becomes a far corner at origin plus size minus one: 10+5-1 = 14 and 20+3-1 = 22.
    // The colours are packed RGB: "255|0|0" gives 16711680 (0xFF0000), and the default fill gives
    // 16777215 (0xFFFFFF).
    EXPECT_EQ(zivov::CallsOf("qxDrawRect")[0].arguments, "10001, {10, 20}, {14, 22}, 16711680, 16777215");
    EXPECT_EQ(zivov::CallsOf("qxDrawArc")[0].arguments, "10001, {50, 60}, 8, 0, 90, 16711680, 16777215");
    EXPECT_EQ(zivov::CallsOf("qxDrawString")[0].arguments, "10001, \"Hi\", {4, 150}, {3, 17}")
        << "large is size 3; underline and transparent";
    std::vector<uint8_t> image = zivov::ScreenImage();
    // The image holds three bytes per pixel in rows of 320. This packs one pixel into 0xRRGGBB to
    // compare against the pen colours.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &image[(static_cast<size_t>(y) * 320 + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    EXPECT_EQ(pixel(105, 100), 0xFF0000u) << "the line";
    // The far corner at (14, 22) is drawn and (15, 23) just past it is untouched, which confirms
    // the minus-one corner.
    EXPECT_EQ(pixel(14, 22), 0xFF0000u) << "the rectangle's far corner";
    EXPECT_EQ(pixel(15, 23), 0xFFFFFFu) << "nothing beyond it";
    EXPECT_NE(zivov::ScreenText().find("Hi"), std::string::npos) << zivov::ScreenText();
}

// Same packing as the lambda, but it takes a fresh image on every call. For example, (100, 70)
// starts at byte (70*320+100)*3 = 67500.
uint32_t ScreenPixel(int x, int y) {
    std::vector<uint8_t> image = zivov::ScreenImage();
    const uint8_t* p = &image[(static_cast<size_t>(y) * 320 + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// A window of a grey background and in it a canvas of 100 x 60 at (20, 30): what the tests draw on.
FileProgram& CanvasInAWindow(FileProgram& p) {
    // Creates window w and canvas cv in it, places the canvas at (20, 30) with size 100 x 60, and
    // makes cv the pen's target last. It returns p so callers can keep chaining.
    return p.CallOn("w", "Window.Create", {Str("ROOT_WINDOW")})
        .SetOn("w", "Window.backColor", Str("200|200|200"))
        .CallOn("cv", "Canvas.Create", {Str("w")})
        .SetOn("cv", "Canvas.left", Num(20))
        .SetOn("cv", "Canvas.top", Num(30))
        .SetOn("cv", "Canvas.width", Num(100))
        .SetOn("cv", "Canvas.height", Num(60))
        .Set("Drawing.targetCanvas", Str("cv"));
}

// kGrey is the window's backColor "200|200|200", since 200 is 0xC8. kWhite is what the screen and
// a canvas show where nothing else is drawn.
constexpr uint32_t kGrey = 0xC8C8C8, kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Points are the canvas's own; nothing crosses its edge, not a rectangle, a line or an arc, and a
// character cut by the edge is not read back as text while the whole ones are.
TEST_F(DrawingTest, DrawingOnACanvasLandsInItsAreaAndStopsAtItsEdge) {
    FileProgram p;
    // Canvas points map to the screen by adding (20, 30). The rectangle at (80, 40), 50 wide and
    // high, runs past the canvas's last pixel (99, 59). The line from -10 to 200 must show only on
    // screen x 20 to 119. The arc is centred on the left edge at (0, 59) with radius 15.
    CanvasInAWindow(p)
        .Get("Drawing.targetCanvas", 0)
        .Set("Drawing.lineColor", Str("255|0|0"))
        .Set("Drawing.fillColor", Str("0|0|255"))
        .Call("Drawing.Rectangle", {Num(80), Num(40), Num(50), Num(50)}, 1)
        .Call("Drawing.Line", {Num(-10), Num(10), Num(200), Num(10)}, 2)
        .Call("Drawing.Arc", {Num(0), Num(59), Num(0), Num(0), Num(15)}, 3)
        .Call("Drawing.String", {Str("AB"), Num(2), Num(20)}, 4)
        .Call("Drawing.String", {Str("XYZ"), Num(84), Num(20)}, 5);
    ASSERT_EQ(RunProgram(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Text(Global(kInf2Global));
    EXPECT_EQ(Text(Global(0)), "cv");
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(Global(i)->type, VT_TRUE) << i;
    // Corner (80, 40) in canvas points is screen (100, 70). Its inside is cut at canvas (99, 59),
    // screen (119, 89), so the pixels one to the right or below show the grey window.
    EXPECT_EQ(ScreenPixel(20 + 80, 30 + 40), kRed) << "the rectangle's corner, in the canvas's points";
    EXPECT_EQ(ScreenPixel(20 + 99, 30 + 59), kBlue) << "its inside, up to the canvas's last pixel";
    EXPECT_EQ(ScreenPixel(20 + 100, 30 + 59), kGrey) << "the window beside the canvas";
    EXPECT_EQ(ScreenPixel(20 + 99, 30 + 60), kGrey) << "the window under the canvas";
    EXPECT_EQ(ScreenPixel(20, 30 + 10), kRed) << "the line from its first pixel";
    EXPECT_EQ(ScreenPixel(19, 30 + 10), kGrey);
    EXPECT_EQ(ScreenPixel(20 + 99, 30 + 10), kRed) << "to its last";
    EXPECT_EQ(ScreenPixel(20 + 100, 30 + 10), kGrey);
    EXPECT_EQ(ScreenPixel(20 + 5, 30 + 55), kBlue) << "the arc's inside, in the fill colour";
    EXPECT_EQ(ScreenPixel(19, 30 + 55), kGrey) << "the arc stops at the left edge";
    std::string text = zivov::ScreenText();
    EXPECT_NE(text.find("AB"), std::string::npos) << text;
    // With 8-pixel characters from x 84, X covers 84 to 91 and Y 92 to 99. Z would need 100 to
    // 107, past the canvas's width of 100.
    EXPECT_NE(text.find("XY"), std::string::npos) << "X (84 to 91) and Y (92 to 99) fit whole\n" << text;
    EXPECT_EQ(text.find("XYZ"), std::string::npos) << "Z is cut by the edge\n" << text;
}

// What is drawn stays drawn when the window is drawn again for another reason, moves with the canvas,
// and lies under a widget placed over it; Clear empties it (the canvas shows its background) and the
// platform is asked exactly as the terminal asks it.
TEST_F(DrawingTest, TheDrawingStaysThroughRedrawsUntilClear) {
    FileProgram p;
    // The label covers canvas x 50 to 99, which is screen x 80 to 129 once the canvas moves to
    // left 30. So (90, 40) shows the label's white while (70, 70) keeps the blue drawing.
    CanvasInAWindow(p)
        .Set("Drawing.fillColor", Str("0|0|255"))
        .Call("Drawing.Rectangle", {Num(0), Num(0), Num(100), Num(60)}, 0)
        .Call("Drawing.Text", {Str("Hi"), Num(4), Num(4)})
        .CallOn("lb", "Label.Create", {Str("cv")})
        .SetOn("lb", "Label.left", Num(50))
        .SetOn("lb", "Label.width", Num(50))
        .SetOn("lb", "Label.height", Num(20))
        .SetOn("cv", "Canvas.left", Num(30));
    ASSERT_EQ(RunProgram(p), kResultEnded);
    ASSERT_EQ(Err(), 0) << Text(Global(kInf2Global));
    EXPECT_EQ(ScreenPixel(30 + 40, 30 + 40), kBlue) << "the drawing moved with the canvas";
    // x 25 lay inside the canvas at its old left of 20 but is outside the new span of 30 to 129.
    EXPECT_EQ(ScreenPixel(25, 30 + 40), kGrey) << "and is gone from where the canvas was";
    EXPECT_EQ(ScreenPixel(30 + 60, 30 + 10), kWhite) << "the label lies over the drawing";
    EXPECT_NE(zivov::ScreenText().find("Hi"), std::string::npos) << zivov::ScreenText();

    // The target cv set by the first program is still in effect for this second run. Clearing the
    // log here limits the checks to what Clear itself asks of the platform.
    zivov::ClearCallLog();
    FileProgram clear;
    clear.Call("Drawing.Clear", {}, 0);
    ASSERT_EQ(RunProgram(clear), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(ScreenPixel(30 + 40, 30 + 40), kWhite) << "the canvas's own background";
    EXPECT_EQ(zivov::ScreenText().find("Hi"), std::string::npos) << zivov::ScreenText();
    // The canvas's handle is looked up by name so the expected argument strings can carry it.
    int canvas = WidgetHandleByName("cv");
    ASSERT_EQ(zivov::CallsOf("qxWidgetSetAttr").size(), 1u);
    // Exactly one attribute call with 16777215, the white the canvas then shows, followed by one
    // update of the same handle.
    EXPECT_EQ(zivov::CallsOf("qxWidgetSetAttr")[0].arguments, std::to_string(canvas) + ", 3, 16777215");
    ASSERT_EQ(zivov::CallsOf("qxWidgetUpdate").size(), 1u);
    EXPECT_EQ(zivov::CallsOf("qxWidgetUpdate")[0].arguments, std::to_string(canvas));
}

// A target that is deleted is forgotten: the property reads False and the methods fail as with no
// target at all. Clear without a target records its context without raising.
TEST_F(DrawingTest, ADeletedTargetIsForgotten) {
    FileProgram p;
    // After Canvas.Delete the target reads False. Line then answers False with context
    // "Drawing:Line", and Clear answers False with errorInf1 3 and "Drawing:Clear". Nothing is
    // raised and no line call reaches the platform.
    CanvasInAWindow(p)
        .CallOn("cv", "Canvas.Delete", {})
        .Get("Drawing.targetCanvas", 0)
        .Call("Drawing.Line", {Num(0), Num(0), Num(5), Num(5)}, 1)
        .Get("System.errorInf2", 2)
        .Call("Drawing.Clear", {}, 3)
        .Get("System.errorInf1", 4)
        .Get("System.errorInf2", 5);
    ASSERT_EQ(RunProgram(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(2)), "Drawing:Line");
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(4)), 3);
    EXPECT_EQ(Text(Global(5)), "Drawing:Clear");
    EXPECT_TRUE(zivov::CallsOf("qxDrawLine").empty());
}

// The built-in windows are the screen: Clear on one clears the screen to its background.
TEST_F(DrawingTest, ClearOnTheTerminalsWindowClearsTheScreen) {
    FileProgram p;
    // These draw calls are given no result global, since only the screen is checked afterwards.
    p.Set("Drawing.targetCanvas", Str("ROOT_WINDOW"))
        .Set("Drawing.lineColor", Str("255|0|0"))
        .Call("Drawing.Line", {Num(0), Num(100), Num(319), Num(100)})
        .Call("Drawing.Text", {Str("Gone"), Num(0), Num(120)});
    ASSERT_EQ(RunProgram(p), kResultEnded);
    ASSERT_EQ(ScreenPixel(160, 100), kRed);
    FileProgram clear;
    // Clear runs in its own program and still finds ROOT_WINDOW as the target from the first run.
    // It turns the red line at (160, 100) white and removes "Gone" from the text view.
    clear.Call("Drawing.Clear", {}, 0);
    ASSERT_EQ(RunProgram(clear), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(ScreenPixel(160, 100), kWhite);
    EXPECT_EQ(zivov::ScreenText().find("Gone"), std::string::npos) << zivov::ScreenText();
}

} // namespace
