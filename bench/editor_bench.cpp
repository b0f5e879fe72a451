// SPDX-License-Identifier: GPL-3.0-or-later
// The text check of a full МИП text (108 channel lines of three-digit
// fields, every rule run on every line) and the render + save round trip of
// a full МИП sub-array.  Goal: each under 100 µs.
#include "ProgramText.h"
#include "TextCheck.h"

#include <benchmark/benchmark.h>

#include <string>

namespace korlin {
namespace {

// МИП8: the longest fields ("100 856 99").
std::vector<std::string> mip8Lines()
{
    std::vector<std::string> lines;
    for (int ch = 1; ch <= 108; ++ch)
        lines.push_back(std::to_string(ch) + " " + std::to_string(ch + 756) + " " + std::to_string(50 + ch % 50));
    return lines;
}

void BM_CheckMipText(benchmark::State& state)
{
    TextCheckInput in;
    in.view = OpenView::Single;
    in.lines = mip8Lines();
    in.CheckMipNo = 8;
    for (auto _ : state) {
        const TextCheckResult r = checkProgramText(in);
        benchmark::DoNotOptimize(r.steps.data());
        if (r.shownAnything())
            state.SkipWithError("the text is not good");
    }
}
BENCHMARK(BM_CheckMipText)->Unit(benchmark::kMicrosecond);

void BM_RenderAndSaveMipSubArray(benchmark::State& state)
{
    std::vector<uint8_t> sub;
    for (const std::string& l : mip8Lines()) {
        sub.insert(sub.end(), l.begin(), l.end());
        sub.push_back(0);
    }
    for (auto _ : state) {
        const std::string text = renderSubArray(sub);
        const std::vector<uint8_t> back = encodeWindowText(text);
        benchmark::DoNotOptimize(back.data());
        if (back != sub)
            state.SkipWithError("the round trip changed the sub-array");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sub.size()));
}
BENCHMARK(BM_RenderAndSaveMipSubArray)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace korlin
