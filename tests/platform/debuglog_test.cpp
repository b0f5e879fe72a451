// SPDX-License-Identifier: GPL-3.0-or-later
#include "DebugLog.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace korlin;
namespace fs = std::filesystem;

using korlin::testing::TempDir;
using korlin::testing::slurp;

TEST(DebugLog, WritesCrLfAndWindows1251AndAppends)
{
    TempDir dir;
    const fs::path file = dir.path / "9327debug.log";
    {
        FileDebugLog log(file);
        log.LogMessage("\nНачало сеанса отладки. %s", "09.12.2024 15:36:04");
        log.LogMessage("\n    Открыт порт СОМ1.");
    }
    FileDebugLog(file).LogMessage("\n    Открыт порт COM2."); // a second run appends
    const std::string expected = std::string("\r\n") + "\xCD\xE0\xF7\xE0\xEB\xEE \xF1\xE5\xE0\xED\xF1\xE0 "
                                 "\xEE\xF2\xEB\xE0\xE4\xEA\xE8. 09.12.2024 15:36:04" +
                                 "\r\n    \xCE\xF2\xEA\xF0\xFB\xF2 \xEF\xEE\xF0\xF2 \xD1\xCE\xCC" "1." +
                                 "\r\n    \xCE\xF2\xEA\xF0\xFB\xF2 \xEF\xEE\xF0\xF2 COM2.";
    EXPECT_EQ(slurp(file), expected);
}

TEST(DebugLog, ComposeReplacesOnlyTheFirstPlaceholder)
{
    EXPECT_EQ(DebugLog::compose("\n    Магистральный адрес %s", "5"), "\n    Магистральный адрес 5");
    EXPECT_EQ(DebugLog::compose("a %s, IntToStr(MagAdr)", "7"), "a 7, IntToStr(MagAdr)");
    EXPECT_EQ(DebugLog::compose("no placeholder", "x"), "no placeholder");
}

TEST(DebugLog, AnUnopenableFileLosesTheMessageSilently)
{
    TempDir dir;
    const fs::path file = dir.path / "9327debug.log";
    fs::create_directories(file); // a directory where the file should be
    FileDebugLog log(file);
    log.LogMessage("\nlost");
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::is_empty(file));
}

// A FIFO nobody reads in the log's place: the message is lost, the program
// does not wait for a reader.
TEST(DebugLog, AFifoInItsPlaceLosesTheMessageWithoutWaiting)
{
    TempDir dir;
    const fs::path fifo = dir.path / "9327debug.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileDebugLog log(fifo);
    log.LogMessage("\nlost"); // would block in open() without O_NONBLOCK
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST(DebugLog, AFileHeldByAnotherWriterLosesTheMessageWithoutWaiting)
{
    TempDir dir;
    const fs::path file = dir.path / "9327debug.log";
    FileDebugLog log(file);
    log.LogMessage("\nfirst");
    const int other = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0); // another writer holds it, for ever
    const auto t0 = std::chrono::steady_clock::now();
    log.LogMessage("\nskipped");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    ::close(other);
    log.LogMessage("\nthird");
    EXPECT_EQ(slurp(file), "\r\nfirst\r\nthird");
}
