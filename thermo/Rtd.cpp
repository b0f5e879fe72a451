// SPDX-License-Identifier: GPL-3.0-or-later
// Resistance thermometers: the nominal characteristics of GOST 6651-2009
// (Callendar–Van Dusen form, W(t) = R(t)/R0).
//
// R(t) is the definition.  t(R) starts from the standard's inverse formulas
// (the quadratic solution above 0 °C, the D1..D4 polynomials below it, the
// linear copper law) and is refined by a safeguarded Newton iteration on
// W(t), which also covers nickel above 100 °C where the standard gives no
// inverse.
#include "Solve.h"
#include "Text.h"
#include "Thermo.h"

#include <cmath>

namespace korlin::thermo {
namespace {

enum class Kind { Pt385, Pt391, Cu428, Cu426, Ni617 };

struct KindData {
    Kind kind;
    RtdMaterial material;
    double w100;
    double a, b, c;
    double tMin, tMax;
    double d[4]; // t = sum d[i] (W − 1)^(i+1) below 0 °C, where given
};

// GOST 6651-2009, section 5 and appendix A.
constexpr KindData kKinds[] = {
    // Platinum, α = 0.00385 °C⁻¹: W = 1 + A t + B t² (+ C (t − 100) t³ below 0 °C).
    {Kind::Pt385, RtdMaterial::Platinum, 1.3850, 3.9083e-3, -5.775e-7, -4.183e-12, -200, 850,
     {255.819, 9.14550, -2.92363, 1.79090}},
    // Platinum, α = 0.00391 °C⁻¹.
    {Kind::Pt391, RtdMaterial::Platinum, 1.3910, 3.9690e-3, -5.841e-7, -4.330e-12, -200, 850,
     {251.903, 8.80035, -2.91506, 1.67611}},
    // Copper, α = 0.00428 °C⁻¹: W = 1 + A t (+ B t (t + 6.7) + C t³ below 0 °C).
    {Kind::Cu428, RtdMaterial::Copper, 1.4280, 4.28e-3, -6.2032e-7, 8.5154e-10, -180, 200,
     {233.87, 7.9370, -2.0062, -0.3953}},
    // Copper, α = 0.00426 °C⁻¹: W = 1 + A t.
    {Kind::Cu426, RtdMaterial::Copper, 1.4260, 4.26e-3, 0, 0, -50, 200, {}},
    // Nickel, α = 0.00617 °C⁻¹: W = 1 + A t + B t² (+ C (t − 100) t² above 100 °C).
    {Kind::Ni617, RtdMaterial::Nickel, 1.6170, 5.4963e-3, 6.7556e-6, 9.2004e-9, -60, 180, {}},
};

const KindData* kindOf(const Rtd& r)
{
    for (const KindData& k : kKinds)
        if (k.material == r.material && std::fabs(k.w100 - r.w100) < 5e-5)
            return &k;
    return nullptr;
}

// W(t) and dW/dt.
double ratio(const KindData& k, double t, double* slope = nullptr)
{
    double w = 1 + k.a * t, dw = k.a;
    switch (k.kind) {
    case Kind::Pt385:
    case Kind::Pt391:
        w += k.b * t * t;
        dw += 2 * k.b * t;
        if (t < 0) {
            w += k.c * (t - 100) * t * t * t;
            dw += k.c * (4 * t - 300) * t * t;
        }
        break;
    case Kind::Cu428:
        if (t < 0) {
            w += k.b * t * (t + 6.7) + k.c * t * t * t;
            dw += k.b * (2 * t + 6.7) + 3 * k.c * t * t;
        }
        break;
    case Kind::Cu426:
        break;
    case Kind::Ni617:
        w += k.b * t * t;
        dw += 2 * k.b * t;
        if (t > 100) {
            w += k.c * (t - 100) * t * t;
            dw += k.c * (3 * t - 200) * t;
        }
        break;
    }
    if (slope)
        *slope = dw;
    return w;
}

// The standard's inverse formulas: exact where the law is linear or
// quadratic, a close start elsewhere.
double inverseStart(const KindData& k, double w)
{
    if (w < 1 && k.d[0] != 0) {
        const double x = w - 1;
        return x * (k.d[0] + x * (k.d[1] + x * (k.d[2] + x * k.d[3])));
    }
    if (k.b == 0 || k.kind == Kind::Cu428)
        return (w - 1) / k.a;
    return (std::sqrt(k.a * k.a - 4 * k.b * (1 - w)) - k.a) / (2 * k.b);
}

double invert(const KindData& k, double w)
{
    return detail::solveIncreasing([&k](double t, double* slope) { return ratio(k, t, slope); }, w, k.tMin, k.tMax,
                                   inverseStart(k, w));
}

std::string unknown(const Rtd& r)
{
    return "Неизвестная НСХ термометра сопротивления: W100 = " + detail::number(r.w100) +
           ", R0 = " + detail::number(r.r0) + " Ом.";
}

bool validR0(const Rtd& r) { return std::isfinite(r.r0) && r.r0 > 0; }

// "100", "50", "10": the decimal digits of a positive whole number.
std::optional<double> wholeNumber(std::string_view s)
{
    if (s.empty() || s.size() > 6)
        return std::nullopt;
    double v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v > 0 ? std::optional<double>(v) : std::nullopt;
}

} // namespace

std::optional<Rtd> rtdFromText(std::string_view text)
{
    const std::string s = detail::foldName(text);
    struct Form {
        std::string_view affix;
        bool prefix;
        RtdMaterial material;
        double w100;
    };
    static constexpr Form kForms[] = {
        {"PT", true, RtdMaterial::Platinum, 1.3850},
        {"CU", true, RtdMaterial::Copper, 1.4260},
        {"P", false, RtdMaterial::Platinum, 1.3910},
        {"\xD0\x9F", false, RtdMaterial::Platinum, 1.3910}, // П
        {"M", false, RtdMaterial::Copper, 1.4280},
        {"\xD0\x9C", false, RtdMaterial::Copper, 1.4280}, // М
        {"N", false, RtdMaterial::Nickel, 1.6170},
        {"\xD0\x9D", false, RtdMaterial::Nickel, 1.6170}, // Н
    };
    const std::string_view v = s;
    for (const Form& f : kForms) {
        if (v.size() <= f.affix.size())
            continue;
        const bool match = f.prefix ? v.starts_with(f.affix) : v.ends_with(f.affix);
        if (!match)
            continue;
        const std::string_view digits = f.prefix ? v.substr(f.affix.size())
                                                 : v.substr(0, v.size() - f.affix.size());
        if (const auto r0 = wholeNumber(digits))
            return Rtd{f.material, f.w100, *r0};
    }
    return std::nullopt;
}

std::string rtdName(const Rtd& r)
{
    const KindData* k = kindOf(r);
    const std::string r0 = detail::number(r.r0);
    if (!k)
        return "R0 = " + r0 + " Ом, W100 = " + detail::number(r.w100);
    switch (k->kind) {
    case Kind::Pt385: return "Pt" + r0;
    case Kind::Pt391: return r0 + "\u041F"; // П
    case Kind::Cu428: return r0 + "\u041C"; // М
    case Kind::Cu426: return "Cu" + r0;
    case Kind::Ni617: return r0 + "\u041D"; // Н
    }
    return r0;
}

std::vector<Rtd> standardRtds()
{
    // GOST 6651-2009 3.10: R0 is chosen from 10, 50, 100, 500, 1000 Ω.
    std::vector<Rtd> out;
    for (const KindData& k : kKinds)
        for (double r0 : {10.0, 50.0, 100.0, 500.0})
            out.push_back({k.material, k.w100, r0});
    return out;
}

Range temperatureRange(const Rtd& r)
{
    const KindData* k = kindOf(r);
    return k ? Range{k->tMin, k->tMax} : Range{};
}

Range resistanceRange(const Rtd& r)
{
    const KindData* k = kindOf(r);
    if (!k || !validR0(r))
        return {};
    return {r.r0 * ratio(*k, k->tMin), r.r0 * ratio(*k, k->tMax)};
}

Conversion resistanceAt(const Rtd& r, double celsius)
{
    const KindData* k = kindOf(r);
    if (!k || !validR0(r))
        return Conversion::refused(unknown(r));
    if (!std::isfinite(celsius))
        return Conversion::refused("Температура не является числом.");
    if (!detail::withinShown(celsius, k->tMin, k->tMax))
        return Conversion::refused("Температура " + detail::number(celsius) +
                                   " °C вне диапазона термометра сопротивления " + rtdName(r) + ": " +
                                   detail::range(k->tMin, k->tMax, "°C") + ".");
    return Conversion::of(r.r0 * ratio(*k, detail::clampTo(celsius, k->tMin, k->tMax)));
}

Conversion temperatureAt(const Rtd& r, double ohms)
{
    const KindData* k = kindOf(r);
    if (!k || !validR0(r))
        return Conversion::refused(unknown(r));
    if (!std::isfinite(ohms))
        return Conversion::refused("Сопротивление не является числом.");
    const Range range = resistanceRange(r);
    if (!detail::withinShown(ohms, range.min, range.max))
        return Conversion::refused("Сопротивление " + detail::number(ohms) +
                                   " Ом вне диапазона термометра сопротивления " + rtdName(r) + ": " +
                                   detail::range(range.min, range.max, "Ом") + ".");
    if (ohms <= range.min)
        return Conversion::of(k->tMin);
    if (ohms >= range.max)
        return Conversion::of(k->tMax);
    return Conversion::of(invert(*k, ohms / r.r0));
}

} // namespace korlin::thermo
