// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramText.h"

#include "Cp1251.h"

#include <array>

namespace korlin {

std::vector<std::string> subArrayLines(std::span<const uint8_t> sub)
{
    std::vector<std::string> lines;
    std::string pending;
    for (const uint8_t b : sub) {
        if (b == 0) {
            lines.push_back(std::move(pending));
            pending.clear();
        } else {
            pending.push_back(char(b));
        }
    }
    return lines; // a pending line after the last 0 byte is not shown
}

std::string renderSubArray(std::span<const uint8_t> sub)
{
    std::string cp;
    cp.reserve(sub.size());
    for (const std::string& l : subArrayLines(sub)) {
        cp += l;
        cp += '\n';
    }
    return fromCp1251(cp);
}

std::vector<std::string> textLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t nl = text.find('\n', from);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(from));
            break;
        }
        lines.emplace_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return lines;
}

std::vector<uint8_t> encodeCrLf(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back(0);
            ++i;
        } else {
            out.push_back(uint8_t(text[i]));
        }
    }
    return out;
}

std::string windowTextCrLf(std::string_view utf8Text)
{
    const std::string cp = toCp1251(utf8Text);
    std::string out;
    out.reserve(cp.size() + cp.size() / 8 + 2);
    for (const std::string& l : textLines(cp)) {
        out += l;
        out += "\r\n";
    }
    return out;
}

std::vector<uint8_t> encodeWindowText(std::string_view utf8Text)
{
    return encodeCrLf(windowTextCrLf(utf8Text));
}

StoreResult storeWindowText(ProgramState& state, int code, std::string_view utf8Text)
{
    const int slot = slotOfCode(code);
    if (slot < 0)
        return StoreResult::NoSubArray;
    std::vector<uint8_t> bytes = encodeWindowText(utf8Text);
    if (bytes.size() > 0xFFFF)
        return StoreResult::TooLong;
    state.subarray_len[std::size_t(slot)] = uint16_t(bytes.size());
    state.subarray[std::size_t(slot)] = std::move(bytes);
    return StoreResult::Stored;
}

std::string_view mipTitle(int mip)
{
    static constexpr std::array<std::string_view, 8> titles = {
        "Каналы первого МИП.", "Каналы второго МИП.", "Каналы третьего МИП.", "Каналы четвёртого МИП.",
        "Каналы пятого МИП.",  "Каналы шестого МИП.", "Каналы седьмого МИП.", "Каналы восьмого МИП.",
    };
    return mip >= 1 && mip <= 8 ? titles[std::size_t(mip - 1)] : std::string_view();
}

} // namespace korlin
