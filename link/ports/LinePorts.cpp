// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinePorts.h"

#include "Paths.h"
#include "PortChoice.h"
#include "TcpPort.h"
#include "TermiosPort.h"


namespace korlin {

namespace {

constexpr uint32_t kNetworkLatencyMs = 50;

} // namespace

LineKind lineKind(const std::string& path)
{
    if (path.rfind("tcp://", 0) == 0)
        return LineKind::Tcp;
    if (path.rfind("rfc2217://", 0) == 0)
        return LineKind::Rfc2217;
    return LineKind::Device;
}

uint32_t defaultLatencyMs(LineKind kind) { return kind == LineKind::Device ? 0 : kNetworkLatencyMs; }

std::string LinePortOpener::devicePath(const std::string& name)
{
    // A name that resolves as COM1/COM2 gives the chosen line's path; any other name is returned
    // unchanged.
    if (const auto com = resolveComPort(name, windowsDirectory(false)))
        return com->path;
    return name;
}

LineSetup lineSetup(const std::string& path, const std::optional<ComPort>& com, const LineOptions& given)
{
    LineSetup s;
    const LineKind kind = lineKind(path);
    // Precedence is caller, then saved COM settings, then the adapter's timer (device lines only),
    // then the kind's default; an adapter timer of 0 or 1 falls through to the default.
    if (given.latencyMs) {
        s.latencyMs = *given.latencyMs;
        s.latencyFrom = "--latency";
    } else if (com && com->latency) {
        s.latencyMs = *com->latency;
        s.latencyFrom = "saved";
    } else if (const auto timer = kind == LineKind::Device ? adapterLatencyTimer(path) : std::nullopt; timer && *timer > 1) {
        s.latencyMs = *timer + kAdapterLatencyMarginMs;
        s.latencyFrom = "adapter timer " + std::to_string(*timer) + " ms + " + std::to_string(kAdapterLatencyMarginMs);
    } else {
        s.latencyMs = defaultLatencyMs(kind);
        s.latencyFrom = kind == LineKind::Device ? "default" : "network";
    }
    if (given.echo) {
        s.echo = *given.echo;
        s.echoFrom = "--echo";
    } else if (com && !com->echo.empty()) {
        // Any saved value other than "on" or "off" counts as Auto.
        s.echo = com->echo == "on" ? EchoMode::On : com->echo == "off" ? EchoMode::Off : EchoMode::Auto;
        s.echoFrom = "saved";
    } else {
        // echo keeps the struct's Auto.
        s.echoFrom = "default";
    }
    return s;
}

std::unique_ptr<SerialPort> LinePortOpener::open(const std::string& name, const LineOptions& given)
{
    const auto com = resolveComPort(name, windowsDirectory(false));
    const std::string path = com ? com->path : name;
    std::unique_ptr<StreamPort> port;
    if (lineKind(path) == LineKind::Device)
        port = std::make_unique<TermiosPort>(path, name);
    else
        port = std::make_unique<TcpPort>(path, name);
    port->setWaitPump(pump_);
    // Taken after the open: the driver's timer reads as the low-latency request left it.
    LineOptions options = options_;
    if (given.latencyMs)
        options.latencyMs = given.latencyMs;
    if (given.echo)
        options.echo = given.echo;
    const LineSetup setup = lineSetup(path, com, options);
    port->setLatency(setup.latencyMs);
    port->setEcho(setup.echo);
    return port;
}

std::string_view echoModeName(EchoMode m)
{
    switch (m) {
    case EchoMode::On: return "on";
    case EchoMode::Off: return "off";
    // Also catches Auto and any value outside the listed ones.
    default: return "auto";
    }
}

} // namespace korlin
