// SPDX-License-Identifier: GPL-3.0-or-later
// The device commands: find the МИП (discover) or every МИП on the line
// (scan), ask its state, move it to another bus address, set the
// converter's clock.
#include "Commands.h"
#include "Session.h"

#include "BusProtocol.h"
#include "DeviceState.h"
#include "Discovery.h"
#include "LineScan.h"

#include <cstdio>

namespace korlin::cli {

namespace {

// The third identical warning in a row ends the search (see RepeatGuard).
constexpr int kSearchRepeatLimit = 3;

// Forwards to a clock and keeps the first local time it gave: the time the
// clock setting put into its record.
class RecordingClock final : public Clock {
public:
    explicit RecordingClock(Clock& c) : c_(c) {}
    int64_t nowUs() const override { return c_.nowUs(); }
    void sleepMs(int64_t ms) override { c_.sleepMs(ms); }
    DateTime localTime() const override
    {
        const DateTime t = c_.localTime();
        if (!first)
            first = t;
        return t;
    }
    mutable std::optional<DateTime> first;

private:
    Clock& c_;
};

// Before a command that changes the converter: a state query at the
// address, so that nothing is reported done to a unit that is not there.
// False (and why told) when no МИП answers with a status.
bool unitAnswers(Session& s, int addr)
{
    const ReadOutcome r = stateQueryNative(*s.link, bus::addressByte(addr), s.RxBuf);
    s.checkPort();
    if (r.received >= 1 && bus::isStatus(s.RxBuf[0]))
        return true;
    s.error("no МИП answers at address " + std::to_string(addr) + "; nothing was sent to it");
    return false;
}

} // namespace

int printState(Session& s, const StateView& v)
{
    s.env.out << (!v.answered ? std::string("-") : std::to_string(v.status)) << ' ' << v.text << '\n';
    return v.status == bus::Measuring || v.status == bus::Waiting ? ExitOk : ExitDevice;
}

int cmdDiscover(Session& s)
{
    expectArgs(s.opt, 0, "");
    DiscoveryFields f;
    f.MagAdr = s.searchAddress();
    if (!s.openPort())
        return ExitUsage;
    Link& l = *s.link;

    SearchOutcome found;
    try {
        RepeatGuard guard(s.dialogs, kSearchRepeatLimit);
        Link guarded{l.port, l.clock, guard, l.state};
        found = SearshMipCom(guarded, *s.log, s.RxBuf, f);
    } catch (const RepeatedBox&) {
        // The МИП answers, with a status nobody here can change: it is found.
        found.found = true;
        f.ModbusMode = false;
        s.error("the МИП at address " + std::to_string(int(f.SearchWord & 0xFF) - bus::kAddressBase) +
                " keeps answering with the same warning; search stopped");
    }

    s.checkPort();
    if (!found.found) {
        s.env.out << "none\n";
        return ExitNotFound;
    }
    if (f.ModbusMode) {
        s.env.out << "modbus " << f.MagAdr << '\n';
        return ExitOk;
    }
    const int asked = int(f.SearchWord & 0xFF) - bus::kAddressBase;
    const AddressOutcome a = SearshMagAdr(l, *s.log, s.RxBuf, f);
    const bool valid = a.answered && f.MagAdr >= bus::kMinAddress && f.MagAdr <= bus::kMaxAddress;
    s.env.out << "native " << (valid ? f.MagAdr : asked) << '\n';
    return ExitOk;
}

// Every МИП on the line, native and MODBUS: one line each.  The progress
// goes to standard error only when that is a terminal; Ctrl+C ends the scan
// between two queries with what it found so far.
int cmdScan(Session& s)
{
    expectArgs(s.opt, 0, "");
    if (!s.openPort())
        return ExitUsage;
    s.armStop();
    const bool progress = s.env.errIsTerminal;
    ScanResult r;
    try {
        scanLine(*s.link, s.RxBuf, r, [&](int address, ScanProtocol p, size_t found) {
            if (progress) {
                s.env.err << "\r\033[Kscan: " << protocolName(p) << ' ' << address << '/' << bus::kMaxAddress
                          << ", found " << found;
                s.env.err.flush();
            }
            return !s.stopRequested();
        });
    } catch (const Interrupted&) {
        r.cancelled = true; // in the middle of a query: what was found before it stands
    }
    if (progress)
        s.env.err << "\r\033[K";
    s.checkLost();
    if (r.cancelled)
        s.error("scan interrupted after " + std::to_string(r.asked) + " of " + std::to_string(kScanQueries) +
                " queries");
    for (const ScanFind& f : r.found)
        s.env.out << protocolName(f.protocol) << ' ' << f.address << ' ' << int(f.status) << ' ' << f.text << '\n';
    return r.found.empty() ? ExitNotFound : ExitOk;
}

int cmdState(Session& s)
{
    expectArgs(s.opt, 0, "");
    const int addr = s.requireAddress();
    if (!s.openLine())
        return ExitUsage;
    const StateView v = Button_MIP_Sostojanie(*s.link, *s.log, s.RxBuf, addr, false);
    s.checkPort();
    return printState(s, v);
}

int cmdSetAddress(Session& s)
{
    expectArgs(s.opt, 1, "the new bus address (1..32)");
    const auto target = parseAddress(s.opt.rest[0]);
    if (!target)
        throw UsageError{"new bus address '" + s.opt.rest[0] + "' is not 1..32"};
    int MagAdr = s.requireAddress();
    if (!s.openLine())
        return ExitUsage;
    if (!unitAnswers(s, MagAdr))
        return ExitDevice;
    const int from = MagAdr;
    Session::Critical moving(s, "interrupted: the bus address is being changed and this is finished first (Ctrl+C "
                                "again aborts it)");
    try {
        const NewAddressOutcome o = NewMagAdr(*s.link, s.RxBuf, MagAdr, bus::addressByte(*target));
        s.checkPort();
        if (o.changed) {
            s.env.out << "address " << MagAdr << '\n';
            return ExitOk;
        }
        s.env.out << kAddressNotChangedText << '\n';
        return ExitDevice;
    } catch (const Interrupted&) {
        s.tellStateAfterAbort(from, "bus address change");
        return ExitInterrupted;
    }
}

int cmdSetClock(Session& s)
{
    expectArgs(s.opt, 0, "");
    const int addr = s.requireAddress();
    if (!s.openLine())
        return ExitUsage;
    if (!unitAnswers(s, addr))
        return ExitDevice;
    RecordingClock clock(s.link->clock);
    Link l{*s.port, clock, s.dialogs, s.portState};
    Session::Critical setting(s, "interrupted: the clock is being set and this is finished first (Ctrl+C again "
                                 "aborts it and leaves the converter waiting)");
    try {
        Write_Time(l, addr);
    } catch (const Interrupted&) {
        s.tellStateAfterAbort(addr, "clock setting");
        return ExitInterrupted;
    }
    const auto r = clockRecord(clock.first.value_or(s.env.clock.localTime()));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", r[5] | (r[6] << 8), r[4], r[3], r[2], r[1], r[0]);
    s.env.out << "clock set " << buf << '\n';
    return ExitOk;
}

} // namespace korlin::cli
