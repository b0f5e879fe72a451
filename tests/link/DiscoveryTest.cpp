// SPDX-License-Identifier: GPL-3.0-or-later
// The device search and the address query against the simulated converter.
#include "DeviceState.h"
#include "Discovery.h"
#include "SimLine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korlin {
namespace {

struct Bench {
    explicit Bench(sim::ConverterConfig cfg) : s(std::move(cfg)) {}
    sim::SimLine s;
    ScriptedDialogs dialogs;
    PortState state;
    MemoryDebugLog log;
    RxBuffer RxBuf{};
    DiscoveryFields f;
    Link link() { return Link{s.line(), s.line().clock(), dialogs, state}; }

    SearchOutcome search(int settingsAddress)
    {
        f.MagAdr = settingsAddress;
        Link l = link();
        return SearshMipCom(l, log, RxBuf, f, [this] { ++splashSteps; });
    }
    AddressOutcome address()
    {
        Link l = link();
        return SearshMagAdr(l, log, RxBuf, f);
    }
    // The host's writes, as frames.
    std::vector<std::vector<uint8_t>> writes()
    {
        std::vector<std::vector<uint8_t>> out;
        for (const LineEvent& e : s.line().trace())
            if (e.kind == LineEvent::Write)
                out.push_back(e.bytes);
        return out;
    }
    int count(std::vector<uint8_t> frame)
    {
        const auto w = writes();
        return int(std::count(w.begin(), w.end(), frame));
    }
    bool logged(std::string_view line) const
    {
        return std::find(log.messages.begin(), log.messages.end(), line) != log.messages.end();
    }
    int splashSteps = 0;
};

using Frames = std::vector<std::vector<uint8_t>>;

TEST(Discovery, TheSettingsAddressAnswersMeasuring)
{
    Bench b(sim::ConverterConfig::native(5).measuring());
    const SearchOutcome out = b.search(5);
    EXPECT_TRUE(out.found);
    EXPECT_FALSE(b.f.ModbusMode);
    EXPECT_EQ(b.writes(), (Frames{{0xC5, 0x01}}));
    EXPECT_EQ(b.splashSteps, 0);
    EXPECT_TRUE(b.logged("\n    Найден МИП по INI в основном режиме с адресом 5"));

    const AddressOutcome a = b.address();
    EXPECT_EQ(b.writes().back(), (std::vector<uint8_t>{0xC5, 0x21}));
    EXPECT_EQ(b.f.MagAdr, 5);
    EXPECT_EQ(a.Label3, "Магистральный адрес МИП № 5");
    EXPECT_EQ(b.log.messages.back(), "\n    Магистральный адрес 5");
}

TEST(Discovery, AFirstRunFindsTheMipByTheCycle)
{
    Bench b(sim::ConverterConfig::native(3).measuring());
    const SearchOutcome out = b.search(0);
    EXPECT_TRUE(out.found);
    // The answer at 3 is believed once 3, asked again, answers again.
    EXPECT_EQ(b.writes(), (Frames{{0xC0, 0x01}, {0xC1, 0x01}, {0xC2, 0x01}, {0xC3, 0x01}, {0xC3, 0x01}}));
    EXPECT_EQ(b.splashSteps, 3);
    EXPECT_EQ(b.f.MagAdr, 0); // the address query reads it
    EXPECT_TRUE(b.logged("\n    Найден МИП поиском в цикле в основном режиме."));
    const AddressOutcome a = b.address();
    EXPECT_EQ(b.writes().back(), (std::vector<uint8_t>{0xC3, 0x21}));
    EXPECT_EQ(b.f.MagAdr, 3);
    EXPECT_EQ(a.Label3, "Магистральный адрес МИП № 3");
}

// A unit that answers 250 ms late answers the query at 5 into the read of
// 6: asked again, 6 says nothing, and the search does not take the unit for
// one at 6.
TEST(Discovery, ALateAnswerIsNotTakenForTheNextAddress)
{
    auto cfg = sim::ConverterConfig::native(5).measuring();
    cfg.turnaroundUs = 253'000;
    Bench b(cfg);
    const SearchOutcome out = b.search(0);
    EXPECT_FALSE(out.found && !b.f.ModbusMode && int(b.f.SearchWord & 0xFF) == 0xC6);
    const Frames w = b.writes();
    EXPECT_EQ(std::count(w.begin(), w.end(), std::vector<uint8_t>{0xC6, 0x01}), 2); // asked, and asked again
    EXPECT_EQ(std::count(w.begin(), w.end(), std::vector<uint8_t>{0xC7, 0x01}), 1); // the cycle went on
}

TEST(Discovery, AWaitingMipIsSwitchedToMeasuring)
{
    Bench b(sim::ConverterConfig::native(5).waiting());
    EXPECT_TRUE(b.search(5).found);
    EXPECT_EQ(b.writes(), (Frames{{0xC5, 0x01}, {0xC5, 0x23}}));
    EXPECT_TRUE(b.dialogs.events.empty());
    Link l = b.link();
    EXPECT_EQ(Button_MIP_Sostojanie(l, b.log, b.RxBuf, 5, false).status, 129); // measuring now
}

TEST(Discovery, AWarningAtTheSettingsAddressRunsTheCycleWithoutStaleAnswers)
{
    Bench b(sim::ConverterConfig::native(5).withStatus(133));
    // The user reads the box twice; then the МИП has its program back.
    b.dialogs.onEvent = [&](const DialogEvent&) {
        if (b.dialogs.events.size() == 2)
            b.s.model().setStatus(129);
    };
    EXPECT_TRUE(b.search(5).found);
    ASSERT_EQ(b.dialogs.events.size(), 2u);
    for (const DialogEvent& e : b.dialogs.events) {
        EXPECT_EQ(e.caption, "Не совпала контрольная сумма!(ответ 133)");
        EXPECT_EQ(e.text, "МИП ожидает ввод программы измерений! ");
    }
    // Addresses 1..4 are asked once each, though RxBuf still held 133 from
    // the first answer; 5 is confirmed once, then asked again after each box.
    EXPECT_EQ(b.writes(), (Frames{{0xC5, 0x01}, {0xC1, 0x01}, {0xC2, 0x01}, {0xC3, 0x01}, {0xC4, 0x01},
                                  {0xC5, 0x01}, {0xC5, 0x01}, {0xC5, 0x01}}));
    EXPECT_EQ(b.address().Label3, "Магистральный адрес МИП № 5");
}

TEST(Discovery, WaitingForAProgramGetsTheBoxAndTheMeasuringCommand)
{
    Bench b(sim::ConverterConfig::native(2).withStatus(130));
    EXPECT_TRUE(b.search(2).found); // the command brings it to 129 for the cycle
    ASSERT_FALSE(b.dialogs.events.empty());
    EXPECT_EQ(b.dialogs.events[0].caption, "Предупреждение!(ответ 130)");
    EXPECT_EQ(b.count({0xC2, 0x23}), 1);
}

// A prompt MODBUS МИП: its answer to the request at the settings address is
// purged before the read, so the cycle finds it.
TEST(Discovery, AModbusOnlyMipIsFoundWithItsAddress)
{
    Bench b(sim::ConverterConfig::modbus(7).measuring());
    const SearchOutcome out = b.search(7);
    EXPECT_TRUE(out.found);
    EXPECT_TRUE(b.f.ModbusMode);
    EXPECT_EQ(b.f.MagAdr, 7);
    EXPECT_EQ(out.Label3, "Магистральный адрес МИП № 7");
    EXPECT_EQ(out.GroupBox1Caption, "Мониторинг Ш9327 в режиме MODBUS.");
    EXPECT_TRUE(out.disableN3);
    EXPECT_TRUE(b.logged("\n    Поиск по MODBUS."));
    EXPECT_TRUE(b.logged("\n    Поиск на MODBUS по файлу INI."));
    EXPECT_EQ(b.RxBuf[4], 129);
    // The first MODBUS request goes to the settings address.
    const auto w = b.writes();
    const auto first = std::find_if(w.begin(), w.end(), [](const auto& f) { return f.size() == 8; });
    ASSERT_NE(first, w.end());
    const auto req = bus::modbus::readRequest(7, 4002, 1);
    EXPECT_EQ(*first, std::vector<uint8_t>(req.begin(), req.end()));
    // The address query sends nothing in MODBUS mode.
    const size_t before = b.writes().size();
    EXPECT_EQ(b.address().Label3, "Магистральный адрес МИП № 7");
    EXPECT_EQ(b.writes().size(), before);
    // The state query shows what the search left in RxBuf byte 4.
    Link l = b.link();
    EXPECT_EQ(Button_MIP_Sostojanie(l, b.log, b.RxBuf, 7, true).status, 129);
    EXPECT_EQ(b.writes().size(), before);
}

// The slave byte of a MODBUS answer becomes the bus address: an answer from
// another slave, or one whose CRC does not hold, finds nothing.
TEST(Discovery, ADamagedModbusAnswerFindsNothing)
{
    const struct {
        const char* name;
        size_t byte;
        uint8_t pattern;
    } cases[] = {{"foreign slave byte", 0, 7 ^ 200}, {"status byte made 138", 4, 129 ^ 138}, {"CRC", 6, 0x80}};
    for (const auto& c : cases) {
        auto cfg = sim::ConverterConfig::modbus(7).measuring();
        cfg.faults.xorAt[c.byte] = c.pattern;
        Bench b(std::move(cfg));
        const SearchOutcome out = b.search(7);
        EXPECT_FALSE(out.found) << c.name;
        EXPECT_NE(b.f.MagAdr, 200) << c.name;
        EXPECT_TRUE(b.logged("\n    По MODBUS МИП не найден.")) << c.name;
    }
}

// The MODBUS request at the settings address is answered only when the
// answer comes after its receive purge: a МИП that takes its time.
struct ModbusAtSettings {
    const char* name;
    uint8_t status;
    bool modbusCaption; // GroupBox1 caption and "Служебные каналы." disabled
    const char* boxCaption; // nullptr: no box
    bool purgeAfter;
};

class DiscoveryModbusAtSettings : public ::testing::TestWithParam<ModbusAtSettings> {};

TEST_P(DiscoveryModbusAtSettings, IsFoundWithoutTheCycle)
{
    const ModbusAtSettings& c = GetParam();
    auto cfg = sim::ConverterConfig::modbus(7).withStatus(c.status);
    cfg.faults.modbusDelayUs = 2'500'000;
    Bench b(cfg);
    const SearchOutcome out = b.search(7);
    EXPECT_TRUE(out.found);
    EXPECT_TRUE(b.f.ModbusMode);
    EXPECT_EQ(b.f.MagAdr, 7);
    EXPECT_EQ(out.Label3, "Магистральный адрес МИП № 7");
    EXPECT_EQ(out.GroupBox1Caption.has_value(), c.modbusCaption);
    EXPECT_EQ(out.disableN3, c.modbusCaption);
    EXPECT_TRUE(b.logged("\n    Найден МИП по INI в MODBUS с адресом  7, IntToStr(MagAdr)"));
    // One MODBUS request only: the cycle did not run.
    int requests = 0;
    for (const auto& w : b.writes())
        requests += w.size() == 8;
    EXPECT_EQ(requests, 1);
    if (c.boxCaption) {
        ASSERT_EQ(b.dialogs.texts().size(), 1u);
        EXPECT_EQ(b.dialogs.events[0].caption, c.boxCaption);
    } else {
        EXPECT_TRUE(b.dialogs.texts().empty());
    }
    const auto steps = b.s.line().steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back() == "P12", c.purgeAfter) << steps.back();
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, DiscoveryModbusAtSettings,
    ::testing::Values(ModbusAtSettings{"Measuring", 129, true, nullptr, false},
                      ModbusAtSettings{"Waiting", 138, false, nullptr, false},
                      ModbusAtSettings{"WaitsForAProgram", 130, false, "Предупреждение!(ответ 130)", true},
                      ModbusAtSettings{"Manual", 137, false, "Предупреждение о состоянии МИП!(ответ 137)", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Discovery, NoMipCostsSixteenSecondsAndCountsOnePort)
{
    Bench b(sim::ConverterConfig::native(1).silent());
    b.f.NoMipPorts = 0;
    const int64_t t0 = b.s.clock().nowUs();
    EXPECT_FALSE(b.search(0).found);
    const double seconds = double(b.s.clock().nowUs() - t0) / 1e6;
    EXPECT_GT(seconds, 15.0);
    EXPECT_LT(seconds, 17.5);
    EXPECT_EQ(b.f.NoMipPorts, 1);
    EXPECT_FALSE(b.f.ModbusMode);
    int native = 0, modbus = 0;
    for (const auto& w : b.writes()) {
        native += w.size() == 2 && w[1] == 0x01;
        modbus += w.size() == 8;
    }
    EXPECT_EQ(native, 1 + 32);
    EXPECT_EQ(modbus, 1 + 32);
    EXPECT_EQ(b.splashSteps, 32);
    EXPECT_EQ(b.log.messages.back(), "\n    По MODBUS МИП не найден.");
}

TEST(Discovery, AnAddressQueryWithoutAnswerKeepsTheAddress)
{
    Bench b(sim::ConverterConfig::native(5).measuring());
    ASSERT_TRUE(b.search(5).found);
    b.s.model().config().faults.silent = true;
    const AddressOutcome a = b.address();
    EXPECT_FALSE(a.answered);
    EXPECT_EQ(b.f.MagAdr, 5);
    EXPECT_EQ(b.log.messages.back(), "\n    Магистральный адрес 5");
}

TEST(Discovery, AnAddressQueryWithoutAnswerAfterTheCycleTakesTheAddressThatAnswered)
{
    for (const int settings : {0, 9}) {
        Bench b(sim::ConverterConfig::native(3).measuring());
        ASSERT_TRUE(b.search(settings).found);
        b.s.model().config().faults.silent = true;
        EXPECT_FALSE(b.address().answered);
        EXPECT_EQ(b.f.MagAdr, 3) << settings;
        EXPECT_EQ(b.log.messages.back(), "\n    Магистральный адрес 3");
    }
}

TEST(DeviceState, AStateQueryWithoutAnswerShowsAndLogsStatusZeroNotAStaleByte)
{
    Bench b(sim::ConverterConfig::native(5).measuring().silent());
    b.RxBuf[0] = 129; // an earlier answer
    Link l = b.link();
    const StateView v = Button_MIP_Sostojanie(l, b.log, b.RxBuf, 5, false);
    EXPECT_FALSE(v.answered);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.text, "Ошибка ответа МИП о состоянии. ");
    EXPECT_EQ(b.log.messages.back(), "\n    Ошибка ответа МИП о состоянии 0");
}

TEST(DeviceState, AnAddressChangeThatGetsNoAnswerKeepsTheAddressAndSaysSo)
{
    Bench b(sim::ConverterConfig::native(5).measuring());
    b.s.model().config().faults.silent = true;
    int MagAdr = 5;
    Link l = b.link();
    const NewAddressOutcome out = NewMagAdr(l, b.RxBuf, MagAdr, bus::addressByte(9));
    EXPECT_FALSE(out.changed);
    EXPECT_EQ(MagAdr, 5);
    EXPECT_EQ(b.dialogs.texts(), std::vector<std::string>{"Не изменился магистральный адрес!!!"});
    EXPECT_EQ(b.dialogs.events[0].caption, "Ошибка !!!");
}

TEST(DeviceState, TheAddressChangeMovesTheMip)
{
    Bench b(sim::ConverterConfig::native(5).measuring());
    int MagAdr = 5;
    Link l = b.link();
    const NewAddressOutcome out = NewMagAdr(l, b.RxBuf, MagAdr, 0xE0);
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(MagAdr, 32);
    EXPECT_EQ(b.s.model().address(), 32);
    EXPECT_EQ(b.writes(), (Frames{{0xC5, 0x22}, {0xC5, 0x20}, {0xE0}, {0xE0, 0x23}, {0xE0, 0x21}}));
    EXPECT_TRUE(b.dialogs.events.empty());
}

TEST(DeviceState, TheClockRecordReachesTheConverter)
{
    Bench b(sim::ConverterConfig::native(5).measuring());
    b.s.clock().setLocalTime({2009, 6, 30, 23, 59, 59});
    Link l = b.link();
    Write_Time(l, 5);
    const Frames w = b.writes();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[2], (std::vector<uint8_t>{60, 59, 23, 30, 6, 0xD9, 0x07}));
}

} // namespace
} // namespace korlin
