// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Setpoints: per-channel limits, the check that every working-channel poll
// runs on each measurement, and the commands that set, clear, switch and
// reset them.  The windows only paint what these functions decide.
#include "ChannelView.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korlin {

inline constexpr int kSetpointChannels = 864;   // UstOn, UstMinArr, UstMaxArr: channels 1..864
inline constexpr int kCountedChannels = 216;    // UstCount: the channels with windows

// Per-channel arrays are indexed by channel number (entry 0 unused).
struct SetpointState {
    bool UstEnabled = false;         // setpoint checking is on
    bool AlarmOn = true;             // beep after a poll with a trip
    std::array<int32_t, 875> UstOn{}; // 1 = the channel's setpoint is active
    std::array<float, 875> UstMinArr{}, UstMaxArr{};
    std::array<int32_t, 217> UstCount{}; // trips per channel 1..216
    int32_t UstTotal = 0;            // trips over all channels
    int32_t KanErrCount = 0;         // channel faults (status words on active channels)
    bool errorKanChecked = false;    // CheckBoxErrorKan is ticked
};

// What the checks of one poll leave outside the channel windows.
struct SetpointEffects {
    bool AlarmNow = false;          // a trip happened in this poll
    bool editUstawkiYellow = false; // EditUstawki gets the yellow background
};

// ---- the comparison -----------------------------------------------------------------

// Whether the measurement w of a display class (1..4) trips the limits: the
// product of w and the class's scale (the 80-bit extended numbers nearest to
// 0.001, 0.1, 0.001 and 0.01 for classes 1..4) rounded to extended precision,
// compared with the single-precision limits widened exactly: lo >= product or
// product >= hi.  Classes 0, 5 and any other never trip.
bool setpointTrips(int32_t sensorClass, int16_t w, float lo, float hi);
// A limit as the single-precision field holds it (IEEE narrowing: beyond the
// largest float is infinite).
float toSingle(double d);
// The same comparison with integers only, the same on every machine; where
// long double is the x87 extended format both give the same answers.
bool setpointTripsEmulated(int32_t sensorClass, int16_t w, float lo, float hi);

// The check for one measured channel: channel n (1..216), its display class,
// the value as shown and the raw word w it came from.  It colours a tripped
// window's text red, counts the trip, appends the channel's count (five
// spaces, then the count) and sets the effects.  Called for every
// measurement of a matched channel, never for a status word.
void setpointCheck(int32_t channel, int32_t sensorClass, double value, int16_t w,
                   SetpointState& state, ChannelView& window, SetpointEffects& effects);

using SetpointCheckFn = void (*)(int32_t channel, int32_t sensorClass, double value, int16_t w,
                                 SetpointState& state, ChannelView& window, SetpointEffects& effects);

// ---- the commands -------------------------------------------------------------------

inline constexpr std::string_view kMinAboveMaxText = "Ошибка определения значений уставок!!!";
inline constexpr std::string_view kMinAboveMaxCaption = "!";
inline constexpr std::string_view kNoLimitsText =
    "Для включения уставок сначала задайте их через Настройки->Уставки !!!";
inline constexpr std::string_view kNoLimitsCaption = "Не заданы уставки!!!";
// Ours, in place of the platform's conversion error.
inline constexpr std::string_view kNotANumberCaption = "Ошибка ввода уставок";
std::string notANumberText(std::string_view field, std::string_view text);

// The four texts of the dialog tab "Уставки.".
struct SetpointTexts {
    std::string min, max, from, to;
};
// The limits and the range last applied (the settings keys min, max,
// kan_min, kan_max).
struct SetpointRange {
    double UstMin = 2.0, UstMax = 30.0;
    int32_t KanMin = 1, KanMax = 108;
};

struct ApplyOutcome {
    enum Status { Applied, MinAboveMax, NotANumber } status = Applied;
    std::string boxText, boxCaption; // shown when not Applied
    bool limitTextsShown = false;    // the main window's limit edits get min and max
};

// "Принять уставки." (UstawkiButtonClick), its steps in order; a text that is
// not a number stops it at the step that reads it, with the steps before
// done.  Limits are real numbers with a comma or a point; channels whole.
ApplyOutcome applySetpoints(SetpointState& s, SetpointRange& range, const SetpointTexts& texts);
// "Обнулить уставки." (ClearUstawkiClick): channels 1..108 lose their marks
// (109..216 keep theirs), checking goes off.
void clearSetpoints(SetpointState& s);
// "Включить." / "Выключить." (UstawkiUprawlenieClick).
enum class SwitchOutcome { SwitchedOff, SwitchedOn, NoLimits };
SwitchOutcome switchSetpoints(SetpointState& s);
// "Сброс." (ButtonEraseErrorClick), its counters: the total, the faults and
// the counts of channels 1..180 (181..216 keep theirs).
void eraseSetpointCounters(SetpointState& s);

} // namespace korlin
