// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConverterBus.h"

namespace korlin::sim {

ConverterBus::ConverterBus(const std::vector<ConverterConfig>& units)
{
    for (const ConverterConfig& c : units)
        units_.push_back(std::make_unique<ConverterModel>(c));
}

void ConverterBus::receive(uint8_t byte, int64_t atUs, LineTx& tx)
{
    for (auto& u : units_)
        u->receive(byte, atUs, tx);
}

std::optional<int64_t> ConverterBus::wakeAt() const
{
    std::optional<int64_t> first;
    for (const auto& u : units_)
        if (const auto w = u->wakeAt(); w && (!first || *w < *first))
            first = w;
    return first;
}

void ConverterBus::wake(int64_t atUs, LineTx& tx)
{
    // Each unit that is due wakes at its own time, so its answer starts when
    // it would on its own.
    for (auto& u : units_)
        if (const auto w = u->wakeAt(); w && *w <= atUs)
            u->wake(*w, tx);
}

std::string parseUnit(std::string_view spec, const ConverterConfig& base, ConverterConfig& out)
{
    const std::string bad = "--unit '" + std::string(spec) + "': expected ADDR:native|modbus[:STATUS]";
    const size_t c1 = spec.find(':');
    if (c1 == std::string_view::npos)
        return bad;
    const size_t c2 = spec.find(':', c1 + 1);
    const std::string_view addr = spec.substr(0, c1);
    const std::string_view protocol = spec.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
    ConverterConfig u = base;
    for (const auto& [key, value] : {std::pair{"address", addr}, std::pair{"protocol", protocol}})
        if (std::string err = applySetting(u, key, value); !err.empty())
            return "--unit '" + std::string(spec) + "': " + err;
    if (c2 != std::string_view::npos) {
        if (std::string err = applySetting(u, "status", spec.substr(c2 + 1)); !err.empty())
            return "--unit '" + std::string(spec) + "': " + err;
    }
    out = std::move(u);
    return {};
}

std::string unitClash(const std::vector<ConverterConfig>& units)
{
    for (size_t i = 0; i < units.size(); ++i)
        for (size_t j = i + 1; j < units.size(); ++j)
            if (units[i].address == units[j].address && units[i].protocol == units[j].protocol)
                return "two units at address " + std::to_string(units[i].address) + " speak " +
                       (units[i].protocol == Protocol::Modbus ? "modbus" : "native") + ": they would answer together";
    return {};
}

} // namespace korlin::sim
