// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedLine.h"

#include "ClosedPort.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace korlin {

// ---- trace notation ---------------------------------------------------------

std::string LineEvent::step() const
{
    // Each event becomes one short token, so a test can compare a whole exchange as a list of
    // strings.
    char buf[64];
    switch (kind) {
    case SetTimeouts:
        std::snprintf(buf, sizeof buf, "T %u/%u/%u/%u/%u", timeouts.readInterval, timeouts.readMultiplier,
                      timeouts.readConstant, timeouts.writeMultiplier, timeouts.writeConstant);
        return buf;
    case SetupQueues:
        // value holds rx in its high 32 bits and tx in its low 32 bits, as setupQueues packs them.
        // For example, setupQueues(4096, 2048) gives "Q 4096/2048".
        std::snprintf(buf, sizeof buf, "Q %u/%u", unsigned(value >> 32), unsigned(value & 0xFFFFFFFFu));
        return buf;
    case SetLineSettings: {
        const char p = settings.parity == LineSettings::Parity::Even ? 'E'
                       : settings.parity == LineSettings::Parity::Odd ? 'O' : 'N';
        // For example, 9600 baud, 8 data bits, even parity and 2 stop bits with both control lines
        // off give "L 9600 8E2".
        std::snprintf(buf, sizeof buf, "L %u %u%c%u%s%s", settings.baudRate, unsigned(settings.dataBits), p,
                      unsigned(settings.stopBits), settings.dtrOn ? " DTR" : "", settings.rtsOn ? " RTS" : "");
        return buf;
    }
    case Purge: {
        std::string s = "P"; // not "P" + ...: g++ 12 warns of a false overlap there
        return s += std::to_string(value);
    }
    case Write: {
        // A write of more than 16 bytes shows only its count, so a 20-byte write gives "W 20". A
        // shorter one lists its bytes in hex, such as "W 01 03".
        if (bytes.size() > 16)
            return "W " + std::to_string(bytes.size());
        std::string s = "W";
        for (uint8_t b : bytes) {
            std::snprintf(buf, sizeof buf, " %02X", b);
            s += buf;
        }
        return s;
    }
    case ReadStart: return "R " + std::to_string(value);
    case Wait: return "G";
    case Check: return "G0";
    case CommMask: return "M";
    case WaitChar: return "E";
    case Pause: return "S " + std::to_string(value);
    case Close: return "C";
    }
    // This is reached only when kind holds a value outside the enumeration.
    return "?";
}

// ---- helpers ------------------------------------------------------------------

SimulatedLine::SimulatedLine(VirtualClock& clock, LineDevice* device) : clock_(clock), device_(device)
{
    // Device time and both transmit-free times start at the clock's present time, so the first
    // byte in either direction is timed from construction and not from zero.
    deviceTimeUs_ = clock_.nowUs();
    hostTxFreeUs_ = deviceTxFreeUs_ = deviceTimeUs_;
}

SimulatedLine::~SimulatedLine() = default;

void SimulatedLine::failOpen(std::string reason)
{
    open_ = false;
    openError_ = std::move(reason);
}

// A future time is only noted here, and sync() carries the loss out once the clock reaches it.
// Otherwise the line is first brought up to now, so bytes that came before the loss still reach
// the pending read. Clearing back_ means revive() fails until back_ is set again.
void SimulatedLine::vanish(std::string reason, std::optional<int64_t> atUs)
{
    vanishReason_ = std::move(reason);
    back_ = false;
    if (atUs && *atUs > now()) {
        vanishAtUs_ = atUs;
        return;
    }
    vanishAtUs_.reset();
    sync();
    vanishNow(now());
}

void SimulatedLine::vanishNow(int64_t at)
{
    vanishAtUs_.reset();
    if (!open_)
        return;
    // The operation in progress ends with what it had.
    if (read_ && !read_->timer.done())
        read_->timer.cancel(at);
    // This cuts a write short. Queued bytes that arrive after the moment of loss never went out.
    // For example, if 2 of a 5-byte write arrived by then, pending is 3 and the write counts 2,
    // ending at that moment.
    if (write_ && write_->doneUs > at) {
        size_t gone = 0;
        for (const TimedByte& b : toDevice_)
            gone += b.atUs <= at;
        const size_t pending = toDevice_.size() - gone;
        write_->count -= std::min(pending, write_->count);
        write_->doneUs = at;
    }
    // Bytes still travelling to the device are dropped. Waiting received bytes count as gone, so
    // arrivedCount stays the total since open.
    std::erase_if(toDevice_, [&](const TimedByte& b) { return b.atUs > at; });
    rxGone_ += rx_.size();
    rx_.clear();
    open_ = false;
    lost_ = true;
    openError_ = "Порт " + name_ + " потерян: " + vanishReason_ + ".";
    if (eventLog_)
        eventLog_(openError_);
}

// Only a lost line whose device is back reopens. Both operations are forgotten and last_ becomes
// None, so result() reports nothing from before the loss. The host's transmit time moves up to
// now, so a new write does not start in the past.
bool SimulatedLine::revive()
{
    if (open_)
        return true;
    if (!lost_ || !back_)
        return false;
    open_ = true;
    lost_ = false;
    back_ = false;
    openError_.clear();
    read_.reset();
    write_.reset();
    last_ = Last::None;
    hostTxFreeUs_ = std::max(hostTxFreeUs_, now());
    if (eventLog_)
        eventLog_("Порт " + name_ + " снова открыт.");
    return true;
}

bool SimulatedLine::reopen()
{
    sync();
    return revive();
}

// Start and end are both stamped now. Calls that wait update endUs later through the kept index.
LineEvent& SimulatedLine::record(LineEvent::Kind k)
{
    LineEvent e{};
    e.kind = k;
    e.atUs = e.endUs = now();
    trace_.push_back(std::move(e));
    return trace_.back();
}

std::vector<std::string> SimulatedLine::steps(size_t from) const
{
    std::vector<std::string> out;
    for (size_t i = from; i < trace_.size(); ++i)
        out.push_back(trace_[i].step());
    return out;
}

// A negative pause is recorded as 0. The end time is set after the clock has slept.
void SimulatedLine::Pacing::sleepMs(int64_t ms)
{
    LineEvent& e = line_.record(LineEvent::Pause);
    e.value = uint64_t(std::max<int64_t>(ms, 0));
    line_.clock_.sleepMs(ms);
    line_.trace_.back().endUs = line_.now();
}

// This returns the earliest of the next byte to the device and the device's wake-up. A wake-up
// that is not later than the one last handled is ignored, so a device that leaves wakeAt unchanged
// is not woken again and again.
std::optional<int64_t> SimulatedLine::nextDeviceEvent() const
{
    std::optional<int64_t> t;
    if (!toDevice_.empty())
        t = toDevice_.front().atUs;
    if (device_) {
        if (auto w = device_->wakeAt(); w && (!lastWakeUs_ || *w > *lastWakeUs_)) {
            // A wake-up asked for in the past happens as soon as possible.
            const int64_t at = std::max(*w, deviceTimeUs_);
            t = t ? std::min(*t, at) : at;
        }
    }
    return t;
}

// Only one event is handled per call, and a byte due at t comes before a wake-up at t. Setting
// tx_.eventUs keeps anything the device sends in answer from starting before this event.
void SimulatedLine::processDeviceEvent(int64_t t)
{
    deviceTimeUs_ = std::max(deviceTimeUs_, t);
    tx_.eventUs = t;
    if (!toDevice_.empty() && toDevice_.front().atUs <= t) {
        const TimedByte b = toDevice_.front();
        toDevice_.pop_front();
        hostLog_.push_back(b);
        if (device_)
            device_->receive(b.value, b.atUs, tx_);
        return;
    }
    // A wake-up.  One that the device does not move on is not repeated.
    lastWakeUs_ = device_ ? device_->wakeAt().value_or(t) : t;
    if (device_)
        device_->wake(t, tx_);
}

void SimulatedLine::advanceDevice(int64_t t)
{
    // The next event is asked for again after each one, because handling an event can change the
    // device's wake-up.
    while (auto e = nextDeviceEvent()) {
        if (*e > t)
            break;
        processDeviceEvent(*e);
    }
    deviceTimeUs_ = std::max(deviceTimeUs_, t);
}

void SimulatedLine::Tx::send(const uint8_t* data, size_t n, int64_t startUs, int64_t gapUs)
{
    line_.queueFromDevice(data, n, std::max(startUs, eventUs), gapUs);
}

void SimulatedLine::Tx::sendMarked(const uint8_t* data, size_t n, int64_t startUs, int64_t gapUs,
                                   const std::vector<bool>& bad)
{
    line_.queueFromDevice(data, n, std::max(startUs, eventUs), gapUs, &bad);
}

void SimulatedLine::deviceSend(const uint8_t* data, size_t n, int64_t startUs, int64_t gapUs)
{
    queueFromDevice(data, n, std::max(startUs, now()), gapUs);
}

// Bytes queue behind whatever the device is still sending. The first byte arrives one byte time
// after its start, and each later byte arrives gap plus one byte time after the one before.
// deviceLog_ keeps every byte sent, while rx_ keeps only those that reach a port still present.
void SimulatedLine::queueFromDevice(const uint8_t* data, size_t n, int64_t startUs, int64_t gapUs,
                                    const std::vector<bool>* bad)
{
    if (!data || n == 0)
        return;
    int64_t at = std::max(startUs, deviceTxFreeUs_) + kByteTimeUs;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            at += std::max<int64_t>(gapUs, 0) + kByteTimeUs;
        deviceLog_.push_back({data[i], at});
        if (lost_ || (vanishAtUs_ && at > *vanishAtUs_))
            continue; // nobody is there to receive it
        rx_.push_back({data[i], at, bad && i < bad->size() && (*bad)[i]});
        ++rxTotal_;
    }
    deviceTxFreeUs_ = at;
}

// Bytes are offered in arrival order. A byte the read refuses stays in rx_ for the next read.
// expire() comes last because ReadTimer needs every byte up to t offered first.
void SimulatedLine::feedRead(int64_t t)
{
    if (!read_ || read_->timer.done())
        return;
    while (!rx_.empty() && rx_.front().arrivalUs <= t) {
        if (!read_->timer.offer(rx_.front().arrivalUs, rx_.front().value))
            break;
        read_->buf[read_->timer.count() - 1] = rx_.front().value;
        if (rx_.front().bad)
            read_->bad.push_back(read_->timer.count() - 1);
        rx_.pop_front();
        ++rxGone_;
        ++rxTaken_;
    }
    read_->timer.expire(t);
}

size_t SimulatedLine::arrivedCount(int64_t t) const
{
    // rx_ is in arrival order, since each device byte is timed after the one before. So the total
    // is the bytes gone plus the waiting bytes up to the first one that comes after t.
    size_t n = size_t(rxGone_);
    for (const RxByte& b : rx_) {
        if (b.arrivalUs > t)
            break;
        ++n;
    }
    return n;
}

void SimulatedLine::enforceQueueSize()
{
    size_t waiting = 0;
    while (waiting < rx_.size() && rx_[waiting].arrivalUs <= now())
        ++waiting;
    // Waiting bytes beyond the queue size are dropped, and the oldest ones are kept. For example,
    // with a queue of 4 and 6 waiting, the 5th and 6th bytes go and overruns_ grows by 2.
    if (waiting > rxQueueSize_) {
        const size_t excess = waiting - rxQueueSize_;
        rx_.erase(rx_.begin() + std::ptrdiff_t(rxQueueSize_), rx_.begin() + std::ptrdiff_t(waiting));
        overruns_ += excess;
        rxGone_ += excess;
    }
}

void SimulatedLine::sync()
{
    // The order is the device, then the read, then the queue limit. For a loss, this runs up to
    // the loss time first, so the bytes before it land in the read.
    if (vanishAtUs_ && *vanishAtUs_ <= now()) {
        // Up to the moment the device went, then without it.
        const int64_t at = *vanishAtUs_;
        advanceDevice(at);
        feedRead(at);
        enforceQueueSize();
        vanishNow(at);
    }
    advanceDevice(now());
    feedRead(now());
    enforceQueueSize();
}

size_t SimulatedLine::queued()
{
    sync();
    return arrivedCount(now()) - size_t(rxGone_);
}

// ---- SerialPort ---------------------------------------------------------------

void SimulatedLine::setTimeouts(const CommTimeouts& t)
{
    // The call is traced even on a closed line, but it takes effect only on an open one.
    record(LineEvent::SetTimeouts).timeouts = t;
    sync();
    if (open_)
        timeouts_ = t;
}

void SimulatedLine::setupQueues(uint32_t rx, uint32_t tx)
{
    record(LineEvent::SetupQueues).value = (uint64_t(rx) << 32) | tx;
    sync();
    if (open_) {
        rxQueueSize_ = rx;
        txQueueSize_ = tx;
    }
}

void SimulatedLine::setLineSettings(const LineSettings& s)
{
    record(LineEvent::SetLineSettings).settings = s;
    sync();
    if (open_)
        settings_ = s;
}

void SimulatedLine::purge(unsigned flags)
{
    record(LineEvent::Purge).value = flags;
    sync();
    // purge tries to reopen a lost line first, as the other starts do.
    if (!open_ && !revive())
        return;
    if (flags & PurgeRx) {
        // What a pending read has taken stays its own (sync gave it its bytes).
        while (!rx_.empty() && rx_.front().arrivalUs <= now()) {
            rx_.pop_front();
            ++rxGone_;
        }
    }
    if (flags & PurgeTx) {
        // Bytes whose transmission has not begun are discarded.
        size_t dropped = 0;
        // A byte's transmission began one byte time before its arrival. Bytes that have not yet
        // begun are dropped from the back, and the current write then counts fewer bytes and ends
        // when the last kept byte is out.
        while (!toDevice_.empty() && toDevice_.back().atUs - kByteTimeUs >= now()) {
            toDevice_.pop_back();
            ++dropped;
        }
        hostTxFreeUs_ = toDevice_.empty() ? now() : std::max(now(), toDevice_.back().atUs);
        if (write_ && dropped > 0 && write_->doneUs > now()) {
            write_->count -= std::min(dropped, write_->count);
            write_->doneUs = hostTxFreeUs_;
        }
    }
}

bool SimulatedLine::startWrite(const uint8_t* data, size_t n)
{
    LineEvent& e = record(LineEvent::Write);
    if (data && n)
        e.bytes.assign(data, data + n);
    sync();
    if (!open_)
        revive();
    if (!open_ || (!data && n)) {
        trace_.back().ok = false;
        last_ = Last::None;
        return false;
    }
    // With both write time-outs 0 there is no deadline. A null buffer with n 0 is accepted as an
    // empty write that completes once the host's earlier bytes are out.
    const int64_t totalMs = int64_t(timeouts_.writeMultiplier) * int64_t(n) + int64_t(timeouts_.writeConstant);
    constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    const int64_t deadline = totalMs > 0 ? now() + totalMs * 1000 : kNever;
    int64_t at = std::max(now(), hostTxFreeUs_);
    size_t kept = 0;
    // Bytes go out back to back after the host's earlier bytes. The first byte that would arrive
    // after the deadline ends the write, which then completes at the deadline and not at its last
    // byte.
    for (size_t i = 0; i < n; ++i) {
        const int64_t arrival = at + kByteTimeUs;
        if (arrival > deadline)
            break; // the write time-out ends the write before this byte is out
        toDevice_.push_back({data[i], arrival});
        at = arrival;
        ++kept;
    }
    hostTxFreeUs_ = at;
    write_ = WriteOp{kept, kept < n ? deadline : at};
    last_ = Last::Write;
    return true;
}

bool SimulatedLine::startRead(uint8_t* buf, size_t n, const ReadLimits& limits)
{
    record(LineEvent::ReadStart).value = n;
    sync();
    if (!open_)
        revive();
    if (!open_ || (!buf && n)) {
        trace_.back().ok = false;
        last_ = Last::None;
        return false;
    }
    // A new read first settles the old one. The feed that follows hands the new read the bytes
    // already waiting, and ReadTimer counts them as received at its start.
    if (read_)
        read_->timer.cancel(now());
    read_.emplace(ReadOp{buf, ReadTimer(now(), n, timeouts_, limits), {}});
    last_ = Last::Read;
    feedRead(now());
    return true;
}

bool SimulatedLine::result(uint32_t& count, bool wait)
{
    const size_t idx = trace_.size();
    record(wait ? LineEvent::Wait : LineEvent::Check);
    sync();
    // abandonWaits turns a wait into a check.
    if (wait && abandonWaits && abandonWaits())
        wait = false;
    bool done = false;
    count = 0;
    // A lost line still tells how its last operation ended.
    const bool usable = open_ || lost_;
    if (usable && last_ == Last::Write && write_) {
        if (wait && write_->doneUs > now()) {
            // A wait on a write moves the clock to the write's end, or to the moment of loss if
            // that comes first.
            const int64_t until = std::min(write_->doneUs, vanishAtUs_.value_or(write_->doneUs));
            advanceDevice(until);
            clock_.advanceToUs(until);
            sync();
        }
        done = now() >= write_->doneUs;
        count = uint32_t(write_->count);
    } else if (usable && last_ == Last::Read && read_) {
        ReadTimer& timer = read_->timer;
        if (wait) {
            // Step through the device's events until the read completes; all
            // bytes arriving before the next event are already known.
            constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
            while (!timer.done()) {
                const auto ev = nextDeviceEvent();
                // Up to the next device event, no byte that is not already in rx_ can arrive, so
                // the read is fed up to that event or to the loss, whichever is earlier.
                const int64_t horizon = std::min(ev.value_or(kNever), vanishAtUs_.value_or(kNever));
                feedRead(horizon);
                if (timer.done())
                    break;
                if (vanishAtUs_ && (!ev || *ev >= *vanishAtUs_)) {
                    // The device goes before anything else happens.
                    advanceDevice(*vanishAtUs_);
                    clock_.advanceToUs(*vanishAtUs_);
                    sync();
                    break;
                }
                // If the read has not completed and nothing will ever come, result() returns false
                // and the read stays pending.
                if (!ev)
                    break; // nothing will ever come: it would wait forever
                processDeviceEvent(*ev);
            }
            if (timer.done()) {
                advanceDevice(timer.doneUs());
                clock_.advanceToUs(timer.doneUs());
                sync();
            }
        }
        done = timer.done();
        count = uint32_t(timer.count());
    }
    LineEvent& e = trace_[idx];
    e.value = count;
    e.ok = done;
    e.endUs = now();
    return done;
}

std::vector<uint32_t> SimulatedLine::lineErrors()
{
    sync();
    // This returns offsets only for the read started last; after a write it returns an empty list.
    return last_ == Last::Read && read_ ? read_->bad : std::vector<uint32_t>{};
}

uint64_t SimulatedLine::bytesRead()
{
    sync();
    return rxTaken_;
}

void SimulatedLine::setCommMask(uint32_t mask)
{
    record(LineEvent::CommMask).value = mask;
    sync();
    if (!open_)
        return;
    mask_ = mask;
    // The mark is set at the bytes arrived so far, so only a later byte ends a wait.
    eventMark_ = arrivedCount(now());
}

bool SimulatedLine::waitCharReceived(int64_t maxWaitMs)
{
    const size_t idx = trace_.size();
    record(LineEvent::WaitChar).value = uint64_t(std::max<int64_t>(maxWaitMs, 0));
    sync();
    bool seen = false;
    if (abandonWaits && abandonWaits())
        maxWaitMs = 0;
    if (open_ && (mask_ & EvRxChar)) {
        constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
        // The wait also ends when the device goes.
        const int64_t limit = std::min(maxWaitMs >= 0 ? now() + maxWaitMs * 1000 : kNever, vanishAtUs_.value_or(kNever));
        if (arrivedCount(now()) > eventMark_) {
            seen = true;
        } else {
            while (true) {
                int64_t next = kNever; // the next arrival already known
                for (const RxByte& b : rx_)
                    if (b.arrivalUs > now()) {
                        next = b.arrivalUs;
                        break;
                    }
                const int64_t ev = nextDeviceEvent().value_or(kNever);
                // When the next known arrival is due no later than the next device event, the
                // clock moves to it, or only to the limit if that is sooner. The wait is true only
                // when the arrival is within the limit.
                if (next != kNever && next <= ev) {
                    const int64_t until = std::min(next, limit);
                    advanceDevice(until);
                    clock_.advanceToUs(until);
                    seen = next <= limit;
                    break;
                }
                if (ev == kNever || ev > limit) {
                    if (limit != kNever) {
                        advanceDevice(limit);
                        clock_.advanceToUs(limit);
                    }
                    break; // without a limit and with nothing to come: at once
                }
                processDeviceEvent(ev);
            }
            sync();
        }
        if (seen)
            eventMark_ = arrivedCount(now());
    }
    trace_[idx].ok = seen;
    trace_[idx].endUs = now();
    return seen;
}

void SimulatedLine::close()
{
    record(LineEvent::Close);
    sync();
    // Clearing the scheduled loss and lost_ means a closed line is not lost later and revive()
    // fails on it.
    if (open_ || lost_)
        openError_ = "порт закрыт";
    open_ = false;
    lost_ = back_ = false;
    vanishAtUs_.reset();
    read_.reset();
    write_.reset();
    last_ = Last::None;
}

// ---- opener ---------------------------------------------------------------------

namespace {
// What the opener hands out: the port is the test's line.
class LinePort final : public SerialPort {
public:
    // LinePort forwards each call to the line it refers to, so the line must outlive the port. It
    // does not override lineLatencyMs, so that stays at 0.
    explicit LinePort(SimulatedLine& l) : l_(l) {}
    bool isOpen() const override { return l_.isOpen(); }
    std::string openError() const override { return l_.openError(); }
    void setTimeouts(const CommTimeouts& t) override { l_.setTimeouts(t); }
    void setupQueues(uint32_t rx, uint32_t tx) override { l_.setupQueues(rx, tx); }
    void setLineSettings(const LineSettings& s) override { l_.setLineSettings(s); }
    void purge(unsigned f) override { l_.purge(f); }
    bool startWrite(const uint8_t* d, size_t n) override { return l_.startWrite(d, n); }
    using SerialPort::startRead;
    bool startRead(uint8_t* b, size_t n, const ReadLimits& lim) override { return l_.startRead(b, n, lim); }
    bool result(uint32_t& c, bool w) override { return l_.result(c, w); }
    uint64_t bytesRead() override { return l_.bytesRead(); }
    std::vector<uint32_t> lineErrors() override { return l_.lineErrors(); }
    void setCommMask(uint32_t m) override { l_.setCommMask(m); }
    bool waitCharReceived(int64_t ms) override { return l_.waitCharReceived(ms); }
    void close() override { l_.close(); }
    bool lost() const override { return l_.lost(); }
    bool reopen() override { return l_.reopen(); }
    void setEventLog(EventLog log) override { l_.setEventLog(std::move(log)); }
private:
    SimulatedLine& l_;
};
} // namespace

std::unique_ptr<SerialPort> SimulatedPortOpener::open(const std::string& name)
{
    // Every name asked for is recorded. A registered line gives a port over that same line each
    // time it is opened. A name with a stored reason gives a ClosedPort with that reason, and any
    // other name gives one saying the port was not found.
    opened.push_back(name);
    if (auto it = lines_.find(name); it != lines_.end())
        return std::make_unique<LinePort>(*it->second);
    if (auto it = reasons_.find(name); it != reasons_.end())
        return std::make_unique<ClosedPort>(it->second);
    return std::make_unique<ClosedPort>("Порт " + name + " не найден.");
}

} // namespace korlin
