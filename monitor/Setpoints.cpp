// SPDX-License-Identifier: GPL-3.0-or-later
#include "Setpoints.h"

#include "Format.h"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace korlin {

namespace {

// The scale of a class as the 80-bit extended number nearest to it: a 64-bit
// significand M with the value M * 2^-shift.  (The nearest to 0.1 is
// 0xCCCCCCCCCCCCCCCD * 2^-67, to 0.01 0xA3D70A3D70A3D70A * 2^-70, to 0.001
// 0x83126E978D4FDF3B * 2^-73.)
struct Extended {
    uint64_t m;
    int shift;
};
bool scaleOf(int32_t cls, Extended& e)
{
    switch (cls) {
    case 1:
    case 3: e = {0x83126E978D4FDF3BULL, 73}; return true; // 0.001
    case 2: e = {0xCCCCCCCCCCCCCCCDULL, 67}; return true; // 0.1
    case 4: e = {0xA3D70A3D70A3D70AULL, 70}; return true; // 0.01
    default: return false;
    }
}

using u128 = unsigned __int128;

int bitLength(u128 v)
{
    const uint64_t hi = uint64_t(v >> 64);
    return hi ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(uint64_t(v));
}

// A dyadic number: (negative ? -1 : 1) * mag * 2^exp.
struct Dyadic {
    bool negative = false;
    u128 mag = 0;
    int exp = 0;
};

// Compares two dyadic numbers exactly: -1, 0 or 1.
int compare(const Dyadic& a, const Dyadic& b)
{
    const bool az = a.mag == 0, bz = b.mag == 0;
    if (az && bz)
        return 0;
    const int sa = az ? 0 : (a.negative ? -1 : 1), sb = bz ? 0 : (b.negative ? -1 : 1);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    // Same sign, both nonzero: compare magnitudes, then flip for negatives.
    const int ta = bitLength(a.mag) + a.exp, tb = bitLength(b.mag) + b.exp;
    int c;
    if (ta != tb) {
        c = ta < tb ? -1 : 1;
    } else {
        // The same top bit: bring both to the smaller exponent (at most 88 bits each here).
        const int e = std::min(a.exp, b.exp);
        const u128 x = a.mag << (a.exp - e), y = b.mag << (b.exp - e);
        c = x < y ? -1 : (x > y ? 1 : 0);
    }
    return sa > 0 ? c : -c;
}

// w times the extended scale, rounded to a 64-bit significand (to nearest, ties to even).
Dyadic extendedProduct(int16_t w, const Extended& s)
{
    Dyadic d;
    d.negative = w < 0;
    u128 p = u128(uint32_t(std::abs(int32_t(w)))) * s.m;
    int exp = -s.shift;
    const int len = bitLength(p);
    if (len > 64) {
        const int drop = len - 64;
        const u128 half = u128(1) << (drop - 1);
        const u128 rest = p & ((u128(1) << drop) - 1);
        p >>= drop;
        exp += drop;
        if (rest > half || (rest == half && (p & 1)))
            ++p;
        if (bitLength(p) > 64) { // the rounding carried into a new bit
            p >>= 1;
            ++exp;
        }
    }
    d.mag = p;
    d.exp = exp;
    return d;
}

// A single-precision number, exactly.
Dyadic exactly(float f)
{
    Dyadic d;
    if (f == 0.0f || !std::isfinite(f))
        return d; // limits are finite numbers; anything else counts as 0
    int e = 0;
    const float m = std::frexp(std::fabs(f), &e); // |f| = m * 2^e, m in [0.5, 1)
    d.negative = f < 0;
    d.mag = u128(uint32_t(std::ldexp(m, 24)));
    d.exp = e - 24;
    return d;
}

} // namespace

float toSingle(double d)
{
    // IEEE narrowing, without the undefined behaviour of a cast out of range:
    // beyond the largest float (and its rounding half-step) is infinite.
    constexpr double kOverflow = 3.4028235677973366e38;
    if (std::isfinite(d) && std::fabs(d) >= kOverflow)
        return std::copysign(std::numeric_limits<float>::infinity(), float(d > 0 ? 1 : -1));
    if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
        return std::copysign(std::numeric_limits<float>::max(), float(d > 0 ? 1 : -1));
    return float(d);
}

bool setpointTripsEmulated(int32_t sensorClass, int16_t w, float lo, float hi)
{
    Extended s{};
    if (!scaleOf(sensorClass, s))
        return false;
    const Dyadic v = extendedProduct(w, s);
    // An infinite limit compares as the extended comparison does: a value is
    // at or below +inf and at or above -inf; NaN compares false both ways.
    auto atOrBelow = [&](float lim) {
        if (std::isnan(lim))
            return false;
        return std::isinf(lim) ? lim > 0 : compare(v, exactly(lim)) <= 0;
    };
    auto atOrAbove = [&](float lim) {
        if (std::isnan(lim))
            return false;
        return std::isinf(lim) ? lim < 0 : compare(v, exactly(lim)) >= 0;
    };
    return atOrBelow(lo) || atOrAbove(hi);
}

#if defined(__x86_64__) || defined(__i386__)
static_assert(std::numeric_limits<long double>::digits == 64, "long double is the x87 extended format here");
bool setpointTrips(int32_t sensorClass, int16_t w, float lo, float hi)
{
    long double scale;
    switch (sensorClass) {
    case 1:
    case 3: scale = 0.001L; break;
    case 2: scale = 0.1L; break;
    case 4: scale = 0.01L; break;
    default: return false;
    }
    const long double v = static_cast<long double>(w) * scale;
    return v <= static_cast<long double>(lo) || v >= static_cast<long double>(hi);
}
#else
// Without the x87 format the product is formed with integers, with the same result.
bool setpointTrips(int32_t sensorClass, int16_t w, float lo, float hi)
{
    return setpointTripsEmulated(sensorClass, w, lo, hi);
}
#endif

void setpointCheck(int32_t channel, int32_t sensorClass, double /*value*/, int16_t w, SetpointState& state,
                   ChannelView& window, SetpointEffects& effects)
{
    if (!state.UstEnabled || channel < 1 || channel > kCountedChannels)
        return;
    const auto n = std::size_t(channel);
    if (state.UstOn[n] != 1)
        return;
    if (setpointTrips(sensorClass, w, state.UstMinArr[n], state.UstMaxArr[n])) {
        ++state.UstTotal;
        ++state.UstCount[n];
        window.textColour = WindowColour::of(colour::Red);
        effects.AlarmNow = true;
    }
    if (state.UstCount[n] != 0) {
        window.text += "     ";
        window.text += std::to_string(state.UstCount[n]);
    }
    if (state.UstTotal > 0)
        effects.editUstawkiYellow = true;
}

std::string notANumberText(std::string_view field, std::string_view text)
{
    return "В поле «" + std::string(field) + "» не число: «" + std::string(text) + "». Шаги до него выполнены, "
           "остальные нет.";
}

namespace {

std::optional<double> readLimit(std::string text)
{
    for (char& c : text)
        if (c == ',')
            c = '.';
    return parseReal(text, '.');
}

} // namespace

ApplyOutcome applySetpoints(SetpointState& s, SetpointRange& range, const SetpointTexts& t)
{
    ApplyOutcome out;
    auto notANumber = [&](std::string_view field, const std::string& text) {
        out.status = ApplyOutcome::NotANumber;
        out.boxText = notANumberText(field, text);
        out.boxCaption = std::string(kNotANumberCaption);
        return out;
    };
    // 1.
    const auto max = readLimit(t.max);
    if (!max)
        return notANumber("Максимальное значение.", t.max);
    const auto min = readLimit(t.min);
    if (!min)
        return notANumber("Минимальное значение.", t.min);
    if (*min > *max) {
        out.status = ApplyOutcome::MinAboveMax;
        // Built, then moved in: g++ 12 warns of a false overlap when it assigns the short caption in place.
        out.boxText = std::string(kMinAboveMaxText);
        out.boxCaption = std::string(kMinAboveMaxCaption);
        return out;
    }
    // 2.
    out.limitTextsShown = true;
    // 3.
    for (int ch = 1; ch <= kCountedChannels; ++ch)
        s.UstOn[std::size_t(ch)] = 0;
    // 4.
    const auto from = parseInteger(t.from);
    if (!from || *from < std::numeric_limits<int32_t>::min() || *from > std::numeric_limits<int32_t>::max())
        return notANumber("Каналы от", t.from);
    range.KanMin = int32_t(*from);
    const auto to = parseInteger(t.to);
    if (!to || *to < std::numeric_limits<int32_t>::min() || *to > std::numeric_limits<int32_t>::max())
        return notANumber("Каналы до", t.to);
    range.KanMax = int32_t(*to);
    // 5.
    range.UstMin = *min;
    range.UstMax = *max;
    // 6.
    for (int32_t ch = std::max(range.KanMin, 1); ch <= std::min(range.KanMax, kSetpointChannels); ++ch) {
        const auto n = std::size_t(ch);
        s.UstOn[n] = 1;
        s.UstMaxArr[n] = toSingle(range.UstMax);
        s.UstMinArr[n] = toSingle(range.UstMin);
    }
    return out;
}

void clearSetpoints(SetpointState& s)
{
    for (int ch = 1; ch <= 108; ++ch)
        s.UstOn[std::size_t(ch)] = 0;
    s.UstEnabled = false;
}

SwitchOutcome switchSetpoints(SetpointState& s)
{
    if (s.UstEnabled) {
        s.UstEnabled = false;
        return SwitchOutcome::SwitchedOff;
    }
    for (int ch = 1; ch <= kSetpointChannels; ++ch) {
        if (s.UstMinArr[std::size_t(ch)] != 0.0f || s.UstMaxArr[std::size_t(ch)] != 0.0f) {
            s.UstEnabled = true;
            return SwitchOutcome::SwitchedOn;
        }
    }
    return SwitchOutcome::NoLimits;
}

void eraseSetpointCounters(SetpointState& s)
{
    s.UstTotal = 0;
    s.KanErrCount = 0;
    for (int ch = 1; ch <= 180; ++ch)
        s.UstCount[std::size_t(ch)] = 0;
}

} // namespace korlin
