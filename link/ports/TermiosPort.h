// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A port on a Linux serial device file (termios), on the shared engine
// (StreamPort.h).
//
// Opening is exclusive: TIOCEXCL and an flock on the device, so a second
// opener fails whoever it is (and is told who holds it, where Linux tells);
// the exclusive mode is taken off again before the descriptor is closed.  The
// line is raw, no flow control, DTR and RTS off, parity checked with the bad
// bytes marked (LineMarks.h); the driver is asked for low-latency mode (USB
// adapters otherwise hold received bytes for up to 16 ms) and the port carries
// on where it cannot.  A read or write failing with EIO, ENXIO, ENODEV or
// EPIPE, or the device file removed or replaced, makes the port lost.
#include "StreamPort.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korlin {

class TermiosPort final : public StreamPort {
public:
    // Opens the device at path; name is how the user knows it ("COM1"), used
    // in the reason when the open fails.  A failed open gives a closed port.
    explicit TermiosPort(std::string path, std::string name = {});

    const std::string& path() const;
    // Whether the driver took the low-latency request.
    bool lowLatency() const;
};

// The text of a port the user may not open: the device's owner, group and
// mode, and what to do (join the group that may open it, or give the device
// to a group with a udev rule).  It begins with kNoAccessPrefix.  owner is
// empty when the device could not be looked at.
inline constexpr std::string_view kNoAccessPrefix = "Нет доступа к порту ";
std::string permissionText(const std::string& label, const std::string& owner, const std::string& group,
                           unsigned mode, const std::string& user);
// In the text of a port another program holds: "Порт COM1 (/dev/ttyUSB0)
// занят другой программой: korlin-cli (pid 4242)." (who, where Linux tells).
inline constexpr std::string_view kBusyText = "занят другой программой";

// The latency timer of a USB serial adapter's driver (ftdi_sio's
// latency_timer in sysfs) for the device at path, in ms; nothing where the
// driver has none.
std::optional<uint32_t> adapterLatencyTimer(const std::string& path);
// What a timer above 1 ms adds beyond itself: a USB frame and the driver's
// scheduling.
inline constexpr uint32_t kAdapterLatencyMarginMs = 5;

} // namespace korlin
