// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a line that checks parity, as termios hands them over with
// INPCK and PARMRK: the marks come off, the bytes under them are flagged, and
// a mark split between two reads is still one mark.
#include "LineMarks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korlin {
namespace {

struct Decoded {
    std::vector<uint8_t> bytes;
    std::vector<size_t> bad;
};

Decoded decode(const std::vector<std::vector<uint8_t>>& chunks, bool enabled = true)
{
    LineMarkDecoder d;
    d.setEnabled(enabled);
    Decoded out;
    for (const auto& c : chunks)
        d.feed(c.data(), c.size(), [&](uint8_t b, bool bad) {
            if (bad)
                out.bad.push_back(out.bytes.size());
            out.bytes.push_back(b);
        });
    return out;
}

TEST(LinkLineMarks, MarksComeOffAndFlagTheirByte)
{
    const struct {
        const char* what;
        std::vector<std::vector<uint8_t>> chunks;
        std::vector<uint8_t> bytes;
        std::vector<size_t> bad;
    } rows[] = {
        {"plain bytes", {{1, 2, 3}}, {1, 2, 3}, {}},
        {"a good \\377 comes doubled", {{1, 0xFF, 0xFF, 2}}, {1, 0xFF, 2}, {}},
        {"a parity error", {{1, 0xFF, 0, 0x41, 2}}, {1, 0x41, 2}, {1}},
        {"a break reads as a bad 0", {{0xFF, 0, 0}}, {0}, {0}},
        {"a bad \\377", {{0xFF, 0, 0xFF}}, {0xFF}, {0}},
        {"a mark split over three reads", {{7, 0xFF}, {0}, {0x10, 8}}, {7, 0x10, 8}, {1}},
        {"a doubled \\377 split over two reads", {{0xFF}, {0xFF}}, {0xFF}, {}},
        {"two errors in a row", {{0xFF, 0, 1, 0xFF, 0, 2}}, {1, 2}, {0, 1}},
        {"a lone \\377 the line did not make is kept", {{0xFF, 5}}, {0xFF, 5}, {}},
    };
    for (const auto& r : rows) {
        const Decoded d = decode(r.chunks);
        EXPECT_EQ(d.bytes, r.bytes) << r.what;
        EXPECT_EQ(d.bad, r.bad) << r.what;
    }
}

TEST(LinkLineMarks, WithoutParityEveryByteIsTakenAsItIs)
{
    const Decoded d = decode({{0xFF, 0, 0x41, 0xFF, 0xFF}}, false);
    EXPECT_EQ(d.bytes, (std::vector<uint8_t>{0xFF, 0, 0x41, 0xFF, 0xFF}));
    EXPECT_TRUE(d.bad.empty());
}

} // namespace
} // namespace korlin
