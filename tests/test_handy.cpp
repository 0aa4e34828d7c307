// The terminal object, its indicators, keys and dialogs through programs: what the platform is asked,
// what the script reads back, how waits end (an answer, a choice, an event) and how failures are
// numbered.
#include "MachineFixture.h"
#include "device/Keys.h"
#include "device/Signals.h"
#include "device/Terminal.h"
#include "platform/emulator.h"
#include "runtime/Events.h"
#include "vm/Registry.h"
#include "zivov.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::MachineTest;

// Thrown by the power-off handler that SetUp installs, so a program that switches the terminal off
// leaves Run with this exception rather than going on.
struct PoweredOff : std::runtime_error {
    PoweredOff() : std::runtime_error("the terminal powered off") {}
};

class HandyTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        zivov::Config config;
        // Configured before the objects are initialised, so they start under the virtual clock.
        config.clock = zivov::ClockKind::Virtual;
        zivov::Configure(config);
        ResetEventsForProgramStart();
        ResetSignals();
        InitializeHandy(true);
        InitializeKey(true);
        InitializeLcd(true);
        // Cleared after the Initialize calls, so the record is empty when the test body starts.
        zivov::ClearCallLog();
        zivov::SetPowerOffHandler([](int) { throw PoweredOff(); });
        zivov::SetMessageBoxSink([](const zivov::MessageBox&) {}); // shown boxes stay in the record
    }
    void TearDown() override {
        // Handlers and the default config are restored so that later tests in the process do not
        // inherit this fixture's hooks or clock.
        zivov::SetPowerOffHandler({});
        zivov::SetMessageBoxSink({});
        ResetEventsForProgramStart();
        SetEventKeyMask(0);
        zivov::Configure(zivov::Config{});
    }
    static std::vector<std::string> Calls(const char* function) {
        // Argument text of each recorded call to `function`, in call order; tests compare it to
        // the platform's formatted argument lists.
        std::vector<std::string> calls;
        for (const auto& call : zivov::CallsOf(function))
            calls.push_back(call.arguments);
        return calls;
    }
    // Runs `body` under an error handler that stores System.error in global 0 and System.errorInf2
    // in global 1; the body's own globals follow.
    int32_t RunBody(const std::string& globals, const std::string& body, const std::string& functions = "") {
        // Declaring error and context first makes them globals 0 and 1, so a body's '.global r'
        // becomes global 2; the handler comes after the body's RET 0 and `functions` after the
        // handler, so neither runs unless jumped to or called.
        return Run(".global error\n.global context\n" + globals + "    ONERROR failed\n" + body +
                   "    RET 0\nfailed:\n    GETS System.error\n    STGLB error\n"
                   "    GETS System.errorInf2\n    STGLB context\n    RET 0\n" +
                   functions);
    }
    // A global the handler never set reads False, so Error gives 0 when nothing failed.
    static double Error() { return Global(0)->type == VT_FALSE ? 0 : Number(Global(0)); }
    static std::string Context() { return Text(Global(1)); }
};

// A static method call with its arguments in script order, its result stored in global `result`.
std::string CallInto(const std::string& member, const std::vector<std::string>& args,
                     const std::string& result = "r") {
    // Arguments are pushed last first, so the first script argument ends on top: {A, B} yields the
    // push of B, then the push of A, then CALLS2 member.
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        code += "    " + *it + "\n";
    return code + "    CALLS" + std::to_string(args.size()) + " " + member + "\n    PUSHRES\n    STGLB " +
           result + "\n";
}
std::string Str(const std::string& text) {
    // The text goes between the quotes as it stands, so it must hold no quote character.
    return "PUSHSTR \"" + text + "\"";
}
std::string Num(int n) {
    return "PUSHNUM " + std::to_string(n);
}
const std::string kFalse = "PUSHFALSE";
const std::string kTrue = "PUSHTRUE";

TEST_F(HandyTest, VersionDateAndBacklightReadBackAsTheTerminalHasThem) {
    // The date is given with dashes and read back with slashes; the last step sets 2024/5/7, which
    // is refused, and because nothing follows it, its error is what global 0 keeps.
    ASSERT_EQ(RunBody(".global version\n.global date\n.global light\n",
                      "    GETS Handy.version\n    STGLB version\n"
                      "    PUSHSTR \"2024-05-07\"\n    SETS Handy.date\n" // separators are not looked at
                      "    GETS Handy.date\n    STGLB date\n"
                      "    PUSHNUM 3\n    SETS Handy.backLight\n"
                      "    GETS Handy.backLight\n    STGLB light\n"
                      "    PUSHSTR \"2024/5/7\"\n    SETS Handy.date\n"),
              kResultEnded);
    EXPECT_EQ(Text(Global(2)), "V2.133");
    EXPECT_EQ(Text(Global(3)), "2024/05/07");
    EXPECT_EQ(Number(Global(4)), 1) << "backLight 3 is the low level at once, which reads as 1";
    EXPECT_EQ(Calls("qxBackLight").back(), "2, 10, 1");
    EXPECT_EQ(Error(), -1) << "an eight-byte date is a failed runtime check";
    // The accepted date reached the terminal's clock.
    EXPECT_EQ(zivov::TerminalDate().year, 2024);
}

TEST_F(HandyTest, PropertiesReportTheirRefusalsWithTheirContexts) {
    struct Case {
        std::string body;
        double error;
        const char* context;
    };
    // Each body sets one value that the member refuses; the table holds the error number and,
    // where checked, its context.
    const Case cases[] = {
        {"    PUSHNUM 5\n    SETS Handy.backLight\n", 6207, "qxBackLight"},
        {"    PUSHNUM 1\n    SETS Handy.resumeOn\n", 6211, "Handy:resumeOn"},
        {"    PUSHSTR \"USB\"\n    SETS Handy.wakeupOn\n", 6216, "HANDY_WAKEUPON"},
        {"    PUSHNUM 70000\n    SETS Handy.id\n", 14, ""},
        {"    PUSHSTR \"german\"\n    SETS Handy.language\n", 6219, "HANDY_LANGUAGE"},
        {"    PUSHSTR \"USB\"\n    SETS Handy.debugPort\n", 6226, "HANDY:debugPort"},
        {"    PUSHNUM 2\n    SETS Handy.dfinfoMode\n", 6244, "Handy:driveinfoMode"},
        {"    PUSHNUM 1\n    SETS Handy.onUSBConnect\n", -1, ""},
        {"    PUSHSTR \"x\"\n    SETS Handy.model\n", -1, ""},
        {"    PUSHSTR \"purple\"\n    SETS Led.color\n    CALLS0 Led.Exec\n", 3051, "Led:color"},
        {"    PUSHNUM 0\n    SETS Buzzer.volume\n    CALLS0 Buzzer.Exec\n", 3251, "Volume:Exec"},
        {"    PUSHNUM 128\n    SETS LCD.backLightTimer\n", 12007, "LCD:backLightTimer"},
        {"    PUSHSTR \"level10\"\n    SETS LCD.backLightNormal\n", 12005, "LCD:backLightNormal"},
        {"    PUSHSTR \"dim\"\n    SETS LCD.backLightMode\n", 12004, "LCD:backLightMode"},
        {"    PUSHSTR \"OFTEN\"\n    SETS Key.keyBacklight\n", 3308, "Key:keybacklight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_EQ(RunBody("", c.body), kResultEnded);
        EXPECT_EQ(Error(), c.error);
        // An empty context means that case does not check it.
        if (*c.context) {
            EXPECT_EQ(Context(), c.context);
        }
    }
}

TEST_F(HandyTest, IndicatorsHandTheirSettingsToThePlatform) {
    ASSERT_EQ(RunBody(".global normal\n.global keyLight\n.global volume\n",
                      "    PUSHSTR \"red\"\n    SETS Led.color\n    PUSHNUM 3\n    SETS Led.loopCount\n"
                      "    CALLS0 Led.Exec\n    CALLS0 Led.Stop\n"
                      "    PUSHFALSE\n    SETS Buzzer.volume\n    CALLS0 Buzzer.Exec\n"
                      "    GETS Buzzer.volume\n    STGLB volume\n"
                      "    PUSHSTR \"level4\"\n    SETS LCD.backLightNormal\n"
                      "    GETS LCD.backLightNormal\n    STGLB normal\n"
                      "    PUSHSTR \"AUTO\"\n    SETS Key.keyBacklight\n"
                      "    GETS Key.keyBacklight\n    STGLB keyLight\n"
                      "    PUSHNUM 0x31\n    SETS LCD.statusInfo\n"),
              kResultEnded);
    EXPECT_EQ(Error(), 0) << Context();
    // Exec and Stop each reach the platform once, in that order.
    EXPECT_EQ(Calls("qxLed"), (std::vector<std::string>{"2, 1, 0, 3, 2", "0, 1, 0, 1, 1"}));
    EXPECT_EQ(Calls("qxVolume"), (std::vector<std::string>{"3, 1"}))
        << "muted: the volume stays, the flag is set";
    EXPECT_EQ(Calls("qxBuzzer"), (std::vector<std::string>{"2, 1, 0, 1, 1"}));
    EXPECT_EQ(Global(4)->type, VT_FALSE) << "a muted buzzer reads False";
    EXPECT_EQ(Text(Global(2)), "mid");
    EXPECT_EQ(Text(Global(3)), "AUTO");
    EXPECT_EQ(Calls("qxKeyBackLight"), (std::vector<std::string>{"1"}));
    // The single statusInfo value becomes two platform calls, one for the scroll arrows and one
    // for the scroll guide.
    EXPECT_EQ(Calls("qxShowScrollArrow"), (std::vector<std::string>{"1, 1"}));
    EXPECT_EQ(Calls("qxScrollGuide"), (std::vector<std::string>{"1"})) << "the arrow bits are taken out";
}

TEST_F(HandyTest, MessageBoxFlagsAndAnswers) {
    struct Case {
        const char* type;
        int answer; // scripted
        int flags;  // passed to the platform
        bool result;
    };
    // The answer 0 scripts nothing: the ok box runs without a queued answer.
    const Case cases[] = {
        {"yesno|no", QX_MB_ANSWER_NO, 0x108, false},
        {"yesno|no", QX_MB_ANSWER_YES, 0x108, true},
        {"okcancel|cancel", QX_MB_ANSWER_CANCEL, 0x44, false},
        {"ok", 0, 0x1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        zivov::ClearCallLog();
        // Only a non-zero answer is queued, so each box consumes the answer its own case scripted.
        if (c.answer) zivov::AnswerQuestion(c.answer);
        ASSERT_EQ(RunBody(".global r\n", CallInto("Handy.ShowMessageBox", {Str("Delete?"), Str(c.type)})),
                  kResultEnded);
        EXPECT_EQ(Error(), 0);
        EXPECT_EQ(Calls("qxMessageBox"),
                  (std::vector<std::string>{"\"Delete?\", " + std::to_string(c.flags)}));
        EXPECT_EQ(Global(2)->type, c.result ? VT_TRUE : VT_FALSE);
        // The key-wait mask follows the terminal's setting before every wait.
        EXPECT_EQ(Calls("qxSetKeyWaitMask").size(), 1u);
    }
    // 'yes' alone is not an accepted box type, so the call fails with 6253.
    ASSERT_EQ(RunBody(".global r\n", CallInto("Handy.ShowMessageBox", {Str("x"), Str("yes")})), kResultEnded);
    EXPECT_EQ(Error(), 6253);
    EXPECT_EQ(Context(), "Handy:ShowMessageBox");
}

TEST_F(HandyTest, MenusJoinSplitAndAnswer) {
    std::vector<std::string> items(16, "x");
    std::string sixteen;
    for (size_t i = 0; i < items.size(); ++i)
        sixteen += (i ? "|" : "") + items[i];
    // The queued answers are used in call order: choice 2 by the first menu, choice 10 by
    // ShowMenu2 and the cancel by the third menu; the fourth menu fails with 17 items.
    zivov::Choose(2);
    zivov::Choose(10);
    zivov::AnswerQuestion(QX_MB_ANSWER_CANCEL);
    ASSERT_EQ(
        RunBody(
            ".global r\n.global ten\n.global cancelled\n",
            CallInto("Handy.ShowMenu", {Str("Menu"), Str("A|B"), Str("C"), kFalse, kFalse, Num(1)}) +
                CallInto("Handy.ShowMenu2", {Str("Pick"), Str(sixteen), kFalse, kFalse, kFalse, Num(1)},
                         "ten") +
                CallInto("Handy.ShowMenu", {Str(""), Str("A"), kFalse, kFalse, kFalse, Num(1)}, "cancelled") +
                CallInto("Handy.ShowMenu", {Str(""), Str(sixteen + "|y"), kFalse, kFalse, kFalse, Num(1)})),
        kResultEnded);
    // The choices 'A|B' and 'C' are split and joined into one list of three items: A, B and C.
    EXPECT_EQ(Calls("qxMenu").front(), "{2, 3, 1, \"A\", \"B\", \"C\"}");
    EXPECT_EQ(Number(Global(2)), 2);
    EXPECT_EQ(Number(Global(3)), 10) << "the tenth item answers 0 on the platform";
    // The cancelled one-item menu returns the text C.
    EXPECT_EQ(Text(Global(4)), "C");
    EXPECT_EQ(Error(), 6254) << "17 items";
    EXPECT_EQ(Context(), "Handy:ShowMenu");
}

TEST(MenuSplit, AStandAloneBarSplitsInEachCharacterSet) {
    struct Case {
        const char* text;
        int charset;
        int count;
    };
    // SplitMenuItems returns the item count; a bar splits only when it is not the second byte of a
    // two-byte character in the given set, so "\x83\x7C" stays whole in set 0 but splits in set 3.
    const Case cases[] = {
        {"A|\x83\x7C|B", 0, 3},       // Shift_JIS: 0x7C second byte of a character
        {"A|\x83\x7C|B", 1, 3},       // the same set
        {"\x83\x7C", 3, 2},           // Big5: 0x83 is no lead byte, the bar stands alone
        {"\xA1\x7C", 3, 1},           // Big5 character whose second byte is 0x7C
        {"\xA1\x7C", 0, 2},           // 0xA1 is a single-byte character in Shift_JIS
        {"\x81\x7C", 2, 1},           // GB18030 two-byte
        {"\x81\x30\x81\x30|x", 2, 2}, // four-byte sequence, then a bar
        {"\x81\x30|x", 2, 2},         // an invalid sequence is taken byte by byte
        {"\x83\x7C", 9, 2},           // another set: every byte single
        {"", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.charset << " " << c.text);
        MenuItem items[16];
        // 16 is the item limit and 1023 the longest item in bytes; the last call passes one item
        // of 1024 bytes and gets -1.
        EXPECT_EQ(SplitMenuItems(c.text, c.charset, items, 16, 1023), c.count);
    }
    MenuItem items[16];
    EXPECT_EQ(SplitMenuItems(std::string(1024, 'a'), 0, items, 16, 1023), -1) << "an item of 1024 bytes";
}

TEST(KeyNames, CancelKeyMasksAndSingleKeys) {
    // ANY is the full mask; unknown or wrongly cased names give -1 as masks and 0 as codes, and an
    // unknown code gives the empty name.
    EXPECT_EQ(KeyNameToMask("ANY"), 0x0FFFFFFF);
    EXPECT_EQ(KeyNameToMask("C"), 0x8000);
    EXPECT_EQ(KeyNameToMask("F5"), -1);
    EXPECT_EQ(KeyNameToMask("c"), -1) << "names are exact";
    EXPECT_STREQ(KeyNameOfCode(26), "F3");
    EXPECT_EQ(KeyCodeOfName("F3"), 19);
    EXPECT_STREQ(KeyNameOfCode(99), "");
    EXPECT_EQ(KeyCodeOfName("HOME"), 0);
}

TEST_F(HandyTest, AWaitInterruptedByAnEventRunsTheHandlerAndAnswersEventRaised) {
    const std::string handler = "cradle:\n    ENTER 0\n    LDARG 1\n    STGLB seen\n    LEAVE\n    RET 1\n";
    for (const char* method : {"Handy.KeyWait", "Handy.ShowMessageBox"}) {
        SCOPED_TRACE(method);
        // The event is posted before the run, so it is already waiting when the wait begins.
        ASSERT_TRUE(zivov::PostEvent(1, 3, 1));
        // KeyWait takes no arguments; the message box takes a text and a type.
        std::string call = std::string(method) == "Handy.KeyWait"
                               ? CallInto(method, {})
                               : CallInto(method, {Str("Go on?"), Str("yesno|no")});
        // The handler stores its first argument in seen, and Event.inFuncname, read after the
        // call, gives the interrupted member's context.
        ASSERT_EQ(RunBody(".global r\n.global seen\n.global name\n",
                          "    PUSHFUNC cradle, 1\n    SETS Handy.onCradle\n" + call +
                              "    GETS Event.inFuncname\n    STGLB name\n",
                          handler),
                  kResultEnded);
        EXPECT_EQ(Error(), 0);
        EXPECT_EQ(Text(Global(2)), "EVENT_RAISED");
        EXPECT_EQ(Number(Global(3)), 1) << "the cradle handler ran";
        EXPECT_EQ(Text(Global(4)),
                  std::string(method) == "Handy.KeyWait" ? "Handy:KeyWait" : "Handy:ShowMessageBox");
        // Handling the event takes it off the queue.
        EXPECT_TRUE(zivov::QueuedEvents().empty());
    }
}

TEST_F(HandyTest, KeyWaitsAnswerKeyNamesAndTimeOuts) {
    // The one queued key answers KeyWait; neither KeyWaitEx call finds a key: the first times out
    // after two seconds with 0, and the second is refused with 6263 for its time of 301.
    zivov::PressKey(13);
    ASSERT_EQ(
        RunBody(".global r\n.global none\n", CallInto("Handy.KeyWait", {}) +
                                                 CallInto("Handy.KeyWaitEx", {Num(0x8000), Num(2)}, "none") +
                                                 CallInto("Handy.KeyWaitEx", {Num(0x8000), Num(301)})),
        kResultEnded);
    EXPECT_EQ(Text(Global(2)), "ENT");
    EXPECT_EQ(Number(Global(3)), 0) << "no key within two seconds";
    EXPECT_EQ(Error(), 6263);
    EXPECT_EQ(Context(), "HANDY_KEYWAITEX");
    // Only two refreshes for three waits: the refused KeyWaitEx does not get that far.
    EXPECT_EQ(Calls("qxGetKeyWaitSetting").size(), 2u) << "refreshed before each wait";
}

TEST_F(HandyTest, AlarmsAndSchedulesAreStoredAndReadBack) {
    // Each Set is followed by its Get into the same global, so a global holds what was read back;
    // the kill is followed by a Get that reads INVALID.
    ASSERT_EQ(
        RunBody(".global r\n.global unset\n.global alarm\n.global schedule\n.global killed\n",
                CallInto("Handy.GetAlarm", {Num(1)}, "unset") +
                    "    PUSHSTR \"orange\"\n    SETS Led.color\n" +
                    CallInto("Handy.SetAlarm",
                             {Num(2), Num(7), Num(5), Str("LED+Buzzer+Vibration"), Str("Up")}, "alarm") +
                    CallInto("Handy.GetAlarm", {Num(2)}, "alarm") +
                    CallInto("Handy.SetApplicationSchedule", {Num(1), Num(23), Num(59), Str("2:W_Apl.sb3")},
                             "schedule") +
                    CallInto("Handy.GetApplicationSchedule", {Num(1)}, "schedule") +
                    CallInto("Handy.KillApplicationSchedule", {Num(1)}, "killed") +
                    CallInto("Handy.GetApplicationSchedule", {Num(1)}, "killed") +
                    CallInto("Handy.SetAlarm", {Num(3), Num(7), Num(5), Str("LED+Lamp"), Str("")})),
        kResultEnded);
    EXPECT_EQ(Text(Global(3)), "INVALID");
    // The read-back lists the actions in its own order, Buzzer+Vibration+LED, whatever order they
    // were given in.
    EXPECT_EQ(Text(Global(4)), "07:05,Buzzer+Vibration+LED,Up");
    EXPECT_EQ(Text(Global(5)), "23:59,2:W_Apl.sb3");
    EXPECT_EQ(Text(Global(6)), "INVALID");
    // The last SetAlarm, with LED+Lamp and an empty last argument, is refused with 6267.
    EXPECT_EQ(Error(), 6267);
    EXPECT_EQ(Context(), "Handy:SetAlarm");
    // The platform receives alarm 2 with its time 07:05 and the text Up.
    EXPECT_EQ(Calls("qxSetAlarm").front(),
              "2, {1, 07:05, buzzer 3 (1/0), vibration 1, led 3, loop 1, \"Up\"}");
}

TEST_F(HandyTest, SettingsDialogsAndTheCalendar) {
    zivov::Choose(0);                                        // volume dialog: level 0 mutes
    zivov::AnswerQuestion(QX_MB_ANSWER_CANCEL);              // the click-volume dialog cancelled
    for (int key : {50, 48, 50, 52, 48, 50, 50, 57, 13, 24}) // 20240229 and enter; then the clear key
        zivov::PressKey(key);
    // The volume, click and calendar dialogs take the queued inputs in call order; the second
    // calendar gets the clear key and returns C.
    ASSERT_EQ(RunBody(".global volume\n.global click\n.global day\n.global cancelled\n.global muted\n",
                      CallInto("Handy.ShowVolumeDialog", {Str("Volume")}, "volume") +
                          CallInto("Handy.ShowClickVolumeDialog", {Str("Click")}, "click") +
                          CallInto("Dialog.Calendar", {Str("2024-05-07")}, "day") +
                          CallInto("Dialog.Calendar", {kFalse}, "cancelled") +
                          "    GETS Buzzer.volume\n    STGLB muted\n"),
              kResultEnded);
    EXPECT_EQ(Error(), 0) << Context();
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Global(3)->type, VT_FALSE) << "cancelled";
    EXPECT_EQ(Text(Global(4)), "2024/02/29");
    EXPECT_EQ(Calls("qxCalendar").front(), "2024-05-07");
    EXPECT_EQ(Text(Global(5)), "C");
    EXPECT_EQ(Global(6)->type, VT_FALSE) << "volume 0 from the dialog sets the mute flag";
}

// A call may pass fewer arguments than the member takes: a truth argument left out counts as False
// (here: the calendar opens at today's date, and the clear key gives "C").
TEST_F(HandyTest, ATruthArgumentLeftOutIsFalse) {
    zivov::PressKey(24);
    // By numbers: the assembler refuses Dialog.Calendar with the wrong count by name.
    ASSERT_EQ(RunBody(".global cancelled\n", "    CALLS0 54, 2\n    PUSHRES\n    STGLB cancelled\n"), kResultEnded);
    EXPECT_EQ(Error(), 0) << Context();
    EXPECT_EQ(Text(Global(2)), "C");
}

TEST_F(HandyTest, DialogMenuAndMessage) {
    std::string sixteen = "1";
    for (int i = 2; i <= 16; ++i)
        sixteen += "|" + std::to_string(i);
    // Choice 10 answers the first Dialog.Menu and the cancel answers Dialog.Message.
    zivov::Choose(10);
    zivov::AnswerQuestion(QX_MB_ANSWER_CANCEL);
    ASSERT_EQ(
        RunBody(".global r\n.global tenth\n.global message\n.global async\n",
                CallInto("Dialog.Menu", {Str("Menu"), Str(sixteen), Num(5), Num(2)}, "tenth") +
                    CallInto("Dialog.Message",
                             {kFalse, Str("Leave?"), Str("okcancel|cancel"), Str("raised"), Str("stop"),
                              Str("16")},
                             "message") +
                    CallInto("Dialog.AsyncMessage",
                             {Str("Title"), Str("Wait..."), kTrue, kFalse, kFalse, Str("small")}, "async") +
                    CallInto("Dialog.Menu", {Str("Menu"), Str(sixteen + "|17"), Num(5), Num(1)}, "r")),
        kResultEnded);
    EXPECT_EQ(Number(Global(3)), 10) << "the tenth item";
    // Only the start of the argument text is compared: the title, then the list, with its count of
    // 16 items.
    EXPECT_EQ(Calls("qxMenu2").front().substr(0, 20), "\"Menu\", {2, 16, 5, \"");
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    // The screen type is not the compatible one: frame and icon are thin and information.
    EXPECT_EQ(Calls("qxMessageBox").front(), "\"Leave?\", " + std::to_string(4096 + 512 + 68));
    EXPECT_EQ(Global(5)->type, VT_TRUE);
    // The async box's text, a flag value and its title reach the platform, and the call returns
    // True.
    EXPECT_EQ(Calls("qxLineMessageBox").front(), "\"Wait...\", 8192, \"Title\", 16");
    EXPECT_EQ(Error(), 10050) << "17 items";
    EXPECT_EQ(Context(), "Dialog:Menu");
    // Dialog has no properties: every number is accepted and does nothing.
    Value out{};
    EXPECT_EQ(GetStaticProperty(54, 3, &out), 0);
}

TEST_F(HandyTest, LoadConfigReloadsTheSettingsTheFileHolds) {
    zivov::TempTerminal terminal;
    // The config is saved with autoPowerOff 30 and backLight 4, both are then changed, and
    // LoadConfig puts them back; loading a missing file returns False without raising, so Error
    // stays 0.
    ASSERT_EQ(
        RunBody(".global r\n.global saved\n.global loaded\n.global minutes\n.global light\n",
                "    PUSHNUM 30\n    SETS Handy.autoPowerOff\n    PUSHNUM 4\n    SETS Handy.backLight\n" +
                    CallInto("Handy.SaveConfig", {Str("1:setup.cfg"), Num(0)}, "saved") +
                    "    PUSHFALSE\n    SETS Handy.autoPowerOff\n    PUSHNUM 0\n    SETS Handy.backLight\n" +
                    CallInto("Handy.LoadConfig", {Str("1:setup.cfg")}, "loaded") +
                    "    GETS Handy.autoPowerOff\n    STGLB minutes\n"
                    "    GETS Handy.backLight\n    STGLB light\n" +
                    CallInto("Handy.LoadConfig", {Str("1:missing.cfg")}, "r")),
        kResultEnded);
    EXPECT_EQ(Error(), 0) << Context();
    EXPECT_EQ(Global(3)->type, VT_TRUE);
    EXPECT_EQ(Global(4)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(5)), 30);
    EXPECT_EQ(Number(Global(6)), 2) << "the mid level came back from the file (it reads 2 whatever its mode)";
    EXPECT_EQ(Global(2)->type, VT_FALSE) << "a file that is not there";
}

TEST_F(HandyTest, SmallMethodsAnswerAsTheirPlatformCallsDo) {
    // The YES answer is consumed by ShowLineMessage, which returns True.
    zivov::AnswerQuestion(QX_MB_ANSWER_YES);
    // The injected fault makes qxSetIllumination fail, which SetIllumination answers with False.
    zivov::InjectFault("qxSetIllumination", 1);
    ASSERT_EQ(
        RunBody(".global r\n.global line\n.global view\n.global noView\n.global light\n.global out\n"
                ".global in\n",
                CallInto("Handy.ShowLineMessage", {Str("Line 1"), Str("Line 2"), kFalse, kTrue}, "line") +
                    CallInto("Handy.LiveView", {Num(2)}, "view") +
                    CallInto("Handy.LiveView", {Num(3)}, "noView") +
                    CallInto("Handy.SetIllumination", {kTrue}, "light") +
                    CallInto("Handy.DebugOut", {Str("hello")}, "out") +
                    CallInto("Handy.DebugIn", {Num(8), Num(1)}, "in") + CallInto("Handy.FirmUpdate", {})),
        kResultEnded);
    EXPECT_EQ(Global(3)->type, VT_TRUE);
    EXPECT_EQ(Calls("qxLineMessage").front(), "\"Line 1\", \"Line 2\", \"\", 1, 2")
        << "two buttons, the full screen's layout";
    EXPECT_EQ(Global(4)->type, VT_TRUE);
    // Only LiveView 2 reaches the platform, as 102; LiveView 3 returns False without a platform
    // call.
    EXPECT_EQ(Calls("qxLiveView"), std::vector<std::string>{"102"});
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_EQ(Global(6)->type, VT_FALSE) << "the illumination failed, without raising";
    EXPECT_EQ(Number(Global(7)), 0);
    // DebugOut and DebugIn each produce the pair 1, 2 of debug port calls.
    EXPECT_EQ(Calls("qxDebugPort"), (std::vector<std::string>{"1", "2", "1", "2"}));
    EXPECT_EQ(Text(Global(8)), "");
    // FirmUpdate, the last step, raises -1 under the body's handler.
    EXPECT_EQ(Error(), -1) << "FirmUpdate is not supported";
}

// The terminal keeps its settings in its directory: a terminal switched on again has them.
TEST(TerminalSettings, KeptInTheTerminalDirectoryAndOverriddenAtStart) {
    zivov::TempTerminal terminal;
    // The terminal ID, a language parameter and schedule 3 are changed, then the terminal is
    // configured again with the same config and must read them back.
    EXPECT_EQ(qxSetTermid(4711), 0);
    int32_t language = 1;
    EXPECT_EQ(qxHandySetParameter(11, &language), 0);
    QxSchedule schedule{1, 6, 30, "2:W_Apl.sb3", {}};
    EXPECT_EQ(qxSetApplicationSchedule(3, &schedule), 0);
    zivov::Config config = zivov::CurrentConfig();
    zivov::Configure(config); // switched on again
    EXPECT_EQ(qxGetTermid(), 4711);
    EXPECT_EQ(qxHandyGetParameter(11, &language), 0);
    EXPECT_EQ(language, 1);
    QxSchedule read{};
    EXPECT_EQ(qxGetApplicationSchedule(3, &read), 0);
    EXPECT_STREQ(read.program, "2:W_Apl.sb3");
    config.terminalId = 12;
    // The model given at start is what the system info query reports.
    config.model = "ZV-1";
    zivov::Configure(config);
    EXPECT_EQ(qxGetTermid(), 12) << "what is given at start wins";
    QxSystemInfo info{QX_INFO_MODEL, {}};
    EXPECT_EQ(qxSystemControl(QX_SYSTEM_INFO, reinterpret_cast<intptr_t>(&info)), 0);
    EXPECT_STREQ(info.text, "ZV-1");
    // A damaged settings file is read as far as it makes sense; the terminal still starts.
    std::filesystem::path file = terminal.dir() / "terminal.settings";
    std::FILE* f = std::fopen(file.c_str(), "w");
    // The damaged file mixes an empty value, a bad key list, a schedule entry numbered 99, one
    // good line and bytes that are no text; only battery=55 is expected to come through.
    std::fputs("terminal-id=\nkeys=zz\nschedule.99=00\nbattery=55\n\x81\xff\n", f);
    std::fclose(f);
    // terminalId is cleared so the ID comes from the file, where its value is empty, leaving the
    // default 1.
    config.terminalId.reset();
    zivov::Configure(config);
    EXPECT_EQ(qxGetBatteryLevel(), 55);
    EXPECT_EQ(qxGetTermid(), 1) << "an unreadable value keeps the default";
}

TEST_F(HandyTest, CameraWritesAPlaceholderPhoto) {
    zivov::TempTerminal terminal;
    // The first PhotoSave writes a file on drive 1; the second names a path that leaves the drive
    // and must return False and create nothing.
    ASSERT_EQ(RunBody(".global r\n.global bad\n",
                      CallInto("Handy.PhotoSave", {Str("1:photo.bmp"), Num(0), kTrue}) +
                          CallInto("Handy.PhotoSave", {Str("1:../escape.bmp"), Num(0), kFalse}, "bad")),
              kResultEnded);
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Global(3)->type, VT_FALSE) << "a name that leaves the drive";
    EXPECT_GT(std::filesystem::file_size(terminal.drive(1) / "photo.bmp"), 54u);
    EXPECT_FALSE(std::filesystem::exists(terminal.dir() / "escape.bmp"));
}

} // namespace
