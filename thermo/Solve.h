// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The numeric inverse the thermometry functions share (internal).
#include <cmath>

namespace korlin::thermo::detail {

// The t in [lo, hi] where the increasing function f reaches target, from a
// start t: Newton steps on f (which gives its value and, through its second
// argument, its slope), kept inside the bracket that narrows with every
// step and halved instead where a step would leave it; until a step is
// below 1e-9.
template <class F>
double solveIncreasing(F f, double target, double lo, double hi, double t)
{
    if (!(t > lo && t < hi))
        t = 0.5 * (lo + hi);
    for (int i = 0; i < 100; ++i) {
        double slope = 0;
        const double diff = f(t, &slope) - target;
        if (diff == 0)
            break;
        (diff > 0 ? hi : lo) = t;
        double next = t - diff / slope;
        if (!(slope > 0) || !(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        const double step = next - t;
        t = next;
        if (std::fabs(step) < 1e-9)
            break;
    }
    return t;
}

} // namespace korlin::thermo::detail
