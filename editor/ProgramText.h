// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text form of a program sub-array, as the text windows show and save it.
//
// In a sub-array every line is closed by one 0 byte; in a window a line break
// stands in its place.  Bytes after the last 0 byte belong to no line and are
// not shown, so a save drops them.  Sub-array bytes are Windows-1251; the
// window side of these functions is UTF-8.
//
// A window's text holds every line followed by a line break, so the caret can
// stand on the empty line after the last one, and a last empty line (after
// the final break) is no line of the text.  That makes render then save give
// back every sub-array that ends with a 0 byte, byte for byte.
#include "ProgramArray.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korlin {

// Sub-array codes: which sub-array a text window shows.  1..8 are МИП1..МИП8.
inline constexpr int kPickupsCode = 9;
inline constexpr int kAoCode = 10;
inline constexpr int kHolCode = 11;
inline constexpr int kPrCode = 12;
inline constexpr int kRoCode = 13;

// The slot of a sub-array code (1..8 -> 1..8, 9 -> 0, 10 -> 11, 11 -> 14,
// 12 -> 12, 13 -> 13); -1 for any other code.
constexpr int slotOfCode(int code)
{
    if (code >= 1 && code <= 8)
        return code;
    switch (code) {
    case kPickupsCode: return 0;
    case kAoCode: return 11;
    case kHolCode: return 14;
    case kPrCode: return 12;
    case kRoCode: return 13;
    default: return -1;
    }
}

// The lines of a sub-array: the bytes before each 0 byte (Windows-1251).
std::vector<std::string> subArrayLines(std::span<const uint8_t> sub);
// The text a window shows for a sub-array (UTF-8): every line followed by '\n'.
std::string renderSubArray(std::span<const uint8_t> sub);

// The lines of a window's text as the window counts them: the text split at
// '\n', where an empty piece after the final '\n' (or an empty text) is no line.
std::vector<std::string> textLines(std::string_view text);

// The save's encoding of a text of CR LF separated lines: a CR directly
// followed by an LF becomes one 0 byte (the LF is dropped), every other
// character one byte.
std::vector<uint8_t> encodeCrLf(std::string_view cp1251);

// The text a save takes from a window: its lines, each followed by CR LF, in
// Windows-1251 (a character Windows-1251 lacks becomes '?').
std::string windowTextCrLf(std::string_view utf8Text);
// A window's text saved as a sub-array: its lines, each closed by one 0 byte;
// an empty text gives an empty sub-array.
std::vector<uint8_t> encodeWindowText(std::string_view utf8Text);

// A window's text saved into the sub-array of a code (1..13): the encoded
// bytes and their length replace the slot's.  Nothing is stored for any
// other code, nor for a text longer than a sub-array's 16-bit length can
// count (its length would wrap and the array lose the rest).
enum class StoreResult { Stored, NoSubArray, TooLong };
StoreResult storeWindowText(ProgramState& state, int code, std::string_view utf8Text);
// Ours: a text too long for any sub-array.
inline constexpr std::string_view kTextTooLongText =
    "Текст длиннее 65535 байт и не помещается в подмассив! Текст не сохранён.";

// The titles of the text windows.
std::string_view mipTitle(int mip); // "Каналы первого МИП." ... for 1..8; "" otherwise
inline constexpr std::string_view kHolTitleAtStart = "HOL- холодные спаи.";
inline constexpr std::string_view kHolTitleAllView = "HOL-холодные спаи.";
inline constexpr std::string_view kPickupsTitle = "Pickups- датчики.";
inline constexpr std::string_view kAoTitle = "AO-Аналоговые выхода.";
inline constexpr std::string_view kPrTitle = "PR- принтер.";
inline constexpr std::string_view kRoTitle = "RO- релейные выхода.";

// A save with no sub-array chosen.
inline constexpr std::string_view kSaveNoSubArrayText = "Не удалось сохранить текст в массиве!!!";
inline constexpr std::string_view kSaveNoSubArrayCaption = "Ошибка!!!";
// The leave prompt.
inline constexpr std::string_view kLeavePromptText = "Вы изменяли текст!!! Будем сохранять?";
inline constexpr std::string_view kLeavePromptCaption = "Надпоминание!";

// The key filter: digits, the space, Backspace (8) and Enter (13) pass.
constexpr bool keyPasses(char32_t c)
{
    return (c >= U'0' && c <= U'9') || c == U' ' || c == 8 || c == 13;
}

} // namespace korlin
