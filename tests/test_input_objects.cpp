// The input objects through programs: settings refused before anything is drawn, the records the
// platform is handed, what the field editor answers for keys, codes and events, and what the script
// reads back.
#include "FileProgram.h"
#include "barcode/BCR.h"
#include "platform/emulator.h"
#include "ui/InputObjects.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::False;
using testing_support::FileProgram;
using testing_support::FileTest;
using testing_support::kErrGlobal;
using testing_support::kInf1Global;
using testing_support::kInf2Global;
using testing_support::Num;
using testing_support::Str;
using testing_support::True;

// Key codes as PressKey takes them; the date and list tests press 21 for DOWN directly.
constexpr int kEnter = 13, kClear = 24, kF1 = 17;

// SetUp resets the reader and all input objects so that no setting survives from another test.
// TearDown removes any input source a test installed, so its lambda and captured state are not
// consulted after the test ends.
class InputObjectsTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        ResetReaderObjects(); // the reader as an application start leaves it
        ResetInputObjects();
    }
    void TearDown() override {
        zivov::SetInputSource(nullptr);
        FileTest::TearDown();
    }
    // Presses one key per character; the cast keeps bytes above 127 from becoming negative key
    // codes.
    void Type(const std::string& keys) {
        for (char c : keys)
            zivov::PressKey(static_cast<unsigned char>(c));
    }
    // Collects the argument strings of every logged call to function, in call order, as the exact
    // text the expectations compare.
    static std::vector<std::string> Arguments(const char* function) {
        std::vector<std::string> out;
        for (const auto& call : zivov::CallsOf(function))
            out.push_back(call.arguments);
        return out;
    }
    // System.error as the handler saw it; 0 when nothing was raised.
    double Err() { return Global(kErrGlobal)->type == VT_FALSE ? 0 : Number(Global(kErrGlobal)); }
    // System.errorInf2 as text; in the failing tests it names the object and method, such as
    // InputString:Exec.
    std::string Inf2() { return Text(Global(kInf2Global)); }
};

// Each case runs Initialize, applies its settings, then calls Exec with the answer going to global
// 0. The log is cleared per case, so the empty qxInputString and qxInputStringEdit checks see only
// this case. errorInf2 shows that Exec raises the error even for the maxLength and minLength pair,
// which conflicts only in combination.
TEST_F(InputObjectsTest, InputStringSettingsOutOfRangeFailBeforeAnythingIsDrawn) {
    struct Case {
        const char* what;
        std::string settings;
    };
    const Case cases[] = {
        {"maxLength below minLength", Num(5) + "    SETS InputString.maxLength\n" + Num(6) +
                                          "    SETS InputString.minLength\n"},
        {"inputAreaSize 41", Num(41) + "    SETS InputString.inputAreaSize\n"},
        {"inputAreaSize 0", Num(0) + "    SETS InputString.inputAreaSize\n"},
        {"maxLength 8193", Num(8193) + "    SETS InputString.maxLength\n"},
        {"useEdit 0", Num(0) + "    SETS InputString.useEdit\n"},
        {"useEdit 3", Num(3) + "    SETS InputString.useEdit\n"},
        {"scanMode 0", Num(0) + "    SETS InputString.scanMode\n"},
        {"shift 2", Num(2) + "    SETS InputString.shift\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zivov::ClearCallLog();
        FileProgram p;
        p.Call("InputString.Initialize", {}).Raw(c.settings).Call("InputString.Exec", {}, 0);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        EXPECT_EQ(Err(), 4051) << "InputString's error base + 50 + Exec";
        EXPECT_EQ(Number(Global(kInf1Global)), -1);
        EXPECT_EQ(Inf2(), "InputString:Exec");
        EXPECT_TRUE(zivov::CallsOf("qxInputString").empty());
        EXPECT_TRUE(zivov::CallsOf("qxInputStringEdit").empty());
        EXPECT_EQ(zivov::ScreenText(), "") << "nothing was drawn";
    }
}

// Keys are queued before the program runs and consumed in order: "12" and Enter by the first Exec,
// "AB" and Enter by the second. Each Call stores its answer and each Get stores the property in
// the global it names, so globals 0 to 5 follow program order.
TEST_F(InputObjectsTest, TypedTextEndsWithTheKeyAndTheFlagsFollowTheSettings) {
    // useEdit unset: the plain field; then useEdit 1: the field that edits the text in place.
    Type("12");
    zivov::PressKey(kEnter);
    zivov::TypeText("AB");
    zivov::PressKey(kEnter);
    FileProgram p;
    p.Set("InputString.data", Str("old"))
        .Set("InputString.posx", Num(3))
        .Set("InputString.posy", Num(2))
        .Set("InputString.inputAreaSize", Num(8))
        .Call("InputString.Exec", {}, 0)
        .Get("InputString.data", 1)
        .Set("InputString.useEdit", Num(1))
        .Set("InputString.initErase", False())
        .Set("InputString.escapeInput", True())
        .Set("InputString.shift", Num(1))
        .Set("InputString.scanMode", False())
        .Call("InputString.Exec", {}, 2)
        .Get("InputString.data", 3)
        .Get("InputString.scanMode", 4)
        .Get("InputString.useEdit", 5);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Inf2();
    EXPECT_EQ(Text(Global(0)), "ENT");
    EXPECT_EQ(Text(Global(1)), "12") << "the first key erased the initial text";
    EXPECT_EQ(Text(Global(2)), "ENT");
    EXPECT_EQ(Text(Global(3)), "12AB") << "kept and added to";
    EXPECT_EQ(Global(4)->type, VT_FALSE) << "scanMode unset";
    EXPECT_EQ(Number(Global(5)), 1);
    // Keys + scanner + no shift choice; then keys + keep + escape + shift on, no scanner.
    EXPECT_EQ(Arguments("qxInputString"),
              (std::vector<std::string>{"\"old\", {3, 2, 1, 1, 1}, {19, 8, 0, 8192}"}));
    // The second record starts from "12", the data the first Exec left, not from "old"; posx 3,
    // posy 2 and area size 8 appear in both records because they were never set again.
    EXPECT_EQ(Arguments("qxInputStringEdit"),
              (std::vector<std::string>{"\"12\", {3, 2, 1, 1, 1}, {3085, 8, 0, 8192}"}));
    EXPECT_NE(zivov::ScreenText().find("12AB"), std::string::npos) << zivov::ScreenText();
}

// initErase False makes the second Exec open on the "12" that the refused first entry left in the
// data, instead of erasing it at the first key. The answers land in globals 0, 1 and 3, and the
// data read after the second and third Exec lands in 2 and 4.
TEST_F(InputObjectsTest, LengthLimitsAndClearKeyGiveTheirAnswers) {
    Type("12");
    zivov::PressKey(kEnter); // shorter than minLength 3
    zivov::PressKey(kClear); // clears "12"
    zivov::PressKey(kClear); // on the empty field: ends
    Type("123456");          // maxLength 4: the last two are refused
    zivov::PressKey(kF1);    // escape is off: nothing
    zivov::PressKey(kEnter);
    FileProgram p;
    p.Set("InputString.minLength", Num(3))
        .Set("InputString.maxLength", Num(4))
        .Call("InputString.Exec", {}, 0)
        .Set("InputString.initErase", False())
        .Call("InputString.Exec", {}, 1)
        .Get("InputString.data", 2)
        .Call("InputString.Exec", {}, 3)
        .Get("InputString.data", 4);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Inf2();
    EXPECT_EQ(Text(Global(0)), "ERR_RANGE_LOWER");
    EXPECT_EQ(Text(Global(1)), "C");
    EXPECT_EQ(Text(Global(2)), "");
    EXPECT_EQ(Text(Global(3)), "ENT");
    EXPECT_EQ(Text(Global(4)), "1234");
}

// The source acts only on the first wait that is for a field while the reader is reading. It scans
// one JAN code, expecting Scan to return an empty string, and answers Stepped; every other wait
// gets Exhausted. The lambda is mutable, so its scanned flag persists between calls of the stored
// source.
TEST_F(InputObjectsTest, AScannedCodeEndsTheFieldWithTheTriggerKeyAndFillsBcrData) {
    zivov::SetInputSource([scanned = false](const zivov::WaitRequest& request, std::optional<int64_t>) mutable {
        if (scanned || request.kind != zivov::WaitKind::Field || !zivov::ReaderReading())
            return zivov::SourceAnswer::Exhausted;
        scanned = true;
        EXPECT_EQ(zivov::Scan("JAN", "4912345000101"), "");
        return zivov::SourceAnswer::Stepped;
    });
    FileProgram p;
    p.Call("InputString.Exec", {}, 0)
        .Get("BCR.data", 1)
        .Get("InputString.data", 2)
        .Get("BCR.lastType", 3);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Inf2();
    EXPECT_EQ(Text(Global(0)), "TRG");
    EXPECT_EQ(Text(Global(1)), "4912345000101");
    EXPECT_EQ(Text(Global(2)), "4912345000101");
    EXPECT_EQ(Text(Global(3)), "JAN");
    EXPECT_TRUE(zivov::QueuedEvents().empty()) << "the code went to the field, not to an event";
}

// useEdit 2 picks the editor variant, and editTitle reaches qxEdit as its first argument, with an
// empty text because the data is still unset. The second Exec is ended by Clear at once.
TEST_F(InputObjectsTest, TheEditorVariantAnswersEnterOrClear) {
    zivov::TypeText("Lot 7");
    zivov::PressKey(kEnter);
    zivov::PressKey(kClear);
    FileProgram p;
    p.Set("InputString.useEdit", Num(2))
        .Set("InputString.editTitle", Str("Note"))
        .Call("InputString.Exec", {}, 0)
        .Get("InputString.data", 1)
        .Call("InputString.Exec", {}, 2)
        .Get("InputString.data", 3);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Text(Global(0)), "ENT");
    EXPECT_EQ(Text(Global(1)), "Lot 7");
    EXPECT_EQ(Text(Global(2)), "C");
    EXPECT_EQ(Text(Global(3)), "Lot 7") << "a cancelled edit keeps the text";
    EXPECT_EQ(Arguments("qxEdit").at(0), "\"Note\", \"\", 1024");
}

// A nullptr result marks a case that Exec refuses with 4151 before any qxInputDecimal call. The
// other cases type their keys and check a fragment of the qxInputInteger record, the call used
// while decimal is unset. Unlike InputString's 41, inputAreaSize 41 and 2 are not refused but
// passed as 0, and the unset limits appear as 2147483647 and -2147483647.
TEST_F(InputObjectsTest, InputDecimalLimitsAndAreaSize) {
    struct Case {
        const char* what;
        std::string settings;
        std::string keys;
        const char* result; // nullptr: fails with "InputDecimal:Exec"
        const char* platform;
    };
    // Scaled to thousandths, as the fixed-point test shows for 100, maxValue 3000000 becomes
    // 3000000000, which is above 2147483647.
    const Case cases[] = {
        {"decimal 2 with maxValue 3000000", Num(2) + "    SETS InputDecimal.decimal\n" + Num(3000000) +
                                               "    SETS InputDecimal.maxValue\n",
         "", nullptr, ""},
        {"useCalculator 3", Num(3) + "    SETS InputDecimal.useCalculator\n", "", nullptr, ""},
        {"inputAreaSize 41 is passed as 0", Num(41) + "    SETS InputDecimal.inputAreaSize\n", "42\r", "ENT",
         "{0, 0, 0, 2147483647, -2147483647}"},
        {"inputAreaSize 2 is passed as 0", Num(2) + "    SETS InputDecimal.inputAreaSize\n", "\r", "ENT",
         "{0, 0, 0, 2147483647, -2147483647}"},
        {"above maxValue", Num(100) + "    SETS InputDecimal.maxValue\n", "101\r", "ERR_RANGE_UPPER",
         "{0, 11, 0, 100, -2147483647}"},
        {"below minValue", Num(5) + "    SETS InputDecimal.minValue\n", "4\r", "ERR_RANGE_LOWER",
         "{0, 11, 0, 2147483647, 5}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zivov::ClearCallLog();
        // '\r' in a case's keys stands for Enter.
        for (char k : c.keys)
            zivov::PressKey(k == '\r' ? kEnter : k);
        FileProgram p;
        p.Call("InputDecimal.Initialize", {}).Raw(c.settings).Call("InputDecimal.Exec", {}, 0);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        if (!c.result) {
            EXPECT_EQ(Err(), 4151);
            EXPECT_EQ(Inf2(), "InputDecimal:Exec");
            EXPECT_TRUE(zivov::CallsOf("qxInputDecimal").empty());
            continue;
        }
        EXPECT_EQ(Err(), 0) << Inf2();
        EXPECT_EQ(Text(Global(0)), c.result);
        std::vector<std::string> calls = Arguments("qxInputInteger");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find(c.platform), std::string::npos) << calls[0];
    }
}

// With decimal 2, 1.2345 × 1000 is 1234.5 and is sent as 1235, and maxValue 100 is sent as 100000.
// The typed 12.5 reads back as a plain number.
TEST_F(InputObjectsTest, FixedPointInputPassesThousandthsAndReadsBackTheFraction) {
    Type("12.5");
    zivov::PressKey(kEnter);
    FileProgram p;
    p.Set("InputDecimal.decimal", Num(2))
        .Set("InputDecimal.data", Num(1.2345))
        .Set("InputDecimal.maxValue", Num(100))
        .Call("InputDecimal.Exec", {}, 0)
        .Get("InputDecimal.data", 1)
        .Get("InputDecimal.minValue", 2);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Inf2();
    EXPECT_EQ(Text(Global(0)), "ENT");
    EXPECT_DOUBLE_EQ(Number(Global(1)), 12.5);
    EXPECT_EQ(Global(2)->type, VT_FALSE) << "an unset limit is passed as the widest, and stays unset";
    // The data rounded away from zero into thousandths, the limits scaled.
    EXPECT_EQ(Arguments("qxInputDecimal"),
              (std::vector<std::string>{"1235, {1, 1, 1, 1, 1}, {0, 11, 2, 100000, -2147483647}"}));
}

// With the calculator the typed value is cut to decimal digits rather than rounded: 12.345 with
// decimal 1 gives 12.3, and 12.999 with decimal 0 gives 12. In the third case 1.5 exceeds maxValue
// 1, so data reads 0. The Initialize at the start of each program clears what the previous case
// set.
TEST_F(InputObjectsTest, TheCalculatorKeepsTheDigitsDecimalAsksFor) {
    struct Case {
        int decimal;
        std::string keys;
        double max;
        const char* result;
        double data;
    };
    const Case cases[] = {
        {1, "12.345", 1000, "ENT", 12.3},
        {0, "12.999", 1000, "ENT", 12},
        {2, "1.5", 1, "ERR_RANGE_UPPER", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Type(c.keys);
        zivov::PressKey(kEnter);
        FileProgram p;
        p.Call("InputDecimal.Initialize", {})
            .Set("InputDecimal.useCalculator", Num(2))
            .Set("InputDecimal.decimal", Num(c.decimal))
            .Set("InputDecimal.maxValue", Num(c.max))
            .Call("InputDecimal.Exec", {}, 0)
            .Get("InputDecimal.data", 1);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        EXPECT_EQ(Err(), 0) << Inf2();
        EXPECT_EQ(Text(Global(0)), c.result);
        EXPECT_DOUBLE_EQ(Number(Global(1)), c.data);
    }
}

// Two Exec calls share the key queue. The first accepts the leap day 20240229. In the second, the
// refused 20230229 leaves the date at 2024/02/29, so DOWN with step 7 moves it to 2024/02/22,
// which Enter accepts. qxGetKeyWaitSetting is logged twice, as many times as Exec runs.
TEST_F(InputObjectsTest, InputDateTakesTheDateTypedAndStepsWithTheArrows) {
    Type("20240229");
    zivov::PressKey(kEnter);
    Type("20230229"); // no such date: refused with a message, the field waits on
    zivov::PressKey(kEnter);
    zivov::PressKey(21); // DOWN: back by step days
    zivov::PressKey(kEnter);
    FileProgram p;
    p.Get("InputDate.data", 0)
        .Call("InputDate.Exec", {}, 1)
        .Get("InputDate.data", 2)
        .Set("InputDate.step", Num(7))
        .Call("InputDate.Exec", {}, 3)
        .Get("InputDate.data", 4)
        .Set("InputDate.data", Str("2024/1/5")) // too short: unchanged
        .Get("InputDate.data", 5);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Err(), 0) << Inf2();
    EXPECT_EQ(Global(0)->type, VT_FALSE) << "unset until set or entered";
    EXPECT_EQ(Text(Global(1)), "ENT");
    EXPECT_EQ(Text(Global(2)), "2024/02/29");
    EXPECT_EQ(Text(Global(3)), "ENT");
    EXPECT_EQ(Text(Global(4)), "2024/02/22");
    EXPECT_EQ(Text(Global(5)), "2024/02/22");
    ASSERT_FALSE(zivov::MessageBoxes().empty());
    EXPECT_NE(zivov::MessageBoxes().back().textUtf8.find("2023/02/29"), std::string::npos);
    EXPECT_EQ(zivov::CallsOf("qxGetKeyWaitSetting").size(), 2u);
}

// The file is written as ITEMS.TXT on host drive 2 but named "2:items.txt" by the program, so the
// lookup is expected to ignore letter case. Two DOWN presses move from the first row to the third.
// data is that row's text before the comma, and row counts from 1.
TEST_F(InputObjectsTest, InputByListChoosesARowOfTheListFile) {
    std::ofstream(Host(2, "ITEMS.TXT")) << "A1,Apples\nB2,Bananas\nC3,Cherries\n";
    zivov::PressKey(21); // DOWN
    zivov::PressKey(21);
    zivov::PressKey(kEnter);
    FileProgram p;
    p.Set("InputByList.fileName", Str("2:items.txt"))
        .Call("InputByList.Exec", {}, 0)
        .Get("InputByList.data", 1)
        .Get("InputByList.row", 2)
        .Set("InputByList.separator", Str(""))
        .Call("InputByList.Exec", {}, 3);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Text(Global(0)), "ENT");
    EXPECT_EQ(Text(Global(1)), "C3");
    EXPECT_EQ(Number(Global(2)), 3);
    EXPECT_EQ(Err(), 4351) << "an empty separator is refused";
    EXPECT_EQ(Inf2(), "InputByList:Exec");
}

// A missing list file is answered, not raised: errorInf1 and errorInf2 read -10 and "qxChoice"
// while no qxChoice call is logged. The last raw store of 1 into g4 runs only if the script
// continued past both answers.
TEST_F(InputObjectsTest, InputByListOnAMissingFileAnswersAndTheScriptGoesOn) {
    FileProgram p;
    p.Set("InputByList.fileName", Str("2:NONE.TXT"))
        .Call("InputByList.Exec", {}, 0)
        .Get("System.errorInf1", 1)
        .Get("System.errorInf2", 2)
        .Set("InputByList.fileName", Str("../outside.txt"))
        .Call("InputByList.Exec", {}, 3)
        .Raw("    PUSHNUM 1\n    STGLB g4\n");
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << "nothing raised";
    EXPECT_EQ(Text(Global(0)), "ERR_FILE_NOT_FOUND");
    EXPECT_EQ(Number(Global(1)), -10);
    EXPECT_EQ(Text(Global(2)), "qxChoice");
    EXPECT_EQ(Text(Global(3)), "ERR_FILE_FORMAT") << "a name that leaves the drive";
    EXPECT_EQ(Number(Global(4)), 1) << "the script went on";
    EXPECT_TRUE(zivov::CallsOf("qxChoice").empty());
}

// Each round posts one event, registers cradle as Handy.onCradle and calls one object's Exec;
// cradle stores its argument in g1. The jump keeps cradle's body out of the main line. Initialize
// then undoes the round's setup, because the fixture resets the objects once per test while this
// loop runs five programs.
TEST_F(InputObjectsTest, EachInputInterruptedByAnEventRunsTheHandlerAndAnswersEventRaised) {
    std::ofstream(Host(2, "L.TXT")) << "one\ntwo\n";
    const std::vector<std::string> setups = {
        "",
        Num(2) + "    SETS InputDecimal.useCalculator\n",
        "",
        Str("L.TXT") + "    SETS InputByList.fileName\n",
        Num(2) + "    SETS InputString.useEdit\n",
    };
    const char* objects[] = {"InputString", "InputDecimal", "InputDate", "InputByList", "InputString"};
    for (size_t i = 0; i < setups.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + objects[i]);
        ASSERT_TRUE(zivov::PostEvent(1, 3, 1)); // the terminal put on its cradle
        FileProgram p;
        p.Raw("    JMP start\ncradle:\n    ENTER 0\n    LDARG 1\n    STGLB g1\n    LEAVE\n    RET 1\nstart:\n"
              "    PUSHFUNC cradle, 1\n    SETS Handy.onCradle\n")
            .Raw(setups[i])
            .Call(std::string(objects[i]) + ".Exec", {}, 0)
            .Get("Event.inFuncname", 2)
            .Raw(setups[i].empty() ? "" : "    CALLS0 " + std::string(objects[i]) + ".Initialize\n");
        ASSERT_EQ(RunFiles(p), kResultEnded);
        EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE);
        EXPECT_EQ(Text(Global(0)), "EVENT_RAISED");
        EXPECT_EQ(Number(Global(1)), 1) << "the handler ran";
        EXPECT_EQ(Text(Global(2)), std::string(objects[i]) + ":Exec");
        EXPECT_TRUE(zivov::QueuedEvents().empty());
    }
}

// Each Set is read back at once into the next global. font returns 7 as set, reverse 0 reads True,
// the separator keeps only its first character, and posx keeps the low 16 bits, so 70000 reads
// 70000 - 65536 = 4464.
TEST_F(InputObjectsTest, SharedPropertiesReadBackAsTheyWereSet) {
    FileProgram p;
    p.Set("InputString.font", Num(9))
        .Get("InputString.font", 0)
        .Set("InputString.font", Num(7))
        .Get("InputString.font", 1)
        .Set("InputString.reverse", Num(0))
        .Get("InputString.reverse", 2)
        .Set("InputDecimal.maxValue", Num(99.5))
        .Get("InputDecimal.maxValue", 3)
        .Set("InputDecimal.maxValue", False())
        .Get("InputDecimal.maxValue", 4)
        .Set("InputByList.separator", Str(";x"))
        .Get("InputByList.separator", 5)
        .Set("InputDate.coordinate", Str("graphic"))
        .Get("InputDate.coordinate", 6)
        .Set("InputString.editTitle", Str("T"))
        .Get("InputString.editTitle", 7)
        .Set("InputDecimal.data", Num(3.75))
        .Get("InputDecimal.data", 8)
        .Set("InputString.posx", Num(70000)) // kept in 16 bits
        .Get("InputString.posx", 9)
        .Get("InputString.shift", 10);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Inf2();
    EXPECT_EQ(Number(Global(0)), 9);
    EXPECT_EQ(Number(Global(1)), 7) << "a number outside the map comes back as it was";
    EXPECT_EQ(Global(2)->type, VT_TRUE) << "0 is not False";
    EXPECT_DOUBLE_EQ(Number(Global(3)), 99.5);
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(5)), ";");
    EXPECT_EQ(Text(Global(6)), "graphic");
    EXPECT_EQ(Text(Global(7)), "T");
    EXPECT_DOUBLE_EQ(Number(Global(8)), 3.75);
    EXPECT_EQ(Number(Global(9)), 70000 - 65536);
    EXPECT_EQ(Global(10)->type, VT_FALSE);
}

// Each program is only the assignment, so System.error shows what that assignment alone raised.
// "both", False and 1 are refused as coordinates and 1 is refused for passwordMode, while True for
// posy raises 4002.
TEST_F(InputObjectsTest, RefusedAssignmentsAnswerAsTheObjectsSay) {
    struct Case {
        std::string code;
        double error; // System.error; -1: the handler's -1
    };
    const Case cases[] = {
        {Str("both") + "    SETS InputString.coordinate\n", -1},
        {False() + "    SETS InputByList.coordinate\n", -1},
        {Num(1) + "    SETS InputDate.coordinate\n", -1},
        {Num(1) + "    SETS InputString.passwordMode\n", -1},
        {True() + "    SETS InputString.posy\n", 4002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FileProgram p;
        p.Raw(c.code);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        EXPECT_EQ(Err(), c.error);
    }
}

} // namespace
