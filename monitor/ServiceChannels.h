// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding of the service-channel answer (command 0x1C) in SluBuf for its two
// views: the 80 service windows with their event lines, and the 296
// parameter windows.  Whatever bytes of the block did not arrive decode from
// what SluBuf held before (zeros before the first answer).
//
// Record k (k = 0..295): bytes 10 + 32k .. 41 + 32k of the block.
//   byte 0  bits 4..7 a number shown first in the parameters view (h),
//           bits 0..3 an index used to number the parameter (l)
//   byte 1  bit 7 the converter's flag, bits 0..6 the parameter code (q)
//   byte 2, 3  the value, low byte first: signed in the service view,
//           unsigned in the parameters view
// Records 0..79 are service channels 109..188.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korlin {

namespace slu {
inline constexpr std::size_t kBufSize = 9500;
inline constexpr std::size_t kHeaderSize = 10;
inline constexpr std::size_t kRecordSize = 32;
inline constexpr int kRecords = 296;
inline constexpr int kServiceWindows = 80;
inline constexpr int kFirstServiceChannel = 109;
inline constexpr std::string_view kWaitText = "Ждите запроса служебных каналов !";
} // namespace slu

// The factor of channel or parameter number p: 1/16384 for the listed
// numbers, 1/32768 for 160 in the service view only, 5/16384 for any other.
double serviceFactor(int p, bool serviceView);
// The parameter number m of a record from its code q (0..127) and index l.
int parameterNumber(int q, int l);
// A value scaled by its factor, as the single-precision number it becomes,
// in the general format with the given decimal separator.
std::string scaledServiceValue(double w, int p, bool serviceView, char decimalSeparator);

struct ServiceWindowView {
    std::string text; // "p = v"
    bool red = false; // flagged: red background, else the standard one
};

struct ServiceViewResult {
    std::array<ServiceWindowView, slu::kServiceWindows> windows; // service window k + 1
    std::vector<std::string> events; // lines to add to the event list, in order
};

// The service-channel view of records 0..79.  dateTimeText is the date and
// time of this poll in the system's format, stamped on each event line.
ServiceViewResult decodeServiceChannels(std::span<const uint8_t, slu::kBufSize> SluBuf,
                                        const std::string& dateTimeText, char decimalSeparator);

struct ParameterWindowView {
    std::string text; // "h m v"
    bool turnsRed = false; // flagged: red from now on (a red window stays red)
};

// The all-parameters view of records 0..295.
std::array<ParameterWindowView, slu::kRecords> decodeAllParameters(std::span<const uint8_t, slu::kBufSize> SluBuf,
                                                                   char decimalSeparator);

// What a service answer can be trusted with, for korlin-cli and its CSV (the
// windows decode every block as it is).  The records carry no number and the
// answer no checksum: a record is trusted when it came whole, none of its
// bytes was received with a parity or framing error, and the frame held.  An
// answer that brought every record shown (80 in the service view, 296 in the
// parameters view) and yet ended off a record boundary, below the buffer's
// size, lost or gained a byte on the line somewhere: nothing of it is trusted.
struct ServiceAnswerAudit {
    std::array<bool, slu::kRecords> trusted{};
    int untrustedShown = 0;  // records shown that are not trusted
    bool misframed = false;
    int lineErrors = 0;      // bytes received with a parity or framing error
};
ServiceAnswerAudit auditServiceAnswer(std::size_t received, std::span<const uint32_t> lineErrors, int recordsShown);

} // namespace korlin
