// SPDX-License-Identifier: GPL-3.0-or-later
// korlin-cli monitor's lines without their ports' real time: 32 units on 4
// lines (on each three native units with both pages every 30 s, five MODBUS
// units every 10 s), each line a simulated bus on a virtual clock of its own,
// polled for 10 minutes of that clock; every poll decoded, logged to CSV and
// handed to a publisher that counts the messages and bytes (the broker's side
// is libmosquitto's, not measured here).  Reports the polls, the process CPU
// per poll (the simulated converters' answers included) and the resident
// memory after each of the ten minutes.
//   build-bench/bench/unattended_bench [MINUTES]
// Goal: under 1 ms CPU per poll, the resident memory flat after the first
// minute.
#include "ConverterBus.h"
#include "Monitor.h"
#include "SimulatedLine.h"

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace korlin;
using namespace korlin::cli;
namespace fs = std::filesystem;

long rssKiB()
{
    std::ifstream in("/proc/self/status");
    for (std::string l; std::getline(in, l);)
        if (l.rfind("VmRSS:", 0) == 0)
            return std::strtol(l.c_str() + 6, nullptr, 10);
    return -1;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class CountingPublisher final : public MonitorPublisher {
public:
    void publish(const std::string&, const std::string& payload, bool) override
    {
        messages.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(payload.size(), std::memory_order_relaxed);
    }
    std::atomic<long long> messages{0}, bytes{0};
};

struct Line {
    explicit Line(const std::vector<sim::ConverterConfig>& units) : bus(units), line(clock, &bus)
    {
        ports.attach("bus", line);
    }
    VirtualClock clock;
    sim::ConverterBus bus;
    SimulatedLine line;
    SimulatedPortOpener ports;
};

} // namespace

int main(int argc, char** argv)
{
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    constexpr int kLines = 4;
    const fs::path dir = fs::temp_directory_path() / ("korlin-unattended-" + std::to_string(getpid()));
    fs::create_directories(dir);

    MonitorConfig config;
    config.csvDir = dir;
    std::vector<std::unique_ptr<Line>> lines;
    for (int l = 0; l < kLines; ++l) {
        std::vector<sim::ConverterConfig> units;
        LineConfig lc;
        lc.name = "l" + std::to_string(l + 1);
        lc.port = "bus";
        for (int a = 1; a <= 8; ++a) {
            const bool modbus = a > 3;
            units.push_back(modbus ? sim::ConverterConfig::modbus(a) : sim::ConverterConfig::native(a));
            UnitConfig u;
            u.address = a;
            u.modbus = modbus;
            u.periodS = modbus ? 10.0 : 30.0;
            u.pages = modbus ? std::vector<int>{1} : std::vector<int>{1, 2};
            lc.units.push_back(u);
        }
        config.lines.push_back(lc);
        lines.push_back(std::make_unique<Line>(units));
    }

    // The resident memory as each line's clock passes each minute (the
    // lines' clocks run apart; the last line to pass a minute records it).
    std::mutex m;
    std::vector<long> rssAt(size_t(minutes) + 1, 0);
    std::array<int, kLines> minuteOf{};
    const int64_t endUs = int64_t(minutes) * 60'000'000;
    std::ostringstream out, err;
    CliEnv env(out, err, lines[0]->ports, lines[0]->clock);
    env.settingsDir = dir;
    env.cwd = dir;
    CountingPublisher publisher;
    const double cpu0 = cpuSeconds();
    const long rss0 = rssKiB();
    const auto figures = runMonitor(config, env, &publisher, [&](size_t i) {
        Line& l = *lines[i];
        return MonitorLine{l.ports, l.line.clock(), [&, i] {
            const int64_t now = lines[i]->clock.nowUs();
            const int minute = int(now / 60'000'000);
            if (minute > minuteOf[i]) {
                minuteOf[i] = minute;
                lines[i]->line.clearRecords(); // the simulated line's own trace is not the monitor's
                std::lock_guard lock(m);
                if (size_t(minute) < rssAt.size())
                    rssAt[size_t(minute)] = rssKiB();
            }
            return now >= endUs;
        }};
    });
    const double cpu = cpuSeconds() - cpu0;
    std::printf("%d units on %d lines, %d min of virtual time\n", 8 * kLines, kLines, minutes);
    std::printf("polls: %lld (each page an exchange), messages: %lld, %lld bytes\n", figures.polls,
                publisher.messages.load(), publisher.bytes.load());
    std::printf("CPU: %.3f s in all, %.3f ms per poll (goal: under 1 ms)\n", cpu,
                figures.polls ? cpu * 1000.0 / double(figures.polls) : 0.0);
    std::printf("resident memory: %ld KiB at the start", rss0);
    for (int i = 1; i <= minutes; ++i)
        std::printf("%s %ld", i == 1 ? "; after each minute:" : ",", rssAt[size_t(i)]);
    std::printf(" KiB\n");
    if (!err.str().empty()) {
        const std::string e = err.str();
        std::printf("the monitor told:\n%s", e.c_str());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
