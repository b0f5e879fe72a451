// SPDX-License-Identifier: GPL-3.0-or-later
// The thermometry toolkit of korlin-cli: thermo and rtd.
#include "CliFixture.h"

namespace korlin::cli::test {
namespace {

// thermo and rtd print the one converted number: checked against the
// published tables (IEC 60584-1 for K, GOST R 8.585-2001 for L, GOST 6651-2009
// for the resistance thermometers: W100 times R0 at 100 °C).
TEST_F(CliFixture, ThermoAndRtdPrintOneNumber)
{
    const struct {
        std::vector<std::string> args;
        double expected, tolerance;
    } rows[] = {
        {{"thermo", "K", "--temp", "100"}, 4.096, 0.0005},
        {{"thermo", "k", "--emf", "4,096"}, 100.0, 0.02},
        {{"thermo", "K", "--emf", "3.096", "--cj", "25"}, 100.0, 0.03},
        {{"thermo", "K", "--temp", "100", "--cj", "25"}, 3.096, 0.001},
        {{"thermo", "L", "--temp", "100"}, 6.862, 0.001},
        {{"thermo", "ХК", "--emf", "6.862"}, 100.0, 0.02},
        {{"thermo", "B", "--temp", "1000"}, 4.834, 0.0005},
        {{"rtd", "Pt100", "--temp", "100"}, 138.5055, 0.0005},
        {{"rtd", "Pt100", "--ohm", "138.5055"}, 100.0, 0.001},
        {{"rtd", "100P", "--temp", "100"}, 139.11, 0.005},
        {{"rtd", "50M", "--temp", "100"}, 71.40, 0.005},
        {{"rtd", "Cu100", "--temp", "100"}, 142.60, 0.005},
        {{"rtd", "100N", "--temp", "100"}, 161.72, 0.005},
    };
    for (const auto& r : rows) {
        const RunResult res = run(r.args);
        ASSERT_EQ(res.rc, 0) << r.args[1] << ": " << res.err;
        ASSERT_EQ(res.out.find('\n'), res.out.size() - 1) << res.out;
        EXPECT_NEAR(std::stod(res.out), r.expected, r.tolerance) << r.args[1] << " " << r.args[3] << ": " << res.out;
    }
    // Outside the range: a message, no number, status 2.
    const RunResult far = run({"thermo", "K", "--temp", "2000"});
    EXPECT_EQ(far.rc, 2);
    EXPECT_EQ(far.out, "");
    EXPECT_NE(far.err.find("вне диапазона"), std::string::npos) << far.err;
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"thermo", "K"},
                                                {"thermo", "Q", "--temp", "1"},
                                                {"thermo", "K", "--emf", "1", "--temp", "1"},
                                                {"rtd", "Pt", "--temp", "1"},
                                                {"rtd", "Pt100", "--ohm", "x"}})
        EXPECT_EQ(run(bad).rc, 2) << bad[1];
}

} // namespace
} // namespace korlin::cli::test
