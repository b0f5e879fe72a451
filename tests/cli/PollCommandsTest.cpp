// SPDX-License-Identifier: GPL-3.0-or-later
// The polls of korlin-cli: the working channels (native and MODBUS), the
// service channels and all parameters, on the virtual clock.
#include "CliFixture.h"

#include "CsvLog.h"
#include "ProgramImage.h"
#include <algorithm>

namespace korlin::cli::test {
namespace {

using sim::ConverterConfig;

// ---- poll ----------------------------------------------------------------------------

ConverterConfig pollConverter()
{
    // Channel 1 is a current input, 25 and 30 temperatures (default program).
    return ConverterConfig::native(5).channel(1, 1000).channel(25, 235).word(30, 0x8001).state(25, 1);
}

TEST_F(CliFixture, PollTwiceWithCsv)
{
    converter(pollConverter());
    const RunResult r = run({"--address", "5", "poll", "--count", "2", "--csv", "log.csv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u * 109);
    for (size_t poll = 0; poll < 2; ++poll) {
        const size_t at = poll * 109;
        EXPECT_EQ(out[at].rfind("Рабочие каналы,     Время опроса  ", 0), 0u) << out[at];
        EXPECT_EQ(out[at + 1], "1  1   mA");
        EXPECT_EQ(out[at + 25], "25  23.5   C");
        EXPECT_EQ(out[at + 30], "30  НДАТ");
        EXPECT_EQ(out[at + 108].rfind("108", 0), 0u);
    }
    // The program read for the sensor types, then a poll every 6 s.
    EXPECT_EQ(writes().front(), "W C5 1D");
    const auto at = writeTimes("W C5 02");
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GE(at[1] - at[0], 6'000'000);
    EXPECT_LT(at[1] - at[0], 6'002'000);

    const auto csv = lines(readText(dir / "log.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0].rfind("time,1 (mA),2 (mA),", 0), 0u) << csv[0];
    EXPECT_NE(csv[0].find(",25 (C),"), std::string::npos);
    EXPECT_EQ(csv[1].rfind("2026-12-11T09:00:", 0), 0u) << csv[1];
    for (const auto& row : {csv[1], csv[2]}) {
        std::vector<std::string> cells;
        std::stringstream ss(row);
        for (std::string c; std::getline(ss, c, ',');)
            cells.push_back(c);
        ASSERT_EQ(cells.size(), 109u) << row;
        EXPECT_EQ(cells[1], "1");
        EXPECT_EQ(cells[25], "23.5");
        EXPECT_EQ(cells[30], "НДАТ");
    }

    // A second run appends its rows under the same header.
    ASSERT_EQ(run({"--address", "5", "poll", "--csv", "log.csv"}).rc, 0);
    const auto csv2 = lines(readText(dir / "log.csv"));
    EXPECT_EQ(csv2.size(), 4u);
    EXPECT_EQ(csv2[0], csv[0]);
}

// Setpoints as the window checks them: extended precision (channel 1 at 1 mA
// is just below the limit 1 and does not trip), counts on the lines, and a
// CSV column of the channels that tripped in each poll.
TEST_F(CliFixture, PollWithSetpoints)
{
    converter(pollConverter().channel(26, 199));
    const RunResult r = run({"--address", "5", "poll", "--count", "2", "--csv", "log.csv", "--setpoints",
                             "0:1:1-1", "--setpoints", "20:30:25-26"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u * 109);
    EXPECT_EQ(out[1], "1  1   mA");
    EXPECT_EQ(out[25], "25  23.5   C");
    EXPECT_EQ(out[26], "26  19.9   C     1");
    EXPECT_EQ(out[109 + 26], "26  19.9   C     2");
    const auto csv = lines(readText(dir / "log.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0].substr(csv[0].size() - 6), ",trips");
    EXPECT_EQ(csv[1].substr(csv[1].size() - 3), ",26");
    EXPECT_NE(csv[1].find(",19.9,"), std::string::npos); // the value alone, without the count

    for (const char* bad : {"30:20", "1:2:0-5", "x:2", "1:2:100-217", "1", "1:2:9-3"}) {
        const RunResult u = run({"--address", "5", "poll", "--setpoints", bad});
        EXPECT_EQ(u.rc, 2) << bad;
        EXPECT_NE(u.err.find("--setpoints"), std::string::npos) << bad;
    }
}

TEST_F(CliFixture, PollPageTwoAndPeriod)
{
    converter(pollConverter().channel(109, -5));
    const RunResult r = run({"--address", "5", "poll", "--page", "2", "--count", "3", "--period", "2.5"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 3u * 109);
    EXPECT_EQ(out[1].rfind("109  ", 0), 0u) << out[1];
    EXPECT_EQ(out[108].rfind("216", 0), 0u);
    const auto at = writeTimes("W C5 02");
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[2] - at[0], 5'000'000);
    EXPECT_LT(at[2] - at[0], 5'002'000);
}

TEST_F(CliFixture, PollWithoutProgramShowsUndeterminedTypes)
{
    ConverterConfig cfg = pollConverter();
    cfg.faults.commands = {0x1D};
    cfg.faults.silent = true;
    converter(cfg);
    const RunResult r = run({"--address", "5", "poll"});
    EXPECT_EQ(r.rc, 0);
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 109u);
    EXPECT_EQ(out[25], "25  Тип не опр.");
    EXPECT_NE(r.err.find("without their sensor types"), std::string::npos) << r.err;
}

TEST_F(CliFixture, PollOfASilentConverterLogsEmptyCells)
{
    converter(ConverterConfig::native(5).silent());
    const RunResult r = run({"--address", "5", "poll", "--csv", "log.csv"});
    EXPECT_EQ(r.rc, 4);
    EXPECT_NE(r.err.find("no answer"), std::string::npos);
    const auto csv = lines(readText(dir / "log.csv"));
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[1], "2026-12-11T09:00:" + csv[1].substr(17, 2) + std::string(108, ','));
}

TEST_F(CliFixture, PollNeverShowsAnOldAnswerAsNew)
{
    auto& s = converter(pollConverter());
    // The converter falls silent after the first poll (asked while the run
    // waits for the second).
    stop = [&] {
        const auto polls = writeTimes("W C5 02");
        if (polls.size() == 1 && s.line().clock().nowUs() > polls[0] + 2'100'000)
            s.model().config().faults.silent = true;
        return false;
    };
    const RunResult r = run({"--address", "5", "poll", "--count", "2", "--csv", "log.csv"});
    EXPECT_EQ(r.rc, 0) << "one poll was answered";
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u * 109);
    EXPECT_EQ(out[25], "25  23.5   C");
    EXPECT_EQ(out[109 + 25], "25   Нет в прог.  ?"); // nothing came: no verdict on the channel
    EXPECT_NE(r.err.find("poll 2: no answer"), std::string::npos) << r.err;
    const auto csv = lines(readText(dir / "log.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_NE(csv[1].find(",23.5,"), std::string::npos);
    EXPECT_EQ(csv[2].substr(19), std::string(108, ','));
}

// An answer still coming in at the check: the cells of the records that
// have not come are left empty, never filled from the zeros behind them.
TEST_F(CliFixture, PollLogsOnlyTheRecordsOfAnAnswerCutShort)
{
    auto cfg = pollConverter();
    cfg.faults.gapUs = 10'000; // 11.25 ms a byte: about 80 records by the check
    cfg.faults.commands = {0x02};
    converter(cfg);
    const RunResult r = run({"--address", "5", "poll", "--csv", "log.csv"});
    EXPECT_EQ(r.rc, 7) << r.err; // its one answer was not whole
    EXPECT_NE(r.err.find("answer not complete"), std::string::npos) << r.err;
    const auto csv = lines(readText(dir / "log.csv"));
    ASSERT_EQ(csv.size(), 2u);
    std::vector<std::string> cells;
    std::stringstream row(csv[1]);
    for (std::string cell; std::getline(row, cell, ',');)
        cells.push_back(cell);
    cells.resize(109); // getline drops the empty cells at the end
    EXPECT_EQ(cells[1], "1");
    EXPECT_EQ(cells[25], "23.5");
    EXPECT_EQ(cells[108], "");
    // The cells run full, then empty: no value after the first gap.
    const auto firstEmpty = std::find(cells.begin() + 1, cells.end(), std::string());
    EXPECT_NE(firstEmpty, cells.end());
    EXPECT_TRUE(std::all_of(firstEmpty, cells.end(), [](const std::string& c) { return c.empty(); }));
}

// Ctrl+C during the fourth poll's exchange: that poll is dropped at its next
// pause, the three before stand, and the run ends as a finished one.
TEST_F(CliFixture, PollUntilStopped)
{
    converter(pollConverter());
    stop = [this] { return writeTimes("W C5 02").size() >= 4; };
    const RunResult r = run({"--address", "5", "poll", "--count", "0", "--period", "2", "--csv", "log.csv"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(lines(r.out).size(), 3u * 109);
    EXPECT_EQ(lines(readText(dir / "log.csv")).size(), 1u + 3u);
    EXPECT_LE(sim->line().clock().nowUs() - writeTimes("W C5 02").back(), 2500) << "the frame goes out, no pause after it";
}

// ---- service, params, MODBUS ----------------------------------------------------------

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
