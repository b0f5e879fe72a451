// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What went over the line, as it happens: every frame written, every read
// with its outcome, the pauses between them, purges and time-out changes.
// The port and the clock the exchanges use are wrapped (TracedPort,
// TracedClock); while no one listens (no sink) a wrapped call costs one test
// of a null function and nothing is formatted or copied.
#include "Clock.h"
#include "SerialPort.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korlin {

struct TrafficEvent {
    enum class Kind {
        Write,        // bytes handed to the port (started: whether the write started)
        WriteShort,   // a write that completed with fewer bytes than it had
        Read,         // a read's final outcome: got of requested bytes, and after how long
        Pause,        // a pause of the exchanges (ms)
        WaitChar,     // waiting for the first character (ms = the limit, got = 1 when one came)
        Purge,        // queues cleared (flags)
        Timeouts,     // the time-out record installed
        Note,         // a line of the port's own (lost, opened again)
    };
    Kind kind = Kind::Note;
    int64_t atUs = 0;               // on the clock of the tap
    std::vector<uint8_t> bytes;     // Write: what was sent; Read: what came
    uint32_t requested = 0;         // Read, WriteShort: bytes asked for / handed over
    uint32_t got = 0;               // Read: bytes received; WriteShort: bytes gone out
    bool started = true;            // Write, Read: false when the start check failed
    bool completed = true;          // Read: the port called the read complete
    int64_t ms = 0;                 // Read: duration; Pause, WaitChar: length or limit
    unsigned flags = 0;             // Purge
    CommTimeouts timeouts{};        // Timeouts
    uint32_t latencyMs = 0;         // Timeouts: the line's latency the port adds
    std::string text;               // Note
};

// "09:00:00.200  TX  C5 01" and the like: one line, no line end.
std::string formatTrafficEvent(const TrafficEvent& e, const DateTime& wall, int millis);

// The listener and the clock the events are stamped on.  The wall-clock time
// of a line is taken from the clock's local time at the tap's start plus the
// monotonic time since, so lines are ordered and millisecond-exact.
class TrafficTap {
public:
    using Sink = std::function<void(const TrafficEvent&, const std::string& line)>;
    explicit TrafficTap(Clock& clock);

    // The listener; an empty function stops tracing.
    void setSink(Sink sink) { sink_ = std::move(sink); }
    bool active() const { return static_cast<bool>(sink_); }
    void tell(TrafficEvent e);
    Clock& clock() { return clock_; }

private:
    Clock& clock_;
    DateTime startWall_;
    int64_t startUs_ = 0;
    Sink sink_;
};

// A port that tells the tap what passes through it and otherwise does
// exactly what the port it wraps does.
class TracedPort final : public SerialPort {
public:
    TracedPort(std::unique_ptr<SerialPort> inner, TrafficTap& tap);
    // Over a port someone else owns (it must outlive this object).
    TracedPort(SerialPort& inner, TrafficTap& tap) : inner_(&inner), tap_(tap) {}
    ~TracedPort() override;

    bool isOpen() const override { return inner_->isOpen(); }
    std::string openError() const override { return inner_->openError(); }
    void setTimeouts(const CommTimeouts& t) override;
    void setupQueues(uint32_t rx, uint32_t tx) override { inner_->setupQueues(rx, tx); }
    void setLineSettings(const LineSettings& s) override { inner_->setLineSettings(s); }
    void purge(unsigned flags) override;
    bool startWrite(const uint8_t* data, size_t n) override;
    bool startRead(uint8_t* buf, size_t n, const ReadLimits& limits) override;
    using SerialPort::startRead;
    bool result(uint32_t& count, bool wait) override;
    uint64_t bytesRead() override { return inner_->bytesRead(); }
    std::vector<uint32_t> lineErrors() override { return inner_->lineErrors(); }
    void setCommMask(uint32_t mask) override { inner_->setCommMask(mask); }
    bool waitCharReceived(int64_t maxWaitMs) override;
    void close() override;
    bool lost() const override { return inner_->lost(); }
    bool reopen() override { return inner_->reopen(); }
    void setEventLog(EventLog log) override;
    uint32_t lineLatencyMs() const override { return inner_->lineLatencyMs(); }

    SerialPort& inner() { return *inner_; }

private:
    // A read started and not yet told: its buffer, size and start.
    struct PendingRead {
        uint8_t* buf = nullptr;
        uint32_t requested = 0;
        int64_t startUs = 0;
        uint64_t bytesReadAtStart = 0;
    };
    struct PendingWrite {
        uint32_t n = 0;
    };
    void tellRead(uint32_t got, bool completed);
    void settleRead(); // a read that is superseded without having been waited for

    std::unique_ptr<SerialPort> owned_;
    SerialPort* inner_ = nullptr;
    TrafficTap& tap_;
    bool lastIsRead_ = false;
    std::unique_ptr<PendingRead> read_;
    std::unique_ptr<PendingWrite> write_;
    EventLog log_;
};

// The clock the exchanges pause on: pauses are told to the tap.
class TracedClock final : public Clock {
public:
    TracedClock(Clock& inner, TrafficTap& tap) : inner_(inner), tap_(tap) {}
    int64_t nowUs() const override { return inner_.nowUs(); }
    void sleepMs(int64_t ms) override;
    DateTime localTime() const override { return inner_.localTime(); }
    Moment localMoment() const override { return inner_.localMoment(); }

private:
    Clock& inner_;
    TrafficTap& tap_;
};

} // namespace korlin
