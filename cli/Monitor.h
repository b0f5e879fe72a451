// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's lines, apart from the command: korlin-cli monitor runs them
// on the process's ports and clock and publishes to the broker; the tests and
// the benchmark run them on simulated lines, each on a virtual clock of its
// own, and take what is published.
#include "Cli.h"
#include "MonitorConfig.h"

#include <functional>
#include <string>

namespace korlin::cli {

// Where the monitor's messages go (the broker): topics under the prefix,
// "a/5/poll".
class MonitorPublisher {
public:
    virtual ~MonitorPublisher() = default;
    virtual void publish(const std::string& subtopic, const std::string& payload, bool retain) = 0;
};

// What one line runs on.
struct MonitorLine {
    PortOpener& ports;
    Clock& clock;
    std::function<bool()> stop; // the line ends when this says so (and on the command's stop)
};

struct MonitorRunFigures {
    long long polls = 0; // exchanges made, every page of every unit
};

// Runs every line of config on a thread of its own until a stop; lineEnv
// gives line i's port opener and clock (unset: the command's).  Log lines go
// to env.err, whole.
MonitorRunFigures runMonitor(const MonitorConfig& config, CliEnv& env, MonitorPublisher* publisher,
                             const std::function<MonitorLine(size_t)>& lineEnv = {});

// "2026-12-13T04:41:59.123+03:00": a local time with the zone it is in.
std::string isoLocalTime(const DateTime& t, int ms);

} // namespace korlin::cli
