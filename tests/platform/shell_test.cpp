// SPDX-License-Identifier: GPL-3.0-or-later
// The calculators of the Help menu: their Windows names map to programs of
// ours, looked for beside korlin first, then on the search path.
#include "Shell.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace korlin {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

void executable(const fs::path& p)
{
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all);
}

TEST(Shell, TheCalculatorsAreOurProgramsFoundBesideKorlinFirst)
{
    EXPECT_EQ(programFor("Pyrlen.exe"), "korlin-pyrlen");
    EXPECT_EQ(programFor("Ohmvit.exe"), "korlin-ohmvit");
    EXPECT_EQ(programFor("Tavrel.exe"), "Tavrel.exe");

    TempDir beside, onPath;
    executable(beside.path / "korlin-pyrlen");
    executable(onPath.path / "korlin-pyrlen");
    executable(onPath.path / "korlin-ohmvit");
    std::ofstream(beside.path / "korlin-ohmvit") << "not executable";
    const ScopedEnv path("PATH", onPath.path.c_str());
    EXPECT_EQ(findProgram("korlin-pyrlen", beside.path.string()), (beside.path / "korlin-pyrlen").string());
    EXPECT_EQ(findProgram("korlin-ohmvit", beside.path.string()), (onPath.path / "korlin-ohmvit").string());
    EXPECT_EQ(findProgram("korlin-none", beside.path.string()), "");
}

} // namespace
} // namespace korlin
