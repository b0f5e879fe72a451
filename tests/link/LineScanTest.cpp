// SPDX-License-Identifier: GPL-3.0-or-later
// The line scan against several simulated units on one line, and against
// scripted answers that must not be taken for a МИП.
#include "LineScan.h"

#include "ConverterBus.h"
#include "ScriptDevice.h"
#include "SimulatedLine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korlin {

void PrintTo(const ScanFind& f, std::ostream* os)
{
    *os << protocolName(f.protocol) << ' ' << f.address << ' ' << int(f.status) << ' ' << f.text;
}

namespace {

using Bytes = std::vector<uint8_t>;

// CRC-16/MODBUS bit by bit (reflected polynomial 0xA001, start 0xFFFF), to
// check the table-driven one the requests carry.
uint16_t bitwiseCrc(const uint8_t* p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// A 7-byte status answer with a CRC computed here: slave, 03, 2, 0, status.
Bytes statusFrame(uint8_t slave, uint8_t status)
{
    Bytes f{slave, 0x03, 0x02, 0x00, status};
    const uint16_t crc = bitwiseCrc(f.data(), f.size());
    f.push_back(uint8_t(crc & 0xFF));
    f.push_back(uint8_t(crc >> 8));
    return f;
}

Bytes modbusRequest(int slave)
{
    const auto r = bus::modbus::readRequest(uint8_t(slave), 4002, 1);
    return Bytes(r.begin(), r.end());
}

// Line times of the scan's queries, in microseconds.
constexpr int64_t kFrameUs = 2 * kByteTimeUs;             // the 2-byte state query goes out (G waits for it)
constexpr int64_t kNativeSilentUs = kFrameUs + 200'000 + 20'000; // pause, then the 1-byte read's 10 x 1 + 10 ms
constexpr int64_t kNativeFoundUs = kFrameUs + 200'000;           // the byte is waiting when the read starts
constexpr int64_t kModbusSilentUs = 100'000 + 24'000;            // pause, then the 7-byte read's 2 x 7 + 10 ms
constexpr int64_t kModbusFoundUs = 100'000;                      // the answer is in before the read starts

struct Rig {
    explicit Rig(LineDevice* device) : line(clock, device) {}
    VirtualClock clock;
    SimulatedLine line;
    ScriptedDialogs dialogs;
    PortState state;
    RxBuffer RxBuf{};
    Link link{line, line.clock(), dialogs, state};

    ScanResult scan(const ScanProgress& progress = {}) { return scanLine(link, RxBuf, progress); }
    std::vector<Bytes> writes() const
    {
        std::vector<Bytes> w;
        for (const LineEvent& e : line.trace())
            if (e.kind == LineEvent::Write)
                w.push_back(e.bytes);
        return w;
    }
};

// Two native units and a MODBUS one share the line.
struct SharedLine {
    sim::ConverterBus bus{{sim::ConverterConfig::native(5).measuring(), sim::ConverterConfig::native(9).waiting(),
                           sim::ConverterConfig::modbus(7).measuring()}};
    Rig rig{&bus};
};

TEST(LineScan, FindsEveryUnitOnASharedLineWithTheSearchsFramesAndTimes)
{
    SharedLine s;
    const ScanResult r = s.rig.scan();

    const std::vector<ScanFind> expected{
        {ScanProtocol::Native, 5, 129, "Мип находится в режиме измерений."},
        {ScanProtocol::Native, 9, 138, "Мип находится в режиме ожидания."},
        {ScanProtocol::Modbus, 7, 129, "Мип находится в режиме измерений."},
    };
    EXPECT_EQ(r.found, expected);
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(r.portClosed);
    EXPECT_EQ(r.asked, 64);

    // 32 state queries, 5 and 9 asked once more to confirm them, then 32
    // status-register requests, nothing else (no measuring-mode command for
    // the waiting unit).
    const auto w = s.rig.writes();
    ASSERT_EQ(w.size(), 66u);
    std::vector<Bytes> native;
    for (int a = 1; a <= 32; ++a)
        for (int times = (a == 5 || a == 9) ? 2 : 1; times > 0; --times)
            native.push_back(Bytes{uint8_t(0xC0 + a), 0x01});
    EXPECT_EQ(std::vector<Bytes>(w.begin(), w.begin() + 34), native);
    EXPECT_EQ(w[34], (Bytes{0x01, 0x03, 0x0F, 0xA2, 0x00, 0x01, 0x26, 0xFC}));
    for (int a = 1; a <= 32; ++a) {
        const Bytes& q = w[size_t(33 + a)];
        ASSERT_EQ(q.size(), 8u) << "slave " << a;
        EXPECT_EQ(Bytes(q.begin(), q.begin() + 6), (Bytes{uint8_t(a), 0x03, 0x0F, 0xA2, 0x00, 0x01})) << "slave " << a;
        const uint16_t crc = bitwiseCrc(q.data(), 6);
        EXPECT_EQ(q[6], uint8_t(crc & 0xFF)) << "slave " << a;
        EXPECT_EQ(q[7], uint8_t(crc >> 8)) << "slave " << a;
    }
    EXPECT_EQ(s.bus.unit(1).status(), 138) << "the scan changes nothing";
    EXPECT_TRUE(s.rig.dialogs.events.empty());

    // Each query as the search's rows have it, the read let run out.
    const auto steps = s.rig.line.steps();
    const auto at = [&](const std::string& writePrefix) {
        return size_t(std::find_if(steps.begin(), steps.end(),
                                   [&](const std::string& st) { return st.rfind(writePrefix, 0) == 0; }) -
                      steps.begin());
    };
    const size_t n = at("W C6 01");
    ASSERT_LT(n + 4, steps.size());
    EXPECT_EQ(std::vector<std::string>(steps.begin() + long(n) - 1, steps.begin() + long(n) + 5),
              (std::vector<std::string>{"P12", "W C6 01", "G", "S 200", "R 1", "G"}));
    const size_t m = at("W 08 03 0F A2 00 01 ");
    ASSERT_LT(m + 4, steps.size());
    EXPECT_EQ(std::vector<std::string>(steps.begin() + long(m) - 1, steps.begin() + long(m) + 5),
              (std::vector<std::string>{"P12", steps[m], "S 100", "M", "R 7", "G"}));
    EXPECT_EQ(s.rig.line.timeouts(), (CommTimeouts{17, 2, 10, 5, 10}));
    EXPECT_EQ(s.rig.line.lineSettings(), searchLineSettings());

    EXPECT_EQ(s.rig.clock.nowUs(),
              30 * kNativeSilentUs + 4 * kNativeFoundUs + 31 * kModbusSilentUs + 1 * kModbusFoundUs);
}

// A unit that reports a program or manual-mode problem, or waits, is listed
// with its status; no box, no command, its state as it was.
TEST(LineScan, WarningStatusesAreListedWithoutBoxesOrCommands)
{
    const struct {
        uint8_t status;
        const char* text;
    } cases[] = {
        {130, "Мип ожидает ввод программы измерений."},
        {132, "Ожидание повтора ввода прграммы, не совпадение числа байт."},
        {133, "Ожидание повтора ввода программы, не совпадение контрольной суммы."},
        {135, "Ожидание повтора ввода прграммы, длинна массива больше диска МИП."},
        {136, "Ожидание повтора ввода прграммы, длинна массива больше ОЗУ МИП."},
        {137, "Мип находится в ручном режиме."},
        {138, "Мип находится в режиме ожидания."},
    };
    for (const auto& c : cases) {
        for (const auto protocol : {sim::Protocol::Native, sim::Protocol::Modbus}) {
            auto cfg = sim::ConverterConfig::native(12).withStatus(c.status);
            cfg.protocol = protocol;
            sim::ConverterBus bus({cfg});
            Rig rig(&bus);
            const ScanResult r = rig.scan();
            const auto p = protocol == sim::Protocol::Modbus ? ScanProtocol::Modbus : ScanProtocol::Native;
            EXPECT_EQ(r.found, (std::vector<ScanFind>{{p, 12, c.status, c.text}})) << int(c.status);
            EXPECT_TRUE(rig.dialogs.events.empty()) << int(c.status);
            EXPECT_EQ(rig.writes().size(), protocol == sim::Protocol::Native ? 65u : 64u) << int(c.status);
            EXPECT_EQ(bus.unit(0).status(), c.status);
        }
    }
}

TEST(LineScan, TheProgressCallbackSeesEveryQueryAndCancelsAtOnce)
{
    struct Call {
        int address;
        ScanProtocol protocol;
        size_t found;
        bool operator==(const Call&) const = default;
    };
    // Uninterrupted: 64 calls in order, with the count found so far.
    {
        SharedLine s;
        std::vector<Call> calls;
        s.rig.scan([&](int a, ScanProtocol p, size_t found) {
            calls.push_back({a, p, found});
            return true;
        });
        ASSERT_EQ(calls.size(), 64u);
        EXPECT_EQ(calls[0], (Call{1, ScanProtocol::Native, 0}));
        EXPECT_EQ(calls[5], (Call{6, ScanProtocol::Native, 1}));  // 5 found
        EXPECT_EQ(calls[9], (Call{10, ScanProtocol::Native, 2})); // 9 found
        EXPECT_EQ(calls[32], (Call{1, ScanProtocol::Modbus, 2}));
        EXPECT_EQ(calls[39], (Call{8, ScanProtocol::Modbus, 3})); // 7 found
        EXPECT_EQ(calls[63], (Call{32, ScanProtocol::Modbus, 3}));
    }
    // Cancelled before a native and before a MODBUS query: that query and
    // everything after it is never sent, and no time passes after the word.
    const struct {
        int address;
        ScanProtocol protocol;
        int asked;     // addresses
        size_t writes; // with the confirmations of the native units found
        std::vector<int> foundAddresses;
    } cases[] = {
        {1, ScanProtocol::Native, 0, 0, {}},
        {7, ScanProtocol::Native, 6, 7, {5}},
        {8, ScanProtocol::Modbus, 39, 41, {5, 9, 7}},
    };
    for (const auto& c : cases) {
        SharedLine s;
        int64_t saidStopAt = -1;
        const ScanResult r = s.rig.scan([&](int a, ScanProtocol p, size_t) {
            if (a == c.address && p == c.protocol) {
                saidStopAt = s.rig.clock.nowUs();
                return false;
            }
            return true;
        });
        EXPECT_TRUE(r.cancelled) << c.address;
        EXPECT_EQ(s.rig.writes().size(), c.writes) << c.address;
        EXPECT_EQ(r.asked, c.asked) << c.address;
        std::vector<int> found;
        for (const ScanFind& f : r.found)
            found.push_back(f.address);
        EXPECT_EQ(found, c.foundAddresses) << c.address;
        EXPECT_EQ(s.rig.clock.nowUs(), saidStopAt) << c.address;
    }
}

// Only a whole, well-formed answer from the slave asked is a МИП: nothing
// that came short, from another slave, with another function or byte
// count, or with a broken CRC.  The good frame shows the script is heard.
TEST(LineScan, ModbusAnswersThatAreNotAWholeFrameFromTheSlaveAskedAreNotListed)
{
    const Bytes good = statusFrame(7, 129);
    auto withByte = [&](size_t i, uint8_t v) {
        Bytes b = good;
        b[i] = v;
        return b;
    };
    auto recrc = [](Bytes b) {
        b.resize(5);
        const uint16_t crc = bitwiseCrc(b.data(), b.size());
        b.push_back(uint8_t(crc & 0xFF));
        b.push_back(uint8_t(crc >> 8));
        return b;
    };
    const struct {
        const char* name;
        Bytes answer;
        bool listed;
    } cases[] = {
        {"whole and good", good, true},
        {"short by one", Bytes(good.begin(), good.end() - 1), false},
        {"slave byte only", Bytes{0x07}, false},
        {"another slave, its own good CRC", statusFrame(8, 129), false},
        {"bad CRC low byte", withByte(5, uint8_t(good[5] ^ 0x01)), false},
        {"bad CRC high byte", withByte(6, uint8_t(good[6] ^ 0x80)), false},
        {"status changed under the CRC", withByte(4, 138), false},
        {"function 04, good CRC", recrc(withByte(1, 0x04)), false},
        {"byte count 4, good CRC", recrc(withByte(2, 0x04)), false},
        {"exception 0x83", recrc(Bytes{0x07, 0x83, 0x02, 0x00, 0x00}), false},
        {"status outside the set, good CRC", statusFrame(7, 131), false},
        {"garbage", Bytes{0x55, 0xAA, 0x13, 0x00, 0x81, 0xFF, 0x00}, false},
    };
    for (const auto& c : cases) {
        test::ScriptDevice device;
        device.on(modbusRequest(7), c.answer);
        Rig rig(&device);
        const ScanResult r = rig.scan();
        if (c.listed)
            EXPECT_EQ(r.found, (std::vector<ScanFind>{{ScanProtocol::Modbus, 7, 129, "Мип находится в режиме измерений."}}))
                << c.name;
        else
            EXPECT_TRUE(r.found.empty()) << c.name;
        EXPECT_EQ(rig.writes().size(), 64u) << c.name;
    }
}

// A silent line: what RxBuf held before (a status byte, a whole MODBUS
// answer) is never decoded; 64 queries at the full time-outs, about 11 s.
TEST(LineScan, ASilentLineFindsNothingWhateverTheBufferHeld)
{
    const RxBuffer stale[] = {
        {129, 0, 0, 0, 0, 0, 0},
        [] {
            RxBuffer b{};
            const Bytes f = statusFrame(1, 129);
            std::copy(f.begin(), f.end(), b.begin());
            return b;
        }(),
    };
    for (const RxBuffer& before : stale) {
        Rig rig(nullptr);
        rig.RxBuf = before;
        const ScanResult r = rig.scan();
        EXPECT_TRUE(r.found.empty()) << int(before[0]);
        EXPECT_EQ(rig.writes().size(), 64u);
        EXPECT_EQ(rig.clock.nowUs(), 32 * kNativeSilentUs + 32 * kModbusSilentUs);
        EXPECT_NEAR(double(rig.clock.nowUs()) / 1e6, 11.1, 0.05);
    }
}

// The port goes away in the middle: the scan stops before its next query
// instead of failing 2 x 64 start checks.
// A unit that answers 250 ms late answers the query at 5 into the read of 6;
// 6, asked again, says nothing: no unit is listed at an address it is not at.
TEST(LineScan, ALateAnswerIsNotListedForTheNextAddress)
{
    auto cfg = sim::ConverterConfig::native(5).measuring();
    cfg.turnaroundUs = 253'000;
    sim::ConverterBus bus({cfg});
    Rig rig(&bus);
    const ScanResult r = rig.scan();
    for (const ScanFind& f : r.found)
        EXPECT_EQ(f.address, 5) << protocolName(f.protocol);
}

TEST(LineScan, APortThatGoesAwayEndsTheScan)
{
    SharedLine s;
    // 1..4, 6..8 and 10 silent; 5 and 9 found and confirmed.
    s.rig.line.vanish("unplugged", 8 * kNativeSilentUs + 4 * kNativeFoundUs + 50'000);
    const ScanResult r = s.rig.scan();
    EXPECT_TRUE(r.portClosed);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(s.rig.writes().size(), 13u); // it went during the pause of address 11
    EXPECT_EQ(r.found, (std::vector<ScanFind>{{ScanProtocol::Native, 5, 129, "Мип находится в режиме измерений."},
                                              {ScanProtocol::Native, 9, 138, "Мип находится в режиме ожидания."}}));
    EXPECT_LE(s.rig.dialogs.events.size(), 1u); // at most the read of the query it was in
}

} // namespace
} // namespace korlin
