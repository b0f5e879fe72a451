// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palette.h"

#include <algorithm>
#include <cmath>

namespace korlin {

// Sets every colour role in all three groups, so no role is left to the desktop theme; only the
// window colour varies between calls. The loop gives all groups the same colours, and the steps
// after it then override some Disabled roles.
QPalette formPalette(const QColor& window)
{
    const QColor black(0, 0, 0), white(255, 255, 255), button(240, 240, 240), disabledText(80, 80, 80);
    // The constructor derives roles from the button and window colours. The loop below overwrites
    // each role it names in every group.
    QPalette p(button, window);
    for (const auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::WindowText, black);
        p.setColor(g, QPalette::Base, white);
        p.setColor(g, QPalette::AlternateBase, QColor(245, 245, 245));
        p.setColor(g, QPalette::Text, black);
        p.setColor(g, QPalette::Button, button);
        p.setColor(g, QPalette::ButtonText, black);
        p.setColor(g, QPalette::BrightText, white);
        p.setColor(g, QPalette::Light, white);
        p.setColor(g, QPalette::Midlight, QColor(227, 227, 227));
        p.setColor(g, QPalette::Mid, QColor(160, 160, 160));
        p.setColor(g, QPalette::Dark, QColor(105, 105, 105));
        p.setColor(g, QPalette::Shadow, black);
        p.setColor(g, QPalette::Highlight, QColor(0, 0, 128));
        p.setColor(g, QPalette::HighlightedText, white);
        p.setColor(g, QPalette::Link, QColor(0, 0, 255));
        p.setColor(g, QPalette::LinkVisited, QColor(128, 0, 128));
        p.setColor(g, QPalette::ToolTipBase, QColor(255, 255, 225));
        p.setColor(g, QPalette::ToolTipText, black);
        p.setColor(g, QPalette::PlaceholderText, QColor(96, 96, 96));
    }
    // This must run after the loop, because these Disabled values replace the black that the loop
    // gave every group.
    for (const auto r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, button);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(145, 145, 145));
    return p;
}

// Gives the WCAG ratio: each colour's relative luminance comes from its linearised channels,
// weighted 0.2126/0.7152/0.0722, and the result is (lighter+0.05)/(darker+0.05). Black against
// white gives 1.05/0.05 = 21, and two equal colours give 1. Swapping a and b changes nothing.
double contrastRatio(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        // Turns a 0..1 sRGB channel into linear light. Small values are scaled linearly and the
        // rest follow the 2.4 power. For example, 0.5 gives (0.555/1.055)^2.4 ≈ 0.214.
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace korlin
