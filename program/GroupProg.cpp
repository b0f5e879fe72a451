// SPDX-License-Identifier: GPL-3.0-or-later
#include "GroupProg.h"

namespace korlin {

const std::array<GroupSensor, 11> kGroupSensors = {{
    {"RadioButtonGroupProg0_100", "Напряжение 0-100 мв", "0_100mv", std::nullopt, false},
    {"RadioButtonGroupProg0_5", "Ток 0-5 ма", "0_5ma", std::nullopt, false},
    {"RadioButtonGroupProg4_20", "Ток 4-20 ма", "4_20ma", std::nullopt, false},
    {"RadioButtonGroupProgXA", "Термопара ХА  (К)", "TXA", std::nullopt, false},
    {"RadioButtonGroupProgXK", "Термопара ХК  (L)", "TXK", std::nullopt, false},
    {"RadioButtonGroupProg50m", "ТСМ50   ( W=1,428) 16", "TCM50", 16, false},
    {"RadioButtonGroupProg100m", "ТСМ 100  ( W=1,428) 15", "TCM100", 15, false},
    {"RadioButtonGroupProg50p", "ТСП 50    (W=1,391) 14", "TCP50", 14, false},
    {"RadioButtonGroupProg100p", "ТСП100 п  (W=1,391) 13", "TCP100", 13, false},
    {"RadioButtonGroupProgTest", "Самопроверка.", "samoprowerka", std::nullopt, false},
    {"RadioButtonGroupProg23", "ТСМ53(23)", "TCM53_23", 23, true},
}};

std::string_view converterPrefix(GroupConverter c)
{
    switch (c) {
    case GroupConverter::First: return "1_";
    case GroupConverter::Second: return "2_";
    case GroupConverter::Both: return "1_2_";
    }
    return "1_";
}

std::string templateFileName(GroupConverter c, int sensorIndex)
{
    if (sensorIndex < 0 || sensorIndex >= int(kGroupSensors.size()))
        return std::string(kNoTemplateFile);
    const GroupSensor& s = kGroupSensors[std::size_t(sensorIndex)];
    if (s.firstOnly && c != GroupConverter::First)
        return std::string(kNoTemplateFile);
    return std::string(kTemplateFolder) + "/" + std::string(converterPrefix(c)) + std::string(s.filePart) + ".bin";
}

std::vector<uint8_t> retypeChannelLines(std::span<const uint8_t> sub, int type)
{
    std::vector<uint8_t> out;
    out.reserve(sub.size() + sub.size() / 8);
    const std::string t = std::to_string(type);
    std::size_t start = 0;
    for (std::size_t i = 0; i < sub.size(); ++i) {
        if (sub[i] != 0)
            continue;
        const std::span<const uint8_t> line = sub.subspan(start, i - start);
        std::size_t spaces = 0, lastSpace = 0;
        for (std::size_t k = 0; k < line.size(); ++k)
            if (line[k] == ' ') {
                ++spaces;
                lastSpace = k;
            }
        if (spaces == 2 && lastSpace + 1 < line.size()) {
            out.insert(out.end(), line.begin(), line.begin() + std::ptrdiff_t(lastSpace + 1));
            out.insert(out.end(), t.begin(), t.end());
        } else {
            out.insert(out.end(), line.begin(), line.end());
        }
        out.push_back(0);
        start = i + 1;
    }
    out.insert(out.end(), sub.begin() + std::ptrdiff_t(start), sub.end()); // an unclosed tail as it was
    return out;
}

} // namespace korlin
