#pragma once
// SerialPort on a Linux serial device file (termios).  A reader thread takes
// every byte off the device as soon as it comes and stamps its arrival with
// the steady clock, into a receive queue of our own; the read time-outs, the
// non-waiting completion check and the character-received wait are decided
// from those stamps (ReadTimer), as a Windows port decides them.
//
// Opening is exclusive: TIOCEXCL and an flock on the device, so a second
// opener fails whoever it is.  The line is raw, no flow control, DTR and RTS
// off, parity checked with the bad bytes marked (LineMarks.h); the driver is asked for low-latency mode (USB adapters otherwise hold
// received bytes for up to 16 ms) and the port carries on where it cannot.
//
// A hang-up, a read or write failing with EIO, ENXIO or ENODEV, or the device
// file removed or replaced makes the port lost (SerialPort.h): the descriptor
// is closed at once, and the start of the next exchange opens the same path
// again when it is back.
#include "SerialPort.h"

#include <memory>
#include <string>
#include <string_view>

namespace korlin {

class WaitPump;

class TermiosPort final : public SerialPort {
public:
    // Opens the device at path; name is how the user knows it ("COM1"), used
    // in the reason when the open fails.  A failed open gives a closed port.
    explicit TermiosPort(std::string path, std::string name = {});
    ~TermiosPort() override;
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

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

    const std::string& path() const;
    // Whether the driver took the low-latency request.
    bool lowLatency() const;
    // Bytes lost because our receive queue was full.
    uint64_t overruns() const;
    // Bytes received with a parity or framing error since the port opened.
    uint64_t lineErrorCount() const;

    // The steady-clock time the arrival stamps use, in microseconds.
    static int64_t steadyNowUs();
    // Blocking waits (completion, character received) keep the windows alive
    // through the pump (see WaitPump.h); null: plain waits.
    void setWaitPump(WaitPump* pump);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// "COM1" and "COM2" are the devices named by KORLIN_COM1 and KORLIN_COM2,
// else those saved in korlin-ports.ini beside S9327.ini (PortChoice.h), else
// /dev/ttyS0 and /dev/ttyS1; any other name is a device path (symbolic links
// such as /dev/serial/by-id/... included).
// The text of a port the user may not open: the device's owner, group and
// mode, and what to do (join the group that may open it, or give the device
// to a group with a udev rule).  It begins with kNoAccessPrefix.  owner is
// empty when the device could not be looked at.
inline constexpr std::string_view kNoAccessPrefix = "Нет доступа к порту ";
// In the text of a port another program holds: "Порт COM1 (/dev/ttyUSB0)
// занят другой программой: korlin-cli (pid 4242)." (who, where Linux tells).
inline constexpr std::string_view kBusyText = "занят другой программой";
std::string permissionText(const std::string& label, const std::string& owner, const std::string& group,
                           unsigned mode, const std::string& user);

class TermiosPortOpener final : public PortOpener {
public:
    explicit TermiosPortOpener(WaitPump* pump = nullptr) : pump_(pump) {}
    std::unique_ptr<SerialPort> open(const std::string& name) override;
    static std::string devicePath(const std::string& name);
private:
    WaitPump* pump_ = nullptr;
};

} // namespace korlin
