// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadTimer.h"

#include <gtest/gtest.h>

namespace korlin {
namespace {

constexpr int64_t ms = 1000;

TEST(LinkReadTimer, TotalBoundsASilentRead)
{
    ReadTimer t(0, 1, {17, 10, 10, 0, 10});
    EXPECT_EQ(t.deadline(), 20 * ms);
    t.expire(19 * ms);
    EXPECT_FALSE(t.done());
    t.expire(20 * ms);
    EXPECT_TRUE(t.done());
    EXPECT_EQ(t.doneUs(), 20 * ms);
    EXPECT_EQ(t.count(), 0u);
}

TEST(LinkReadTimer, IntervalRunsFromTheFirstByteOnly)
{
    ReadTimer t(0, 10, {50, 0, 0, 0, 0});
    EXPECT_FALSE(t.deadline().has_value()); // no byte yet: waits
    EXPECT_TRUE(t.offer(300 * ms));
    EXPECT_TRUE(t.offer(350 * ms)); // a gap equal to the interval is still in time
    EXPECT_EQ(t.deadline(), 400 * ms);
    EXPECT_FALSE(t.offer(401 * ms)); // too late: stays in the queue
    EXPECT_TRUE(t.done());
    EXPECT_EQ(t.doneUs(), 400 * ms);
    EXPECT_EQ(t.count(), 2u);
}

TEST(LinkReadTimer, WaitingBytesCountFromTheStart)
{
    ReadTimer t(1000 * ms, 10, {500, 200, 0, 0, 0});
    EXPECT_TRUE(t.offer(10 * ms)); // arrived long before the read
    EXPECT_EQ(t.deadline(), 1500 * ms);
}

TEST(LinkReadTimer, CompletesAtTheLastRequestedByte)
{
    ReadTimer t(0, 2, {});
    EXPECT_TRUE(t.offer(5 * ms));
    EXPECT_TRUE(t.offer(7 * ms));
    EXPECT_TRUE(t.done());
    EXPECT_EQ(t.doneUs(), 7 * ms);
    EXPECT_FALSE(t.offer(8 * ms));
}

TEST(LinkReadTimer, NoByteLimitEndsOnlyASilentRead)
{
    ReadTimer silent(0, 10000, {500, 2000, 0, 0, 0}, ReadLimits{5000});
    EXPECT_EQ(silent.deadline(), 5000 * ms);
    ReadTimer talking(0, 10000, {500, 2000, 0, 0, 0}, ReadLimits{5000});
    EXPECT_TRUE(talking.offer(4900 * ms));
    EXPECT_TRUE(talking.offer(5300 * ms)); // past the limit: the interval rules now
    EXPECT_EQ(talking.deadline(), 5800 * ms);
}

// The program read: its head gives its length.  Noise after the array, or a
// noisy idle line, can no longer stretch it (each byte would restart the
// 500 ms interval, and 2000 ms a byte is the total).
TEST(LinkReadTimer, ALengthPrefixedReadEndsAtItsLengthWhateverNoiseFollows)
{
    const CommTimeouts program{500, 2000, 0, 0, 0};
    const ReadLimits limits{5000, true, 1250};
    const struct {
        const char* what;
        std::vector<uint8_t> bytes; // one every 1.25 ms, then noise every 400 ms (0x55 0x55: 21845 bytes)
        size_t noise;
        size_t taken;
        int64_t doneUs;
    } rows[] = {
        // 6 bytes, then the interval: the time a sound answer takes, as before.
        {"a whole array", {6, 0, 1, 2, 3, 4}, 0, 6, 6 * 1250 + 500'000},
        {"noise after it", {6, 0, 1, 2, 3, 4}, 50, 6, 6 * 1250 + 500'000},
        // A length the buffer cannot hold is no answer: the two bytes, then
        // the interval (whatever follows).
        {"a length past the buffer", {0xFF, 0xFF, 1}, 100'000, 2, 2 * 1250 + 500'000},
        {"noise on an idle line", {}, 100'000, 2, 1'000'000 + 2 * 1875},
        // Before the length has come, the buffer's size bounds the read.
        {"one byte, then noise every 400 ms", {7}, 0, 1, 1250 + 500'000},
    };
    for (const auto& r : rows) {
        ReadTimer timer(0, 100, program, limits);
        int64_t at = 0;
        for (const uint8_t b : r.bytes)
            timer.offer(at += 1250, b);
        for (size_t i = 0; i < r.noise && !timer.done(); ++i) {
            timer.expire(at += 400'000);
            timer.offer(at, 0x55);
        }
        timer.expire(at + 10'000'000);
        EXPECT_TRUE(timer.done()) << r.what;
        EXPECT_EQ(timer.count(), r.taken) << r.what;
        EXPECT_EQ(timer.doneUs(), r.doneUs) << r.what;
    }
}

TEST(LinkReadTimer, ZeroRequestAndImmediateMode)
{
    EXPECT_TRUE(ReadTimer(3, 0, {}).done());
    ReadTimer now(100, 5, {0xFFFFFFFFu, 0, 0, 0, 0});
    EXPECT_TRUE(now.offer(50)); // what waits is taken
    now.expire(100);
    EXPECT_TRUE(now.done());
    EXPECT_EQ(now.count(), 1u);
}

} // namespace
} // namespace korlin
