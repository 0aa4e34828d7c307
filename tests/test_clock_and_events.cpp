// The emulated terminal's clock, timers, event queue and input waits, through the qx calls and the
// control surface.
#include "platform/emulator.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Thrown from the power-off handler so that a power-off unwinds out of the qx call and the test
// can catch it.
struct PoweredOff : std::runtime_error {
    PoweredOff() : std::runtime_error("the terminal powered off") {}
};

class TerminalTime : public ::testing::Test {
  protected:
    void SetUp() override { Use(zivov::ClockKind::Virtual); }
    // Clears the input source, the power-off handler and the configuration so hooks set by one
    // test do not reach the next.
    void TearDown() override {
        zivov::SetInputSource({});
        zivov::SetPowerOffHandler({});
        zivov::Configure(zivov::Config{});
    }
    // Each call starts from a fresh Config, so any setting not given here returns to its default.
    static void Use(zivov::ClockKind clock, std::optional<zivov::DateTime> date = std::nullopt) {
        zivov::Config config;
        config.clock = clock;
        config.startDate = date;
        zivov::Configure(config);
    }
    // Takes one event, waiting for it.
    static zivov::QueuedEvent Take() {
        // Starts at -1 so the check below proves the call wrote 0 into it; a first argument of 0
        // waits, while 1 answers at once, as later calls show.
        int32_t reserved = -1;
        zivov::QueuedEvent e;
        EXPECT_EQ(qxEventGet(0, &reserved, &e.msgId, &e.evId, &e.subParam), 0);
        EXPECT_EQ(reserved, 0);
        return e;
    }
};

TEST_F(TerminalTime, VirtualTimersFireInOrderOfTimeThenNumber) {
    // Number, interval in milliseconds, then repeat: timer 1 with 0 fires once at 200, while
    // timers 2 and 3 with 1 fire again after every interval.
    ASSERT_EQ(qxTimerSet(2, 300, 1), 0);
    ASSERT_EQ(qxTimerSet(1, 200, 0), 0);
    ASSERT_EQ(qxTimerSet(3, 600, 1), 0);
    // 200: timer 1 (once); 300: 2; 600: 2 and 3 at once, the lower number first; 900: 2.
    const std::pair<int64_t, int> expected[] = {{200, 1}, {300, 2}, {600, 2}, {600, 3}, {900, 2}};
    for (const auto& [time, number] : expected) {
        EXPECT_EQ(Take(), (zivov::QueuedEvent{1, 1, number}));
        EXPECT_EQ(zivov::TerminalTimeMs(), time);
    }
    // Timer 1 ran once and is gone; the repeating ones stay until killed.
    EXPECT_EQ(zivov::RunningTimers(), (std::vector<int>{2, 3}));
    EXPECT_EQ(qxTimerKill(2), 0);
    EXPECT_EQ(qxTimerKill(3), 0);
    EXPECT_TRUE(zivov::RunningTimers().empty());
    // Timer numbers 0 and 33 and intervals of zero or less are refused; qxTimerKill checks the
    // number in the same way, here with 40.
    for (auto [number, interval] : std::vector<std::pair<int, int>>{{0, 10}, {33, 10}, {1, 0}, {1, -5}})
        EXPECT_EQ(qxTimerSet(number, interval, 1), QX_ERR_ARG_RANGE) << number << " " << interval;
    EXPECT_EQ(qxTimerKill(40), QX_ERR_ARG_RANGE);
}

TEST_F(TerminalTime, ATimerHasAtMostOneExpiryQueued) {
    ASSERT_EQ(qxTimerSet(5, 10, 1), 0);
    EXPECT_EQ(qxWait(10, 0), 0); // one second: a hundred expiries, one event
    EXPECT_EQ(zivov::TerminalTimeMs(), 1000);
    EXPECT_EQ(zivov::QueuedEvents(), (std::vector<zivov::QueuedEvent>{{1, 1, 5}}));
    EXPECT_EQ(qxEventCount(), 1);
    Take();
    EXPECT_EQ(zivov::TerminalTimeMs(), 1000) << "taking a queued event lets no time pass";
    // The queue is empty now, so this take waits for the next expiry, 10 ms later at 1010.
    EXPECT_EQ(Take(), (zivov::QueuedEvent{1, 1, 5}));
    EXPECT_EQ(zivov::TerminalTimeMs(), 1010);
}

TEST_F(TerminalTime, ModesKeepEventsOutOfTheQueue) {
    // Mode 1 is the default for message 1, event 1; setting 0 for sub-parameter 2 drops posts of
    // (1,1,2) but still queues (1,1,3).
    EXPECT_EQ(qxGetEventMode(1, 1), 1);
    ASSERT_EQ(qxSetEventMode(0, 1, 1, 2), 0);
    EXPECT_EQ(qxGetEventMode(1, 1), 0);
    EXPECT_EQ(qxEventPost(1, 1, 2), 0);
    EXPECT_EQ(qxEventPost(1, 1, 3), 0);
    EXPECT_EQ(zivov::QueuedEvents(), (std::vector<zivov::QueuedEvent>{{1, 1, 3}}));
    ASSERT_EQ(qxSetEventMode(1, 1, 1, 2), 0);
    EXPECT_EQ(qxGetEventMode(1, 1), 1);
    // Back in mode 1, PostEvent answers true because the event is queued.
    EXPECT_TRUE(zivov::PostEvent(1, 1, 2));

    int32_t a = 0, b = 0, c = 0;
    // Two events are queued, (1,1,3) then (1,1,2), so two gets with 1 succeed and a third finds
    // nothing.
    EXPECT_EQ(qxEventGet(1, nullptr, &a, &b, &c), 0);
    EXPECT_EQ(qxEventGet(1, nullptr, &a, &b, &c), 0);
    EXPECT_EQ(qxEventGet(1, nullptr, &a, &b, &c), QX_ERR_NO_EVENT) << "without waiting";
    // A null reserved pointer is accepted above, but a null message-id pointer is a range error.
    EXPECT_EQ(qxEventGet(1, nullptr, nullptr, &b, &c), QX_ERR_ARG_RANGE);

    // The queue is bounded: the newest are lost, and a post says so.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(qxEventPost(999, 999, i), 0);
    // The queue was emptied above, so 256 posts fill it exactly, and the 257th is refused while
    // the count stays 256.
    EXPECT_EQ(qxEventPost(999, 999, 256), QX_ERR_QUEUE_FULL);
    EXPECT_EQ(qxEventCount(), 256);
}

// The input source is asked whenever the terminal would wait: Stepped means it changed something
// and the wait goes on, Exhausted means nothing more can arrive. Step 0 passes 2000 ms, but the
// 1500 ms timer ends the first take there; the second take uses the remaining 500 ms, asks again,
// and step 1 posts the event; a third get meets Exhausted and powers off.
TEST_F(TerminalTime, AWaitTakesStepsAndPowersOffWhenNothingCanCome) {
    // The source: a wait of 2 s, then an event; then nothing.
    std::vector<std::string> asked;
    int step = 0;
    zivov::SetInputSource([&](const zivov::WaitRequest& request, std::optional<int64_t>) {
        asked.push_back(zivov::Describe(request));
        switch (step++) {
        case 0: zivov::PassTime(2000); return zivov::SourceAnswer::Stepped;
        case 1: zivov::PostEvent(999, 999, 1); return zivov::SourceAnswer::Stepped;
        default: return zivov::SourceAnswer::Exhausted;
        }
    });
    int poweredOff = 0;
    // Counts calls and throws, so the test can see the terminal power off exactly once.
    zivov::SetPowerOffHandler([&](int) {
        ++poweredOff;
        throw PoweredOff();
    });
    ASSERT_EQ(qxTimerSet(1, 1500, 0), 0);
    EXPECT_EQ(Take(), (zivov::QueuedEvent{1, 1, 1})) << "the timer fires during the wait step";
    EXPECT_EQ(zivov::TerminalTimeMs(), 1500);
    EXPECT_EQ(Take(), (zivov::QueuedEvent{999, 999, 1})) << "after the rest of the wait";
    EXPECT_EQ(zivov::TerminalTimeMs(), 2000);
    EXPECT_EQ(asked, (std::vector<std::string>{"an event", "an event"}));
    int32_t a = 0, b = 0, c = 0;
    EXPECT_THROW(qxEventGet(0, nullptr, &a, &b, &c), PoweredOff);
    EXPECT_EQ(poweredOff, 1);
    EXPECT_EQ(zivov::SessionEndReason(), "the program waits for an event that can no longer come");

    // Without a power-off handler the wait gives up and the call fails.
    zivov::SetPowerOffHandler({});
    // The source still answers Exhausted; with no handler installed, the get returns instead of
    // powering off.
    EXPECT_EQ(qxEventGet(0, nullptr, &a, &b, &c), QX_ERR_NO_EVENT);
}

// With a 1000 ms limit and a 600 ms repeating timer, the first expiry at 600 is taken, but the
// next, at 1200, lies past the limit, so the wait powers off with the clock at 1000.
TEST_F(TerminalTime, ATimeLimitPowersOffAWaitThatWouldPassIt) {
    zivov::Config config;
    config.clock = zivov::ClockKind::Virtual;
    config.timeLimitMs = 1000;
    zivov::Configure(config);
    zivov::SetPowerOffHandler([](int) { throw PoweredOff(); });
    ASSERT_EQ(qxTimerSet(1, 600, 1), 0);
    EXPECT_EQ(Take(), (zivov::QueuedEvent{1, 1, 1}));
    int32_t a = 0, b = 0, c = 0;
    EXPECT_THROW(qxEventGet(0, nullptr, &a, &b, &c), PoweredOff);
    EXPECT_EQ(zivov::TerminalTimeMs(), 1000);
    EXPECT_EQ(zivov::SessionEndReason(), "the terminal time limit was reached");
}

// An OK box returns without asking the source; a question with style 264 asks it, and the first
// question is answered yes, while the second, left unanswered once the source is exhausted, gets
// no.
TEST_F(TerminalTime, QuestionsWaitForTheirAnswerOrTakeTheSafeOne) {
    zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
    std::vector<size_t> shownWhenAsked;
    bool answer = true;
    zivov::SetInputSource([&](const zivov::WaitRequest& request, std::optional<int64_t>) {
        EXPECT_EQ(request.kind, zivov::WaitKind::Question);
        // Box count at the moment of asking, compared below with the position of each question
        // among the three boxes.
        shownWhenAsked.push_back(zivov::MessageBoxes().size());
        if (!answer) return zivov::SourceAnswer::Exhausted;
        zivov::AnswerQuestion(QX_MB_ANSWER_YES);
        answer = false;
        return zivov::SourceAnswer::Stepped;
    });
    EXPECT_EQ(qxMessageBox("plain", QX_MB_OK), QX_MB_ANSWER_OK) << "an OK box asks for nothing";
    EXPECT_EQ(qxMessageBox("delete?", 264), QX_MB_ANSWER_YES);
    EXPECT_EQ(qxMessageBox("again?", 264), QX_MB_ANSWER_NO);
    EXPECT_EQ(shownWhenAsked, (std::vector<size_t>{2, 3})) << "each question is shown before it waits";
    // scripted marks the box that a source answered; the one that fell back to no is not marked.
    EXPECT_TRUE(zivov::MessageBoxes()[1].scripted);
    EXPECT_FALSE(zivov::MessageBoxes()[2].scripted);
    zivov::SetMessageBoxSink({});
}

// qxWait(50, -1) waits up to 50 × 100 ms = 5000 ms and takes keys, which is the limit the source
// is given; the first step passes 300 ms and the second presses key 13, ending the wait at 300
// with that key.
TEST_F(TerminalTime, WaitsAndKeys) {
    int asked = 0;
    zivov::SetInputSource([&](const zivov::WaitRequest& request, std::optional<int64_t> limit) {
        EXPECT_TRUE(request.keys);
        EXPECT_EQ(limit, std::optional<int64_t>(5000)) << "the wait's end";
        if (asked++ == 0) {
            zivov::PassTime(300);
            return zivov::SourceAnswer::Stepped;
        }
        zivov::PressKey(13);
        return zivov::SourceAnswer::Stepped;
    });
    EXPECT_EQ(qxWait(50, -1), 13) << "a key ends a wait that takes keys";
    EXPECT_EQ(zivov::TerminalTimeMs(), 300);
    zivov::SetInputSource({});
    // With no source the wait simply passes: 3 × 100 ms takes the clock from 300 to 600.
    EXPECT_EQ(qxWait(3, 0), 0);
    EXPECT_EQ(zivov::TerminalTimeMs(), 600);
    // A negative duration is refused.
    EXPECT_EQ(qxWait(-1, 0), QX_ERR_ARG_RANGE);
    // A key pressed while the program waits for events is a key event.
    zivov::PressKey(24);
    int32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(qxEventGet(1, nullptr, &a, &b, &c), 0);
    // A key arrives as message 2, event 1, with the key code as the sub-parameter.
    EXPECT_EQ((zivov::QueuedEvent{a, b, c}), (zivov::QueuedEvent{2, 1, 24}));
}

TEST_F(TerminalTime, TheRealClockSleepsThroughWaits) {
    Use(zivov::ClockKind::Real);
    // Real ticks are wall-clock milliseconds, so one 100 ms wait unit must take at least 100 of
    // them.
    uint32_t before = qxGetTickCount();
    EXPECT_EQ(qxWait(1, 0), 0);
    EXPECT_GE(qxGetTickCount() - before, 100u);
}

TEST_F(TerminalTime, TheCalendarStartsAtItsDateAndCanBeSet) {
    Use(zivov::ClockKind::Virtual, zivov::ParseDateTime("2026-12-12 09:00:00"));
    QxDate date{};
    QxTime time{};
    // 36005 units of 100 ms are 3,600,500 ms, taking 09:00:00 to 10:00:00.500.
    ASSERT_EQ(qxWait(36005, 0), 0); // an hour and half a second
    ASSERT_EQ(qxGetDate(&date), 0);
    ASSERT_EQ(qxGetTime(&time), 0);
    EXPECT_EQ(date.year, 2026);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.day, 12);
    EXPECT_EQ(date.weekday, 6) << "a Saturday";
    EXPECT_EQ(time.hour, 10);
    EXPECT_EQ(time.minute, 0);
    EXPECT_EQ(time.second, 0);
    EXPECT_EQ(zivov::TerminalTimestamp(), "2026-12-12 10:00:00.500");

    // 2028 is a leap year, so 29 February is valid, and one second after 23:59:59 rolls over into
    // 1 March.
    QxDate leap{2028, 2, 29, 0, 0};
    QxTime evening{23, 59, 59, 0};
    ASSERT_EQ(qxSetDateTime(&leap, &evening), 0);
    ASSERT_EQ(qxWait(10, 0), 0);
    EXPECT_EQ(zivov::TerminalDate(), (zivov::DateTime{2028, 3, 1, 0, 0, 0}));
    // 3,600,500 ms from before plus 1000 ms for the 10-unit wait; setting the calendar does not
    // reset the millisecond count.
    EXPECT_EQ(zivov::TerminalTimeMs(), 3601500) << "the terminal time runs on undisturbed";

    // 2027 has no 29 February and month 13 does not exist; the years 1969 and 2100 are refused as
    // well.
    QxDate bad[] = {{2027, 2, 29, 0, 0}, {2026, 13, 1, 0, 0}, {1969, 12, 31, 0, 0}, {2100, 1, 1, 0, 0}};
    for (const QxDate& d : bad)
        EXPECT_EQ(qxSetDateTime(&d, &evening), QX_ERR_ARG_RANGE) << d.year << "-" << int(d.month);
    QxTime late{24, 0, 0, 0};
    EXPECT_EQ(qxSetDateTime(&leap, &late), QX_ERR_ARG_RANGE);
    // A null date pointer is refused too.
    EXPECT_EQ(qxSetDateTime(nullptr, &late), QX_ERR_ARG_RANGE);

    // Each of these breaks the full "YYYY-MM-DD HH:MM:SS" form used for the start date above: a
    // date alone, trailing text, 30 February, a one-digit hour, slashes, and the year 2200.
    for (const char* text : {"2026-12-12", "2026-12-12 09:00:00x", "2026-02-30 00:00:00",
                             "2026-12-12 9:00:00", "2026/12/12 09:00:00", "2200-01-01 00:00:00"})
        EXPECT_FALSE(zivov::ParseDateTime(text)) << text;
}

// Returns 0 and fills value for a plain decimal with an optional sign; anything else returns -1,
// including 2147483648, which is one past INT32_MAX, surrounding spaces, hex and a lone sign.
TEST(TextToNumber, DecimalIntegersOnly) {
    struct Case {
        const char* text;
        int result;
        int32_t value;
    };
    const Case cases[] = {
        {"8", 0, 8},           {"-12", 0, -12}, {"+3", 0, 3},   {"2147483647", 0, INT32_MAX},
        {"2147483648", -1, 0}, {"", -1, 0},     {"abc", -1, 0}, {" 1", -1, 0},
        {"1 ", -1, 0},         {"0x10", -1, 0}, {"-", -1, 0}};
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(qxStrToInt(c.text, &value), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
