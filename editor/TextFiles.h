// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files of the text editor: the check file of the standard Pickups text, and
// program sub-arrays kept as text files (one per text window), so that
// programs can be kept as text, checked and versioned.
#include "ProgramFile.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korlin {

// ---- the check file -------------------------------------------------------------

inline constexpr std::string_view kCheckFileErrorText = "Ошибка открытия файла pv34.shc!!!";

// The 662 bytes of the check file: the first 662 bytes of the Pickups
// sub-array; a shorter Pickups is filled up with 0 bytes.
std::vector<uint8_t> pickupsCheckBytes(std::span<const uint8_t> pickups);
// Writes the check file without ever leaving half a file (a temporary file
// renamed over it).  On failure: kCheckFileErrorText, caption kFileCaption.
SaveResult writePickupsCheckFile(const std::filesystem::path& path, std::span<const uint8_t> pickups,
                                 SaveFileOps* ops = nullptr);

// The listing of the reference's first 662 bytes: the decimal values of the
// bytes of each line, without separators, one line per 0 byte; a pending
// line after the last 0 byte is not listed.
std::vector<std::string> referenceListing(std::span<const uint8_t> reference);

// ---- sub-array text files ---------------------------------------------------------

struct SubArrayTextFile {
    std::string_view name; // file name in the folder
    int slot;
    int code; // sub-array code of the window that shows it
};
// Every sub-array a text window shows, in slot order (sub-array 9 is never
// shown: the assembly writes it as one 0 byte).
inline constexpr std::array<SubArrayTextFile, 13> kSubArrayTextFiles = {{
    {"pickups.txt", 0, 9}, {"mip1.txt", 1, 1}, {"mip2.txt", 2, 2}, {"mip3.txt", 3, 3}, {"mip4.txt", 4, 4},
    {"mip5.txt", 5, 5},    {"mip6.txt", 6, 6}, {"mip7.txt", 7, 7}, {"mip8.txt", 8, 8}, {"ao.txt", 11, 10},
    {"pr.txt", 12, 12},    {"ro.txt", 13, 13}, {"hol.txt", 14, 11},
}};

// A text file's bytes as Windows-1251 text with '\n' line ends: UTF-8 when
// the bytes are valid UTF-8 (a byte-order mark is dropped), else taken as
// Windows-1251; a CR before an LF is dropped.
std::string textFileToCp1251(std::string_view fileBytes);
// A text file as a sub-array, as a window that showed it would save it.
std::vector<uint8_t> textFileToSubArray(std::string_view fileBytes);
// A sub-array as a text file: UTF-8, every line followed by '\n'.
std::string subArrayToTextFile(std::span<const uint8_t> sub);

bool isValidUtf8(std::string_view bytes);

} // namespace korlin
