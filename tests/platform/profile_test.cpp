// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace korlin;
namespace fs = std::filesystem;

using korlin::testing::TempDir;
using korlin::testing::slurp;

TEST(ProfileFile, KeepsTheOrderOfFirstWritesAndReplacesInPlace)
{
    TempDir dir;
    ProfileFile ini(dir.path / "S9327.ini");
    EXPECT_FALSE(ini.exists());
    ASSERT_TRUE(ini.write("Files", "main", "/usr/bin/korlin"));
    ASSERT_TRUE(ini.write("Параметры", "Width", "1014"));
    ASSERT_TRUE(ini.write("QNX", "Scaner", "0"));
    ASSERT_TRUE(ini.write("Параметры", "COM", "1"));   // back into an earlier section
    ASSERT_TRUE(ini.write("параметры", "WIDTH", "800")); // names match in any letter case
    EXPECT_FALSE(ini.exists()); // nothing reaches the file before the flush
    ASSERT_TRUE(ini.flush()) << ini.lastError();
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(slurp(ini.path()), "[Files]\r\nmain=/usr/bin/korlin\r\n"
                                 "[\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB]\r\nWidth=800\r\nCOM=1\r\n"
                                 "[QNX]\r\nScaner=0\r\n");
    EXPECT_EQ(ini.read("ПАРАМЕТРЫ", "com"), "1");
    EXPECT_EQ(ini.read("Параметры", "Width"), "800");
}

TEST(ProfileFile, ReadsWhatAHandEditedFileHolds)
{
    TempDir dir;
    const fs::path p = dir.path / "S9327.ini";
    std::ofstream(p, std::ios::binary) << "; comment\n[QNX]\n  Scaner = 1  \n\n[\xC0\xE3\xE5\xED\xF2]\n\xE2\xEA\xEB=\"0\"\n";
    ProfileFile ini(p);
    EXPECT_EQ(ini.read("QNX", "Scaner"), "1");
    EXPECT_EQ(ini.read("Агент", "вкл"), "0");
    EXPECT_FALSE(ini.read("QNX", "missing"));
    EXPECT_FALSE(ini.read("Missing", "Scaner"));
    // A write keeps the rest of the file.
    ASSERT_TRUE(ini.write("QNX", "Extra", "x"));
    EXPECT_EQ(ini.read("Агент", "вкл"), "0");
    EXPECT_EQ(ini.read("QNX", "Extra"), "x");
}

TEST(ProfileFile, AFailedWriteSaysWhyAndLeavesNoFile)
{
    TempDir dir;
    ProfileFile ini(dir.path / "no-such-dir" / "S9327.ini");
    ASSERT_TRUE(ini.write("QNX", "Scaner", "0"));
    EXPECT_FALSE(ini.flush());
    EXPECT_FALSE(ini.lastError().empty());
    EXPECT_TRUE(ini.dirty()); // kept for another try
    EXPECT_FALSE(fs::exists(dir.path / "no-such-dir"));
}

// However many keys an operation reads and writes, the file is read once and
// written once; a large file costs no more than that.
TEST(ProfileFile, AnOperationReadsTheFileOnceAndWritesItOnce)
{
    TempDir dir;
    const fs::path p = dir.path / "S9327.ini";
    {
        std::ofstream out(p, std::ios::binary);
        out << "[QNX]\r\nScaner=1\r\n[Junk]\r\n";
        for (int i = 0; i < 20000; ++i)
            out << "k" << i << "=v\r\n";
    }
    const auto inodeBefore = [&] { struct stat st{}; ::stat(p.c_str(), &st); return st.st_ino; }();
    ProfileFile ini(p);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(ini.write("Параметры", "K" + std::to_string(i), std::to_string(i)));
        EXPECT_EQ(ini.read("QNX", "Scaner"), "1");
    }
    // Nothing written yet: the file is the same file, untouched.
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inodeBefore);
    ASSERT_TRUE(ini.flush()) << ini.lastError();
    EXPECT_EQ(ini.fileReads(), 1);
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, inodeBefore); // replaced by one rename
    EXPECT_TRUE(ini.flush());           // nothing changed: nothing written
    ProfileFile again(p);
    EXPECT_EQ(again.read("Junk", "k19999"), "v");
    EXPECT_EQ(again.read("Параметры", "K49"), "49");
    // reload() looks at the file again.
    std::ofstream(p, std::ios::binary) << "[QNX]\r\nScaner=0\r\n";
    EXPECT_EQ(again.read("QNX", "Scaner"), "1");
    again.reload();
    EXPECT_EQ(again.read("QNX", "Scaner"), "0");
    EXPECT_EQ(again.fileReads(), 2);
}

// What is not a settings file is told, not read, and never replaced.
TEST(ProfileFile, AFifoAFolderOrAHugeFileIsRefusedAndKept)
{
    TempDir dir;
    const fs::path fifo = dir.path / "fifo.ini", folder = dir.path / "folder.ini", huge = dir.path / "huge.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    {
        std::ofstream out(huge, std::ios::binary);
        out << "[QNX]\r\nScaner=1\r\n" << std::string(ProfileFile::kLimit, ';');
    }
    const auto hugeSize = fs::file_size(huge);
    const struct {
        fs::path path;
        const char* why;
    } cases[] = {{fifo, "FIFO"}, {folder, "папка"}, {huge, "больше 1 MiB"}};
    for (const auto& c : cases) {
        ProfileFile ini(c.path); // a FIFO without a writer must not block here
        EXPECT_NE(ini.unreadable().find(c.why), std::string::npos) << c.path << ": " << ini.unreadable();
        EXPECT_FALSE(ini.read("QNX", "Scaner")) << c.path;
        ini.write("QNX", "Scaner", "0");
        EXPECT_FALSE(ini.flush()) << c.path;
        EXPECT_FALSE(ini.lastError().empty());
    }
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::file_size(huge), hugeSize);
    // A missing file is no fault: it is made at the flush.
    ProfileFile fresh(dir.path / "new.ini");
    EXPECT_TRUE(fresh.unreadable().empty());
}
