// Screen through programs: the settings the script reads back, what the platform is asked, how failures
// are numbered, and what ends up on the emulated screen.
#include "MachineFixture.h"
#include "platform/emulator.h"
#include "ui/Screen.h"
#include "vm/ErrorDetail.h"
#include "zivov.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::MachineTest;

// Runs body with an error handler that stores System.error in global 0 (False when nothing failed).
std::string WithHandler(const std::string& globals, const std::string& body) {
    // The caller's globals are declared after error, so error is always global 0 and the caller's
    // first global is global 1, which RunForText and the tests read back. The body must end with a
    // newline, because RET 0 is appended directly after it. A body that finishes returns at that
    // RET and never reaches failed, so global 0 keeps its initial value, which the tests read as
    // False.
    return ".global error\n" + globals + "    ONERROR failed\n" + body +
           "    RET 0\nfailed:\n    GETS System.error\n    STGLB error\n    RET 0\n";
}

// Each test starts from a reset emulator with the screen set up by ScreenInitialize(0). Each test
// also starts with an empty platform call log, so Calls() sees only what the test's own programs
// asked of the platform.
class ScreenTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Reset comes before ScreenInitialize so the screen starts from fresh platform state. The
        // call log is cleared only after it, so the calls made by start-up never appear in a
        // test's expectations.
        zivov::Reset();
        ScreenInitialize(0);
        zivov::ClearCallLog();
    }
    // Faults injected with InjectFault are cleared after every test, so none is still active in
    // the next one. The call log is cleared in SetUp instead.
    void TearDown() override { zivov::ClearFaults(); }

    // Returns the argument text of every logged call to the named platform function, in call
    // order. Tests compare these strings with literal text such as "32, 0, 1".
    static std::vector<std::string> Calls(const char* function) {
        std::vector<std::string> out;
        for (const auto& call : zivov::CallsOf(function))
            out.push_back(call.arguments);
        return out;
    }
    // Runs body; the text or number the program left in global 1.
    std::string RunForText(const std::string& body) {
        // The body must leave one value on the stack for STGLB to store in out. If the body
        // raises, the handler runs instead, out is never stored, and its initial value comes back
        // as "FALSE". The refused "huge" size relies on this: its PUSHSTR "x" is never reached.
        EXPECT_EQ(Run(WithHandler(".global out\n", body + "    STGLB out\n")), kResultEnded);
        // Only strings and False are told apart. Any other type, such as a number or True, gives
        // "?", so callers that expect True check the type separately.
        return Global(1)->type == VT_STRING ? Text(Global(1)) : Global(1)->type == VT_FALSE ? "FALSE" : "?";
    }
    // This is meaningful only after a run that reached the handler. It checks System.error as
    // stored in global 0, the numeric detail in ErrorInf1, and the context text in ErrorInf2.
    void ExpectError(double error, double detail, const char* context) {
        EXPECT_EQ(Number(Global(0)), error);
        EXPECT_EQ(Number(ErrorInf1()), detail);
        EXPECT_EQ(Text(ErrorInf2()), context);
    }
};

TEST_F(ScreenTest, FontSizeFollowsThePlatformFont) {
    EXPECT_EQ(RunForText("    PUSHSTR \"16\"\n    SETS Screen.fontSize\n    GETS Screen.fontSize\n"), "16");
    EXPECT_EQ(qxGetFontSetting(13), 32) << "the \"16\" font is drawn 32 pixels high";
    // Something else switches the platform to 24 pixels: the size reads "12".
    ASSERT_EQ(qxFont(24, 0, 1), 0);
    // Calling qxFont directly bypasses the Screen setter. The getter still answers "12", so the
    // size is read from the platform's current font rather than from what the program last set.
    EXPECT_EQ(RunForText("    GETS Screen.fontSize\n"), "12");
    EXPECT_EQ(RunForText("    PUSHSTR \"small\"\n    SETS Screen.fontSize\n    GETS Screen.fontSize\n"),
              "small");
    // A keyword the screen does not know changes nothing.
    EXPECT_EQ(RunForText("    PUSHSTR \"huge\"\n    SETS Screen.fontSize\n    PUSHSTR \"x\"\n"), "FALSE");
    // A refused keyword raises 4405 with detail -1 and the member name as context. The next read
    // shows the earlier "small" size survived.
    ExpectError(4405, -1, "Screen:fontSize");
    EXPECT_EQ(RunForText("    GETS Screen.fontSize\n"), "small");
    // The top position cannot be applied at the new size: the font goes back to the old one.
    zivov::ClearCallLog();
    zivov::InjectFault("qxSetDisplayArea", -101);
    EXPECT_EQ(RunForText("    PUSHSTR \"large\"\n    SETS Screen.fontSize\n"), "FALSE");
    ExpectError(4405, -1, "Screen:fontSize");
    // The log holds both font calls: the attempt at 32 and the restore to 16, the height "small"
    // had. The error detail stays -1; the injected -101 does not reach it.
    EXPECT_EQ(Calls("qxFont"), (std::vector<std::string>{"32, 0, 1", "16, 0, 1"}));
    EXPECT_EQ(qxGetFontSetting(13), 16);
}

TEST_F(ScreenTest, FontGapsStayInsideTheCell) {
    struct Case {
        const char* size;
        const char* member;
        int gap;
        double error; // 0: accepted
        const char* context;
    };
    // Each member is accepted just below a bound and refused at it: small takes an x gap of 15 but
    // not 16, large 31 but not 32, middle a y gap of 23 but not 24. A negative gap is refused too.
    // The error numbers differ per member, and the context is the member name in capitals.
    const Case cases[] = {
        {"small", "fontGapx", 15, 0, ""},
        {"small", "fontGapx", 16, 4407, "FONTGAPX"},
        {"large", "fontGapx", 31, 0, ""},
        {"large", "fontGapx", 32, 4407, "FONTGAPX"},
        {"middle", "fontGapy", 23, 0, ""},
        {"middle", "fontGapy", 24, 4408, "FONTGAPY"},
        {"small", "fontGapy", -1, 4408, "FONTGAPY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.member + " " + std::to_string(c.gap));
        // The screen is re-initialized for each row, so the size and gap set by the previous row
        // do not carry over.
        ScreenInitialize(0);
        std::string body = std::string("    PUSHSTR \"") + c.size +
                           "\"\n    SETS Screen.fontSize\n    PUSHNUM " + std::to_string(c.gap) +
                           "\n    SETS Screen." + c.member + "\n    GETS Screen." + c.member +
                           "\n    STGLB out\n";
        ASSERT_EQ(Run(WithHandler(".global out\n", body)), kResultEnded);
        // An error of 0 means the handler never ran. Global 0 then stays False, and the getter
        // returns the gap exactly as set.
        if (c.error == 0) {
            EXPECT_EQ(Global(0)->type, VT_FALSE);
            EXPECT_EQ(Number(Global(1)), c.gap);
        } else {
            ExpectError(c.error, -1, c.context);
        }
    }
}

TEST_F(ScreenTest, StatusLineSettings) {
    struct Case {
        const char* value; // as pushed
        int clock;         // statusClock True first
        const char* read;
        const char* line; // qxSetStatusLine argument
    };
    // Every row starts from an initialized screen, which reads "bottom". The "left" and number-5
    // rows still log a qxSetStatusLine call with argument "1", because .back() on the cleared log
    // needs at least one entry. With the clock on, the argument is two higher: bottom 1 becomes 3,
    // top 2 becomes 4. True reads as "bottom".
    const Case cases[] = {
        {"PUSHSTR \"bottom\"", 0, "bottom", "1"}, {"PUSHSTR \"left\"", 0, "bottom", "1"},
        {"PUSHNUM 5", 0, "bottom", "1"},          {"PUSHSTR \"top\"", 0, "top", "2"},
        {"PUSHFALSE", 0, "FALSE", "0"},           {"PUSHSTR \"top\"", 1, "top", "4"},
        {"PUSHTRUE", 1, "bottom", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ScreenInitialize(0);
        std::string clock = c.clock ? "    PUSHTRUE\n    SETS Screen.statusClock\n" : "";
        zivov::ClearCallLog();
        EXPECT_EQ(RunForText(clock + "    " + c.value + "\n    SETS Screen.status\n    GETS Screen.status\n"),
                  c.read);
        EXPECT_EQ(Calls("qxSetStatusLine").back(), c.line);
        // The line is drawn at once, then the update mode is what it was.
        EXPECT_EQ(Calls("qxSetUpdateMode"), (std::vector<std::string>(2 + 2 * c.clock, "1")));
    }
}

TEST_F(ScreenTest, StatusInformationShowsArrowsAndTheGuide) {
    struct Case {
        int info;
        const char* arrow; // qxShowScrollArrow
        const char* guide; // qxScrollGuide
    };
    // Each value is paired with the exact argument text of the single qxShowScrollArrow call and
    // the single qxScrollGuide call that setting it must produce.
    const Case cases[] = {{0x31, "1, 2", "1"},
                          {0x05, "0, 0", "5"},
                          {0x48, "1, 1", "0"},
                          {0x60, "1, 3", "0"},
                          {0xC1, "1, 4", "129"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        // There is no ScreenInitialize per row here, only a cleared log, so each row's
        // expectations see just its own two platform calls.
        zivov::ClearCallLog();
        ASSERT_EQ(Run(WithHandler(".global info\n", "    PUSHNUM " + std::to_string(c.info) +
                                                        "\n    SETS Screen.statusInfo\n"
                                                        "    GETS Screen.statusInfo\n    STGLB info\n")),
                  kResultEnded);
        EXPECT_EQ(Number(Global(1)), c.info) << "the number is kept as given";
        EXPECT_EQ(Calls("qxShowScrollArrow"), (std::vector<std::string>{c.arrow}));
        EXPECT_EQ(Calls("qxScrollGuide"), (std::vector<std::string>{c.guide}));
    }
    // A platform failure carries the platform's own code, -3, and the function name as context.
    // This differs from the -1 with a member context that refused values give.
    zivov::InjectFault("qxScrollGuide", -3);
    ASSERT_EQ(Run(WithHandler("", "    PUSHNUM 0x80\n    SETS Screen.statusInfo\n")), kResultEnded);
    ExpectError(4412, -3, "qxScrollGuide");
}

TEST_F(ScreenTest, ColourTexts) {
    EXPECT_EQ(RunForText("    PUSHSTR \"255|0|0\"\n    SETS Screen.foreColor\n    GETS Screen.foreColor\n"),
              "255|0|0");
    // The arguments are the foreground, two 16777215 values and 0. 16777215 is 0xFFFFFF, the
    // packed form of 255|255|255.
    EXPECT_EQ(Calls("qxSetColors"), (std::vector<std::string>{"16711680, 16777215, 16777215, 0"}));
    int32_t rgb[3] = {255, 0, 0};
    // Red goes to the top byte: 255 × 65536 = 16711680.
    EXPECT_EQ(PackColor(rgb), 16711680u);
    // The refused texts cover a value over 255, two fields, a trailing bar, an empty field, four
    // digits with leading zeros, a letter, a minus sign, an empty string and a plain number.
    for (const char* refused : {"\"256|0|0\"", "\"1|2\"", "\"1|2|3|\"", "\"1||3\"", "\"0010|0|0\"",
                                "\"a|0|0\"", "\"-1|0|0\"", "\"\"", "5"}) {
        SCOPED_TRACE(refused);
        zivov::ClearCallLog();
        // Quoted entries are pushed as strings. The bare 5 is pushed as a number, to check that a
        // non-string is refused the same way.
        std::string push =
            refused[0] == '"' ? std::string("PUSHSTR ") + refused : std::string("PUSHNUM ") + refused;
        EXPECT_EQ(RunForText("    " + push + "\n    SETS Screen.backColor\n    PUSHSTR \"x\"\n"), "FALSE");
        ExpectError(4415, 3, "Screen:backColor");
        EXPECT_TRUE(Calls("qxSetColors").empty());
        // There is no re-initialization between rows. The background reading 255|255|255 after
        // every row therefore shows that no earlier refusal changed it.
        EXPECT_EQ(RunForText("    GETS Screen.backColor\n"), "255|255|255");
    }
}

TEST_F(ScreenTest, FontNumbersMapToFontIds) {
    struct Case {
        int number;
        int read;
        const char* record; // the output record qxPrint gets
    };
    // The number reads back unchanged, but the fourth field of the qxPrint record carries a
    // different id: 9 gives 5, 7 gives 1007, and 25 gives 7.
    const Case cases[] = {
        {9, 9, "{1, 1, 1, 5, 1}"}, {7, 7, "{1, 1, 1, 1007, 1}"}, {25, 25, "{1, 1, 1, 7, 1}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ScreenInitialize(0);
        zivov::ClearCallLog();
        ASSERT_EQ(Run(WithHandler(".global font\n", "    PUSHNUM " + std::to_string(c.number) +
                                                        "\n    SETS Screen.font\n    GETS Screen.font\n"
                                                        "    STGLB font\n    PUSHSTR \"A\"\n"
                                                        "    CALLS1 Screen.OutputText\n")),
                  kResultEnded);
        EXPECT_EQ(Number(Global(1)), c.read);
        // The size is asserted first so that the indexing on the next line cannot run past an
        // empty log.
        ASSERT_EQ(Calls("qxPrint").size(), 1u);
        EXPECT_EQ(Calls("qxPrint")[0], std::string("\"A\", ") + c.record);
    }
}

TEST_F(ScreenTest, SwitchingCoordinatesResetsPositions) {
    // The globals are error, x, top, mode, x2 and top2, so x is global 1 and top is global 2. This
    // run never stores mode.
    ASSERT_EQ(Run(WithHandler(".global x\n.global top\n.global mode\n.global x2\n.global top2\n",
                              "    PUSHNUM 5\n    SETS Screen.posx\n"
                              "    PUSHSTR \"graphic\"\n    SETS Screen.coordinate\n"
                              "    GETS Screen.posx\n    STGLB x\n    GETS Screen.topPos\n    STGLB top\n"
                              "    PUSHNUM 100\n    SETS Screen.posx\n"
                              "    PUSHSTR \"bogus\"\n    SETS Screen.coordinate\n")),
              kResultEnded);
    // Switching to graphic put both positions at 0, even though posx had been set to 5.
    EXPECT_EQ(Number(Global(1)), 0);
    EXPECT_EQ(Number(Global(2)), 0);
    EXPECT_EQ(ScreenCoordinateMode(), 1) << "a keyword the screen does not know leaves the mode";
    ASSERT_EQ(Run(WithHandler(".global x\n.global top\n.global mode\n",
                              "    GETS Screen.coordinate\n    STGLB mode\n"
                              "    PUSHSTR \"text\"\n    SETS Screen.coordinate\n"
                              "    GETS Screen.posx\n    STGLB x\n    GETS Screen.topPos\n    STGLB top\n")),
              kResultEnded);
    // The second run redeclares the same first globals. Mode, global 3, reads "graphic", so the
    // posx of 100 set in graphic mode and the "bogus" keyword left the mode alone.
    EXPECT_EQ(Text(Global(3)), "graphic");
    // Switching to text sets both positions to 1, whereas switching to graphic set them to 0.
    EXPECT_EQ(Number(Global(1)), 1);
    EXPECT_EQ(Number(Global(2)), 1);
}

TEST_F(ScreenTest, ViewerAnswersTheKeyThatEndedIt) {
    const std::string viewer =
        "    PUSHNUM 1\n    PUSHNUM 4\n    PUSHNUM 2\n    PUSHSTR \"line 1\\nline 2\"\n"
        "    CALLS4 Screen.Viewer\n    PUSHRES\n";
    struct Case {
        std::vector<int> keys;
        const char* result;
    };
    // Keys are queued before each run and consumed by the viewer. 25 and 24 both end it with "C",
    // 17 ends it with "F1", and in {21, 20, 13} only the last, 13, ends it, with "ENT".
    const Case cases[] = {{{25}, "C"}, {{21, 20, 13}, "ENT"}, {{24}, "C"}, {{17}, "F1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        for (int key : c.keys)
            zivov::PressKey(key);
        EXPECT_EQ(RunForText(viewer), c.result);
        EXPECT_EQ(Global(0)->type, VT_FALSE);
    }
    EXPECT_NE(zivov::ScreenText().find("line 1\nline 2\n"), std::string::npos) << zivov::ScreenText();
    // An event comes before any key.
    ASSERT_TRUE(zivov::PostEvent(999, 999, 1));
    // The event is posted while no key is queued, and the viewer answers "EVENT_RAISED" instead of
    // a key name.
    EXPECT_EQ(RunForText(viewer), "EVENT_RAISED");
    zivov::InjectFault("qxViewer", -7);
    EXPECT_EQ(RunForText(viewer), "FALSE");
    // The viewer's failure is raised as 4455 with the platform's -7 as detail.
    ExpectError(4455, -7, "qxViewer");
}

TEST_F(ScreenTest, TextOnTheScreenKeepsItsColumns) {
    ASSERT_EQ(
        Run(WithHandler("", "    PUSHSTR \"small\"\n    SETS Screen.fontSize\n"
                            "    PUSHNUM 3\n    SETS Screen.posx\n    PUSHNUM 2\n    SETS Screen.posy\n"
                            "    PUSHSTR \"在庫 OK\"\n    CALLS1 Screen.OutputText\n"
                            "    PUSHSTR \"!\"\n    CALLS1 Screen.OutputText\n"
                            "    PUSHSTR \"graphic\"\n    SETS Screen.coordinate\n"
                            "    PUSHNUM 8\n    SETS Screen.posx\n    PUSHNUM 100\n    SETS Screen.posy\n"
                            "    PUSHSTR \"xy\"\n    CALLS1 Screen.OutputText\n")),
        kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    // Column 3 shows as two leading spaces, and "!" continues on the same line right after the
    // first text. The graphic-mode "xy" ends up on the next line of the screen text.
    EXPECT_EQ(zivov::ScreenText(), "  在庫 OK!\n xy\n");
    // Drawing over a character takes it off the screen's text; a reversed box leaves it readable.
    ASSERT_EQ(Run(WithHandler("", "    PUSHTRUE\n    PUSHSTR \"reverse\"\n    PUSHNUM 40\n    PUSHNUM 80\n"
                                  "    PUSHNUM 0\n    PUSHNUM 0\n    CALLS6 Screen.DrawBox\n"
                                  "    PUSHTRUE\n    PUSHSTR \"white\"\n    PUSHNUM 120\n    PUSHNUM 8\n"
                                  "    PUSHNUM 100\n    PUSHNUM 8\n    CALLS6 Screen.DrawBox\n")),
              kResultEnded);
    // The first, reversed box leaves all the text readable. The white box drawn over the "x"
    // replaces it with a space, while "y" stays.
    EXPECT_EQ(zivov::ScreenText(), "  在庫 OK!\n  y\n");
}

TEST_F(ScreenTest, ReadAndWriteTheScreenImage) {
    zivov::TempTerminal terminal;
    ScreenInitialize(0);
    ASSERT_EQ(Run(WithHandler(".global saved\n", "    PUSHSTR \"Saved\"\n    CALLS1 Screen.OutputText\n"
                                                 "    PUSHSTR \"1:screen.img\"\n    CALLS1 Screen.Read\n"
                                                 "    PUSHRES\n    STGLB saved\n")),
              kResultEnded);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    // 230400 bytes is 320 × 240 pixels × 3 bytes. This matches the layout the pixel lambda below
    // reads from ScreenImage.
    EXPECT_EQ(std::filesystem::file_size(terminal.drive(1) / "screen.img"), 230400u);
    std::vector<uint8_t> before = zivov::ScreenImage();
    ASSERT_EQ(Run(WithHandler(".global restored\n", "    CALLS0 Screen.Clear\n"
                                                    "    PUSHSTR \"1:screen.img\"\n    CALLS1 Screen.Write\n"
                                                    "    PUSHRES\n    STGLB restored\n")),
              kResultEnded);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(zivov::ScreenImage(), before);
    // Writing the file back restores both the pixels and the screen's text that the Clear had
    // removed.
    EXPECT_EQ(zivov::ScreenText(), "Saved\n");

    // A file that is not a whole screen image restores nothing.
    std::ofstream(terminal.drive(1) / "short.img", std::ios::binary) << "not an image";
    ASSERT_EQ(
        Run(WithHandler(".global restored\n", "    CALLS0 Screen.Clear\n"
                                              "    PUSHSTR \"1:short.img\"\n    CALLS1 Screen.Write\n")),
        kResultEnded);
    // A file too short to be a whole image fails at qxFileRead with detail -1, and the cleared
    // screen stays empty. A missing file fails earlier, at qxFileOpen, with -10.
    ExpectError(4457, -1, "qxFileRead");
    EXPECT_EQ(zivov::ScreenText(), "");
    ASSERT_EQ(Run(WithHandler("", "    PUSHSTR \"1:none.img\"\n    CALLS1 Screen.Write\n")), kResultEnded);
    ExpectError(4457, -10, "qxFileOpen");
    // A failed write is recorded without raising; the result says it failed.
    zivov::InjectFault("qxFileWrite", -16);
    ASSERT_EQ(Run(WithHandler(".global saved\n", "    PUSHSTR \"1:full.img\"\n    CALLS1 Screen.Read\n"
                                                 "    PUSHRES\n    STGLB saved\n")),
              kResultEnded);
    // The injected write failure is recorded in ErrorInf1 and ErrorInf2 without raising, so global
    // 0 stays False. Only the False result reports it.
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Number(ErrorInf1()), -16);
    EXPECT_EQ(Text(ErrorInf2()), "qxFileWrite");
}

// A 24-bit bitmap of w x h pixels of one colour, as a file's bytes.
std::vector<uint8_t> Bmp(int32_t w, int32_t h, uint32_t colour) {
    // BMP rows are padded to a multiple of 4 bytes. A width of 8 gives 24 bytes and stays 24; a
    // width of 2 gives 6 bytes, and (6 + 3) / 4 × 4 = 8.
    size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
    // A negative height, which BMP uses for top-down rows, still counts its absolute number of
    // rows.
    size_t data = stride * static_cast<size_t>(h < 0 ? -h : h);
    // The 54 bytes are the 14-byte file header plus the 40-byte info header.
    std::vector<uint8_t> b(54 + data, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    // The standard header fields are written here: total size at 2, pixel offset at 10, header
    // size at 14, width at 18, height at 22, planes at 26 and bits per pixel at 28, all
    // little-endian.
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    for (size_t y = 0; y < data / stride; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &b[54 + y * stride + static_cast<size_t>(x) * 3];
            // BMP stores each pixel as blue, green, red. For 0xFF0000, the 0xFF lands in p[2].
            p[0] = static_cast<uint8_t>(colour);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour >> 16);
        }
    return b;
}

TEST_F(ScreenTest, BitmapsThatCannotBeShownDrawNothing) {
    zivov::TempTerminal terminal;
    ScreenInitialize(0);
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(terminal.drive(1) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    std::vector<uint8_t> good = Bmp(8, 4, 0xFF0000);
    std::vector<uint8_t> damaged = good;
    damaged[0] = 'X';
    // The last 10 bytes are dropped, while the size field at offset 2 still claims the full
    // length. Bmp(8, 4) makes 54 + 96 = 150 bytes; the truncated copy has 140.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
    std::vector<uint8_t> oversized = Bmp(2, 2, 0);
    oversized[18] = 0xA0; // 100000 pixels wide, with the pixels of a 2 x 2 image
    oversized[19] = 0x86;
    oversized[20] = 0x01;
    std::vector<uint8_t> badPalette = Bmp(2, 2, 0);
    // Offset 46 is the header's colours-used field.
    badPalette[28] = 8;  // 8 bits per pixel and no room for the palette
    badPalette[46] = 99; // more colours than 8 bits have
    write("damaged.bmp", damaged);
    write("truncated.bmp", truncated);
    write("oversized.bmp", oversized);
    write("palette.bmp", badPalette);
    write("good.bmp", good);
    // The blank screen is captured before any drawing, and each refused file is compared against
    // it byte for byte.
    std::vector<uint8_t> blank = zivov::ScreenImage();
    const std::string image =
        "    PUSHFALSE\n    PUSHSTR \"%s\"\n    PUSHFALSE\n    PUSHFALSE\n"
        "    PUSHNUM 10\n    PUSHNUM 10\n    CALLS6 Screen.Image\n    PUSHRES\n    STGLB shown\n";
    struct Case {
        const char* file;
        double detail;
    };
    for (const Case& c :
         {Case{"1:damaged.bmp", -19}, Case{"1:truncated.bmp", -19}, Case{"1:oversized.bmp", -19},
          Case{"1:palette.bmp", -19}, Case{"1:missing.bmp", -10}, Case{"1:../x.bmp", -7}}) {
        SCOPED_TRACE(c.file);
        std::string body = image;
        // "%s" is replaced by hand with the file name; the text is never given to a printf-style
        // function.
        body.replace(body.find("%s"), 2, c.file);
        ASSERT_EQ(Run(WithHandler(".global shown\n", body)), kResultEnded);
        // Every refused file fails in qxBitmap. Bad contents give -19, a missing file -10, and a
        // path leaving the drive -7.
        ExpectError(4461, c.detail, "qxBitmap");
        EXPECT_EQ(zivov::ScreenImage(), blank);
    }
    // A good bitmap half off the screen is clipped at its edge.
    ASSERT_EQ(Run(WithHandler(".global shown\n", "    PUSHFALSE\n    PUSHSTR \"1:good.bmp\"\n    PUSHFALSE\n"
                                                 "    PUSHFALSE\n    PUSHNUM 238\n    PUSHNUM 316\n"
                                                 "    CALLS6 Screen.Image\n    PUSHRES\n    STGLB shown\n")),
              kResultEnded);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    std::vector<uint8_t> shown = zivov::ScreenImage();
    auto pixel = [&](int x, int y) {
        // The screen image is 320 pixels per row at 3 bytes per pixel, in red, green, blue order.
        // The lambda packs a pixel back into 0xRRGGBB.
        const uint8_t* p = &shown[(static_cast<size_t>(y) * 320 + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    // The status line lies over the bottom rows; without it the bitmap shows.
    EXPECT_EQ(pixel(317, 237), 0x000000u);
    ASSERT_EQ(Run(WithHandler("", "    PUSHFALSE\n    SETS Screen.status\n")), kResultEnded);
    shown = zivov::ScreenImage();
    // The 8 × 4 bitmap placed at x 316 and y 238 shows only its 4 × 2 corner on screen. Column 315
    // is left of it and stays white.
    EXPECT_EQ(pixel(316, 238), 0xFF0000u);
    EXPECT_EQ(pixel(319, 239), 0xFF0000u);
    EXPECT_EQ(pixel(315, 238), 0xFFFFFFu);
}

TEST_F(ScreenTest, DrawingOffTheScreenIsClipped) {
    // Lines, boxes, arcs, text and a cursor far outside the screen: nothing is written past it (the
    // sanitizer build checks), and what lies on the screen is drawn.
    ASSERT_EQ(
        Run(WithHandler("", "    PUSHFALSE\n    SETS Screen.status\n"
                            "    PUSHSTR \"black\"\n    PUSHNUM 30000\n    PUSHNUM 30000\n"
                            "    PUSHNUM -30000\n    PUSHNUM -30000\n    CALLS5 Screen.DrawLine\n"
                            "    PUSHTRUE\n    PUSHSTR \"reverse\"\n    PUSHNUM 32000\n    PUSHNUM 32000\n"
                            "    PUSHNUM 300\n    PUSHNUM 230\n    CALLS6 Screen.DrawBox\n"
                            "    PUSHTRUE\n    PUSHNUM 4000\n    PUSHNUM 90\n    PUSHNUM 0\n"
                            "    PUSHNUM -100\n    PUSHNUM -100\n    CALLS6 Screen.Arc\n"
                            "    PUSHSTR \"graphic\"\n    SETS Screen.coordinate\n"
                            "    PUSHNUM 310\n    SETS Screen.posx\n    PUSHNUM 230\n    SETS Screen.posy\n"
                            "    PUSHSTR \"far away\"\n    CALLS1 Screen.OutputText\n"
                            "    PUSHSTR \"show\"\n    PUSHNUM 500\n    PUSHNUM 500\n    PUSHNUM 300\n"
                            "    PUSHNUM 300\n    CALLS5 Screen.DrawCursor\n")),
        kResultEnded);
    // None of the far-off coordinates raised an error.
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    std::vector<uint8_t> shown = zivov::ScreenImage();
    ASSERT_EQ(shown.size(), 230400u);
    EXPECT_EQ(shown[(100 * 320 + 100) * 3], 0) << "the diagonal line crosses the screen";
    // Only the first character lies on the screen; it keeps its column.
    EXPECT_EQ(zivov::ScreenText(), std::string(26, ' ') + "f\n"); // 310 pixels, columns of 12
}

TEST_F(ScreenTest, KeywordsAndPlatformFailuresAreReported) {
    struct Case {
        std::string body;
        const char* fault; // injected with -5
        double error;
        double detail;
        const char* context;
    };
    // Refused arguments report detail -1 or 3 with a context naming the member or method. Injected
    // faults report -5 with the failing platform function as context. The last two rows show the
    // same topPos setter reporting both kinds, depending on which platform call failed.
    const Case cases[] = {
        {"    PUSHSTR \"grey\"\n    PUSHNUM 1\n    PUSHNUM 1\n    PUSHNUM 0\n    PUSHNUM 0\n"
         "    CALLS5 Screen.DrawLine\n",
         nullptr, 4453, -1, "Screen:DrawLine"},
        {"    PUSHFALSE\n    PUSHFALSE\n    PUSHNUM 1\n    PUSHNUM 1\n    PUSHNUM 0\n    PUSHNUM 0\n"
         "    CALLS6 Screen.DrawBox\n",
         "qxBox", 4454, -5, "qxBox"},
        {"    PUSHSTR \"on\"\n    PUSHNUM 1\n    PUSHNUM 1\n    PUSHNUM 0\n    PUSHNUM 0\n"
         "    CALLS5 Screen.DrawCursor\n",
         nullptr, 4458, -1, "DrawCursor"},
        {"    PUSHSTR \"A\"\n    CALLS1 Screen.OutputText\n", "qxPrint", 4452, -5, "qxPrint"},
        {"    PUSHSTR \"QX-9\"\n    SETS Screen.compatibleType\n", nullptr, 4419, 3, "Screen:compatibleType"},
        {"    PUSHNUM 2\n    SETS Screen.compatibleType\n", nullptr, 4419, 3, "Screen:compatibleType"},
        {"    PUSHSTR \"QX-4000\"\n    SETS Screen.compatibleType\n", "qxHandySetParameter", 4419, -5,
         "qxHandySetParameter"},
        {"    PUSHTRUE\n    SETS Screen.compatibleMode\n", "qxAxisMode", 4418, -5, "qxAxisMode"},
        {"    PUSHNUM 3\n    SETS Screen.topPos\n", "qxText2Graphic", 4400, -5, "qxText2Graphic"},
        {"    PUSHNUM 3\n    SETS Screen.topPos\n", "qxSetDisplayArea", 4400, -1, "Screen:topPos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Faults are cleared before each row, so only the row's own fault, if any, is active.
        zivov::ClearFaults();
        if (c.fault) zivov::InjectFault(c.fault, -5);
        ASSERT_EQ(Run(WithHandler("", c.body)), kResultEnded);
        ExpectError(c.error, c.detail, c.context);
    }
}

TEST_F(ScreenTest, CompatibleTypeIsTheTerminalParameter) {
    // The start-up type reads back as its name. Setting the other name stores 2 in terminal
    // parameter 19.
    EXPECT_EQ(RunForText("    GETS Screen.compatibleType\n"), "QX-390") << "start-up sets type 1";
    EXPECT_EQ(RunForText("    PUSHSTR \"QX-4000\"\n    SETS Screen.compatibleType\n"
                         "    GETS Screen.compatibleType\n"),
              "QX-4000");
    int32_t type = 0;
    ASSERT_EQ(qxHandyGetParameter(19, &type), 0);
    EXPECT_EQ(type, 2);
    // The top position uses the full width only for type 2 outside the compatible mode.
    zivov::ClearCallLog();
    ASSERT_EQ(Run(WithHandler("", "    PUSHNUM 2\n    SETS Screen.topPos\n"
                                  "    PUSHTRUE\n    SETS Screen.compatibleMode\n"
                                  "    PUSHNUM 2\n    SETS Screen.topPos\n")),
              kResultEnded);
    // The first topPos, at type 2, asks for width 320. After compatibleMode is switched on, the
    // same call asks for 132.
    EXPECT_EQ(Calls("qxSetDisplayArea"), (std::vector<std::string>{"0, 320, 25", "0, 132, 25"}));
}

TEST_F(ScreenTest, InitializeRestoresTheDefaults) {
    ASSERT_EQ(Run(WithHandler("", "    PUSHSTR \"0|0|255\"\n    SETS Screen.foreColor\n"
                                  "    PUSHSTR \"large\"\n    SETS Screen.fontSize\n"
                                  "    PUSHTRUE\n    SETS Screen.compatibleMode\n"
                                  "    PUSHFALSE\n    SETS Screen.update\n")),
              kResultEnded);
    zivov::ClearCallLog();
    // After changes to colour, size, compatible mode and update, Initialize brings back black text
    // and a single "1, 0, 1" font call. It also sets the colours, status line "1" and parameter 19
    // back to 1.
    EXPECT_EQ(RunForText("    CALLS0 Screen.Initialize\n    GETS Screen.foreColor\n"), "0|0|0");
    EXPECT_EQ(Calls("qxFont"), (std::vector<std::string>{"1, 0, 1"}));
    EXPECT_EQ(Calls("qxSetColors"), (std::vector<std::string>{"0, 16777215, 16777215, 0"}));
    EXPECT_TRUE(Calls("qxAxisMode").empty()) << "mode 2 keeps the compatible mode";
    EXPECT_EQ(Calls("qxSetStatusLine"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(Calls("qxHandySetParameter"), (std::vector<std::string>{"19, 1"}));
    // RunForText gives "?" for any non-string, non-False value, so the type is checked on the next
    // line to confirm True.
    EXPECT_EQ(RunForText("    GETS Screen.compatibleMode\n"), "?") << "still True";
    EXPECT_EQ(Global(1)->type, VT_TRUE);
}

} // namespace
