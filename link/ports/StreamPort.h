// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time-out engine every real port shares: a SerialPort over a
// non-blocking descriptor (a serial device file, a TCP connection to a serial
// device server).  A reader thread takes every byte off the descriptor as soon
// as it comes and stamps its arrival with the steady clock, into a receive
// queue of our own; the read time-outs, the non-waiting completion check and
// the character-received wait are decided from those stamps (ReadTimer), as a
// Windows port decides them.  What differs between the kinds of line (how the
// descriptor is opened, set and closed, how the line's bytes are framed on it)
// is the PortChannel's.
//
// Per port, two properties of the line as plants have it:
//  - latency (ms): an adapter or a network holds bytes up to so long before
//    they arrive; every read-interval time-out and every first-byte wait is
//    widened by it, nothing else (pauses, totals and frames as specified);
//  - echo (EchoFilter): a two-wire RS-485 adapter hands back what it sends;
//    its copy is taken off the start of what comes back.
//
// A hang-up, a read or write failing as the channel says a gone line fails,
// or the channel finding its line no longer there makes the port lost
// (SerialPort.h): the descriptor is closed at once, and the start of the next
// exchange opens the same line again when it is back.
#include "EchoFilter.h"
#include "SerialPort.h"

#include <cstdint>
#include <deque>
#include <sys/types.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korlin {

class WaitPump;

// One kind of line under the engine.  Called with the engine's lock held.
class PortChannel {
public:
    virtual ~PortChannel() = default;
    // How the user knows the line: "COM1 (/dev/ttyUSB0)", "tcp://host:4001".
    virtual const std::string& label() const = 0;
    // Opens a non-blocking descriptor with the line settings given; -1 and a
    // sentence saying why (naming the line) when it cannot.
    virtual int open(const LineSettings& s, std::string& why) = 0;
    // New line settings on the open descriptor; bytes to send for them go to
    // control (a serial server's options).
    virtual void apply(int fd, const LineSettings& s, std::vector<uint8_t>& control) = 0;
    // The line's bytes in what was read from the descriptor: out(byte, bad)
    // each; bytes to send back (a protocol's answers) go to control.
    virtual void decode(const uint8_t* b, size_t n, const std::function<void(uint8_t, bool)>& out,
                        std::vector<uint8_t>& control) = 0;
    // The line's bytes as they go to the descriptor (escaped where the
    // protocol needs it).
    virtual void encode(const uint8_t* b, size_t n, std::deque<uint8_t>& out) { out.insert(out.end(), b, b + n); }
    // Hands bytes to the descriptor (write(2); a socket never raises SIGPIPE).
    virtual ssize_t send(int fd, const uint8_t* b, size_t n);
    // Bytes handed to the descriptor that have not gone out yet.
    virtual size_t unsent(int fd) const = 0;
    // Drops what the descriptor holds in the direction(s) of flags (PurgeRx,
    // PurgeTx); bytes to send for it go to control.
    virtual void purge(int fd, unsigned flags, std::vector<uint8_t>& control) = 0;
    // Takes the descriptor back.
    virtual void close(int fd) = 0;
    // Why an errno of a read or write means the line is gone; empty when not.
    virtual std::string goneReason(int err) const = 0;
    // Why a read of 0 bytes means the line is gone (a closed connection);
    // empty when it only means nothing came (a raw terminal).
    virtual std::string endOfStream() const { return {}; }
    // At the start of an exchange: why the line is no longer what was opened
    // (a device file removed or replaced); empty when it is.
    virtual std::string gone(int fd) const
    {
        (void)fd;
        return {};
    }
};

class StreamPort : public SerialPort {
public:
    // Opens the line; a failed open gives a closed port (openError says why).
    explicit StreamPort(std::unique_ptr<PortChannel> channel);
    ~StreamPort() override;
    StreamPort(const StreamPort&) = delete;
    StreamPort& operator=(const StreamPort&) = delete;

    bool isOpen() const override;
    std::string openError() const override;
    void setTimeouts(const CommTimeouts& t) override;
    void setupQueues(uint32_t rx, uint32_t tx) override;
    void setLineSettings(const LineSettings& s) override;
    void purge(unsigned flags) override;
    bool startWrite(const uint8_t* data, size_t n) override;
    using SerialPort::startRead;
    bool startRead(uint8_t* buf, size_t n, const ReadLimits& limits) override;
    bool result(uint32_t& count, bool wait) override;
    std::vector<uint32_t> lineErrors() override;
    uint64_t bytesRead() override;
    void setCommMask(uint32_t mask) override;
    bool waitCharReceived(int64_t maxWaitMs) override;
    void close() override;
    bool lost() const override;
    bool reopen() override;
    void setEventLog(EventLog log) override;
    uint32_t lineLatencyMs() const override { return latency(); }

    // The line's latency in ms (see above); 0 unless set.
    void setLatency(uint32_t ms);
    uint32_t latency() const;
    void setEcho(EchoMode m);
    EchoMode echo() const;
    // Auto mode found the adapter echoing.
    bool echoDetected() const;

    // Bytes lost because our receive queue was full.
    uint64_t overruns() const;
    // Bytes received with a parity or framing error since the port opened.
    uint64_t lineErrorCount() const;

    // The steady-clock time the arrival stamps use, in microseconds.
    static int64_t steadyNowUs();
    // Blocking waits (completion, character received) keep the windows alive
    // through the pump (see WaitPump.h); null: plain waits.
    void setWaitPump(WaitPump* pump);

protected:
    const PortChannel& channel() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace korlin
