// SPDX-License-Identifier: GPL-3.0-or-later
// korlin-cli scan in-process, against several units on one simulated line.
#include "CliFixture.h"

#include "ConverterBus.h"

namespace korlin::cli::test {
namespace {

// The fixture puts a chosen set of simulated units behind "COM1", runs scan in-process and counts
// the frames sent from the line's trace.
class CliScan : public CliFixture {
protected:
    // The units on the line behind "COM1" (none: a silent line).
    void units(const std::vector<sim::ConverterConfig>& u)
    {
        // The line holds a raw pointer to the bus, so the old line goes while the old bus still
        // exists, and only then is the bus replaced.
        line.reset(); // before the units it talks to
        bus = std::make_unique<sim::ConverterBus>(u);
        // An empty unit list gives the line no bus at all, so nothing ever answers.
        line = std::make_unique<SimulatedLine>(clock, u.empty() ? nullptr : bus.get());
        ports.attach("COM1", *line);
    }
    // Stdout and stderr are captured in string streams. errIsTerminal decides whether progress is
    // drawn, stopRequested is the fixture's stop predicate, and armStop counts each time the
    // command arms its Ctrl+C handling.
    RunResult scan(bool terminal, std::vector<std::string> args = {"scan"})
    {
        std::ostringstream out, err;
        CliEnv env(out, err, ports, line->clock());
        env.cwd = dir;
        env.settingsDir = dir;
        env.errIsTerminal = terminal;
        env.stopRequested = stop;
        env.armStop = [this] { ++armed; };
        RunResult r;
        r.rc = runCli(args, env);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    // Each Write event in the trace is one query frame sent on the line.
    size_t queries() const
    {
        size_t n = 0;
        for (const LineEvent& e : line->trace())
            n += e.kind == LineEvent::Write;
        return n;
    }

    VirtualClock clock;
    std::unique_ptr<sim::ConverterBus> bus;
    std::unique_ptr<SimulatedLine> line;
    int armed = 0;
};

// There are two native units at 5 and 9 and a modbus unit at 7. Unit 9 reports status 133 rather
// than measuring.
const std::vector<sim::ConverterConfig> kThree{sim::ConverterConfig::native(5).measuring(),
                                               sim::ConverterConfig::native(9).withStatus(133),
                                               sim::ConverterConfig::modbus(7).measuring()};

TEST_F(CliScan, PrintsEveryUnitAndShowsProgressOnlyOnATerminal)
{
    // The same scan runs once with stderr as a plain stream and once as a terminal.
    for (const bool terminal : {false, true}) {
        units(kThree);
        const RunResult r = scan(terminal);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out, "native 5 129 Мип находится в режиме измерений.\n"
                         "native 9 133 Ожидание повтора ввода программы, не совпадение контрольной суммы.\n"
                         "modbus 7 129 Мип находится в режиме измерений.\n");
        // 64 queries, 5 and 9 asked once more to confirm them; no mode
        // command for the unit with a warning.
        EXPECT_EQ(queries(), 66u);
        if (!terminal) {
            EXPECT_EQ(r.err, "");
            continue;
        }
        // Each progress line starts with "\r\033[K" (return, then erase to the line's end) and
        // overwrites the one before, so stderr never gets a newline.
        EXPECT_NE(r.err.find("\r\033[Kscan: native 1/32, found 0"), std::string::npos);
        // By native address 10, units 5 and 9 have both been found.
        EXPECT_NE(r.err.find("scan: native 10/32, found 2"), std::string::npos);
        EXPECT_NE(r.err.find("scan: modbus 32/32, found 3"), std::string::npos);
        EXPECT_TRUE(r.err.ends_with("\r\033[K")) << "the progress line is wiped at the end";
        EXPECT_EQ(r.err.find('\n'), std::string::npos) << r.err;
    }
    // Each of the two scans armed the stop handling once.
    EXPECT_EQ(armed, 2);
}

TEST_F(CliScan, NothingOnTheLineIsExitThree)
{
    // With no units, 32 native and 32 modbus queries go out unanswered. The scan ends with
    // ExitNotFound and a silent stderr off a terminal.
    units({});
    const RunResult r = scan(false);
    EXPECT_EQ(r.rc, ExitNotFound);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(queries(), 64u);
}

// Ctrl+C between queries: what was found so far, a line saying so on
// standard error, and no query after it.
TEST_F(CliScan, AStopEndsTheScanWithWhatItFound)
{
    const struct {
        size_t stopAfter; // frames
        int asked;        // addresses (5 and 9 are each asked twice)
        int rc;
        const char* out;
    } cases[] = {
        {3, 3, ExitNotFound, ""},
        {12, 10, ExitOk, "native 5 129 Мип находится в режиме измерений.\n"
                         "native 9 133 Ожидание повтора ввода программы, не совпадение контрольной суммы.\n"},
    };
    // The stop predicate turns true once stopAfter frames are in the trace. Since it is polled
    // between queries, exactly that many frames go out. For example, 12 frames are addresses 1..10
    // plus the second queries to 5 and 9, so 10 addresses were asked.
    for (const auto& c : cases) {
        units(kThree);
        stop = [&] { return queries() >= c.stopAfter; };
        const RunResult r = scan(false);
        EXPECT_EQ(r.rc, c.rc) << c.stopAfter;
        EXPECT_EQ(r.out, c.out) << c.stopAfter;
        EXPECT_EQ(queries(), c.stopAfter);
        // The message counts addresses asked, not frames.
        EXPECT_NE(r.err.find("scan interrupted after " + std::to_string(c.asked) + " of 64 queries"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(CliScan, APortLostMidScanIsExitTwoAndArgumentsAreRefused)
{
    units(kThree);
    // The port disappears with the given message while the scan runs. The scan ends with
    // ExitUsage, lists nothing and reports the lost port.
    line->vanish("устройство отключено", 3'000'000);
    const RunResult lost = scan(false);
    EXPECT_EQ(lost.rc, ExitUsage);
    EXPECT_EQ(lost.out, "") << "a scan cut short by a lost port lists nothing";
    EXPECT_NE(lost.err.find("потерян"), std::string::npos) << lost.err;

    units(kThree);
    // An argument is refused before any frame is sent, so the trace has no writes.
    const RunResult extra = scan(false, {"scan", "5"});
    EXPECT_EQ(extra.rc, ExitUsage);
    EXPECT_NE(extra.err.find("scan takes no arguments"), std::string::npos) << extra.err;
    EXPECT_EQ(queries(), 0u);
}

} // namespace
} // namespace korlin::cli::test
