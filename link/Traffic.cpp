// SPDX-License-Identifier: GPL-3.0-or-later
#include "Traffic.h"

#include <cstdio>

namespace korlin {
namespace {

constexpr size_t kBytesPerLine = 32;

std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // Reserves 3 characters per byte (two digits and a separator) plus 24 for each 32-byte line
    // break, which is more than is used. For 64 bytes that is 192 + 48 = 240, against an actual
    // 128 digits, 62 spaces and one 19-character break, 209 in all.
    s.reserve(bytes.size() * 3 + bytes.size() / kBytesPerLine * 24);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A separator goes before every byte but the first. At bytes 32, 64 and so on it is a line
        // break followed by spaces, so a long dump continues under the first byte, after the time
        // stamp and the TX/RX tag.
        if (i > 0)
            s += (i % kBytesPerLine == 0) ? "\n                  " : " ";
        // High nibble first, then low nibble, so 0xC5 becomes "C5".
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// Only the PurgeRx and PurgeTx bits are read; other bits are ignored, and flags with neither bit
// say "ничего".
std::string purgeText(unsigned flags)
{
    const bool rx = flags & PurgeRx, tx = flags & PurgeTx;
    if (rx && tx)
        return "приём и передача";
    if (rx)
        return "приём";
    if (tx)
        return "передача";
    return "ничего";
}

} // namespace

std::string formatTrafficEvent(const TrafficEvent& e, const DateTime& wall, int millis)
{
    char stamp[32];
    // The time of day comes from wall, and the milliseconds are passed separately; %03d assumes
    // millis lies in 0..999.
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d  ", wall.hour, wall.minute, wall.second, millis);
    std::string s = stamp;
    using K = TrafficEvent::Kind;
    switch (e.kind) {
    case K::Write:
        s += "TX  " + hex(e.bytes);
        // The bytes are shown even when the write did not start, so the log still says what was
        // meant to go out.
        if (!e.started)
            s += "  [запись не начата]";
        break;
    case K::WriteShort:
        s += "TX  передано " + std::to_string(e.got) + " из " + std::to_string(e.requested) +
             " байт (тайм-аут записи)";
        break;
    case K::Read:
        if (!e.started) {
            s += "RX  [чтение " + std::to_string(e.requested) + " байт не начато]";
            break;
        }
        // An empty read shows a dash instead of an empty hex field.
        s += "RX  " + (e.bytes.empty() ? std::string("—") : hex(e.bytes)) + "  [" + std::to_string(e.got) +
             " из " + std::to_string(e.requested) + " байт";
        // completed is false only for reads told by settleRead (superseded or closed). A completed
        // read with fewer bytes than asked, such as 3 of 8, is marked as a time-out.
        if (!e.completed)
            s += ", без ожидания";
        else if (e.got < e.requested)
            s += ", тайм-аут";
        s += ", " + std::to_string(e.ms) + " мс]";
        break;
    case K::Pause:
        s += "..  пауза " + std::to_string(e.ms) + " мс";
        break;
    case K::WaitChar:
        s += "..  ожидание первого байта (до " + std::to_string(e.requested) + " мс): " +
             (e.got ? "пришёл через " : "не пришёл, ") + std::to_string(e.ms) + " мс";
        break;
    case K::Purge:
        s += "..  очистка очередей: " + purgeText(e.flags);
        break;
    case K::Timeouts: {
        const CommTimeouts& t = e.timeouts;
        s += "..  тайм-ауты: интервал " + std::to_string(t.readInterval) + ", чтение " +
             std::to_string(t.readMultiplier) + "·n+" + std::to_string(t.readConstant) + ", запись " +
             std::to_string(t.writeMultiplier) + "·n+" + std::to_string(t.writeConstant) + " мс";
        // What the reads wait for in effect: the line's latency on top.
        if (e.latencyMs > 0)
            s += "; задержка линии +" + std::to_string(e.latencyMs) + " мс к интервалу и к ожиданию первого байта";
        break;
    }
    case K::Note:
        s += "..  " + e.text;
        break;
    }
    return s;
}

// The wall time and the monotonic time are taken once here; every later line's time of day is
// derived from these two values.
TrafficTap::TrafficTap(Clock& clock) : clock_(clock), startWall_(clock.localTime()), startUs_(clock.nowUs()) {}

void TrafficTap::tell(TrafficEvent e)
{
    if (!sink_)
        return;
    e.atUs = clock_.nowUs();
    // A clock reading before the start counts as zero, so the time never goes backwards past the
    // tap's start.
    const int64_t sinceUs = e.atUs > startUs_ ? e.atUs - startUs_ : 0;
    const DateTime wall = addSeconds(startWall_, sinceUs / 1000000);
    // For example, sinceUs = 3 250 400 adds 3 s to the start time and gives millis = 250.
    const int millis = int(sinceUs / 1000 % 1000);
    sink_(e, formatTrafficEvent(e, wall, millis));
}

// ---- port ---------------------------------------------------------------------------

TracedPort::TracedPort(std::unique_ptr<SerialPort> inner, TrafficTap& tap)
    : owned_(std::move(inner)), inner_(owned_.get()), tap_(tap)
{
}

TracedPort::~TracedPort() = default;

void TracedPort::setTimeouts(const CommTimeouts& t)
{
    inner_->setTimeouts(t);
    if (tap_.active()) {
        TrafficEvent e;
        e.kind = TrafficEvent::Kind::Timeouts;
        e.timeouts = t;
        e.latencyMs = inner_->lineLatencyMs();
        tap_.tell(std::move(e));
    }
}

void TracedPort::purge(unsigned flags)
{
    inner_->purge(flags);
    if (tap_.active()) {
        TrafficEvent e;
        e.kind = TrafficEvent::Kind::Purge;
        e.flags = flags;
        tap_.tell(std::move(e));
    }
}

bool TracedPort::startWrite(const uint8_t* data, size_t n)
{
    if (!tap_.active()) {
        // Even when not tracing, any pending write record is dropped and lastIsRead_ is set. This
        // keeps a later result from reporting an earlier write as short.
        write_.reset();
        lastIsRead_ = false;
        return inner_->startWrite(data, n);
    }
    const bool started = inner_->startWrite(data, n);
    lastIsRead_ = false;
    TrafficEvent e;
    e.kind = TrafficEvent::Kind::Write;
    e.bytes.assign(data, data + n);
    e.started = started;
    tap_.tell(std::move(e));
    if (started)
        write_ = std::make_unique<PendingWrite>(PendingWrite{uint32_t(n)});
    else
        write_.reset();
    return started;
}

void TracedPort::tellRead(uint32_t got, bool completed)
{
    if (!read_)
        return;
    const PendingRead r = *read_;
    // The pending record is cleared before the active check, so each read is told at most once,
    // even if tracing stopped meanwhile.
    read_.reset();
    if (!tap_.active())
        return;
    TrafficEvent e;
    e.kind = TrafficEvent::Kind::Read;
    // The count is clamped so the copy never runs past the caller's buffer.
    got = std::min(got, r.requested);
    e.bytes.assign(r.buf, r.buf + got);
    e.requested = r.requested;
    e.got = got;
    e.completed = completed;
    e.ms = (tap_.clock().nowUs() - r.startUs) / 1000;
    tap_.tell(std::move(e));
}

void TracedPort::settleRead()
{
    if (!read_)
        return;
    const uint64_t now = inner_->bytesRead();
    // This counts what the inner port received since the read started; the min keeps the
    // subtraction from wrapping. A counter of 100 at the start and 105 now gives 5 bytes, marked
    // "без ожидания".
    tellRead(uint32_t(now - std::min(now, read_->bytesReadAtStart)), false);
}

bool TracedPort::startRead(uint8_t* buf, size_t n, const ReadLimits& limits)
{
    if (!tap_.active()) {
        read_.reset();
        lastIsRead_ = true;
        return inner_->startRead(buf, n, limits);
    }
    // Only one read can be pending, so an earlier read that was never waited for is told before
    // the new one replaces it.
    settleRead();
    // The counter and the clock are read before the read starts, so bytes that arrive during the
    // start are counted.
    const uint64_t before = inner_->bytesRead();
    const int64_t startUs = tap_.clock().nowUs();
    const bool started = inner_->startRead(buf, n, limits);
    lastIsRead_ = true;
    if (!started) {
        TrafficEvent e;
        e.kind = TrafficEvent::Kind::Read;
        e.started = false;
        e.requested = uint32_t(n);
        tap_.tell(std::move(e));
        return false;
    }
    read_ = std::make_unique<PendingRead>(PendingRead{buf, uint32_t(n), startUs, before});
    return true;
}

bool TracedPort::result(uint32_t& count, bool wait)
{
    const bool done = inner_->result(count, wait);
    // A non-waiting check that finds the operation unfinished passes through untouched; nothing is
    // told until completion.
    if (!done)
        return done;
    // lastIsRead_ decides whether this completion belongs to the read or the write. A read started
    // while tracing was off has no record, and tellRead ignores it.
    if (lastIsRead_) {
        tellRead(count, true);
    } else if (write_) {
        const uint32_t n = write_->n;
        write_.reset();
        // Only short writes are told, since the full frame was already shown by the Write event.
        if (count < n && tap_.active()) {
            TrafficEvent e;
            e.kind = TrafficEvent::Kind::WriteShort;
            e.requested = n;
            e.got = count;
            tap_.tell(std::move(e));
        }
    }
    return done;
}

bool TracedPort::waitCharReceived(int64_t maxWaitMs)
{
    if (!tap_.active())
        return inner_->waitCharReceived(maxWaitMs);
    const int64_t start = tap_.clock().nowUs();
    const bool came = inner_->waitCharReceived(maxWaitMs);
    TrafficEvent e;
    e.kind = TrafficEvent::Kind::WaitChar;
    // A negative limit is logged as 0.
    e.requested = uint32_t(std::max<int64_t>(0, maxWaitMs));
    e.got = came ? 1 : 0;
    e.ms = (tap_.clock().nowUs() - start) / 1000;
    tap_.tell(std::move(e));
    return came;
}

void TracedPort::close()
{
    // A read still pending at close is told as incomplete, with the bytes counted so far.
    if (tap_.active())
        settleRead();
    read_.reset();
    write_.reset();
    inner_->close();
}

void TracedPort::setEventLog(EventLog log)
{
    log_ = std::move(log);
    // The lambda captures this, so the inner port's messages reach the log set here and, while
    // tracing, the tap as Note lines.
    inner_->setEventLog([this](const std::string& text) {
        if (log_)
            log_(text);
        if (tap_.active()) {
            TrafficEvent e;
            e.kind = TrafficEvent::Kind::Note;
            e.text = text;
            tap_.tell(std::move(e));
        }
    });
}

// ---- clock ----------------------------------------------------------------------------

void TracedClock::sleepMs(int64_t ms)
{
    // The pause is told before sleeping, so its line carries the time the pause began.
    if (tap_.active()) {
        TrafficEvent e;
        e.kind = TrafficEvent::Kind::Pause;
        e.ms = ms;
        tap_.tell(std::move(e));
    }
    inner_.sleepMs(ms);
}

} // namespace korlin
