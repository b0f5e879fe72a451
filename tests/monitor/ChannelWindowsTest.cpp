// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelView.h"
#include "ChannelWindows.h"

#include <gtest/gtest.h>

#include <set>

namespace korlin {
namespace {

// Pins the layout and naming of the monitor windows: where each channel, parameter and service
// window sits, how a channel window's name maps back to its channel, how the colour legend agrees
// with the state-code colour table, and when the period chosen in the cycle box takes effect. Each
// test calls the layout and naming functions directly and shares no state. The expected places are
// fixed numbers, and numbers outside a range are expected to throw std::out_of_range rather than
// be clamped.
TEST(MonitorWindowPlaces, ChannelWindows)
{
    struct Case {
        int channel;
        WindowPlace place;
    };
    // Channels 1..18 fill the first column, 22 apart in the second field, with an extra 15 between
    // 9 and 10 (208 would follow 186, 223 does). Each further 18 channels move the first field on
    // by 110, so 108 lands at 10 + 5 * 110 = 560. Channels 109..216 reuse the places of 1..108.
    const Case cases[] = {
        {1, {10, 10, 105}},   {9, {10, 186, 105}},   {10, {10, 223, 105}}, {18, {10, 399, 105}},
        {19, {120, 10, 105}}, {108, {560, 399, 105}}, {109, {10, 10, 105}}, {127, {120, 10, 105}},
        {216, {560, 399, 105}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(channelWindowPlaceOfChannel(c.channel), c.place) << "R" << c.channel;
    // channelWindowPlace takes a position on one page (1..108), while channelWindowPlaceOfChannel
    // takes any channel 1..216, so 109 is refused by the first and accepted by the second.
    EXPECT_EQ(channelWindowPlace(10), (WindowPlace{10, 223, 105}));
    EXPECT_THROW(channelWindowPlace(0), std::out_of_range);
    EXPECT_THROW(channelWindowPlace(109), std::out_of_range);
    EXPECT_THROW(channelWindowPlaceOfChannel(217), std::out_of_range);
}

TEST(MonitorWindowPlaces, ChannelWindowsOfAPageDoNotOverlap)
{
    // Windows are 105 wide on a 110 step and 21 high on a 22 step, so neighbours keep a five-pixel
    // gap across and a one-pixel gap down; this loop fails if a layout change closes either gap.
    constexpr int kEditHeight = 21;
    for (int a = 1; a <= 108; ++a)
        for (int b = a + 1; b <= 108; ++b) {
            const auto p = channelWindowPlace(a), q = channelWindowPlace(b);
            // Two rectangles are apart when one ends at or before the other starts on either axis,
            // so touching edges still count as apart.
            const bool apart = p.left + p.width <= q.left || q.left + q.width <= p.left
                || p.top + kEditHeight <= q.top || q.top + kEditHeight <= p.top;
            EXPECT_TRUE(apart) << a << " and " << b;
        }
}

TEST(MonitorWindowPlaces, ParameterAndServiceWindows)
{
    // Parameter windows stand 27 to a column, 20 apart: 27 lands at 110 + 26 * 20 = 630, 28 starts
    // the next column 79 further on, and 271 starts the eleventh column at 50 + 10 * 79 = 840,
    // which holds only 26 windows, so 296 is the last.
    EXPECT_EQ(parameterWindowPlace(1), (WindowPlace{50, 110, 75}));
    EXPECT_EQ(parameterWindowPlace(27), (WindowPlace{50, 630, 75}));
    EXPECT_EQ(parameterWindowPlace(28), (WindowPlace{129, 110, 75}));
    EXPECT_EQ(parameterWindowPlace(271), (WindowPlace{840, 110, 75}));
    EXPECT_EQ(parameterWindowPlace(296), (WindowPlace{840, 610, 75}));
    EXPECT_THROW(parameterWindowPlace(297), std::out_of_range);

    // Service windows stand 10 to a column, 20 apart, with columns 110 apart: 80 is the last of
    // the eighth column, at 25 + 7 * 110 = 795.
    EXPECT_EQ(serviceWindowPlace(1), (WindowPlace{25, 10, 105}));
    EXPECT_EQ(serviceWindowPlace(10), (WindowPlace{25, 190, 105}));
    EXPECT_EQ(serviceWindowPlace(11), (WindowPlace{135, 10, 105}));
    EXPECT_EQ(serviceWindowPlace(80), (WindowPlace{795, 190, 105}));
    EXPECT_THROW(serviceWindowPlace(81), std::out_of_range);
}

TEST(MonitorWindowNames, NamesAndSelectedChannel)
{
    EXPECT_EQ(channelWindowName(7), "R7");
    EXPECT_EQ(parameterWindowName(296), "S296");
    EXPECT_EQ(serviceWindowName(1), "Sl1");

    struct Case {
        const char* name;
        std::optional<int> channel;
    };
    // Only R followed by digits that name 1..216 gives a channel: leading zeros are accepted,
    // while an empty number, a sign, trailing letters, 0, 217, 1000 and the parameter and service
    // prefixes all give none.
    const Case cases[] = {
        {"R7", 7},   {"R216", 216}, {"R109", 109},        {"R007", 7},          {"R0", std::nullopt},
        {"R217", std::nullopt},     {"R", std::nullopt},   {"R1000", std::nullopt}, {"S7", std::nullopt},
        {"Sl7", std::nullopt},      {"R1a", std::nullopt}, {"R-1", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(channelOfWindowName(c.name), c.channel) << c.name;
}

TEST(MonitorColourLegend, LegendMatchesTheStateCodes)
{
    std::set<int> coded;
    int lastLeft = -1;
    // The legend must run left to right, use each state code once, and show the background and
    // hint that the state-code table gives that code.
    for (const LegendEntry& e : kColourLegend) {
        EXPECT_GT(e.left, lastLeft);
        lastLeft = e.left;
        const auto& s = kStateCodeColours[size_t(e.stateCode)];
        ASSERT_TRUE(s.background) << e.label;
        EXPECT_EQ(*s.background, e.colour) << e.label;
        EXPECT_EQ(s.hint, e.hint) << e.label;
        EXPECT_TRUE(coded.insert(e.stateCode).second) << e.label;
    }
    // The other direction: a code among the 16 is in the legend exactly when the table gives it a
    // background.
    for (int code = 0; code < 16; ++code)
        EXPECT_EQ(coded.count(code) == 1, kStateCodeColours[size_t(code)].background.has_value()) << code;
    EXPECT_EQ(kColourLegend[5].label, "Label6");
    // Entry 5 reaches 6 pixels past the left edge of entry 6; this is expected here, so any change
    // to the legend spacing shows up.
    EXPECT_EQ(kColourLegend[5].left + legend::kLabelWidth - kColourLegend[6].left, 6) << "the cream label overlaps";
}

TEST(MonitorCyclePeriod, PeriodChangesOnlyOnMouseRelease)
{
    // The box keeps a position and a period apart: step only moves the position, and mouseReleased
    // turns it into the period at 1000 ms a step, so position 7 gives 7000 ms.
    RabCyclePeriod p;
    EXPECT_EQ(p.position, 6);
    EXPECT_EQ(p.periodMs, 5000) << "the box shows 6 but the timer keeps 5000 ms";
    p.step(+1);
    EXPECT_EQ(p.periodMs, 5000) << "a key press alone changes nothing";
    p.mouseReleased();
    EXPECT_EQ(p.periodMs, 7000);

    // A hundred steps down stop at position 2 (2000 ms); a hundred steps up stop at the top of the
    // range, 50000 ms.
    for (int i = 0; i < 100; ++i)
        p.step(-1);
    p.mouseReleased();
    EXPECT_EQ(p.position, 2);
    EXPECT_EQ(p.periodMs, 2000);
    for (int i = 0; i < 100; ++i)
        p.step(+1);
    p.mouseReleased();
    EXPECT_EQ(p.periodMs, 50000);
    EXPECT_EQ(RabCyclePeriod::kModbusPeriodMs, 5000);
}

} // namespace
} // namespace korlin
