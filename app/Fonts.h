// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fonts the windows are designed with, mapped to fonts of a Debian
// desktop at the same pixel size.  "MS Sans Serif", "Arial" and "Tahoma" take
// Liberation Sans (Arial's widths, Debian's fonts-liberation2), then the
// other Arial-width sans-serif fonts, then the desktop's sans-serif; "Arial
// Black" is the same family in its heaviest weight.  The design's captions fit
// their controls with these widths; the wider DejaVu Sans is the last resort.
#include <QFont>

namespace korlin {

QFont msSansSerif(int pixelSize, bool bold = false);
QFont arial(int pixelSize, bool bold = false);
QFont tahoma(int pixelSize, bool bold = false);
QFont arialBlack(int pixelSize);

} // namespace korlin
