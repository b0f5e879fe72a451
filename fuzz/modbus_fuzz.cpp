// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the MODBUS working-channel answer (221 bytes) as
// decodeModbusChannels takes it, and the view of single register values.
//
// Input: one byte (bit 0: page 109..216, else 1..108), then the answer
// (zeros after the input's end), then pairs of bytes: register values for
// modbusChannelView on the channels of the page in turn.
//
// Checks: each window text starts with its channel number; a plain value
// shows the register read high byte first from bytes 3 + 2i and reads back
// as that number, with a white background and its text colour set, and a
// condition leaves the text colour and has a coloured background; the
// address, function, count and CRC bytes change nothing; all texts are
// valid UTF-8.
#include "FuzzSupport.h"
#include "Format.h"
#include "ModbusChannels.h"

#include <algorithm>
#include <array>
#include <string>

using namespace korlin;
using korlin::fuzz::require;

namespace {

void checkView(const ModbusChannelView& v, int32_t ch, int16_t w)
{
    require(fuzz::validUtf8(v.text) && fuzz::startsWithNumber(v.text, ch));
    const bool plain = v.background == WindowColour::of(colour::White);
    require(plain == v.textColour.has_value());
    require(plain || !v.background.standard);
    if (plain) {
        const std::string head = std::to_string(ch) + "   ";
        require(v.text.starts_with(head));
        const auto back = parseInteger(std::string_view(v.text).substr(head.size()));
        require(back && *back == w);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const bool page2 = input.u8() & 1;
    const int32_t first = page2 ? 109 : 1, last = page2 ? 216 : 108;

    std::array<uint8_t, modbusview::kAnswerSize> answer{};
    const auto bytes = input.bytes(answer.size());
    std::copy(bytes.begin(), bytes.end(), answer.begin());

    const ModbusPollResult out = decodeModbusChannels(answer, first, last);
    require(out.KanFirst == first && out.KanLast == last);
    for (int32_t ch = first; ch <= last; ++ch) {
        const size_t at = modbusview::kFirstRegisterByte + 2 * size_t(ch - first);
        const int16_t w = int16_t(uint16_t((answer[at] << 8) | answer[at + 1]));
        checkView(out.window(ch), ch, w);
        require(out.window(ch) == modbusChannelView(ch, w));
    }

    // The head and the CRC are not looked at.
    for (const size_t i : {size_t(0), size_t(1), size_t(2), answer.size() - 2, answer.size() - 1})
        answer[i] = uint8_t(~answer[i]);
    const ModbusPollResult again = decodeModbusChannels(answer, first, last);
    for (size_t i = 0; i < out.windows.size(); ++i)
        require(again.windows[i] == out.windows[i]);

    for (int32_t ch = first; ch <= last && input.left() >= 2; ++ch) {
        const int16_t w = input.i16();
        checkView(modbusChannelView(ch, w), ch, w);
    }
    return 0;
}
