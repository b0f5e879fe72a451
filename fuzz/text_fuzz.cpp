// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: program text as the editor and korlin-cli take it.  The bytes
// are read as a text file (UTF-8 or Windows-1251) and go through the check of
// a МИП text and the Pickups comparison, and as a sub-array through the
// render and save round trip.  Besides the sanitizers it checks that a
// sub-array ending with a 0 byte comes back byte for byte, and that the check
// ends in one of its three ways with what it reports on lines of the text.
//
// Input: one byte choosing the check МИП number (its value mod 12), then the text.
#include "Cp1251.h"
#include "ProgramText.h"
#include "TextCheck.h"
#include "TextFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace korlin;

namespace {
void require(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int mip = data[0] % 12;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    TextCheckInput in;
    in.view = OpenView::Single;
    in.lines = textLines(textFileToCp1251(bytes));
    in.CheckMipNo = mip;
    const TextCheckResult r = checkProgramText(in);
    for (const CheckStep& s : r.steps)
        require(s.line >= 0 && s.line <= kMipLines);
    require(r.end == CheckEnd::Abort || (!r.steps.empty() && r.steps.back().kind == CheckStep::Focus));

    TextCheckInput all;
    all.view = OpenView::All;
    all.pickupsText = windowTextCrLf(fromCp1251(textFileToCp1251(bytes)));
    all.PickupsRef = std::span(data, size);
    checkProgramText(all);

    // As a sub-array: what a window shows of it saves back to its lines.
    const std::span<const uint8_t> sub(data + 1, size - 1);
    const std::vector<uint8_t> back = encodeWindowText(renderSubArray(sub));
    if (!sub.empty() && sub.back() == 0) {
        bool plain = true; // a line feed inside a line is a line break in a window
        for (uint8_t b : sub)
            plain = plain && b != '\n';
        if (plain)
            require(back == std::vector<uint8_t>(sub.begin(), sub.end()));
    }
    return 0;
}
