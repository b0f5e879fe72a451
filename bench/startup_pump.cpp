// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up against mip-sim on a pseudo-terminal with the program's real
// services (steady clock, termios ports, the wait pump), on the offscreen
// platform.  Reports the longest time the GUI thread went without handling
// window events (goal: under 100 ms) and the error of pumped pauses.
//   QT_QPA_PLATFORM=offscreen build-bench/bench/startup_pump
#include "GuiPump.h"
#include "MainForm.h"
#include "LinePorts.h"
#include "TermiosPort.h"
#include "UserDialogs.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korlin;

namespace {

struct NoAgent : Agent {
    bool isRunning() override { return false; }
    bool startInPlace() override { return false; }
};

pid_t startSim(const fs::path& dir)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout))
            _exit(127);
        execl(MIP_SIM, MIP_SIM, "--address", "5", "--native", "--link", (dir / "COM1").c_str(), nullptr);
        _exit(127);
    }
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("korlin-startup-" + std::to_string(getpid()));
    fs::create_directories(dir / "ProgFiles");
    std::ofstream(dir / "S9327.ini", std::ios::binary) << "[\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB]\r\nAdresMIP=5\r\n";
    const pid_t sim = startSim(dir);
    for (int i = 0; i < 50 && !fs::exists(dir / "COM1"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    setenv("KORLIN_COM1", (dir / "COM1").c_str(), 1);
    setenv("KORLIN_COM2", (dir / "absent").c_str(), 1);
    fs::current_path(dir);

    GuiPump pump;
    SystemClock clock(&pump);

    // Pumped pauses: how far they land from nominal.
    double worstMs = 0;
    for (int ms : {1, 20, 150, 500}) {
        for (int k = 0; k < 5; ++k) {
            const int64_t t0 = clock.nowUs();
            clock.sleepMs(ms);
            worstMs = std::max(worstMs, double(clock.nowUs() - t0) / 1000.0 - ms);
        }
    }

    ScriptedDialogs dialogs;
    RecordingShell shell;
    FileDebugLog log(dir / "9327debug.log");
    NoAgent agent;
    LinePortOpener ports(&pump);
    Services services{clock, dialogs, shell, log, agent};
    services.ports = &ports;
    services.windowsDir = dir;
    services.terminate = [] {};
    pump.resetGap();
    const int64_t start = clock.nowUs();
    {
        TMainForm1 form(services);
        form.FormCreate();
        std::printf("start-up: %.1f s, %s\n", double(clock.nowUs() - start) / 1e6,
                    form.terminated() ? "ended" : "window shown");
        std::printf("longest time without handling window events: %.1f ms (goal: under 100 ms)\n",
                    double(pump.longestGapUs()) / 1000.0);
        std::printf("pumped pauses of 1 to 500 ms: at most %.2f ms late\n", worstMs);
    }
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    fs::current_path("/");
    fs::remove_all(dir);
    return 0;
}
