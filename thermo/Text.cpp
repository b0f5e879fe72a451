// SPDX-License-Identifier: GPL-3.0-or-later
#include "Text.h"

#include <cmath>
#include <cstdio>

namespace korlin::thermo::detail {

std::string number(double v)
{
    if (!std::isfinite(v))
        return "—";
    // Rounds first so that the trimming below sees the shown digits: 2.0004 becomes 2, prints as
    // "2.000" and trims to "2".
    double r = std::round(v * 1000.0) / 1000.0;
    if (r == 0)
        r = 0; // no "−0"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", std::fabs(r));
    std::string s = buf;
    // The "%.3f" output always has a point and three decimals, so the trimming stops at the point
    // at the latest.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    for (char& c : s)
        if (c == '.')
            c = ',';
    // The magnitude is printed and U+2212 prepended for negatives: −6.4583 gives "6,458", then
    // "−6,458".
    return r < 0 ? "\u2212" + s : s;
}

std::string range(double lo, double hi, std::string_view unit)
{
    return "от " + number(lo) + " до " + number(hi) + " " + std::string(unit);
}

std::string foldName(std::string_view text)
{
    // Lower-case Cyrillic in UTF-8 is D0 B0..D0 BF (а..п) and D1 80..D1 8F
    // (р..я); the capitals are D0 90..D0 AF.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Blanks are dropped, so "Pt 100" folds to the same text as "Pt100".
        if (c == ' ' || c == '\t')
            continue;
        if (c < 0x80) {
            out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c);
            continue;
        }
        // Only two-byte sequences led by D0 or D1 are folded; ++i below consumes the pair, so its
        // second byte is never read as a lead byte.
        if (i + 1 < text.size() && (c == 0xD0 || c == 0xD1)) {
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xD0 && d >= 0xB0 && d <= 0xBF) {
                out += char(0xD0);
                // D0 B0..BF minus 0x20 gives D0 90..9F, the capitals А..П.
                out += char(d - 0x20);
            } else if (c == 0xD1 && d >= 0x80 && d <= 0x8F) {
                out += char(0xD0);
                // D1 80..8F plus 0x20 gives D0 A0..AF, the capitals Р..Я, which live under lead
                // byte D0.
                out += char(d + 0x20);
            } else {
                out += char(c);
                out += char(d);
            }
            ++i;
            continue;
        }
        out += char(c);
    }
    return out;
}

} // namespace korlin::thermo::detail
