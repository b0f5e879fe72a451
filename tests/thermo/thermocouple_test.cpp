// SPDX-License-Identifier: GPL-3.0-or-later
#include "Thermo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace korlin::thermo;

namespace {

// Two neighbouring entries of a reference table: t1 → e1, t2 → e2 (°C, mV).
struct TablePair {
    // t1 and t2 in °C, e1 and e2 in mV.
    Thermocouple tc;
    double t1, e1, t2, e2;
};

// NIST ITS-90 thermocouple database (NIST Monograph 175 tables, the same as
// IEC 60584-1:2013), values to 0.001 mV at whole degrees.
const TablePair kNist[] = {
    {Thermocouple::B, 100, 0.033, 101, 0.034},       {Thermocouple::B, 250, 0.291, 251, 0.294},
    {Thermocouple::B, 600, 1.792, 601, 1.798},       {Thermocouple::B, 1000, 4.834, 1001, 4.843},
    {Thermocouple::B, 1500, 10.099, 1501, 10.111},   {Thermocouple::B, 1819, 13.809, 1820, 13.820},
    {Thermocouple::E, -270, -9.835, -269, -9.833},   {Thermocouple::E, -200, -8.825, -199, -8.799},
    {Thermocouple::E, -100, -5.237, -99, -5.192},    {Thermocouple::E, 0, 0.000, 1, 0.059},
    {Thermocouple::E, 300, 21.036, 301, 21.114},     {Thermocouple::E, 999, 76.298, 1000, 76.373},
    {Thermocouple::J, -210, -8.095, -209, -8.076},   {Thermocouple::J, -100, -4.633, -99, -4.591},
    {Thermocouple::J, 100, 5.269, 101, 5.323},       {Thermocouple::J, 760, 42.919, 761, 42.983},
    {Thermocouple::J, 1199, 69.496, 1200, 69.553},   {Thermocouple::K, -270, -6.458, -269, -6.457},
    {Thermocouple::K, -200, -5.891, -199, -5.876},   {Thermocouple::K, -100, -3.554, -99, -3.523},
    {Thermocouple::K, 100, 4.096, 101, 4.138},       {Thermocouple::K, 500, 20.644, 501, 20.687},
    {Thermocouple::K, 1000, 41.276, 1001, 41.315},   {Thermocouple::K, 1371, 54.852, 1372, 54.886},
    {Thermocouple::N, -270, -4.345, -260, -4.336},   {Thermocouple::N, -200, -3.990, -199, -3.980},
    {Thermocouple::N, -100, -2.407, -99, -2.386},    {Thermocouple::N, 600, 20.613, 601, 20.652},
    {Thermocouple::N, 1299, 47.477, 1300, 47.513},   {Thermocouple::R, -50, -0.226, -49, -0.223},
    {Thermocouple::R, 250, 1.923, 251, 1.933},       {Thermocouple::R, 1064, 11.361, 1065, 11.375},
    {Thermocouple::R, 1664, 19.732, 1665, 19.746},   {Thermocouple::R, 1767, 21.089, 1768, 21.101},
    {Thermocouple::S, -50, -0.236, -49, -0.232},     {Thermocouple::S, 500, 4.233, 501, 4.243},
    {Thermocouple::S, 1200, 11.951, 1201, 11.963},   {Thermocouple::S, 1700, 17.947, 1701, 17.959},
    {Thermocouple::S, 1767, 18.682, 1768, 18.693},   {Thermocouple::T, -270, -6.258, -269, -6.256},
    {Thermocouple::T, -200, -5.603, -199, -5.587},   {Thermocouple::T, 100, 4.279, 101, 4.325},
    {Thermocouple::T, 399, 20.810, 400, 20.872},
};

// Type L (ХК): the table of GOST R 8.585-2001, to 0.001 mV.
const TablePair kGostL[] = {
    {Thermocouple::L, -200, -9.488, 100, 6.862},
    {Thermocouple::L, 200, 14.560, 300, 22.843},
    {Thermocouple::L, 500, 40.299, 800, 66.466},
};

// Half of the tables' last digit, 0.001 mV.
constexpr double kTableRounding = 0.0005; // mV

// The type's letter as a string, for failure messages.
std::string name(Thermocouple tc) { return std::string(letter(tc)); }

void expectEmf(Thermocouple tc, double t, double e)
{
    const Conversion c = emfAt(tc, t);
    ASSERT_TRUE(c.ok) << name(tc) << " " << t << ": " << c.error;
    EXPECT_NEAR(c.value, e, kTableRounding + 1e-9) << name(tc) << " at " << t << " °C";
}

// t(E) of a table EMF: the table's own rounding, divided by the local slope
// (from the two entries), bounds the error.
void expectTemperature(Thermocouple tc, double t, double e, double slope)
{
    // The tolerance is the table rounding turned into degrees plus 0.005 °C. For example, K at 100
    // °C has a slope of 0.042 mV/°C, giving 0.0005/0.042 ≈ 0.012, plus 0.005 = 0.017 °C.
    const Conversion c = temperatureAt(tc, e);
    ASSERT_TRUE(c.ok) << name(tc) << " " << e << ": " << c.error;
    EXPECT_NEAR(c.value, t, kTableRounding / slope + 0.005) << name(tc) << " at " << e << " mV";
}

} // namespace

// Both entries of every pair are checked.
TEST(ThermocoupleTables, EmfMatchesTheNistTables)
{
    for (const TablePair& p : kNist) {
        expectEmf(p.tc, p.t1, p.e1);
        expectEmf(p.tc, p.t2, p.e2);
    }
}

TEST(ThermocoupleTables, TemperatureMatchesTheNistTables)
{
    for (const TablePair& p : kNist) {
        // Slope from the pair itself. For B at 100 °C it is (0.034 − 0.033)/1 = 0.001 mV/°C, so
        // the allowed error is 0.505 °C. For the N pair 10 °C apart it is 0.009/10, giving about
        // 0.56 °C.
        const double slope = std::fabs(p.e2 - p.e1) / std::fabs(p.t2 - p.t1);
        expectTemperature(p.tc, p.t1, p.e1, slope);
        expectTemperature(p.tc, p.t2, p.e2, slope);
    }
}

// These L entries are not neighbours, so no slope is taken from them.
TEST(ThermocoupleTables, TypeLMatchesTheGostTable)
{
    for (const TablePair& p : kGostL) {
        expectEmf(p.tc, p.t1, p.e1);
        expectEmf(p.tc, p.t2, p.e2);
        // The slope of type L lies between 0.06 and 0.09 mV/°C over its range.
        expectTemperature(p.tc, p.t1, p.e1, 0.06);
        expectTemperature(p.tc, p.t2, p.e2, 0.06);
    }
}

TEST(ThermocoupleTables, TypeCAgreesWithTheOlderTable)
{
    // The W5Re/W26Re table in circulation predates ITS-90 (IPTS-68); the two
    // scales differ by up to 0.4 °C below 1500 °C, 0.007 mV for type C.
    struct Point { double t, e; } points[] = {{100, 1.451}, {500, 8.655}, {1000, 18.257}, {1400, 25.149}};
    for (const Point& p : points) {
        const Conversion c = emfAt(Thermocouple::C, p.t);
        ASSERT_TRUE(c.ok) << c.error;
        // 0.007 mV and 0.5 °C cover the difference between the two temperature scales.
        EXPECT_NEAR(c.value, p.e, 0.007) << p.t;
        const Conversion t = temperatureAt(Thermocouple::C, p.e);
        ASSERT_TRUE(t.ok) << t.error;
        EXPECT_NEAR(t.value, p.t, 0.5) << p.e;
    }
}

// Checks the EMF one representable double below and above each join; the two must agree within
// 1e-4 mV. ok is not checked here.
TEST(ThermocoupleFunctions, PiecesMeetAtTheirJoins)
{
    // Each type's reference function is given in separately fitted pieces;
    // a wrong coefficient shows as a step where they join.
    struct Join { Thermocouple tc; double t; } joins[] = {
        {Thermocouple::B, 630.615}, {Thermocouple::C, 630.615}, {Thermocouple::E, 0},
        {Thermocouple::J, 760},     {Thermocouple::K, 0},       {Thermocouple::N, 0},
        {Thermocouple::R, 1064.18}, {Thermocouple::R, 1664.5},  {Thermocouple::S, 1064.18},
        {Thermocouple::S, 1664.5},  {Thermocouple::T, 0},       {Thermocouple::L, 0},
    };
    for (const Join& j : joins) {
        const double below = emfAt(j.tc, std::nextafter(j.t, -1e9)).value;
        const double above = emfAt(j.tc, std::nextafter(j.t, 1e9)).value;
        EXPECT_NEAR(below, above, 1e-4) << name(j.tc) << " at " << j.t << " °C";
    }
}

TEST(ThermocoupleFunctions, RoundTripsOverTheWholeRange)
{
    // Checks every type in kThermocouples.
    for (const Thermocouple tc : kThermocouples) {
        const Range tr = temperatureRange(tc);
        // Type B: from above the minimum of E(t) near 21 °C.
        const double from = tc == Thermocouple::B ? 25.0 : tr.min;
        // A 0.37 °C step; t(E(t)) must return t within 1e-6 °C.
        for (double t = from; t <= tr.max; t += 0.37) {
            const Conversion e = emfAt(tc, t);
            ASSERT_TRUE(e.ok) << name(tc) << " " << t;
            const Conversion back = temperatureAt(tc, e.value);
            ASSERT_TRUE(back.ok) << name(tc) << " " << e.value << ": " << back.error;
            ASSERT_NEAR(back.value, t, 1e-6) << name(tc) << " at " << t << " °C";
        }
        const Range er = emfRange(tc);
        double previous = -1e9;
        // 4001 evenly spaced EMFs from end to end. t must never fall, and E(t(E)) must return E
        // within 1e-7 mV.
        for (int i = 0; i <= 4000; ++i) {
            const double e = er.min + (er.max - er.min) * i / 4000.0;
            const Conversion t = temperatureAt(tc, e);
            ASSERT_TRUE(t.ok) << name(tc) << " " << e << ": " << t.error;
            ASSERT_GE(t.value, previous) << name(tc) << " at " << e << " mV";
            previous = t.value;
            ASSERT_NEAR(emfAt(tc, t.value).value, e, 1e-7) << name(tc) << " at " << e << " mV";
        }
    }
}

// The lowest EMF lies between −0.0035 and −0.0025 mV. Its temperature is 15–24 °C, and 0 mV maps
// to 40–45 °C, on the upper branch, not to 0 °C.
TEST(ThermocoupleFunctions, TypeBIsInvertedAboveItsMinimum)
{
    // The B table dips to −0.003 mV between 15 and 24 °C and is back at
    // 0.000 from 40 to 44 °C: t(E) takes the branch above the minimum.
    const Range er = emfRange(Thermocouple::B);
    EXPECT_LT(er.min, -0.0025);
    EXPECT_GT(er.min, -0.0035);
    const Conversion bottom = temperatureAt(Thermocouple::B, er.min);
    ASSERT_TRUE(bottom.ok);
    EXPECT_GE(bottom.value, 15);
    EXPECT_LE(bottom.value, 24);
    const Conversion zero = temperatureAt(Thermocouple::B, 0.0);
    ASSERT_TRUE(zero.ok);
    EXPECT_GE(zero.value, 40);
    EXPECT_LE(zero.value, 45);
    // Just below the minimum, no branch exists and the value is refused.
    EXPECT_FALSE(temperatureAt(Thermocouple::B, er.min - 1e-3).ok);
    EXPECT_TRUE(emfAt(Thermocouple::B, 0).ok); // E(t) itself starts at 0 °C
}

// Both ends of each range are accepted, and 0.01 °C or 0.001 mV past them is refused. The message
// must name the letter and the range with a decimal comma and the − sign. The EMF text is compared
// only when a case gives one; type C gives none.
TEST(ThermocoupleRanges, RangesOfTheReferenceFunctions)
{
    struct Case {
        Thermocouple tc;
        double tMin, tMax;
        const char* temperatures;
        const char* emfs; // nullptr: no independent table
    } cases[] = {
        {Thermocouple::B, 0, 1820, "от 0 до 1820 °C", "от −0,003 до 13,82 мВ"},
        {Thermocouple::C, 0, 2315, "от 0 до 2315 °C", nullptr},
        {Thermocouple::E, -270, 1000, "от −270 до 1000 °C", "от −9,835 до 76,373 мВ"},
        {Thermocouple::J, -210, 1200, "от −210 до 1200 °C", "от −8,095 до 69,553 мВ"},
        {Thermocouple::K, -270, 1372, "от −270 до 1372 °C", "от −6,458 до 54,886 мВ"},
        {Thermocouple::N, -270, 1300, "от −270 до 1300 °C", "от −4,345 до 47,513 мВ"},
        {Thermocouple::R, -50, 1768.1, "от −50 до 1768,1 °C", "от −0,226 до 21,103 мВ"},
        {Thermocouple::S, -50, 1768.1, "от −50 до 1768,1 °C", "от −0,236 до 18,694 мВ"},
        {Thermocouple::T, -270, 400, "от −270 до 400 °C", "от −6,258 до 20,872 мВ"},
        {Thermocouple::L, -200, 800, "от −200 до 800 °C", "от −9,488 до 66,466 мВ"},
    };
    for (const Case& c : cases) {
        const std::string n = name(c.tc);
        const Range r = temperatureRange(c.tc);
        EXPECT_EQ(r.min, c.tMin) << n;
        EXPECT_EQ(r.max, c.tMax) << n;
        EXPECT_TRUE(emfAt(c.tc, c.tMin).ok) << n;
        EXPECT_TRUE(emfAt(c.tc, c.tMax).ok) << n;

        for (const double t : {c.tMin - 0.01, c.tMax + 0.01}) {
            const Conversion e = emfAt(c.tc, t);
            EXPECT_FALSE(e.ok) << n << " " << t;
            EXPECT_NE(e.error.find("вне диапазона термопары " + n + ": " + c.temperatures + "."),
                      std::string::npos)
                << e.error;
        }
        const Range er = emfRange(c.tc);
        EXPECT_TRUE(temperatureAt(c.tc, er.min).ok) << n;
        EXPECT_TRUE(temperatureAt(c.tc, er.max).ok) << n;
        for (const double e : {er.min - 0.001, er.max + 0.001}) {
            const Conversion t = temperatureAt(c.tc, e);
            EXPECT_FALSE(t.ok) << n << " " << e;
            EXPECT_NE(t.error.find("вне диапазона термопары " + n + ": "), std::string::npos) << t.error;
            if (c.emfs) {
                EXPECT_NE(t.error.find(c.emfs), std::string::npos) << t.error;
            }
        }
    }
}

// Exact messages for each direction. The third check refuses a NaN cold-junction temperature
// passed as the third argument.
TEST(ThermocoupleRanges, MessagesNameTheValueTypeAndRange)
{
    EXPECT_EQ(emfAt(Thermocouple::K, 2000).error,
              "Температура 2000 °C вне диапазона термопары K: от −270 до 1372 °C.");
    EXPECT_EQ(temperatureAt(Thermocouple::K, 60).error,
              "ЭДС 60 мВ вне диапазона термопары K: от −6,458 до 54,886 мВ.");
    EXPECT_EQ(temperatureAt(Thermocouple::S, -0.5).error,
              "ЭДС −0,5 мВ вне диапазона термопары S: от −0,236 до 18,694 мВ.");
    EXPECT_EQ(emfAt(Thermocouple::R, -50.25).error,
              "Температура −50,25 °C вне диапазона термопары R: от −50 до 1768,1 °C.");
    EXPECT_FALSE(emfAt(Thermocouple::K, std::nan("")).ok);
    EXPECT_FALSE(temperatureAt(Thermocouple::K, INFINITY).ok);
    EXPECT_FALSE(temperatureAt(Thermocouple::K, 1.0, std::nan("")).ok);
}

// Compensation adds E(cold junction) to the measured EMF before inverting, so both calls must
// agree within 1e-9 °C.
TEST(ColdJunction, AddsTheEmfOfTheReferenceJunction)
{
    // K: 10 mV with the reference junction at 25 °C is t(10 + E(25)).
    const double e25 = emfAt(Thermocouple::K, 25).value;
    const Conversion direct = temperatureAt(Thermocouple::K, 10 + e25);
    const Conversion compensated = temperatureAt(Thermocouple::K, 10, 25);
    ASSERT_TRUE(direct.ok && compensated.ok);
    EXPECT_NEAR(compensated.value, direct.value, 1e-9);

    // From the NIST tables: K 25 °C = 1.000 mV, 1000 °C = 41.276 mV; T −20 °C
    // = −0.757 mV, 100 °C = 4.279 mV; S 20 °C = 0.113 mV, 1200 °C = 11.951 mV.
    struct Case { Thermocouple tc; double mv, cj, t, slope; } cases[] = {
        {Thermocouple::K, 41.276 - 1.000, 25, 1000, 0.039},
        {Thermocouple::T, 4.279 + 0.757, -20, 100, 0.046},
        {Thermocouple::S, 11.951 - 0.113, 20, 1200, 0.012},
    };
    // Two rounded table values add up, so the bound is twice the rounding over the slope. For K:
    // 0.001/0.039 + 0.002 ≈ 0.028 °C.
    for (const Case& c : cases) {
        const Conversion t = temperatureAt(c.tc, c.mv, c.cj);
        ASSERT_TRUE(t.ok) << t.error;
        EXPECT_NEAR(t.value, c.t, 2 * kTableRounding / c.slope + 0.002) << name(c.tc);
    }
}

// A cold junction outside the type's temperature range is refused: K 1400 > 1372, B −1 < 0, R −60
// < −50.
TEST(ColdJunction, RefusesAReferenceJunctionOutsideTheRange)
{
    EXPECT_EQ(temperatureAt(Thermocouple::K, 1, 1400).error,
              "Температура холодного спая 1400 °C вне диапазона термопары K: от −270 до 1372 °C.");
    EXPECT_FALSE(temperatureAt(Thermocouple::B, 1, -1).ok);
    EXPECT_FALSE(temperatureAt(Thermocouple::R, 1, -60).ok);
    // The EMF range as seen through the compensation: shifted by E(25 °C) = 1.000 mV.
    EXPECT_EQ(temperatureAt(Thermocouple::K, 54.5, 25).error,
              "ЭДС 54,5 мВ при холодном спае 25 °C вне диапазона термопары K: от −7,458 до 53,886 мВ.");
    EXPECT_TRUE(temperatureAt(Thermocouple::K, 53.5, 25).ok);
}

// Every letter must also parse back to its type.
TEST(ThermocoupleNames, LettersAndMenuNames)
{
    struct Case { Thermocouple tc; const char* letter; const char* menu; } cases[] = {
        {Thermocouple::B, "B", "Платина30%Родий Платина60%Родий (Type B)"},
        {Thermocouple::C, "C", "Вольфрам5%Рений Вольфрам26%Рений (Type C)"},
        {Thermocouple::E, "E", "Хромель Константан (Type E)"},
        {Thermocouple::J, "J", "Железо Константан (Type J)"},
        {Thermocouple::K, "K", "Хромель Алюмель (Type K)"},
        {Thermocouple::N, "N", "Никросил Нисил (Type N)"},
        {Thermocouple::R, "R", "Платина13%Родий Платина (Type R)"},
        {Thermocouple::S, "S", "Платина10%Родий Платина (Type S)"},
        {Thermocouple::T, "T", "Медь Константан (Type T)"},
        {Thermocouple::L, "L", "Хромель Копель (Type L, ХК)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(letter(c.tc), c.letter);
        EXPECT_EQ(menuName(c.tc), c.menu);
        EXPECT_EQ(thermocoupleFromText(c.letter), c.tc);
    }
}

// Letters are read in either case with surrounding spaces trimmed, and L is also read as ХК or XK
// in any case. A Cyrillic К, a doubled letter, a mixed pair, extra words, an empty string and
// unknown letters are refused.
TEST(ThermocoupleNames, TextIsReadInEitherCase)
{
    struct Case { const char* text; std::optional<Thermocouple> tc; } cases[] = {
        {"k", Thermocouple::K},  {"K", Thermocouple::K},  {"b", Thermocouple::B},
        {"t", Thermocouple::T},  {" S ", Thermocouple::S}, {"l", Thermocouple::L},
        {"ХК", Thermocouple::L}, {"хк", Thermocouple::L}, {"Хк", Thermocouple::L},
        {"XK", Thermocouple::L}, {"xk", Thermocouple::L}, {"", std::nullopt},
        {"A", std::nullopt},     {"KK", std::nullopt},    {"К", std::nullopt}, // Cyrillic К
        {"ХA", std::nullopt},    {"Type K", std::nullopt}, {"M", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thermocoupleFromText(c.text), c.tc) << '"' << c.text << '"';
}
