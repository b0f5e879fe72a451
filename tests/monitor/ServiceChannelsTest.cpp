// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding of the service-channel answer for its two views.
#include "ServiceChannels.h"

#include <gtest/gtest.h>

namespace korlin {
namespace {

// Builds a service-channel block of records 32 bytes apart from byte 10, each with two code bytes
// and a 16-bit value stored low byte first, and checks both decoders that read it. The service
// view shows record k as channel 109 + k with a scaled value, and a set top bit in byte 1 turns
// the window red and adds an event line. The parameter view prints the high nibble of byte 0, a
// parameter number taken from byte 1, and the value. Records not written stay zero.
struct Block {
    std::array<uint8_t, slu::kBufSize> b{};
    // Record k: byte 0, byte 1 and the value bytes.
    void set(int k, uint8_t b0, uint8_t b1, uint16_t value)
    {
        uint8_t* r = b.data() + 10 + 32 * k;
        r[0] = b0;
        r[1] = b1;
        r[2] = uint8_t(value & 0xFF);
        r[3] = uint8_t(value >> 8);
    }
};

TEST(ServiceView, ValuesFactorsFlagsAndEvents)
{
    Block blk;
    // The low seven bits of byte 1 choose the factor: 1234 with code 22 shows 1234 * 10 / 32768 =
    // 0.3765869140625, and 0xC000 read as -16384 with code 42 shows -16384 / 16384 = -1.
    blk.set(130 - 109, 0x10, 22, 1234);           // channel 130
    blk.set(150 - 109, 0x10, 0x80 | 42, 0xC000);  // channel 150, flagged, -16384
    blk.set(160 - 109, 0x10, 52, 32767);          // channel 160: 1/32768 here
    blk.set(128 - 109, 0x10, 20, 0xFFFF);         // channel 128, w = -1
    const ServiceViewResult r = decodeServiceChannels(blk.b, "12.12.2026 9:00:01", ',');
    EXPECT_EQ(r.windows[130 - 109].text, "130 = 0,3765869140625");
    EXPECT_FALSE(r.windows[130 - 109].red);
    EXPECT_EQ(r.windows[150 - 109].text, "150 = -1");
    EXPECT_TRUE(r.windows[150 - 109].red);
    EXPECT_EQ(r.windows[160 - 109].text, "160 = 0,999969482421875");
    EXPECT_EQ(r.windows[128 - 109].text, "128 = -6,103515625E-5");
    EXPECT_EQ(r.windows[0].text, "109 = 0"); // nothing came for it: zeros
    // Only the flagged record makes an event, built from the time text passed in, the channel and
    // the value as shown.
    EXPECT_EQ(r.events, std::vector<std::string>{"12.12.2026 9:00:01   Канал 150   -1"});
    // The separator argument changes only the decimal point.
    EXPECT_EQ(decodeServiceChannels(blk.b, "x", '.').windows[130 - 109].text, "130 = 0.3765869140625");
}

TEST(ParametersView, NumbersFactorsAndRed)
{
    // Each row writes one record at index 200. The value is read unsigned and most codes scale it
    // by 5 / 16384 (16384 gives 5, 1 gives 0.00030517578125, 3 gives 0.00091552734375); the rows
    // for 128 and 160 show other factors. Byte 1 = 0x80 alone turns the window red and gives
    // parameter 0.
    const struct {
        const char* what;
        uint8_t b0, b1;
        uint16_t w;
        std::string text;
        bool red;
    } rows[] = {
        {"q = 83, l = 3: m = 227", 0x23, 0x53, 16384, "2 227 5", false},
        {"0xFFFF as parameter 128", 0x10, 20, 0xFFFF, "1 128 3.99993896484375", false},
        {"160 takes 5/16384 here", 0x10, 52, 32767, "1 160 9.99969482421875", false},
        {"code 0 keeps its number", 0x00, 0, 16384, "0 0 5", false},
        {"code 99 keeps its number", 0x15, 99, 0, "1 99 0", false},
        {"code 127 keeps its number", 0xF0, 127, 1, "15 127 0.00030517578125", false},
        {"byte 1 = 0x80: parameter 0, red", 0x10, 0x80, 3, "1 0 0.00091552734375", true},
        {"q = 57, l = 2: 57 + 4 + 106", 0x02, 57, 0, "0 167 0", false},
        {"q = 1: 109", 0x70, 1, 0, "7 109 0", false},
    };
    for (const auto& row : rows) {
        Block blk;
        blk.set(200, row.b0, row.b1, row.w);
        const auto views = decodeAllParameters(blk.b, '.');
        EXPECT_EQ(views[200].text, row.text) << row.what;
        EXPECT_EQ(views[200].turnsRed, row.red) << row.what;
    }
}

TEST(ParametersView, AllRecordsDecodeWithinTheBlock)
{
    Block blk;
    // With every bit set the view shows nibble 15, parameter 127 with the red flag, and 65535 * 5
    // / 16384 = 19.99969482421875 rounded for printing.
    blk.set(295, 0xFF, 0xFF, 0xFFFF); // the last record, every bit set
    const auto views = decodeAllParameters(blk.b, '.');
    EXPECT_EQ(views[295].text, "15 127 19.9996948242188"); // 15 significant digits
    EXPECT_TRUE(views[295].turnsRed);
}

} // namespace
} // namespace korlin
