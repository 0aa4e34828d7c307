// The barcode reader through programs: BCR's settings and pushes, results, and the emulated reader's
// rules, with the platform's call log and injected faults.
#include "MachineFixture.h"
#include "barcode/BCR.h"
#include "device/Signals.h"
#include "platform/emulator.h"
#include "runtime/Events.h"
#include "vm/ErrorDetail.h"
#include "zivov.h"

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::MachineTest;

// Thrown by the power-off handler installed in SetUp, so a program that powers the terminal off
// leaves Run through an exception instead of carrying on.
struct PoweredOff : std::runtime_error {
    PoweredOff() : std::runtime_error("the terminal powered off") {}
};

// Runs programs against the emulated terminal with a virtual clock and model type 3. Scripted
// steps stand in for the user whenever a program waits for input. Tests that loop over cases call
// SetUp and TearDown themselves, so each case starts from fresh reader objects and an empty call
// log.
class BcrTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        zivov::Config config;
        config.clock = zivov::ClockKind::Virtual;
        config.modelType = 3;
        zivov::Configure(config);
        ResetEventsForProgramStart();
        ResetReaderObjects();
        zivov::ClearCallLog();
        zivov::SetPowerOffHandler([](int) { throw PoweredOff(); });
        // Each wait for input runs the next queued step. Once the queue is empty the source
        // answers Exhausted, which lets the wait end instead of blocking the test.
        zivov::SetInputSource([this](const zivov::WaitRequest&, std::optional<int64_t>) {
            if (steps_.empty()) return zivov::SourceAnswer::Exhausted;
            std::function<void()> step = std::move(steps_.front());
            steps_.pop_front();
            step();
            return zivov::SourceAnswer::Stepped;
        });
    }
    // Unhooks the input source and power-off handler and drops injected faults before the default
    // configuration returns, so nothing leaks into the next test.
    void TearDown() override {
        zivov::SetInputSource({});
        zivov::SetPowerOffHandler({});
        zivov::ClearFaults();
        ResetEventsForProgramStart();
        zivov::Configure(zivov::Config{});
    }
    // What the session does each time the program waits for input.
    void Steps(std::vector<std::function<void()>> steps) { steps_.assign(steps.begin(), steps.end()); }
    // An empty text from Scan means the reader accepted the code; anything else is the reason it
    // refused it.
    static std::function<void()> ScanStep(std::string type, std::string data) {
        return [type, data] { EXPECT_EQ(zivov::Scan(type, data), ""); };
    }
    // Gives the argument text of each logged call, in call order, for comparing whole call
    // sequences.
    static std::vector<std::string> Calls(const char* function) {
        std::vector<std::string> calls;
        for (const auto& call : zivov::CallsOf(function))
            calls.push_back(call.arguments);
        return calls;
    }
    // Reads the first two bytes of a reader property as a little-endian word; bytes 7F 1E give
    // 0x1E7F. Returns -1 when the property holds fewer than two bytes.
    static int Word(int id) {
        std::vector<uint8_t> r = zivov::ReaderProperty(id);
        return r.size() >= 2 ? r[0] | (r[1] << 8) : -1;
    }
    // Unlike Word there is no size check: the caller must know that offset + 1 lies inside the
    // property.
    static int FieldWordAt(int id, int offset) {
        std::vector<uint8_t> r = zivov::ReaderProperty(id);
        return r[offset] | (r[offset + 1] << 8);
    }
    // The text of the second error detail, which these tests use as the context of the last
    // failure.
    static std::string Detail() { return Text(ErrorInf2()); }

    // Filled by Steps and consumed one entry per wait by the input source.
    std::deque<std::function<void()>> steps_;
};

// Runs body under an error handler that stores System.error in global 0 (False when nothing failed).
std::string WithHandler(const std::string& globals, const std::string& body,
                        const std::string& functions = "") {
    // Because error is declared first, it is always global 0, and the caller's globals start at
    // global 1. That is why the tests read their own results from Global(1) onward. Extra
    // functions go after the handler so that PUSHFUNC can name them.
    return ".global error\n" + globals + "    ONERROR failed\n" + body + "    RET 0\nfailed:\n" +
           "    GETS System.error\n    STGLB error\n    RET 0\n" + functions;
}

// The handler for BCR.onScanComplete. It appends lastType, a space, data and a bar to the global
// seen, then calls Event.Exit so that the current Event.Wait returns, and finally answers 1.
const char* kOnScan = "onScan:\n    ENTER 0\n    LDGLB seen\n    GETS BCR.lastType\n    OP2 15\n"
                      "    PUSHSTR \" \"\n    OP2 15\n    GETS BCR.data\n    OP2 15\n    PUSHSTR \"|\"\n"
                      "    OP2 15\n    STGLB seen\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n";

TEST_F(BcrTest, BackgroundReadsReachOnScanCompleteWithTheirData) {
    Steps({ScanStep("JAN", "4901234567894"), [] { EXPECT_NE(zivov::Scan("CODE39", "ABC"), ""); },
           ScanStep("QR", "VOZUR-42")});
    ASSERT_EQ(Run(WithHandler(".global seen = \"\"\n",
                              "    PUSHFALSE\n    SETS CODE39.enable\n"
                              "    PUSHFUNC onScan, 1\n    SETS BCR.onScanComplete\n"
                              "    PUSHTRUE\n    SETS BCR.trigger\n"
                              "    CALLS0 Event.Wait\n    CALLS0 Event.Wait\n"
                              "    PUSHFALSE\n    SETS BCR.trigger\n",
                              kOnScan)),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE) << Number(Global(0)) << " " << Detail();
    EXPECT_EQ(Text(Global(1)), "JAN 4901234567894|QR VOZUR-42|");
    // Setting the trigger back to False at the end of the program must leave the reader idle.
    EXPECT_FALSE(zivov::ReaderReading());
}

// Counts what one assignment made the reader do: property reads (a push ran) and writes (the block
// changed).
struct PushCount {
    size_t reads;
    size_t writes;
};

// Each push reads all 29 reader property blocks, so 29 reads mark a push and the write count shows
// how many blocks changed. rinforcement is only stored, so it shows 0 and 0 on both runs.
TEST_F(BcrTest, SettingsArePushedOnChangeOrOnEveryAssignmentAndOnlyChangedBlocksAreWritten) {
    struct Case {
        const char* property;
        const char* value; // assembler operand pushed twice
        PushCount first;   // after the first assignment
        PushCount second;  // after the same assignment again
    };
    const Case cases[] = {
        {"compareCount", "PUSHNUM 7", {29, 29}, {0, 0}},
        {"timeOut", "PUSHNUM 33", {29, 29}, {0, 0}},
        {"ignoreIdentical", "PUSHNUM 2", {29, 29}, {0, 0}},
        {"scanWidth", "PUSHNUM 4", {29, 29}, {0, 0}},
        {"scanTimeOut", "PUSHNUM 99", {29, 29}, {0, 0}},
        // Pushed every time; the second push finds no changed byte and writes nothing.
        {"reverse", "PUSHSTR \"both\"", {29, 29}, {29, 0}},
        {"scanType2D", "PUSHSTR \"line\"", {29, 29}, {29, 0}},
        {"inverse", "PUSHSTR \"mirror\"", {29, 29}, {29, 0}},
        {"filterLevel", "PUSHNUM 5", {29, 29}, {29, 0}},
        {"scanMode2D", "PUSHSTR \"hard\"", {29, 29}, {29, 0}},
        // Stored only: it waits for the next push.
        {"rinforcement", "PUSHNUM 3", {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // SetUp runs again so each property starts from fresh reader objects and a clean call log;
        // the TearDown at the end of the loop undoes it.
        SetUp();
        std::string assign = std::string("    ") + c.value + "\n    SETS BCR." + c.property + "\n";
        ASSERT_EQ(Run(WithHandler("", assign)), kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_FALSE) << Detail();
        PushCount first{zivov::CallsOf("qxGetBcrProperty").size(), zivov::CallsOf("qxSetBcrProperty").size()};
        // Cleared between the runs so that the second count covers only the repeated assignment.
        zivov::ClearCallLog();
        ASSERT_EQ(Run(WithHandler("", assign)), kResultEnded);
        PushCount second{zivov::CallsOf("qxGetBcrProperty").size(),
                         zivov::CallsOf("qxSetBcrProperty").size()};
        EXPECT_EQ(first.reads, c.first.reads);
        EXPECT_EQ(first.writes, c.first.writes);
        EXPECT_EQ(second.reads, c.second.reads);
        EXPECT_EQ(second.writes, c.second.writes);
        TearDown();
    }
}

TEST_F(BcrTest, APushThatTheReaderRefusesRaisesWithThePropertysContextAndKeepsTheValue) {
    // With the write refused, the assignment raises 2402 with the context BCR:timeOut, and the
    // walk over the blocks stops at that write.
    zivov::InjectFault("qxSetBcrProperty", -5, 1, 3); // the fourth write of the walk
    ASSERT_EQ(Run(WithHandler(".global kept\n", "    PUSHNUM 12\n    SETS BCR.timeOut\n", "")), kResultEnded);
    EXPECT_EQ(Number(Global(0)), 2402);
    EXPECT_EQ(Detail(), "BCR:timeOut");
    EXPECT_EQ(zivov::CallsOf("qxSetBcrProperty").size(), 4u) << "the walk stops at the refused write";
    // A second program reads the property back. 12 shows that the stored value survived the failed
    // push.
    ASSERT_EQ(Run(WithHandler(".global kept\n", "    GETS BCR.timeOut\n    STGLB kept\n")), kResultEnded);
    EXPECT_EQ(Number(Global(1)), 12);
}

TEST_F(BcrTest, TriggerModesZeroAndFourAreRefusedByTheFullPushButReadingStillStarts) {
    for (int mode : {0, 4}) {
        SCOPED_TRACE(mode);
        SetUp();
        // Set before the run, because the full push on trigger sends this mode. It is reset to 1
        // at the end of each iteration so that later cases start from mode 1.
        SetBcrTriggerMode(mode);
        // Every member call starts with a clean error detail: the trigger is read by a second run.
        ASSERT_EQ(Run(WithHandler("", "    PUSHTRUE\n    SETS BCR.trigger\n")), kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_FALSE) << "the assignment itself succeeds";
        // The refusal shows only in the error detail: the detail names qxSetBcrCommonOption and
        // ErrorInf1 is -1, while System.error stays False.
        EXPECT_EQ(Detail(), "qxSetBcrCommonOption");
        EXPECT_EQ(Number(ErrorInf1()), -1);
        EXPECT_TRUE(zivov::CallsOf("qxSetBcrProperty").empty()) << "no settings written";
        // The trigger call still goes out with 1 even though no settings were written.
        EXPECT_EQ(Calls("qxBcrTrigger"), std::vector<std::string>{"1"});
        ASSERT_EQ(Run(WithHandler(".global reading\n", "    GETS BCR.trigger\n    STGLB reading\n")),
                  kResultEnded);
        EXPECT_EQ(Global(1)->type, VT_TRUE) << "status bit 28 while reading";
        SetBcrTriggerMode(1);
        TearDown();
    }
}

TEST_F(BcrTest, TheFullPushSendsTheEnableMaskTheTriggerModeAndTheSettings) {
    // JAN.enable = False writes nothing at once; the JAN bit leaves the reader's mask at the next
    // full push.
    ASSERT_EQ(Run(WithHandler("", "    PUSHFALSE\n    SETS JAN.enable\n")), kResultEnded);
    EXPECT_TRUE(zivov::CallsOf("qxSetBcrProperty").empty());
    // Bit 0 of the enable mask is still set, because assigning JAN.enable only changes the stored
    // mask.
    EXPECT_EQ(Word(0x0C00) & 1, 1);
    SetBcrTriggerMode(3);
    ASSERT_EQ(
        Run(WithHandler("", "    PUSHNUM 4\n    SETS BCR.rinforcement\n"
                            "    PUSHSTR \"negative\"\n    SETS BCR.reverse\n"
                            "    PUSHTRUE\n    SETS BCR.trigger\n    PUSHFALSE\n    SETS BCR.trigger\n")),
        kResultEnded);
    // Back to mode 1 before the checks, so a failing expectation cannot leave mode 3 for the rest
    // of the test.
    SetBcrTriggerMode(1);
    EXPECT_EQ(Global(0)->type, VT_FALSE) << Detail();
    // 0x1E7F & ~1 is 0x1E7E: only the JAN bit has gone.
    EXPECT_EQ(Word(0x0C00), 0x1E7F & ~1) << "the JAN bit left the mask";
    EXPECT_EQ(Word(0x0100), 3) << "the input objects' trigger mode";
    EXPECT_EQ(Word(0x0B00), 4) << "rinforcement went with the push";
    // 2 | 4 is 6.
    EXPECT_EQ(Word(0x0900), 2 | 4) << "negative, normal";
}

// Both properties read and write one stored number. filterLevel 9 reads back through scanMode2D as
// "distance", and 8 has no keyword, so it reads False. The keyword "dpm" stores 29, which
// filterLevel and the reader block 0x0800 both show.
TEST_F(BcrTest, FilterLevelAndScanMode2DShareOneNumber) {
    ASSERT_EQ(Run(WithHandler(
                  ".global a\n.global b\n.global c\n",
                  "    PUSHNUM 9\n    SETS BCR.filterLevel\n    GETS BCR.scanMode2D\n    STGLB a\n"
                  "    PUSHNUM 8\n    SETS BCR.filterLevel\n    GETS BCR.scanMode2D\n    STGLB b\n"
                  "    PUSHSTR \"dpm\"\n    SETS BCR.scanMode2D\n    GETS BCR.filterLevel\n    STGLB c\n")),
              kResultEnded);
    EXPECT_EQ(Text(Global(1)), "distance");
    EXPECT_EQ(Global(2)->type, VT_FALSE) << "8 has no name";
    EXPECT_EQ(Number(Global(3)), 29);
    EXPECT_EQ(Word(0x0800), 29);
}

// Each refusal raises its own error number, sets ErrorInf1 to 3 and names the class and property
// as its context.
TEST_F(BcrTest, KeywordPropertiesRefuseOtherTextsWithTheirContext) {
    struct Case {
        const char* assign;
        double error;
        const char* context;
    };
    const Case cases[] = {
        {"    PUSHSTR \"sideways\"\n    SETS BCR.reverse\n", 2404, "BCR:reverse"},
        {"    PUSHSTR \"UPC\"\n    SETS BCR.lastType\n", 2400, "BCR:lastType"},
        {"    PUSHSTR \"OCR\"\n    SETS BCR.lastType\n", 2400, "BCR:lastType"},
        {"    PUSHSTR \"fast\"\n    SETS BCR.scanMode2D\n", 2422, "BCR:scanMode2D"},
        {"    PUSHSTR \"QR\"\n    SETS BCR.codeLink\n", 2420, "BCR:codeLink"},
        {"    PUSHSTR \"wide\"\n    SETS BCR.focusMode\n", 2432, "BCR:focusMode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assign);
        ASSERT_EQ(Run(WithHandler("", c.assign)), kResultEnded);
        EXPECT_EQ(Number(Global(0)), c.error);
        EXPECT_EQ(Number(ErrorInf1()), 3);
        EXPECT_EQ(Detail(), c.context);
    }
}

TEST_F(BcrTest, ResultsCountDataWithNulBytesAndAnEmptySlot) {
    // The trigger is switched on through the platform call directly, so the scan is accepted
    // before any program runs.
    ASSERT_EQ(qxBcrTrigger(1), 0);
    ASSERT_EQ(zivov::Scan("JAN", "4901234567894"), "");
    // Result slot 5 is empty. GetData(5) therefore answers False and leaves lastType at JAN, but
    // it sets the no-data flag, so BCR.data reads False afterwards.
    ASSERT_EQ(Run(WithHandler(".global one\n.global type\n.global miss\n.global after\n",
                              "    GETS BCR.count\n    STGLB one\n"
                              "    PUSHNUM 0\n    CALLS1 BCR.GetData\n"
                              "    PUSHNUM 5\n    CALLS1 BCR.GetData\n    PUSHRES\n    STGLB miss\n"
                              "    GETS BCR.lastType\n    STGLB type\n    GETS BCR.data\n    STGLB after\n")),
              kResultEnded);
    EXPECT_EQ(Number(Global(1)), 1);
    EXPECT_EQ(Text(Global(2)), "JAN") << "an empty slot leaves lastType";
    EXPECT_EQ(Global(3)->type, VT_FALSE) << "GetData(5) finds no result";
    EXPECT_EQ(Global(4)->type, VT_FALSE) << "the no-data flag is set";

    // The explicit length keeps both NUL bytes; a plain literal would stop at the first one.
    std::string withNul("A\0B\0", 4);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(zivov::Scan("CODE128", withNul), "");
    ASSERT_EQ(Run(WithHandler(".global count\n.global data\n",
                              "    GETS BCR.count\n    STGLB count\n"
                              "    PUSHNUM 0\n    CALLS1 BCR.GetData\n    GETS BCR.data\n    STGLB data\n")),
              kResultEnded);
    EXPECT_EQ(Number(Global(1)), 16);
    int length = 0;
    // The length comes back separately, and the text is compared with that length, so the embedded
    // NULs are checked too.
    const char* text = ValueGetString(Global(2), &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), withNul);
}

// An empty text clears lastType, so it reads back as False rather than as an empty string.
TEST_F(BcrTest, LastTypeNamesTheCodeAndAnEmptyTextClearsIt) {
    ASSERT_EQ(Run(WithHandler(
                  ".global a\n.global b\n",
                  "    PUSHSTR \"DataMatrix\"\n    SETS BCR.lastType\n    GETS BCR.lastType\n    STGLB a\n"
                  "    PUSHSTR \"\"\n    SETS BCR.lastType\n    GETS BCR.lastType\n    STGLB b\n")),
              kResultEnded);
    EXPECT_EQ(Text(Global(1)), "DataMatrix");
    EXPECT_EQ(Global(2)->type, VT_FALSE);
}

// Word 0 of property 0x0D00 is the active count. Four entries of ten words follow from byte 4,
// each 20 bytes long, so entry 1, word 2 lies at byte 4 + 20 + 4 = 28.
struct DetectionTable {
    int active;
    std::vector<std::vector<int>> entries; // type, count, min0, max0 ...
};
// No size check: the property must hold at least 84 bytes.
DetectionTable ReadDetection() {
    std::vector<uint8_t> r = zivov::ReaderProperty(0x0D00);
    auto word = [&](int at) { return r[at] | (r[at + 1] << 8); };
    DetectionTable t{word(0), {}};
    for (int e = 0; e < 4; ++e) {
        std::vector<int> entry;
        for (int i = 0; i < 10; ++i)
            entry.push_back(word(4 + e * 20 + i * 2));
        t.entries.push_back(entry);
    }
    return t;
}

// "1,10|20, 30" gives two ranges, 1 to 10 and 20 to 30; the space before 30 is accepted. Entry 0
// therefore reads type 2, count 2, 1, 10, 20, 30, with the four unused words zero.
TEST_F(BcrTest, SetFullDetectionWritesEntriesAndRefusesBadRangeTexts) {
    ASSERT_EQ(Run(WithHandler("", "    PUSHSTR \"1,10|20, 30\"\n    PUSHSTR \"CODE39\"\n    PUSHNUM 0\n"
                                  "    CALLS3 BCR.SetFullDetection\n")),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE) << Detail();
    DetectionTable t = ReadDetection();
    EXPECT_EQ(t.active, 1);
    EXPECT_EQ(t.entries[0], (std::vector<int>{2, 2, 1, 10, 20, 30, 0, 0, 0, 0}));

    // The refused texts are: five ranges, where an entry has room for four; a missing maximum; a
    // non-number; an empty minimum; and a trailing bar. Each raises 2456 with the context
    // BCR_SETFULLDETECTION.
    for (const char* ranges : {"1,2|3,4|5,6|7,8|9,10", "1,10|20", "1,x", ",5", "1,10|"}) {
        SCOPED_TRACE(ranges);
        ASSERT_EQ(Run(WithHandler("", std::string("    PUSHSTR \"") + ranges +
                                          "\"\n    PUSHSTR \"CODE39\"\n    PUSHNUM 1\n"
                                          "    CALLS3 BCR.SetFullDetection\n")),
                  kResultEnded);
        EXPECT_EQ(Number(Global(0)), 2456);
        EXPECT_EQ(Detail(), "BCR_SETFULLDETECTION");
    }
    // Entries 0 to 3 in use; clearing entry 2 leaves two active (the count stops at the first gap).
    for (int entry = 1; entry < 4; ++entry)
        ASSERT_EQ(Run(WithHandler("", "    PUSHSTR \"5,6\"\n    PUSHSTR \"QR\"\n    PUSHNUM " +
                                          std::to_string(entry) + "\n    CALLS3 BCR.SetFullDetection\n")),
                  kResultEnded);
    // Entry 0 comes from the first call and entries 1 to 3 from this loop, giving four active
    // entries.
    EXPECT_EQ(ReadDetection().active, 4);
    ASSERT_EQ(Run(WithHandler(
                  "", "    PUSHFALSE\n    PUSHFALSE\n    PUSHNUM 2\n    CALLS3 BCR.SetFullDetection\n")),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    t = ReadDetection();
    EXPECT_EQ(t.active, 2);
    EXPECT_EQ(t.entries[2], std::vector<int>(10, 0));
    // Entry 3 keeps its QR settings after the clear, with type 11 in its first word.
    EXPECT_EQ(t.entries[3][0], 11);
}

// Flag texts are bar-separated fields that turn into bits. "1|0|1|0" sets bits 0 and 2, so the
// block 0x4A90 reads 5. The read-back rebuilds the same text.
TEST_F(BcrTest, FlagTextsSetBitsAndReadBackAndBadTextsChangeNothing) {
    ASSERT_EQ(Run(WithHandler(".global flags\n.global light\n",
                              "    PUSHSTR \"1|0|1|0\"\n    SETS BCR.scanExtIllumination\n"
                              "    GETS BCR.scanExtIllumination\n    STGLB flags\n"
                              "    PUSHSTR \"10|20|30|40|50\"\n    SETS BCR.scanExtTargetBrightness\n"
                              "    GETS BCR.scanExtTargetBrightness\n    STGLB light\n")),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "1|0|1|0");
    EXPECT_EQ(Word(0x4A90), 5);
    EXPECT_EQ(Text(Global(2)), "10|20|30|40|50");
    // The refused texts are: three fields instead of four; a field of 1000; and a non-number. None
    // of them writes a block or sets ErrorInf1, so the failure stays silent.
    for (const char* bad : {"1|0|1", "1|0|1|1000", "1|a|1|0"}) {
        SCOPED_TRACE(bad);
        zivov::ClearCallLog();
        ASSERT_EQ(Run(WithHandler("", std::string("    PUSHSTR \"") + bad +
                                          "\"\n    SETS BCR.scanExtLowDirection\n")),
                  kResultEnded);
        EXPECT_TRUE(zivov::CallsOf("qxSetBcrProperty").empty());
        EXPECT_EQ(Number(ErrorInf1()), 0) << "nothing reported";
    }
}

TEST_F(BcrTest, SetActionCopiesTheSignalAndAnLedWithoutColourSwitchesItsActionsOff) {
    // The buzzer settings that a later SetAction for the buzzer must copy into the reader.
    SignalSettings buzzer;
    buzzer.onTime = 3;
    buzzer.loopCount = 2;
    buzzer.pitch = 4000;
    SetSignalSettings(SignalDevice::Buzzer, buzzer);
    // An LED action enabled earlier must be switched off.
    zivov::SetReaderProperty(0x4501, {1, 0, 5, 0, 5, 0, 1, 0, 2, 0, 0, 0});
    ASSERT_EQ(
        Run(WithHandler(
            ".global led\n.global buzz\n.global bad\n",
            "    PUSHSTR \"ok\"\n    PUSHSTR \"led\"\n    CALLS2 BCR.SetAction\n    PUSHRES\n    STGLB led\n"
            "    PUSHSTR \"error\"\n    PUSHSTR \"buzzer\"\n    CALLS2 BCR.SetAction\n    PUSHRES\n"
            "    STGLB buzz\n"
            "    PUSHSTR \"late\"\n    PUSHSTR \"buzzer\"\n    CALLS2 BCR.SetAction\n    PUSHRES\n"
            "    STGLB bad\n")),
        kResultEnded);
    // "late" is refused only through the answer False and the BCR_SETACTION detail. System.error
    // stays False.
    EXPECT_EQ(Global(0)->type, VT_FALSE) << "SetAction never raises";
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    for (int id : {0x4500, 0x4501, 0x4502})
        EXPECT_EQ(Word(id), 0) << std::hex << id;
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    // The copied buzzer block holds onTime 3 at bytes 2 and 3, loopCount 2 at bytes 6 and 7, and
    // pitch 4000 as A0 0F at bytes 8 and 9.
    EXPECT_EQ(zivov::ReaderProperty(0x4402),
              (std::vector<uint8_t>{1, 0, 3, 0, 0, 0, 2, 0, 0xA0, 0x0F, 0, 0}));
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Detail(), "BCR_SETACTION");
}

TEST_F(BcrTest, TheSettingsDumpWritesEachOfTheTwentyNineFieldsOnce) {
    // A temporary terminal with a virtual clock gives the dump a drive 2 of its own to write into.
    zivov::TempTerminal terminal([] {
        zivov::Config c;
        c.clock = zivov::ClockKind::Virtual;
        return c;
    }());
    ResetReaderObjects();
    ASSERT_EQ(BcrWriteSettingsDump(nullptr), 0);
    std::ifstream in(terminal.drive(2) / "__bcr_setting.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int labels = 0;
    // The walk stops at the entry whose id is 0xFFFF, and every label must appear once followed by
    // a newline and a tab.
    for (const ReaderPropertyEntry* e = kReaderPropertyMap; e->id != 0xFFFF; ++e, ++labels) {
        std::string line = std::string(e->label) + "\n\t";
        // find equals rfind for a label that appears once, but also for one that is absent, so the
        // next check is needed to rule out absence.
        EXPECT_EQ(text.find(line), text.rfind(line)) << e->label;
        EXPECT_NE(text.find(line), std::string::npos) << e->label;
    }
    EXPECT_EQ(labels, 29);
    EXPECT_NE(text.find("ENABLE_SYMBOLS\n\t1e7f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("JAN\n\t5101\n\t7\n\t20\n"), std::string::npos) << text;
    EXPECT_NE(text.find("EAN128\n\t8002\n\t1\n\t48\n\t29\n\t0\n"), std::string::npos) << text;
    ASSERT_EQ(BcrWriteParamDump("2:param.bin"), 0);
    // The parameter dump has a fixed size of 544 bytes.
    EXPECT_EQ(std::filesystem::file_size(terminal.drive(2) / "param.bin"), 544u);
    ResetReaderObjects();
}

// SplitField copies the text up to the separator and returns how many characters it consumed, the
// separator included: "12|34" gives 3. With no separator it returns the length of the whole text.
// A field must be shorter than the maximum, so "123" fits in 4 but "1234" gives -1 and an empty
// field.
TEST_F(BcrTest, SplitFieldAndTheNumberTextCheck) {
    struct Split {
        const char* text;
        int maximum;
        int result;
        const char* field;
    };
    const Split splits[] = {
        {"12|34", 4, 3, "12"}, {"123|4", 4, 4, "123"}, {"1234|5", 4, -1, ""},
        {"12", 4, 2, "12"},    {"", 4, 0, ""},
    };
    for (const Split& s : splits) {
        // Starting from "junk" proves that every call overwrites the output, even when it fails.
        char out[8] = "junk";
        EXPECT_EQ(SplitField(s.text, '|', out, s.maximum), s.result) << s.text;
        EXPECT_STREQ(out, s.field) << s.text;
    }
    char out[8];
    EXPECT_EQ(SplitField("12", '\0', out, 4), 2) << "a NUL separator ends at the terminator, not past it";
    // Leading spaces are accepted only when the second argument is true. Trailing spaces, an inner
    // or doubled minus, a second dot and letters are refused.
    for (const char* good : {"", "12", "-1.5", " 7", ".5", "3."})
        EXPECT_TRUE(NumberTextValid(good, true)) << good;
    for (const char* bad : {"1-2", "1.2.3", "7 ", "x", "--1"})
        EXPECT_FALSE(NumberTextValid(bad, true)) << bad;
    EXPECT_FALSE(NumberTextValid(" 7", false));
}

// QR.enable is False, and the trigger on/off between the assignments pushes that into the mask
// before Initialize runs. Initialize then sets timeOut back to 10, while the QR bit 0x0400 stays
// clear.
TEST_F(BcrTest, InitializeRestoresTheStartUpDefaultsButKeepsTheEnableBits) {
    ASSERT_EQ(Run(WithHandler(".global t\n",
                              "    PUSHFALSE\n    SETS QR.enable\n    PUSHTRUE\n    SETS BCR.trigger\n"
                              "    PUSHFALSE\n    SETS BCR.trigger\n"
                              "    PUSHNUM 77\n    SETS BCR.timeOut\n    CALLS0 BCR.Initialize\n"
                              "    GETS BCR.timeOut\n    STGLB t\n")),
              kResultEnded);
    EXPECT_EQ(Number(Global(1)), 10) << "the reader's start-up value";
    EXPECT_EQ(Word(0x0300), 10);
    EXPECT_EQ(Word(0x0C00) & 0x0400, 0) << "QR stays off";
}

// ---- the symbology family ----

TEST_F(BcrTest, JanAddOnFiveDependsOnTheModelGroupAndKeptBitsSurvive) {
    for (int model : {3, 5}) {
        SCOPED_TRACE(model);
        // Each model gets a fresh SetUp, then the new model type, then fresh reader objects, so
        // the objects are built for that model.
        SetUp();
        zivov::Config config = zivov::CurrentConfig();
        config.modelType = model;
        zivov::Configure(config);
        ResetReaderObjects();
        // Bits 1, 3, 7, 10 and 11 are the reader's own.
        zivov::SetReaderProperty(0x1000, {0x8A | 0x01, 0x0C | 0x40, 7, 20});
        ASSERT_EQ(Run(WithHandler("", "    PUSHNUM 5\n    SETS JAN.addOn\n")), kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_FALSE) << Detail();
        int flags = FieldWordAt(0x1000, 0);
        EXPECT_EQ(flags & 0x0030, model == 3 ? 0x0030 : 0x0020);
        EXPECT_EQ(flags & 0x0C8A, 0x0C8A);
        TearDown();
    }
}

TEST_F(BcrTest, JanReloadWithoutAddOnBitsKeepsAddOnAndBadValuesFailTheirPush) {
    // The sequence is: addOn 2, then Initialize, then a read into global 1, then addOn 3.
    // Initialize's defaults carry no add-on bits, so 2 stays. Storing 3 then raises 1001 with the
    // context JAN:addOn.
    ASSERT_EQ(Run(WithHandler(".global a\n", "    PUSHNUM 2\n    SETS JAN.addOn\n    CALLS0 JAN.Initialize\n"
                                             "    GETS JAN.addOn\n    STGLB a\n"
                                             "    PUSHNUM 3\n    SETS JAN.addOn\n")),
              kResultEnded);
    EXPECT_EQ(Number(Global(1)), 2) << "the defaults have no add-on bits";
    EXPECT_EQ(Number(Global(0)), 1001);
    EXPECT_EQ(Detail(), "JAN:addOn");
    // The stored 3 makes every later push fail, the full push included.
    ASSERT_EQ(Run(WithHandler("", "    PUSHTRUE\n    SETS BCR.trigger\n")), kResultEnded);
    EXPECT_EQ(Detail(), "qxSetBcrCodeOption");
}

TEST_F(BcrTest, SeparatorsTakeOneTo255WithoutAPush) {
    for (int value : {0, 1, 255, 256}) {
        SCOPED_TRACE(value);
        zivov::ClearCallLog();
        ASSERT_EQ(
            Run(WithHandler(".global s\n", "    PUSHNUM " + std::to_string(value) +
                                               "\n    SETS EAN128.separator\n    GETS EAN128.separator\n"
                                               "    STGLB s\n")),
            kResultEnded);
        // Only 1 and 255 are accepted here; 0 and 256 raise 1202 with the context
        // EAN128:separator.
        bool valid = value == 1 || value == 255;
        if (valid) {
            EXPECT_EQ(Global(0)->type, VT_FALSE);
            EXPECT_EQ(Number(Global(1)), value);
        } else {
            EXPECT_EQ(Number(Global(0)), 1202);
            EXPECT_EQ(Detail(), "EAN128:separator");
        }
        // Valid or not, a separator never writes a reader block.
        EXPECT_TRUE(zivov::CallsOf("qxSetBcrProperty").empty());
    }
}

TEST_F(BcrTest, Nw7TypeOfCDTranslatesAndFalseTwicePushesOnce) {
    ASSERT_EQ(Run(WithHandler("", "    PUSHNUM 3\n    SETS NW7.typeofCD\n")), kResultEnded);
    // typeofCD 3 sets the bits 0x31 within the mask 0x71 of the word at offset 4 of block 0x1400.
    EXPECT_EQ(FieldWordAt(0x1400, 4) & 0x71, 0x31);
    zivov::ClearCallLog();
    ASSERT_EQ(Run(WithHandler(".global t\n",
                              "    PUSHFALSE\n    SETS NW7.typeofCD\n    PUSHFALSE\n    SETS NW7.typeofCD\n"
                              "    GETS NW7.typeofCD\n    STGLB t\n")),
              kResultEnded);
    // 29 reads make exactly one push: the first False clears the bits, and the second False
    // changes nothing, so it is not pushed.
    EXPECT_EQ(zivov::CallsOf("qxGetBcrProperty").size(), 29u) << "one push";
    EXPECT_EQ(FieldWordAt(0x1400, 4) & 0x71, 0);
    EXPECT_EQ(Global(1)->type, VT_FALSE) << "unset reads False";
    // 9 is refused with the context NW7:typeofCD.
    ASSERT_EQ(Run(WithHandler("", "    PUSHNUM 9\n    SETS NW7.typeofCD\n")), kResultEnded);
    EXPECT_EQ(Detail(), "NW7:typeofCD");
}

TEST_F(BcrTest, RssMarginModeTakesOnlyZeroAndDataMatrixSymbolTypeIsAKeyword) {
    ASSERT_EQ(
        Run(WithHandler(".global m\n", "    PUSHNUM 0\n    SETS RSS.marginMode\n    GETS RSS.marginMode\n"
                                       "    STGLB m\n")),
        kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(1)), 0);
    ASSERT_EQ(Run(WithHandler("", "    PUSHNUM 1\n    SETS RSS.marginMode\n")), kResultEnded);
    // Only 0 is accepted for marginMode, so the 1 leaves a non-False error.
    EXPECT_NE(Global(0)->type, VT_FALSE) << "1 fails";
    ASSERT_EQ(Run(WithHandler(".global s\n", "    PUSHSTR \"both\"\n    SETS DataMatrix.symbolType\n"
                                             "    GETS DataMatrix.symbolType\n    STGLB s\n"
                                             "    PUSHSTR \"round\"\n    SETS DataMatrix.symbolType\n")),
              kResultEnded);
    EXPECT_EQ(Text(Global(1)), "both");
    EXPECT_EQ(FieldWordAt(0x2200, 4) & 1, 1);
    // "round" is refused with 1902. The context is spelled symboltype as the code reports it.
    EXPECT_EQ(Number(Global(0)), 1902);
    EXPECT_EQ(Detail(), "DataMatrix:symboltype");
}

TEST_F(BcrTest, LengthsReachTheReaderAndItRefusesCodesOutsideThem) {
    ASSERT_EQ(
        Run(WithHandler("", "    PUSHNUM 4\n    SETS CODE39.min\n    PUSHNUM 6\n    SETS CODE39.max\n")),
        kResultEnded);
    // min and max land in words 0 and 2 of block 0x1100.
    EXPECT_EQ(FieldWordAt(0x1100, 0), 4);
    EXPECT_EQ(FieldWordAt(0x1100, 2), 6);
    ASSERT_EQ(qxBcrTrigger(1), 0);
    // With lengths 4 to 6, a three-character code is refused with a message naming both
    // properties, and four characters are accepted.
    EXPECT_EQ(
        zivov::Scan("CODE39", "ABC"),
        "a CODE39 code of 3 characters is outside the configured lengths 4 to 6 (CODE39.min, CODE39.max)");
    EXPECT_EQ(zivov::Scan("CODE39", "ABCD"), "");
}

// ---- OCR ----

TEST_F(BcrTest, OcrDateFormatTexts) {
    ASSERT_EQ(Run(WithHandler(".global f\n", "    PUSHSTR \"YYMMDD,-\"\n    SETS OCR.outDateFormat\n"
                                             "    GETS OCR.outDateFormat\n    STGLB f\n")),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "YYMMDD,-");
    // Both date-format blocks read 3 for "YYMMDD,-".
    EXPECT_EQ(Word(0x51E0), 3);
    EXPECT_EQ(Word(0x51F0), 3);
    // The refused texts are: a format without a separator; a two-character separator; and an
    // unsupported order. Each raises 16005.
    for (const char* bad : {"YYMMDD", "YYMMDD,//", "YYDDMM,/"}) {
        SCOPED_TRACE(bad);
        ASSERT_EQ(
            Run(WithHandler("", std::string("    PUSHSTR \"") + bad + "\"\n    SETS OCR.outDateFormat\n")),
            kResultEnded);
        EXPECT_EQ(Number(Global(0)), 16005);
        EXPECT_EQ(Detail(), "OCR:outDateFormat");
    }
}

TEST_F(BcrTest, OcrPatternTextsGoInAndComeBack) {
    // The arguments are pushed as the pattern text, 3, True and the slot 2. GetFormatInfo(2)
    // answers 1, the number and the pattern as the reader keeps it, joined by bars. The expected
    // texts show that this stored pattern is not always the text that was given.
    ASSERT_EQ(Run(WithHandler(".global ok\n.global back\n",
                              "    PUSHSTR \"12A^B$^?\"\n    PUSHNUM 3\n    PUSHTRUE\n    PUSHNUM 2\n"
                              "    CALLS4 OCR.SetFormatInfo\n    PUSHRES\n    STGLB ok\n"
                              "    PUSHNUM 2\n    CALLS1 OCR.GetFormatInfo\n    PUSHRES\n    STGLB back\n")),
              kResultEnded);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(2)), "1|3|12A^$^?");
    ASSERT_EQ(Run(WithHandler(".global back\n",
                              "    PUSHSTR \"_^%^!^&^@^-Z\"\n    PUSHNUM 6\n    PUSHTRUE\n    PUSHNUM 4\n"
                              "    CALLS4 OCR.SetFormatInfo\n"
                              "    PUSHNUM 4\n    CALLS1 OCR.GetFormatInfo\n    PUSHRES\n    STGLB back\n")),
              kResultEnded);
    EXPECT_EQ(Text(Global(1)), "1|6|_^%^!^&^@^Z-");
}

TEST_F(BcrTest, OcrRefusesOtherDevicesAndBadKeywords) {
    // SetActionOnAlert refuses the device "led" with 16051.
    ASSERT_EQ(Run(WithHandler("", "    PUSHSTR \"led\"\n    CALLS1 OCR.SetActionOnAlert\n")), kResultEnded);
    EXPECT_EQ(Number(Global(0)), 16051);
    EXPECT_EQ(Detail(), "OCR:SetActionOnAlert");
    ASSERT_EQ(
        Run(WithHandler(".global p\n", "    PUSHSTR \"date\"\n    SETS OCR.pattern\n    GETS OCR.pattern\n"
                                       "    STGLB p\n    PUSHSTR \"time\"\n    SETS OCR.pattern\n")),
        kResultEnded);
    EXPECT_EQ(Text(Global(1)), "date");
    EXPECT_EQ(Detail(), "OCR:pattern");
    // "date" is kept and reads back, while "time" raises 16001.
    EXPECT_EQ(Number(Global(0)), 16001);
}

// ---- the emulated reader ----

TEST_F(BcrTest, CheckDigitsAreComputedAndChecked) {
    struct Case {
        const char* code;
        const char* data;
        int mode;
        int result;
        const char* digit;
    };
    const Case cases[] = {
        {"JAN", "490123456789", 0, 0, "4"},  {"JAN", "4901234567894", 1, 0, "4"},
        {"JAN", "4901234567890", 1, 1, "4"}, {"ITF", "1234567", 0, 0, "0"},
        {"CODE39", "CODE39", 0, 0, "W"},     {"NW7", "A1234B", 0, 0, "5"},
        {"CODE128", "ABC", 0, -101, ""},     {"QR", "x", 0, -101, ""},
    };
    // Mode 0 computes the check digit. Mode 1 checks a code that already carries one: it returns 0
    // when the digit is right and 1 when it is wrong, and it still writes the correct digit. Types
    // without a check digit return -101, and their output is not looked at.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.data);
        char out[3] = {};
        int r = qxBcrCheckDigit(c.data, zivov::ReaderCodeType(c.code), c.mode, out);
        EXPECT_EQ(r, c.result);
        if (r >= 0) {
            EXPECT_STREQ(out, c.digit);
        }
    }
    // BCR.CheckDigit takes the code type, the data and the mode in that order, so it computes the
    // same 4 as the platform call.
    ASSERT_EQ(
        Run(WithHandler(".global d\n", "    PUSHNUM 0\n    PUSHSTR \"490123456789\"\n    PUSHSTR \"JAN\"\n"
                                       "    CALLS3 BCR.CheckDigit\n    PUSHRES\n    STGLB d\n")),
        kResultEnded);
    EXPECT_EQ(Text(Global(1)), "4");
}

TEST_F(BcrTest, TheReaderAppliesItsSettingsToWhatItReads) {
    ASSERT_EQ(qxBcrTrigger(1), 0);
    // The reader's JAN check is on from the start, so a wrong check digit is refused with its
    // correct value.
    EXPECT_EQ(
        zivov::Scan("JAN", "4901234567890"),
        "the check digit of this JAN code is wrong (it should be 4) and JAN.useCD makes the reader check it");
    EXPECT_EQ(zivov::Scan("JAN", "49012347"), ""); // JAN-8 with its check digit
    // CODE39 with checking and without "include": the check character is dropped.
    ASSERT_EQ(
        Run(WithHandler("", "    PUSHTRUE\n    SETS CODE39.useCD\n    PUSHSTR \"QRS\"\n    PUSHNUM 3\n"
                            "    CALLS2 BCR.SetHeader\n    PUSHSTR \"#\"\n    PUSHNUM 1\n"
                            "    CALLS2 BCR.SetTerminator\n    PUSHNUM 42\n    PUSHNUM 45\n"
                            "    CALLS2 BCR.SetReplace\n"
                            "    PUSHTRUE\n    SETS BCR.header\n    PUSHTRUE\n    SETS BCR.terminator\n"
                            "    PUSHTRUE\n    SETS BCR.replace\n    PUSHTRUE\n    SETS BCR.trigger\n")),
        kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE) << Detail();
    // With CODE39.useCD on, a wrong check character X is refused.
    EXPECT_NE(zivov::Scan("CODE39", "CODE39X"), "");
    ASSERT_EQ(zivov::Scan("CODE39", "CODE-39P"), "") << "CODE-39 with its check character P";
    ASSERT_EQ(
        Run(WithHandler(".global d\n", "    PUSHNUM 0\n    CALLS1 BCR.GetData\n    PUSHRES\n    STGLB d\n")),
        kResultEnded);
    // P is dropped because include is off. SetReplace(42, 45) puts '*' (42) in place of '-' (45),
    // and the header QRS and terminator # wrap the result, giving QRSCODE*39#.
    EXPECT_EQ(Text(Global(1)), "QRSCODE*39#");
}

TEST_F(BcrTest, ABlockingReadTakesTheNextCodeOrGivesUp) {
    // The first BCR.Input takes the QR read and answers 0. The second finds only a timeout and
    // answers QX_BCR_TIMEOUT.
    Steps({ScanStep("QR", "hello"), [] { zivov::ScanTimeout(); }});
    ASSERT_EQ(Run(WithHandler(
                  ".global first\n.global data\n.global second\n",
                  "    CALLS0 BCR.Input\n    PUSHRES\n    STGLB first\n    GETS BCR.data\n    STGLB data\n"
                  "    CALLS0 BCR.Input\n    PUSHRES\n    STGLB second\n")),
              kResultEnded);
    EXPECT_EQ(Number(Global(1)), 0);
    EXPECT_EQ(Text(Global(2)), "hello");
    EXPECT_EQ(Number(Global(3)), QX_BCR_TIMEOUT);
    EXPECT_FALSE(zivov::ReaderReading());
}

TEST_F(BcrTest, TimeoutsAndErrorsWhileTheTriggerIsOnPostTheirEvents) {
    ASSERT_EQ(qxBcrTrigger(1), 0);
    zivov::ScanTimeout();
    zivov::ScanError();
    // A timeout and a read error each queue an event of kind 5, with 2 and 3 as their codes.
    EXPECT_EQ(zivov::QueuedEvents(), (std::vector<zivov::QueuedEvent>{{5, 2, 0}, {5, 3, 0}}));
    // Status bit 28 follows the trigger: it is set while reading and clear after the trigger goes
    // off.
    EXPECT_EQ(qxGetTerminalStatus(0) & (1u << 28), 1u << 28);
    ASSERT_EQ(qxBcrTrigger(0), 0);
    EXPECT_EQ(qxGetTerminalStatus(0) & (1u << 28), 0u);
    // Once the trigger is off and no Input waits, the reader refuses scans with this message.
    EXPECT_EQ(zivov::Scan("JAN", "4901234567894"),
              "the reader is not reading (BCR.trigger is off and no BCR.Input waits)");
}

// Pictures can be asked for by the code types the session's steps use (scan JAN ...), so a label for a
// script is drawn with the name the script reads it by.
TEST_F(BcrTest, PicturesAreDrawnByTheStepsCodeTypes) {
    zivov::TempTerminal terminal;
    const std::pair<const char*, const char*> cases[] = {
        {"JAN", "4912345000200"}, {"JAN", "49012347"}, {"CODE39", "SHELF-A12"}, {"QR", "VOZUR-42"},
        {"CODE128", "ABC-123"},
    };
    // Each picture must decode back to the same type and data. JAN is accepted both for a 13-digit
    // code and for the 8-digit one.
    for (const auto& [type, data] : cases) {
        SCOPED_TRACE(std::string(type) + " " + data);
        std::filesystem::path file = terminal.root() / "label.png";
        ASSERT_EQ(zivov::WriteBarcodePicture(file, type, data), "");
        zivov::DecodedPicture picture = zivov::DecodePicture(file);
        EXPECT_EQ(picture.type, type);
        EXPECT_EQ(picture.data, data);
    }
    // TOF has no picture format, so writing it answers with a problem text.
    EXPECT_NE(zivov::WriteBarcodePicture(terminal.root() / "x.png", "TOF", "1"), "") << "no picture format";
}

TEST_F(BcrTest, PicturesOfBarcodesAreDecodedIntoTheReadersCodeTypes) {
    zivov::TempTerminal terminal;
    struct Case {
        const char* format;
        const char* data;
        const char* type;
        const char* read;
    };
    const Case cases[] = {
        {"EAN-13", "4901234567894", "JAN", "4901234567894"},
        {"QRCode", "VOZUR-42", "QR", "VOZUR-42"},
        {"Code128", "ABC-123", "CODE128", "ABC-123"},
        {"DataMatrix", "LOT 7", "DataMatrix", "LOT 7"},
        {"EAN-8", "49012347", "JAN", "49012347"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Every other picture is a JPEG, as a camera would take it.
        bool jpeg = (&c - cases) % 2 == 1;
        std::filesystem::path file = terminal.root() / (jpeg ? "code.jpg" : "code.png");
        ASSERT_EQ(zivov::WriteBarcodePicture(file, c.format, c.data), "");
        zivov::DecodedPicture picture = zivov::DecodePicture(file);
        EXPECT_EQ(picture.problem, "");
        // EAN-13 and EAN-8 pictures both come back as JAN, the reader's code type.
        EXPECT_EQ(picture.type, c.type);
        EXPECT_EQ(picture.data, c.read);
    }
    std::filesystem::path blank = terminal.root() / "blank.png";
    {
        std::ofstream out(blank, std::ios::binary);
        // The PNG signature is followed by no image data, so decoding must report a problem rather
        // than a code.
        out << "\x89PNG\r\n\x1a\n but not really";
    }
    EXPECT_NE(zivov::DecodePicture(blank).problem, "");
    EXPECT_EQ(zivov::DecodePicture(terminal.root() / "missing.png").problem,
              "cannot read the picture " + (terminal.root() / "missing.png").string());
}

} // namespace

namespace {

// Method 14 of class 17 and method 3 of class 1 lie beyond their lists. Both answer False and
// raise nothing, so global 0 stays False.
TEST_F(BcrTest, MethodNumbersBeyondTheListAnswerFalseWithoutAnError) {
    ASSERT_EQ(Run(WithHandler(".global bcr\n.global jan\n", "    CALLS0 17, 14\n    PUSHRES\n    STGLB bcr\n"
                                                            "    CALLS0 1, 3\n    PUSHRES\n    STGLB jan\n")),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Global(2)->type, VT_FALSE);
}

} // namespace

namespace {

// What Handy uses: reloading the trigger mode from the reader, and the initialisation that leaves
// the reader's settings alone (mode 2).
TEST_F(BcrTest, HandyReloadsTheTriggerModeAndInitialisesWithoutWriting) {
    zivov::SetReaderProperty(0x0100, {5, 0});
    zivov::SetReaderProperty(0x0300, {44, 0});
    // Reloading block 0x0100 copies its trigger mode 5 into the working block. An id outside the
    // block gives -1.
    EXPECT_EQ(BcrReadBlockProperty(0x0100), 0);
    EXPECT_EQ(BcrWorkingBlock().triggerMode, 5);
    EXPECT_EQ(BcrReadBlockProperty(0x4242), -1) << "not a property of the block";
    zivov::ClearCallLog();
    // Mode 2 passes straight to qxBcrInitialize and writes no reader property.
    BcrInitialize(2);
    EXPECT_TRUE(zivov::CallsOf("qxSetBcrProperty").empty());
    EXPECT_EQ(Calls("qxBcrInitialize"), std::vector<std::string>{"2"});
    ASSERT_EQ(Run(WithHandler(".global t\n", "    GETS BCR.timeOut\n    STGLB t\n")), kResultEnded);
    // timeOut reads the 44 preset in block 0x0300, so the BCR state was taken from the reader.
    EXPECT_EQ(Number(Global(1)), 44) << "the BCR state follows the reader";
}

} // namespace
