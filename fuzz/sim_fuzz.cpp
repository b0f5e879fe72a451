// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the simulator's configuration text (applyConfigText) and the
// converter model taking host bytes as the far end of a line.
//
// Input: one byte, the mode (b % 4), then
//   0  a configuration text; the model built from it builds its answers
//   1  host bytes for a native model with the default configuration
//   2  host bytes for a MODBUS model with the default configuration
//   3  a configuration text up to the first 0 byte, then host bytes for a
//      model built from it
// Host bytes come in bursts: length, silence before the burst (b * b * 40
// us), the bytes, one every 1250 us.  A "program" setting that names a file
// reads a program file of our own instead (the default program in the
// scanner form), never a file the input names.
//
// Checks: a configuration error names a line of the text; what a text sets
// stays within the ranges of its keys; the model's answers keep to their
// sizes (state and address 1 byte, working channels the header and the 222
// whole records of the 900 bytes, service 9482, a program no longer than the
// array, MODBUS frames 5..255 bytes) and never start before the byte that
// asked; with the default configuration they come whole, a MODBUS answer
// with its slave address and a CRC that checks; the bus address stays 1..32;
// a program the model accepts has the length and checksum its head says;
// the model settles once the host is quiet.
#include "BusProtocol.h"
#include "ConverterConfig.h"
#include "ConverterModel.h"
#include "Funci.h"
#include "FuzzSupport.h"
#include "ProgramImage.h"

#include <fstream>
#include <string>
#include <vector>

using namespace korlin;
using namespace korlin::sim;
using korlin::fuzz::require;

namespace {

std::string_view trimmed(std::string_view s, std::string_view blanks)
{
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// The program file a "program" setting reads instead of the one it names.
const std::filesystem::path& programFile()
{
    static const std::filesystem::path path = [] {
        const std::vector<uint8_t> p = defaultProgram();
        std::vector<uint8_t> file{uint8_t(p.size() & 0xFF), uint8_t(p.size() >> 8)};
        file.insert(file.end(), p.begin(), p.end());
        file.insert(file.end(), {0, 0});
        const auto f = fuzz::scratchDir() / "program.bin";
        std::ofstream out(f, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        require(bool(out));
        return f;
    }();
    return path;
}

// The text with every "program = FILE" line pointing at our own file.
std::string withOwnProgramFile(std::string_view text, size_t& lines)
{
    std::string out;
    lines = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++lines;
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos && trimmed(line.substr(0, eq), " \t\r\v\f") == "program"
            && trimmed(line.substr(eq + 1), " \t\r") != "default") {
            out += "program = " + programFile().string();
        } else {
            out += line;
        }
        if (nl != std::string_view::npos)
            out += '\n';
    }
    return out;
}

void checkConfig(const ConverterConfig& c)
{
    require(c.address >= 1 && c.address <= 32);
    for (const auto& [n, ch] : c.channels) {
        require(n >= 1 && n <= 864);
        require(!ch.state || *ch.state <= 15);
        require(!ch.word || (*ch.word >= 0x8000 && *ch.word <= 0x8005));
    }
    for (const auto& [k, s] : c.service)
        require(k >= 0 && k <= 295 && (!s.code || *s.code <= 127));
    for (const int64_t us : {c.turnaroundUs, c.frameGapUs, c.loadSilenceUs, c.dataTimeoutUs, c.faults.gapUs,
                             c.faults.modbusDelayUs})
        require(us >= 0 && us <= 60000000);
    require(c.faults.randomCount >= 1 && c.faults.randomCount <= 65535);
    for (const auto& m : {c.faults.insertRecord, c.faults.renumberRecord})
        for (const auto& [k, n] : m)
            require(k >= 0 && k <= 221 && n >= 0 && n <= 1023);
    require(c.program.size() <= 65536);
}

// The working-channel block: the header and every whole record of 900 bytes.
constexpr size_t kWorkingBlock = kWorkingHeader + 4 * kWorkingRecords;
static_assert(kWorkingBlock <= kWorkingAnswerMax);

struct Send {
    size_t n;
    int64_t startUs;
    std::vector<uint8_t> bytes;
};

class Tx final : public LineTx {
public:
    void send(const uint8_t* data, size_t n, int64_t startUs, int64_t) override
    {
        sends.push_back({n, startUs, std::vector<uint8_t>(data, data + n)});
    }
    std::vector<Send> sends;
};

void checkProgram(const ConverterModel& m)
{
    const std::vector<uint8_t>& p = m.program();
    for (const ChannelLine& l : m.channelsInProgram())
        require(l.mip >= 1 && l.mip <= 8);
    if (const auto& load = m.lastLoad(); load && load->verdict == bus::Measuring) {
        require(p.size() == load->received && readU16(p, 0) == p.size());
        const auto sum = arrayChecksum(p);
        require(sum && *sum == readU16(p, 2));
    }
}

// The answers a model builds, whole, within their sizes.
void checkAnswers(const ConverterModel& m, int64_t atUs)
{
    require(m.workingAnswer(atUs).size() == kWorkingBlock);
    require(m.serviceAnswer(atUs).size() == kServiceAnswerSize);
    require(m.programAnswer().size() <= m.program().size());
    const DateTime t = m.clockAt(atUs);
    require(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23);
    checkProgram(m);
}

void runHost(ConverterModel& m, fuzz::Input& input, bool defaults)
{
    Tx tx;
    int64_t t = 0, lastByte = 0;
    const bool modbus = m.config().protocol == Protocol::Modbus;
    while (!input.empty()) {
        const size_t n = input.u8();
        const int64_t gap = input.u8();
        t += gap * gap * 40;
        for (const uint8_t byte : input.bytes(n)) {
            const int64_t previous = lastByte;
            t += kByteTimeUs;
            lastByte = t;
            const size_t before = tx.sends.size();
            m.receive(byte, t, tx);
            for (size_t i = before; i < tx.sends.size(); ++i) {
                const Send& s = tx.sends[i];
                require(s.n > 0 && s.bytes.size() == s.n);
                if (modbus) {
                    // The frame before this byte has ended: its answer starts after its last byte.
                    require(s.startUs > previous);
                    continue;
                }
                // A native answer goes out on the code byte that asked for it.
                require(s.startUs >= t);
                switch (byte) {
                case bus::StateQuery: require(s.n == 1); break;
                case bus::AddressQuery:
                    require(s.n == 1);
                    require(!defaults || s.bytes[0] == bus::addressByte(m.address()));
                    break;
                case bus::WorkingChannels: require(s.n == kWorkingBlock || (!defaults && s.n < kWorkingBlock)); break;
                case bus::ServiceChannels: require(s.n == kServiceAnswerSize || (!defaults && s.n < kServiceAnswerSize)); break;
                case bus::ProgramRead: require(s.n <= m.program().size()); break;
                default: require(false); // no other command has an answer
                }
            }
            require(m.address() >= 1 && m.address() <= 32);
        }
    }
    // Quiet from here: whatever the model waits for ends at its next wake-up.
    if (const auto due = m.wakeAt()) {
        require(*due >= lastByte);
        m.wake(*due, tx);
        require(!m.wakeAt());
    }
    if (modbus) {
        for (const Send& s : tx.sends) {
            require(s.n <= 255 && (s.n >= 5 || !defaults));
            if (!defaults)
                continue;
            const uint16_t crc = CRC16(s.bytes.data(), int16_t(s.n - 2));
            require(s.bytes[s.n - 2] == uint8_t(crc >> 8) && s.bytes[s.n - 1] == uint8_t(crc & 0xFF));
            require(s.bytes[0] == m.address());
        }
    }
    checkProgram(m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const int mode = input.u8() % 4;
    if (mode == 1 || mode == 2) {
        ConverterModel m(mode == 1 ? ConverterConfig::native(1) : ConverterConfig::modbus(1));
        runHost(m, input, true);
        return 0;
    }

    std::string_view text = input.text(input.left());
    if (mode == 3) {
        const size_t end = text.find('\0');
        if (end != std::string_view::npos)
            input = fuzz::Input(data + 2 + end, size - 2 - end);
        else
            input = fuzz::Input(nullptr, 0);
        text = text.substr(0, end);
    }
    size_t lines = 0;
    const std::string own = withOwnProgramFile(text, lines);
    ConverterConfig cfg;
    const std::string err = applyConfigText(cfg, own, fuzz::scratchDir());
    if (!err.empty()) {
        require(err.starts_with("line "));
        const size_t colon = err.find(':');
        require(colon != std::string::npos);
        const long n = std::strtol(err.c_str() + 5, nullptr, 10);
        require(n >= 1 && size_t(n) <= lines);
    }
    checkConfig(cfg);

    ConverterModel m(cfg);
    if (mode == 0)
        checkAnswers(m, 0);
    else
        runHost(m, input, false);
    return 0;
}
