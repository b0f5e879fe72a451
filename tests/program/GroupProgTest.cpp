// SPDX-License-Identifier: GPL-3.0-or-later
// Group programming: the template of every choice, and retyped channel lines.
#include "GroupProg.h"

#include "ProgramFixtures.h"

#include <gtest/gtest.h>

namespace korlin {
namespace {

TEST(GroupProg, EveryChoiceNamesItsTemplate)
{
    // Name parts in index order 0..10. Index 10 exists only for the first converter.
    const char* parts[] = {"0_100mv", "0_5ma", "4_20ma", "TXA", "TXK", "TCM50",
                           "TCM100", "TCP50", "TCP100", "samoprowerka", "TCM53_23"};
    int named = 0;
    // Each converter's prefix; Both joins the other two as 1_2_.
    for (const auto& [conv, prefix] : {std::pair{GroupConverter::First, "1_"}, std::pair{GroupConverter::Second, "2_"},
                                       std::pair{GroupConverter::Both, "1_2_"}}) {
        for (int i = 0; i < 11; ++i) {
            const std::string name = templateFileName(conv, i);
            // Index 10 of the second and of both converters gives the fallback no_file.bin, as do
            // indices outside 0..10.
            if (i == 10 && conv != GroupConverter::First) {
                EXPECT_EQ(name, "no_file.bin") << prefix;
                continue;
            }
            EXPECT_EQ(name, std::string("ProgFiles/") + prefix + parts[i] + ".bin");
            ++named;
        }
    }
    EXPECT_EQ(named, 31); // the table of template names holds 11 + 10 + 10 (its heading says 32)
    EXPECT_EQ(templateFileName(GroupConverter::Both, 9), "ProgFiles/1_2_samoprowerka.bin");
    EXPECT_EQ(templateFileName(GroupConverter::First, -1), "no_file.bin");
    EXPECT_EQ(templateFileName(GroupConverter::First, 11), "no_file.bin");
}

TEST(GroupProg, RetypingChangesOnlyTheTypeOfChannelLines)
{
    // A line of three numbers gets its third number replaced by the given type. The empty line and
    // a line that is not numbers pass through unchanged.
    const auto sub = test::lines({"1 109 17", "2 110 3", "", "odd line", "10 118 100"});
    EXPECT_EQ(retypeChannelLines(sub, 16), test::lines({"1 109 16", "2 110 16", "", "odd line", "10 118 16"}));
    // test::lines ends each line with a 0 byte, so the '9' pushed next lies after the last one.
    std::vector<uint8_t> tail = test::lines({"1 1 5"});
    tail.push_back('9'); // bytes after the last 0 byte stay
    auto expected = test::lines({"1 1 23"});
    expected.push_back('9');
    EXPECT_EQ(retypeChannelLines(tail, 23), expected);
}

} // namespace
} // namespace korlin
