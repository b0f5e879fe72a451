// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the device search, the address query, the state query and
// the bus address change over a simulated line, against a far end that
// answers every request burst with bytes of the input.  Everything runs on
// the virtual clock, so a run takes no real time; the input's length bounds
// the answers and so the search's repeats.
//
// Input:
//   0      the settings address (b % 34: 0 on a first run, 33 out of range)
//   1      the byte RxBuf holds before every operation (a stale answer)
//   2      count of operations (b % 6 + 1), then one byte per operation:
//          b % 6 = search, address query, state query, state in MODBUS
//          mode, new address (1 + b / 6 % 32), clock setting
//   then   answers, one per request burst the far end sees: length,
//          latency (b * b * 16 us), the bytes; silence once they run out
//
// Checks: a search that finds the МИП in the native mode found it at the
// settings address or at a cycle address 1..32 and shows no label; one in
// MODBUS mode shows the label of the address it keeps, which is 1..32;
// nothing is found, answered or changed by an operation during which no byte
// of the far end arrived (RxBuf's old byte is never taken for an answer); a
// state query that was not answered shows status 0 or a byte of its own
// answer, never one of an earlier answer; the labels name the address kept
// and only an address 1..32; the state view is the one of its status; all
// texts (labels, boxes, log lines) are valid UTF-8.
#include "DebugLog.h"
#include "DeviceState.h"
#include "Discovery.h"
#include "FuzzSupport.h"
#include "SimulatedLine.h"
#include "UserDialogs.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace korlin;
using korlin::fuzz::require;

namespace {

// Answers each burst of host bytes, once it has ended, with the next answer of the input.
class AnsweringDevice final : public LineDevice {
public:
    explicit AnsweringDevice(fuzz::Input& input) : input_(input) {}

    void receive(uint8_t, int64_t atUs, LineTx&) override { lastUs_ = atUs; }
    std::optional<int64_t> wakeAt() const override
    {
        return lastUs_ ? std::optional<int64_t>(*lastUs_ + 2 * kByteTimeUs) : std::nullopt;
    }
    void wake(int64_t atUs, LineTx& tx) override
    {
        lastUs_.reset();
        if (input_.empty())
            return;
        const size_t n = input_.u8();
        const int64_t latency = input_.u8();
        const auto bytes = input_.bytes(n);
        if (!bytes.empty())
            tx.send(bytes.data(), bytes.size(), atUs + latency * latency * 16, 0);
        answers.push_back({atUs, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }

    // Each answer with the time the request it answers had ended.
    struct Answer {
        int64_t requestUs;
        std::vector<uint8_t> bytes;
    };
    std::vector<Answer> answers;

    // Whether b is a byte of an answer to a request made after t.
    bool answeredAfter(int64_t t, uint8_t b) const
    {
        for (const Answer& a : answers)
            if (a.requestUs > t && std::find(a.bytes.begin(), a.bytes.end(), b) != a.bytes.end())
                return true;
        return false;
    }

private:
    fuzz::Input& input_;
    std::optional<int64_t> lastUs_;
};

bool labelOf(const std::optional<std::string>& label, int address)
{
    return label && *label == std::string(kAddressLabelPrefix) + std::to_string(address)
           && address >= bus::kMinAddress && address <= bus::kMaxAddress;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const int settingsAddress = input.u8() % 34;
    const uint8_t stale = input.u8();
    std::vector<uint8_t> ops(input.u8() % 6 + 1);
    for (uint8_t& op : ops)
        op = input.u8();

    RxBuffer RxBuf{}; // outlives the line: a read may still be filling it
    VirtualClock clock;
    AnsweringDevice device(input); // takes the answers: the rest of the input
    SimulatedLine line(clock, &device);
    ScriptedDialogs dialogs;
    MemoryDebugLog log;
    PortState state;
    Link l{line, line.clock(), dialogs, state};
    DiscoveryFields f;
    f.MagAdr = settingsAddress;
    f.SearchWord = bus::addressByte(settingsAddress) | bus::StateQuery << 8; // as the start-up's search left it
    int MagAdr = settingsAddress; // the main window's settings address

    for (const uint8_t op : ops) {
        // Whatever a read still pending has taken by now is in RxBuf; then the stale byte over it.
        (void)line.bytesRead();
        RxBuf.fill(stale);
        const int64_t startUs = clock.nowUs();
        const size_t boxesBefore = dialogs.events.size();
        // No byte of the far end arrived during the operation.
        const auto silent = [&] {
            for (const TimedByte& b : line.deviceBytes())
                if (b.atUs > startUs)
                    return false;
            return true;
        };
        switch (op % 6) {
        case 0: {
            const int asked = f.MagAdr, noMip = f.NoMipPorts;
            const SearchOutcome out = SearshMipCom(l, log, RxBuf, f);
            require(!out.found || !silent());
            require(out.found || (f.NoMipPorts == noMip + 1 && !out.Label3));
            require(!out.disableN3 || (out.found && f.ModbusMode && out.GroupBox1Caption));
            if (out.found && !f.ModbusMode) {
                require(!out.Label3 && !out.GroupBox1Caption);
                const int at = int(f.SearchWord & 0xFF) - bus::kAddressBase;
                require(f.MagAdr == asked && (at == asked || (at >= bus::kMinAddress && at <= bus::kMaxAddress)));
            }
            if (out.found && f.ModbusMode)
                require(labelOf(out.Label3, f.MagAdr));
            if (out.found)
                MagAdr = f.MagAdr;
            break;
        }
        case 1: {
            const AddressOutcome out = SearshMagAdr(l, log, RxBuf, f);
            require(!out.answered || !silent());
            require(!out.answered || f.ModbusMode || f.MagAdr == int(RxBuf[0]) - bus::kAddressBase);
            require(bool(out.Label3) == (f.MagAdr >= bus::kMinAddress && f.MagAdr <= bus::kMaxAddress));
            require(!out.Label3 || labelOf(out.Label3, f.MagAdr));
            break;
        }
        case 2:
        case 3: {
            const bool inModbus = op % 6 == 3;
            const StateView v = Button_MIP_Sostojanie(l, log, RxBuf, MagAdr, inModbus);
            // Not answered: status 0, or the answer to this query taken by a read an
            // earlier exchange left pending; never a byte of an earlier answer.
            require(inModbus ? v.status == stale
                             : v.answered ? !silent() : v.status == 0 || device.answeredAfter(startUs, uint8_t(v.status)));
            require(v.text == bus::stateLabelText(v.status) && fuzz::validUtf8(v.text));
            require(v.beep == (v.status != bus::Measuring));
            break;
        }
        case 4: {
            const uint8_t target = bus::addressByte(1 + op / 6 % 32);
            const int old = MagAdr;
            const NewAddressOutcome out = NewMagAdr(l, RxBuf, MagAdr, target);
            require(!out.answered || !silent());
            require(out.answered || MagAdr == old);
            require(out.changed == (out.answered && MagAdr == target - bus::kAddressBase));
            require(!out.changed || labelOf(out.Label3, MagAdr));
            require(out.changed || dialogs.events.size() > boxesBefore);
            break;
        }
        case 5:
            Write_Time(l, MagAdr);
            break;
        }
    }

    for (const DialogEvent& e : dialogs.events)
        require(fuzz::validUtf8(e.text) && fuzz::validUtf8(e.caption));
    for (const std::string& m : log.messages)
        require(fuzz::validUtf8(m));
    return 0;
}
