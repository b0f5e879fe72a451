// SPDX-License-Identifier: GPL-3.0-or-later
// korlin-cli monitor end to end: mip-sim on pseudo-terminals, a real
// Mosquitto broker on a free loopback port, and a subscriber of our own.
// Skipped when mosquitto is not installed (tools/setup-deps installs it).
#include "ChildProcess.h"
#include "FaultRelay.h"

#include <gtest/gtest.h>

#include <mosquitto.h>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korlin::testing::Child;
using korlin::testing::SteadyClock;
using std::chrono::milliseconds;

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";

int freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(probe);
    return ntohs(sa.sin_port);
}

bool portListens(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(s);
    return ok;
}

// Waits until done() or the time is up; done()'s last answer.
bool waitFor(const std::function<bool()>& done, milliseconds limit)
{
    const auto end = SteadyClock::now() + limit;
    while (SteadyClock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return done();
}

struct Received {
    std::string topic, payload;
    bool retained = false;
};

// A subscriber to korlin/# with a persistent session (QoS 1): what the
// broker keeps for it while it is away comes when it is back.
class Subscriber {
public:
    explicit Subscriber(int port)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new("korlin-test-subscriber", false, this);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void*, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "korlin/#", 1);
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->m_);
            s->all_.push_back({msg->topic, std::string(static_cast<const char*>(msg->payload), size_t(msg->payloadlen)),
                               msg->retain});
        });
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        mosquitto_connect_async(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
        mosquitto_lib_cleanup();
    }
    std::vector<Received> on(const std::string& topic) const
    {
        std::lock_guard lock(m_);
        std::vector<Received> v;
        for (const Received& r : all_)
            if (r.topic == topic)
                v.push_back(r);
        return v;
    }

private:
    mosquitto* mosq_ = nullptr;
    mutable std::mutex m_;
    std::vector<Received> all_;
};

std::vector<std::string> fileLines(const fs::path& p)
{
    std::ifstream in(p);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

// The value of channel ch in a poll message, or "" when absent.
std::string channelValue(const std::string& json, int ch)
{
    const std::regex re("\"" + std::to_string(ch) + R"(": \{"value": ([-0-9.]+))");
    std::smatch m;
    return std::regex_search(json, m, re) ? std::string(m[1]) : std::string();
}

bool isTrusted(const Received& r) { return r.payload.find("\"trusted\": true") != std::string::npos; }

// The first trusted poll message of a list (empty when there is none).
std::string firstTrusted(const std::vector<Received>& polls)
{
    for (const Received& r : polls)
        if (isTrusted(r))
            return r.payload;
    return {};
}

class MonitorBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(kMosquitto, X_OK) != 0)
            GTEST_SKIP() << "mosquitto is not installed (Debian package mosquitto): the monitor not tried against a "
                            "real broker";
        std::string tmpl = (fs::temp_directory_path() / "korlin-monitor-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
        brokerPort = freeLoopbackPort();
        std::ofstream(dir / "mosquitto.conf") << "listener " << brokerPort << " 127.0.0.1\n"
                                              << "allow_anonymous true\npersistence true\npersistence_location "
                                              << dir.string() << "/\n";
        startBroker();
    }
    void TearDown() override
    {
        monitor.reset();
        broker.reset();
        sims.clear();
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }

    void startBroker()
    {
        broker = std::make_unique<Child>(std::vector<std::string>{kMosquitto, "-c", (dir / "mosquitto.conf").string()});
        ASSERT_TRUE(broker->started());
        ASSERT_TRUE(waitFor([&] { return portListens(brokerPort); }, milliseconds(5000))) << "the broker did not start";
    }
    void stopBroker()
    {
        broker->signal(SIGTERM);
        ASSERT_TRUE(broker->wait(milliseconds(5000)));
        broker.reset();
    }

    // mip-sim with these flags and every channel at a fixed value; its device.
    std::string startSim(std::vector<std::string> flags)
    {
        std::ofstream cfg(dir / "fixed.conf");
        for (int ch = 1; ch <= 216; ++ch)
            cfg << "channel." << ch << " = " << (ch == 25 ? 235 : 1000 + ch) << "\n";
        cfg.close();
        flags.insert(flags.begin(), {MIP_SIM_PATH, "--config", (dir / "fixed.conf").string()});
        sims.push_back(std::make_unique<Child>(flags));
        return sims.back()->firstLine(milliseconds(5000));
    }

    void startMonitor(const std::string& lines)
    {
        std::ofstream(dir / "monitor.toml") << "[mqtt]\nurl = \"mqtt://127.0.0.1:" << brokerPort
                                            << "\"\nclient_id = \"e2e\"\n\n[csv]\ndir = \"logs\"\n\n"
                                            << lines;
        monitor = std::make_unique<Child>(
            std::vector<std::string>{KORLIN_CLI_PATH, "monitor", (dir / "monitor.toml").string()},
            std::vector<std::string>{"KORLIN_WINDIR=" + dir.string()});
        ASSERT_TRUE(monitor->started());
    }
    // Ends the monitor as systemd does; it must end at once, cleanly.
    void stopMonitor()
    {
        monitor->signal(SIGTERM);
        const auto rc = monitor->wait(milliseconds(1000));
        ASSERT_TRUE(rc) << "the monitor did not end within 1 s of SIGTERM";
        EXPECT_EQ(*rc, 0) << monitor->err;
    }
    // The CSV file of a unit today (there is one, the test runs within a day
    // or two).
    std::vector<std::string> csvRows(const std::string& unit)
    {
        std::vector<std::string> rows;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / "logs", ec))
            if (e.path().filename().string().rfind(unit + "-", 0) == 0) {
                auto l = fileLines(e.path());
                if (!l.empty())
                    rows.insert(rows.end(), l.begin() + 1, l.end());
            }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    fs::path dir;
    int brokerPort = 0;
    std::unique_ptr<Child> broker;
    std::vector<std::unique_ptr<Child>> sims;
    std::unique_ptr<Child> monitor;
};

// Several units on one line and a unit on a second one: what the broker
// gets is what the converters measure; a unit switched off goes offline
// after three polls and comes back online.
TEST_F(MonitorBroker, UnitsOnTwoLinesAreMeasuredAndAUnitSwitchedOffGoesOfflineAndBack)
{
    const std::string a = startSim({"--unit", "5:native", "--unit", "7:modbus"});
    const std::string b = startSim({"--unit", "3:modbus"});
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    korlin::testing::FaultRelay relay(b, {});
    ASSERT_TRUE(relay.ok());
    Subscriber sub(brokerPort);
    // A little latency widens the MODBUS answer's 17 ms between bytes: the
    // simulator on a busy machine may pause that long.
    startMonitor("[[line]]\nname = \"a\"\nport = \"" + a + "\"\nlatency = 30\n"
                 "[[line.unit]]\naddress = 5\nperiod = 4\n"
                 "[[line.unit]]\naddress = 7\nprotocol = \"modbus\"\nperiod = 2\n\n"
                 "[[line]]\nname = \"b\"\nport = \"" + relay.path() + "\"\nlatency = 30\n"
                 "[[line.unit]]\naddress = 3\nprotocol = \"modbus\"\nperiod = 2\n");

    ASSERT_TRUE(waitFor(
        [&] {
            // A first poll may go unanswered on a busy machine: the status
            // comes with the first trusted one.
            for (const char* u : {"a/5", "a/7", "b/3"})
                if (sub.on(std::string("korlin/") + u + "/status").empty() ||
                    sub.on(std::string("korlin/") + u + "/poll").empty())
                    return false;
            return true;
        },
        milliseconds(15000)))
        << monitor->err;
    EXPECT_EQ(sub.on("korlin/monitor/e2e/status").front().payload, "online");
    for (const char* u : {"a/5", "a/7", "b/3"}) {
        const auto st = sub.on(std::string("korlin/") + u + "/status");
        ASSERT_FALSE(st.empty()) << u;
        EXPECT_EQ(st.front().payload, "online");
    }
    // The native unit: 1.001 mA on channel 1, 23.5 °C on 25 (its program's
    // sensor types); the MODBUS units: the registers as they are.
    const auto p5 = firstTrusted(sub.on("korlin/a/5/poll"));
    EXPECT_EQ(channelValue(p5, 1), "1.001") << p5;
    EXPECT_NE(p5.find(R"("25": {"value": 23.5, "unit": "C"})"), std::string::npos) << p5;
    EXPECT_EQ(channelValue(firstTrusted(sub.on("korlin/a/7/poll")), 1), "1001");
    EXPECT_EQ(channelValue(firstTrusted(sub.on("korlin/b/3/poll")), 108), "1108");
    const auto ch = sub.on("korlin/b/3/ch/2");
    ASSERT_FALSE(ch.empty());
    EXPECT_EQ(ch.back().payload, "1002");

    // Switched off: offline after three polls without an answer, published
    // untrusted and without channels; on again: online.
    relay.silenced = true;
    ASSERT_TRUE(waitFor([&] { return sub.on("korlin/b/3/status").size() >= 2; }, milliseconds(10000))) << monitor->err;
    EXPECT_EQ(sub.on("korlin/b/3/status")[1].payload, "offline");
    const auto polls = sub.on("korlin/b/3/poll");
    size_t untrustedAtEnd = 0;
    for (auto it = polls.rbegin(); it != polls.rend() && !isTrusted(*it); ++it)
        ++untrustedAtEnd;
    EXPECT_EQ(untrustedAtEnd, 3u);
    relay.silenced = false;
    ASSERT_TRUE(waitFor([&] { return sub.on("korlin/b/3/status").size() >= 3; }, milliseconds(6000))) << monitor->err;
    EXPECT_EQ(sub.on("korlin/b/3/status")[2].payload, "online");
    EXPECT_EQ(sub.on("korlin/a/7/status").size(), 1u) << "the other line is not touched";

    stopMonitor();
    EXPECT_NE(monitor->err.find("unit b/3 offline: no trusted answer in 3 polls"), std::string::npos) << monitor->err;
    ASSERT_TRUE(waitFor([&] { return sub.on("korlin/monitor/e2e/status").back().payload == "offline"; },
                        milliseconds(2000)));
}

// The broker stopped for 20 s and started again: the polls go on meanwhile,
// and every one of them reaches the subscriber, in order (QoS 1, persistent
// sessions on both sides, the broker keeping them on disk).
TEST_F(MonitorBroker, NoPollMessageIsLostWhileTheBrokerIsDown)
{
    const std::string a = startSim({"--unit", "7:modbus", "--unit", "8:modbus"});
    ASSERT_FALSE(a.empty());
    auto sub = std::make_unique<Subscriber>(brokerPort);
    startMonitor("[[line]]\nname = \"a\"\nport = \"" + a + "\"\nlatency = 30\n"
                 "[[line.unit]]\naddress = 7\nprotocol = \"modbus\"\nperiod = 2\n"
                 "[[line.unit]]\naddress = 8\nprotocol = \"modbus\"\nperiod = 2\n");
    ASSERT_TRUE(waitFor([&] { return !sub->on("korlin/a/8/poll").empty(); }, milliseconds(5000))) << monitor->err;

    stopBroker();
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const size_t polledWhileDown = csvRows("a-7").size();
    startBroker();
    // Delivered after the monitor and the subscriber are back (each retries
    // within a few seconds).
    ASSERT_TRUE(waitFor([&] { return sub->on("korlin/a/7/poll").size() >= polledWhileDown; }, milliseconds(8000)))
        << sub->on("korlin/a/7/poll").size() << " of " << polledWhileDown << "\n"
        << monitor->err;
    stopMonitor();
    EXPECT_NE(monitor->err.find("MQTT: connected"), std::string::npos) << monitor->err;

    for (const char* unit : {"7", "8"}) {
        SCOPED_TRACE(unit);
        // Every poll has its CSV row: each row's time is a message's, in
        // order (a message the broker had not confirmed may come twice).
        const auto rows = csvRows(std::string("a-") + unit);
        auto got = sub->on(std::string("korlin/a/") + unit + "/poll");
        ASSERT_GE(rows.size(), 10u);
        std::vector<std::string> times;
        for (const Received& r : got) {
            const std::string t = r.payload.substr(10, 19); // {"time": "2026-12-13T04:41:59
            if (times.empty() || times.back() != t)
                times.push_back(t);
        }
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        std::vector<std::string> rowTimes;
        for (const std::string& r : rows)
            rowTimes.push_back(r.substr(0, 19));
        rowTimes.erase(std::unique(rowTimes.begin(), rowTimes.end()), rowTimes.end());
        EXPECT_EQ(times, rowTimes);
    }
}

} // namespace
