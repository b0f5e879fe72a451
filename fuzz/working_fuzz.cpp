// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the native working-channel answer as decodeWorkingChannels
// takes it, a 900-byte RabBuf, with the page, the setpoints and the sensor
// classes chosen by the input.  The same block is decoded twice, as two polls.
//
// Input:
//   0..1   BytesDone (signed, low byte first)
//   2      bit 0 page 109..216 (else 1..108), bit 1 setpoints on, bit 2 alarm
//          on, bit 3 channel faults counted, bit 4 decimal comma, bit 5 the
//          previous poll said "июль", bit 6 no setpoint check at all
//   3      the selected channel (0 none; on page 2 it counts from 109)
//   4..7   lower and upper limit, signed tenths
//   8      which channels have their setpoint on (every (b % 8 + 1)-th)
//   9..    the 900 bytes of RabBuf (zeros after the input's end), then one
//          byte per channel of the page: its sensor class (b % 8)
//
// Checks: every window is decided by a record index in 0..kMaxRecords, in
// order, and the scan passes at most kMaxRecords; the fresh records fit in
// BytesDone; every window text starts with its channel number, a matched
// window shows the value or status word of a record of its own channel (the
// value parses back to the scaled word), the others the two not-in-program
// texts; the big label is the selected window's text and count; the
// counters never go down; all texts are valid UTF-8.
#include "FuzzSupport.h"
#include "Format.h"
#include "WorkingChannels.h"

#include <algorithm>
#include <array>
#include <string>

using namespace korlin;
using korlin::fuzz::require;

namespace {

bool endsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool validUtf8Caption(const WorkingPollResult& out)
{
    return fuzz::validUtf8(out.caption) && out.caption.starts_with(rab::kCaptionHead)
           && fuzz::validUtf8(out.RabText);
}

void checkPoll(const WorkingPollInput& in, const WorkingPollResult& out, const SetpointState& before,
               const SetpointState& after, bool checked)
{
    using namespace rab;
    require(out.KanFirst == in.KanFirst && out.KanLast == in.KanLast && out.BytesDone == in.BytesDone);
    require(out.recordsScanned >= 0 && size_t(out.recordsScanned) <= kMaxRecords);
    require(out.freshRecords >= 0 && size_t(out.freshRecords) <= kMaxRecords);
    require(int64_t(out.freshRecords) * int64_t(kRecordSize) + int64_t(kHeaderSize)
            <= std::max<int64_t>(in.BytesDone, int64_t(kHeaderSize)));
    require(validUtf8Caption(out));
    require(out.RabText == kJanuary || out.RabText == kJuly || out.RabText == in.RabText);

    bool blockEnd = false;
    int16_t last = 0;
    for (int32_t ch = in.KanFirst; ch <= in.KanLast; ++ch) {
        const size_t i = size_t(ch - in.KanFirst);
        const int16_t k = out.recordOf[i];
        require(k >= last && size_t(k) <= kMaxRecords && k <= out.recordsScanned);
        last = k;
        const ChannelView& v = out.windows[i];
        require(fuzz::validUtf8(v.text) && fuzz::startsWithNumber(v.text, ch));
        const std::string num = std::to_string(ch);
        if (size_t(k) == kMaxRecords) {
            blockEnd = true;
            require(v.text == num + std::string(kNotInProgram));
            continue;
        }
        const uint8_t* r = in.RabBuf.data() + kHeaderSize + kRecordSize * size_t(k);
        const bool zero = r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0;
        const int32_t n = int32_t(r[0]) + 256 * int32_t(r[1] & 3);
        if (zero) {
            require(v.text == num + std::string(kNotInProgram));
            continue;
        }
        if (n != ch) {
            require(n >= in.KanFirst && n <= in.KanLast && v.text == num + std::string(kMissingFromAnswer));
            continue;
        }
        require(!endsWith(v.text, kNotInProgram) && !endsWith(v.text, kMissingFromAnswer));
        require(v.background == stateCodeBackground((r[1] >> 2) & 15));
        const int16_t w = int16_t(uint16_t(r[2] | (r[3] << 8)));
        const int32_t cls = in.sensor_class[size_t(ch)];
        if (w <= -32763) {
            require(v.text == num + std::string(kStatusWordTexts[size_t(w + 32768)]));
            continue;
        }
        const std::string shown = num + measurementText(cls, w, in.decimalSeparator);
        require(v.text.compare(0, shown.size(), shown) == 0);
        require(checked || v.text.size() == shown.size());
        if (const auto scaled = scaledValue(cls, w)) {
            // "  <value>   <unit>": the value reads back as the scaled word.
            const size_t from = num.size() + 2, to = shown.find("   ", from);
            require(to != std::string::npos);
            const auto back = parseReal(std::string_view(shown).substr(from, to - from), in.decimalSeparator);
            require(back && *back == *scaled);
        }
    }
    require(blockEnd == out.stoppedAtBlockEnd);

    if (out.bigLabel) {
        require(in.SelKan >= in.KanFirst && in.SelKan <= in.KanLast);
        const ChannelView& v = out.window(in.SelKan);
        require(out.bigLabel->text == v.text + "    " + std::to_string(after.UstCount[size_t(in.SelKan)]));
        require(out.bigLabel->textColour == v.textColour);
    }

    require(after.KanErrCount >= before.KanErrCount && after.UstTotal >= before.UstTotal);
    for (size_t n = 0; n < after.UstCount.size(); ++n)
        require(after.UstCount[n] >= before.UstCount[n]);
    require(out.KanErrCount == after.KanErrCount && out.UstTotal == after.UstTotal);
    require(out.beep == (after.AlarmOn && out.setpoint.AlarmNow));
    require(!out.setpoint.AlarmNow || after.UstTotal > before.UstTotal);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const int64_t bytesDone = input.i16();
    const uint8_t flags = input.u8();
    const uint8_t sel = input.u8();
    const float lo = float(input.i16()) / 10, hi = float(input.i16()) / 10;
    const uint8_t marks = input.u8();

    static std::array<uint8_t, rab::kBufSize> buf;
    buf.fill(0);
    const auto block = input.bytes(rab::kBufSize);
    std::copy(block.begin(), block.end(), buf.begin());

    const bool page2 = flags & 1;
    const int32_t first = page2 ? rab::kPage2First : rab::kPage1First;
    static std::array<int32_t, rab::kSensorClassSize> classes;
    classes.fill(0);
    for (int32_t ch = first; ch < first + rab::kChannelsPerPage; ++ch)
        classes[size_t(ch)] = input.empty() ? ch % 8 : input.u8() % 8;

    WorkingPollInput in{.RabBuf = buf,
                        .BytesDone = bytesDone,
                        .KanFirst = first,
                        .KanLast = first + rab::kChannelsPerPage - 1,
                        .sensor_class = classes,
                        .RabText = (flags & 32) ? rab::kJuly : std::string_view(),
                        .SelKan = sel == 0 ? 0 : sel + (page2 ? 108 : 0),
                        .decimalSeparator = (flags & 16) ? ',' : '.'};

    SetpointState ust;
    ust.UstEnabled = flags & 2;
    ust.AlarmOn = flags & 4;
    ust.errorKanChecked = flags & 8;
    for (int n = 1; n <= kSetpointChannels; ++n) {
        ust.UstOn[size_t(n)] = n % (marks % 8 + 1) == 0;
        ust.UstMinArr[size_t(n)] = lo;
        ust.UstMaxArr[size_t(n)] = hi;
    }
    const SetpointCheckFn check = (flags & 64) ? nullptr : &setpointCheck;

    // Two polls of the same block: the second starts from the first's counters and month word.
    std::string rabText;
    for (int poll = 0; poll < 2; ++poll) {
        const SetpointState before = ust;
        const WorkingPollResult out = decodeWorkingChannels(in, ust, check);
        checkPoll(in, out, before, ust, check != nullptr && ust.UstEnabled);
        rabText = out.RabText;
        in.RabText = rabText;
    }
    return 0;
}
