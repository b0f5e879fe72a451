// SPDX-License-Identifier: GPL-3.0-or-later
// The model behind the simulated line, driven by the program's own exchanges.
#include <gtest/gtest.h>

#include "Exchanges.h"
#include "SimLine.h"
#include "UserDialogs.h"

using namespace korlin;
using namespace korlin::sim;

namespace {

// Bundles one simulated line with scripted dialogs and a port state; link is declared last because
// members start in declaration order and it is built from the three before it.
struct Rig {
    explicit Rig(ConverterConfig cfg) : s(std::move(cfg)) {}
    SimLine s;
    ScriptedDialogs dialogs;
    PortState state;
    Link link{s.line(), s.line().clock(), dialogs, state};
};

} // namespace

TEST(SimLine, StateAndAddressQueriesThroughTheExchanges)
{
    Rig r(ConverterConfig::native(5).waiting());
    configurePort(r.link);
    RxBuffer rx{};
    // The model is at address 5, so 0xC5 (0xC0 + 5) reaches it and one state byte comes back.
    EXPECT_EQ(stateQueryNative(r.link, 0xC5, rx).received, 1u);
    EXPECT_EQ(rx[0], 138);
    // The address query answers with the addressed byte itself.
    EXPECT_EQ(addressQuery(r.link, 0xC5, rx).received, 1u);
    EXPECT_EQ(rx[0], 0xC5);
    rx = {};
    // 0xC6 is address 6, where no model listens, so nothing is received; rx is cleared first so a
    // stale byte cannot pass.
    EXPECT_EQ(stateQueryNative(r.link, 0xC6, rx).received, 0u);
    // None of these exchanges may raise a user dialog.
    EXPECT_TRUE(r.dialogs.events.empty());
}

TEST(SimLine, AddressChangeAndClockSetting)
{
    Rig r(ConverterConfig::native(5));
    configurePort(r.link);
    RxBuffer rx{};
    // Moves the model from 0xC5 to 0xD0; later calls in this test must use 0xD0.
    newBusAddress(r.link, 0xC5, 0xD0, rx);
    EXPECT_EQ(rx[0], 0xD0);
    // 0xD0 − 0xC0 = 16.
    EXPECT_EQ(r.s.model().address(), 16);
    EXPECT_EQ(r.s.model().status(), 129);

    r.s.clock().setLocalTime({2009, 3, 4, 10, 20, 59});
    const int64_t before = r.s.clock().nowUs();
    clockSetting(r.link, 0xD0);
    // The record said 10:20:60, sent about 0.6 s after the PC clock was read.
    const DateTime t = r.s.model().clockAt(before + 1000000);
    // Second 60 has to roll over into minute 21.
    EXPECT_EQ(t, (DateTime{2009, 3, 4, 10, 21, 0}));
}

TEST(SimLine, ProgramReadWriteAndVerdict)
{
    Rig r(ConverterConfig::native(5));
    configurePort(r.link);
    auto prog = std::make_unique<ProgArray>();
    // The whole program array is read and compared with the model's built-in program.
    const auto outcome = programArrayRead(r.link, 0xC5, *prog);
    const auto expected = defaultProgram();
    ASSERT_EQ(outcome.received, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), prog->begin()));

    // Written back with one sub-array byte changed and the checksum kept: 133.
    (*prog)[200] ^= 1;
    // Only the first expected.size() bytes are sent back.
    programArrayWrite(r.link, 0xC5, *prog, int(expected.size()));
    RxBuffer rx{};
    stateQueryNative(r.link, 0xC5, rx);
    EXPECT_EQ(rx[0], 133);
    // Restored: accepted.
    (*prog)[200] ^= 1;
    programArrayWrite(r.link, 0xC5, *prog, int(expected.size()));
    stateQueryNative(r.link, 0xC5, rx);
    EXPECT_EQ(rx[0], 129);
}

TEST(SimLine, WorkingChannelPollCompletesInTime)
{
    Rig r(ConverterConfig::native(5).channel(12, 235));
    configurePort(r.link);
    auto rab = std::make_unique<RabBuffer>();
    // The final true asks the poll to wait for the whole answer.
    const auto o = nativeWorkingChannelPoll(r.link, 0xC5, *rab, true);
    EXPECT_TRUE(o.completed);
    EXPECT_EQ(o.received, 898u);
    // The configured pair (12, 235) appears at offsets 0 and 2 of the four-byte entry starting at
    // 10 + 4 * 11.
    EXPECT_EQ((*rab)[10 + 4 * 11], 12);
    EXPECT_EQ((*rab)[12 + 4 * 11], 235);

    // With slow bytes the read is still running at the check.
    r.s.model().config().faults.gapUs = 10000;
    EXPECT_FALSE(nativeWorkingChannelPoll(r.link, 0xC5, *rab, true).completed);
}

TEST(SimLine, ModbusStatusAndChannels)
{
    Rig r(ConverterConfig::modbus(5).channel(1, 4321));
    configurePort(r.link);
    // The Modbus timeouts are set before any Modbus exchange.
    setTimeouts(r.link, timeouts::Modbus);
    RxBuffer rx{};
    // Register 4002, count 1, at address 5; an RTU answer is address, function, byte count, two
    // data bytes and a two-byte CRC, 7 bytes, with the register's low byte at rx[4].
    EXPECT_EQ(modbusSearchPerAddress(r.link, bus::modbus::readRequest(5, 4002, 1), rx).received, 7u);
    EXPECT_EQ(rx[4], 129);
    auto rab = std::make_unique<RabBuffer>();
    // 108 registers give 3 + 216 + 2 = 221 bytes.
    const auto o = modbusWorkingChannelPoll(r.link, bus::modbus::readRequest(5, 1, 108), *rab, true);
    EXPECT_EQ(o.received, 221u);
    // Registers are big-endian, so the first one is bytes 3 and 4.
    EXPECT_EQ(((*rab)[3] << 8) | (*rab)[4], 4321);

    // A delayed answer misses the discovery read's 24 ms.
    r.s.model().config().faults.modbusDelayUs = 200000;
    rx = {};
    EXPECT_EQ(modbusSearchPerAddress(r.link, bus::modbus::readRequest(5, 4002, 1), rx).received, 0u);
}
