// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The colours of our windows, whatever the desktop's theme: every role set,
// so that a dark system palette never leaves light text on a designed light
// background.  Black text on the window's own colour, white edit fields,
// light grey buttons, navy selection; disabled text dark grey (80, 80, 80),
// which keeps a contrast of at least 4.5:1 on every background of the design
// (sky blue, yellow, silver, white, grey buttons).
#include <QColor>
#include <QPalette>

namespace korlin {

QPalette formPalette(const QColor& window);

// The contrast ratio of two colours (WCAG 2: 1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

inline const QColor kSkyBlue(166, 202, 240);

} // namespace korlin
