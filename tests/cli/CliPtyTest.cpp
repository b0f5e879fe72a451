// SPDX-License-Identifier: GPL-3.0-or-later
// The korlin-cli program itself against mip-sim on a pseudo-terminal: the
// real termios port, the real clock, the settings file and the default port
// taken from the environment.
#include "ChildProcess.h"
#include "FaultRelay.h"
#include "ProfileFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using korlin::testing::Child;

class CliPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "korlin-cli-pty-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // mip-sim with these settings; the slave path of its pseudo-terminal.
    std::string startSim(const std::vector<std::string>& settings)
    {
        std::vector<std::string> args{MIP_SIM_PATH};
        args.insert(args.end(), settings.begin(), settings.end());
        sim = std::make_unique<Child>(args);
        EXPECT_TRUE(sim->started());
        return sim->firstLine(milliseconds(5000));
    }

    void settingsAddress(int a)
    {
        korlin::ProfileFile ini(dir / "S9327.ini");
        ASSERT_TRUE(ini.write("Параметры", "AdresMIP", std::to_string(a)));
        ASSERT_TRUE(ini.flush()) << ini.lastError();
    }

    struct Result {
        std::optional<int> rc;
        std::string out, err;
        double seconds = 0;
    };
    Result cli(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> argv{KORLIN_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> e{"KORLIN_WINDIR=" + dir.string()};
        e.insert(e.end(), env.begin(), env.end());
        const auto t0 = SteadyClock::now();
        Child c(argv, e);
        Result r;
        r.rc = c.wait(milliseconds(25000));
        r.seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        r.out = c.out;
        r.err = c.err;
        return r;
    }

    fs::path dir;
    std::unique_ptr<Child> sim;
};

TEST_F(CliPty, DiscoverOnTheDefaultPortAtTheSettingsAddress)
{
    const std::string pty = startSim({"--address", "5"});
    ASSERT_FALSE(pty.empty());
    settingsAddress(5);
    // No --port: COM1, which is the device named by KORLIN_COM1.
    const Result r = cli({"discover"}, {"KORLIN_COM1=" + pty});
    ASSERT_TRUE(r.rc);
    EXPECT_EQ(*r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "native 5\n");
    EXPECT_LT(r.seconds, 5.0);
}

TEST_F(CliPty, StateAtTheGivenAddress)
{
    const std::string pty = startSim({"--address", "9", "--status", "136"});
    ASSERT_FALSE(pty.empty());
    const Result r = cli({"--port", pty, "--address", "9", "state"});
    ASSERT_TRUE(r.rc);
    EXPECT_EQ(*r.rc, 4) << r.err;
    EXPECT_EQ(r.out, "136 Ожидание повтора ввода прграммы, длинна массива больше ОЗУ МИП.\n");

    const Result none = cli({"--port", pty, "--address", "8", "state"});
    ASSERT_TRUE(none.rc);
    EXPECT_EQ(*none.rc, 4);
    EXPECT_EQ(none.out, "- Ошибка ответа МИП о состоянии. \n");
}

// Ctrl+C or SIGTERM in the middle of an exchange ends the command within a
// second, on the real clock; a program write is finished on the first and
// aborted on a second.  A second run opens the port again.
TEST_F(CliPty, ASignalEndsTheCommandWithinASecond)
{
    const std::string pty = startSim({"--address", "5"});
    ASSERT_FALSE(pty.empty());
    const fs::path program = dir / "prog.bin";
    {
        Child writer({MIP_SIM_PATH, "--write-program", program.string()});
        ASSERT_TRUE(writer.wait(milliseconds(5000)));
    }
    const struct {
        std::vector<std::string> args;
        int signal;
        size_t afterLines; // the signal comes once this many lines are out,
        int afterMs;       // and this long after
        int signals;       // how many, 300 ms apart
        std::vector<int> rc;
    } rows[] = {
        // In the second poll's exchange: it is dropped, the run ends as done
        // (7 when the line cut the first answer short).
        {{"poll", "--count", "0"}, SIGINT, 109, 500, 1, {0, 7}},
        {{"service", "--count", "0"}, SIGTERM, 80, 300, 1, {0, 7}},
        {{"read-program", "-o", (dir / "read.bin").string()}, SIGINT, 0, 1800, 1, {130}},
        {{"write-program", program.string()}, SIGINT, 0, 1500, 2, {130}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        std::vector<std::string> argv{KORLIN_CLI_PATH, "--port", pty, "--address", "5"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        Child c(argv, {"KORLIN_WINDIR=" + dir.string()});
        ASSERT_TRUE(c.started());
        for (int i = 0; i < 150 && size_t(std::count(c.out.begin(), c.out.end(), '\n')) < row.afterLines; ++i)
            ASSERT_FALSE(c.wait(milliseconds(100))) << "ended before the signal: " << c.err;
        EXPECT_FALSE(c.wait(milliseconds(row.afterMs))) << "ended before the signal: " << c.err;
        for (int i = 0; i < row.signals; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(milliseconds(300));
            kill(c.pid(), row.signal);
        }
        const auto t0 = SteadyClock::now();
        const auto rc = c.wait(milliseconds(2000));
        ASSERT_TRUE(rc) << "still running 2 s after the signal: " << c.err;
        EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - t0).count(), 1.0);
        EXPECT_NE(std::find(row.rc.begin(), row.rc.end(), *rc), row.rc.end()) << *rc << ": " << c.err;
        EXPECT_FALSE(fs::exists(dir / "read.bin"));
    }
    // The port was released each time: the next run opens it.
    const Result r = cli({"--port", pty, "--address", "5", "state"});
    ASSERT_TRUE(r.rc);
    EXPECT_NE(*r.rc, 2) << r.err;
}

// The simulator killed in the middle of an endless poll run: the port is
// gone, and korlin-cli says so and ends with 2 instead of polling nothing.
TEST_F(CliPty, APortThatGoesAwayEndsThePollRun)
{
    const std::string link = (dir / "ttyMIP").string();
    ASSERT_FALSE(startSim({"--address", "5", "--link", link}).empty());
    Child poll({KORLIN_CLI_PATH, "--port", link, "--address", "5", "poll", "--count", "0", "--period", "2"},
               {"KORLIN_WINDIR=" + dir.string()});
    ASSERT_TRUE(poll.started());
    EXPECT_FALSE(poll.wait(milliseconds(3500))) << "the run ended early: " << poll.err;
    sim.reset(); // SIGKILL: the pseudo-terminal's far end is gone
    const auto t0 = SteadyClock::now();
    const auto rc = poll.wait(milliseconds(8000));
    ASSERT_TRUE(rc) << "still polling a port that is gone: " << poll.err;
    EXPECT_EQ(*rc, 2) << poll.err;
    EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - t0).count(), 4.0);
    EXPECT_NE(poll.err.find("korlin-cli: Порт " + link + " потерян: "), std::string::npos) << poll.err;
    EXPECT_EQ(poll.err.find("Нет в прог."), std::string::npos);
}

// With --reconnect the run waits while the simulator is away and goes on once
// it is back on the same path.
TEST_F(CliPty, ReconnectGoesOnWhenThePortComesBack)
{
    const std::string link = (dir / "ttyMIP").string();
    ASSERT_FALSE(startSim({"--address", "5", "--link", link}).empty());
    Child poll({KORLIN_CLI_PATH, "--port", link, "--address", "5", "--reconnect", "poll", "--count", "3", "--period",
                "2", "--csv", (dir / "log.csv").string()},
               {"KORLIN_WINDIR=" + dir.string()});
    ASSERT_TRUE(poll.started());
    // Away after the first poll has been logged.
    for (int i = 0; i < 200 && !fs::exists(dir / "log.csv"); ++i)
        EXPECT_FALSE(poll.wait(milliseconds(50))) << poll.err;
    ASSERT_TRUE(fs::exists(dir / "log.csv")) << poll.err;
    sim.reset();
    EXPECT_FALSE(poll.wait(milliseconds(2000))) << "ended while the port was away: " << poll.err;
    ASSERT_FALSE(startSim({"--address", "5", "--link", link}).empty());
    const auto rc = poll.wait(milliseconds(15000));
    ASSERT_TRUE(rc) << poll.err;
    EXPECT_EQ(*rc, 0) << poll.err;
    EXPECT_NE(poll.err.find("потерян"), std::string::npos) << poll.err;
    EXPECT_NE(poll.err.find("Waiting for"), std::string::npos) << poll.err;
    EXPECT_NE(poll.err.find("is back"), std::string::npos) << poll.err;
    // Three rows after the header, every one of them answered.
    std::ifstream in(dir / "log.csv");
    std::vector<std::string> rows;
    for (std::string l; std::getline(in, l);)
        rows.push_back(l);
    ASSERT_EQ(rows.size(), 4u) << poll.err;
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].find(",,"), std::string::npos) << rows[i];
}

// Three units on one line, found in one pass of about 11 s; the progress
// stays off standard error, which is a pipe here.
TEST_F(CliPty, ScanListsEveryUnitOnTheLine)
{
    const std::string pty = startSim({"--unit", "5:native", "--unit", "9:native", "--unit", "7:modbus"});
    ASSERT_FALSE(pty.empty());
    const Result r = cli({"--port", pty, "scan"});
    ASSERT_TRUE(r.rc) << "no end within 25 s: " << r.err;
    EXPECT_EQ(*r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "native 5 129 Мип находится в режиме измерений.\n"
                     "native 9 129 Мип находится в режиме измерений.\n"
                     "modbus 7 129 Мип находится в режиме измерений.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_GT(r.seconds, 10.5);
    EXPECT_LT(r.seconds, 16.0);
}

TEST_F(CliPty, MissingDeviceIsAUsageError)
{
    const Result r = cli({"--port", (dir / "ttyNone").string(), "--address", "1", "state"});
    ASSERT_TRUE(r.rc);
    EXPECT_EQ(*r.rc, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ttyNone"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("не найден"), std::string::npos) << r.err;
}

// ---- a line that misbehaves -------------------------------------------------------------

using LF = korlin::testing::LineFault;

template <typename Set>
LF lineFault(Set set)
{
    LF f;
    set(f);
    return f;
}

// The fault on the answer to the second working-channel poll only.
template <typename Set>
LF secondPoll(Set set)
{
    LF f = lineFault(set);
    f.only = {0xC5, 0x02};
    f.spare = 1;
    return f;
}

// mip-sim with every working channel and service record at a fixed value,
// behind a fault relay: what korlin-cli prints without "?" must be what the
// sound line gives.
class CliRelay : public CliPty {
protected:
    std::string startFixedSim()
    {
        std::ofstream cfg(dir / "fixed.conf");
        cfg << "address = 5\n";
        for (int ch = 1; ch <= 216; ++ch)
            cfg << "channel." << ch << " = " << 100 + 37 * ch << "\n";
        for (int k = 0; k < 296; ++k)
            cfg << "service.value." << k << " = " << 1000 + 11 * k << "\n";
        cfg.close();
        return startSim({"--config", (dir / "fixed.conf").string()});
    }
    Result through(const LF& fault, const std::vector<std::string>& args)
    {
        korlin::testing::FaultRelay relay(simPath, fault);
        EXPECT_TRUE(relay.ok());
        std::vector<std::string> a{"--port", relay.path(), "--address", "5"};
        a.insert(a.end(), args.begin(), args.end());
        return cli(a);
    }
    // The lines of a poll without its caption (the poll time differs).
    static std::vector<std::string> windows(const std::string& out)
    {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("Рабочие каналы", 0) != 0)
                v.push_back(l);
        return v;
    }
    // Every window line of the second poll either carries "?" or is the
    // first (sound) poll's line; returns how many were trusted.
    static int checkSecondPoll(const Result& r)
    {
        const auto w = windows(r.out);
        EXPECT_EQ(w.size(), 216u) << r.err;
        if (w.size() != 216)
            return -1;
        int trusted = 0;
        for (size_t i = 0; i < 108; ++i) {
            EXPECT_EQ(w[i].find('?'), std::string::npos) << "the sound poll: " << w[i];
            if (w[108 + i].find('?') != std::string::npos)
                continue;
            ++trusted;
            EXPECT_EQ(w[108 + i], w[i]);
        }
        return trusted;
    }
    std::string simPath;
};

// A garbage byte before the answer, a byte doubled or dropped in it: the
// second poll of each run goes through the fault, the first does not.
struct SlipCase {
    const char* name;
    LF fault;
};
void PrintTo(const SlipCase& c, std::ostream* os) { *os << c.name; }
class CliRelaySlip : public CliRelay, public ::testing::WithParamInterface<SlipCase> {};

TEST_P(CliRelaySlip, AnAnswerThatLostOrGainedAByteShowsNoWrongValue)
{
    simPath = startFixedSim();
    ASSERT_FALSE(simPath.empty());
    const Result r = through(GetParam().fault, {"poll", "--count", "2", "--period", "2"});
    ASSERT_TRUE(r.rc);
    EXPECT_EQ(*r.rc, 0) << r.err; // one answer of two was trusted
    EXPECT_EQ(checkSecondPoll(r), 0);
    EXPECT_NE(r.err.find("poll 2: answer not to be trusted"), std::string::npos) << r.err;
    EXPECT_LT(r.seconds, 15.0);
}

INSTANTIATE_TEST_SUITE_P(Line, CliRelaySlip,
                         ::testing::Values(SlipCase{"GarbageBeforeIt", secondPoll([](LF& f) { f.prefix = {0x5A}; })},
                                           SlipCase{"AByteDoubled", secondPoll([](LF& f) { f.doubleAt = 47; })},
                                           SlipCase{"AByteDropped", secondPoll([](LF& f) { f.dropAt = 47; })}),
                         [](const auto& info) { return std::string(info.param.name); });

// An answer cut off, and one that comes 250 ms late: what came whole is
// shown, and nothing else.
TEST_F(CliRelay, AShortOrLateAnswerShowsNoWrongValue)
{
    simPath = startFixedSim();
    ASSERT_FALSE(simPath.empty());
    const std::vector<std::string> twoPolls{"poll", "--count", "2", "--period", "2"};
    const Result cut = through(secondPoll([](LF& f) { f.truncate = 300; }), twoPolls);
    ASSERT_TRUE(cut.rc);
    EXPECT_EQ(*cut.rc, 0) << cut.err;
    EXPECT_EQ(checkSecondPoll(cut), 72); // the 72 whole records of 300 bytes
    const Result late = through(secondPoll([](LF& f) { f.delayMs = 250; }), twoPolls);
    ASSERT_TRUE(late.rc);
    EXPECT_EQ(*late.rc, 0) << late.err;
    EXPECT_EQ(checkSecondPoll(late), 108); // a poll's read waits 1 s for its answer
}

// An adapter that echoes the request: its copy is found by the first
// exchange and taken off every answer, so the unit's state and values come
// through as on a plain line; with echo off the copy is read as the answer
// and nothing passes for a value.
TEST_F(CliRelay, AnEchoingAdapterWorksAsAPlainOne)
{
    simPath = startFixedSim();
    ASSERT_FALSE(simPath.empty());
    const LF echo = lineFault([](LF& f) { f.echo = true; });
    const Result state = through(echo, {"state"});
    ASSERT_TRUE(state.rc);
    EXPECT_EQ(*state.rc, 0) << state.err;
    EXPECT_EQ(state.out, "129 Мип находится в режиме измерений.\n");
    const Result sound = through({}, {"poll"});
    const Result poll = through(echo, {"poll"});
    ASSERT_TRUE(sound.rc && poll.rc);
    EXPECT_EQ(*poll.rc, 0) << poll.err;
    EXPECT_EQ(windows(poll.out), windows(sound.out));
    const Result off = through(echo, {"--echo", "off", "state"});
    ASSERT_TRUE(off.rc);
    EXPECT_EQ(*off.rc, 4) << off.out; // the echo's first byte is no status
}

// A unit 250 ms late answers into the next address's read: the scan does
// not list it where it is not.
TEST_F(CliRelay, ALateUnitIsNotListedAtTheNextAddress)
{
    simPath = startFixedSim();
    ASSERT_FALSE(simPath.empty());
    const Result r = through(lineFault([](LF& f) { f.delayMs = 250; }), {"scan"});
    ASSERT_TRUE(r.rc) << r.err;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        EXPECT_EQ(l.rfind("native 5 ", 0), 0u) << l;
    EXPECT_LT(r.seconds, 25.0);
}

// Noise on the line every 300 ms: the program read ends at the length the
// array's head gives (or is refused), never stretched byte by byte.
TEST_F(CliRelay, NoiseDoesNotStretchTheProgramRead)
{
    simPath = startFixedSim();
    ASSERT_FALSE(simPath.empty());
    const fs::path program = dir / "prog.bin";
    {
        Child writer({MIP_SIM_PATH, "--write-program", program.string()});
        ASSERT_TRUE(writer.wait(milliseconds(5000)));
    }
    const Result r = through(lineFault([](LF& f) { f.noiseEveryMs = 300; }),
                             {"read-program", "-o", (dir / "read.bin").string()});
    ASSERT_TRUE(r.rc) << "no end within 25 s";
    EXPECT_LT(r.seconds, 15.0);
    if (*r.rc == 0) {
        std::ifstream a(program, std::ios::binary), b(dir / "read.bin", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
    } else {
        EXPECT_EQ(*r.rc, 5) << r.err;
        EXPECT_FALSE(fs::exists(dir / "read.bin"));
    }
}

// 97 % of the parameters' answer lost, and a line where no unit answers: no
// parameter is shown that did not come, nothing is reported done.  (That
// what is shown is the unit's value, the in-process fault table checks.)
TEST_F(CliRelay, ALossyOrDeadLineReportsNoSuccess)
{
    simPath = startFixedSim();
    ASSERT_FALSE(simPath.empty());
    const Result lossy = through(lineFault([](LF& f) { f.lossPercent = 97; }), {"params"});
    ASSERT_TRUE(lossy.rc);
    EXPECT_EQ(*lossy.rc, 7) << lossy.err;
    std::istringstream lines(lossy.out);
    int notShown = 0;
    for (std::string l; std::getline(lines, l);)
        notShown += l == "?";
    EXPECT_GE(notShown, 287) << "not one parameter in ten came whole";
    for (const std::vector<std::string>& cmd : {std::vector<std::string>{"set-clock"}, {"set-address", "9"}}) {
        const Result dead = through(lineFault([](LF& f) { f.silent = true; }), cmd);
        ASSERT_TRUE(dead.rc);
        EXPECT_EQ(*dead.rc, 4) << cmd[0];
        EXPECT_EQ(dead.out, "") << cmd[0];
        EXPECT_LT(dead.seconds, 3.0);
    }
}

// ---- lines as plants have them -----------------------------------------------------------

// A serial device server's raw TCP port (mip-sim --listen): the search, a
// poll and the program read as over a device file.
TEST_F(CliPty, ASerialServersTcpPortIsALine)
{
    const std::string address = startSim({"--address", "5", "--listen", "tcp://127.0.0.1:0"});
    ASSERT_EQ(address.rfind("tcp://127.0.0.1:", 0), 0u) << address;
    settingsAddress(5);
    const Result found = cli({"--port", address, "discover"});
    ASSERT_TRUE(found.rc);
    EXPECT_EQ(*found.rc, 0) << found.err;
    EXPECT_EQ(found.out, "native 5\n");
    const Result poll = cli({"--port", address, "poll", "--csv", (dir / "log.csv").string()});
    ASSERT_TRUE(poll.rc);
    EXPECT_EQ(*poll.rc, 0) << poll.err;
    EXPECT_EQ(poll.out.find('?'), std::string::npos) << poll.out;
    const Result read = cli({"--port", address, "read-program", "-o", (dir / "prog.bin").string()});
    ASSERT_TRUE(read.rc);
    EXPECT_EQ(*read.rc, 0) << read.err;
    // A server that is not there: the port does not open, the reason names the host.
    const Result none = cli({"--port", "tcp://127.0.0.1:1", "state"});
    ASSERT_TRUE(none.rc);
    EXPECT_EQ(*none.rc, 2);
    EXPECT_NE(none.err.find("узел 127.0.0.1 отказал в соединении"), std::string::npos) << none.err;
}

// A real RFC 2217 server (ser2net) in front of mip-sim's pseudo-terminal: the
// line's settings go to the server, and the exchanges work through it.
TEST_F(CliPty, AnRfc2217ServerIsALine)
{
    const char* ser2net = "/usr/sbin/ser2net";
    if (::access(ser2net, X_OK) != 0)
        GTEST_SKIP() << "ser2net is not installed (Debian package ser2net): RFC 2217 not tried against a real server";
    const std::string pty = startSim({"--address", "5"});
    ASSERT_FALSE(pty.empty());
    // A free port for the server.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &len);
    const int port = ntohs(sa.sin_port);
    ::close(probe);
    std::ofstream(dir / "ser2net.yaml") << "connection: &k1\n"
                                           "  accepter: telnet(rfc2217),tcp,127.0.0.1,"
                                        << port << "\n  connector: serialdev," << pty << ",9600e82,local\n";
    Child server({ser2net, "-n", "-u", "-c", (dir / "ser2net.yaml").string(), "-P", (dir / "ser2net.pid").string()});
    ASSERT_TRUE(server.started());
    const std::string address = "rfc2217://127.0.0.1:" + std::to_string(port);
    Result state;
    for (int i = 0; i < 20; ++i) { // until the server listens
        state = cli({"--port", address, "--address", "5", "state"});
        if (state.rc && *state.rc != 2)
            break;
        std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_TRUE(state.rc);
    EXPECT_EQ(*state.rc, 0) << state.err;
    EXPECT_EQ(state.out, "129 Мип находится в режиме измерений.\n");
    const Result read = cli({"--port", address, "--address", "5", "read-program", "-o", (dir / "prog.bin").string()});
    ASSERT_TRUE(read.rc);
    EXPECT_EQ(*read.rc, 0) << read.err;
}

// An adapter that echoes what it sends (mip-sim --echo): the search, the
// program read and write and the address change work as on a plain line.
TEST_F(CliPty, AnEchoingAdapterIsAPlainLine)
{
    const std::string pty = startSim({"--address", "5", "--echo"});
    ASSERT_FALSE(pty.empty());
    const Result found = cli({"--port", pty, "discover"}); // the address cycle from 1
    ASSERT_TRUE(found.rc);
    EXPECT_EQ(found.out, "native 5\n") << found.err;
    const fs::path program = dir / "prog.bin";
    const Result read = cli({"--port", pty, "--address", "5", "read-program", "-o", program.string()});
    ASSERT_TRUE(read.rc);
    EXPECT_EQ(*read.rc, 0) << read.err;
    const Result write = cli({"--port", pty, "--address", "5", "write-program", program.string()});
    ASSERT_TRUE(write.rc);
    EXPECT_EQ(*write.rc, 0) << write.err;
    EXPECT_EQ(write.out, "129 Мип находится в режиме измерений.\n");
    const Result moved = cli({"--port", pty, "--address", "5", "set-address", "7"});
    ASSERT_TRUE(moved.rc);
    EXPECT_EQ(*moved.rc, 0) << moved.err;
    EXPECT_EQ(moved.out, "address 7\n");
    const Result there = cli({"--port", pty, "--address", "7", "state"});
    ASSERT_TRUE(there.rc);
    EXPECT_EQ(*there.rc, 0) << there.out;
}

// A USB adapter that holds bytes 40 ms (mip-sim --latency): the MODBUS poll's
// 17 ms interval cuts every answer, unless the port's latency says so.
TEST_F(CliPty, TheLatencySettingLetsAnAdapterThatHoldsBytesGiveEveryValue)
{
    const std::string pty = startSim({"--address", "7", "--modbus", "--latency", "40"});
    ASSERT_FALSE(pty.empty());
    const Result cut = cli({"--port", pty, "--address", "7", "--latency", "0", "poll", "--modbus"});
    ASSERT_TRUE(cut.rc);
    EXPECT_EQ(*cut.rc, 7) << cut.err;
    std::this_thread::sleep_for(milliseconds(500)); // the rest of that answer is still on its way
    // With room to spare: a busy machine (the sanitizers, tests in parallel)
    // delays the simulator's bursts too.
    const Result whole = cli({"--port", pty, "--address", "7", "--latency", "100", "poll", "--modbus"});
    ASSERT_TRUE(whole.rc);
    EXPECT_EQ(*whole.rc, 0) << whole.err;
    EXPECT_EQ(whole.out.find('?'), std::string::npos);
}

} // namespace
