// SPDX-License-Identifier: GPL-3.0-or-later
// The check file and the sub-array text files.
#include "TextFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace korlin {
namespace {

using testing::TempDir;
using testing::slurp;
using Bytes = std::vector<uint8_t>;

// pickupsCheckBytes always returns exactly 662 bytes. A 900-byte input is cut to its first 662. A
// 3-byte input is padded with zeros up to 662, and its own zero at index 1 stays in place.
TEST(CheckFile, HoldsTheFirst662BytesOfPickupsFilledWithZeros)
{
    const Bytes longer(900, '7');
    EXPECT_EQ(pickupsCheckBytes(longer), Bytes(662, '7'));
    const Bytes shorter = {'1', 0, '2'};
    Bytes expected(662, 0);
    expected[0] = '1';
    expected[2] = '2';
    EXPECT_EQ(pickupsCheckBytes(shorter), expected);
}

// A first good write stores only the first 662 of 700 bytes. A second write whose rename fails
// with ENOSPC must report failure with the file's bare name in the text. It must also leave the
// old contents untouched. A write into a directory that does not exist fails as well.
TEST(CheckFile, AFailedWriteKeepsTheOldFileAndSaysSo)
{
    TempDir dir;
    const auto path = dir.path / "pv34.shc";
    ASSERT_TRUE(writePickupsCheckFile(path, Bytes(700, '5')).ok);
    EXPECT_EQ(slurp(path), std::string(662, '5'));

    struct FailingRename : SaveFileOps {
        int rename(const char*, const char*) override { errno = ENOSPC; return -1; }
    } ops;
    const SaveResult r = writePickupsCheckFile(path, Bytes(700, '6'), &ops);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Ошибка открытия файла pv34.shc!!!");
    EXPECT_EQ(r.caption, "Открытие файла программы");
    EXPECT_EQ(slurp(path), std::string(662, '5'));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1); // no temporary left

    EXPECT_FALSE(writePickupsCheckFile(dir.path / "missing" / "pv34.shc", Bytes(5, '1')).ok);
}

TEST(CheckFile, TheListingShowsEachLinesByteValues)
{
    Bytes ref(700, 0);
    const std::string head = std::string("12\0\0A", 5);
    std::copy(head.begin(), head.end(), ref.begin());
    // "12", "", then "A" and the zeros after it: 65, then 656 empty lines up to byte 661.
    const auto lines = referenceListing(ref);
    // The head gives three lines ("12", the empty line from byte 3, "A"). Each zero from byte 6
    // through byte 661 then closes one more empty line, 656 of them, so there are 659 lines in
    // all.
    ASSERT_EQ(lines.size(), 2u + 1u + (661u - 5u));
    // Each byte is written as its decimal value with no separator: '1' is 49 and '2' is 50, giving
    // "4950".
    EXPECT_EQ(lines[0], "4950");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "65");
    // A pending line after the last 0 byte is not listed; nothing past byte 661 is read.
    Bytes full(700, '1');
    // No zero byte falls within the first 662, so the single line never closes.
    EXPECT_TRUE(referenceListing(full).empty());
}

// A trailing LF, a trailing CRLF and a missing final line end all give each line followed by one
// zero byte. UTF-8 input, with or without its mark, becomes Windows-1251 bytes. Bytes that are not
// valid UTF-8 pass through unchanged.
TEST(SubArrayTextFiles, TextIsReadAsUtf8OrWindows1251WithEitherLineEnd)
{
    const struct {
        std::string file;
        std::string sub;
    } rows[] = {
        {"1 1 17\n2 2 3\n", std::string("1 1 17\0" "2 2 3\0", 13)},
        {"1 1 17\r\n2 2 3\r\n", std::string("1 1 17\0" "2 2 3\0", 13)},
        {"1 1 17\r\n2 2 3", std::string("1 1 17\0" "2 2 3\0", 13)},
        {"\xEF\xBB\xBF" "Канал\n", std::string("\xCA\xE0\xED\xE0\xEB\0", 6)}, // UTF-8 with its mark
        {"\xCA\xE0\xED\xE0\xEB\r\n", std::string("\xCA\xE0\xED\xE0\xEB\0", 6)}, // Windows-1251
        {"\n\n", std::string("\0\0", 2)},
        {"", ""},
    };
    for (const auto& r : rows) {
        const Bytes sub = textFileToSubArray(r.file);
        EXPECT_EQ(std::string(sub.begin(), sub.end()), r.sub) << r.file;
    }
}

TEST(SubArrayTextFiles, Utf8IsToldFromWindows1251)
{
    // Plain ASCII, two-byte Cyrillic and the three-byte euro sign all count as valid.
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("Ш9327 €"));
    EXPECT_FALSE(isValidUtf8("\xD8\x39\x33")); // "Ш93" in Windows-1251
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));     // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80")); // a surrogate
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));     // cut short
}

} // namespace
} // namespace korlin
