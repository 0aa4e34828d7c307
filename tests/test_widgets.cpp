// The widget classes and GridBox through programs: the record table with its name index and tree,
// Create, Delete and Copy with their refusals, the properties' forms and keywords, the grid's
// methods, and the widgets' events as the operator's keys and touches raise them.
#include "MachineFixture.h"
#include "ScriptCalls.h"
#include "platform/emulator.h"
#include "ui/WidgetRecords.h"
#include "vm/ErrorDetail.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

// Fixture for every test below. Each test gets a terminal with a virtual clock, an empty widget
// table and an empty call log. The helpers build assembler text, which RunBody then runs.
class WidgetsTest : public MachineTest {
  protected:
    // The base fixture comes first. The table reset and log clear come last, so checks such as
    // CallsOf(...).empty() see only the calls made by this test's own runs.
    void SetUp() override {
        MachineTest::SetUp();
        zivov::Config config;
        config.clock = zivov::ClockKind::Virtual;
        terminal_.emplace(config);
        ResetWidgetTable();
        zivov::ClearCallLog();
    }
    // The input source is cleared before the terminal goes. The event test installs a lambda that
    // captures a local deque by reference, and leaving it installed would point past that test's
    // end.
    void TearDown() override {
        zivov::SetInputSource({});
        terminal_.reset();
    }
    // The body runs inside the error handler and must end normally. Because this is an ASSERT
    // inside a void helper, a failure returns only from the helper, and the calling test goes on.
    void RunBody(const std::string& body) { ASSERT_EQ(Run(WithErrorHandler(body)), kResultEnded) << body; }
    // Global 0 holds what the error handler stored: the error number when something raised, and
    // False when nothing did. So a script's own .global declarations start at index 1, which is
    // why the tests read Global(1), Global(2) and so on.
    static bool NothingFailed() { return Global(0)->type == VT_FALSE; }
    // Checks System.errorInf1 as a number and System.errorInf2 as the context text, e.g. 0 and
    // "Widget:Create".
    static void ExpectDetail(double code, const char* context) {
        EXPECT_EQ(Number(ErrorInf1()), code);
        EXPECT_EQ(Text(ErrorInf2()), context);
    }
    // CheckWidgetTable reports inconsistencies as text, so an empty string means the table and its
    // index agree.
    static void ExpectTableWhole() { EXPECT_EQ(CheckWidgetTable(), ""); }
    // Emits an instance call of cls.Create on the object named `name`, with the parent's name as
    // its only argument. When `into` is given, the result is stored in that global.
    static std::string Create(const std::string& cls, const std::string& name, const std::string& parent,
                              const std::string& into = "") {
        return InstanceCall(cls + ".Create", name, {Str(parent)}, into);
    }
    // tag.property = value (one instruction that pushes the value).
    static std::string SetI(const std::string& member, const std::string& tag, const std::string& push) {
        // The value is pushed first and the tag second, so the tag is on top where SETI, with With
        // flag 0, expects its object (x obj --).
        return "    " + push + "\n    PUSHSTR \"" + tag + "\"\n    SETI " + member + ", 0\n";
    }
    static std::string GetI(const std::string& member, const std::string& tag, const std::string& into) {
        // GETI with With flag 0 pops the tag, and STGLB moves the value read into the global
        // `into`.
        return "    PUSHSTR \"" + tag + "\"\n    GETI " + member + ", 0\n    STGLB " + into + "\n";
    }
    // Returns the logged argument text of each call to `function`, in call order; the tests take
    // .back() for the newest.
    static std::vector<std::string> Arguments(const char* function) {
        std::vector<std::string> calls;
        for (const auto& call : zivov::CallsOf(function))
            calls.push_back(call.arguments);
        return calls;
    }

    // Optional so that SetUp can build it from the config and TearDown can destroy it before the
    // fixture ends.
    std::optional<zivov::TempTerminal> terminal_;
};

// ---- the table ----

TEST_F(WidgetsTest, CreateLinksUnderItsParentAndRefusesTheBuiltInWindows) {
    // Globals: made is 1 and root is 2. Creating ROOT_WINDOW raises, so root is never stored and
    // the error number lands in Global 0.
    RunBody(".global made\n.global root\n" + Create("Window", "main", "EMULATE_WINDOW", "made") +
            Create("Label", "title", "main") + Create("Button", "ok", "main") +
            Create("Window", "ROOT_WINDOW", "EMULATE_WINDOW", "root"));
    EXPECT_EQ(Number(Global(0)), -1) << "Create on the terminal's window raises -1";
    ExpectDetail(0, "Widget:Create");
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    int main = FindWidgetRecord("main");
    ASSERT_GE(main, 0);
    // "main" is linked as the first child of the emulator's window record, the parent it was
    // created under.
    EXPECT_EQ(WidgetRecordAt(kEmulateWindowRecord)->firstChild, main);
    // The newest child comes first.
    const WidgetRecord* window = WidgetRecordAt(main);
    EXPECT_EQ(window->firstChild, FindWidgetRecord("ok"));
    EXPECT_EQ(WidgetRecordAt(window->firstChild)->nextSibling, FindWidgetRecord("title"));
    EXPECT_EQ(WidgetRecordKind(FindWidgetRecord("ok")), 9);
    // The platform sees the same tree: the parent of title's handle is main's handle.
    EXPECT_EQ(qxWidgetGetParent(WidgetHandleByName("title")), WidgetHandleByName("main"));
    ExpectTableWhole();
}

TEST_F(WidgetsTest, DeletingAWindowTakesItsWholeSubtreeOutOfTheIndex) {
    // After Window.Delete, "w" is created again into `again`, Global 1. This proves the name left
    // the index along with g, inner and b, which were under it.
    RunBody(".global again\n" + Create("Window", "w", "ROOT_WINDOW") + Create("GroupBox", "g", "w") +
            Create("Label", "inner", "g") + Create("Button", "b", "w") + Create("Label", "other", "ROOT_WINDOW") +
            InstanceCall("Window.Delete", "w", {}) + Create("Window", "w", "ROOT_WINDOW", "again"));
    ASSERT_TRUE(NothingFailed());
    for (const char* gone : {"g", "inner", "b"}) {
        EXPECT_LT(FindWidgetRecord(gone), 0) << gone;
        EXPECT_EQ(WidgetHandleByName(gone), 0) << gone;
    }
    EXPECT_EQ(Global(1)->type, VT_TRUE) << "a deleted name can be made again";
    EXPECT_GE(FindWidgetRecord("other"), 0);
    ExpectTableWhole();
    // Nothing of the old window is left on the platform: only the new window and the label.
    std::vector<int> handles;
    // Counts the handles from 1 to 99 that have a parent on the platform. With the old subtree
    // gone, only the new w and the label "other" remain.
    for (int h = 1; h < 100; ++h)
        if (qxWidgetGetParent(h) >= 0) handles.push_back(h);
    EXPECT_EQ(handles.size(), 2u);
}

TEST_F(WidgetsTest, NamesInOneBucketAreAllFound) {
    // Two printable names of one bucket, found by trying: "a?" against every "b?".
    const std::string first = "aa";
    std::string second;
    // Tries two-letter names from "ba" to "zz" in order and keeps the first one whose bucket
    // equals that of "aa".
    for (char a = 'b'; a <= 'z' && second.empty(); ++a)
        for (char b = 'a'; b <= 'z' && second.empty(); ++b)
            if (std::string candidate{a, b}; WidgetNameBucket(candidate) == WidgetNameBucket(first)) second = candidate;
    ASSERT_FALSE(second.empty());
    RunBody(Create("Label", first, "ROOT_WINDOW") + Create("Label", second, "ROOT_WINDOW"));
    ASSERT_TRUE(NothingFailed());
    int a = FindWidgetRecord(first), b = FindWidgetRecord(second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Both names share a bucket, so the second is reached through nextInBucket from the first
    // record.
    EXPECT_EQ(WidgetRecordAt(a)->nextInBucket, b) << "the second is chained after the first";
    EXPECT_NE(WidgetHandleByName(first), WidgetHandleByName(second));
    // Deleting the first leaves the second found.
    RunBody(InstanceCall("Label.Delete", first, {}));
    EXPECT_EQ(FindWidgetRecord(second), b);
    ExpectTableWhole();
}

TEST_F(WidgetsTest, CopyMakesANamedCopyAndRefusesWhatWouldBreakTheTable) {
    // Globals: copied is 1, and taken and noParent are 2 and 3. Copy takes the parent "w" and the
    // new name "g", and must carry over the text "4901".
    RunBody(".global copied\n.global taken\n.global noParent\n" + Create("Window", "w", "ROOT_WINDOW") +
            Create("TextField", "f", "w") + SetI("TextField.text", "f", "PUSHSTR \"4901\"") +
            InstanceCall("TextField.Copy", "f", {Str("w"), Str("g")}, "copied"));
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    int copy = WidgetHandleByName("g");
    ASSERT_GT(copy, 0);
    char text[16] = {};
    // The attribute read returns the text's length, 4 for "4901".
    EXPECT_EQ(qxWidgetGetAttr(copy, QX_WATTR_TEXT, text, sizeof text), 4);
    EXPECT_STREQ(text, "4901");
    EXPECT_EQ(WidgetRecordKind(FindWidgetRecord("g")), 1);

    // Refusals: each raises -1 and changes nothing, on the platform or in the table.
    const std::string longName(257, 'n');
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{Str("w"), Str("f")}},          // the new name exists
        {{Str("nowhere"), Str("h")}},    // no such parent
        {{Str("w"), Str(longName)}},     // a name over the limit
        {{"PUSHNUM 3", Str("h")}},       // not a text
        {{Str("w"), Str("ROOT_WINDOW")}} // a built-in window's name
    };
    // The log is cleared for each case, so the qxWidgetCopy check sees only this case's run. A
    // refused copy must not reach the platform at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1].substr(0, 20));
        zivov::ClearCallLog();
        RunBody(InstanceCall("TextField.Copy", "f", c.args));
        EXPECT_EQ(Number(Global(0)), -1);
        EXPECT_EQ(Text(ErrorInf2()), "Widget:Copy");
        EXPECT_TRUE(zivov::CallsOf("qxWidgetCopy").empty());
        EXPECT_LT(FindWidgetRecord("h"), 0);
        ExpectTableWhole();
    }
    // A copy placed under the widget's own child is a new widget there; the tree stays a tree.
    RunBody(Create("GroupBox", "box", "w") + InstanceCall("Window.Copy", "w", {Str("box"), Str("w2")}));
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(qxWidgetGetParent(WidgetHandleByName("w2")), WidgetHandleByName("box"));
    ExpectTableWhole();
    // w2 sits under box, which sits under w, so deleting w takes w2 with it.
    RunBody(InstanceCall("Window.Delete", "w", {}));
    EXPECT_EQ(WidgetHandleByName("w2"), 0);
    ExpectTableWhole();
}

TEST_F(WidgetsTest, TheTableHolds1024WidgetsAndRefusesTheNext) {
    // A script loop calls Label.Create with names made by joining "w" and the counter, and `last`
    // keeps the newest result. The expectations below read it as the 1024th creation and `extra`
    // as the 1025th.
    std::string body = ".global i = 0\n.global last\n.global extra\n"
                       "fill:\n    LDGLB i\n    PUSHNUM 1024\n    OP2 12\n    JMPF full\n"
                       "    PUSHSTR \"ROOT_WINDOW\"\n    PUSHSTR \"w\"\n    LDGLB i\n    OP2 15\n"
                       "    CALLI1 Label.Create, 0\n    PUSHRES\n    STGLB last\n"
                       "    LDGLB i\n    PUSHNUM 1\n    OP2 3\n    STGLB i\n    JMP fill\nfull:\n" +
                       Create("Label", "extra", "ROOT_WINDOW", "extra");
    RunBody(body);
    // Global 2 is `last`.
    EXPECT_EQ(Global(2)->type, VT_TRUE) << "the 1024th";
    EXPECT_EQ(Number(Global(0)), -1) << "the 1025th";
    EXPECT_EQ(Text(ErrorInf2()), "Widget:Create");
    EXPECT_LT(FindWidgetRecord("extra"), 0);
    ExpectTableWhole();
    // A name of 257 characters is refused before the class is reached.
    ResetWidgetTable();
    zivov::ClearCallLog();
    RunBody(Create("Label", std::string(257, 'n'), "ROOT_WINDOW"));
    // The run raised, so Global 0 is not False; the context "TAG_ERR" shows the name was rejected
    // before any qxWidgetCreate.
    EXPECT_NE(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(ErrorInf2()), "TAG_ERR");
    EXPECT_TRUE(zivov::CallsOf("qxWidgetCreate").empty());
    ExpectTableWhole();
    // A parent that does not exist: False, the detail noted, nothing raised.
    RunBody(".global made = 1\n" + Create("Label", "lost", "nowhere", "made"));
    EXPECT_TRUE(NothingFailed());
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    ExpectTableWhole();
}

// ---- properties ----

TEST_F(WidgetsTest, PropertiesWriteTheirAttributesAndReadThemBack) {
    // One assignment to a GridBox property: the value pushed, the attribute and value text
    // expected in the last qxWidgetSetAttr call, and the value read back.
    struct Case {
        const char* property;
        std::string push;   // the value assigned
        int attribute;      // what the platform was told
        std::string written;
        std::string read;   // what the script reads back: a number, a text in quotes, True or False
    };
    // Some values are written as a number and read back as their keyword, e.g. frame "raised"
    // writes 4 and reads "raised". Others read back as False, e.g. frame "double" writes 0.
    const Case cases[] = {
        {"frame", Str("double"), QX_WATTR_FRAME, "0", "False"},
        {"frame", Str("raised"), QX_WATTR_FRAME, "4", "\"raised\""},
        {"fontSize", Str("middle"), QX_WATTR_FONT_SIZE, "24", "24"},
        {"fontSize", "PUSHNUM 32", QX_WATTR_FONT_SIZE, "32", "32"},
        {"backColor", Str("0|0|255"), QX_WATTR_BACK_COLOR, "255", "\"0|0|255\""},
        {"visible", "PUSHNUM 7", QX_WATTR_VISIBLE, "1", "True"},
        {"visible", "PUSHFALSE", QX_WATTR_VISIBLE, "0", "False"},
        {"textAlign", Str("right"), QX_WATTR_TEXT_ALIGN, "32", "\"right\""},
        {"textVAlign", Str("middle"), QX_WATTR_TEXT_VALIGN, "0", "False"},
        {"text", Str("4901"), QX_WATTR_TEXT, "\"4901\"", "\"4901\""},
        {"groupId", "PUSHNUM 3", QX_WATTR_GROUP_ID, "3", "3"},
        {"cellColorMode", Str("manual"), QX_WATTR_CELL_COLOR_MODE, "3", "\"manual\""},
    };
    // One grid serves every case; each case sets the property and then reads it back in the same
    // run.
    RunBody(Create("GridBox", "g", "ROOT_WINDOW"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " = " + c.push);
        // Cleared per case, so writes.back() is the write made by this case's assignment.
        zivov::ClearCallLog();
        RunBody(".global got\n" + SetI(std::string("GridBox.") + c.property, "g", c.push) +
                GetI(std::string("GridBox.") + c.property, "g", "got"));
        ASSERT_TRUE(NothingFailed()) << Number(Global(0));
        std::vector<std::string> writes = Arguments("qxWidgetSetAttr");
        ASSERT_FALSE(writes.empty());
        // The logged arguments read "handle, attribute, value", with text values in quotes.
        EXPECT_EQ(writes.back(), std::to_string(WidgetHandleByName("g")) + ", " + std::to_string(c.attribute) + ", " +
                                     c.written);
        const Value* got = Global(1);
        // Formats the value read the way Case::read is written: True or False, a quoted text, or
        // an integer.
        std::string read = got->type == VT_TRUE    ? "True"
                           : got->type == VT_FALSE ? "False"
                           : got->type == VT_STRING ? "\"" + Text(got) + "\""
                                                    : std::to_string(static_cast<int>(Number(got)));
        EXPECT_EQ(read, c.read);
    }
}

TEST_F(WidgetsTest, RefusedValuesRaiseWithTheirContext) {
    RunBody(Create("TextField", "f", "ROOT_WINDOW"));
    struct Case {
        const char* property;
        std::string push;
        int detail;
        const char* context;
        int error; // the class's error number
    };
    // TextField's errors start at 28000.
    const Case cases[] = {
        {"inputOption", "PUSHNUM 3", -1, "Widget:inputOption", 28020},
        {"fontSize", Str("huge"), 3, "Widget:fontSize", 28013},
        {"fontSize", "PUSHNUM 20", QX_ERR_ARG_RANGE, "Widget:fontSize", 28013},
        {"backColor", Str("0|0|256"), 3, "Widget:backColor", 28003},
        {"frame", "PUSHNUM 2", 3, "Widget:frame", 28001},
        {"enableBCR", "PUSHNUM 7", -1, "Widget:enableBCR", 28019},
    };
    // Each refused assignment raises the class's error number into Global 0 and leaves its detail
    // and context in errorInf1 and errorInf2.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " = " + c.push);
        RunBody(SetI(std::string("TextField.") + c.property, "f", c.push));
        EXPECT_EQ(Number(Global(0)), c.error);
        ExpectDetail(c.detail, c.context);
    }
    // inputOption 1 reads back 1; enableBCR keeps its mode in the record.
    RunBody(".global option\n.global scan\n" + SetI("TextField.inputOption", "f", "PUSHNUM 1") +
            GetI("TextField.inputOption", "f", "option") + SetI("TextField.enableBCR", "f", "PUSHNUM 3") +
            GetI("TextField.enableBCR", "f", "scan"));
    // inputOption 1 and enableBCR 3 are both accepted, where 3 and 7 were refused above.
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Number(Global(1)), 1);
    EXPECT_EQ(Number(Global(2)), 3);
    // The scan mode is kept in the widget's record, beside what the platform holds.
    EXPECT_EQ(WidgetRecordAt(FindWidgetRecord("f"))->scanMode, 3);
}

// ---- methods ----

TEST_F(WidgetsTest, ListsAndImages) {
    // A file that starts like a bitmap but is damaged, on drive 2, where SetImage looks for
    // "2:bad.bmp".
    std::ofstream(terminal_->drive(2) / "bad.bmp") << "BM damaged";
    // Globals: count 1, item 2, index 3, type 4, image 5. Insert at 0 gives figs, apples, pears,
    // so Select 2 chooses pears, GetItem 1 is apples, and the count is 3.
    RunBody(".global count\n.global item\n.global index\n.global type\n.global image = 1\n" +
            Create("ListBox", "l", "ROOT_WINDOW") + InstanceCall("ListBox.Add", "l", {Str("apples")}) +
            InstanceCall("ListBox.Add", "l", {Str("pears")}) +
            InstanceCall("ListBox.Insert", "l", {"PUSHNUM 0", Str("figs")}) +
            InstanceCall("ListBox.Select", "l", {"PUSHNUM 2"}) + GetI("ListBox.count", "l", "count") +
            InstanceCall("ListBox.GetItem", "l", {"PUSHNUM 1"}, "item") +
            InstanceCall("ListBox.GetSelectedIndex", "l", {}, "index") + InstanceCall("ListBox.GetType", "l", {}, "type") +
            InstanceCall("ListBox.SetImage", "l", {Str("2:bad.bmp")}, "image"));
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Number(Global(1)), 3);
    EXPECT_EQ(Text(Global(2)), "apples");
    EXPECT_EQ(Number(Global(3)), 2);
    EXPECT_EQ(Text(Global(4)), "ListBox");
    EXPECT_EQ(Global(5)->type, VT_FALSE) << "a damaged picture";
    ExpectDetail(-1, "Widget:defaultImage");
    // `image` starts at 1 again so that False shows a stored refusal. A path leaving the drive is
    // refused, and Remove with -1 empties the list, leaving 0 items.
    RunBody(".global image = 1\n.global removed\n" + InstanceCall("ListBox.SetImage", "l", {Str("2:../../x.bmp")}, "image") +
            InstanceCall("ListBox.Remove", "l", {"PUSHNUM -1"}, "removed"));
    EXPECT_EQ(Global(1)->type, VT_FALSE) << "a picture outside the drives";
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(qxWidgetItemCount(WidgetHandleByName("l")), 0);
    ExpectTableWhole();
    // SetEditMode takes on or off and raises for anything else.
    RunBody(InstanceCall("ListBox.SetEditMode", "l", {Str("maybe")}));
    EXPECT_EQ(Number(Global(0)), 32064);
    ExpectDetail(-1, "Widget:SetEditMode");
}

TEST_F(WidgetsTest, GridCountsAddsAndTakesCellParameters) {
    // A 3-row, 2-column grid; Add "col" makes 3 columns. Globals: rows 1, cols 2, added 3, param
    // 4, align 5.
    RunBody(".global rows\n.global cols\n.global added = 1\n.global param\n.global align\n" +
            InstanceCall("GridBox.CreateGrid", "g", {Str("ROOT_WINDOW"), "PUSHNUM 3", "PUSHNUM 2"}) +
            InstanceCall("GridBox.Add", "g", {Str("col")}) + InstanceCall("GridBox.GetCount", "g", {Str("row")}, "rows") +
            InstanceCall("GridBox.GetCount", "g", {Str("col")}, "cols") +
            InstanceCall("GridBox.SetCellParam", "g", {"PUSHNUM 1", "PUSHNUM 2", Str("backColor"), Str("0|0|255")}) +
            InstanceCall("GridBox.GetCellParam", "g", {"PUSHNUM 1", "PUSHNUM 2", Str("backColor")}, "param") +
            InstanceCall("GridBox.SetCellParam", "g", {"PUSHNUM 0", "PUSHNUM 0", Str("textAlign"), Str("center")}) +
            InstanceCall("GridBox.GetCellParam", "g", {"PUSHNUM 0", "PUSHNUM 0", Str("textAlign")}, "align"));
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Number(Global(1)), 3);
    // GetCount "col" still reads 3 here because the platform returns rows and columns together.
    EXPECT_EQ(Number(Global(2)), 3) << "the column count from the same call";
    EXPECT_EQ(Text(Global(4)), "0|0|255");
    EXPECT_EQ(Text(Global(5)), "center");
    int g = WidgetHandleByName("g");
    // The first SetCellParam call, backColor 0|0|255 on cell 1,2, reaches the platform with the
    // colour as 255.
    EXPECT_EQ(Arguments("qxGridSetCellParam").front(), std::to_string(g) + ", 1, 2, 1, 255");
    // Each GetCount call makes one qxGridGetCount call, and there are two of them.
    EXPECT_EQ(Arguments("qxGridGetCount").size(), 2u);

    // Refusals are noted with the method's context; nothing raises and nothing is made.
    struct Case {
        std::string call;
        int detail;
        const char* context;
    };
    const Case cases[] = {
        {InstanceCall("GridBox.Add", "g", {Str("cell")}, "added"), -1, "GridBox:Add"},
        {InstanceCall("GridBox.GetCount", "g", {Str("cells")}, "added"), -1, "GridBox:GetCount"},
        {InstanceCall("GridBox.SetCellParam", "g", {"PUSHNUM 0", "PUSHNUM 0", Str("border"), Str("1|1|1")}, "added"), -1,
         "GridBox:SetCellParam"},
        {InstanceCall("GridBox.SetCellParam", "g", {"PUSHNUM 0", "PUSHNUM 0", Str("foreColor"), Str("red")}, "added"), 3,
         "GridBox:SetCellParam"},
        {InstanceCall("GridBox.SetText", "g", {"PUSHNUM 9", "PUSHNUM 0", Str("x")}, "added"), QX_ERR_WIDGET_INDEX,
         "GridBox:SetText"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        zivov::ClearCallLog();
        // `added` starts at 1, so reading False shows the refused method stored False without
        // raising.
        RunBody(".global rows\n.global cols\n.global added = 1\n" + c.call);
        EXPECT_TRUE(NothingFailed());
        EXPECT_EQ(Global(3)->type, VT_FALSE);
        ExpectDetail(c.detail, c.context);
    }
    EXPECT_TRUE(zivov::CallsOf("qxGridAdd").empty()) << "Add \"cell\" asked the platform nothing";
    int32_t rows = 0, cols = 0;
    ASSERT_EQ(qxGridGetCount(g, &rows, &cols), 0);
    // rows*10+cols encodes both counts: 33 means 3 rows and 3 columns, unchanged by the refused
    // calls.
    EXPECT_EQ(rows * 10 + cols, 33);
    // Properties below 50 behave as for any widget.
    RunBody(".global rows\n.global cols\n.global frame\n" + SetI("GridBox.frame", "g", Str("thin")) +
            GetI("GridBox.frame", "g", "frame") + SetI("GridBox.left", "g", "PUSHNUM 12"));
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Text(Global(3)), "thin");
    QxRect area{};
    ASSERT_TRUE(WidgetArea(g, &area));
    EXPECT_EQ(area.x, 12);
}

// ---- events ----

// The operator moves the focus by key and by touch while the program waits for events; each move
// raises the handlers the script set, in the device's order, each told the widget's name.
TEST_F(WidgetsTest, FocusMovesByKeyAndTapRaiseTheScriptsHandlers) {
    // Each time the program waits for input, the source runs one step: a key, a key, a tap, and
    // then a user event.
    std::deque<std::function<void()>> steps = {
        [] { zivov::PressKey(9); },                                          // TAB: qty -> ok
        [] { zivov::PressKey(13); },                                         // ENT presses ok
        [] { EXPECT_EQ(zivov::TapWidget(WidgetHandleByName("qty")), ""); }, // a tap back on the field
        [] { zivov::PostEvent(999, 999, 0); },                               // the end
    };
    // Returns Exhausted once the steps run out, so a program still waiting then is not fed
    // forever.
    zivov::SetInputSource([&](const zivov::WaitRequest&, std::optional<int64_t>) {
        if (steps.empty()) return zivov::SourceAnswer::Exhausted;
        auto step = std::move(steps.front());
        steps.pop_front();
        step();
        return zivov::SourceAnswer::Stepped;
    });
    // Each handler appends a mark and the widget's name to the log.
    auto handler = [](const std::string& label, const std::string& mark) {
        return label + ":\n    ENTER 0\n    LDGLB log\n    PUSHSTR \"" + mark + "\"\n    OP2 15\n    LDARG 1\n    OP2 15\n"
                       "    STGLB log\n    LEAVE\n    RET 1\n";
    };
    // `stop` ends the wait through Event.Exit; it is hung on Event.onUserEvent, which the final
    // PostEvent step raises.
    std::string functions = handler("in", "+") + handler("out", "-") + handler("press", "!") + handler("up", "^") +
                            "stop:\n    ENTER 0\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n";
    // Button top 40 sets ok below qty; qty is created first and ok second.
    std::string body = ".global log = \"\"\n" + Create("Window", "w", "ROOT_WINDOW") + Create("TextField", "qty", "w") +
                       Create("Button", "ok", "w") + SetI("Button.top", "ok", "PUSHNUM 40");
    // Both widgets get the same focus-in, focus-out and touch-up handlers.
    for (auto [cls, name] : {std::pair{"TextField", "qty"}, std::pair{"Button", "ok"}})
        body += SetI(std::string(cls) + ".onFocusIn", name, "PUSHFUNC in, 1") +
                SetI(std::string(cls) + ".onFocusOut", name, "PUSHFUNC out, 1") +
                SetI(std::string(cls) + ".onTouchUp", name, "PUSHFUNC up, 1");
    // SetFocus on qty runs before the wait and already logs "+qty". Event.Wait then consumes the
    // steps.
    body += SetI("Button.onButton", "ok", "PUSHFUNC press, 1") + InstanceCall("TextField.SetFocus", "qty", {}) +
            "    PUSHFUNC stop, 1\n    SETS Event.onUserEvent\n    CALLS0 Event.Wait\n";
    // The handlers are appended after the body so that the main code runs first and the labels
    // still resolve.
    ASSERT_EQ(Run(WithErrorHandler(body) + functions), kResultEnded);
    ASSERT_TRUE(NothingFailed()) << Number(Global(0));
    // The log traces the steps: the initial focus gives +qty, TAB gives -qty+ok, ENT gives !ok,
    // and the tap on qty gives -ok+qty^qty.
    EXPECT_EQ(Text(Global(1)), "+qty-qty+ok!ok-ok+qty^qty");
}

} // namespace
