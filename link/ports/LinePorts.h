// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a port by the name the user gives it:
//   "COM1", "COM2"          the line chosen for them (PortChoice.h);
//   tcp://HOST:PORT         the raw byte stream of a serial device server;
//   rfc2217://HOST:PORT     a serial device server with RFC 2217 com-port
//                           control (the line settings and purges go to it);
//   anything else           a serial device file (/dev/ttyUSB0, a by-id link).
// Each port gets the latency and echo of its line: what the caller says,
// else what korlin-ports.ini says for COM1/COM2, else the line's default
// (a USB adapter's latency timer plus a margin where it stays above 1 ms; 50
// ms for a network port; echo "auto").
#include "EchoFilter.h"
#include "PortChoice.h"
#include "SerialPort.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korlin {

class WaitPump;

enum class LineKind { Device, Tcp, Rfc2217 };

// The latency and echo a line is opened with, and where each comes from
// ("--latency", "saved", "adapter timer 16 ms + 5", "network", "default").
struct LineSetup {
    uint32_t latencyMs = 0;
    std::string latencyFrom;
    EchoMode echo = EchoMode::Auto;
    std::string echoFrom;
};
// For the line at path (com: what COM1/COM2 resolved to, if it is one).
LineSetup lineSetup(const std::string& path, const std::optional<ComPort>& com, const LineOptions& given);

// The kind of line a name or path stands for.
LineKind lineKind(const std::string& path);
// The latency a line of this kind has by default when its port cannot tell.
uint32_t defaultLatencyMs(LineKind kind);

class LinePortOpener final : public PortOpener {
public:
    explicit LinePortOpener(WaitPump* pump = nullptr) : pump_(pump) {}
    // Latency and echo for every port opened (korlin-cli --latency, --echo).
    void setOptions(const LineOptions& o) { options_ = o; }
    std::unique_ptr<SerialPort> open(const std::string& name) override { return open(name, LineOptions{}); }
    std::unique_ptr<SerialPort> open(const std::string& name, const LineOptions& given) override;
    // What a name stands for: COM1/COM2 their chosen line, any other name itself.
    static std::string devicePath(const std::string& name);

private:
    WaitPump* pump_ = nullptr;
    LineOptions options_;
};

} // namespace korlin
