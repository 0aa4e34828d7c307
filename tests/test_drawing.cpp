// Drawing through programs: the pen's defaults and how each property refuses a value, the records
// the drawing methods hand the platform, and what a method without a target answers.
#include "FileProgram.h"
#include "platform/emulator.h"
#include "ui/Drawing.h"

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

class DrawingTest : public testing_support::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetDrawing();
        zivov::ClearCallLog();
    }
    int32_t RunProgram(const FileProgram& p) { return Run(p.Source()); }
    double Err() { return Global(kErrGlobal)->type == VT_FALSE ? 0 : Number(Global(kErrGlobal)); }
    zivov::TempTerminal terminal;
};

TEST_F(DrawingTest, ThePenStartsWithItsDefaults) {
    const char* properties[] = {"lineColor", "fillColor",   "fontSize",    "underLine",  "strikeThrough",
                                "bold",      "transparent", "reverse",     "magnificate", "multiColumn",
                                "fontGapx",  "fontGapy",    "targetCanvas"};
    FileProgram p;
    p.Set("Drawing.lineColor", Str("1|2|3")).Set("Drawing.bold", True()).Call("Drawing.Initialize", {}, 15);
    for (int i = 0; i < 13; ++i)
        p.Get(std::string("Drawing.") + properties[i], i);
    ASSERT_EQ(RunProgram(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Text(Global(kInf2Global));
    EXPECT_EQ(Text(Global(0)), "0|0|0");
    EXPECT_EQ(Text(Global(1)), "255|255|255");
    EXPECT_EQ(Number(Global(2)), 12) << "font size code 1 reads as 12";
    for (int i : {3, 4, 5, 7, 12})
        EXPECT_EQ(Global(i)->type, VT_FALSE) << properties[i];
    EXPECT_EQ(Global(6)->type, VT_TRUE) << "transparent";
    EXPECT_EQ(Number(Global(8)), 1);
    EXPECT_EQ(Number(Global(9)), 1);
    EXPECT_EQ(Number(Global(10)), 0);
    EXPECT_EQ(Number(Global(11)), 1);
    EXPECT_EQ(Global(15)->type, VT_FALSE) << "Initialize answers False";
}

TEST_F(DrawingTest, PropertiesReadBackWhatTheyKeep) {
    FileProgram p;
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
        if (c.error > 0) {
            EXPECT_EQ(Number(Global(kInf1Global)), c.detail);
            EXPECT_EQ(Text(Global(kInf2Global)), c.context);
        }
    }
}

TEST_F(DrawingTest, MethodsWithoutATargetOrWithABadArgumentAnswerFalseWithoutRaising) {
    FileProgram p;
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
    EXPECT_EQ(zivov::CallsOf("qxDrawRect")[0].arguments, "10001, {10, 20}, {14, 22}, 16711680, 16777215");
    EXPECT_EQ(zivov::CallsOf("qxDrawArc")[0].arguments, "10001, {50, 60}, 8, 0, 90, 16711680, 16777215");
    EXPECT_EQ(zivov::CallsOf("qxDrawString")[0].arguments, "10001, \"Hi\", {4, 150}, {3, 17}")
        << "large is size 3; underline and transparent";
    std::vector<uint8_t> image = zivov::ScreenImage();
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &image[(static_cast<size_t>(y) * 320 + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    EXPECT_EQ(pixel(105, 100), 0xFF0000u) << "the line";
    EXPECT_EQ(pixel(14, 22), 0xFF0000u) << "the rectangle's far corner";
    EXPECT_EQ(pixel(15, 23), 0xFFFFFFu) << "nothing beyond it";
    EXPECT_NE(zivov::ScreenText().find("Hi"), std::string::npos) << zivov::ScreenText();
}

} // namespace
