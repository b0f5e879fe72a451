// SPDX-License-Identifier: GPL-3.0-or-later
// What every korlin-cli command shares: the command line, --help, the port
// it opens, the debug log, the dialogs and the --trace file.
#include "CliFixture.h"
#include "Version.h"

#include "CliDialogs.h"
#include "Cp1251.h"
#include "DebugLog.h"
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace korlin::cli::test {
namespace {

using sim::ConverterConfig;

TEST_F(CliFixture, LogOptionAppendsTheDebugLogInTheCurrentDirectory)
{
    converter(ConverterConfig::native(5));
    run({"--address", "5", "state"});
    EXPECT_FALSE(fs::exists(dir / kDebugLogName)) << "nothing is logged without --log";

    run({"--log", "--address", "5", "state"});
    run({"--address", "5", "--log", "state"});
    const Bytes raw = readBytes(dir / kDebugLogName);
    const std::string text = fromCp1251(std::string(raw.begin(), raw.end()));
    EXPECT_EQ(text,
              "\r\n    Вывод состояния МИП.\r\n    Мип находится в режиме измерений."
              "\r\n    Вывод состояния МИП.\r\n    Мип находится в режиме измерений.");
}

TEST_F(CliFixture, DialogsAndLogCanBeGivenByTheCaller)
{
    ConverterConfig cfg = ConverterConfig::native(5);
    cfg.faults.commands = {0x21};
    cfg.faults.silent = true;
    converter(cfg);
    ScriptedDialogs dialogs;
    MemoryDebugLog log;
    std::ostringstream out, err;
    CliEnv env(out, err, ports, sim->line().clock());
    env.cwd = dir;
    env.settingsDir = dir;
    env.dialogs = &dialogs;
    env.log = &log;
    EXPECT_EQ(runCli({"--address", "5", "set-address", "9"}, env), 4);
    ASSERT_EQ(dialogs.events.size(), 1u);
    EXPECT_EQ(dialogs.events[0].caption, "Ошибка !!!");
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(log.messages.empty()) << "no --log";
    // The МИП took the new address; only its answer was lost.
    EXPECT_EQ(runCli({"--log", "--address", "9", "state"}, env), 0);
    EXPECT_EQ(log.messages, (std::vector<std::string>{"\n    Вывод состояния МИП.", "\n    Мип находится в режиме измерений."}));
    EXPECT_FALSE(fs::exists(dir / kDebugLogName));
}

// ---- usage and ports -------------------------------------------------------------------

struct UsageCase {
    std::vector<std::string> args;
};

std::string joined(const std::vector<std::string>& args)
{
    std::string s;
    for (const auto& a : args)
        s += (s.empty() ? "" : " ") + (a.empty() ? std::string("''") : a);
    return s;
}
void PrintTo(const UsageCase& c, std::ostream* os) { *os << '[' << joined(c.args) << ']'; }

class Usage : public CliFixture, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, ExitsTwoWithOneLine)
{
    converter(ConverterConfig::native(5));
    const RunResult r = run(GetParam().args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(sim->line().hostBytes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Usage,
    ::testing::Values(UsageCase{{}}, UsageCase{{"frob"}}, UsageCase{{"--frob", "state"}},
                      UsageCase{{"state"}}, // no settings address
                      UsageCase{{"--address", "0", "state"}}, UsageCase{{"--address", "33", "state"}},
                      UsageCase{{"--address", "x", "state"}}, UsageCase{{"--address"}},
                      UsageCase{{"--address", "5", "state", "more"}},
                      UsageCase{{"--address", "5", "set-address"}}, UsageCase{{"--address", "5", "set-address", "0"}},
                      UsageCase{{"--address", "5", "set-address", "33"}}, UsageCase{{"--address", "5", "read-program"}},
                      UsageCase{{"--address", "5", "read-program", "-o"}}, UsageCase{{"--address", "5", "read-program", "x.bin"}},
                      UsageCase{{"--address", "5", "write-program"}}, UsageCase{{"check"}}, UsageCase{{"dump", "a", "b"}},
                      UsageCase{{"--address", "5", "poll", "--page", "3"}},
                      UsageCase{{"--address", "5", "poll", "--period", "1.5"}},
                      UsageCase{{"--address", "5", "poll", "--count", "-1"}},
                      UsageCase{{"--address", "5", "poll", "--csv"}}, UsageCase{{"--address", "5", "poll", "--fast"}},
                      UsageCase{{"--port", "", "state"}}));

TEST_F(CliFixture, HelpListsEveryCommand)
{
    const RunResult r = run({"--help"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, helpText());
    for (const char* cmd : {"discover", "state", "set-address", "set-clock", "read-program", "write-program", "check",
                            "dump", "compose", "check-text", "service", "params", "poll"}) {
        const auto ls = lines(r.out);
        EXPECT_EQ(std::count_if(ls.begin(), ls.end(), [&](const std::string& l) {
                      return l.rfind(std::string("  ") + cmd + " ", 0) == 0;
                  }),
                  1)
            << cmd;
    }
    EXPECT_EQ(run({"state", "--help"}).rc, 0);
}

TEST_F(CliFixture, VersionNamesTheReleaseAndTheLicence)
{
    const RunResult r = run({"--version"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(lines(r.out).at(0), std::string("korlin-cli ") + kVersion);
    EXPECT_NE(r.out.find("GPL-3.0-or-later"), std::string::npos);
    EXPECT_NE(helpText().find("--version"), std::string::npos);
}

// The manual page names every command and every option of the help.
TEST(CliManual, NamesEveryCommandAndOptionOfTheHelp)
{
    std::ifstream in(std::string(KORLIN_SOURCE_DIR) + "/docs/man/korlin-cli.1.md");
    ASSERT_TRUE(in) << "docs/man/korlin-cli.1.md";
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string help = helpText();
    std::set<std::string> words;
    const std::regex option(R"((^|[\s\[(|,])(--?[a-z][a-z0-9-]*))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        words.insert((*it)[2]);
    // The commands: the first word of the lines of the list under "Commands:".
    const std::string list = help.substr(help.find("Commands:"));
    const std::regex command(R"(\n  ([a-z][a-z-]+))");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), command); it != std::sregex_iterator(); ++it)
        words.insert((*it)[1]);
    ASSERT_GT(words.size(), 30u);
    for (const std::string& w : words)
        EXPECT_NE(page.find(w), std::string::npos) << w;
}

TEST_F(CliFixture, PortThatCannotBeOpenedExitsTwoWithTheReason)
{
    const std::string reason = "Нет доступа к порту COM1 (/dev/ttyS0): пользователь не входит в группу dialout.";
    ports.fail("COM1", reason);
    for (const char* cmd : {"discover", "state", "set-clock", "poll"}) {
        const RunResult r = run({"--address", "5", cmd});
        EXPECT_EQ(r.rc, 2) << cmd;
        EXPECT_EQ(r.out, "");
        const auto ls = lines(r.err);
        ASSERT_EQ(ls.size(), 1u) << r.err;
        EXPECT_NE(ls[0].find(reason), std::string::npos);
        EXPECT_NE(ls[0].find("COM1"), std::string::npos);
    }
    const RunResult r = run({"--port", "/dev/ttyUSB7", "--address", "5", "state"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("/dev/ttyUSB7"), std::string::npos);
    EXPECT_EQ(ports.opened.back(), "/dev/ttyUSB7");
}

TEST_F(CliFixture, PortOptionNamesTheLine)
{
    sim = std::make_unique<sim::SimLine>(ConverterConfig::native(5));
    ports.attach("/dev/ttyUSB0", sim->line());
    EXPECT_EQ(run({"--port", "/dev/ttyUSB0", "--address", "5", "state"}).rc, 0);
    EXPECT_EQ(run({"--port=/dev/ttyUSB0", "--address=5", "state"}).rc, 0);
    EXPECT_EQ(ports.opened, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB0"}));
}

std::vector<std::string> traceBodies(const fs::path& p)
{
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line.size() > 14 ? line.substr(14) : line); // after "HH:MM:SS.mmm  "
    return out;
}

// --trace writes what the traffic window shows, line for line, and appends.
TEST_F(CliFixture, TraceWritesEveryExchangeOfTheCommand)
{
    converter(ConverterConfig::native(5));
    RunResult r = run({"--address", "5", "--trace", "line.log", "state"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto first = traceBodies(dir / "line.log");
    const std::vector<std::string> query = {"..  очистка очередей: приём и передача", "TX  C5 01", "..  пауза 100 мс",
                                            "..  пауза 100 мс", "..  пауза 100 мс", "RX  81  [1 из 1 байт, 100 мс]"};
    ASSERT_GE(first.size(), query.size());
    EXPECT_EQ(std::vector<std::string>(first.end() - long(query.size()), first.end()), query);
    // Every write on the line is a TX line of the trace.
    size_t tx = 0;
    for (const std::string& l : first)
        tx += l.rfind("TX  ", 0) == 0;
    EXPECT_EQ(tx, writes().size());

    r = run({"--address", "5", "--trace", "line.log", "state"});
    EXPECT_EQ(traceBodies(dir / "line.log").size(), 2 * first.size());

    fs::create_directories(dir / "adir");
    r = run({"--address", "5", "--trace", "adir", "state"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("cannot write adir"), std::string::npos) << r.err;
    EXPECT_EQ(run({"--trace", "", "state"}).rc, 2);
}


// Ctrl+C (or SIGTERM) ends a command where it is: at the next pause or wait
// of its exchange, with status 130, nothing half written, no file changed.
TEST_F(CliFixture, AnInterruptionEndsTheCommandAtItsNextPause)
{
    const struct {
        std::vector<std::string> args;
        std::string stopAt; // the frame after which the Ctrl+C comes
    } rows[] = {
        {{"state"}, "W C5 01"},
        {{"discover"}, "W C5 01"},
        {{"read-program", "-o", "old.bin"}, "W C5 1D"},
        {{"params"}, "W C5 1C"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        converter(ConverterConfig::native(5));
        settingsAddress(5);
        writeBytes(dir / "old.bin", {1, 2, 3});
        int64_t stoppedAt = -1;
        stop = [&] {
            if (stoppedAt < 0 && !writeTimes(row.stopAt).empty())
                stoppedAt = writeTimes(row.stopAt).front();
            return stoppedAt >= 0;
        };
        const RunResult r = run(row.args);
        EXPECT_EQ(r.rc, ExitInterrupted);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("korlin-cli: interrupted"), std::string::npos) << r.err;
        EXPECT_EQ(readBytes(dir / "old.bin"), (Bytes{1, 2, 3}));
        EXPECT_EQ(writes().back(), row.stopAt) << "nothing sent after it";
        EXPECT_LE(sim->line().clock().nowUs() - stoppedAt, 2500) << "no pause after it";
        TearDown();
        SetUp();
    }
}

// A write is what a first Ctrl+C does not cut: it is finished (and the user
// told so), a second Ctrl+C aborts it and says what state the unit is in.
TEST_F(CliFixture, AProgramWriteIsFinishedOnAFirstCtrlCAndAbortedOnASecond)
{
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "twice" : "once");
        converter(ConverterConfig::native(5));
        writeBytes(dir / "prog.bin", sim::defaultProgram());
        // Ctrl+C as the array starts to go out.
        stop = [&] { return writes().size() >= 2; };
        abort = [&] { return second && writes().size() >= 2; };
        const RunResult r = run({"--address", "5", "write-program", "prog.bin"});
        if (!second) {
            EXPECT_EQ(r.rc, 0) << r.err;
            EXPECT_EQ(r.out, std::string(kMeasuringLine) + "\n");
            EXPECT_NE(r.err.find("the program is being written and is finished first"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.rc, ExitInterrupted) << r.err;
            EXPECT_EQ(r.out, "");
            // What had not gone out of the array is not sent; then the state
            // is asked (here the unit, still waiting for the array, takes the
            // query for it and says nothing).
            const auto w = writes();
            ASSERT_EQ(w.size(), 3u);
            EXPECT_EQ(w[2], "W C5 01");
            EXPECT_LT(sim->line().hostBytes().size(), 2u + sim::defaultProgram().size());
            EXPECT_NE(r.err.find("program write aborted; the МИП at address 5 says: no answer"), std::string::npos)
                << r.err;
        }
        TearDown();
        SetUp();
    }
}

} // namespace
} // namespace korlin::cli::test
