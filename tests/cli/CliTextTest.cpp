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
    return t.replace(at, t.find('\n', at) - at, with);
}

void writeText(const fs::path& p, const std::string& t) { writeBytes(p, Bytes(t.begin(), t.end())); }

TEST_F(CliFixture, CheckTextOfAGoodMipPrintsNothing)
{
    writeText(dir / "mip2.txt", mipText(2));
    std::string crlf; // the same in Windows-1251 with CR LF
    for (char c : mipText(2))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeText(dir / "mip2-crlf.txt", crlf);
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
    writeBytes(dir / "pv34.shc", sim::pickupsCheck(program));
    ASSERT_EQ(run({"dump", "--to", "texts", "prog.bin"}).rc, 2); // no program yet
    writeBytes(dir / "prog.bin", program);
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
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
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
        EXPECT_EQ(r.rc, 2) << c.back();
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
}

// Dump to text files and compose them again: the same bytes.
TEST_F(CliFixture, DumpToTextFilesAndComposeGiveBackTheProgram)
{
    std::array<Bytes, kSlotCount> subs;
    subs[0] = korlin::test::lines({toCp1251("Датчик 1 ТХА"), "", "2 11 22"}); // Windows-1251 in the array
    for (int mip = 1; mip <= 8; ++mip)
        subs[size_t(mip)] = korlin::test::mipProgram(mip, [mip](int ch) { return std::to_string((ch + mip) % 30); });
    subs[9] = {0};
    subs[11] = korlin::test::lines({"1 2 3"});
    subs[14] = korlin::test::lines({"10 20 30", ""});
    for (const Bytes& program : {korlin::test::rawArray(subs), sim::defaultProgram()}) {
        writeBytes(dir / "prog.bin", program);
        const RunResult d = run({"dump", "prog.bin", "--to", "texts"});
        ASSERT_EQ(d.rc, 0) << d.err;
        EXPECT_EQ(d.out, "13 text files written to texts\n");
        const RunResult c = run({"compose", "texts", "-o", "again.bin"});
        EXPECT_EQ(c.rc, 0) << c.out << c.err;
        EXPECT_EQ(readBytes(dir / "again.bin"), program);
    }
    // The files are UTF-8 text, one line per line of the sub-array.
    writeBytes(dir / "prog.bin", korlin::test::rawArray(subs));
    ASSERT_EQ(run({"dump", "prog.bin", "--to", "texts"}).rc, 0);
    EXPECT_EQ(readText(dir / "texts" / "pickups.txt"), "Датчик 1 ТХА\n\n2 11 22\n");
    EXPECT_EQ(readText(dir / "texts" / "ro.txt"), "");
    EXPECT_EQ(readText(dir / "texts" / "hol.txt"), "10 20 30\n\n");
}

TEST_F(CliFixture, ComposeChecksEachMipTextAndWritesTheFileAllTheSame)
{
    writeBytes(dir / "prog.bin", sim::defaultProgram());
    ASSERT_EQ(run({"dump", "prog.bin", "--to", "texts"}).rc, 0);
    writeText(dir / "texts" / "mip2.txt", replaceLine(readText(dir / "texts" / "mip2.txt"), 7, "7 7 17"));
    writeText(dir / "texts" / "ao.txt", "5 5\r\n");
    const RunResult c = run({"compose", "texts", "--output", "new.bin"});
    EXPECT_EQ(c.rc, 6);
    const auto ls = lines(c.out);
    ASSERT_EQ(ls.size(), 2u) << c.out;
    EXPECT_EQ(ls[0], "mip2.txt:7\twarning\tНомер входа не соответствует номеру датчика, устанавливаемому по умолчанию!");
    EXPECT_EQ(ls[1], "saved " + std::to_string(fs::file_size(dir / "new.bin")) + " bytes to new.bin");
    const RunResult check = run({"check", "new.bin"});
    EXPECT_EQ(check.rc, 0) << check.out;
    ASSERT_EQ(run({"dump", "new.bin", "--to", "back"}).rc, 0);
    EXPECT_EQ(readText(dir / "back" / "ao.txt"), "5 5\n");

    fs::remove(dir / "texts" / "pr.txt");
    const RunResult missing = run({"compose", "texts", "-o", "x.bin"});
    EXPECT_EQ(missing.rc, 2);
    EXPECT_NE(missing.err.find("pr.txt"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "x.bin"));
}

TEST_F(CliFixture, DumpToRefusesABadProgramAndTellsOfCutTails)
{
    Bytes bad = sim::defaultProgram();
    bad[2] ^= 1;
    writeBytes(dir / "bad.bin", bad);
    EXPECT_EQ(run({"dump", "bad.bin", "--to", "texts"}).rc, 5);
    EXPECT_FALSE(fs::exists(dir / "texts" / "mip1.txt"));

    std::array<Bytes, kSlotCount> subs;
    subs[9] = {0};
    subs[12] = {'1', 0, '2', '3'};
    writeBytes(dir / "tail.bin", korlin::test::rawArray(subs));
    const RunResult r = run({"dump", "tail.bin", "--to", "texts"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(readText(dir / "texts" / "pr.txt"), "1\n");
    EXPECT_NE(r.err.find("pr.txt: the 2 bytes after the last line end of PR are left out"), std::string::npos) << r.err;
}

} // namespace
} // namespace korlin::cli::test

namespace korlin::cli::test {
namespace {

using sim::ConverterConfig;

TEST_F(CliFixture, ServicePrintsTheWindowsMarksFlagsAndLogsEvents)
{
    auto cfg = ConverterConfig::native(5);
    cfg.service[150 - 109].flag = true;
    cfg.service[150 - 109].value = 0xC000;
    cfg.service[130 - 109].value = 1234;
    converter(cfg);
    const RunResult r = run({"--address", "5", "service", "--count", "2", "--csv", "slu.csv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 160u);
    EXPECT_EQ(out[130 - 109], "130 = 0.3765869140625");
    EXPECT_EQ(out[150 - 109], "150 = -1  *");
    EXPECT_EQ(out[80 + 150 - 109], "150 = -1  *");
    const auto err = lines(r.err);
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[0].substr(err[0].find("   ")), "   Канал 150   -1");
    // The two polls 2 s apart (the window's cycle).
    const auto at = writeTimes("W C5 1C");
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GE(at[1] - at[0], 2'000'000);
    const auto csv = lines(readText(dir / "slu.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0].substr(0, 13), "time,109,110,");
    EXPECT_EQ(csv[1].substr(csv[1].size() - 4), ",150");
    EXPECT_NE(csv[1].find(",0.3765869140625,"), std::string::npos);
}

TEST_F(CliFixture, ParamsPrintsAllRecordsWithTheirNumbers)
{
    auto cfg = ConverterConfig::native(5);
    cfg.service[200].byte0 = 0x23;
    cfg.service[200].code = 83;
    cfg.service[200].value = 16384;
    cfg.service[201].flag = true;
    cfg.service[201].code = 0;
    cfg.service[201].value = 3;
    converter(cfg);
    const RunResult r = run({"--address", "5", "params"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 296u);
    EXPECT_EQ(out[200], "2 227 5");
    EXPECT_EQ(out[201], "1 0 0.00091552734375  *");
    EXPECT_EQ(writes(), (std::vector<std::string>{"W C5 1C"}));
}

TEST_F(CliFixture, PollOverModbusShowsTheRawValues)
{
    converter(ConverterConfig::modbus(7).channel(1, 1234).channel(2, 2).channel(3, -5));
    const RunResult r = run({"--address", "7", "poll", "--modbus"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 108u);
    EXPECT_EQ(out[0], "1   1234");
    EXPECT_EQ(out[1], "2  НМИП");
    EXPECT_EQ(out[2], "3   -5");
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].substr(0, 20), "W 07 03 00 01 00 6C ");
    // The settings say MODBUS (the МИП found last): the same without the flag.
    ProfileFile ini(dir / "S9327.ini");
    ASSERT_TRUE(ini.write("Параметры", "AdresMIP", "7"));
    ASSERT_TRUE(ini.write("Параметры", "MODBUS", "-1"));
    ASSERT_TRUE(ini.flush()) << ini.lastError();
    const RunResult again = run({"poll", "--page", "2"});
    ASSERT_EQ(again.rc, 0) << again.err;
    EXPECT_EQ(writes().back().substr(0, 20), "W 07 03 00 6D 00 6C ");
    EXPECT_EQ(run({"--address", "7", "poll", "--modbus", "--setpoints", "1:2"}).rc, 2);
}

} // namespace
} // namespace korlin::cli::test

namespace korlin::cli::test {
namespace {

TEST_F(CliFixture, MakeTemplateWritesWhatTheDialogLoads)
{
    const RunResult r = run({"make-template", "--converter", "1", "--sensor", "TCM50"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.rfind("wrote ProgFiles/1_TCM50.bin (", 0), 0u) << r.out;
    const RunResult c = run({"check", "ProgFiles/1_TCM50.bin"});
    EXPECT_EQ(c.rc, 0) << c.out;
    ASSERT_EQ(run({"dump", "ProgFiles/1_TCM50.bin", "--to", "t"}).rc, 0);
    const auto mip1 = lines(readText(dir / "t" / "mip1.txt"));
    ASSERT_EQ(mip1.size(), 108u);
    for (const auto& l : mip1)
        EXPECT_EQ(l.substr(l.rfind(' ')), " 16") << l;
    EXPECT_EQ(run({"check-text", "t/mip1.txt"}).rc, 0);
    EXPECT_NE(readText(dir / "t" / "mip2.txt").find(" 17\n"), std::string::npos); // МИП2 as it was

    // Both МИП of a file of ours, a type given, another folder.
    ASSERT_EQ(run({"make-template", "--converter=1_2", "--sensor=TXA", "--type", "2", "--from",
                   "ProgFiles/1_TCM50.bin", "-o", "out"}).rc, 0);
    ASSERT_EQ(run({"dump", "out/1_2_TXA.bin", "--to", "u"}).rc, 0);
    for (const char* f : {"u/mip1.txt", "u/mip2.txt"})
        for (const auto& l : lines(readText(dir / f)))
            EXPECT_EQ(l.substr(l.rfind(' ')), " 2") << f;

    const std::vector<std::vector<std::string>> refused = {
        {"make-template", "--converter", "2", "--sensor", "TCM53_23"},
        {"make-template", "--converter", "1", "--sensor", "TXA"}, // no type of its own
        {"make-template", "--converter", "1", "--sensor", "TXA", "--type", "10"},
        {"make-template", "--converter", "3", "--sensor", "TXA", "--type", "2"},
        {"make-template", "--converter", "1", "--sensor", "PT100"},
    };
    for (const auto& args : refused)
        EXPECT_EQ(run(args).rc, 2) << args[2] << " " << args[4];
}

} // namespace
} // namespace korlin::cli::test

namespace korlin::cli::test {
namespace {

// thermo and rtd print the one converted number: checked against the
// published tables (IEC 60584-1 for K, GOST R 8.585-2001 for L, GOST 6651-2009
// for the resistance thermometers: W100 times R0 at 100 °C).
TEST_F(CliFixture, ThermoAndRtdPrintOneNumber)
{
    const struct {
        std::vector<std::string> args;
        double expected, tolerance;
    } rows[] = {
        {{"thermo", "K", "--temp", "100"}, 4.096, 0.0005},
        {{"thermo", "k", "--emf", "4,096"}, 100.0, 0.02},
        {{"thermo", "K", "--emf", "3.096", "--cj", "25"}, 100.0, 0.03},
        {{"thermo", "K", "--temp", "100", "--cj", "25"}, 3.096, 0.001},
        {{"thermo", "L", "--temp", "100"}, 6.862, 0.001},
        {{"thermo", "ХК", "--emf", "6.862"}, 100.0, 0.02},
        {{"thermo", "B", "--temp", "1000"}, 4.834, 0.0005},
        {{"rtd", "Pt100", "--temp", "100"}, 138.5055, 0.0005},
        {{"rtd", "Pt100", "--ohm", "138.5055"}, 100.0, 0.001},
        {{"rtd", "100P", "--temp", "100"}, 139.11, 0.005},
        {{"rtd", "50M", "--temp", "100"}, 71.40, 0.005},
        {{"rtd", "Cu100", "--temp", "100"}, 142.60, 0.005},
        {{"rtd", "100N", "--temp", "100"}, 161.72, 0.005},
    };
    for (const auto& r : rows) {
        const RunResult res = run(r.args);
        ASSERT_EQ(res.rc, 0) << r.args[1] << ": " << res.err;
        ASSERT_EQ(res.out.find('\n'), res.out.size() - 1) << res.out;
        EXPECT_NEAR(std::stod(res.out), r.expected, r.tolerance) << r.args[1] << " " << r.args[3] << ": " << res.out;
    }
    // Outside the range: a message, no number, status 2.
    const RunResult far = run({"thermo", "K", "--temp", "2000"});
    EXPECT_EQ(far.rc, 2);
    EXPECT_EQ(far.out, "");
    EXPECT_NE(far.err.find("вне диапазона"), std::string::npos) << far.err;
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"thermo", "K"},
                                                {"thermo", "Q", "--temp", "1"},
                                                {"thermo", "K", "--emf", "1", "--temp", "1"},
                                                {"rtd", "Pt", "--temp", "1"},
                                                {"rtd", "Pt100", "--ohm", "x"}})
        EXPECT_EQ(run(bad).rc, 2) << bad[1];
}

} // namespace
} // namespace korlin::cli::test
