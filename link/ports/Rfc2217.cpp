// SPDX-License-Identifier: GPL-3.0-or-later
#include "Rfc2217.h"

namespace korlin::rfc2217 {

namespace {

void subnegotiation(std::vector<uint8_t>& out, uint8_t command, const std::vector<uint8_t>& value)
{
    out.insert(out.end(), {IAC, SB, COM_PORT, command});
    escape(value.data(), value.size(), out);
    out.insert(out.end(), {IAC, SE});
}

bool ours(uint8_t option) { return option == BINARY || option == SGA || option == COM_PORT; }

} // namespace

std::vector<uint8_t> greeting()
{
    return {IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, COM_PORT};
}

std::vector<uint8_t> lineSettings(const LineSettings& s)
{
    std::vector<uint8_t> out;
    const uint32_t baud = s.baudRate;
    subnegotiation(out, SET_BAUDRATE,
                   {uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud)});
    subnegotiation(out, SET_DATASIZE, {s.dataBits});
    // 1 none, 2 odd, 3 even.
    const uint8_t parity = s.parity == LineSettings::Parity::None ? 1 : s.parity == LineSettings::Parity::Odd ? 2 : 3;
    subnegotiation(out, SET_PARITY, {parity});
    subnegotiation(out, SET_STOPSIZE, {uint8_t(s.stopBits >= 2 ? 2 : 1)});
    subnegotiation(out, SET_CONTROL, {1});                        // no flow control
    subnegotiation(out, SET_CONTROL, {uint8_t(s.dtrOn ? 8 : 9)}); // DTR on / off
    subnegotiation(out, SET_CONTROL, {uint8_t(s.rtsOn ? 11 : 12)}); // RTS on / off
    return out;
}

std::vector<uint8_t> purge(unsigned flags)
{
    std::vector<uint8_t> out;
    const bool rx = flags & PurgeRx, tx = flags & PurgeTx;
    if (rx || tx)
        subnegotiation(out, PURGE_DATA, {uint8_t(rx && tx ? 3 : rx ? 1 : 2)});
    return out;
}

void escape(const uint8_t* b, size_t n, std::vector<uint8_t>& out)
{
    for (size_t i = 0; i < n; ++i) {
        out.push_back(b[i]);
        if (b[i] == IAC)
            out.push_back(IAC);
    }
}

void Decoder::feed(const uint8_t* b, size_t n, const std::function<void(uint8_t)>& out, std::vector<uint8_t>& reply)
{
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = b[i];
        switch (state_) {
        case State::Data:
            if (c == IAC)
                state_ = State::Iac;
            else
                out(c);
            break;
        case State::Iac:
            if (c == IAC) {
                out(c); // an escaped 0xFF of the line
                state_ = State::Data;
            } else if (c == WILL || c == WONT || c == DO || c == DONT) {
                verb_ = c;
                state_ = State::Option;
            } else if (c == SB) {
                state_ = State::Sub;
            } else {
                state_ = State::Data; // NOP, go-ahead and the like: nothing of the line
            }
            break;
        case State::Option:
            // Each request is answered once: what we use is agreed to, anything
            // else refused; a refusal of ours is taken as it is.
            if (answered_.insert({verb_, c}).second) {
                if (verb_ == DO)
                    reply.insert(reply.end(), {IAC, uint8_t(ours(c) ? WILL : WONT), c});
                else if (verb_ == WILL)
                    reply.insert(reply.end(), {IAC, uint8_t(ours(c) ? DO : DONT), c});
            }
            state_ = State::Data;
            break;
        case State::Sub: // the server's answers to our settings: nothing of the line
            if (c == IAC)
                state_ = State::SubIac;
            break;
        case State::SubIac:
            state_ = c == SE ? State::Data : State::Sub; // IAC IAC inside: a 0xFF of the value
            break;
        }
    }
}

} // namespace korlin::rfc2217
