// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextFiles.h"

#include "Cp1251.h"
#include "ProgramText.h"
#include "TextCheck.h"

#include <algorithm>

namespace korlin {

std::vector<uint8_t> pickupsCheckBytes(std::span<const uint8_t> pickups)
{
    std::vector<uint8_t> out(kPickupsCompared, 0);
    std::copy_n(pickups.begin(), std::min(pickups.size(), out.size()), out.begin());
    return out;
}

SaveResult writePickupsCheckFile(const std::filesystem::path& path, std::span<const uint8_t> pickups,
                                 SaveFileOps* ops)
{
    return saveFileSafely(path, pickupsCheckBytes(pickups), kCheckFileErrorText, ops);
}

std::vector<std::string> referenceListing(std::span<const uint8_t> reference)
{
    std::vector<std::string> lines;
    std::string pending;
    for (std::size_t i = 0; i < kPickupsCompared && i < reference.size(); ++i) {
        if (reference[i] == 0) {
            lines.push_back(std::move(pending));
            pending.clear();
        } else {
            pending += std::to_string(reference[i]);
        }
    }
    return lines;
}

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + std::size_t(more) >= s.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto n = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((n & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (n & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[more] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

std::string textFileToCp1251(std::string_view bytes)
{
    std::string cp;
    if (isValidUtf8(bytes)) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        cp = toCp1251(bytes);
    } else {
        cp = std::string(bytes);
    }
    std::string out;
    out.reserve(cp.size());
    for (std::size_t i = 0; i < cp.size(); ++i) {
        if (cp[i] == '\r' && i + 1 < cp.size() && cp[i + 1] == '\n')
            continue;
        out.push_back(cp[i]);
    }
    return out;
}

std::vector<uint8_t> textFileToSubArray(std::string_view fileBytes)
{
    std::vector<uint8_t> out;
    for (const std::string& l : textLines(textFileToCp1251(fileBytes))) {
        out.insert(out.end(), l.begin(), l.end());
        out.push_back(0);
    }
    return out;
}

std::string subArrayToTextFile(std::span<const uint8_t> sub) { return renderSubArray(sub); }

} // namespace korlin
