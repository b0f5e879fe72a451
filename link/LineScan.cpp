// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineScan.h"

namespace korlin {

std::string_view protocolName(ScanProtocol p) { return p == ScanProtocol::Modbus ? "modbus" : "native"; }

namespace {

// The state query of the search's address cycle at address a; the status
// byte this query received, or -1.  The row does not wait for its read; the
// scan does, so that a late byte cannot be counted for the next address.
int nativeStatus(Link& l, int a, RxBuffer& RxBuf)
{
    addressCycleStateQuery(l, bus::addressByte(a), RxBuf);
    uint32_t received = 0;
    l.port.result(received, true);
    return received >= 1 && bus::isStatus(RxBuf[0]) ? RxBuf[0] : -1;
}

} // namespace

ScanResult scanLine(Link& l, RxBuffer& RxBuf, const ScanProgress& progress)
{
    ScanResult out;
    scanLine(l, RxBuf, out, progress);
    return out;
}

void scanLine(Link& l, RxBuffer& RxBuf, ScanResult& out, const ScanProgress& progress)
{
    // Before each query: stop on a closed port or at the caller's word.
    auto proceed = [&](int address, ScanProtocol p) {
        if (!l.port.isOpen()) {
            out.portClosed = true;
            return false;
        }
        if (progress && !progress(address, p, out.found.size())) {
            out.cancelled = true;
            return false;
        }
        ++out.asked;
        return true;
    };
    auto found = [&](ScanProtocol p, int address, uint8_t status) {
        out.found.push_back({p, address, status, std::string(bus::stateLabelText(status))});
    };

    configurePort(l); // line settings and the native time-outs, as the search
    for (int a = bus::kMinAddress; a <= bus::kMaxAddress; ++a) {
        if (!proceed(a, ScanProtocol::Native))
            return;
        // A status is believed when the address, asked once more, answers
        // again: a unit that answers late answers into the next address's
        // read, and a late byte is not answered twice.
        if (const int s = nativeStatus(l, a, RxBuf); s >= 0 && nativeStatus(l, a, RxBuf) >= 0)
            found(ScanProtocol::Native, a, RxBuf[0]);
    }

    setTimeouts(l, timeouts::Modbus);
    for (int a = bus::kMinAddress; a <= bus::kMaxAddress; ++a) {
        if (!proceed(a, ScanProtocol::Modbus))
            return;
        const ModbusRequest req = bus::modbus::readRequest(uint8_t(a), bus::modbus::kStatusRegister, 1);
        const ReadOutcome r = modbusSearchPerAddress(l, req, RxBuf);
        const auto s = bus::modbus::statusAnswer(RxBuf.data(), r.received, uint8_t(a));
        if (s && bus::isStatus(*s))
            found(ScanProtocol::Modbus, a, *s);
    }
}

} // namespace korlin
