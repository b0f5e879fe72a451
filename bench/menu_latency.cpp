// SPDX-License-Identifier: GPL-3.0-or-later
// How soon a menu opens during a cyclic poll: the program's real services
// (steady clock, termios ports, the wait pump) against mip-sim on a
// pseudo-terminal, on the offscreen platform.  Every 250 ms a click on the
// menu bar is handed to Qt as the window system hands it; the time until the
// menu is about to show is its latency.  Goal: 95th percentile under 100 ms,
// worst under 250 ms.
//   QT_QPA_PLATFORM=offscreen build-bench/bench/menu_latency [SECONDS]   (default 120)
#include "SimOnPty.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace korlin;

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 120;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const bench::SimOnPty sim("menus");
    bench::RealServices real(sim.dir());
    Services& services = real.services;
    SystemClock& clock = real.clock;
    {
        TMainForm1 form(services);
        form.FormCreate();
        if (form.terminated() || services.wide.EditorOnly == 1) {
            std::printf("the start-up did not find the simulated converter\n");
            return 1;
        }
        form.DisabledCiklRabCanClick(); // the cyclic poll on
        const int pollsBefore = form.PollCount();

        QMenu* menu = form.menu("Help1"); // "Help", open during the cycle too
        QMenuBar* bar = form.menuBar();
        QWindow* window = form.windowHandle();
        std::vector<double> latencies;
        int duringExchange = 0, clicks = 0;
        int64_t clickedUs = 0;
        QObject::connect(menu, &QMenu::aboutToShow, [&] {
            if (clickedUs == 0)
                return;
            latencies.push_back(double(clock.nowUs() - clickedUs) / 1000.0);
            duringExchange += InputGuard::instance().waiting();
            clickedUs = 0;
            QTimer::singleShot(60, menu, [menu] { menu->hide(); });
        });
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            if (clickedUs != 0 || menu->isVisible())
                return; // the last one has not opened yet
            const QPoint at = bar->mapTo(&form, bar->actionGeometry(menu->menuAction()).center());
            const QPoint global = form.mapToGlobal(at);
            clickedUs = clock.nowUs();
            ++clicks;
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
        });
        QApplication::setActiveWindow(&form); // as the user's click makes it
        clicker.start(250);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        clicker.stop();
        form.DisabledCiklRabCanClick();
        std::printf("cyclic poll for %d s: %d polls; %d menu clicks, %zu opened (%d during an exchange)\n", seconds,
                    form.PollCount() - pollsBefore, clicks, latencies.size(), duringExchange);
        std::printf("menu latency: median %.1f ms, 95th percentile %.1f ms, worst %.1f ms "
                    "(goal: 95th under 100 ms, worst under 250 ms)\n",
                    percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 1.0));
        form.settings().AgentOn = false;
    }
    return 0;
}
