// SPDX-License-Identifier: GPL-3.0-or-later
// Several units on one simulated line, driven by the program's own exchanges:
// each answers and obeys only what is addressed to it.
#include <gtest/gtest.h>

#include "ConverterBus.h"
#include "Exchanges.h"
#include "SimulatedLine.h"
#include "UserDialogs.h"

using namespace korlin;
using namespace korlin::sim;

namespace {

struct Rig {
    explicit Rig(const std::vector<ConverterConfig>& units) : bus(units), line(clock, &bus) { configurePort(link); }
    ConverterBus bus;
    VirtualClock clock;
    SimulatedLine line;
    ScriptedDialogs dialogs;
    PortState state;
    Link link{line, line.clock(), dialogs, state};
    RxBuffer rx{};

    // The units brought up to the line's time (the line runs them only
    // within its own calls).
    void settle() { line.queued(); }
    // The status byte a native state query gets, or nothing.
    std::optional<int> native(int address)
    {
        rx = {};
        const ReadOutcome r = stateQueryNative(link, bus::addressByte(address), rx);
        return r.received == 1 ? std::optional<int>(rx[0]) : std::nullopt;
    }
    // The whole answer to the MODBUS status request.
    std::vector<uint8_t> modbus(int slave)
    {
        rx = {};
        const auto req = bus::modbus::readRequest(uint8_t(slave), 4002, 1);
        const ReadOutcome r = modbusSearchPerAddress(link, req, rx);
        return std::vector<uint8_t>(rx.begin(), rx.begin() + r.received);
    }
};

// Native 5 and 9, MODBUS 7, and a MODBUS unit that shares address 9 with a
// native one (different protocols do not collide).
std::vector<ConverterConfig> fourUnits()
{
    return {ConverterConfig::native(5).measuring(), ConverterConfig::native(9).withStatus(133),
            ConverterConfig::modbus(7).measuring(), ConverterConfig::modbus(9).waiting()};
}

} // namespace

TEST(SimBus, EachUnitAnswersOnlyItsOwnAddressInItsOwnProtocol)
{
    Rig r(fourUnits());
    for (int a = 1; a <= 32; ++a) {
        const auto s = r.native(a);
        if (a == 5)
            EXPECT_EQ(s, 129);
        else if (a == 9)
            EXPECT_EQ(s, 133);
        else
            EXPECT_FALSE(s) << "native " << a << " answered " << *s;

        const auto m = r.modbus(a);
        if (a == 7 || a == 9) {
            ASSERT_EQ(m.size(), 7u) << "slave " << a;
            EXPECT_EQ(bus::modbus::statusAnswer(m.data(), m.size(), uint8_t(a)), a == 7 ? 129 : 138);
        } else {
            EXPECT_TRUE(m.empty()) << "slave " << a;
        }
    }
    r.rx = {};
    EXPECT_EQ(addressQuery(r.link, 0xC9, r.rx).received, 1u);
    EXPECT_EQ(r.rx[0], 0xC9);
    EXPECT_TRUE(r.dialogs.events.empty());
}

TEST(SimBus, CommandsAndDataBlocksReachOnlyTheUnitAddressed)
{
    Rig r({ConverterConfig::native(5).waiting(), ConverterConfig::native(9).withStatus(133),
           ConverterConfig::modbus(9).waiting()});
    measuringModeCommand(r.link, 0xC9);
    r.settle();
    EXPECT_EQ(r.bus.unit(1).status(), 129);
    EXPECT_EQ(r.bus.unit(0).status(), 138);
    EXPECT_EQ(r.bus.unit(2).status(), 138) << "a native command is no MODBUS frame";

    // 5 moves to 6; 9 keeps its address.
    newBusAddress(r.link, 0xC5, 0xC6, r.rx);
    EXPECT_EQ(r.rx[0], 0xC6);
    EXPECT_EQ(r.bus.unit(0).address(), 6);
    EXPECT_EQ(r.bus.unit(1).address(), 9);
    EXPECT_FALSE(r.native(5));
    EXPECT_EQ(r.native(6), 129);

    // An array for 9 that starts, after the load command's pause, with 6's
    // address byte and a state query (its length 0x01C6): 6 skips it as data
    // for another unit, neither answering nor loading it.
    auto prog = std::make_unique<ProgArray>();
    (*prog)[0] = 0xC6;
    (*prog)[1] = 0x01;
    const size_t before = r.line.deviceBytes().size();
    programArrayWrite(r.link, 0xC9, *prog, 0x01C6);
    r.settle();
    EXPECT_EQ(r.line.deviceBytes().size(), before) << "nobody answers a load";
    ASSERT_TRUE(r.bus.unit(1).lastLoad());
    EXPECT_EQ(r.bus.unit(1).lastLoad()->received, 0x01C6u);
    EXPECT_FALSE(r.bus.unit(0).lastLoad());
    EXPECT_EQ(r.native(6), 129);
}

TEST(SimBus, UnitFlagsTakeTheCommonSettingsAndTheirOwnAddressProtocolStatus)
{
    ConverterConfig base;
    base.turnaroundUs = 5000;
    base.status = 137;
    const struct {
        const char* spec;
        std::optional<std::tuple<int, Protocol, int>> unit; // nothing: refused
    } cases[] = {
        {"5:native", std::tuple{5, Protocol::Native, 137}},
        {"9:native:133", std::tuple{9, Protocol::Native, 133}},
        {"7:modbus", std::tuple{7, Protocol::Modbus, 137}},
        {"32:modbus:0x8A", std::tuple{32, Protocol::Modbus, 138}},
        {"0:native", std::nullopt},
        {"33:native", std::nullopt},
        {"5:rtu", std::nullopt},
        {"5", std::nullopt},
        {"5:native:", std::nullopt},
        {"5:native:256", std::nullopt},
        {"5:native:129:1", std::nullopt},
        {":native", std::nullopt},
    };
    for (const auto& c : cases) {
        ConverterConfig u;
        const std::string err = parseUnit(c.spec, base, u);
        if (!c.unit) {
            EXPECT_NE(err.find(c.spec), std::string::npos) << c.spec << ": " << err;
            continue;
        }
        ASSERT_EQ(err, "") << c.spec;
        EXPECT_EQ(u.address, std::get<0>(*c.unit)) << c.spec;
        EXPECT_EQ(u.protocol, std::get<1>(*c.unit)) << c.spec;
        EXPECT_EQ(u.status, std::get<2>(*c.unit)) << c.spec;
        EXPECT_EQ(u.turnaroundUs, 5000) << c.spec;
    }

    EXPECT_EQ(unitClash(fourUnits()), "");
    auto twice = fourUnits();
    twice.push_back(ConverterConfig::native(5).waiting());
    EXPECT_NE(unitClash(twice).find("address 5"), std::string::npos) << unitClash(twice);
}
