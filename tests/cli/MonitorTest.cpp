// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's lines on simulated buses, each line on a virtual clock of
// its own: what is published and logged, when the units are polled, a unit
// going offline and coming back.
#include "CliFixture.h"

#include "ConverterBus.h"
#include "Monitor.h"

#include <algorithm>
#include <mutex>
#include <regex>

namespace korlin::cli::test {
namespace {

using sim::ConverterConfig;

struct Message {
    std::string topic, payload;
    bool retain = false;
    int64_t atUs = 0; // on the clock given, if any
};

class RecordingPublisher final : public MonitorPublisher {
public:
    void publish(const std::string& subtopic, const std::string& payload, bool retain) override
    {
        std::lock_guard lock(m_);
        all.push_back({subtopic, payload, retain, clock ? clock->nowUs() : 0});
    }
    std::vector<Message> on(const std::string& topic) const
    {
        std::vector<Message> v;
        for (const Message& m : all)
            if (m.topic == topic)
                v.push_back(m);
        return v;
    }
    std::vector<Message> all;
    const Clock* clock = nullptr;

private:
    std::mutex m_;
};

// A line of units on a virtual clock of its own, run until endUs.
struct BusLine {
    BusLine(const std::vector<ConverterConfig>& units, int64_t endUs_) : bus(units), line(clock, &bus), endUs(endUs_)
    {
        ports.attach("bus", line);
    }
    MonitorLine env()
    {
        return {ports, line.clock(), [this] { return clock.nowUs() >= endUs; }};
    }
    // Virtual times of the writes that are exactly this frame.
    std::vector<int64_t> writeTimes(const std::string& frame) const
    {
        std::vector<int64_t> t;
        for (const auto& e : line.trace())
            if (e.kind == LineEvent::Write && e.step() == frame)
                t.push_back(e.atUs);
        return t;
    }

    VirtualClock clock;
    sim::ConverterBus bus;
    SimulatedLine line;
    SimulatedPortOpener ports;
    int64_t endUs;
};

UnitConfig unit(int address, double period, std::vector<int> pages = {1}, bool modbus = false)
{
    UnitConfig u;
    u.address = address;
    u.periodS = period;
    u.pages = std::move(pages);
    u.modbus = modbus;
    return u;
}

class MonitorRun : public CliFixture {
protected:
    MonitorRunFigures runLines(MonitorConfig& config, std::vector<BusLine*> buses)
    {
        for (size_t i = 0; i < config.lines.size(); ++i)
            config.lines[i].port = "bus";
        std::ostringstream out, err;
        CliEnv env(out, err, ports, idleClock);
        env.cwd = dir;
        env.settingsDir = dir;
        const auto figures = runMonitor(config, env, &published, [&](size_t i) { return buses.at(i)->env(); });
        log = err.str();
        return figures;
    }
    size_t logCount(const std::string& text) const
    {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    RecordingPublisher published;
    std::string log;
};

// The channels of a poll message as "N=value" and "N=state" texts.
std::map<int, std::string> channelsOf(const std::string& json)
{
    std::map<int, std::string> m;
    static const std::regex ch(R"rx("(\d+)": \{"(value|state)": ("[^"]*"|[-0-9.]+)(, "unit": "[^"]*")?\})rx");
    for (std::sregex_iterator it(json.begin(), json.end(), ch), end; it != end; ++it)
        m[std::stoi((*it)[1])] = (*it)[3];
    return m;
}

std::vector<int64_t> gaps(const std::vector<int64_t>& at)
{
    std::vector<int64_t> g;
    for (size_t i = 1; i < at.size(); ++i)
        g.push_back(at[i] - at[i - 1]);
    return g;
}

TEST_F(MonitorRun, UnitsOnTwoLinesArePublishedAndLogged)
{
    // Line a: a native unit and a MODBUS one; line b: a native unit's two pages.
    BusLine a({ConverterConfig::native(5).channel(1, 1000).channel(25, 235).word(30, 0x8001).state(25, 1),
               ConverterConfig::modbus(7).channel(3, 1234)},
              90'000'000);
    BusLine b({ConverterConfig::native(3).channel(110, 500)}, 90'000'000);
    MonitorConfig config;
    config.csvDir = dir / "logs";
    fs::create_directories(*config.csvDir);
    config.lines = {{"a", "", {}, {unit(5, 10), unit(7, 10, {1}, true)}}, {"b", "", {}, {unit(3, 20, {1, 2})}}};
    const auto figures = runLines(config, {&a, &b});

    // The line has time for both: after the start-up (the program read), each
    // unit is polled every 10 s to the millisecond, one after the other.
    const auto at5 = a.writeTimes("W C5 02"), at7 = a.writeTimes("W 07 03 00 01 00 6C 14 41");
    ASSERT_GE(at5.size(), 8u);
    ASSERT_GE(at7.size(), 8u);
    for (const auto& at : {at5, at7})
        for (const int64_t g : gaps(at))
            EXPECT_NEAR(double(g), 10e6, 2e3);
    const auto at3 = b.writeTimes("W C3 02"); // page 1, page 2, page 1, ...
    std::vector<int64_t> page1;
    for (size_t i = 0; i < at3.size(); i += 2)
        page1.push_back(at3[i]);
    for (const int64_t g : gaps(page1))
        EXPECT_NEAR(double(g), 20e6, 2e3);

    // Every poll that was not cut by the end published, pages apart.
    const auto polls5 = published.on("a/5/poll"), polls7 = published.on("a/7/poll"), polls3 = published.on("b/3/poll");
    EXPECT_GE(polls5.size() + 1, at5.size());
    EXPECT_GE(polls7.size() + 1, at7.size());
    EXPECT_GE(polls3.size() + 1, at3.size());
    EXPECT_EQ(size_t(figures.polls), polls5.size() + polls7.size() + polls3.size());
    EXPECT_NE(polls3[0].payload.find("\"page\": 1"), std::string::npos);
    EXPECT_NE(polls3[1].payload.find("\"page\": 2"), std::string::npos);

    // Each unit online once, retained; nobody offline.
    for (const char* u : {"a/5", "a/7", "b/3"}) {
        const auto st = published.on(std::string(u) + "/status");
        ASSERT_EQ(st.size(), 1u) << u;
        EXPECT_EQ(st[0].payload, "online");
        EXPECT_TRUE(st[0].retain);
    }

    // The values as the converter gives them, in the poll and on the channels.
    static const std::regex head(
        R"(\{"time": "2026-12-11T09:00:0\d\.\d{3}[+-]\d\d:\d\d", "page": 1, "trusted": true, "channels": \{.*\}\})");
    EXPECT_TRUE(std::regex_match(polls5[0].payload, head)) << polls5[0].payload;
    for (const Message& m : polls5) {
        const auto chs = channelsOf(m.payload);
        ASSERT_EQ(chs.size(), 108u) << m.payload;
        EXPECT_EQ(chs.at(1), "1");
        EXPECT_EQ(chs.at(25), "23.5");
        EXPECT_EQ(chs.at(30), "\"НДАТ\"");
    }
    EXPECT_NE(polls5[0].payload.find(R"("1": {"value": 1, "unit": "mA"})"), std::string::npos);
    EXPECT_EQ(channelsOf(polls7[0].payload).at(3), "1234");
    EXPECT_EQ(channelsOf(polls3[1].payload).at(110), "0.5");
    const auto ch1 = published.on("a/5/ch/1");
    ASSERT_EQ(ch1.size(), polls5.size());
    EXPECT_EQ(ch1.back().payload, "1");
    EXPECT_TRUE(ch1.back().retain);
    EXPECT_TRUE(published.on("a/5/ch/30").empty()); // a state has no number

    // One CSV file per unit and day, a row per poll under one header, each
    // with its message's time.
    const auto rows = lines(readText(dir / "logs" / "a-5-2026-12-11.csv"));
    ASSERT_EQ(rows.size(), polls5.size() + 1);
    EXPECT_EQ(rows[0].rfind("time,1 (mA),", 0), 0u) << rows[0];
    for (size_t i = 0; i < polls5.size(); ++i)
        EXPECT_EQ(rows[i + 1].substr(0, 20), polls5[i].payload.substr(10, 19) + ",") << i;
    EXPECT_EQ(lines(readText(dir / "logs" / "b-3-2026-12-11.csv")).size(), polls3.size() + 1);
    EXPECT_EQ(lines(readText(dir / "logs" / "a-7-2026-12-11.csv")).size(), polls7.size() + 1);

    EXPECT_EQ(logCount(" online"), 3u) << log;
    EXPECT_EQ(logCount("slip"), 0u) << log;
}

TEST_F(MonitorRun, AUnitThatFallsSilentGoesOfflineAfterThreePollsAndComesBack)
{
    BusLine a({ConverterConfig::native(5).channel(1, 1000), ConverterConfig::native(9)}, 120'000'000);
    published.clock = &a.clock;
    // Unit 5 stops answering between 30 s and 70 s.
    a.clock.onSleep = [&](int64_t) {
        const int64_t t = a.clock.nowUs();
        a.bus.unit(0).config().faults.silent = t >= 30'000'000 && t < 70'000'000;
    };
    MonitorConfig config;
    config.lines = {{"a", "", {}, {unit(5, 8), unit(9, 8)}}};
    runLines(config, {&a});

    const auto st = published.on("a/5/status");
    ASSERT_EQ(st.size(), 3u) << log;
    EXPECT_EQ(st[0].payload, "online");
    EXPECT_EQ(st[1].payload, "offline");
    EXPECT_EQ(st[2].payload, "online");
    EXPECT_EQ(published.on("a/9/status").size(), 1u) << log;

    // Offline after the third poll in a row without an answer.  An
    // unanswered poll is published untrusted and without channels, and the
    // unit is polled on at its period meanwhile.
    const auto polls = a.writeTimes("W C5 02");
    const auto messages = published.on("a/5/poll");
    int64_t lastTrusted = 0;
    size_t trusted = 0;
    for (const Message& m : messages) {
        const bool t = m.payload.find("\"trusted\": true") != std::string::npos;
        trusted += t;
        if (t && m.atUs < st[1].atUs)
            lastTrusted = m.atUs;
        if (!t) {
            EXPECT_NE(m.payload.find("\"channels\": {}}"), std::string::npos) << m.payload;
        }
    }
    EXPECT_GE(messages.size() + 1, polls.size()); // the last poll may be cut by the end
    EXPECT_LE(messages.size(), polls.size());
    const auto silent = std::count_if(polls.begin(), polls.end(), [&](int64_t t) {
        return t > lastTrusted && t < st[1].atUs;
    });
    EXPECT_EQ(silent, 3);
    std::vector<int64_t> whileOff;
    std::copy_if(polls.begin(), polls.end(), std::back_inserter(whileOff),
                 [&](int64_t t) { return t > st[1].atUs - 9'000'000 && t < st[2].atUs; });
    ASSERT_GE(whileOff.size(), 3u);
    for (const int64_t g : gaps(whileOff))
        EXPECT_NEAR(double(g), 8e6, 2e3);
    EXPECT_EQ(published.on("a/5/ch/1").size(), trusted);

    // The program (sensor classes) read at the start and after coming back.
    const auto reads = a.writeTimes("W C5 1D");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_LT(reads[0], st[0].atUs);
    EXPECT_GT(reads[1], 70'000'000);
    EXPECT_LT(reads[1], st[2].atUs);
    EXPECT_EQ(a.writeTimes("W C9 1D").size(), 1u);
    EXPECT_EQ(logCount("unit a/5 offline: no trusted answer in 3 polls"), 1u) << log;
}

TEST_F(MonitorRun, ALineWithoutTimeForThePeriodsSaysSoOncePerUnit)
{
    // Three native units cannot each be polled every 4 s: a poll takes 2 s.
    BusLine a({ConverterConfig::native(1), ConverterConfig::native(2), ConverterConfig::native(3)}, 150'000'000);
    MonitorConfig config;
    config.lines = {{"a", "", {}, {unit(1, 4), unit(2, 4), unit(3, 4)}}};
    runLines(config, {&a});

    EXPECT_EQ(logCount("the polls slip"), 3u) << log;
    static const std::regex slip(
        R"(unit a/2: the line has no time for a period of 4\.0 s; the polls slip \(every (\d+\.\d) s\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, slip)) << log;
    // The units take turns: each polled as often as the line allows, the
    // period told as achieved.
    const auto at = a.writeTimes("W C2 02");
    ASSERT_GE(at.size(), 5u);
    const double every = double(at.back() - at[at.size() - 4]) / 3e6;
    EXPECT_NEAR(std::stod(m[1]), every, 0.1);
    EXPECT_NEAR(every, 6.0, 0.1);
    for (const char* f : {"W C1 02", "W C3 02"})
        EXPECT_NEAR(double(a.writeTimes(f).size()), double(at.size()), 1.0) << f;
}

TEST_F(MonitorRun, ALostPortIsWaitedForAndTheUnitsPolledAgain)
{
    BusLine a({ConverterConfig::native(5).channel(1, 1000), ConverterConfig::modbus(7)}, 80'000'000);
    published.clock = &a.clock;
    a.line.vanish("the adapter was unplugged", 20'000'000);
    bool back = false;
    a.clock.onSleep = [&](int64_t) {
        if (!back && a.clock.nowUs() >= 40'000'000) {
            back = true;
            a.line.comeBack();
        }
    };
    MonitorConfig config;
    config.lines = {{"a", "", {}, {unit(5, 6), unit(7, 3, {1}, true)}}};
    runLines(config, {&a});

    EXPECT_NE(log.find("Waiting for it to come back."), std::string::npos) << log;
    EXPECT_NE(log.find(" is back"), std::string::npos) << log;
    // Polled before, not while it was gone, and again after.
    for (const char* topic : {"a/5/poll", "a/7/poll"}) {
        size_t before = 0, during = 0, after = 0;
        for (const Message& m : published.on(topic)) {
            if (m.payload.find("\"trusted\": true") == std::string::npos)
                continue;
            (m.atUs < 20'000'000 ? before : m.atUs < 40'000'000 ? during : after)++;
        }
        EXPECT_GT(before, 0u) << topic;
        EXPECT_EQ(during, 0u) << topic;
        EXPECT_GE(after, 4u) << topic;
    }
}

// The time-outs in force when each request of this frame was written.
std::vector<std::string> timeoutsAtWrites(const SimulatedLine& line, const std::string& frame)
{
    std::vector<std::string> v;
    std::string last;
    for (const auto& e : line.trace()) {
        if (e.kind == LineEvent::SetTimeouts)
            last = e.step();
        else if (e.kind == LineEvent::Write && e.step() == frame)
            v.push_back(last);
    }
    return v;
}

TEST_F(MonitorRun, UnitsOfBothProtocolsShareALineAsIfEachWereAlone)
{
    // The MODBUS unit's answer stops for 60 ms after 100 bytes: its poll ends
    // with the first part (17 ms between bytes at the most), and the rest
    // is still coming when the native unit is asked.
    ConverterConfig cut = ConverterConfig::modbus(7);
    cut.faults.pauseAfter = 100;
    cut.faults.pauseUs = 60'000;
    BusLine a({ConverterConfig::native(5).channel(1, 1000), cut}, 60'000'000);
    MonitorConfig config;
    config.lines = {{"a", "", {}, {unit(5, 5), unit(7, 5, {1}, true)}}};
    runLines(config, {&a});

    // The native unit's answers stay whole: the rest of the cut one is let
    // pass before its request goes out.
    const auto polls5 = published.on("a/5/poll");
    ASSERT_GE(polls5.size(), 8u);
    for (const Message& m : polls5)
        EXPECT_NE(m.payload.find("\"trusted\": true"), std::string::npos) << m.payload;
    EXPECT_EQ(published.on("a/5/status").size(), 1u) << log;
    for (const Message& m : published.on("a/7/poll"))
        EXPECT_NE(m.payload.find("\"trusted\": false"), std::string::npos);

    // Each request under its own protocol's time-outs.
    for (const auto& t : timeoutsAtWrites(a.line, "W C5 02"))
        EXPECT_EQ(t, "T 500/200/0/10/10");
    for (const auto& t : timeoutsAtWrites(a.line, "W 07 03 00 01 00 6C 14 41"))
        EXPECT_EQ(t, "T 17/2/10/5/10");
}

} // namespace
} // namespace korlin::cli::test
