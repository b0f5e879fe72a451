// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusProtocol.h"
#include "Funci.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace korlin {
namespace {

// Copies the fixed 8-byte request into a vector so that EXPECT_EQ can compare it with a case's
// wire bytes.
std::vector<uint8_t> bytesOf(const std::array<uint8_t, 8>& a) { return {a.begin(), a.end()}; }

TEST(LinkCrc, CheckTextGivesSwappedStandardValue)
{
    const char* text = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    // CRC16 gives the standard CRC-16/MODBUS check value 0x4B37 with its two bytes swapped.
    EXPECT_EQ(CRC16(p, 9), 0x374B);
    EXPECT_EQ(standardCrc16(p, 9), 0x4B37);
}

TEST(LinkCrc, EmptyOrNegativeCountHashesNothing)
{
    const uint8_t b = 0x55;
    // A length of zero or below reads no bytes and returns the initial value 0xFFFF.
    EXPECT_EQ(CRC16(&b, 0), 0xFFFF);
    EXPECT_EQ(CRC16(&b, -3), 0xFFFF);
}

// One MODBUS read request: the slave, the first register, the register count, and the eight bytes
// expected on the wire.
struct RequestCase {
    uint8_t slave;
    uint16_t first, count;
    std::vector<uint8_t> wire;
};

TEST(LinkModbus, ReadRequestsOnTheWire)
{
    // Each frame is the slave, function 3, the first register high byte then low byte, the count
    // high then low, then two CRC bytes. The status register is 0x0FA2 (4002) with count 1. Page 1
    // starts at 1 and page 2 at 0x6D (109), each with 0x6C (108) registers.
    const RequestCase cases[] = {
        {1, bus::modbus::kStatusRegister, 1, {0x01, 0x03, 0x0F, 0xA2, 0x00, 0x01, 0x26, 0xFC}},
        {1, bus::modbus::kChannelsPage1, bus::modbus::kChannelsPerPage, {0x01, 0x03, 0x00, 0x01, 0x00, 0x6C, 0x14, 0x27}},
        {1, bus::modbus::kChannelsPage2, bus::modbus::kChannelsPerPage, {0x01, 0x03, 0x00, 0x6D, 0x00, 0x6C, 0xD4, 0x3A}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesOf(bus::modbus::readRequest(c.slave, c.first, c.count)), c.wire) << "register " << c.first;
}

TEST(LinkModbus, RequestCrcChecksOutForEveryAddress)
{
    // A receiver runs the standard CRC over the whole frame: 0 when intact.
    for (int a = bus::kMinAddress; a <= bus::kMaxAddress; ++a) {
        const auto r = bus::modbus::readRequest(uint8_t(a), bus::modbus::kStatusRegister, 1);
        // A zero result shows that the two appended CRC bytes are in the order the standard CRC
        // expects, for every bus address.
        EXPECT_EQ(standardCrc16(r.data(), 8), 0) << a;
        // In MODBUS the slave byte is the plain address, without the 0xC0 added to native address
        // bytes.
        EXPECT_EQ(r[0], a);
    }
}

TEST(LinkBus, AddressBytes)
{
    // addressByte adds 0xC0 to the address, so 1 gives 0xC1 and 32 gives 0xE0. frame then puts
    // that byte first and the command byte after it, with StateQuery being 0x01.
    EXPECT_EQ(bus::addressByte(1), 0xC1);
    EXPECT_EQ(bus::addressByte(32), 0xE0);
    EXPECT_EQ(bus::frame(bus::addressByte(5), bus::StateQuery), (std::array<uint8_t, 2>{0xC5, 0x01}));
}

TEST(LinkBus, StatusSet)
{
    // Every byte value is checked, so the status set is exactly these eight values. 131 and 134
    // lie inside the range but are not statuses.
    for (int s = 0; s < 256; ++s) {
        const bool expected = s == 129 || s == 130 || s == 132 || s == 133 || s == 135 || s == 136 || s == 137 || s == 138;
        EXPECT_EQ(bus::isStatus(s), expected) << s;
        // Every value outside the set shows the invalid-answer text; none inside does.
        EXPECT_EQ(bus::stateLabelText(s) == bus::kStateLabelInvalid, !expected) << s;
    }
    EXPECT_FALSE(bus::isStatus(131));
    EXPECT_FALSE(bus::isStatus(134));
}

TEST(LinkBus, WarningBoxesOnlyForProblemStates)
{
    // Only these six statuses raise a box. Measuring (129), waiting (138), and the non-statuses
    // 131, 134 and 0 raise none.
    for (int s : {130, 132, 133, 135, 136, 137})
        EXPECT_TRUE(bus::warningBox(s).has_value()) << s;
    for (int s : {129, 138, 131, 134, 0})
        EXPECT_FALSE(bus::warningBox(s).has_value()) << s;
}

// Every text letter for letter: trailing spaces, "прграммы", "Длинна" and
// the caption of 136 without its opening parenthesis included.
TEST(LinkBus, StatusTextsAsTheConverterShop)
{
    // The 131 row checks that a value outside the status set gets the invalid-answer label,
    // including its trailing space.
    const struct {
        int status;
        const char* label;
        const char* boxText;   // nullptr: no box
        const char* boxCaption;
    } rows[] = {
        {129, "Мип находится в режиме измерений.", nullptr, nullptr},
        {130, "Мип ожидает ввод программы измерений.", "МИП ожидает ввод программы измерений!",
         "Предупреждение!(ответ 130)"},
        {132, "Ожидание повтора ввода прграммы, не совпадение числа байт.",
         "МИП ожидает повторения ввода программы измерений! ", "Не совпало число принятых байт!(ответ 132)"},
        {133, "Ожидание повтора ввода программы, не совпадение контрольной суммы.",
         "МИП ожидает ввод программы измерений! ", "Не совпала контрольная сумма!(ответ 133)"},
        {135, "Ожидание повтора ввода прграммы, длинна массива больше диска МИП.",
         "МИП ожидает ввод программы измерений! ", "Длинна массива больше зоны диска МИП!(ответ 135)"},
        {136, "Ожидание повтора ввода прграммы, длинна массива больше ОЗУ МИП.",
         "МИП ожидает ввод программы измерений! ", "Длинна массива больше зоны ОЗУ МИП!ответ 136)"},
        {137, "Мип находится в ручном режиме.", "МИП находится в ручном режиме! Переведите МИП в режим измерений!",
         "Предупреждение о состоянии МИП!(ответ 137)"},
        {138, "Мип находится в режиме ожидания.", nullptr, nullptr},
        {131, "Ошибка ответа МИП о состоянии. ", nullptr, nullptr},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(bus::stateLabelText(r.status), r.label) << r.status;
        const auto box = bus::warningBox(r.status);
        // The assertion ends the row before box is dereferenced whenever the presence of a box is
        // wrong.
        ASSERT_EQ(box.has_value(), r.boxText != nullptr) << r.status;
        if (box) {
            EXPECT_EQ(box->text, r.boxText) << r.status;
            EXPECT_EQ(box->caption, r.boxCaption) << r.status;
        }
    }
}

} // namespace
} // namespace korlin
