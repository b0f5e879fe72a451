#include "LinePorts.h"

#include "Paths.h"
#include "PortChoice.h"
#include "TcpPort.h"
#include "TermiosPort.h"

#include <charconv>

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

bool parseNetworkAddress(const std::string& path, std::string& host, uint16_t& port)
{
    const size_t scheme = path.find("://");
    if (scheme == std::string::npos || lineKind(path) == LineKind::Device)
        return false;
    const std::string rest = path.substr(scheme + 3);
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size())
        return false;
    host = rest.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2); // [::1]
    unsigned p = 0;
    const char* first = rest.data() + colon + 1;
    const char* last = rest.data() + rest.size();
    const auto r = std::from_chars(first, last, p);
    if (r.ec != std::errc() || r.ptr != last || p == 0 || p > 65535 || host.find('/') != std::string::npos)
        return false;
    port = uint16_t(p);
    return true;
}

uint32_t defaultLatencyMs(LineKind kind) { return kind == LineKind::Device ? 0 : kNetworkLatencyMs; }

std::string LinePortOpener::devicePath(const std::string& name)
{
    if (const auto com = resolveComPort(name, windowsDirectory(false)))
        return com->path;
    return name;
}

std::unique_ptr<SerialPort> LinePortOpener::open(const std::string& name)
{
    const std::string path = devicePath(name);
    const LineKind kind = lineKind(path);
    std::unique_ptr<StreamPort> port;
    if (kind == LineKind::Device)
        port = std::make_unique<TermiosPort>(path, name);
    else
        port = std::make_unique<TcpPort>(path, name);
    port->setWaitPump(pump_);
    const uint32_t suggested = port->suggestedLatency();
    port->setLatency(options_.latencyMs.value_or(suggested ? suggested : defaultLatencyMs(kind)));
    port->setEcho(options_.echo.value_or(EchoMode::Auto));
    return port;
}

std::string_view echoModeName(EchoMode m)
{
    switch (m) {
    case EchoMode::On: return "on";
    case EchoMode::Off: return "off";
    default: return "auto";
    }
}

} // namespace korlin
