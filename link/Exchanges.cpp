// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exchanges.h"

#include "LineDevice.h"

#include <algorithm>
#include <string>

namespace korlin {
namespace {

// Where a completion count goes.
enum class Count { ToBytesDone, Scratch };

// A failed start only shows the message; the caller is not told, so every exchange runs its
// remaining waits, pauses and reads regardless.
void startCheck(Link& l, bool started, std::string_view text)
{
    if (!started)
        l.dialogs.showMessage(std::string(text));
}

// P and S steps as one-line calls, so each function reads in the order of its row in the exchange
// table.
void purge(Link& l, unsigned flags) { l.port.purge(flags); }
void pause(Link& l, int64_t ms) { l.clock.sleepMs(ms); }

// The start check rests only on what startWrite returns; nothing here waits for the bytes to
// leave.
void write(Link& l, const uint8_t* data, size_t n, std::string_view failure)
{
    startCheck(l, l.port.startWrite(data, n), failure);
}

void sendFrame(Link& l, uint8_t addr, uint8_t command, std::string_view failure)
{
    const auto f = bus::frame(addr, command);
    write(l, f.data(), f.size(), failure);
}

// Clamping keeps a request inside the array: asking 10000 bytes into a 7-byte RxBuffer would start
// a read of 7.
template <size_t N>
void read(Link& l, std::array<uint8_t, N>& buf, size_t n, std::string_view failure, const ReadLimits& limits = {})
{
    n = std::min(n, N); // a read never asks for more than its buffer holds
    startCheck(l, l.port.startRead(buf.data(), n, limits), failure);
}

// G (wait) or G0 (check) on the operation started last.
ReadOutcome complete(Link& l, bool wait, Count to)
{
    // port.result fills received and reports completion, blocking when wait is set; with
    // Count::Scratch the count stays in the returned outcome and BytesDone keeps its earlier
    // value.
    ReadOutcome r;
    r.completed = l.port.result(r.received, wait);
    if (to == Count::ToBytesDone)
        l.state.BytesDone = r.received;
    r.lineErrors = l.port.lineErrors();
    return r;
}

// The count of the reads that are not waited for: the bytes they took.
ReadOutcome taken(Link& l, uint64_t before, size_t n)
{
    // The port's running bytesRead total, minus the total sampled at the exchange's start, gives
    // this exchange's bytes, capped at the buffer size: 9 counted with n = 7 gives 7; completed
    // stays false.
    ReadOutcome r;
    r.received = uint32_t(std::min<uint64_t>(l.port.bytesRead() - before, n));
    r.lineErrors = l.port.lineErrors();
    return r;
}

} // namespace

// Fields without a value keep what earlier calls left: DiscoveryNative then ProgramRead gives
// 500/2000/10, with the write multiplier from before and write constant 10.
void setTimeouts(Link& l, const TimeoutChange& c)
{
    CommTimeouts& t = l.state.timeouts;
    if (c.readInterval)
        t.readInterval = *c.readInterval;
    if (c.readMultiplier)
        t.readMultiplier = *c.readMultiplier;
    if (c.readConstant)
        t.readConstant = *c.readConstant;
    if (c.writeMultiplier)
        t.writeMultiplier = *c.writeMultiplier;
    if (c.writeConstant)
        t.writeConstant = *c.writeConstant;
    l.port.setTimeouts(t);
}

LineSettings searchLineSettings()
{
    LineSettings s;
    s.baudRate = 9600;
    s.dataBits = 8;
    s.parityCheck = true;
    s.parity = LineSettings::Parity::Even;
    s.stopBits = 2;
    s.dtrOn = false;
    s.rtsOn = false;
    return s;
}

// The record is installed twice with the same values: once inside setTimeouts and again at the
// next line; the line settings are applied last, after the purge and queue sizes.
void configurePort(Link& l)
{
    setTimeouts(l, timeouts::DiscoveryNative);
    const LineSettings s = searchLineSettings();
    l.port.setTimeouts(l.state.timeouts);
    purge(l, PurgeBoth);
    l.port.setupQueues(16384, 1024);
    l.port.setLineSettings(s);
}

// ---- device search and address query ----------------------------------------------

ReadOutcome iniSearchStateQuery(Link& l, uint8_t A, RxBuffer& RxBuf)
{
    // The first completion waits for the write to go out and its count is dropped; the returned
    // outcome is the wait on the one-byte read.
    purge(l, PurgeBoth);
    sendFrame(l, A, bus::StateQuery, msg::IniWrite);
    complete(l, true, Count::Scratch);
    pause(l, 200);
    read(l, RxBuf, 1, msg::IniRead);
    return complete(l, true, Count::Scratch);
}

ReadOutcome addressCycleStateQuery(Link& l, uint8_t A, RxBuffer& RxBuf)
{
    // The total is sampled before the purge and write, so taken counts only bytes that arrived
    // during this exchange.
    const uint64_t before = l.port.bytesRead();
    purge(l, PurgeBoth);
    sendFrame(l, A, bus::StateQuery, msg::WriteFile);
    complete(l, true, Count::Scratch);
    pause(l, 200);
    read(l, RxBuf, 1, msg::CycleRead);
    return taken(l, before, RxBuf.size());
}

// No read follows; the 500 ms pause gives the converter time before the search's next request.
void measuringModeCommand(Link& l, uint8_t A)
{
    purge(l, PurgeBoth);
    sendFrame(l, A, bus::MeasuringMode, msg::WriteFile);
    pause(l, 500);
}

// The second 100 ms pause, after the read starts, lets an answer that comes at once be counted by
// taken without waiting for the read.
ReadOutcome addressQuery(Link& l, uint8_t A, RxBuffer& RxBuf)
{
    const uint64_t before = l.port.bytesRead();
    purge(l, PurgeBoth);
    sendFrame(l, A, bus::AddressQuery, msg::WriteFile);
    complete(l, true, Count::Scratch);
    pause(l, 100);
    read(l, RxBuf, 1, msg::AddressRead);
    pause(l, 100);
    return taken(l, before, RxBuf.size());
}

// Five one-second pauses make this exchange take at least 5 s; the receive purge runs after the
// write and before the read starts.
ReadOutcome modbusSearchAtSettings(Link& l, const ModbusRequest& req, RxBuffer& RxBuf)
{
    purge(l, PurgeBoth);
    pause(l, 1000);
    write(l, req.data(), req.size(), msg::ModbusIniWrite);
    pause(l, 1000);
    pause(l, 1000);
    l.port.setCommMask(EvRxChar);
    purge(l, PurgeRx);
    pause(l, 1000);
    read(l, RxBuf, bus::modbus::kStatusAnswerLength, msg::ModbusIniRead);
    pause(l, 1000);
    return complete(l, true, Count::Scratch);
}

// The request goes out without a completion wait; the read length kStatusAnswerLength is clamped
// to RxBuf's 7 bytes.
ReadOutcome modbusSearchPerAddress(Link& l, const ModbusRequest& req, RxBuffer& RxBuf)
{
    purge(l, PurgeBoth);
    write(l, req.data(), req.size(), msg::WriteFile);
    pause(l, 100);
    l.port.setCommMask(EvRxChar);
    read(l, RxBuf, bus::modbus::kStatusAnswerLength, msg::ModbusCycleRead);
    return complete(l, true, Count::Scratch);
}

// ---- state, address and clock -------------------------------------------------------

ReadOutcome stateQueryNative(Link& l, uint8_t A, RxBuffer& RxBuf)
{
    // Both completions write BytesDone, so it ends holding the read's count, the same value as the
    // returned outcome.
    purge(l, PurgeBoth);
    sendFrame(l, A, bus::StateQuery, msg::StateWrite);
    pause(l, 100);
    complete(l, true, Count::ToBytesDone);
    pause(l, 100);
    read(l, RxBuf, 1, msg::StateRead);
    pause(l, 100);
    return complete(l, true, Count::ToBytesDone);
}

// Waiting mode and the address change go to the old address A, while measuring mode and the check
// query go to N; an answer at N therefore shows the change took effect.
ReadOutcome newBusAddress(Link& l, uint8_t A, uint8_t N, RxBuffer& RxBuf,
                          const std::function<void(const ReadOutcome&)>& afterRead)
{
    setTimeouts(l, timeouts::NewAddress);
    auto sendStep = [&](const uint8_t* data, size_t n) {
        purge(l, PurgeTx);
        write(l, data, n, msg::WriteFile);
        complete(l, true, Count::ToBytesDone);
        pause(l, 300);
    };
    const auto waiting = bus::frame(A, bus::WaitingMode);
    const auto newAddr = bus::frame(A, bus::NewAddress);
    const auto measuring = bus::frame(N, bus::MeasuringMode);
    sendStep(waiting.data(), waiting.size());
    sendStep(newAddr.data(), newAddr.size());
    // Each step purges only the transmit queue, so bytes already received stay in the port.
    sendStep(&N, 1); // the new address byte alone, no command byte after it
    sendStep(measuring.data(), measuring.size());

    purge(l, PurgeBoth);
    sendFrame(l, N, bus::AddressQuery, msg::WriteFile);
    complete(l, true, Count::ToBytesDone);
    pause(l, 300);
    read(l, RxBuf, 1, msg::NewAddressRead);
    const ReadOutcome r = complete(l, true, Count::ToBytesDone);
    // afterRead runs before the 6000 ms pause, so the caller's check and its message come first.
    if (afterRead)
        afterRead(r);
    pause(l, 6000);
    return r;
}

// Every field is truncated to a byte; the year is split low byte first, e.g. 0x0123 gives 0x23
// then 0x01.
std::array<uint8_t, 7> clockRecord(const DateTime& t)
{
    return {uint8_t(t.second + 1), uint8_t(t.minute), uint8_t(t.hour), uint8_t(t.day), uint8_t(t.month),
            uint8_t(t.year & 0xFF), uint8_t((t.year >> 8) & 0xFF)};
}

void clockSetting(Link& l, uint8_t A)
{
    // purgeFirst is false only for the first step, because the purge just before the frames
    // already covers it.
    auto sendStep = [&](const uint8_t* data, size_t n, int64_t pauseMs, bool purgeFirst) {
        if (purgeFirst)
            purge(l, PurgeTx);
        write(l, data, n, msg::WriteFile);
        complete(l, true, Count::ToBytesDone);
        pause(l, pauseMs);
    };
    purge(l, PurgeTx);
    // The time is read before any frame goes out, so the record does not drift across the 300 ms
    // steps; the whole exchange pauses 3 × 300 + 7000 = 7900 ms.
    const std::array<uint8_t, 7> record = clockRecord(l.clock.localTime()); // the PC time, taken once
    const auto waiting = bus::frame(A, bus::WaitingMode);
    const auto clockCmd = bus::frame(A, bus::Clock);
    const auto measuring = bus::frame(A, bus::MeasuringMode);
    sendStep(waiting.data(), waiting.size(), 300, false);
    sendStep(clockCmd.data(), clockCmd.size(), 300, true);
    sendStep(record.data(), record.size(), 300, true);
    sendStep(measuring.data(), measuring.size(), 7000, true);
}

// ---- program array ----------------------------------------------------------------

ReadOutcome programArrayRead(Link& l, uint8_t A, ProgArray& prog_array)
{
    // The 1500 ms pause comes before the time-outs change, so the previous record is still in
    // force during it.
    pause(l, 1500);
    setTimeouts(l, timeouts::ProgramRead);
    purge(l, PurgeBoth);
    sendFrame(l, A, bus::ProgramRead, msg::WriteFile);
    pause(l, 200);
    // Bounded in time as well as in bytes: the array's head gives its length,
    // so noise after it cannot stretch the read (about 20 s at most for the
    // 10000 bytes; 12.5 s is what they take on the line).
    read(l, prog_array, prog_array.size(), msg::ProgramReadRead,
         ReadLimits{kProgramReadNoByteLimitMs, true, uint32_t(kByteTimeUs)});
    return complete(l, true, Count::ToBytesDone);
}

void programArrayWrite(Link& l, uint8_t A, const ProgArray& new_array, int total_len)
{
    setTimeouts(l, timeouts::ProgramWrite);
    purge(l, PurgeTx);
    sendFrame(l, A, bus::ProgramLoad, msg::ProgramLoadWrite);
    complete(l, true, Count::ToBytesDone);
    pause(l, 150);
    purge(l, PurgeTx);
    // A negative total_len sends nothing and one above 10000 sends the whole array: 12000 gives
    // 10000, -5 gives 0.
    const size_t n = size_t(std::clamp(total_len, 0, int(new_array.size())));
    write(l, new_array.data(), n, msg::ProgramArrayWrite);
    complete(l, true, Count::ToBytesDone);
    pause(l, 5000);
}

// ---- channels -------------------------------------------------------------------------

ReadOutcome nativeWorkingChannelPoll(Link& l, uint8_t A, RabBuffer& RabBuf, bool installTimeouts)
{
    if (installTimeouts)
        setTimeouts(l, timeouts::ProgramWrite);
    purge(l, PurgeBoth);
    sendFrame(l, A, bus::WorkingChannels, msg::WorkingWrite);
    complete(l, true, Count::ToBytesDone);
    pause(l, 1000);
    read(l, RabBuf, RabBuf.size(), msg::WorkingRead);
    pause(l, 1000);
    // The final step only checks: it returns at once, and an unfinished read's partial count goes
    // to BytesDone.
    return complete(l, false, Count::ToBytesDone);
}

ReadOutcome serviceChannels(Link& l, uint8_t A, SluBuffer& SluBuf)
{
    purge(l, PurgeBoth);
    sendFrame(l, A, bus::ServiceChannels, msg::WriteFile);
    complete(l, true, Count::ToBytesDone);
    // Unlike allParameters, the write is waited for before the read starts; there is no pause in
    // between.
    read(l, SluBuf, SluBuf.size(), msg::ReadFile, ReadLimits{kServiceReadNoByteLimitMs});
    return complete(l, true, Count::ToBytesDone);
}

ReadOutcome allParameters(Link& l, uint8_t A, SluBuffer& SluBuf)
{
    purge(l, PurgeBoth);
    sendFrame(l, A, bus::ServiceChannels, msg::WriteFile);
    read(l, SluBuf, SluBuf.size(), msg::ReadFile, ReadLimits{kServiceReadNoByteLimitMs});
    // Both completions follow the read, the operation started last, so BytesDone ends with the
    // second one's count.
    complete(l, true, Count::ToBytesDone);
    return complete(l, true, Count::ToBytesDone);
}

ReadOutcome modbusWorkingChannelPoll(Link& l, const ModbusRequest& req, RabBuffer& RabBuf, bool installTimeouts)
{
    if (installTimeouts)
        setTimeouts(l, timeouts::Modbus);
    purge(l, PurgeBoth);
    write(l, req.data(), req.size(), msg::WriteFile);
    l.port.setCommMask(EvRxChar);
    // The wait ends after at most 2000 ms, and the read starts whether or not a character came.
    l.port.waitCharReceived(kModbusFirstCharLimitMs);
    read(l, RabBuf, bus::modbus::kChannelsAnswerLength, msg::ModbusPollRead);
    return complete(l, true, Count::ToBytesDone);
}

} // namespace korlin
