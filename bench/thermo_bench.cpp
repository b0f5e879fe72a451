// SPDX-License-Identifier: GPL-3.0-or-later
// One conversion in each direction.  E(t) and R(t) evaluate the reference
// polynomials (goal: under 1 µs); t(E) and t(R) are a converged numeric
// inverse started from the published inverse polynomial (goal: under 10 µs).
// Each iteration converts a value from a spread over the whole range, so the
// branch and piece taken vary as they do in use.
#include "Thermo.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace korlin::thermo {
namespace {

std::vector<double> spread(Range r)
{
    std::vector<double> v;
    for (int i = 0; i < 64; ++i)
        v.push_back(r.min + (r.max - r.min) * (i + 0.5) / 64);
    return v;
}

void BM_EmfOfTemperature(benchmark::State& state)
{
    const Thermocouple tc = kThermocouples[state.range(0)];
    const std::vector<double> ts = spread(temperatureRange(tc));
    size_t i = 0;
    for (auto _ : state) {
        const Conversion c = emfAt(tc, ts[i++ & 63]);
        benchmark::DoNotOptimize(c.value);
    }
    state.SetLabel(std::string(letter(tc)));
}

void BM_TemperatureOfEmf(benchmark::State& state)
{
    const Thermocouple tc = kThermocouples[state.range(0)];
    const std::vector<double> es = spread(emfRange(tc));
    size_t i = 0;
    for (auto _ : state) {
        const Conversion c = temperatureAt(tc, es[i++ & 63], 20.0);
        benchmark::DoNotOptimize(c.value);
    }
    state.SetLabel(std::string(letter(tc)) + ", cold junction 20 °C");
}
BENCHMARK(BM_EmfOfTemperature)->DenseRange(0, 9)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TemperatureOfEmf)->DenseRange(0, 9)->Unit(benchmark::kNanosecond);

void BM_ResistanceOfTemperature(benchmark::State& state)
{
    const Rtd r = standardRtds()[state.range(0)];
    const std::vector<double> ts = spread(temperatureRange(r));
    size_t i = 0;
    for (auto _ : state) {
        const Conversion c = resistanceAt(r, ts[i++ & 63]);
        benchmark::DoNotOptimize(c.value);
    }
    state.SetLabel(rtdName(r));
}

void BM_TemperatureOfResistance(benchmark::State& state)
{
    const Rtd r = standardRtds()[state.range(0)];
    const std::vector<double> rs = spread(resistanceRange(r));
    size_t i = 0;
    for (auto _ : state) {
        const Conversion c = temperatureAt(r, rs[i++ & 63]);
        benchmark::DoNotOptimize(c.value);
    }
    state.SetLabel(rtdName(r));
}
// R0 = 100 Ω of each kind: standardRtds() lists each kind with 10, 50, 100, 500 Ω.
BENCHMARK(BM_ResistanceOfTemperature)->DenseRange(2, 18, 4)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TemperatureOfResistance)->DenseRange(2, 18, 4)->Unit(benchmark::kNanosecond);

} // namespace
} // namespace korlin::thermo
