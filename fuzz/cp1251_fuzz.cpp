// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the Windows-1251 conversion both ways.  The input is taken
// once as Windows-1251 bytes and once as UTF-8 text (well-formed or not).
//
// Checks: bytes decode to well-formed UTF-8 of at most three bytes each
// that encodes back to the same bytes; any text encodes to at most one
// byte per input byte, to exactly one per character of well-formed UTF-8,
// each the character's code or '?', and what it encodes to survives a
// further decode and encode unchanged.
#include "Cp1251.h"
#include "FuzzSupport.h"

#include <string>
#include <string_view>

using namespace korlin;
using korlin::fuzz::require;

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (s is well-formed).
size_t seqLength(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

char32_t codePoint(std::string_view seq)
{
    const unsigned char c = seq[0];
    if (seq.size() == 1)
        return c;
    char32_t cp = c & (0x7F >> seq.size());
    for (size_t k = 1; k < seq.size(); ++k)
        cp = (cp << 6) | (seq[k] & 0x3F);
    return cp;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);

    const std::string utf8 = fromCp1251(in);
    require(fuzz::validUtf8(utf8) && utf8.size() <= 3 * in.size());
    require(toCp1251(utf8) == in);

    const std::string bytes = toCp1251(in);
    require(bytes.size() <= in.size());
    const std::string again = fromCp1251(bytes);
    require(fuzz::validUtf8(again) && toCp1251(again) == bytes);
    if (fuzz::validUtf8(in)) {
        size_t i = 0, chars = 0;
        while (i < in.size()) {
            const size_t n = seqLength(static_cast<unsigned char>(in[i]));
            const std::string_view seq = in.substr(i, n);
            const std::string one = toCp1251(seq);
            require(one.size() == 1 && bytes[chars] == one[0]);
            require(one[0] == kCp1251Unmapped || cp1251ToUnicode(static_cast<unsigned char>(one[0])) == codePoint(seq));
            i += n;
            ++chars;
        }
        require(bytes.size() == chars);
    }
    return 0;
}
