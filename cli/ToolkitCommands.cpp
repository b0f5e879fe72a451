// SPDX-License-Identifier: GPL-3.0-or-later
// The thermometry toolkit: thermocouples (thermo) and resistance
// thermometers (rtd), one number each, no port.
#include "Commands.h"
#include "Session.h"

#include "Thermo.h"

#include <cstdio>

namespace korlin::cli {

namespace {

std::string fixed(double v, int decimals)
{
    char buf[64];
    // snprintf truncates to the 64-byte buffer and always ends the text with a terminating null.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // A result made only of '-', '0' and '.' loses its sign, so "-0.000" becomes "0.000". A value
    // like "0.000" is left unchanged.
    if (s.find_first_not_of("-0.") == std::string::npos)
        s = s.substr(s[0] == '-' ? 1 : 0); // no "-0.000"
    return s;
}

int printConversion(Session& s, const thermo::Conversion& c, int decimals)
{
    // A failed conversion prints its error on standard error, writes nothing to standard output
    // and gives ExitUsage.
    if (!c.ok) {
        s.error(c.error);
        return ExitUsage;
    }
    s.env.out << fixed(c.value, decimals) << '\n';
    return ExitOk;
}

} // namespace

int cmdThermo(Session& s)
{
    std::optional<std::string> type;
    std::optional<double> emf, temp;
    // Without --cj the cold junction is taken as 0.
    double cj = 0;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto e = optionValue(s.opt.rest, i, "--emf"))
            emf = numberOption("--emf", *e);
        else if (auto t = optionValue(s.opt.rest, i, "--temp"))
            temp = numberOption("--temp", *t);
        else if (auto c = optionValue(s.opt.rest, i, "--cj"))
            cj = numberOption("--cj", *c);
        else if (!type && isArgument(s.opt.rest[i]))
            type = s.opt.rest[i];
        else
            throw UsageError{"thermo: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    // A missing type and an unknown type both give nullopt and so the same usage error.
    const auto tc = type ? thermo::thermocoupleFromText(*type) : std::nullopt;
    if (!tc)
        throw UsageError{"thermo needs a thermocouple type: B, C, E, J, K, N, R, S, T or L"};
    // Exactly one of --emf and --temp must be given; neither or both is a usage error.
    if (emf.has_value() == temp.has_value())
        throw UsageError{"thermo needs either --emf MV or --temp C"};
    if (emf)
        return printConversion(s, thermo::temperatureAt(*tc, *emf, cj), 3);
    // The EMF measured at the terminals with the cold junction at cj.
    const thermo::Conversion hot = thermo::emfAt(*tc, *temp), cold = thermo::emfAt(*tc, cj);
    // When a conversion fails, hot's error is reported first; cold's error is shown only when hot
    // succeeded.
    if (!hot.ok || !cold.ok)
        return printConversion(s, hot.ok ? cold : hot, 4);
    // For --temp 100 --cj 25 the printed value is emfAt(100) - emfAt(25), with 4 decimals.
    return printConversion(s, thermo::Conversion::of(hot.value - cold.value), 4);
}

int cmdRtd(Session& s)
{
    std::optional<std::string> type;
    std::optional<double> ohm, temp;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto r = optionValue(s.opt.rest, i, "--ohm"))
            ohm = numberOption("--ohm", *r);
        else if (auto t = optionValue(s.opt.rest, i, "--temp"))
            temp = numberOption("--temp", *t);
        else if (!type && isArgument(s.opt.rest[i]))
            type = s.opt.rest[i];
        else
            throw UsageError{"rtd: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    const auto rtd = type ? thermo::rtdFromText(*type) : std::nullopt;
    if (!rtd)
        throw UsageError{"rtd needs a resistance thermometer: Pt100, 100P, 50M, 100M, Cu100, 100N, ... (R0 first "
                         "or after Pt/Cu)"};
    if (ohm.has_value() == temp.has_value())
        throw UsageError{"rtd needs either --ohm R or --temp C"};
    // --ohm gives a temperature with 3 decimals, and --temp gives a resistance with 4.
    return ohm ? printConversion(s, thermo::temperatureAt(*rtd, *ohm), 3)
               : printConversion(s, thermo::resistanceAt(*rtd, *temp), 4);
}

} // namespace korlin::cli
