// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fuzz targets share: the failed-invariant abort, a reader that
// takes fields from the front of the input (zeros once it runs out), a
// strict UTF-8 check for the texts the decoders build, and a scratch folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>

namespace korlin::fuzz {

// An invariant that does not hold is a finding: say where, and abort so that
// libFuzzer (or the replay driver under the sanitizers) reports the input.
inline void require(bool ok, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (ok)
        return;
    std::fprintf(stderr, "%s:%d: invariant does not hold\n", file, line);
    std::abort();
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { const uint16_t lo = u8(); return uint16_t(lo | (u8() << 8)); }
    int16_t i16() { return int16_t(u16()); }
    // Up to n bytes (fewer at the end of the input).
    std::span<const uint8_t> bytes(size_t n)
    {
        n = n < size_ - pos_ ? n : size_ - pos_;
        const std::span<const uint8_t> s(data_ + pos_, n);
        pos_ += n;
        return s;
    }
    std::span<const uint8_t> rest() { return bytes(size_ - pos_); }
    std::string_view text(size_t n)
    {
        const auto s = bytes(n);
        return {reinterpret_cast<const char*>(s.data()), s.size()};
    }
    bool empty() const { return pos_ >= size_; }
    size_t left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
inline bool validUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        size_t len;
        char32_t cp;
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// The text begins with the decimal number n and then a non-digit (or ends).
inline bool startsWithNumber(std::string_view text, long long n)
{
    const std::string digits = std::to_string(n);
    if (text.substr(0, digits.size()) != digits)
        return false;
    return text.size() == digits.size() || text[digits.size()] < '0' || text[digits.size()] > '9';
}

// A folder of the process's own, on tmpfs when there is one (file writes
// sync), removed at exit.
inline const std::filesystem::path& scratchDir()
{
    namespace fs = std::filesystem;
    struct Dir {
        fs::path path;
        Dir()
        {
            std::error_code ec;
            const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                      ? fs::path("/dev/shm") : fs::temp_directory_path();
            std::string name = (base / "korlin-fuzz-XXXXXX").string();
            require(::mkdtemp(name.data()) != nullptr);
            path = name;
        }
        ~Dir()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static const Dir dir;
    return dir.path;
}

} // namespace korlin::fuzz
