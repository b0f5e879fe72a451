// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ports on a serial device server over the network, on the shared engine
// (StreamPort.h): tcp://HOST:PORT is the raw byte stream of the server's
// serial line (its line settings are the server's own); rfc2217://HOST:PORT
// speaks Telnet with the com-port control option of RFC 2217, so the line
// settings and the purges go to the server (Rfc2217.h).
//
// A host that does not accept the connection within 3 s is a port that does
// not open, its reason naming the host; a connection that is closed or
// broken is a lost port, opened again (connected again) at the start of a
// later exchange, at most once a second.
#include "StreamPort.h"

#include <cstdint>
#include <string>

namespace korlin {

class TcpPort final : public StreamPort {
public:
    // address: "tcp://host:port" or "rfc2217://host:port"; name: how the
    // user knows it ("COM1"), or empty.
    explicit TcpPort(const std::string& address, std::string name = {});
};

// How long a connection may take to be accepted.
inline constexpr int kConnectTimeoutMs = 3000;

} // namespace korlin
