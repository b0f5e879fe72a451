// SPDX-License-Identifier: GPL-3.0-or-later
// korlin-cli's program text commands: check-text, dump --to and compose.
#include "CliFixture.h"

#include "Cp1251.h"
#include "ProgramImage.h"
#include "TextCheck.h"
#include "program/ProgramFixtures.h"
#include <sys/stat.h>

namespace korlin::cli::test {
namespace {

// A МИП's 108 channel lines, type 17, with LF line ends.
std::string mipText(int mip)
{
    // Each line is channel, default input and type 17, with the input at ch + 108*(mip-1): for МИП
    // 2 the first line is "1 109 17" and the last is "108 216 17".
    std::string t;
    for (int ch = 1; ch <= 108; ++ch)
        t += std::to_string(ch) + " " + std::to_string(ch + 108 * (mip - 1)) + " 17\n";
    return t;
}

std::string replaceLine(std::string t, int line, const std::string& with)
{
    size_t at = 0;
    for (int i = 1; i < line; ++i)
        at = t.find('\n', at) + 1;
    // The replaced length runs from at up to the next '\n', so the line's own newline stays in
    // place.
    return t.replace(at, t.find('\n', at) - at, with);
}

// The string's bytes go to the file as they are, with no encoding conversion.
void writeText(const fs::path& p, const std::string& t) { writeBytes(p, Bytes(t.begin(), t.end())); }

TEST_F(CliFixture, CheckTextOfAGoodMipPrintsNothing)
{
    writeText(dir / "mip2.txt", mipText(2));
    std::string crlf; // the same in Windows-1251 with CR LF
    for (char c : mipText(2))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeText(dir / "mip2-crlf.txt", crlf);
    // Both line-end forms must pass as МИП 2: exit 0 and nothing printed.
    for (const char* f : {"mip2.txt", "mip2-crlf.txt"}) {
        const RunResult r = run({"check-text", f, "--mip", "2"});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // МИП1's numbering is wrong for МИП2.
    const RunResult r = run({"check-text", "mip2.txt"});
    EXPECT_EQ(r.rc, 6);
    EXPECT_EQ(r.out, "1\twarning\tНомер входа не соответствует номеру датчика, устанавливаемому по умолчанию!\n");
}

TEST_F(CliFixture, CheckTextPrintsEachBoxWithItsLine)
{
    std::string t = mipText(1);
    t = replaceLine(t, 3, "4 4 17");
    t = replaceLine(t, 5, "5 5 1234");
    t = replaceLine(t, 9, "9 9 42");
    writeText(dir / "mip1.txt", t);
    // "--mip=1" is the joined form of "--mip 1". Messages print as "message" and boxes as
    // "warning".
    const RunResult r = run({"check-text", "mip1.txt", "--mip=1"});
    EXPECT_EQ(r.rc, 6);
    EXPECT_EQ(r.out, "3\tmessage\tНарушена очерёдность номеров каналов!!!\n"
                     "5\tmessage\tОшибка третьего символа в строке !!!\n"
                     "9\twarning\tУ Вас нестандартный тип датчика ?\n");
    // HOL expects the channel as input; a short text ends at its first missing line.
    writeText(dir / "hol.txt", "1 1 17\n");
    const RunResult h = run({"check-text", "hol.txt", "--mip", "11"});
    EXPECT_EQ(h.rc, 6);
    EXPECT_EQ(h.out, "2\twarning\t" + lineMissingText(2, 1) + "\n");
}

TEST_F(CliFixture, CheckTextComparesAPickupsTextWithTheCheckFile)
{
    const Bytes program = sim::defaultProgram();
    // The check file is made from the same default program, so its Pickups text must match it.
    writeBytes(dir / "pv34.shc", sim::pickupsCheck(program));
    // Dumping before prog.bin exists fails with exit 2.
    ASSERT_EQ(run({"dump", "--to", "texts", "prog.bin"}).rc, 2); // no program yet
    writeBytes(dir / "prog.bin", program);
    // --to may come before or after the program file. The dump writes texts/pickups.txt among the
    // other files.
    ASSERT_EQ(run({"dump", "prog.bin", "--to", "texts"}).rc, 0);
    const RunResult same = run({"check-text", "texts/pickups.txt", "--pickups", "pv34.shc"});
    EXPECT_EQ(same.rc, 0) << same.out << same.err;
    EXPECT_EQ(same.out, "");
    std::string t = readText(dir / "texts" / "pickups.txt");
    t[t.find('\n') + 1] ^= 1; // the first character of line 2
    writeText(dir / "other.txt", t);
    const RunResult other = run({"check-text", "other.txt", "--pickups", "pv34.shc"});
    EXPECT_EQ(other.rc, 6);
    EXPECT_EQ(other.out, "2\twarning\t Ошибка текста стандартных датчиков!!!\n");
}

TEST_F(CliFixture, CheckTextRefusesWhatIsNotAText)
{
    writeText(dir / "mip1.txt", mipText(1));
    // A named pipe gives a path that exists but is not a regular file.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Each case must exit 2 with empty stdout and a message on stderr. The cases are: no file, МИП
    // 9 and 0 (while 1, 2 and 11 are taken above), an extra argument, missing files, the pipe,
    // compose with no output name, and an empty --to directory.
    const std::vector<std::vector<std::string>> cases = {
        {"check-text"},
        {"check-text", "mip1.txt", "--mip", "9"},
        {"check-text", "mip1.txt", "--mip", "0"},
        {"check-text", "mip1.txt", "extra"},
        {"check-text", "missing.txt"},
        {"check-text", "fifo"},
        {"check-text", "mip1.txt", "--pickups", "missing.shc"},
        {"compose", "texts"},
        {"dump", "prog.bin", "--to", ""},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c);
        // The case's last argument labels a failure.
        EXPECT_EQ(r.rc, 2) << c.back();
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
}

// Dump to text files and compose them again: the same bytes.
TEST_F(CliFixture, DumpToTextFilesAndComposeGiveBackTheProgram)
{
    std::array<Bytes, kSlotCount> subs;
    // Slot 0 is the Pickups text: a Windows-1251 line, an empty line and a number line.
    subs[0] = korlin::test::lines({toCp1251("Датчик 1 ТХА"), "", "2 11 22"}); // Windows-1251 in the array
    // Slots 1..8 become МИП programs whose types vary with (ch + mip) % 30.
    for (int mip = 1; mip <= 8; ++mip)
        subs[size_t(mip)] = korlin::test::mipProgram(mip, [mip](int ch) { return std::to_string((ch + mip) % 30); });
    subs[9] = {0};
    subs[11] = korlin::test::lines({"1 2 3"});
    subs[14] = korlin::test::lines({"10 20 30", ""});
    // Both a hand-built raw array and the simulator's default program must come back byte for byte
    // after dump and then compose.
    for (const Bytes& program : {korlin::test::rawArray(subs), sim::defaultProgram()}) {
        writeBytes(dir / "prog.bin", program);
        const RunResult d = run({"dump", "prog.bin", "--to", "texts"});
        ASSERT_EQ(d.rc, 0) << d.err;
        // The dump writes 13 text files for either program.
        EXPECT_EQ(d.out, "13 text files written to texts\n");
        const RunResult c = run({"compose", "texts", "-o", "again.bin"});
        EXPECT_EQ(c.rc, 0) << c.out << c.err;
        EXPECT_EQ(readBytes(dir / "again.bin"), program);
    }
    // The files are UTF-8 text, one line per line of the sub-array.
    writeBytes(dir / "prog.bin", korlin::test::rawArray(subs));
    ASSERT_EQ(run({"dump", "prog.bin", "--to", "texts"}).rc, 0);
    // The Windows-1251 line comes back as UTF-8, and each 0 byte comes back as a newline, the
    // empty line included.
    EXPECT_EQ(readText(dir / "texts" / "pickups.txt"), "Датчик 1 ТХА\n\n2 11 22\n");
    EXPECT_EQ(readText(dir / "texts" / "ro.txt"), "");
    // subs[14]'s two lines, one of them empty, land in hol.txt.
    EXPECT_EQ(readText(dir / "texts" / "hol.txt"), "10 20 30\n\n");
}

TEST_F(CliFixture, ComposeChecksEachMipTextAndWritesTheFileAllTheSame)
{
    writeBytes(dir / "prog.bin", sim::defaultProgram());
    ASSERT_EQ(run({"dump", "prog.bin", "--to", "texts"}).rc, 0);
    writeText(dir / "texts" / "mip2.txt", replaceLine(readText(dir / "texts" / "mip2.txt"), 7, "7 7 17"));
    // ao.txt is given a CR LF line end to see it survive the round trip.
    writeText(dir / "texts" / "ao.txt", "5 5\r\n");
    const RunResult c = run({"compose", "texts", "--output", "new.bin"});
    // The warning makes compose exit 6, yet it still writes the file.
    EXPECT_EQ(c.rc, 6);
    const auto ls = lines(c.out);
    ASSERT_EQ(ls.size(), 2u) << c.out;
    EXPECT_EQ(ls[0], "mip2.txt:7\twarning\tНомер входа не соответствует номеру датчика, устанавливаемому по умолчанию!");
    // The "saved" line reports the real size of the written file.
    EXPECT_EQ(ls[1], "saved " + std::to_string(fs::file_size(dir / "new.bin")) + " bytes to new.bin");
    // The composed file passes the program check despite the warning.
    const RunResult check = run({"check", "new.bin"});
    EXPECT_EQ(check.rc, 0) << check.out;
    ASSERT_EQ(run({"dump", "new.bin", "--to", "back"}).rc, 0);
    // After compose and dump, the CR LF comes back as a plain LF.
    EXPECT_EQ(readText(dir / "back" / "ao.txt"), "5 5\n");

    // With pr.txt gone, compose exits 2, names the file on stderr and creates no output file.
    fs::remove(dir / "texts" / "pr.txt");
    const RunResult missing = run({"compose", "texts", "-o", "x.bin"});
    EXPECT_EQ(missing.rc, 2);
    EXPECT_NE(missing.err.find("pr.txt"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "x.bin"));
}

TEST_F(CliFixture, DumpToRefusesABadProgramAndTellsOfCutTails)
{
    Bytes bad = sim::defaultProgram();
    // One flipped bit in byte 2 makes dump refuse with exit 5 before writing any text file.
    bad[2] ^= 1;
    writeBytes(dir / "bad.bin", bad);
    EXPECT_EQ(run({"dump", "bad.bin", "--to", "texts"}).rc, 5);
    EXPECT_FALSE(fs::exists(dir / "texts" / "mip1.txt"));

    std::array<Bytes, kSlotCount> subs;
    subs[9] = {0};
    // PR's last line "1" is closed by its 0 byte, but "23" has none. pr.txt gets only "1\n", and
    // stderr names the 2 bytes left out while the exit stays 0.
    subs[12] = {'1', 0, '2', '3'};
    writeBytes(dir / "tail.bin", korlin::test::rawArray(subs));
    const RunResult r = run({"dump", "tail.bin", "--to", "texts"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(readText(dir / "texts" / "pr.txt"), "1\n");
    EXPECT_NE(r.err.find("pr.txt: the 2 bytes after the last line end of PR are left out"), std::string::npos) << r.err;
}

} // namespace
} // namespace korlin::cli::test
