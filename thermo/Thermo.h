// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Thermometry: thermo-EMF <-> temperature of thermocouples and resistance <->
// temperature of resistance thermometers, from the published reference
// functions (the tables beside the coefficients name the standard).  Plain
// C++, no window code: the tables, the calculators and korlin-cli use it.
//
// Temperatures in °C (ITS-90), EMF in mV with the reference junction at 0 °C,
// resistance in Ω.  A value outside the range of a function is refused with a
// Russian message that names the value, the sensor and the range; nothing is
// extrapolated.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korlin::thermo {

// The result of one conversion: the value, or why there is none.
struct Conversion {
    bool ok = false;
    double value = 0;
    std::string error; // Russian, for the windows and the command line
    static Conversion of(double v) { return {true, v, {}}; }
    static Conversion refused(std::string why) { return {false, 0, std::move(why)}; }
};

struct Range {
    double min = 0, max = 0;
};

// ---- thermocouples ------------------------------------------------------------

enum class Thermocouple { B, C, E, J, K, N, R, S, T, L };
inline constexpr Thermocouple kThermocouples[] = {Thermocouple::B, Thermocouple::C, Thermocouple::E,
                                                  Thermocouple::J, Thermocouple::K, Thermocouple::N,
                                                  Thermocouple::R, Thermocouple::S, Thermocouple::T,
                                                  Thermocouple::L};

// "B", "C", ..., "L".
std::string_view letter(Thermocouple t);
// The name as the help menu gives it: "Платина30%Родий Платина60%Родий (Type B)"…;
// for L "Хромель Копель (Type L, ХК)".
std::string_view menuName(Thermocouple t);
// "K", "k", "L", "ХК" (Cyrillic), "XK" (Latin) ... ; nothing for anything else.
std::optional<Thermocouple> thermocoupleFromText(std::string_view text);

// The temperature range of the reference function (°C), and the EMF range it spans (mV).
Range temperatureRange(Thermocouple t);
Range emfRange(Thermocouple t);

// E(t): thermo-EMF in mV of a thermocouple at t °C, reference junction at 0 °C.
Conversion emfAt(Thermocouple t, double celsius);
// t(E): the temperature of the measuring junction for an EMF in mV, with the
// reference junction at coldJunction °C (E(t) = E + E(coldJunction)).
Conversion temperatureAt(Thermocouple t, double millivolts, double coldJunction = 0.0);

// ---- resistance thermometers --------------------------------------------------

enum class RtdMaterial { Platinum, Copper, Nickel };

struct Rtd {
    RtdMaterial material = RtdMaterial::Platinum;
    double w100 = 1.3850; // R(100 °C) / R(0 °C): 1.3910, 1.3850, 1.4280, 1.4260, 1.6170
    double r0 = 100.0;    // Ω at 0 °C: 10, 50, 100, 500 (and others)
};

// "100P"/"100П" (platinum, W100 1.3910), "Pt100" (1.3850), "50M"/"50М" (copper
// 1.4280), "Cu100" (copper 1.4260), "100N"/"100Н" (nickel 1.6170); the number
// is R0.  Nothing for anything else.
std::optional<Rtd> rtdFromText(std::string_view text);
// "Pt100", "100П", "50М", "Cu100", "100Н"… (Cyrillic letters for the GOST names).
std::string rtdName(const Rtd& r);
// The sensors the calculators offer (each kind with R0 10, 50, 100, 500).
std::vector<Rtd> standardRtds();

Range temperatureRange(const Rtd& r);
Range resistanceRange(const Rtd& r);
Conversion resistanceAt(const Rtd& r, double celsius);
Conversion temperatureAt(const Rtd& r, double ohms);

// ---- unified signals ------------------------------------------------------------

enum class Signal { mA4to20, mA0to5 };
// The value of a signal in a user-given range [lo, hi] at the signal's ends,
// and back; a signal outside its span (a little overrange is allowed:
// 3.8..20.5 mA and 0..5.1 mA) is refused.
Conversion valueOfSignal(Signal s, double milliamps, double lo, double hi);
Conversion signalOfValue(Signal s, double value, double lo, double hi);

} // namespace korlin::thermo
