// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic lines of real exchanges with the simulated converter: a state
// query and a working-channel poll, line by line, and nothing at all (and
// the same exchange on the line) while no one listens.
#include "Exchanges.h"
#include "SimLine.h"
#include "Traffic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korlin {
namespace {

// The tap reads time from the line's clock; the port and clock wrap the line and its clock so each
// exchange is reported to the tap, and s must stay declared first because the others are built
// from it.
struct Traced {
    explicit Traced(sim::ConverterConfig cfg) : s(std::move(cfg)), tap(s.line().clock()), port(s.line(), tap),
                                                clock(s.line().clock(), tap)
    {
    }
    void listen()
    {
        // Until a sink is set nothing is collected; each event keeps its structured form and its
        // formatted line side by side.
        tap.setSink([this](const TrafficEvent& e, const std::string& line) {
            events.push_back(e);
            lines.push_back(line);
        });
    }
    // Exchanges get the traced port and clock, so what they do passes through the tap.
    Link link() { return Link{port, clock, dialogs, state}; }
    std::vector<std::string> lineSteps()
    {
        // The simulated line's own record, kept whether or not anyone listens, is what the last
        // test compares.
        std::vector<std::string> out;
        for (const LineEvent& e : s.line().trace())
            out.push_back(e.step());
        return out;
    }

    sim::SimLine s;
    TrafficTap tap;
    TracedPort port;
    TracedClock clock;
    ScriptedDialogs dialogs;
    PortState state;
    std::vector<TrafficEvent> events;
    std::vector<std::string> lines;
};

TEST(Traffic, AStateQueryLineByLine)
{
    Traced t(sim::ConverterConfig::native(5).measuring());
    t.listen();
    Link l = t.link();
    RxBuffer rx{};
    const ReadOutcome r = stateQueryNative(l, 0xC5, rx);
    ASSERT_EQ(r.received, 1u);
    // The virtual clock's local time starts at 09:00:00.
    EXPECT_EQ(t.lines, (std::vector<std::string>{
                           "09:00:00.000  ..  очистка очередей: приём и передача",
                           "09:00:00.000  TX  C5 01",
                           "09:00:00.000  ..  пауза 100 мс",
                           "09:00:00.100  ..  пауза 100 мс",
                           "09:00:00.200  ..  пауза 100 мс",
                           "09:00:00.300  RX  81  [1 из 1 байт, 100 мс]",
                       }));
}

TEST(Traffic, AWorkingPollShowsTheWholeAnswerAndItsTimeOut)
{
    Traced t(sim::ConverterConfig::native(5).measuring());
    t.listen();
    Link l = t.link();
    RabBuffer rab{};
    const ReadOutcome r = nativeWorkingChannelPoll(l, 0xC5, rab, true);
    ASSERT_GT(r.received, 0u);
    ASSERT_LT(r.received, rab.size());

    // Each line starts with a 14-character time stamp, which the substr calls below skip.
    ASSERT_EQ(t.events.size(), 6u); // time-outs, purge, TX, pause, pause, RX (a read's start is silent)
    EXPECT_EQ(t.lines[0].substr(14), "..  тайм-ауты: интервал 500, чтение 200·n+0, запись 10·n+10 мс");
    EXPECT_EQ(t.lines[2].substr(14), "TX  C5 02");
    const TrafficEvent& rx = t.events.back();
    EXPECT_EQ(rx.kind, TrafficEvent::Kind::Read);
    EXPECT_EQ(rx.got, r.received);
    EXPECT_EQ(rx.requested, 900u);
    EXPECT_EQ(rx.bytes, std::vector<uint8_t>(rab.begin(), rab.begin() + r.received));
    // The bytes in hex, 32 to a line; the outcome after the last.
    const std::string& last = t.lines.back();
    // At 32 bytes a line the dump has one newline fewer than its lines, so 40 bytes would give one
    // newline.
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), long((r.received - 1) / 32));
    EXPECT_NE(last.find("[" + std::to_string(r.received) + " из 900 байт, тайм-аут, 1000 мс]"), std::string::npos)
        << last;
}

TEST(Traffic, NothingIsToldWhileNoOneListensAndTheLineSeesTheSame)
{
    std::vector<std::string> withTap, without;
    // The same exchange runs with and without a listener; equal line steps show that listening
    // changes nothing on the line.
    for (bool listening : {true, false}) {
        Traced t(sim::ConverterConfig::native(5).measuring());
        if (listening)
            t.listen();
        Link l = t.link();
        RxBuffer rx{};
        stateQueryNative(l, 0xC5, rx);
        EXPECT_EQ(t.events.empty(), !listening);
        (listening ? withTap : without) = t.lineSteps();
    }
    EXPECT_EQ(withTap, without);
}

TEST(Traffic, AReadNeverWaitedForIsToldWhenTheNextStarts)
{
    Traced t(sim::ConverterConfig::native(5).measuring());
    t.listen();
    uint8_t a[4]{}, b[4]{};
    const uint8_t query[] = {0xC5, 0x01};
    t.port.startWrite(query, 2);
    t.port.startRead(a, 4);
    t.clock.sleepMs(300);
    // The first read was never checked, so its event appears only now, settled without waiting
    // after 300 ms with the one answer byte it holds.
    t.port.startRead(b, 4); // the first read ends here with what it has
    const TrafficEvent* first = nullptr;
    for (const TrafficEvent& e : t.events)
        if (e.kind == TrafficEvent::Kind::Read && !first)
            first = &e;
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->completed);
    EXPECT_EQ(first->got, 1u);
    EXPECT_EQ(first->bytes, std::vector<uint8_t>{0x81});
    EXPECT_NE(t.lines.back().find("[1 из 4 байт, без ожидания, 300 мс]"), std::string::npos) << t.lines.back();
}

} // namespace
} // namespace korlin
