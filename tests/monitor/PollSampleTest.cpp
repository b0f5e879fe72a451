// SPDX-License-Identifier: GPL-3.0-or-later
// A poll as the trend and the log take it: cells and numbers only for what
// this answer decided, a point for the decimal, both pages in the log.
#include "CsvLog.h"
#include "PollSample.h"

#include <gtest/gtest.h>

namespace korlin {
namespace {

struct NativeAnswer {
    NativeAnswer()
    {
        buf[0] = 12; // a poll time in range: 10:00:05 on the 12th
        buf[3] = 10;
        buf[5] = 5;
    }
    std::array<uint8_t, rab::kBufSize> buf{};
    std::array<int32_t, rab::kSensorClassSize> cls{};
    size_t records = 0;
    void record(int n, int w)
    {
        uint8_t* r = buf.data() + rab::kHeaderSize + 4 * records++;
        r[0] = uint8_t(n & 0xFF);
        r[1] = uint8_t((n >> 8) & 3);
        r[2] = uint8_t(w & 0xFF);
        r[3] = uint8_t((w >> 8) & 0xFF);
    }
    PollSample sample(size_t received, char sep, int page = 1)
    {
        SetpointState sp;
        const int first = page == 1 ? 1 : 109;
        WorkingPollInput in{buf, int64_t(received), first, first + 107, cls, "", 0, sep};
        const WorkingPollResult r = decodeWorkingChannels(in, sp);
        return nativePollSample({2026, 12, 12, 10, 0, 5}, 0, r, auditWorkingAnswer(in, r), sep);
    }
};

TEST(PollSample, NativeCellsAreValuesOrConditionsOfThisAnswerOnly)
{
    for (const char sep : {'.', ','}) {
        NativeAnswer a;
        a.cls[1] = 2; // °C, tenths
        a.cls[2] = 2;
        a.cls[3] = 1; // mA, thousandths
        a.record(1, 235);
        a.record(2, int16_t(0x8001)); // a status word: no sensor
        a.record(3, -5);
        // Three whole records came, and half of a fourth.
        const PollSample s = a.sample(rab::kHeaderSize + 3 * 4 + 2, sep);
        ASSERT_EQ(s.channels.size(), 108u);
        EXPECT_EQ(s.channel(1)->cell, "23.5") << sep;
        EXPECT_EQ(s.channel(1)->value, 23.5);
        EXPECT_EQ(s.channel(2)->cell, "НДАТ");
        EXPECT_FALSE(s.channel(2)->value);
        EXPECT_EQ(s.channel(3)->cell, "-0.005");
        EXPECT_EQ(s.channel(3)->value, -0.005);
        // Channel 4 onwards: nothing of this answer decided them.
        EXPECT_EQ(s.channel(4)->cell, "");
        EXPECT_FALSE(s.channel(4)->value);
        EXPECT_EQ(s.channel(109), nullptr);
    }
}

TEST(PollSample, NoAnswerDecidesNothing)
{
    NativeAnswer a;
    a.cls[1] = 2;
    a.record(1, 235); // left over from an earlier answer
    const PollSample s = a.sample(0, '.');
    for (const ChannelSample& c : s.channels) {
        EXPECT_EQ(c.cell, "");
        EXPECT_FALSE(c.value);
    }
}

TEST(PollSample, ModbusValuesOnlyFromABelievedAnswer)
{
    std::array<uint8_t, modbusview::kAnswerSize> answer{};
    answer[modbusview::kFirstRegisterByte] = 0x01; // register 0 = 0x0102 = 258
    answer[modbusview::kFirstRegisterByte + 1] = 0x02;
    const ModbusPollResult r = decodeModbusChannels(answer, 1, 108);
    const PollSample believed = modbusPollSample({}, 0, r, true);
    EXPECT_EQ(believed.channel(1)->cell, channelCell(r.window(1).text));
    EXPECT_EQ(believed.channel(1)->value, 258);
    const PollSample doubted = modbusPollSample({}, 0, r, false);
    EXPECT_EQ(doubted.channel(1)->cell, "");
    EXPECT_FALSE(doubted.channel(1)->value);
}

TEST(PollSample, TheLogHasBothPagesWithUnitsAndFillsThePagePolled)
{
    NativeAnswer a;
    a.cls[110] = 2;
    a.cls[1] = 1;
    a.record(110, 1000);
    const auto header = pollLogHeader(false, a.cls);
    ASSERT_EQ(header.size(), 217u);
    EXPECT_EQ(header[0], "time");
    EXPECT_EQ(header[1], "1 (mA)");
    EXPECT_EQ(header[2], "2");
    EXPECT_EQ(header[110], "110 (C)");
    EXPECT_EQ(pollLogHeader(true, a.cls)[1], "1"); // raw MODBUS values have no unit

    const auto row = pollLogRow(a.sample(rab::kHeaderSize + 4, '.', 2));
    ASSERT_EQ(row.size(), 217u);
    EXPECT_EQ(row[0], "2026-12-12T10:00:05");
    EXPECT_EQ(row[1], "");   // page 1 was not polled
    EXPECT_EQ(row[110], "100");
    EXPECT_EQ(row[111], ""); // not decided by this answer
}

} // namespace
} // namespace korlin
