// What a front end is told of the indicators: the pattern, colour and buzzer settings a program gave,
// an "off" for the pattern every Stop sends, nothing for a call the terminal refused.
#include "platform/emulator.h"
#include "platform/emulator_indicators.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IndicatorSignals, EachAcceptedPatternIsToldOnceAsData) {
    zivov::TempTerminal terminal;
    std::vector<zivov::IndicatorSignal> told;
    zivov::SetIndicatorSink([&](const zivov::IndicatorSignal& s) { told.push_back(s); });
    EXPECT_EQ(qxLed(2, 5, 3, 4, 2), 0);
    EXPECT_EQ(qxLed(0, 1, 0, 1, 1), 0);   // Stop
    EXPECT_NE(qxLed(2, 5, 3, 4, 9), 0);   // no colour 9: refused, nothing told
    EXPECT_NE(qxVibration(7, 1, 1, 1), 0); // a synchronization the terminal has not
    EXPECT_EQ(qxVolume(6, 1), 0);
    EXPECT_EQ(qxBuzzer(2, 2, 1, 3, 4), 0);
    EXPECT_EQ(qxVibration(1, 3, 2, 1), 0);
    zivov::SetIndicatorSink({});
    EXPECT_EQ(qxLed(2, 1, 1, 1, 1), 0); // nobody listens: nothing breaks

    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[0].device, "led");
    EXPECT_TRUE(told[0].on);
    EXPECT_EQ(told[0].colour, "red");
    EXPECT_EQ((std::vector<int>{told[0].onTime, told[0].offTime, told[0].loopCount}), (std::vector<int>{5, 3, 4}));
    EXPECT_EQ(told[1].device, "led");
    EXPECT_FALSE(told[1].on) << "the pattern Stop sends switches the LED off";
    EXPECT_EQ(told[2].device, "buzzer");
    EXPECT_TRUE(told[2].on);
    EXPECT_EQ(told[2].pitch, 4);
    EXPECT_EQ(told[2].volume, 6);
    EXPECT_TRUE(told[2].muted);
    EXPECT_EQ(told[3].device, "vibration");
    EXPECT_EQ(told[3].onTime, 3);
}

} // namespace
