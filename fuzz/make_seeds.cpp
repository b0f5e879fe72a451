// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora of the fuzz targets from the simulator: real
// answers of sim::ConverterModel, its default program, a configuration text
// and a settings file, each in the input layout of its target (see the
// target's header comment).  Files are named sim-*; run it again after a
// change of a layout:
//   cmake --build <dir> --target make_fuzz_seeds && <dir>/fuzz/make_fuzz_seeds
#include "BusProtocol.h"
#include "ConverterModel.h"
#include "Cp1251.h"
#include "ProgramImage.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace korlin;
using namespace korlin::sim;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Root of the seed corpora; each target's seeds go into a subfolder named after the target, and
// KORLIN_FUZZ_DIR comes from the build.
const fs::path kCorpus = fs::path(KORLIN_FUZZ_DIR) / "corpus";

// Creates the target's folder when needed, writes the bytes as sim-<name> and truncates any
// earlier file of that name. The sim- prefix keeps a rerun from touching seeds with other names;
// one line per file reports its size.
void save(const std::string& target, const std::string& name, const Bytes& b)
{
    const fs::path dir = kCorpus / target;
    fs::create_directories(dir);
    std::ofstream out(dir / ("sim-" + name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    std::printf("%-10s sim-%-24s %6zu bytes\n", target.c_str(), name.c_str(), b.size());
}

// Each value is cut to its low byte by uint8_t, so flags and small fields are passed as plain
// ints.
void add(Bytes& b, std::initializer_list<int> v)
{
    for (int x : v)
        b.push_back(uint8_t(x));
}
void add(Bytes& b, const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); }
void add(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
// Low byte first, the order fuzz::Input::u16 reads back. For 12000 (0x2EE0) that is E0 then 2E;
// for -50 it is CE FF, which i16 reads as -50 again.
void addU16(Bytes& b, int v) { add(b, {v & 0xFF, (v >> 8) & 0xFF}); }
// The float's bit pattern goes in low byte first whatever the host's byte order, because shifts on
// the copied uint32_t pick each byte.
void addF32(Bytes& b, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    add(b, {int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)});
}

// The model's answer to a request written at t (a burst, then silence).
class Capture final : public LineTx {
public:
    void send(const uint8_t* data, size_t n, int64_t, int64_t) override { bytes.insert(bytes.end(), data, data + n); }
    Bytes bytes;
};
// Feeds the request one byte time apart, as a line would deliver it. If the model then wants
// waking, it is woken at its due time so that it answers. The 200 ms added afterwards keeps the
// next request on the same t from joining this burst. t is shared by reference, so the model's
// clock only moves forward across calls.
Bytes ask(ConverterModel& m, const Bytes& request, int64_t& t)
{
    Capture tx;
    for (const uint8_t b : request) {
        t += kByteTimeUs;
        m.receive(b, t, tx);
    }
    if (const auto due = m.wakeAt())
        m.wake(*due, tx);
    t += 200000;
    return tx.bytes;
}
template <size_t N>
Bytes bytes(const std::array<uint8_t, N>& a) { return Bytes(a.begin(), a.end()); }

// ---- working_fuzz ----
Bytes working(int bytesDone, int flags, int sel, int lo, int hi, int marks, const Bytes& answer, int firstChannel)
{
    Bytes b;
    // Layout: bytes done (u16), flags, sel, low and high setpoints (u16 each), marks, then the
    // answer block, then 108 sensor classes.
    addU16(b, bytesDone);
    add(b, {flags, sel});
    addU16(b, lo);
    addU16(b, hi);
    add(b, {marks});
    Bytes block = answer;
    // Cuts a longer answer and pads a shorter one with zeros, so the class bytes always start at
    // the same place.
    block.resize(900, 0);
    add(b, block);
    // One byte per channel from firstChannel on: the class of the channel's default sensor type,
    // or 0 where there is none.
    for (int ch = firstChannel; ch < firstChannel + 108; ++ch)
        b.push_back(uint8_t(sensorClass(defaultSensorType(ch)).value_or(0)));
    return b;
}

void workingSeeds()
{
    int64_t t = 0;
    ConverterModel plain(ConverterConfig::native(1));
    const Bytes a = ask(plain, {0xC1, bus::WorkingChannels}, t);
    save("working", "page1.bin", working(int(a.size()), 0, 5, 0, 0, 0, a, 1));
    // The same answer again, now placed behind page 2's channels (109 on) with flag bits set and
    // setpoints 100..300.
    save("working", "page2-setpoints.bin", working(int(a.size()), 1 | 2 | 4 | 8, 10, 100, 300, 0, a, 109));

    ConverterConfig cfg = ConverterConfig::native(1);
    // Words, states and a channel value changed, and three record faults injected, so that the
    // answer carries those faults.
    cfg.word(3, 0x8001).word(110, 0x8004).state(4, 1).state(5, 10).state(120, 15).channel(6, -150);
    cfg.faults.insertRecord[5] = 300;
    cfg.faults.renumberRecord[7] = 0;
    cfg.faults.renumberRecord[112] = 2;
    ConverterModel faulty(cfg);
    const Bytes f = ask(faulty, {0xC1, bus::WorkingChannels}, t);
    save("working", "faults-comma.bin", working(450, 16 | 32, 3, -50, 200, 3, f, 1));
    Bytes mixed = f;
    // The first 300 bytes stay those of the faulty answer and the rest come from the plain one,
    // matching the 300 bytes done in the seed below.
    std::copy(a.begin() + 300, a.end(), mixed.begin() + 300); // an earlier answer behind 300 bytes
    save("working", "partial-page2.bin", working(300, 1 | 2 | 8 | 64, 200, 0, 10, 1, mixed, 109));
}

// ---- modbus_fuzz ----
void modbusSeeds()
{
    ConverterConfig cfg = ConverterConfig::modbus(1);
    cfg.word(2, 0x8000).word(3, 0x8001).word(4, 0x8002).word(5, 0x8003).word(6, 0x8004).channel(7, -1);
    cfg.word(110, 0x8005).channel(111, 2).channel(112, 6);
    ConverterModel m(cfg);
    int64_t t = 0;
    for (const int page : {1, 2}) {
        const uint16_t first = page == 1 ? bus::modbus::kChannelsPage1 : bus::modbus::kChannelsPage2;
        const Bytes answer = ask(m, bytes(bus::modbus::readRequest(1, first, bus::modbus::kChannelsPerPage)), t);
        // The first byte is 0 or 1; bit 0 selects page 2 in the target.
        Bytes b{uint8_t(page - 1)};
        add(b, answer);
        // The MODBUS answer fills exactly 221 bytes after the page byte; the register values come
        // after it.
        b.resize(1 + 221, 0);
        // Pairs read by Input::i16, low byte first, with the int16 extremes -32768 and 32767 among
        // them.
        for (const int w : {2, -32767, 4, 5, 6, 0, -1, 32767, -32768, 3})
            addU16(b, w);
        save("modbus", "page" + std::to_string(page) + ".bin", b);
    }
}

// ---- service_fuzz ----
Bytes service(int flags, int filler, std::string_view texts, const Bytes& answer)
{
    Bytes b;
    // Layout: flags, a filler byte, the length of the texts in one byte (so texts stay under 256
    // bytes), the texts, then four bytes of each service record.
    add(b, {flags, filler, int(texts.size())});
    add(b, texts);
    for (size_t k = 0; k < kServiceRecords; ++k)
        for (size_t i = 0; i < 4; ++i)
            b.push_back(answer[10 + k * kServiceRecordSize + i]);
    return b;
}

void serviceSeeds()
{
    int64_t t = 0;
    ConverterModel plain(ConverterConfig::native(1));
    Bytes b = service(0, 0, "2\n30\n1\n108", ask(plain, {0xC1, bus::ServiceChannels}, t));
    add(b, {2});
    addU16(b, 235);
    addF32(b, 2.0f);
    addF32(b, 30.0f);
    add(b, {1});
    addU16(b, 12000);
    addF32(b, 4.0f);
    addF32(b, 20.0f);
    save("service", "plain.bin", b);

    ConverterConfig cfg = ConverterConfig::native(1);
    cfg.serviceFlag(3).serviceFlag(51).serviceFlag(100);
    cfg.service[4].value = 0xFFFF;
    cfg.service[5].code = 57;
    cfg.service[5].byte0 = 0x2F;
    cfg.service[200].code = 0;
    ConverterModel flagged(cfg);
    const Bytes answer = ask(flagged, {0xC1, bus::ServiceChannels}, t);
    // The texts mix a decimal comma and an exponent so that the target's number reading is
    // exercised.
    save("service", "flags-comma.bin", service(1, 0xFF, "2,5\n-1E3\n100\n300", answer));
    save("service", "min-above-max.bin", service(0, 0x55, "40\n2\n1\n10", answer));
}

// ---- link_fuzz ----
void answer(Bytes& b, const Bytes& bytes, int latency = 4) // one answer of the far end
{
    // One answer in link_fuzz's layout: a length byte (so at most 255 bytes), a latency byte that
    // the target squares and scales by 16 us (the default 4 gives 256 us), then the bytes. An
    // empty answer is silence for that burst.
    add(b, {int(bytes.size()), latency});
    add(b, bytes);
}

void linkSeeds()
{
    // The settings address answers measuring; address and state queries.
    Bytes b{5, 0, 2, 0, 1, 2};
    // In the header above, 5 is the settings address, 0 the stale byte, 2 % 6 + 1 = 3 operations,
    // and 0, 1, 2 are search, address query and state query.
    answer(b, {bus::Measuring});
    answer(b, {0xC5});
    answer(b, {bus::Measuring});
    save("link", "ini-native.bin", b);

    // A first run: the cycle finds address 3; then the address query.
    b = {0, bus::Measuring, 1, 0, 1};
    // The header gives settings address 0, a stale byte equal to Measuring and 1 % 6 + 1 = 2
    // operations: a search, then the address query.
    answer(b, {});
    answer(b, {});
    answer(b, {});
    // Latency 10 delays this answer by 10 * 10 * 16 = 1600 us.
    answer(b, {bus::Measuring}, 10);
    answer(b, {0xC3});
    save("link", "cycle.bin", b);

    // Warnings: 133 at the settings address, 130 then measuring in the cycle.
    b = {2, 0, 1, 0};
    answer(b, {bus::ChecksumMismatch});
    answer(b, {bus::WaitsProgram});
    answer(b, {}); // the measuring command
    answer(b, {bus::Measuring});
    save("link", "warnings.bin", b);

    // MODBUS only: silence to every native query, then the model's status answer.
    ConverterModel m(ConverterConfig::modbus(7));
    int64_t t = 0;
    const Bytes status = ask(m, bytes(bus::modbus::readRequest(7, bus::modbus::kStatusRegister, 1)), t);
    // Settings address 7 and three operations: a search, a state query in MODBUS mode (3) and an
    // address query (1).
    b = {7, 0, 2, 0, 3, 1};
    // Thirty-three silent bursts come before the status answer, which arrives after 30 * 30 * 16 =
    // 14400 us.
    for (int i = 0; i < 33; ++i)
        answer(b, {});
    answer(b, status, 30);
    save("link", "modbus.bin", b);

    // A new address 7 for the МИП at 5, and the clock.
    b = {5, 0, 1, 4 + 6 * 6, 5};
    // The operation byte 40 gives 40 % 6 = 4, a new address of 1 + 40 / 6 % 32 = 7, and 5 then
    // sets the clock.
    for (int i = 0; i < 4; ++i)
        answer(b, {});
    answer(b, {0xC7});
    save("link", "new-address.bin", b);
}

// ---- sensormap_fuzz ----
void sensormapSeeds()
{
    const Bytes p = defaultProgram();
    const auto map = slotMap(p);
    Bytes b;
    // Header taken from the program's slot map: slot 1's offset, slot 8's offset and length, a
    // byte, then two more u16 values and the program itself.
    addU16(b, int(map->offset[1]));
    addU16(b, int(map->offset[8]));
    addU16(b, int(map->length[8]));
    add(b, {0});
    addU16(b, int(map->offset[1]));
    addU16(b, int(map->offset[3]));
    add(b, p);
    save("sensormap", "default.bin", b);

    // Types with three digits, 10 and out of range; then a bad character.
    std::array<Bytes, kSlots> slots;
    auto line = [](Bytes& s, std::string_view text) {
        add(s, text);
        s.push_back(0);
    };
    // Slot 0 holds one line and then a second zero, so an empty line follows.
    line(slots[0], "1 1");
    slots[0].push_back(0);
    for (const char* l : {"1 1 5", "2 2 17", "3 3 100", "4 4 10", "5 5  7", "6 6 40"})
        line(slots[1], l);
    line(slots[2], "1 109 2x");
    // Slot 9 holds a single zero byte.
    slots[9] = {0};
    const Bytes small = assembleArray(slots);
    const auto sm = slotMap(small);
    b.clear();
    addU16(b, int(sm->offset[1]));
    addU16(b, int(sm->offset[8]));
    addU16(b, int(sm->length[8]));
    // The header this time is 0xFF and the u16 bounds 0 and 0xFFFF.
    add(b, {0xFF});
    addU16(b, 0);
    addU16(b, 0xFFFF);
    add(b, small);
    save("sensormap", "odd-types.bin", b);
}

// ---- settings_fuzz ----
Bytes settings(int flags, std::string_view section, std::string_view key, std::string_view value,
               std::string_view fileUtf8)
{
    // Section, key and value are encoded to Windows-1251 and joined by zero bytes, with the total
    // length in one byte before them. The file text follows, also encoded.
    const std::string written = toCp1251(section) + '\0' + toCp1251(key) + '\0' + toCp1251(value);
    Bytes b{uint8_t(flags), uint8_t(written.size())};
    add(b, written);
    add(b, toCp1251(fileUtf8));
    return b;
}

void settingsSeeds()
{
    // CRLF lines with the Параметры section appearing twice.
    const std::string ini = "[Files]\r\nmain=C:\\Korlin\\prog.bin\r\n"
                            "[Параметры]\r\nWidth=1000\r\nHeight=700\r\nTop=0\r\nLeft=0\r\n"
                            "[QNX]\r\nScaner=0\r\n"
                            "[Параметры]\r\nCOM=1\r\nMODBUS=0\r\nAdresMIP=5\r\nканалы=0\r\nканалы1=-1\r\n"
                            "[Уставки]\r\nmin=2\r\nmax=30\r\nkan_min=1\r\nkan_max=108\r\n"
                            "[Агент]\r\nвкл=-1\r\n";
    save("settings", "s9327.bin", settings(0, "Параметры", "AdresMIP", "7", ini));
    save("settings", "new-key.bin", settings(0, "Агент", "Путь", "C:\\Мои документы", ini));
    const std::string odd = "; a comment\n[параметры]\nadresmip = 40\nWIDTH=-5\n\n[Уставки] x\n"
                            "min = \"1,5\"\nmax=1E40\nkan_min='3'\n[Параметры]\nTop=40000\n[QNX\nScaner=true";
    save("settings", "odd-lines-comma.bin", settings(1, "QNX", "Scaner", "1", odd));
}

// ---- cp1251_fuzz ----
void cp1251Seeds()
{
    // Russian text encoded to Windows-1251, then UTF-8 bytes taken as they stand, then every byte
    // value once.
    save("cp1251", "russian.bin", [] { Bytes b; add(b, toCp1251("Магистральный адрес МИП № 5, Ёё «»")); return b; }());
    save("cp1251", "utf8.bin", [] { Bytes b; add(b, std::string_view("Ошибка ответа МИП о состоянии. €…™ Ђђ ✓")); return b; }());
    Bytes all;
    for (int c = 0; c < 256; ++c)
        all.push_back(uint8_t(c));
    save("cp1251", "all-codes.bin", all);
}

// ---- sim_fuzz ----
void burst(Bytes& b, const Bytes& bytes, int gap = 60) // the host's bursts
{
    // Splits the bytes into chunks of at most 255, each led by its length and a gap byte. The gap
    // goes only on the first chunk; later chunks carry 0. A 300-byte program gives {255, gap, ...}
    // then {45, 0, ...}. No bytes at all still give one {0, gap} record, after which the loop
    // stops.
    for (size_t at = 0; at < bytes.size() || at == 0; at += 255) {
        const size_t n = std::min<size_t>(255, bytes.size() - at);
        add(b, {int(n), at == 0 ? gap : 0});
        b.insert(b.end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
        if (n == 0)
            break;
    }
}

void simSeeds()
{
    const std::string config = "# a МИП at 5 with a few faults\n"
                               "address = 5\nprotocol = native\nstatus = 129\nprogram = default\n"
                               "clock = 2026-12-11 09:00:00\nturnaround.us = 3000\nchannel.12 = 235\n"
                               "state.4 = 5\nword.7 = 0x8001\nservice.flag.3 = 1\nservice.code.4 = 57\n"
                               "fault.commands = 0x02,0x1D\nfault.truncate = 100\nfault.xor.3 = 0xFF\n"
                               "fault.insert.5 = 300\nfault.renumber.6 = 0\nfault.headlen = 3\n";
    // The first byte of each sim seed: 0 with a configuration text alone, 1 native bursts, 2
    // MODBUS bursts, 3 a configuration, a zero byte and then bursts.
    Bytes b{0};
    add(b, config);
    save("sim", "config.bin", b);
    b = {0};
    add(b, std::string_view("protocol = modbus\naddress = 32\nprogram = prog.bin\nfault.random.seed = 7\n"
                            "fault.random.count = 3\nfault.status = 133\nbad line\n"));
    save("sim", "config-error.bin", b);

    // Native: every command with an answer, a program load, a new address, the clock.
    b = {1};
    for (const int code : {bus::StateQuery, bus::AddressQuery, bus::WorkingChannels, bus::ServiceChannels,
                           bus::ProgramRead})
        burst(b, {0xC1, uint8_t(code)});
    burst(b, {0xC1, bus::ProgramLoad});
    // The program load sent in 255-byte chunks, with a gap of 12 before the first chunk.
    burst(b, defaultProgram(), 12);
    burst(b, {0xC1, bus::StateQuery}, 80);
    burst(b, {0xC1, bus::NewAddress, 0xC5});
    burst(b, {0xC5, bus::Clock, 1, 2, 3, 4, 5, 0xEA, 0x07});
    burst(b, {0xC5, bus::WaitingMode});
    burst(b, {0xC5, bus::StateQuery});
    save("sim", "native.bin", b);

    // MODBUS: status, both pages, an unknown function, a bad CRC, another slave.
    b = {2};
    burst(b, bytes(bus::modbus::readRequest(1, bus::modbus::kStatusRegister, 1)));
    burst(b, bytes(bus::modbus::readRequest(1, 1, 108)));
    burst(b, bytes(bus::modbus::readRequest(1, 109, 108)));
    Bytes bad = bytes(bus::modbus::readRequest(1, 1, 2));
    // The function code is changed to 4, which the model is not expected to serve.
    bad[1] = 0x04;
    burst(b, bad);
    bad = bytes(bus::modbus::readRequest(1, 1, 2));
    // One bit of the last byte of the CRC is flipped.
    bad[7] ^= 1;
    burst(b, bad);
    burst(b, bytes(bus::modbus::readRequest(2, 1, 2)));
    save("sim", "modbus.bin", b);

    // A configuration, then requests to it.
    b = {3};
    add(b, std::string_view("address = 3\nstatus = 138\nfault.truncate = 5\nfault.commands = 0x02\n"));
    // The zero byte ends the configuration text; the bursts follow it.
    b.push_back(0);
    burst(b, {0xC3, bus::StateQuery});
    burst(b, {0xC3, bus::WorkingChannels});
    burst(b, {0xC3, bus::MeasuringMode});
    burst(b, {0xC3, bus::StateQuery});
    save("sim", "config-and-requests.bin", b);
}

// ---- program_fuzz and text_fuzz ----
void programSeeds()
{
    Bytes b{0};
    add(b, defaultProgram());
    save("program", "default.bin", b);
    const Bytes p = defaultProgram();
    const auto map = slotMap(p);
    // The text target gets mode byte 1 and then only slot 1's bytes, cut out by the slot map.
    b = {1};
    b.insert(b.end(), p.begin() + std::ptrdiff_t(map->offset[1]),
             p.begin() + std::ptrdiff_t(map->offset[1] + map->length[1]));
    save("text", "mip1.bin", b);
}

} // namespace

int main()
{
    // Each corpus is written on its own, with its own models and times, so the order of these
    // calls does not matter.
    workingSeeds();
    modbusSeeds();
    serviceSeeds();
    linkSeeds();
    sensormapSeeds();
    settingsSeeds();
    cp1251Seeds();
    simSeeds();
    programSeeds();
    return 0;
}
