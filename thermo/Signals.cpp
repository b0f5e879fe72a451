// SPDX-License-Identifier: GPL-3.0-or-later
// Unified current signals: a linear scale between the signal's ends.
#include "Text.h"
#include "Thermo.h"

#include <cmath>

namespace korlin::thermo {
namespace {

// Converts a unified current signal to a value on a user scale and back, by one linear map of the
// signal's span lo..hi onto the scale lo..hi. Each public function checks the scale with badScale,
// then the number, then takes the span from data and refuses currents outside min..max, which
// reach a little past the span. Example: 4–20 mA on a 0..100 scale, 12 mA gives 0 + (12 − 4) / 16
// · 100 = 50.
struct SignalData {
    double lo, hi;       // the span, mA
    double min, max;     // accepted, with the usual overrange
    std::string_view name;
};

const SignalData& data(Signal s)
{
    static constexpr SignalData k4to20{4, 20, 3.8, 20.5, "4–20 мА"};
    static constexpr SignalData k0to5{0, 5, 0, 5.1, "0–5 мА"};
    // Any Signal other than mA4to20 gets the 0–5 mA span.
    return s == Signal::mA4to20 ? k4to20 : k0to5;
}

std::optional<std::string> badScale(double lo, double hi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return "Пределы шкалы не являются числами.";
    // Equal ends would divide by zero in signalOfValue; a reversed scale (lo > hi) passes and maps
    // the other way round.
    if (lo == hi)
        return "Пределы шкалы совпадают: " + detail::number(lo) + ".";
    return std::nullopt;
}

std::string outOfSpan(const SignalData& d, double milliamps)
{
    return "Сигнал " + detail::number(milliamps) + " мА вне диапазона " + std::string(d.name) +
           ": допустимо " + detail::range(d.min, d.max, "мА") + ".";
}

} // namespace

Conversion valueOfSignal(Signal s, double milliamps, double lo, double hi)
{
    if (auto why = badScale(lo, hi))
        return Conversion::refused(*why);
    if (!std::isfinite(milliamps))
        return Conversion::refused("Сигнал не является числом.");
    const SignalData& d = data(s);
    if (milliamps < d.min || milliamps > d.max)
        return Conversion::refused(outOfSpan(d, milliamps));
    // The overrange is mapped by the same line: 20.5 mA on 0..100 gives 103.125.
    return Conversion::of(lo + (milliamps - d.lo) / (d.hi - d.lo) * (hi - lo));
}

Conversion signalOfValue(Signal s, double value, double lo, double hi)
{
    if (auto why = badScale(lo, hi))
        return Conversion::refused(*why);
    if (!std::isfinite(value))
        return Conversion::refused("Значение не является числом.");
    const SignalData& d = data(s);
    // The limit is checked on the resulting current, so the accepted values depend on the scale:
    // on 0..100 with 4–20 mA, −1.25 gives 3.8 mA, the lowest accepted.
    const double milliamps = d.lo + (value - lo) / (hi - lo) * (d.hi - d.lo);
    if (milliamps < d.min || milliamps > d.max)
        return Conversion::refused("Значение " + detail::number(value) + " вне шкалы от " +
                                   detail::number(lo) + " до " + detail::number(hi) + ": сигнал " +
                                   detail::number(milliamps) + " мА, допустимо " +
                                   detail::range(d.min, d.max, "мА") + ".");
    return Conversion::of(milliamps);
}

} // namespace korlin::thermo
