// SPDX-License-Identifier: GPL-3.0-or-later
#include "Format.h"

#include <gtest/gtest.h>

#include "TempDir.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace korlin;
using korlin::testing::TempDir;

TEST(FormatGeneral, ShortestFormWithTheLocaleSeparator)
{
    struct Case { double v; char sep; const char* text; } cases[] = {
        {2.0, ',', "2"},       {30.0, '.', "30"},      {2.5, ',', "2,5"},       {2.5, '.', "2.5"},
        {-0.05, '.', "-0.05"}, {23.5, ',', "23,5"},    {-3276.2, '.', "-3276.2"}, {0.0, '.', "0"},
        {-0.0, '.', "0"},      {0.001, ',', "0,001"},  {123456789012345.0, '.', "123456789012345"},
        {0.1 + 0.2, '.', "0.3"}, {1.5e20, ',', "1,5E20"}, {1e-5, '.', "1E-5"}, {-2.5e-7, ',', "-2,5E-7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatGeneral(c.v, c.sep), c.text) << c.v;
}

// The C library's numeric locale (set from the environment by a Qt
// application) must not leak into the text.  The users' own locale is built
// for the test when the machine has the locale sources but not the locale.
TEST(FormatGeneral, IgnoresTheCLibrarysNumericLocale)
{
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    bool comma = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
    TempDir dir;
    if (!comma && std::filesystem::exists("/usr/share/i18n/locales/ru_RU")) {
        const std::string cmd = "localedef -c -i ru_RU -f UTF-8 '" + (dir.path / "ru_RU.UTF-8").string() + "' 2>/dev/null";
        if (std::system(cmd.c_str()) == 0) {
            ::setenv("LOCPATH", dir.path.c_str(), 1);
            comma = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
        }
    }
    if (!comma)
        GTEST_SKIP() << "no ru_RU locale and no locale sources to build it";
    ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    EXPECT_EQ(formatGeneral(2.5, '.'), "2.5");
    EXPECT_EQ(formatGeneral(-0.05, ','), "-0,05");
    EXPECT_EQ(formatGeneral(1.5e20, '.'), "1.5E20");
    std::setlocale(LC_NUMERIC, old.c_str());
    ::unsetenv("LOCPATH");
}

TEST(ParseSettingsValues, IntegersTruthValuesAndReals)
{
    EXPECT_EQ(parseInteger(" 42 "), 42);
    EXPECT_EQ(parseInteger("-1"), -1);
    EXPECT_FALSE(parseInteger("4x"));
    EXPECT_FALSE(parseInteger(""));

    EXPECT_EQ(parseTruth("-1"), true);
    EXPECT_EQ(parseTruth("0"), false);
    EXPECT_EQ(parseTruth("5"), true);
    EXPECT_EQ(parseTruth("TRUE"), true);
    EXPECT_EQ(parseTruth("fAlSe"), false);
    EXPECT_FALSE(parseTruth("yes"));

    EXPECT_EQ(parseReal("2,5", ','), 2.5);
    EXPECT_EQ(parseReal("2.5", '.'), 2.5);
    EXPECT_FALSE(parseReal("2.5", ','));
    EXPECT_FALSE(parseReal("abc", '.'));
    EXPECT_EQ(parseReal("30", ','), 30.0);
}

TEST(Locale, DateTimeTextIsShortDateSpaceLongTime)
{
    const Locale ru = Locale::russian();
    EXPECT_EQ(ru.dateTimeText({2024, 12, 9, 15, 36, 4}), "09.12.2024 15:36:04");
    Locale us{'.', "M/d/yy", "h:mm:ss AP"};
    EXPECT_EQ(us.dateTimeText({2024, 1, 2, 15, 6, 7}), "1/2/24 3:06:07 PM");
}
