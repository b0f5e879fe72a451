// SPDX-License-Identifier: GPL-3.0-or-later
#include "PollSample.h"

#include "CsvLog.h"

#include <charconv>

namespace korlin {
namespace {

std::optional<double> number(const std::string& cell)
{
    double v = 0;
    const char* end = cell.data() + cell.size();
    const auto r = std::from_chars(cell.data(), end, v);
    if (cell.empty() || r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return v;
}

ChannelSample sample(int32_t ch, bool trusted, const std::string& windowText, char decimalSeparator)
{
    ChannelSample s;
    s.ch = ch;
    if (!trusted)
        return s;
    // A value written with the locale's decimal comma is logged with a point;
    // the condition texts have no comma to change.
    std::string text = windowText;
    if (decimalSeparator != '.')
        for (char& c : text)
            if (c == decimalSeparator)
                c = '.';
    s.cell = channelCell(text);
    s.value = number(s.cell);
    return s;
}

} // namespace

PollSample nativePollSample(const DateTime& when, int64_t atUs, const WorkingPollResult& result,
                            const WorkingAnswerAudit& audit, char decimalSeparator)
{
    PollSample p{when, atUs, false, result.KanFirst, result.KanLast, {}};
    for (int32_t ch = result.KanFirst; ch <= result.KanLast; ++ch) {
        const size_t k = size_t(ch - result.KanFirst);
        p.channels.push_back(sample(ch, audit.trustedWindow[k], result.windows[k].text, decimalSeparator));
    }
    return p;
}

PollSample modbusPollSample(const DateTime& when, int64_t atUs, const ModbusPollResult& result, bool believed)
{
    PollSample p{when, atUs, true, result.KanFirst, result.KanLast, {}};
    for (int32_t ch = result.KanFirst; ch <= result.KanLast; ++ch)
        p.channels.push_back(sample(ch, believed, result.window(ch).text, '.'));
    return p;
}

std::string channelUnit(bool modbus, std::span<const int32_t, rab::kSensorClassSize> sensorClass, int32_t ch)
{
    if (modbus || ch < 0 || size_t(ch) >= sensorClass.size())
        return {};
    return std::string(classUnit(sensorClass[size_t(ch)]));
}

std::vector<std::string> pollLogHeader(bool modbus, std::span<const int32_t, rab::kSensorClassSize> sensorClass)
{
    std::vector<std::string> h{"time"};
    for (int32_t ch = rab::kPage1First; ch <= rab::kPage2Last; ++ch) {
        const std::string unit = channelUnit(modbus, sensorClass, ch);
        h.push_back(std::to_string(ch) + (unit.empty() ? std::string() : " (" + unit + ")"));
    }
    return h;
}

std::vector<std::string> pollLogRow(const PollSample& s)
{
    std::vector<std::string> row{isoTime(s.when)};
    for (int32_t ch = rab::kPage1First; ch <= rab::kPage2Last; ++ch) {
        const ChannelSample* c = s.channel(ch);
        row.push_back(c ? c->cell : std::string());
    }
    return row;
}

} // namespace korlin
