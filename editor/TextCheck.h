// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The check of program text (the " Проверка окон Memo" command) as a function
// of what the windows hold: it returns, in order, everything the user sees.
//
// In the all-sub-arrays view it compares the first 662 bytes of the Pickups
// text with the standard Pickups reference.  In the single-window view it
// checks the 108 channel lines of Memo1, field by field:
//   1. characters: only digits and spaces (abort: box, the check ends at once)
//   2. channel field, 3. input field, 4. type field: 1 to 3 digits each,
//      single spaces between (soft: message, caret to the line, go on)
//   5. order: the channel is the line number (soft)
//   6. input: channel + 108 x (МИП - 1) for МИП2..8, else the channel (hard)
//   7. type: at most 99, and not 35..49 (hard)
//   8. input 1..864 (hard)
// Hard rules end the check with a warning box and give Memo1 the focus.
//
// The Pickups text is encoded as far as it fills the 700-byte work buffer
// (not cut after 700 characters, which for short lines encode to fewer than
// the 662 bytes compared), zero-filled beyond its end.
//
// Where the converter's rules leave the check without a defined way on, ours:
//   - a line shorter than its fields, a missing line (fewer than 108) and a
//     space where a digit must stand end the check with a warning box that
//     names the line (caret to that line, focus to Memo1), never a crash;
//   - after a soft error in the channel or the input field the line's other
//     rules are skipped (their fields are not known), and the check goes on
//     with the next line;
//   - the type field keeps the value of the line before when it is wrong; on
//     line 1 that value is 0.
// The check only reports; it changes no data.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korlin {

inline constexpr std::size_t kPickupsCompared = 662;
inline constexpr std::size_t kPickupsWorkSize = 700;
inline constexpr int kMipLines = 108;

inline constexpr std::string_view kCheckWarningCaption = "Предупреждение проверки текста программы!";
inline constexpr std::string_view kNoTextOpenText = "Нет открытых текстов для проверки !!!";
inline constexpr std::string_view kPickupsDifferText = " Ошибка текста стандартных датчиков!!!";
inline constexpr std::string_view kPickupsDifferCaption = "Проверка текстов программы";
inline constexpr std::string_view kNotDigitText = "Прекрати писать не цифровые знаки!";
inline constexpr std::string_view kFirstFieldText = "Ошибка первого символа в строке !!!";
inline constexpr std::string_view kSecondFieldText = "Ошибка второго символа в строке !!!";
inline constexpr std::string_view kThirdFieldText = "Ошибка третьего символа в строке !!!";
inline constexpr std::string_view kOrderText = "Нарушена очерёдность номеров каналов!!!";
inline constexpr std::string_view kInputText =
    "Номер входа не соответствует номеру датчика, устанавливаемому по умолчанию!";
inline constexpr std::string_view kTypeAbove99Text = "Программа понимает только тип до 99 !!!";
inline constexpr std::string_view kTypeNonStandardText = "У Вас нестандартный тип датчика ?";
inline constexpr std::string_view kLogicalChannelText = " Некорректный логический номер канала!";

// Ours, for the lines the rules cannot read (each names the line).
std::string lineMissingText(int line, int linesInText);
std::string lineTooShortText(int line);
std::string spaceForDigitText(int line);

// Which view is open, from the memos' visibility.
enum class OpenView {
    None,   // no memo shown
    Single, // Memo1 shown, the other four hidden
    All,    // all five shown
    Mixed,  // anything else: neither view's rules run
};
OpenView openView(bool memo1, bool pickups, bool ao, bool pr, bool ro);

struct TextCheckInput {
    OpenView view = OpenView::None;
    std::vector<std::string> lines; // Memo1's lines (Windows-1251), single-window view
    std::string pickupsText;        // MemoPickups' text as a save takes it (lines each with CR LF), all view
    int CheckMipNo = 0;
    std::span<const uint8_t> PickupsRef; // bytes beyond its end count as 0
};

struct CheckStep {
    enum Kind {
        Beep,        // the plain beep
        Message,     // plain message (the application's title, OK)
        Box,         // a box with its caption and OK (the warning box has kCheckWarningCaption)
        Caret,       // the caret of Memo1 to the start of `line`
        ShowAllView, // the all-sub-arrays view is shown afresh from the held sub-arrays
        Focus,       // Memo1 gets the focus
    } kind;
    std::string text;
    std::string caption;
    int line = 0; // 1-based line the check was on (Memo1's line, or the Pickups text's); 0: none
    bool operator==(const CheckStep&) const = default;
};

enum class CheckEnd {
    Completed, // every rule ran (soft messages may have been shown)
    Hard,      // a hard rule ended it; Memo1 got the focus
    Unreadable, // a line could not be read (too short, missing, a space for a
                // digit); Memo1 got the focus, and the save or write that ran
                // the check stops: it is an error, not a warning
    Abort,     // ended at once, focus left where it was (no text open, a non-digit)
};

struct TextCheckResult {
    std::vector<CheckStep> steps;
    CheckEnd end = CheckEnd::Completed;
    std::array<uint8_t, kPickupsWorkSize> PickupsCmp{}; // the encoded Pickups text (all view)
    // A message or box was shown.
    bool shownAnything() const;
};

TextCheckResult checkProgramText(const TextCheckInput& in);

// The first difference of the encoded Pickups text (zero-filled to 700 bytes)
// from the reference within the first 662 bytes, or -1 when they agree.
int pickupsDifference(std::span<const uint8_t> encoded, std::span<const uint8_t> reference);

} // namespace korlin
