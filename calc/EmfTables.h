// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The thermocouple tables of the Help menu: thermo-EMF in mV per °C over the
// whole range of a type, a row per 10 °C with columns 0..9 (0..−9 below
// zero), the reference junction at 0 °C, written as a PDF by Qt's own writer.
#include "Thermo.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace korlin::calc {

struct EmfRow {
    int start = 0;          // °C of column 0
    bool negative = false;  // column j is start − j (else start + j)
    std::array<std::optional<double>, 10> mV; // empty outside the type's range
};

// The rows of the negative part (from the lowest row up to the row "0" whose
// columns run 0..−9) and of the positive part (0, 10, ... up to the top).
struct EmfTable {
    std::vector<EmfRow> negative, positive;
};
EmfTable emfTable(thermo::Thermocouple t);

// "emfk_c.pdf" for K.
std::string tableFileName(thermo::Thermocouple t);
// The caption the Help menu gives the table ("Хромель Алюмель (Type K)").
QString tableCaption(thermo::Thermocouple t);
// The nine types of the Help menu, in its order.
inline constexpr thermo::Thermocouple kTableTypes[] = {
    thermo::Thermocouple::B, thermo::Thermocouple::C, thermo::Thermocouple::E, thermo::Thermocouple::J,
    thermo::Thermocouple::K, thermo::Thermocouple::N, thermo::Thermocouple::R, thermo::Thermocouple::S,
    thermo::Thermocouple::T};

// Writes the table as a PDF; false and the reason when it cannot.
bool writeEmfTablePdf(thermo::Thermocouple t, const QString& path, QString* error = nullptr);

} // namespace korlin::calc
