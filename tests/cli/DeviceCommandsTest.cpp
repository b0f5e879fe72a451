// SPDX-License-Identifier: GPL-3.0-or-later
// The device commands of korlin-cli (discover, state, set-address, set-clock)
// against the converter model on the simulated line.
#include "CliFixture.h"

#include "CliDialogs.h"
#include "DeviceState.h"
#include <algorithm>

namespace korlin::cli::test {
namespace {

using sim::ConverterConfig;

// Counts the elements equal to s. It is used to count repeated stderr lines and repeated writes on
// the line.
size_t count(const std::vector<std::string>& v, const std::string& s) { return size_t(std::count(v.begin(), v.end(), s)); }

// ---- discover -----------------------------------------------------------------------

struct DiscoverCase {
    const char* name;
    ConverterConfig cfg;
    // The address put in the settings file through settingsAddress before the run. The cycle cases
    // pass 0, so the search starts at C0.
    int settings;
    // These arguments go before the "discover" command, so options such as --address are parsed
    // ahead of it.
    std::vector<std::string> extraArgs;
    std::string out;
    int rc;
    std::vector<std::string> firstWrites; // the first writes on the line, in order
};

// gtest prints a parameter with this. Only the case name is shown, not the whole config.
void PrintTo(const DiscoverCase& c, std::ostream* os) { *os << c.name; }

class Discover : public CliFixture, public ::testing::WithParamInterface<DiscoverCase> {};

TEST_P(Discover, PrintsWhatTheSearchFound)
{
    const DiscoverCase& c = GetParam();
    converter(c.cfg);
    settingsAddress(c.settings);
    std::vector<std::string> args = c.extraArgs;
    args.push_back("discover");
    const RunResult r = run(args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    const auto w = writes();
    // This guards the slice on the next line: begin() + firstWrites.size() must not pass end().
    ASSERT_GE(w.size(), c.firstWrites.size());
    // Only a prefix of the writes is compared, so later writes are free. The MODBUS cases give an
    // empty list and check no writes at all.
    EXPECT_EQ(std::vector<std::string>(w.begin(), w.begin() + long(c.firstWrites.size())), c.firstWrites);
    // The port is set up as the search sets it: 9600 8E2.
    EXPECT_EQ(sim->line().lineSettings(), searchLineSettings());
}

// The generator returns the case name, so each test reads
// Cli/Discover.PrintsWhatTheSearchFound/NativeByTheCycle and so on, not a number.
INSTANTIATE_TEST_SUITE_P(
    Cli, Discover,
    ::testing::Values(
        // At the settings address: one state query, then the address query.
        DiscoverCase{"NativeAtSettingsAddress", ConverterConfig::native(5), 5, {}, "native 5\n", 0,
                     {"W C5 01", "W C5 21"}},
        // --address stands in for the settings address.
        DiscoverCase{"AddressOptionWins", ConverterConfig::native(5), 4, {"--address", "5"}, "native 5\n", 0,
                     {"W C5 01", "W C5 21"}},
        // First run: the address cycle from 1 finds it at 3.
        DiscoverCase{"NativeByTheCycle", ConverterConfig::native(3), 0, {}, "native 3\n", 0,
                     {"W C0 01", "W C1 01", "W C2 01", "W C3 01", "W C3 01", "W C3 21"}},
        // Waiting: the measuring-mode command follows, no cycle.
        DiscoverCase{"NativeWaiting", ConverterConfig::native(5).waiting(), 5, {}, "native 5\n", 0,
                     {"W C5 01", "W C5 23", "W C5 21"}},
        DiscoverCase{"ModbusAtSettingsAddress", ConverterConfig::modbus(7), 7, {}, "modbus 7\n", 0, {}},
        DiscoverCase{"ModbusByTheCycle", ConverterConfig::modbus(9), 0, {}, "modbus 9\n", 0, {}},
        DiscoverCase{"NothingOnTheLine", ConverterConfig::native(5).silent(), 5, {}, "none\n", 3, {"W C5 01", "W C1 01"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A converter whose status stays at 133 is found at the settings address, printed as native 5 with
// rc 0. The warning box is reported three times, with a note that it keeps answering.
TEST_F(CliFixture, DiscoverStopsAtAMipThatKeepsAnsweringAWarning)
{
    // 133 does not change by itself: the search would ask the same address
    // for ever.  The third identical box ends it and the МИП counts as found.
    converter(ConverterConfig::native(5).withStatus(133));
    settingsAddress(5);
    const RunResult r = run({"discover"});
    EXPECT_EQ(r.out, "native 5\n");
    EXPECT_EQ(r.rc, 0);
    const auto box = bus::warningBox(133);
    ASSERT_TRUE(box);
    // Builds the same "caption: text" line that the CLI writes to stderr, from the box that
    // warningBox gives for status 133.
    const std::string boxLine = std::string(box->caption) + ": " + std::string(box->text);
    EXPECT_EQ(count(lines(r.err), boxLine), 3u) << r.err;
    EXPECT_NE(r.err.find("keeps answering"), std::string::npos);
    const auto w = writes();
    EXPECT_EQ(count(w, "W C5 01"), 4u); // the settings address; in the cycle, the query, its confirmation, one more
    // After the loop ends, the address query (21) is still sent, as in a normal find.
    EXPECT_EQ(w.back(), "W C5 21");
}

// No settingsAddress call is made here, so the first query goes to C0 (C0 plus 0), and the unit at
// 1 is found by the cycle.
TEST_F(CliFixture, DiscoverWithoutSettingsFileStartsFromAddressZero)
{
    converter(ConverterConfig::native(1));
    const RunResult r = run({"discover"});
    EXPECT_EQ(r.out, "native 1\n");
    EXPECT_EQ(writes().front(), "W C0 01");
}

// ---- state --------------------------------------------------------------------------

struct StateCase {
    // The expected stdout without its newline; the test adds "\n".
    const char* name;
    ConverterConfig cfg;
    std::string out;
    // 0 for the measuring and waiting states. 4 for warnings, manual mode, an unknown status byte,
    // no answer, or an answer from another address.
    int rc;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class State : public CliFixture, public ::testing::WithParamInterface<StateCase> {};

TEST_P(State, PrintsStatusAndLabel)
{
    const StateCase& c = GetParam();
    converter(c.cfg);
    const RunResult r = run({"--address", "5", "state"});
    EXPECT_EQ(r.out, c.out + "\n");
    EXPECT_EQ(r.rc, c.rc);
    // A state query makes exactly one write, the status query to the given address, with no
    // retries.
    EXPECT_EQ(writes(), (std::vector<std::string>{"W C5 01"}));
    EXPECT_EQ(sim->line().lineSettings(), searchLineSettings());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, State,
    ::testing::Values(StateCase{"Measuring", ConverterConfig::native(5), kMeasuringLine, 0},
                      StateCase{"Waiting", ConverterConfig::native(5).waiting(), "138 Мип находится в режиме ожидания.", 0},
                      StateCase{"ChecksumWarning", ConverterConfig::native(5).withStatus(133),
                                "133 Ожидание повтора ввода программы, не совпадение контрольной суммы.", 4},
                      StateCase{"Manual", ConverterConfig::native(5).withStatus(137), "137 Мип находится в ручном режиме.", 4},
                      StateCase{"UnknownByte", ConverterConfig::native(5).withStatus(131), "131 Ошибка ответа МИП о состоянии. ", 4},
                      StateCase{"NoAnswer", ConverterConfig::native(5).silent(), "- Ошибка ответа МИП о состоянии. ", 4},
                      StateCase{"OtherAddress", ConverterConfig::native(6), "- Ошибка ответа МИП о состоянии. ", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliFixture, StateUsesTheSettingsAddress)
{
    // The address byte is C0 plus the unit address: 12 gives CC, as the writes check below shows.
    converter(ConverterConfig::native(12));
    settingsAddress(12);
    const RunResult r = run({"state"});
    EXPECT_EQ(r.out, std::string(kMeasuringLine) + "\n");
    EXPECT_EQ(writes(), (std::vector<std::string>{"W CC 01"}));
}

// ---- set-address, set-clock ---------------------------------------------------------

TEST_F(CliFixture, SetAddressMovesTheMip)
{
    // s is kept so the test can read the model's address after the command.
    auto& s = converter(ConverterConfig::native(5));
    const RunResult r = run({"--address", "5", "set-address", "9"});
    EXPECT_EQ(r.out, "address 9\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(s.model().address(), 9);
    // A state query first: a unit answers at 5.
    EXPECT_EQ(writes(), (std::vector<std::string>{"W C5 01", "W C5 22", "W C5 20", "W C9", "W C9 23", "W C9 21"}));
    // And it answers there.
    EXPECT_EQ(run({"--address", "9", "state"}).out, std::string(kMeasuringLine) + "\n");
}

TEST_F(CliFixture, SetAddressWithoutAnAnswerFails)
{
    ConverterConfig cfg = ConverterConfig::native(5);
    // The fault lists command 0x21, the last write of the successful move above. Since silent is
    // set, the command must report that the address did not change, with rc 4.
    cfg.faults.commands = {0x21};
    cfg.faults.silent = true;
    converter(cfg);
    const RunResult r = run({"--address", "5", "set-address", "9"});
    EXPECT_EQ(r.out, "Не изменился магистральный адрес!!!\n");
    EXPECT_EQ(r.rc, 4);
    EXPECT_NE(r.err.find("Ошибка !!!: Не изменился магистральный адрес!!!"), std::string::npos) << r.err;
}

// A command that changes the converter first asks the address for its
// state: with no МИП there it sends nothing else and says so.
TEST_F(CliFixture, SetClockAndSetAddressAtAnAddressWhereNoUnitIs)
{
    // The converter is set up again for each command; both runs address 6 while the unit sits at
    // 5.
    for (const std::vector<std::string>& cmd : {std::vector<std::string>{"set-clock"}, {"set-address", "9"}}) {
        converter(ConverterConfig::native(5));
        std::vector<std::string> args{"--address", "6"};
        args.insert(args.end(), cmd.begin(), cmd.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.rc, ExitDevice) << cmd[0];
        EXPECT_EQ(r.out, "") << cmd[0];
        EXPECT_NE(r.err.find("no МИП answers at address 6; nothing was sent to it"), std::string::npos) << r.err;
        // Only the state query C6 01 goes out; the command itself is never sent.
        EXPECT_EQ(writes(), (std::vector<std::string>{"W C6 01"})) << cmd[0];
    }
}

struct ClockCase {
    // The time set on the simulation clock before the run.
    DateTime pc;
    // The line printed on stdout, one second after pc in both cases. The test expects the seconds
    // to reach 60 rather than roll over.
    std::string out;
    // The seven bytes the converter must receive after C5 24.
    std::vector<uint8_t> record;
};

// The printed line serves as the case's label in failure messages.
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.out; }

class SetClock : public CliFixture, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(SetClock, SendsTheRecordItPrints)
{
    auto& s = converter(ConverterConfig::native(5));
    s.clock().setLocalTime(GetParam().pc);
    const RunResult r = run({"--address", "5", "set-clock"});
    EXPECT_EQ(r.out, GetParam().out + "\n");
    EXPECT_EQ(r.rc, 0);
    // The 7 bytes the converter received after [C5 24].
    std::vector<uint8_t> got;
    const auto& host = s.line().hostBytes();
    // Because sizes are unsigned, writing the test as i + 1 < size keeps an empty capture from
    // underflowing.
    for (size_t i = 0; i + 1 < host.size(); ++i)
        if (host[i].value == 0xC5 && host[i + 1].value == 0x24)
            for (size_t k = i + 2; k < i + 9 && k < host.size(); ++k)
                got.push_back(host[k].value);
    EXPECT_EQ(got, GetParam().record);
    // The session ends with the 23 command to the same address.
    EXPECT_EQ(writes().back(), "W C5 23");
}

// No name generator is given, so the cases are numbered. PrintTo still labels them by their
// printed line.
INSTANTIATE_TEST_SUITE_P(Cli, SetClock,
                         ::testing::Values(ClockCase{{2026, 12, 11, 9, 0, 0}, "clock set 2026-12-11 09:00:01",
                                                     {1, 0, 9, 11, 12, 0xEA, 0x07}},
                                           ClockCase{{2009, 3, 31, 23, 59, 59}, "clock set 2009-03-31 23:59:60",
                                                     {60, 59, 23, 31, 3, 0xD9, 0x07}}));

} // namespace
} // namespace korlin::cli::test
