// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Group programming: the template file of a converter and sensor-type choice,
// and the making of such templates from a program (every channel line of the
// converter's МИП given one sensor type).
#include "ProgramArray.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korlin {

enum class GroupConverter { First, Second, Both };

struct GroupSensor {
    std::string_view radioButton; // the dialog's radio button
    std::string_view caption;
    std::string_view filePart;    // the template's name part
    std::optional<int> type;      // the type number the caption names, if it names one
    bool firstOnly = false;       // no template for "Второй." and "Первый и второй."
};

// The eleven choices of "Тип датчика.", in the dialog's order.
extern const std::array<GroupSensor, 11> kGroupSensors;

inline constexpr std::string_view kNoTemplateFile = "no_file.bin";
inline constexpr std::string_view kTemplateFolder = "ProgFiles";
inline constexpr std::string_view kTemplateMissingText =
    "Данный програмный файл отсутствует. Прежде можете создать его самостоятельно.";

// The prefix of a converter choice: "1_", "2_" or "1_2_".
std::string_view converterPrefix(GroupConverter c);
// The template's path ("ProgFiles/1_TXA.bin"), or "no_file.bin" for a
// choice that has no template.
std::string templateFileName(GroupConverter c, int sensorIndex);

// A МИП sub-array with the type field of every channel line (three fields)
// replaced by type; other lines are kept as they are.
std::vector<uint8_t> retypeChannelLines(std::span<const uint8_t> sub, int type);

} // namespace korlin
