// SPDX-License-Identifier: GPL-3.0-or-later
// korlin-cli: the real port, the real clock, the process's streams, and
// Ctrl+C and SIGTERM.
#include "Cli.h"

#include "LinePorts.h"
#include "StreamPort.h"
#include "WaitPump.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gSignals = 0;
std::atomic<bool> gCritical{false};

// The first Ctrl+C or SIGTERM ends the command within a second (a section
// that changes the converter is finished first); a second one aborts that
// too; a third ends the program at once.
void onInterrupt(int sig)
{
    gSignals = gSignals + 1;
    if (gSignals >= 2)
        std::signal(sig, SIG_DFL);
}

bool abandonedNow() { return gSignals >= (gCritical ? 2 : 1); }

// The waits of the clock and the port, in short slices that end at once when
// the command is interrupted.
class SignalPump final : public korlin::WaitPump {
public:
    void waitUntil(int64_t untilUs) override
    {
        for (int64_t left; !abandonedNow() && (left = untilUs - korlin::StreamPort::steadyNowUs()) > 0;)
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(left, 20'000)));
    }
    void pending() override {}
    bool abandoned() override { return abandonedNow(); }
};

void arm()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

} // namespace

int main(int argc, char** argv)
{
    SignalPump pump;
    korlin::LinePortOpener ports(&pump);
    korlin::SystemClock clock(&pump);
    korlin::cli::CliEnv env{std::cout, std::cerr, ports, clock};
    env.errIsTerminal = isatty(STDERR_FILENO) == 1;
    env.stopRequested = [] { return gSignals >= 1; };
    env.abortRequested = [] { return gSignals >= 2; };
    env.critical = [](bool on) { gCritical = on; };
    env.armStop = arm;
    env.lineOptions = [&ports](const korlin::LineOptions& o) { ports.setOptions(o); };
    arm(); // every command ends cleanly: the port released, no file half written
    return korlin::cli::runCli(std::vector<std::string>(argv + 1, argv + argc), env);
}
