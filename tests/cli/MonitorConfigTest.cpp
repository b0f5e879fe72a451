// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's configuration: what a good file gives, and every refusal
// naming the file, the line and the key.
#include "CliFixture.h"

#include "MonitorConfig.h"

namespace korlin::cli::test {
namespace {

// Writes each test's text to mon.toml in the fixture's directory and hands it to
// loadMonitorConfig, so every case reads a real file and its refusals carry that file's path.
class MonitorConfigFile : public CliFixture {
protected:
    std::optional<MonitorConfig> load(const std::string& text, std::string& why)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read; each call truncates the file, so one test can load several
        // texts in turn.
        std::ofstream(dir / "mon.toml") << text;
        return loadMonitorConfig(dir / "mon.toml", why);
    }
};

TEST_F(MonitorConfigFile, AGoodFileGivesEveryLineAndUnit)
{
    // Named by a relative path in [mqtt], so the expected password below also shows that the
    // trailing newline is dropped and that the path is taken beside the configuration file.
    std::ofstream(dir / "secret") << "s3cret\n";
    std::string why;
    const auto c = load(R"([mqtt]
url = "mqtt://broker.plant:1884"
topic = "plant/korlin"
client_id = "bench-1"
username = "korlin"
password_file = "secret"
qos = 2

[csv]
dir = "logs"

[[line]]
name = "a"
port = "/dev/ttyUSB0"
latency = 20
echo = "on"

[[line.unit]]
address = 5

[[line.unit]]
address = 7
protocol = "modbus"
period = 2
pages = [1, 2]

[[line]]
name = "b-2"
port = "rfc2217://10.0.5.17:950"

[[line.unit]]
address = 5
period = 10.5
)",
                        why);
    // ASSERT rather than EXPECT, because every check below dereferences the result; on refusal the
    // reason is printed.
    ASSERT_TRUE(c) << why;
    ASSERT_TRUE(c->mqtt);
    EXPECT_EQ(c->mqtt->host, "broker.plant");
    EXPECT_EQ(c->mqtt->port, 1884);
    EXPECT_EQ(c->mqtt->topic, "plant/korlin");
    EXPECT_EQ(c->mqtt->clientId, "bench-1");
    EXPECT_EQ(c->mqtt->password, "s3cret");
    EXPECT_EQ(c->mqtt->qos, 2);
    // Like password_file, a relative csv dir is expected under the configuration file's directory.
    EXPECT_EQ(c->csvDir, dir / "logs");
    ASSERT_EQ(c->lines.size(), 2u);
    EXPECT_EQ(c->lines[0].options.latencyMs, 20u);
    EXPECT_EQ(c->lines[0].options.echo, EchoMode::On);
    ASSERT_EQ(c->lines[0].units.size(), 2u);
    // The first unit of line a sets neither period nor pages, so these are the defaults: 6 seconds
    // and page 1 only.
    EXPECT_EQ(c->lines[0].units[0].periodS, 6.0);
    EXPECT_EQ(c->lines[0].units[0].pages, std::vector<int>{1});
    EXPECT_TRUE(c->lines[0].units[1].modbus);
    EXPECT_EQ(c->lines[0].units[1].pages, (std::vector<int>{1, 2}));
    // A URL port is kept as written; only a plain name such as ttyUSB0 is refused as not an
    // absolute path.
    EXPECT_EQ(c->lines[1].port, "rfc2217://10.0.5.17:950");
    EXPECT_EQ(c->lines[1].units[0].periodS, 10.5);

    // Without [mqtt] the monitor only logs; the client id defaults to the host's.
    const auto bare = load("[[line]]\nname = \"a\"\nport = \"/dev/ttyS0\"\n[[line.unit]]\naddress = 1\n", why);
    ASSERT_TRUE(bare) << why;
    EXPECT_FALSE(bare->mqtt);
    // No [csv] section leaves csvDir empty, so no CSV files are written.
    EXPECT_FALSE(bare->csvDir);
}

// Each row is a text that must be refused, with a fragment the reason must contain.
TEST_F(MonitorConfigFile, WhatCannotBeUsedIsRefusedWithTheLineAndTheKey)
{
    const std::string unit = "[[line]]\nname = \"a\"\nport = \"/dev/ttyS0\"\n[[line.unit]]\naddress = 5\n";
    const struct {
        const char* what;
        std::string text;
        std::string says; // after "FILE:"
    } rows[] = {
        {"not TOML", "[[line]\n", "1: "},
        {"no line", "[csv]\ndir = \"x\"\n", "1: line: missing"},
        {"an unknown key", unit + "speed = 9600\n", "6: line \"a\".unit[0].speed: unknown key"},
        {"an unknown section", "[broker]\nurl = 1\n" + unit, "1: broker: unknown key"},
        {"a missing address", "[[line]]\nname = \"a\"\nport = \"/dev/ttyS0\"\n[[line.unit]]\nperiod = 2\n",
         "4: line \"a\".unit[0].address: missing"},
        {"an address out of range", "[[line]]\nname = \"a\"\nport = \"/dev/ttyS0\"\n[[line.unit]]\naddress = 40\n",
         "5: line \"a\".unit[0].address: must be 1..32"},
        {"a period too short", unit + "period = 1.5\n", "6: line \"a\".unit[0].period: must be 2..86400 seconds"},
        {"a wrong type", "[[line]]\nname = \"a\"\nport = 5\n[[line.unit]]\naddress = 5\n",
         "3: line \"a\".port: must be a string"},
        {"a port that is no device", "[[line]]\nname = \"a\"\nport = \"ttyUSB0\"\n[[line.unit]]\naddress = 5\n",
         "3: line \"a\".port: not an absolute path"},
        {"a bad name", "[[line]]\nname = \"line a\"\nport = \"/dev/ttyS0\"\n[[line.unit]]\naddress = 5\n",
         "2: line[0].name: must be letters, digits, _ and - only"},
        {"two lines of one name", unit + unit, "line.name: \"a\" names two lines"},
        {"an address twice on a line", unit + "[[line.unit]]\naddress = 5\n",
         "line \"a\".unit.address: address 5 is on this line twice"},
        {"pages", unit + "pages = [3]\n", "6: line \"a\".unit[0].pages: must be 1..2"},
        {"a broker without a host", "[mqtt]\nurl = \"http://x\"\n" + unit, "2: mqtt.url: must be mqtt://HOST"},
        {"qos", "[mqtt]\nurl = \"mqtt://x\"\nqos = 3\n" + unit, "3: mqtt.qos: must be 0..2"},
        {"a password file that is not there", "[mqtt]\nurl = \"mqtt://x\"\npassword_file = \"nope\"\n" + unit,
         "3: mqtt.password_file: "},
    };
    // why is declared fresh in each pass, so a reason left over from an earlier row cannot satisfy
    // a later one.
    for (const auto& r : rows) {
        std::string why;
        EXPECT_FALSE(load(r.text, why)) << r.what;
        const std::string prefix = (dir / "mon.toml").string() + ":";
        // rfind at position 0 tests for a prefix: every reason must begin with the file's full
        // path and a colon.
        EXPECT_EQ(why.rfind(prefix, 0), 0u) << r.what << ": " << why;
        // Only a substring is checked, so the rows for duplicate names and addresses, which give
        // no line number, still match.
        EXPECT_NE(why.find(r.says), std::string::npos) << r.what << ": " << why;
    }
}

// The command refuses such a file with exit status 2 before it opens a port.
TEST_F(MonitorConfigFile, TheCommandRefusesABadFileBeforeAnyPort)
{
    // A converter is present, so only the configuration check can keep the command from opening
    // the port.
    converter(sim::ConverterConfig::native(5));
    std::ofstream(dir / "bad.toml") << "[[line]]\nname = \"a\"\nport = \"/dev/ttyS0\"\n[[line.unit]]\naddress = 5\nperiod = 1\n";
    const RunResult r = run({"monitor", "bad.toml"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find((dir / "bad.toml").string() + ":6: line \"a\".unit[0].period: must be 2..86400 seconds"),
              std::string::npos)
        << r.err;
    // No port opened proves that the file is checked before any line is started.
    EXPECT_TRUE(ports.opened.empty());
}

// The example the package ships is a configuration the monitor takes.
TEST_F(MonitorConfigFile, TheShippedExampleIsGood)
{
    std::string why;
    // These expectations follow the contents of the shipped example, so changing that file means
    // changing these counts and paths.
    const auto c = loadMonitorConfig(KORLIN_SOURCE_DIR "/packaging/korlin-monitor.toml", why);
    ASSERT_TRUE(c) << why;
    ASSERT_EQ(c->lines.size(), 2u);
    EXPECT_EQ(c->lines[0].units.size(), 3u);
    EXPECT_EQ(c->lines[1].port, "tcp://10.1.2.30:4001");
    EXPECT_EQ(c->csvDir, std::filesystem::path("/var/lib/korlin/example"));
}

} // namespace
} // namespace korlin::cli::test
