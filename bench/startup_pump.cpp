// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up against mip-sim on a pseudo-terminal with the program's real
// services (steady clock, termios ports, the wait pump), on the offscreen
// platform.  Reports the longest time the GUI thread went without handling
// window events (goal: under 100 ms) and the error of pumped pauses.
//   QT_QPA_PLATFORM=offscreen build-bench/bench/startup_pump
#include "SimOnPty.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>

using namespace korlin;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const bench::SimOnPty sim("startup");
    bench::RealServices real(sim.dir());
    GuiPump& pump = real.pump;
    SystemClock& clock = real.clock;

    // Pumped pauses: how far they land from nominal.
    double worstMs = 0;
    for (int ms : {1, 20, 150, 500}) {
        for (int k = 0; k < 5; ++k) {
            const int64_t t0 = clock.nowUs();
            clock.sleepMs(ms);
            worstMs = std::max(worstMs, double(clock.nowUs() - t0) / 1000.0 - ms);
        }
    }

    pump.resetGap();
    const int64_t start = clock.nowUs();
    {
        TMainForm1 form(real.services);
        form.FormCreate();
        std::printf("start-up: %.1f s, %s\n", double(clock.nowUs() - start) / 1e6,
                    form.terminated() ? "ended" : "window shown");
        std::printf("longest time without handling window events: %.1f ms (goal: under 100 ms)\n",
                    double(pump.longestGapUs()) / 1000.0);
        std::printf("pumped pauses of 1 to 500 ms: at most %.2f ms late\n", worstMs);
    }
    return 0;
}
