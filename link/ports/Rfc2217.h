// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Telnet with the com-port control option (RFC 854, RFC 2217), as a serial
// device server speaks it: the bytes of the line travel as Telnet data (0xFF
// doubled), the line's settings and purges as subnegotiations of option 44.
#include "SerialPort.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace korlin::rfc2217 {

inline constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
inline constexpr uint8_t BINARY = 0, SGA = 3, COM_PORT = 44;
// Client-to-server commands of option 44 (the server answers each + 100).
inline constexpr uint8_t SET_BAUDRATE = 1, SET_DATASIZE = 2, SET_PARITY = 3, SET_STOPSIZE = 4, SET_CONTROL = 5,
                         PURGE_DATA = 12;

// What a client sends once connected: binary both ways, no go-ahead, and
// that it will use com-port control.
std::vector<uint8_t> greeting();
// The subnegotiations that set the server's line as s says: speed, data
// bits, parity, stop bits, no flow control, DTR and RTS.
std::vector<uint8_t> lineSettings(const LineSettings& s);
// PURGE-DATA for PurgeRx (the server's receive buffer), PurgeTx or both.
std::vector<uint8_t> purge(unsigned flags);
// The line's bytes as Telnet data: every 0xFF doubled.
void escape(const uint8_t* b, size_t n, std::vector<uint8_t>& out);

// The server's stream: the line's bytes, with the Telnet commands taken out
// and answered (an option we use is agreed to, any other refused, each once).
class Decoder {
public:
    // The server's answers to the greeting confirm it: they are not answered.
    Decoder() : answered_{{DO, BINARY}, {DO, SGA}, {DO, COM_PORT}, {WILL, BINARY}, {WILL, SGA}} {}
    // out(byte) for each byte of the line; answers to send go to reply.
    void feed(const uint8_t* b, size_t n, const std::function<void(uint8_t)>& out, std::vector<uint8_t>& reply);
    // A new connection: a new greeting.
    void reset() { *this = Decoder(); }

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    std::set<std::pair<uint8_t, uint8_t>> answered_; // (verb, option) seen
};

} // namespace korlin::rfc2217
