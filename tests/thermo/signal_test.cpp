// SPDX-License-Identifier: GPL-3.0-or-later
#include "Thermo.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korlin::thermo;

// Each case is checked both ways. On a falling scale, 8 mA on 4–20 is 25 % of the span, so 100 +
// 0.25 × (0 − 100) = 75. In the overrange case, 3.8 mA on a 0–16 scale gives (3.8 − 4)/16 × 16 =
// −0.2; slightly out-of-span signals are still converted.
TEST(UnifiedSignals, ScaleBothWaysIncludingAFallingScale)
{
    struct Case {
        Signal s;
        double mA, lo, hi, value;
    };
    const Case cases[] = {
        {Signal::mA4to20, 4, 0, 100, 0},       {Signal::mA4to20, 12, 0, 100, 50},
        {Signal::mA4to20, 20, -50, 150, 150},  {Signal::mA4to20, 8, 100, 0, 75}, // falling scale
        {Signal::mA0to5, 0, 0, 600, 0},        {Signal::mA0to5, 2.5, 0, 600, 300},
        {Signal::mA0to5, 5.1, 0, 500, 510},    {Signal::mA4to20, 3.8, 0, 16, -0.2}, // overrange
    };
    for (const Case& c : cases) {
        const Conversion v = valueOfSignal(c.s, c.mA, c.lo, c.hi);
        ASSERT_TRUE(v.ok) << v.error;
        EXPECT_NEAR(v.value, c.value, 1e-9) << c.mA << " mA";
        const Conversion back = signalOfValue(c.s, c.value, c.lo, c.hi);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_NEAR(back.value, c.mA, 1e-9) << c.value;
    }
}

// 0–5 mA refuses −0.1 and 5.2 mA. A value of 200 on 0–100 maps to 4 + 2 × 16 = 36 mA and is
// refused. Equal limits, NaN and infinity are refused.
TEST(UnifiedSignals, OutsideTheSpanOrABadScaleIsRefused)
{
    EXPECT_EQ(valueOfSignal(Signal::mA4to20, 2, 0, 100).error,
              "Сигнал 2 мА вне диапазона 4–20 мА: допустимо от 3,8 до 20,5 мА.");
    EXPECT_FALSE(valueOfSignal(Signal::mA0to5, -0.1, 0, 100).ok);
    EXPECT_FALSE(valueOfSignal(Signal::mA0to5, 5.2, 0, 100).ok);
    EXPECT_EQ(signalOfValue(Signal::mA4to20, 200, 0, 100).error,
              "Значение 200 вне шкалы от 0 до 100: сигнал 36 мА, допустимо от 3,8 до 20,5 мА.");
    EXPECT_EQ(valueOfSignal(Signal::mA4to20, 12, 5, 5).error, "Пределы шкалы совпадают: 5.");
    EXPECT_FALSE(valueOfSignal(Signal::mA4to20, NAN, 0, 100).ok);
    EXPECT_FALSE(signalOfValue(Signal::mA4to20, 1, 0, INFINITY).ok);
}
