// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Number and name formatting shared by the thermometry messages (internal).
#include <string>
#include <string_view>

namespace korlin::thermo::detail {

// "−6,458", "1372", "0,5": rounded to 3 decimals, decimal comma, Unicode
// minus, no trailing zeros.
std::string number(double v);
// Whether v lies in [lo, hi] as the messages show it: ends rounded to three
// decimals, so a table's own rounded end value (18,52 Ом for Pt100 at
// −200 °C) is taken, as the end itself, and nothing further out.
inline bool withinShown(double v, double lo, double hi)
{
    return v >= lo - 5e-4 && v <= hi + 5e-4;
}
inline double clampTo(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// "от −270 до 1372 °C" style range text: "от A до B unit".
std::string range(double lo, double hi, std::string_view unit);

// The text with ASCII letters folded to upper case and the Cyrillic letters
// that name sensors (П М Н Х К) folded to their capitals; spaces removed.
std::string foldName(std::string_view text);

} // namespace korlin::thermo::detail
