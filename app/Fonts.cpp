// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fonts.h"

#include <QStringList>

namespace korlin {

namespace {

QFont arialWidths(int pixelSize, bool bold)
{
    QFont f;
    // Families are tried in this order, and the SansSerif hint lets the matcher fall back to the
    // desktop's sans-serif when none of them is installed. Sizes are in pixels, so they do not
    // follow the screen's DPI.
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                   QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace

QFont msSansSerif(int pixelSize, bool bold) { return arialWidths(pixelSize, bold); }
QFont arial(int pixelSize, bool bold) { return arialWidths(pixelSize, bold); }
QFont tahoma(int pixelSize, bool bold) { return arialWidths(pixelSize, bold); }

QFont arialBlack(int pixelSize)
{
    QFont f = arialWidths(pixelSize, true);
    // The Black weight replaces the bold weight set just before.
    f.setWeight(QFont::Black);
    return f;
}

} // namespace korlin
