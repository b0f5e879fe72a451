// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A survey of one RS-485 line: every МИП that answers, not just the first.
//
// The search stops at the first МИП it finds, but a line often carries
// several.  The scan asks every bus address 1..32 with the state query of the
// search's address cycle, then every slave 1..32 with the MODBUS status
// request of the search's MODBUS cycle (same rows, pauses and time-outs, the
// port set up as the search sets it up), and lists each МИП that answered.
//
// It only looks: no warning boxes, no mode commands, nothing that changes a
// МИП.  Only a whole answer from the address asked counts:
//  * native: a byte this query received (a query that received nothing is
//    nothing, whatever RxBuf still holds) and in the status set.  The state
//    byte carries no address, so each read is let run to its completion
//    before the next address is asked, and an address that answers is asked
//    once more (the one frame the scan adds): a unit that answers late
//    answers into the next address's read, and the confirmation of that
//    address then gets nothing;
//  * MODBUS: the 7 bytes of this read, the slave byte the slave asked,
//    function 03, byte count 2 and a good CRC (bus::modbus::statusAnswer).
// Start checks that fail show their messages as in the search; a port that
// is not open (lost, or never opened) ends the scan before its next query.
//
// On a line with nothing, 32 x (200 ms pause + 20 ms read time-out, plus the
// 2.5 ms the frame takes) and 32 x (100 ms pause + 24 ms read time-out):
// about 11.1 s, and 0.22 s more for each МИП that answers natively.
#include "Exchanges.h"

#include <functional>
#include <string>
#include <vector>

namespace korlin {

enum class ScanProtocol { Native, Modbus };

// "native" / "modbus".
std::string_view protocolName(ScanProtocol p);

struct ScanFind {
    ScanProtocol protocol = ScanProtocol::Native;
    int address = 0;      // bus address 1..32 (MODBUS: the slave address)
    uint8_t status = 0;   // one of the status set
    std::string text;     // the state label text of that status
    bool operator==(const ScanFind&) const = default;
};

struct ScanResult {
    std::vector<ScanFind> found; // native ones first, each protocol by address
    bool cancelled = false;      // the progress callback said stop
    bool portClosed = false;     // the port was not open (any more)
    int asked = 0;               // queries sent, of 64
};

// Called before each query with the address and protocol about to be asked
// and how many МИП have been found so far; false cancels the scan there (the
// query is not sent).  Position for a progress bar: (protocol == Modbus ? 32
// : 0) + address - 1 of kScanQueries.
using ScanProgress = std::function<bool(int address, ScanProtocol protocol, size_t foundSoFar)>;
inline constexpr int kScanQueries = 2 * 32;

ScanResult scanLine(Link& l, RxBuffer& RxBuf, const ScanProgress& progress = {});
// The same into a result the caller holds: what was found stays there if an
// exchange throws (a caller's interruption) before the scan ends.
void scanLine(Link& l, RxBuffer& RxBuf, ScanResult& out, const ScanProgress& progress = {});

} // namespace korlin
