// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One working-channel poll as the trend and the log take it: the time, and
// per channel of the page the cell a log writes (the value or the condition,
// as korlin-cli's CSV has it) and the number a chart plots.  A channel that
// no trusted record (or, over MODBUS, no whole answer with a good CRC) of
// this poll decided has an empty cell and no number: nothing is shown as
// measured that was not.
#include "ModbusChannels.h"
#include "WorkingChannels.h"

#include "Clock.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korlin {

struct ChannelSample {
    int32_t ch = 0;
    std::string cell;             // "23.5", "НДАТ", "" (not decided by this poll)
    std::optional<double> value;  // the number of a measurement
};

struct PollSample {
    DateTime when;                // the PC's local time of the poll
    int64_t atUs = 0;             // the monotonic clock, for ordering
    bool modbus = false;
    int32_t first = 0, last = 0;  // the page
    std::vector<ChannelSample> channels; // first..last
    const ChannelSample* channel(int32_t ch) const
    {
        return ch >= first && ch <= last && size_t(ch - first) < channels.size() ? &channels[size_t(ch - first)]
                                                                                  : nullptr;
    }
};

// A native poll: a cell for each window the audit of this answer trusts.  The
// window texts may use a decimal comma; the cells always use a point.
PollSample nativePollSample(const DateTime& when, int64_t atUs, const WorkingPollResult& result,
                            const WorkingAnswerAudit& audit, char decimalSeparator);
// A MODBUS poll: the raw register values; believed = a whole answer with a good CRC.
PollSample modbusPollSample(const DateTime& when, int64_t atUs, const ModbusPollResult& result, bool believed);

// The unit of a channel's values: "C", "mA", "B", "mB" by its display class,
// empty for conditions and over MODBUS (raw values).
std::string channelUnit(bool modbus, std::span<const int32_t, rab::kSensorClassSize> sensorClass, int32_t ch);

// The log's header and rows: "time", then a column per channel of both pages
// (1..216), named "N (unit)" where the channel has a unit.  A row fills the
// page that was polled and leaves the other page empty.
std::vector<std::string> pollLogHeader(bool modbus, std::span<const int32_t, rab::kSensorClassSize> sensorClass);
std::vector<std::string> pollLogRow(const PollSample& s);

} // namespace korlin
