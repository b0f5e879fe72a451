// SPDX-License-Identifier: GPL-3.0-or-later
// Setpoints: the comparison in extended precision, the check on a window, and
// the commands of the dialog tab and the group box.
#include "Setpoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korlin {
namespace {

// Checks the setpoint comparison in two forms, a floating product and an integer emulation, which
// must give the same answer for every word. It then checks the per-window check that colours and
// counts a trip, and the commands that apply, switch, clear and erase setpoints. A word trips when
// its scaled value is at or below the lower limit or at or above the upper one, and classes
// outside 1..4 never trip. The command tests drive one SetpointState and SetpointRange through
// successive calls and check both the outcome and what each call left changed.
TEST(SetpointCompare, TheSpecifiedCases)
{
    // The class sets the scale: w 200 in class 2 is 20.0, so it trips on the lower limit, while w
    // 1000 in class 1 is 1000 * 0.001, which in extended precision stays under 1 and does not
    // reach the upper limit. Equal limits, 0/0 among them, catch every value, since each value is
    // at or below them or at or above them.
    const struct {
        const char* what;
        int32_t cls;
        int16_t w;
        float lo, hi;
        bool trips;
    } rows[] = {
        {"class 2, 20/30, w 200: exactly 20", 2, 200, 20, 30, true},
        {"class 2, 20/30, w 250", 2, 250, 20, 30, false},
        {"class 2, 20/30, w 300: exactly 30", 2, 300, 20, 30, true},
        {"class 2, 20/30, w 199", 2, 199, 20, 30, true},
        {"class 1, 0/1, w 1000: just below 1", 1, 1000, 0, 1, false},
        {"class 1, 0/1, w 999", 1, 999, 0, 1, false},
        {"class 1, 0/1, w 0", 1, 0, 0, 1, true},
        {"class 3, 0/1, w 1001", 3, 1001, 0, 1, true},
        {"class 4, -1/1, w -100: -1 in extended", 4, -100, -1, 1, true},
        {"class 4, -1/1, w -99", 4, -99, -1, 1, false},
        {"limits 5/5, w 50", 2, 50, 5, 5, true},
        {"limits 5/5, w 1", 2, 1, 5, 5, true},
        {"class 5 never", 5, 100, 20, 30, false},
        {"class 0 never", 0, 100, 20, 30, false},
        {"no limits (0/0): every value", 2, 1, 0, 0, true},
        // A limit typed as 1e300 is infinite in single precision.
        {"max +inf never trips above", 2, 250, 20, toSingle(1e300), false},
        {"min +inf: every value is below", 2, 250, toSingle(1e300), toSingle(1e300), true},
        {"min -inf never trips below", 2, -250, toSingle(-1e300), 30, false},
        {"max -inf: every value is above", 2, -250, toSingle(-1e300), toSingle(-1e300), true},
    };
    for (const auto& r : rows) {
        // Both forms must agree on every row.
        EXPECT_EQ(setpointTrips(r.cls, r.w, r.lo, r.hi), r.trips) << r.what;
        EXPECT_EQ(setpointTripsEmulated(r.cls, r.w, r.lo, r.hi), r.trips) << r.what;
    }
}

TEST(SetpointCompare, LimitsNarrowToSingleAsIeeeDoes)
{
    // toSingle narrows as IEEE rounding does: magnitudes past the float range become infinities of
    // the same sign, while the largest float stays finite.
    EXPECT_EQ(toSingle(2.5), 2.5f);
    EXPECT_TRUE(std::isinf(toSingle(1e300)) && toSingle(1e300) > 0);
    EXPECT_TRUE(std::isinf(toSingle(-1e39)) && toSingle(-1e39) < 0);
    EXPECT_EQ(toSingle(3.4028235e38), std::numeric_limits<float>::max());
}

// The integer emulation answers as the x87 extended product does, for every
// word of every class against limits at and around the products.
TEST(SetpointCompare, TheEmulationMatchesTheExtendedProductEverywhere)
{
    // The limits mix values with no exact binary form (0.1, 0.3, 0.001) with values such as 32.767
    // that w 32767 reaches exactly in class 1, where the rounding of the product decides a trip.
    const float limits[] = {0.0f, 1.0f, 20.0f, 30.0f, 0.1f, 0.3f, 0.7f, -5.0f, 100.5f, 0.001f, -0.01f, 32.767f, -32.768f,
                            327.67f, 3276.7f, 5.0f, 12.345f};
    // That is 4 * 65531 * 17 words and limits, about 4.5 million comparisons; ASSERT stops at the
    // first mismatch instead of reporting each one.
    for (int32_t cls = 1; cls <= 4; ++cls)
        for (int w = -32763; w <= 32767; ++w)
            for (float lo : limits) {
                const float hi = lo + 1.0f;
                ASSERT_EQ(setpointTripsEmulated(cls, int16_t(w), lo, hi), setpointTrips(cls, int16_t(w), lo, hi))
                    << "class " << cls << " w " << w << " limits " << lo << "/" << hi;
            }
}

// Channel 5 has an active 20/30 setpoint with checking on, and its window already shows its value;
// SetUp restores this before each test.
struct CheckCase : ::testing::Test {
    SetpointState s;
    ChannelView v;
    SetpointEffects fx;
    void SetUp() override
    {
        s.UstEnabled = true;
        s.UstOn[5] = 1;
        s.UstMinArr[5] = 20;
        s.UstMaxArr[5] = 30;
        v.text = "5  25   C";
    }
};

TEST_F(CheckCase, ATripColoursCountsAndAppendsTheCount)
{
    // 19.9 (w 199 in class 2) is below 20: the text turns red and the count 1 is appended after
    // five spaces.
    setpointCheck(5, 2, 19.9, 199, s, v, fx);
    EXPECT_EQ(v.text, "5  25   C     1");
    EXPECT_EQ(v.textColour, WindowColour::of(colour::Red));
    EXPECT_TRUE(fx.AlarmNow);
    EXPECT_TRUE(fx.editUstawkiYellow);
    EXPECT_EQ(s.UstTotal, 1);
    EXPECT_EQ(s.UstCount[5], 1);
    // Within the limits: no colour, but the count stays on the text.
    ChannelView again{"5  25   C", WindowColour::Standard(), WindowColour::Standard()};
    SetpointEffects fx2;
    // Inside the limits the window keeps standard colours but still shows the count of earlier
    // trips, and the setpoint edit is still marked yellow.
    setpointCheck(5, 2, 25, 250, s, again, fx2);
    EXPECT_EQ(again.text, "5  25   C     1");
    EXPECT_EQ(again.textColour, WindowColour::Standard());
    EXPECT_FALSE(fx2.AlarmNow);
    EXPECT_TRUE(fx2.editUstawkiYellow);
}

TEST_F(CheckCase, NothingHappensWhenOffOrInactiveOrDryContact)
{
    // Each pass calls SetUp again and removes one condition: checking off, setpoint inactive, or
    // class 5. Value 0 with w 0 would trip a 20/30 setpoint in class 2, so an unchanged window
    // shows that the check was skipped.
    for (int k = 0; k < 3; ++k) {
        SetUp();
        if (k == 0)
            s.UstEnabled = false;
        if (k == 1)
            s.UstOn[5] = 0;
        setpointCheck(5, k == 2 ? 5 : 2, 0, 0, s, v, fx);
        EXPECT_EQ(v.text, "5  25   C") << k;
        EXPECT_FALSE(fx.AlarmNow) << k;
        EXPECT_EQ(s.UstTotal, 0) << k;
    }
}

// ---- commands ------------------------------------------------------------------------

TEST(SetpointCommands, ApplyMarksTheRangeWithItsLimits)
{
    // The texts are min, max, first channel and last channel. A comma is read as a decimal point,
    // the range may run past the 216 windows up to 864 and is cut there, and a reversed range
    // marks nothing yet still counts as applied.
    const struct {
        const char* what;
        SetpointTexts texts;
        ApplyOutcome::Status status;
        int firstMarked, lastMarked;
    } rows[] = {
        {"5 and 5 accepted", {"5", "5", "1", "108"}, ApplyOutcome::Applied, 1, 108},
        {"range across both pages", {"2,5", "30", "100", "120"}, ApplyOutcome::Applied, 100, 120},
        {"range past the windows", {"1", "50", "200", "300"}, ApplyOutcome::Applied, 200, 300},
        {"range past 864 is cut", {"1", "50", "860", "900"}, ApplyOutcome::Applied, 860, 864},
        {"from above to: nothing marked", {"1", "50", "120", "100"}, ApplyOutcome::Applied, 0, -1},
    };
    for (const auto& r : rows) {
        SetpointState s;
        s.UstOn[150] = 1;
        s.UstOn[500] = 1; // marks past 216 stay
        SetpointRange range;
        const ApplyOutcome out = applySetpoints(s, range, r.texts);
        EXPECT_EQ(out.status, r.status) << r.what;
        EXPECT_TRUE(out.limitTextsShown) << r.what;
        // Applying clears the marks of 1..216 before marking the range, which is why 150 loses its
        // mark while 500 keeps it.
        for (int ch = 1; ch <= 864; ++ch) {
            const bool marked = (ch >= r.firstMarked && ch <= r.lastMarked) || (ch == 500);
            ASSERT_EQ(s.UstOn[size_t(ch)], marked ? 1 : 0) << r.what << " channel " << ch;
        }
        if (r.firstMarked > 0) {
            // std::stof does not accept the comma, so the expected limit is parsed here from the
            // dot form.
            EXPECT_EQ(s.UstMinArr[size_t(r.firstMarked)], std::stof(r.texts.min == "2,5" ? "2.5" : r.texts.min));
            EXPECT_EQ(range.KanMin, r.firstMarked);
        }
        EXPECT_FALSE(s.UstEnabled) << r.what; // applying does not switch checking on
    }
}

TEST(SetpointCommands, ApplyRefusesWhatIsNotANumberOrMinAboveMax)
{
    SetpointState s;
    s.UstOn[3] = 1;
    SetpointRange range;
    const SetpointRange before = range;
    // The limits are checked before anything changes: min 10 above max 5 is refused, and the marks
    // and the range stay as they were.
    ApplyOutcome out = applySetpoints(s, range, {"10", "5", "1", "108"});
    EXPECT_EQ(out.status, ApplyOutcome::MinAboveMax);
    EXPECT_EQ(out.boxText, "Ошибка определения значений уставок!!!");
    EXPECT_EQ(out.boxCaption, "!");
    EXPECT_FALSE(out.limitTextsShown);
    EXPECT_EQ(s.UstOn[3], 1); // nothing changes
    EXPECT_EQ(range.KanMax, before.KanMax);

    // A bad limit text names its field in the box text.
    out = applySetpoints(s, range, {"1", "abc", "1", "108"});
    EXPECT_EQ(out.status, ApplyOutcome::NotANumber);
    EXPECT_NE(out.boxText.find("«Максимальное значение.»"), std::string::npos);
    EXPECT_EQ(s.UstOn[3], 1);
    // A bad channel text: the steps before it are done (limits shown, marks of 1..216 cleared).
    out = applySetpoints(s, range, {"1", "50", "x", "108"});
    EXPECT_EQ(out.status, ApplyOutcome::NotANumber);
    EXPECT_NE(out.boxText.find("«Каналы от»"), std::string::npos);
    EXPECT_TRUE(out.limitTextsShown);
    EXPECT_EQ(s.UstOn[3], 0);
    // The range keeps its old limits when the channel text fails.
    EXPECT_EQ(range.UstMax, before.UstMax);
}

TEST(SetpointCommands, ClearSwitchAndErase)
{
    SetpointState s;
    SetpointRange range;
    // Switching on needs a stored setpoint; with none it reports NoLimits and leaves checking off.
    EXPECT_EQ(switchSetpoints(s), SwitchOutcome::NoLimits);
    EXPECT_FALSE(s.UstEnabled);
    applySetpoints(s, range, {"20", "30", "1", "216"});
    EXPECT_EQ(switchSetpoints(s), SwitchOutcome::SwitchedOn);
    clearSetpoints(s); // "Обнулить уставки." with checking on
    EXPECT_FALSE(s.UstEnabled);
    // Clearing switches checking off and drops the marks of 1..108 only; the marks from 109 on
    // survive, so the next switch still finds limits and turns checking on, and the one after
    // turns it off.
    EXPECT_EQ(s.UstOn[108], 0);
    EXPECT_EQ(s.UstOn[109], 1);
    EXPECT_EQ(switchSetpoints(s), SwitchOutcome::SwitchedOn); // limits still stored
    EXPECT_EQ(switchSetpoints(s), SwitchOutcome::SwitchedOff);

    // Erasing zeroes both totals and the per-channel counts up to channel 180; 181..216 keep
    // theirs.
    for (int ch = 1; ch <= 216; ++ch)
        s.UstCount[size_t(ch)] = ch;
    s.UstTotal = 99;
    s.KanErrCount = 7;
    eraseSetpointCounters(s);
    EXPECT_EQ(s.UstTotal, 0);
    EXPECT_EQ(s.KanErrCount, 0);
    EXPECT_EQ(s.UstCount[180], 0);
    EXPECT_EQ(s.UstCount[181], 181);
    EXPECT_EQ(s.UstCount[216], 216);
}

} // namespace
} // namespace korlin
