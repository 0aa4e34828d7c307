// Events through programs: the delivery loop in both modes, Event.Throw's senders, the event modes,
// and the Timer class, with the platform's queue and call log as the other side.
#include "MachineFixture.h"
#include "classes/ClassTable.h"
#include "device/Terminal.h"
#include "events/Timer.h"
#include "platform/emulator.h"
#include "runtime/Events.h"
#include "vm/ErrorDetail.h"
#include "vm/Registry.h"
#include "zivov.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::MachineTest;

// The handler value a class keeps for an event slot (and sender, for handlers kept per sender).
Value* HandlerOf(ClassOf which, int slot, int subParam = 0) {
    // Static and instance classes sit in separate tables indexed by the same ClassIndex, so the
    // class kind decides which table to read.
    const ClassBinding* cls = Identity(which).kind == ClassKind::Static ? StaticClass(ClassIndex(which))
                                                                        : InstanceClass(ClassIndex(which));
    const ClassEvents* events = cls->events;
    // Classes with a findHandler hook look the handler up by slot and subParam, so one slot can
    // hold a handler per sender; the other classes index a flat list.
    if (events->findHandler != nullptr) return events->findHandler(slot, subParam);
    // A slot past the end of the list gives null.
    return slot < static_cast<int>(events->handlers.size()) ? &events->handlers[static_cast<size_t>(slot)]
                                                            : nullptr;
}

// Thrown from the power-off handler, so a wait that nothing can end leaves Run as an exception the
// test can expect.
struct PoweredOff : std::runtime_error {
    PoweredOff() : std::runtime_error("the terminal powered off") {}
};

class EventsTest : public MachineTest {
  protected:
    // Timers, event state and the key mask are cleared so that no handler or queued event carries
    // over from an earlier test, and the clock is set to virtual.
    void SetUp() override {
        MachineTest::SetUp();
        zivov::Config config;
        config.clock = zivov::ClockKind::Virtual;
        zivov::Configure(config);
        ResetTimers();
        ResetEventsForProgramStart();
        SetEventKeyMask(0);
        // A wait that nothing can end must not hang a test: the terminal powers off by throwing.
        zivov::SetPowerOffHandler([](int) { throw PoweredOff(); });
    }
    // Undoes SetUp: the throwing power-off handler is removed first, and the default platform
    // configuration is restored last.
    void TearDown() override {
        zivov::SetPowerOffHandler({});
        SetEventKeyMask(0);
        ResetTimers();
        ResetEventsForProgramStart();
        zivov::Configure(zivov::Config{});
    }
    // Collects the argument strings of each logged call to `function`. Tests compare the whole
    // list, so an unexpected extra call fails them.
    static std::vector<std::string> Calls(const char* function) {
        std::vector<std::string> calls;
        for (const auto& call : zivov::CallsOf(function))
            calls.push_back(call.arguments);
        return calls;
    }
};

// Runs body under an error handler that stores System.error in global 0 (False when nothing failed).
// `leftOnFailure`: cells the failing instruction leaves on the stack (a failed GETI keeps its object).
std::string WithHandler(const std::string& globals, const std::string& body,
                        const std::string& functions = "", int leftOnFailure = 0) {
    // Pops the cells a failing instruction left behind, so the handler stores the error with the
    // stack as the body would have had it.
    std::string drop = leftOnFailure > 0 ? "    POPN " + std::to_string(leftOnFailure) + "\n" : "";
    // error is declared first, so it is always global 0 and the caller's globals start at 1. The
    // body returns before the failed label, so error keeps its initial value when nothing fails.
    // The caller's functions follow the handler code.
    return ".global error\n" + globals + "    ONERROR failed\n" + body + "    RET 0\nfailed:\n" + drop +
           "    GETS System.error\n    STGLB error\n    RET 0\n" + functions;
}

// A handler that appends its argument to global `log` as a decimal digit.
const char* kRecord =
    "record:\n    ENTER 0\n    LDGLB log\n    PUSHNUM 10\n    OP2 5\n    LDARG 1\n    OP2 3\n"
    "    STGLB log\n    LEAVE\n    RET 1\n";

// Each delivered event adds one digit: onResume adds 1, the scan with False adds 2, timer 3's
// handler records its argument 3, key 13 adds 4, and the user event records 5 and then exits,
// giving 12345.
TEST_F(EventsTest, WaitDeliversToTheHandlerOfEachRowUntilExit) {
    // Handy.onResume, BCR.onScanComplete (argument False), a timer, a key in the mask, then the user
    // event whose handler leaves the loop. Each handler adds its own digit.
    const std::string functions =
        std::string(kRecord) + "resume:\n    ENTER 0\n    PUSHNUM 1\n    CALL record\n    LEAVE\n    RET 1\n"
                               "scan:\n    ENTER 0\n    LDARG 1\n    JMPF scanFalse\n    LEAVE\n    RET 1\n"
                               "scanFalse:\n    PUSHNUM 2\n    CALL record\n    LEAVE\n    RET 1\n"
                               "timer:\n    ENTER 0\n    LDARG 1\n    CALL record\n    LEAVE\n    RET 1\n"
                               "key:\n    ENTER 0\n    PUSHNUM 4\n    CALL record\n    LEAVE\n    RET 1\n"
                               "user:\n    ENTER 0\n    LDARG 1\n    CALL record\n    CALLS0 Event.Exit\n"
                               "    LEAVE\n    RET 1\n";
    // Key 13 must pass this mask and key 16 must not; the expected log depends on both.
    SetEventKeyMask(1u << 0 | 13u);
    // {999,999,6} comes after the event that exits, so it must still be queued when Wait returns.
    for (zivov::QueuedEvent e : std::vector<zivov::QueuedEvent>{{1, 2, 0},
                                                                {5, 1, 0},
                                                                {1, 1, 3},
                                                                {2, 1, 13},
                                                                {2, 1, 16},
                                                                {7, 1, 0},
                                                                {999, 999, 5},
                                                                {999, 999, 6}})
        ASSERT_TRUE(zivov::PostEvent(e.msgId, e.evId, e.subParam));
    // Globals are error 0, log 1 and nest 2. onTimer is set through the object tagged "3", because
    // timer handlers are kept per timer.
    ASSERT_EQ(Run(WithHandler(".global log = 0\n.global nest\n",
                              "    PUSHFUNC resume, 1\n    SETS Handy.onResume\n"
                              "    PUSHFUNC scan, 1\n    SETS BCR.onScanComplete\n"
                              "    PUSHFUNC timer, 1\n    PUSHSTR \"3\"\n    SETI Timer.onTimer, 0\n"
                              "    PUSHFUNC key, 1\n    SETS Key.onPress\n"
                              "    PUSHFUNC user, 1\n    SETS Event.onUserEvent\n"
                              "    CALLS0 Event.Wait\n"
                              "    GETS Event.nestCount\n    STGLB nest\n",
                              functions)),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE) << Number(Global(0));
    // Key 16 is outside the mask and group 7 has no row: both are taken and dropped.
    EXPECT_EQ(Number(Global(1)), 12345);
    // nestCount, read after Wait returns, is 0 because the loop has closed.
    EXPECT_EQ(Number(Global(2)), 0);
    EXPECT_EQ(zivov::QueuedEvents(), (std::vector<zivov::QueuedEvent>{{999, 999, 6}}))
        << "Exit ends the loop";
}

// The log reads 1, 2, 9, 3 = 1293. user(1) records 1 and opens the nested loop, user(2) records 2
// and exits it, user(1) then resumes and records 9, and user(3) records 3 from the outer loop and
// exits it.
TEST_F(EventsTest, ExitEndsOnlyTheInnermostLoop) {
    // user(1) opens a nested Wait; user(2) exits it and records the depth; user(1) goes on and
    // records 9; user(3) exits the outer loop.
    const std::string functions =
        std::string(kRecord) +
        "user:\n    ENTER 0\n    LDARG 1\n    CALL record\n"
        "    LDARG 1\n    PUSHNUM 1\n    OP2 8\n    JMPF notOne\n"
        "    CALLS0 Event.Wait\n    PUSHNUM 9\n    CALL record\n    LEAVE\n    RET 1\n"
        "notOne:\n    GETS Event.nestCount\n    STGLB depth\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n";
    for (int n : {1, 2, 3})
        zivov::PostEvent(999, 999, n);
    ASSERT_EQ(Run(WithHandler(".global log = 0\n.global depth\n",
                              "    PUSHFUNC user, 1\n    SETS Event.onUserEvent\n    CALLS0 Event.Wait\n",
                              functions)),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(1)), 1293);
    EXPECT_EQ(Number(Global(2)), 1) << "depth seen by user(3), in the outer loop";
    // After the outer Exit no loop is nested, while loopActive still reads 1 after the program has
    // ended.
    EXPECT_EQ(gEventState.nestCount, 0);
    EXPECT_EQ(gEventState.loopActive, 1);
}

TEST_F(EventsTest, AHandlerOfTheWrongKindIsTheErrorOfWait) {
    struct Case {
        const char* handler;
        double error;
    };
    // A handler with two parameters and a value that is not a function both make Wait fail with 20
    // when the user event reaches them.
    const Case cases[] = {
        {"    PUSHFUNC two, 2\n", 20}, // two parameters
        {"    PUSHTRUE\n", 20},        // not a function
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        zivov::PostEvent(999, 999, 1);
        ASSERT_EQ(Run(WithHandler(
                      "", std::string(c.handler) + "    SETS Event.onUserEvent\n    CALLS0 Event.Wait\n",
                      "two:\n    ENTER 0\n    LEAVE\n    RET 2\n")),
                  kResultEnded);
        EXPECT_EQ(Number(Global(0)), c.error);
        EXPECT_EQ(gEventState.nestCount, 0) << "the loop unwound";
    }
}

// No handler is set and nothing is queued, so Wait can end only by the power-off handler throwing.
TEST_F(EventsTest, AWaitNothingCanEndPowersTheTerminalOff) {
    EXPECT_THROW(Run(WithHandler("", "    CALLS0 Event.Wait\n")), PoweredOff);
}

// The drain after an interrupted blocking method: queued events are handled at once, key events are
// taken without being delivered, and the method's name is kept.
TEST_F(EventsTest, RaiseEventsDrainsTheQueueWithoutKeys) {
    // The program only sets the handlers and returns. The handlers stay set, so the RaiseEvents
    // call the test makes afterwards reaches them.
    ASSERT_EQ(Run(".global log = 0\n"
                  "    PUSHFUNC key, 1\n    SETS Key.onPress\n"
                  "    PUSHFUNC record, 1\n    SETS Event.onUserEvent\n    RET 0\n"
                  "key:\n    ENTER 0\n    PUSHNUM 7\n    CALL record\n    LEAVE\n    RET 1\n" +
                  std::string(kRecord)),
              kResultEnded);
    // Every key passes this mask, so key 13 goes undelivered because RaiseEvents takes keys
    // without delivering them, not because of the mask.
    SetEventKeyMask(0xFFFFFFFF);
    zivov::PostEvent(2, 1, 13);
    zivov::PostEvent(999, 999, 4);
    zivov::PostEvent(999, 999, 5);
    Value result{};
    // The user events record 4 and then 5, so log is 45; the key handler's 7 never appears.
    EXPECT_EQ(RaiseEvents(&result, "Handy:KeyWait"), 0);
    EXPECT_EQ(Text(&result), "EVENT_RAISED");
    EXPECT_EQ(Number(Global(0)), 45) << "the key was taken, not delivered";
    EXPECT_TRUE(zivov::QueuedEvents().empty());
    EXPECT_STREQ(gEventState.inFuncname, "Handy:KeyWait");
    EXPECT_EQ(gEventState.nameEmpty, 0);

    // A name longer than 100 bytes is cut; a failing handler's error is the method's.
    std::string longName(150, 'x');
    *HandlerOf(ClassOf::Event, 0) = Value{};
    Value notAFunction{};
    ValueSetTrue(&notAFunction);
    // True becomes the handler in Event slot 0, the slot the user events above reached, so the
    // next user event finds a handler that is not a function.
    ASSERT_EQ(ValueCopy(HandlerOf(ClassOf::Event, 0), &notAFunction), 0);
    zivov::PostEvent(999, 999, 1);
    zivov::PostEvent(999, 999, 2);
    // The first user event fails with 20 and the loop stops there, leaving the second event
    // queued.
    EXPECT_EQ(RaiseEvents(&result, longName.c_str()), 20);
    // The 150-byte name is kept as its first 100 bytes.
    EXPECT_EQ(std::string(gEventState.inFuncname), std::string(100, 'x'));
    EXPECT_EQ(zivov::QueuedEvents().size(), 1u) << "the loop stopped at the failing handler";
    // Releases whatever RaiseEvents left in result.
    ValueRelease(&result);
}

TEST_F(EventsTest, ThrowPostsTheSenderTheEventNeeds) {
    struct Case {
        const char* sender; // assembler line pushing the sender, or "" for none set
        const char* className;
        const char* eventName;
        bool posted;
        zivov::QueuedEvent event;
    };
    // Each row gives the sender set before Throw and the event it must post. Timer number 3 posts
    // itself as subParam, while 9 posts 0. Texts map to link numbers (infra 2, PPP 4), and no
    // sender gives 0. Refused rows post nothing, and Throw returns False.
    const Case cases[] = {
        {"PUSHNUM 3", "Timer", "onTimer", true, {1, 1, 3}},
        {"PUSHNUM 9", "Timer", "onTimer", true, {1, 1, 0}},
        {"PUSHSTR \"infra\"", "WLAN", "onConnect", true, {4, 1, 2}},
        {"PUSHSTR \"PPP\"", "Bluetooth", "onRefused", true, {4, 3, 4}},
        {"PUSHNUM 13", "Key", "onPress", true, {2, 1, 13}},
        {"PUSHNUM 2", "Handy", "onCradle", true, {1, 3, 2}},
        {"", "Event", "onUserEvent", true, {999, 999, 0}},
        {"PUSHNUM 77", "Event", "onUserEvent", true, {999, 999, 77}},
        {"PUSHSTR \"name\"", "Widget", "onFocusIn", true, {8, 1, 0}}, // no widget has the name
        {"", "Timer", "onTimer", false, {}},                          // needs a number
        {"PUSHSTR \"3\"", "BCR", "onScanComplete", false, {}},        // a text is no number
        {"PUSHNUM 2", "WLAN", "onConnect", false, {}},                // needs a text
        {"PUSHSTR \"wifi\"", "WLAN", "onConnect", false, {}},         // not a link word
        {"PUSHNUM 1", "Timer", "onTick", false, {}},                  // no such row
        {"PUSHNUM 1", "timer", "onTimer", false, {}},                 // names are compared exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + "." + c.eventName + " / " + c.sender);
        // Clears the queue and the call log, so each case's expected queue holds only its own
        // event.
        zivov::Reset();
        // A case with no sender skips SETS and keeps whatever sender Event.Initialize left.
        std::string setSender = *c.sender ? std::string("    ") + c.sender + "\n    SETS Event.sender\n" : "";
        // The event name is pushed before the class name, and Throw's result goes to the global
        // posted (1).
        ASSERT_EQ(Run(WithHandler(".global posted\n",
                                  "    CALLS0 Event.Initialize\n" + setSender + "    PUSHSTR \"" +
                                      c.eventName + "\"\n    PUSHSTR \"" + c.className +
                                      "\"\n    CALLS2 Event.Throw\n    PUSHRES\n    STGLB posted\n")),
                  kResultEnded);
        // Even a refused Throw raises nothing.
        EXPECT_EQ(Global(0)->type, VT_FALSE) << Number(Global(0));
        EXPECT_EQ(Global(1)->type, c.posted ? VT_TRUE : VT_FALSE);
        std::vector<zivov::QueuedEvent> expected;
        if (c.posted) expected.push_back(c.event);
        EXPECT_EQ(zivov::QueuedEvents(), expected);
    }
}

TEST_F(EventsTest, SenderKeepsANumberOrAShortText) {
    // Globals are error 0, n 1 and t 2. The third value set is the 256-byte text, which is
    // refused.
    ASSERT_EQ(Run(WithHandler(".global n\n.global t\n",
                              "    PUSHNUM 2.5\n    SETS Event.sender\n    GETS Event.sender\n    STGLB n\n"
                              "    PUSHSTR \"x\"\n    SETS Event.sender\n    GETS Event.sender\n    STGLB t\n"
                              "    PUSHSTR \"y\"\n    PUSHNUM 256\n    OP2 16\n    SETS Event.sender\n")),
              kResultEnded);
    EXPECT_EQ(Number(Global(1)), 2.5);
    EXPECT_EQ(Text(Global(2)), "x");
    // The refusal raises 9000 with code -1 and context Event:sender. noNumber and noText both
    // being 1 shows that the earlier "x" was cleared as well.
    EXPECT_EQ(Number(Global(0)), 9000) << "a 256-byte text is refused";
    EXPECT_EQ(Number(ErrorInf1()), -1);
    EXPECT_EQ(Text(ErrorInf2()), "Event:sender");
    EXPECT_EQ(gEventState.noNumber, 1);
    EXPECT_EQ(gEventState.noText, 1) << "and leaves no sender";
}

TEST_F(EventsTest, EventModesByName) {
    struct Case {
        std::string body; // pushes the arguments and calls
        double error;     // System.error (0: none)
        const char* context;
        std::vector<std::string> setCalls; // qxSetEventMode arguments
    };
    const std::string set = "    CALLS3 Event.SetEventMode\n";
    const std::string get = "    CALLS2 Event.GetEventMode\n";
    // Timer numbers 9 and 0, onCradle, the text wifi and a name with a trailing space are all
    // refused with 9055. An accepted set reaches qxSetEventMode as the mode, then the row's three
    // numbers: False for timer 3 gives "0, 1, 1, 3", and 5 for onConnect with infra gives "1, 4,
    // 1, 2", so the number 5 turns the mode on. GetEventMode refuses with 9056.
    const Case cases[] = {
        {"    PUSHNUM 9\n    PUSHSTR \"Handy:onTimer\"\n    PUSHTRUE\n" + set,
         9055,
         "Event:SetEventMode",
         {}},
        {"    PUSHNUM 0\n    PUSHSTR \"Handy:onTimer\"\n    PUSHTRUE\n" + set,
         9055,
         "Event:SetEventMode",
         {}},
        {"    PUSHNUM 3\n    PUSHSTR \"Handy:onTimer\"\n    PUSHFALSE\n" + set, 0, "", {"0, 1, 1, 3"}},
        {"    PUSHNUM 2\n    PUSHSTR \"Handy:onCradle\"\n    PUSHTRUE\n" + set,
         9055,
         "Event:SetEventMode",
         {}},
        {"    PUSHSTR \"infra\"\n    PUSHSTR \"Network:onConnect\"\n    PUSHNUM 5\n" + set,
         0,
         "",
         {"1, 4, 1, 2"}},
        {"    PUSHSTR \"wifi\"\n    PUSHSTR \"Network:onRefused\"\n    PUSHTRUE\n" + set,
         9055,
         "Event:SetEventMode",
         {}},
        {"    PUSHFALSE\n    PUSHSTR \"Socket:onRead\"\n    PUSHFALSE\n" + set, 0, "", {"0, 6, 2, 0"}},
        {"    PUSHFALSE\n    PUSHSTR \"Handy:onTimer \"\n    PUSHTRUE\n" + set,
         9055,
         "Event:SetEventMode",
         {}},
        {"    PUSHFALSE\n    PUSHSTR \"Key:onPress\"\n" + get, 9056, "Event:GetEventMode", {}},
        {"    PUSHNUM 12\n    PUSHSTR \"Handy:onTimer\"\n" + get, 9056, "Event:GetEventMode", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        zivov::Reset();
        ASSERT_EQ(Run(WithHandler("", c.body)), kResultEnded);
        // Every refusal carries code -1 and the method's name, and no refused case reaches the
        // platform, as the empty setCalls lists check.
        if (c.error == 0) {
            EXPECT_EQ(Global(0)->type, VT_FALSE) << Number(Global(0));
        } else {
            EXPECT_EQ(Number(Global(0)), c.error);
            EXPECT_EQ(Number(ErrorInf1()), -1);
            EXPECT_EQ(Text(ErrorInf2()), c.context);
        }
        EXPECT_EQ(Calls("qxSetEventMode"), c.setCalls);
    }

    // A disabled timer's expiries are not queued, and the mode reads back False; a platform failure
    // is reported with its function.
    zivov::Reset();
    // Globals are error 0, before 1 and after 2. Timer 4's mode reads True until it is turned off.
    ASSERT_EQ(
        Run(WithHandler(".global before\n.global after\n",
                        "    PUSHNUM 4\n    PUSHSTR \"Handy:onTimer\"\n    CALLS2 Event.GetEventMode\n"
                        "    PUSHRES\n    STGLB before\n"
                        "    PUSHNUM 4\n    PUSHSTR \"Handy:onTimer\"\n    PUSHFALSE\n" +
                            set +
                            "    PUSHNUM 4\n    PUSHSTR \"Handy:onTimer\"\n    CALLS2 Event.GetEventMode\n"
                            "    PUSHRES\n    STGLB after\n")),
        kResultEnded);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    // With timer 4 disabled the platform queue refuses its expiry, while timer 5's expiry is still
    // taken.
    EXPECT_FALSE(zivov::PostEvent(1, 1, 4));
    EXPECT_TRUE(zivov::PostEvent(1, 1, 5));
    // The next qxSetEventMode call fails with -7. The method still raises 9055, but the detail
    // carries the platform code and the function name in place of -1 and the method.
    zivov::InjectFault("qxSetEventMode", -7);
    ASSERT_EQ(Run(WithHandler("", "    PUSHNUM 4\n    PUSHSTR \"Handy:onTimer\"\n    PUSHTRUE\n" + set)),
              kResultEnded);
    EXPECT_EQ(Number(Global(0)), 9055);
    EXPECT_EQ(Number(ErrorInf1()), -7);
    EXPECT_EQ(Text(ErrorInf2()), "qxSetEventMode");
}

TEST_F(EventsTest, TimerSetAsksForTenTimesTheInterval) {
    // Globals are error 0, set 1, running 2 and after 3. The interval 50 reaches qxTimerSet as
    // 500, after the timer number. timerCount reads the same through any valid tag: 1 through tag
    // 7 while timer 1 runs, and 0 through "8" after Kill.
    ASSERT_EQ(Run(WithHandler(
                  ".global set\n.global running\n.global after\n",
                  "    PUSHNUM 50\n    PUSHSTR \"1\"\n    CALLI1 Timer.Set, 0\n    PUSHRES\n    STGLB set\n"
                  "    PUSHNUM 7\n    GETI Timer.timerCount, 0\n    STGLB running\n"
                  "    PUSHNUM 1\n    CALLI0 Timer.Kill, 0\n"
                  "    PUSHSTR \"8\"\n    GETI Timer.timerCount, 0\n    STGLB after\n")),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(2)), 1);
    EXPECT_EQ(Number(Global(3)), 0);
    EXPECT_EQ(Calls("qxTimerSet"), std::vector<std::string>{"1, 500, 1"});
    EXPECT_EQ(Calls("qxTimerKill"), std::vector<std::string>{"1"});

    // A refused interval gives False and leaves the timer stopped; an interval that is no number
    // raises.
    zivov::Reset();
    // -5 is refused: Set returns False and raises nothing. True as the interval raises 22050,
    // which is 22000 + 50 + method 0, with context Timer:Set.
    ASSERT_EQ(Run(WithHandler(".global set\n", "    PUSHNUM -5\n    PUSHSTR \"2\"\n    CALLI1 Timer.Set, 0\n"
                                               "    PUSHRES\n    STGLB set\n"
                                               "    PUSHTRUE\n    PUSHSTR \"2\"\n    CALLI1 Timer.Set, 0\n")),
              kResultEnded);
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_FALSE(TimerRunning(2));
    EXPECT_EQ(Number(Global(0)), 22050);
    EXPECT_EQ(Text(ErrorInf2()), "Timer:Set");
}

// "0", "abc" and "9" are no timer numbers. Every member raises its own number (22000 plus property
// 0 or 1, or 22050 plus method 0 or 1) with code -1 and context Timer:TIMER_ID, and no timer call
// reaches the platform.
TEST_F(EventsTest, ATagThatIsNoTimerNumberRaisesOnEveryMember) {
    struct Member {
        const char* body; // % is the tag
        double error;
        // A failing GETI leaves its object on the stack, and WithHandler pops it.
        int left; // cells a failure leaves on the stack
    };
    const Member members[] = {
        {"    PUSHSTR \"%\"\n    GETI Timer.timerCount, 0\n", 22000, 1},
        {"    PUSHSTR \"%\"\n    GETI Timer.onTimer, 0\n", 22001, 1},
        {"    PUSHFALSE\n    PUSHSTR \"%\"\n    SETI Timer.onTimer, 0\n", 22001, 0},
        {"    PUSHNUM 10\n    PUSHSTR \"%\"\n    CALLI1 Timer.Set, 0\n", 22050, 0},
        {"    PUSHSTR \"%\"\n    CALLI0 Timer.Kill, 0\n", 22051, 0},
    };
    for (const char* tag : {"0", "abc", "9"}) {
        for (const Member& member : members) {
            std::string body = member.body;
            // Puts the tag in place of the % in the body.
            body.replace(body.find('%'), 1, tag);
            SCOPED_TRACE(body);
            zivov::Reset();
            ASSERT_EQ(Run(WithHandler("", body, "", member.left)), kResultEnded);
            EXPECT_EQ(Number(Global(0)), member.error);
            EXPECT_EQ(Number(ErrorInf1()), -1);
            EXPECT_EQ(Text(ErrorInf2()), "Timer:TIMER_ID");
            EXPECT_TRUE(Calls("qxTimerSet").empty());
            EXPECT_TRUE(Calls("qxTimerKill").empty());
        }
    }
}

TEST_F(EventsTest, AProgramStartStopsTimersAndDropsHandlers) {
    // After the program, timer 3 runs with a handler, Handy slot 1 holds the onCradle function,
    // the sender is a text and a user event is queued.
    ASSERT_EQ(Run(WithHandler("",
                              "    PUSHFUNC h, 1\n    PUSHSTR \"3\"\n    SETI Timer.onTimer, 0\n"
                              "    PUSHNUM 100\n    PUSHSTR \"3\"\n    CALLI1 Timer.Set, 0\n"
                              "    PUSHFUNC h, 1\n    SETS Handy.onCradle\n"
                              "    PUSHSTR \"abc\"\n    SETS Event.sender\n",
                              "h:\n    ENTER 0\n    LEAVE\n    RET 1\n")),
              kResultEnded);
    EXPECT_TRUE(TimerRunning(3));
    EXPECT_EQ(HandlerOf(ClassOf::Handy, 1)->type, VT_FUNCREF);
    zivov::PostEvent(999, 999, 1);
    // Clearing the log first leaves only the Kill that ResetTimers makes.
    zivov::ClearCallLog();
    ResetTimers();
    ResetEventsForProgramStart();
    EXPECT_EQ(Calls("qxTimerKill"), std::vector<std::string>{"3"});
    EXPECT_TRUE(zivov::RunningTimers().empty());
    EXPECT_FALSE(TimerRunning(3));
    // Timer handlers are kept one per timer number and reached through subParam.
    for (int number = 1; number <= kTimerCount; ++number)
        EXPECT_EQ(HandlerOf(ClassOf::Timer, 0, number)->type, VT_FALSE);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(HandlerOf(ClassOf::Handy, slot)->type, VT_FALSE);
    // noText 1 shows the text sender was dropped.
    EXPECT_EQ(gEventState.noText, 1);
    EXPECT_TRUE(zivov::QueuedEvents().empty());
}

TEST_F(EventsTest, LinkEventsReachNetworkWirelessOrBluetooth) {
    // Each handler stores its argument in global `seen`; the user event ends the loop.
    const std::string functions = "store:\n    ENTER 0\n    LDARG 1\n    STGLB seen\n    LEAVE\n    RET 1\n"
                                  "user:\n    ENTER 0\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n";
    struct Case {
        zivov::QueuedEvent event;
        bool networkHandler;
        const char* seen; // null when the event reached no handler
    };
    // Without Network handlers, group 4 events reach WLAN or Bluetooth, and the handler gets a
    // text chosen by subParam. Once Network has handlers, its row is found first, and event 4
    // reaches it as MODEM, or as "" for LANC. {4,1,0} finds no row unless Network has a handler.
    const Case cases[] = {
        {{4, 1, 2}, false, "infra"}, {{4, 2, 1}, false, "adhoc"}, {{4, 3, 3}, false, "SPP"},
        {{4, 1, 2}, true, "infra"},                         // Network's row comes first once it has a handler
        {{4, 4, 6}, true, "MODEM"},  {{4, 4, 5}, true, ""}, // LANC reaches a Network handler as ""
        {{4, 1, 0}, false, nullptr},                        // no row without the Network handler
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.event.evId) + "/" + std::to_string(c.event.subParam));
        zivov::Reset();
        // Clears the handlers between cases, so one case's Network handlers do not carry into the
        // next.
        ResetEventsForProgramStart();
        zivov::PostEvent(c.event.msgId, c.event.evId, c.event.subParam);
        // The user event follows the link event and ends the loop.
        zivov::PostEvent(999, 999, 0);
        std::string body = "    PUSHFUNC user, 1\n    SETS Event.onUserEvent\n"
                           "    PUSHFUNC store, 1\n    SETS WLAN.onConnect\n"
                           "    PUSHFUNC store, 1\n    SETS WLAN.onOutrange\n"
                           "    PUSHFUNC store, 1\n    SETS Bluetooth.onRefused\n";
        if (c.networkHandler)
            body += "    PUSHFUNC store, 1\n    SETS Network.onConnect\n"
                    "    PUSHFUNC store, 1\n    SETS Network.onDHCPIpChanged\n";
        ASSERT_EQ(Run(WithHandler(".global seen\n", body + "    CALLS0 Event.Wait\n", functions)),
                  kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_FALSE);
        if (c.seen != nullptr)
            EXPECT_EQ(Text(Global(1)), c.seen);
        else
            EXPECT_EQ(Global(1)->type, VT_FALSE) << "no handler was called";
        ASSERT_TRUE(zivov::QueuedEvents().empty());
    }
}

TEST_F(EventsTest, EventPropertiesShowTheQueueAndTheResumeParameter) {
    zivov::PostEvent(999, 999, 1);
    zivov::PostEvent(999, 999, 2);
    // Globals are error 0, count 1, resume 2, name 3 and after 4. count sees both queued user
    // events, inFuncname is empty, and Clear empties the queue.
    ASSERT_EQ(Run(WithHandler(".global count\n.global resume\n.global name\n.global after\n",
                              "    GETS Event.count\n    STGLB count\n"
                              "    PUSHTRUE\n    SETS Event.resumeEventQue\n    GETS Event.resumeEventQue\n"
                              "    STGLB resume\n"
                              "    GETS Event.inFuncname\n    STGLB name\n"
                              "    CALLS0 Event.Clear\n    GETS Event.count\n    STGLB after\n")),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(1)), 2);
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(3)), "");
    EXPECT_EQ(Number(Global(4)), 0);
    int32_t parameter = 0;
    // Setting resumeEventQue to True sets platform parameter 1001 to 1.
    ASSERT_EQ(qxHandyGetParameter(1001, &parameter), 0);
    EXPECT_EQ(parameter, 1);
}

TEST(EventTable, NamesAndRowsAgree) {
    int msgId = 0, evId = 0, slot = 0, row = 0;
    // Bluetooth onOutrange is group 4, event 2.
    ASSERT_TRUE(FindEventByName("Bluetooth", "onOutrange", &msgId, &evId));
    EXPECT_EQ(msgId, 4);
    EXPECT_EQ(evId, 2);
    EXPECT_FALSE(FindEventByName("Widget", "", &msgId, &evId));
    // The class name with an embedded NUL, length 5, is not found, so names are compared with
    // their full length rather than cut at the NUL.
    EXPECT_FALSE(FindEventByName(std::string_view("BCR\0x", 5), "onScanComplete", &msgId, &evId));
    // Every row but the wireless and network ones is the first match of its own numbers.
    for (int i = 0; i < kEventRows; ++i) {
        const EventRow& r = kEventTable[i];
        if (r.msgId == 4) continue;
        ASSERT_TRUE(FindEventRow(r.msgId, r.evId, r.subParam, &slot, &row)) << i;
        // row must equal i, so no earlier row with the same numbers shadows it.
        EXPECT_EQ(row, i);
        EXPECT_EQ(slot, r.slot);
    }
    // Group 4, event 3, sub 4 resolves to row 31.
    EXPECT_TRUE(FindEventRow(4, 3, 4, &slot, &row));
    EXPECT_EQ(row, 31);
    for (int group : {0, 3, 7, 1000})
        EXPECT_FALSE(FindEventRow(group, 1, 0, &slot, &row)) << group;
    // The table ends one past kEventRows with a row whose msgId is -1.
    EXPECT_EQ(kEventTable[kEventRows].msgId, -1);
}

} // namespace

namespace {

// What the hooks of upper layers saw: a widget with id 42 named "qty" of type 1.
struct HookLog {
    // The text the trace's write hook appended, with one line per event.
    std::string trace;
    // Counted by the trace's begin hook.
    int traceBegins = 0;
    // Scans counted by BCR's beforeDelivery hook.
    int scans = 0;
    // Widget ids whose focus-in afterDelivery saw.
    std::vector<int> focusIns;
    // One handler per widget event slot; the test sets only slot 2.
    Value widgetHandlers[13] = {};
};
// The hooks below take no captures, so they record into this global; the test that uses them
// resets it at its start.
HookLog gHooks;

// A widget class as the delivery loop sees one: the record with id 42, named "qty", of type 1.
Value* FindWidgetHandler(int slot, int id) {
    // Only id 42 is a known widget; any other id gives null, and the trace then marks the event as
    // not delivered.
    return id == 42 ? &gHooks.widgetHandlers[slot] : nullptr;
}

// argument always passes the name qty, afterDelivery records focus-ins (event 1) of id 42, and
// senderByName maps the text qty, compared with its given length, to 42 and every other name to 0.
constexpr ClassEvents kTestWidgetEvents = {
    .tableName = "Widget",
    .firstProperty = 0,
    .findHandler = FindWidgetHandler,
    .argument = [](int, int, Value* arg) { return ValueSetString(arg, "qty"); },
    .afterDelivery =
        [](int evId, int id) {
            if (evId == 1 && id == 42) gHooks.focusIns.push_back(id);
        },
    .senderByName = [](const char* name,
                       int length) { return std::string_view(name, length) == "qty" ? 42 : 0; },
};

// The terminal's table with Window standing for the widget classes and BCR's result fetch counted.
struct TestTable {
    // Copies of the terminal's class pointers, with two entries pointing at the changed bindings
    // kept in the same object.
    const ClassBinding* statics[kStaticClassSlots];
    const ClassBinding* instances[kInstanceClassSlots];
    ClassBinding window;
    ClassBinding bcr;
    ClassEvents bcrEvents;
};

TEST_F(EventsTest, ClassesAreReachedThroughTheirBindings) {
    gHooks = HookLog{};
    static TestTable t;
    const ClassTable& terminal = TerminalClassTable();
    std::copy(terminal.statics.begin(), terminal.statics.end(), t.statics);
    std::copy(terminal.instances.begin(), terminal.instances.end(), t.instances);
    // Window's binding is copied and given the test widget events, so it stands in for the widget
    // classes.
    t.window = *t.instances[ClassIndex(ClassOf::Window)];
    t.window.events = &kTestWidgetEvents;
    t.instances[ClassIndex(ClassOf::Window)] = &t.window;
    t.bcr = *t.statics[ClassIndex(ClassOf::BCR)];
    t.bcrEvents = *t.bcr.events;
    // Counts scans before the handler runs, and returns true so that delivery goes on.
    t.bcrEvents.beforeDelivery = [](int evId, int, bool) {
        gHooks.scans += evId == 1 ? 1 : 0;
        return true;
    };
    t.bcr.events = &t.bcrEvents;
    t.statics[ClassIndex(ClassOf::BCR)] = &t.bcr;
    // A null result means the table was accepted.
    ASSERT_EQ(InstallClassTable({t.statics, t.instances}), nullptr);
    // Three hooks: tracing is on, each delivery loop counts one begin, and each event line is
    // appended.
    InstallEventTrace(
        {[] { return true; }, [] { ++gHooks.traceBegins; },
         [](const char* bytes, int length) { gHooks.trace.append(bytes, static_cast<size_t>(length)); }});
    // The widget's focus-in handler is set by the (future) widget class; here the test stands in.
    ASSERT_EQ(Run(".global seen\n"
                  "    PUSHFUNC focus, 1\n    STGLB seen\n" // parks the function reference
                  "    PUSHFUNC scan, 1\n    SETS BCR.onScanComplete\n"
                  "    PUSHFUNC user, 1\n    SETS Event.onUserEvent\n    RET 0\n"
                  "focus:\n    ENTER 0\n    LDARG 1\n    STGLB seen\n    LEAVE\n    RET 1\n"
                  "scan:\n    ENTER 0\n    LEAVE\n    RET 1\n"
                  "user:\n    ENTER 0\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n"),
              kResultEnded);
    // No widget class sets the focus handler, so the program parks the function in global 0 and
    // the test copies it into slot 2, the slot the focus-in row names.
    ASSERT_EQ(ValueCopy(&gHooks.widgetHandlers[2], Global(0)), 0);
    // Id 42 is delivered with qty, id 7 names no widget, the BCR scan is delivered after one
    // fetch, group 1 event 4 has no handler, and the user event exits.
    for (zivov::QueuedEvent e :
         std::vector<zivov::QueuedEvent>{{8, 1, 42}, {8, 1, 7}, {5, 1, 0}, {1, 4, 0}, {999, 999, 0}})
        zivov::PostEvent(e.msgId, e.evId, e.subParam);
    // Returns 0 once the user event has exited the loop.
    EXPECT_EQ(DeliverEvents(false), 0);
    EXPECT_EQ(Text(Global(0)), "qty") << "the widget's name is the argument";
    EXPECT_EQ(gHooks.focusIns, std::vector<int>{42});
    EXPECT_EQ(gHooks.scans, 1) << "the scanned data is fetched before the handler";
    EXPECT_EQ(gHooks.traceBegins, 1);
    // Each trace line ends with one of two markers: circle after an event that was delivered,
    // cross after one that reached no handler.
    const std::string circle = "\x81\x9B\r\n", cross = "\x81\x7E\r\n";
    EXPECT_EQ(gHooks.trace, "EVENT:[msg_id]8 [ev_id]1 [sub_param]42" + circle + // delivered
                                "EVENT:[msg_id]8 [ev_id]1 [sub_param]7" +       // no such widget
                                cross + "EVENT:[msg_id]5 [ev_id]1 [sub_param]0" + circle +
                                "EVENT:[msg_id]1 [ev_id]4 [sub_param]0" + cross + // no handler set
                                "EVENT:[msg_id]999 [ev_id]999 [sub_param]0" + circle);

    // Throw finds a widget by the text sender.
    EXPECT_EQ(
        Run("    PUSHSTR \"qty\"\n    SETS Event.sender\n    PUSHSTR \"onFocusOut\"\n    PUSHSTR \"Widget\"\n"
            "    CALLS2 Event.Throw\n    RET 0\n"),
        kResultEnded);
    // The text sender qty maps to 42 through senderByName, so onFocusOut posts group 8, event 2,
    // id 42.
    EXPECT_EQ(zivov::QueuedEvents(), (std::vector<zivov::QueuedEvent>{{8, 2, 42}}));
    // Restores the trace, the terminal table and the handler slot, because gHooks and the
    // installed table outlive this test.
    InstallEventTrace({});
    ASSERT_EQ(InstallClassTable(TerminalClassTable()), nullptr);
    gHooks.widgetHandlers[2] = Value{};
}

} // namespace
