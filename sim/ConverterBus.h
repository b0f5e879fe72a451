// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Several converter units sharing one line, as on an RS-485 bus: every byte
// the host sends reaches every unit, and each answers only what is addressed
// to it (its own address byte, or its own MODBUS slave address) in the one
// protocol it speaks.  Their answers go out on the same line.
//
// mip-sim builds it from "--unit ADDR:native|modbus[:STATUS]" flags: each
// unit is the common configuration with its own address, protocol and status.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ConverterModel.h"

namespace korlin::sim {

class ConverterBus final : public LineDevice {
public:
    explicit ConverterBus(const std::vector<ConverterConfig>& units);

    size_t size() const { return units_.size(); }
    ConverterModel& unit(size_t i) { return *units_.at(i); }

    // LineDevice
    void receive(uint8_t byte, int64_t atUs, LineTx& tx) override;
    std::optional<int64_t> wakeAt() const override;
    void wake(int64_t atUs, LineTx& tx) override;

private:
    std::vector<std::unique_ptr<ConverterModel>> units_;
};

// One "ADDR:native|modbus[:STATUS]" on top of base (its other settings);
// returns an error text, empty on success.
std::string parseUnit(std::string_view spec, const ConverterConfig& base, ConverterConfig& out);
// Two units with the same address and protocol would answer together: the
// error text naming the first such pair, empty when there is none.
std::string unitClash(const std::vector<ConverterConfig>& units);

} // namespace korlin::sim
