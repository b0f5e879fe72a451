// SPDX-License-Identifier: GPL-3.0-or-later
#include "Thermo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using namespace korlin::thermo;

namespace {

// Characteristics are given as material, W100 = R(100 °C)/R0, and R0 in ohms.
const Rtd kPt100{RtdMaterial::Platinum, 1.3850, 100};
const Rtd k100P{RtdMaterial::Platinum, 1.3910, 100};
const Rtd k50M{RtdMaterial::Copper, 1.4280, 50};
const Rtd kCu100{RtdMaterial::Copper, 1.4260, 100};
const Rtd k100N{RtdMaterial::Nickel, 1.6170, 100};
// The five kinds used by every loop below.
const Rtd kAllKinds[] = {kPt100, k100P, k50M, kCu100, k100N};

// A table entry: temperature in °C and resistance in Ω.
struct Point { double t, ohms; };

// Checks the table entry in both directions: R(t) to within ohmTolerance and t(R) of the table's
// own resistance to within tTolerance. An ASSERT failure returns from this helper only, so the
// calling loop goes on to the next point.
void expectBothWays(const Rtd& r, const Point& p, double ohmTolerance, double tTolerance)
{
    const Conversion ohms = resistanceAt(r, p.t);
    ASSERT_TRUE(ohms.ok) << rtdName(r) << " " << p.t << ": " << ohms.error;
    EXPECT_NEAR(ohms.value, p.ohms, ohmTolerance) << rtdName(r) << " at " << p.t << " °C";
    const Conversion t = temperatureAt(r, p.ohms);
    ASSERT_TRUE(t.ok) << rtdName(r) << " " << p.ohms << ": " << t.error;
    EXPECT_NEAR(t.value, p.t, tTolerance) << rtdName(r) << " at " << p.ohms << " Ω";
}

} // namespace

// The tolerance is half a unit of the table's last digit, 0.01 Ω, plus 1e-9 of floating slack, so
// an exact rounding boundary still passes.
TEST(RtdTables, Pt100MatchesTheTable)
{
    // GOST 6651-2009 / IEC 60751 table for Pt100 (W100 = 1.3850), to 0.01 Ω.
    const Point points[] = {{-200, 18.52}, {-100, 60.26}, {0, 100.00},  {100, 138.51},
                            {200, 175.86}, {400, 247.09}, {600, 313.71}, {850, 390.48}};
    // 0.005 Ω of rounding is at most 0.02 °C where the slope is lowest (850 °C).
    for (const Point& p : points)
        expectBothWays(kPt100, p, 0.005 + 1e-9, 0.02);
}

TEST(RtdTables, OtherCharacteristicsMatchPublishedValues)
{
    // 100П at −200 and 100 °C: 17.24 and 139.11 Ω; 50М at −180 and 200 °C:
    // 10.264 and 92.80 Ω.  The table's 17.24 is 17.2444 rounded down, below
    // the function's end, so only R(t) is checked there.
    EXPECT_NEAR(resistanceAt(k100P, -200).value, 17.24, 0.005 + 1e-9);
    expectBothWays(k100P, {100, 139.11}, 0.005 + 1e-9, 0.02);
    // This table entry has three decimals, so half a unit is 0.0005 Ω.
    expectBothWays(k50M, {-180, 10.264}, 0.0005 + 1e-9, 0.003);
    expectBothWays(k50M, {200, 92.80}, 0.005 + 1e-9, 0.03);
}

// Each kind is tried with four R0 values; R(0) must be R0 exactly. The 2.5e-4 bound admits nickel,
// whose true ratio 1.61719 differs from 1.6170 by 1.9e-4.
TEST(RtdTables, RatioAtHundredDegreesIsTheNominalW100)
{
    // W100 = R(100 °C)/R0 names the characteristic; the standard rounds it to
    // four digits (nickel's A and B give 1.61719).
    for (const Rtd& kind : kAllKinds)
        for (const double r0 : {10.0, 50.0, 100.0, 500.0}) {
            const Rtd r{kind.material, kind.w100, r0};
            EXPECT_DOUBLE_EQ(resistanceAt(r, 0).value, r0) << rtdName(r);
            EXPECT_NEAR(resistanceAt(r, 100).value / r0, kind.w100, 2.5e-4) << rtdName(r);
        }
}

// Steps through each kind's temperature range by 0.13 °C. R must rise strictly, and t(R(t)) must
// return t within 1e-6 °C. previous starts at −1e9, so the first step always passes.
TEST(RtdFunctions, RoundTripsOverTheWholeRange)
{
    for (const Rtd& r : kAllKinds) {
        const Range tr = temperatureRange(r);
        double previous = -1e9;
        for (double t = tr.min; t <= tr.max; t += 0.13) {
            const Conversion ohms = resistanceAt(r, t);
            ASSERT_TRUE(ohms.ok) << rtdName(r) << " " << t;
            ASSERT_GT(ohms.value, previous) << rtdName(r) << " at " << t << " °C";
            previous = ohms.value;
            const Conversion back = temperatureAt(r, ohms.value);
            ASSERT_TRUE(back.ok) << back.error;
            ASSERT_NEAR(back.value, t, 1e-6) << rtdName(r) << " at " << t << " °C";
        }
        const Range rr = resistanceRange(r);
        // 2001 evenly spaced resistances: i = 0 gives exactly the minimum and i = 2000 exactly the
        // maximum, and each must map back through R(t(R)) within 1e-7 Ω.
        for (int i = 0; i <= 2000; ++i) {
            const double ohms = rr.min + (rr.max - rr.min) * i / 2000.0;
            const Conversion t = temperatureAt(r, ohms);
            ASSERT_TRUE(t.ok) << rtdName(r) << " " << ohms << ": " << t.error;
            ASSERT_NEAR(resistanceAt(r, t.value).value, ohms, 1e-7) << rtdName(r) << " at " << ohms << " Ω";
        }
    }
}

// Range ends must be exact, the resistance range must be R at those ends, and 0.01 °C or 0.001 Ω
// past an end must be refused.
TEST(RtdRanges, RangesOfTheCharacteristics)
{
    struct Case { Rtd r; double tMin, tMax; } cases[] = {
        {kPt100, -200, 850}, {k100P, -200, 850}, {k50M, -180, 200}, {kCu100, -50, 200}, {k100N, -60, 180},
    };
    for (const Case& c : cases) {
        const Range r = temperatureRange(c.r);
        EXPECT_EQ(r.min, c.tMin) << rtdName(c.r);
        EXPECT_EQ(r.max, c.tMax) << rtdName(c.r);
        const Range rr = resistanceRange(c.r);
        EXPECT_DOUBLE_EQ(rr.min, resistanceAt(c.r, c.tMin).value);
        EXPECT_DOUBLE_EQ(rr.max, resistanceAt(c.r, c.tMax).value);
        EXPECT_FALSE(resistanceAt(c.r, c.tMin - 0.01).ok) << rtdName(c.r);
        EXPECT_FALSE(resistanceAt(c.r, c.tMax + 0.01).ok) << rtdName(c.r);
        EXPECT_FALSE(temperatureAt(c.r, rr.min - 0.001).ok) << rtdName(c.r);
        EXPECT_FALSE(temperatureAt(c.r, rr.max + 0.001).ok) << rtdName(c.r);
        // The inverse at each resistance end returns the temperature end exactly, so the ends are
        // not lost to rounding.
        EXPECT_DOUBLE_EQ(temperatureAt(c.r, rr.min).value, c.tMin);
        EXPECT_DOUBLE_EQ(temperatureAt(c.r, rr.max).value, c.tMax);
    }
    // Messages use a decimal comma and the minus sign −, and the Pt100 upper resistance is printed
    // as 390,481, not as the table's 390.48.
    EXPECT_EQ(resistanceAt(kPt100, 900).error,
              "Температура 900 °C вне диапазона термометра сопротивления Pt100: от −200 до 850 °C.");
    EXPECT_EQ(temperatureAt(kPt100, 10).error,
              "Сопротивление 10 Ом вне диапазона термометра сопротивления Pt100: от 18,52 до 390,481 Ом.");
    EXPECT_EQ(resistanceAt(k50M, -190).error,
              "Температура −190 °C вне диапазона термометра сопротивления 50М: от −180 до 200 °C.");
}

// Refused are W100 values that belong to another material or to no standard, and R0 that is zero
// or negative.
TEST(RtdRanges, UnknownCharacteristicsAreRefused)
{
    const Rtd bad[] = {
        {RtdMaterial::Platinum, 1.4280, 100}, // copper's W100 on platinum
        {RtdMaterial::Copper, 1.3850, 100},
        {RtdMaterial::Nickel, 1.3850, 100},
        {RtdMaterial::Platinum, 1.39, 100},
        {RtdMaterial::Platinum, 1.3850, 0},
        {RtdMaterial::Platinum, 1.3850, -100},
    };
    for (const Rtd& r : bad) {
        EXPECT_FALSE(resistanceAt(r, 20).ok) << r.w100 << " " << r.r0;
        const Conversion t = temperatureAt(r, 100);
        EXPECT_FALSE(t.ok);
        // The temperature direction must also name the cause, with this fixed phrase.
        EXPECT_NE(t.error.find("Неизвестная НСХ"), std::string::npos) << t.error;
    }
    // NaN and infinite inputs are refused on their own, not just characteristics.
    EXPECT_FALSE(resistanceAt(kPt100, std::nan("")).ok);
    EXPECT_FALSE(temperatureAt(kPt100, INFINITY).ok);
}

// Pt and Cu are prefixes, and P/П, M/М and N/Н are suffixes in either case and either script. R0
// may be any positive whole number, such as 10 or 1000, and spaces around or inside the text are
// ignored.
TEST(RtdNames, TextIsReadInLatinAndCyrillic)
{
    struct Case { const char* text; std::optional<Rtd> r; } cases[] = {
        {"Pt100", Rtd{RtdMaterial::Platinum, 1.3850, 100}},
        {"pt100", Rtd{RtdMaterial::Platinum, 1.3850, 100}},
        {"PT1000", Rtd{RtdMaterial::Platinum, 1.3850, 1000}},
        {"100P", Rtd{RtdMaterial::Platinum, 1.3910, 100}},
        {"100П", Rtd{RtdMaterial::Platinum, 1.3910, 100}},
        {"500п", Rtd{RtdMaterial::Platinum, 1.3910, 500}},
        {"50M", Rtd{RtdMaterial::Copper, 1.4280, 50}},
        {"50М", Rtd{RtdMaterial::Copper, 1.4280, 50}},
        {"10м", Rtd{RtdMaterial::Copper, 1.4280, 10}},
        {"Cu100", Rtd{RtdMaterial::Copper, 1.4260, 100}},
        {"cu50", Rtd{RtdMaterial::Copper, 1.4260, 50}},
        {"100N", Rtd{RtdMaterial::Nickel, 1.6170, 100}},
        {"100Н", Rtd{RtdMaterial::Nickel, 1.6170, 100}},
        {"500н", Rtd{RtdMaterial::Nickel, 1.6170, 500}},
        {" 100 П ", Rtd{RtdMaterial::Platinum, 1.3910, 100}},
        {"", std::nullopt},    {"Pt", std::nullopt},   {"P100", std::nullopt}, {"100", std::nullopt},
        {"0П", std::nullopt},  {"Pt-100", std::nullopt}, {"100X", std::nullopt}, {"100Р", std::nullopt},
        {"Pt10.5", std::nullopt}, {"100ПМ", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Rtd> r = rtdFromText(c.text);
        // Presence is asserted before c.r is dereferenced below.
        ASSERT_EQ(r.has_value(), c.r.has_value()) << '"' << c.text << '"';
        if (!r)
            continue;
        EXPECT_EQ(r->material, c.r->material) << c.text;
        EXPECT_EQ(r->w100, c.r->w100) << c.text;
        EXPECT_EQ(r->r0, c.r->r0) << c.text;
    }
}

// Names follow the same forms that rtdFromText reads: the Pt and Cu prefixes and the Cyrillic П, М
// and Н suffixes.
TEST(RtdNames, NamesUseTheStandardsDesignations)
{
    struct Case { Rtd r; const char* name; } cases[] = {
        {kPt100, "Pt100"}, {k100P, "100П"}, {k50M, "50М"}, {kCu100, "Cu100"}, {k100N, "100Н"},
        {{RtdMaterial::Platinum, 1.3910, 10}, "10П"}, {{RtdMaterial::Nickel, 1.6170, 500}, "500Н"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rtdName(c.r), c.name);
}

// 20 sensors, matching the five kinds with four R0 values each. Every name must parse back to the
// same material, W100 and R0, and must be valid at 0 °C.
TEST(RtdNames, StandardSensorsAreEveryKindWithEveryR0)
{
    const std::vector<Rtd> all = standardRtds();
    EXPECT_EQ(all.size(), 20u);
    std::set<std::string> names;
    for (const Rtd& r : all) {
        const std::string n = rtdName(r);
        names.insert(n);
        const std::optional<Rtd> back = rtdFromText(n);
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(back->material, r.material) << n;
        EXPECT_EQ(back->w100, r.w100) << n;
        EXPECT_EQ(back->r0, r.r0) << n;
        EXPECT_TRUE(resistanceAt(r, 0).ok) << n;
    }
    // Equal sizes mean no two sensors share a name.
    EXPECT_EQ(names.size(), all.size());
    for (const char* n : {"Pt10", "Pt50", "Pt100", "Pt500", "10П", "500П", "10М", "50М", "Cu10",
                          "Cu500", "10Н", "50Н", "100Н", "500Н"})
        EXPECT_TRUE(names.count(n)) << n;
}
