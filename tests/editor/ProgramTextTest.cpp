// SPDX-License-Identifier: GPL-3.0-or-later
// The text form of sub-arrays: render, save, and their round trips.
#include "ProgramText.h"

#include "Cp1251.h"

#include <gtest/gtest.h>

namespace korlin {
namespace {

using Bytes = std::vector<uint8_t>;
// The bytes include embedded 0s whenever the string_view's length covers them.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Each row pairs sub-array bytes with the text the window shows. Every 0 byte closes a line and
// shows as '\n', and bytes with no closing 0 are not shown.
TEST(ProgramText, RenderShowsEachLineClosedByItsZeroByte)
{
    const struct {
        std::string sub;
        std::string text;
    } rows[] = {
        {"", ""},
        {std::string("1 1 17\0", 7), "1 1 17\n"},
        {std::string("a\0\0", 3), "a\n\n"},              // an empty line is a line
        {std::string("a\0bc", 4), "a\n"},                // bytes after the last 0 byte are not shown
        {"abc", ""},
        {std::string("\xCA\xE0\xED\xE0\xEB\0", 6), "Канал\n"}, // Windows-1251 at the boundary
    };
    for (const auto& r : rows)
        EXPECT_EQ(renderSubArray(bytes(r.sub)), r.text) << r.text;
}

// A final '\n' ends the last line rather than opening an empty one. So "a\n\n" has two lines, "\n"
// has one empty line and "" has none.
TEST(ProgramText, TextLinesCountAsTheWindowCountsThem)
{
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } rows[] = {
        {"", {}}, {"a", {"a"}}, {"a\n", {"a"}}, {"a\n\n", {"a", ""}}, {"\n", {""}}, {"a\nb", {"a", "b"}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(textLines(r.text), r.lines) << r.text;
}

// Each line gets a 0 byte, the last one too even without a newline, and UTF-8 text is stored as
// Windows-1251.
TEST(ProgramText, SaveEncodesEveryLineWithAZeroByte)
{
    EXPECT_EQ(encodeWindowText(""), Bytes{});
    EXPECT_EQ(encodeWindowText("1 1 17"), bytes(std::string("1 1 17\0", 7)));
    EXPECT_EQ(encodeWindowText("1 1 17\n2 2 3\n"), bytes(std::string("1 1 17\0" "2 2 3\0", 13)));
    EXPECT_EQ(encodeWindowText("Канал\n"), bytes(std::string("\xCA\xE0\xED\xE0\xEB\0", 6)));
    // CR LF is one 0 byte; a lone CR is a character.
    EXPECT_EQ(encodeCrLf("a\r\nb\rc\r\n"), bytes(std::string("a\0b\rc\0", 6)));
}

TEST(ProgramText, RenderThenSaveGivesBackTheSubArray)
{
    // LF and CR would split the line, so they are swapped for 'x'. Every other nonzero byte value
    // must survive render and then save.
    std::string all; // every byte value but 0, as one line
    for (int b = 1; b < 256; ++b)
        all.push_back(char(b == '\n' || b == '\r' ? 'x' : b));
    const std::string rows[] = {
        "",
        std::string("\0", 1),
        std::string("\0\0\0", 3),
        std::string("1 1 17\0" "2 2 0\0\0", 15),
        all + std::string("\0", 1),
    };
    for (const auto& r : rows)
        EXPECT_EQ(encodeWindowText(renderSubArray(bytes(r))), bytes(r));
    // An unclosed tail is dropped by the save.
    EXPECT_EQ(encodeWindowText(renderSubArray(bytes(std::string("1 1 1\0" "2 2", 9)))),
              bytes(std::string("1 1 1\0", 6)));
}

// Each line saves as its characters plus one 0 in place of the '\n'. So 108 lines take chars + 108
// bytes, with exactly 108 zeros.
TEST(ProgramText, AFullMipTextSavesAsItsCharactersAndOneZeroPerLine)
{
    std::string text;
    std::size_t chars = 0;
    for (int ch = 1; ch <= 108; ++ch) {
        const std::string l = std::to_string(ch) + " " + std::to_string(ch + 108) + " 17";
        chars += l.size();
        text += l + "\n";
    }
    const Bytes sub = encodeWindowText(text);
    EXPECT_EQ(sub.size(), chars + 108);
    EXPECT_EQ(std::count(sub.begin(), sub.end(), 0), 108);
}

// Codes 1..8 map to slots 1..8. Code 9 maps to slot 0, 10 to 11, 11 to 14, 12 to 12 and 13 to 13.
// Codes 0 and 14 have no slot (-1).
TEST(ProgramText, CodesNameTheirSlots)
{
    const int slots[14] = {-1, 1, 2, 3, 4, 5, 6, 7, 8, 0, 11, 14, 12, 13};
    for (int code = 0; code <= 13; ++code)
        EXPECT_EQ(slotOfCode(code), slots[code]) << code;
    EXPECT_EQ(slotOfCode(14), -1);
    EXPECT_EQ(mipTitle(4), "Каналы четвёртого МИП.");
    EXPECT_EQ(mipTitle(9), "");
}

// Every slot starts as its digit and a 0. Storing an AO text must change slot 11's bytes and
// length and leave all other slots as they were.
TEST(ProgramText, StoringReplacesOnlyTheSlotOfTheCode)
{
    ProgramState st;
    for (int k = 0; k < kSlotCount; ++k) {
        st.subarray[std::size_t(k)] = {uint8_t('0' + k), 0};
        st.subarray_len[std::size_t(k)] = 2;
    }
    const ProgramState before = st;
    EXPECT_EQ(storeWindowText(st, kAoCode, "5 5\n"), StoreResult::Stored);
    for (int k = 0; k < kSlotCount; ++k) {
        const Bytes want = k == 11 ? bytes(std::string("5 5\0", 4)) : before.subarray[std::size_t(k)];
        EXPECT_EQ(st.subarray[std::size_t(k)], want) << k;
        EXPECT_EQ(st.subarray_len[std::size_t(k)], want.size()) << k;
    }
    // Codes with no slot store nothing.
    EXPECT_EQ(storeWindowText(st, 0, "1"), StoreResult::NoSubArray);
    EXPECT_EQ(storeWindowText(st, 14, "1"), StoreResult::NoSubArray);
    // A text whose length would not fit the 16-bit length is not stored.
    EXPECT_EQ(storeWindowText(st, 1, std::string(0xFFFF, '1')), StoreResult::TooLong);
    // The refused store left slot 1 as it was.
    EXPECT_EQ(st.subarray[1], before.subarray[1]);
    // 0xFFFE characters plus their closing 0 make 0xFFFF bytes, which still fits. 0xFFFF
    // characters would need 0x10000.
    EXPECT_EQ(storeWindowText(st, 1, std::string(0xFFFE, '1')), StoreResult::Stored);
    EXPECT_EQ(st.subarray_len[1], 0xFFFF);
}

} // namespace
} // namespace korlin
