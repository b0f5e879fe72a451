// SPDX-License-Identifier: GPL-3.0-or-later
// Korlin's help and tables are found from wherever it runs: the working
// directory first, then the build tree the program was built in, then the
// installed data directory.
#include "Paths.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korlin {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;

// Changes the working directory for one test and back.
struct WorkingDirectory {
    fs::path old = fs::current_path();
    explicit WorkingDirectory(const fs::path& p) { fs::current_path(p); }
    ~WorkingDirectory() { fs::current_path(old); }
};

void put(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

enum Place { None, Cwd, Build, Installed };

struct Case {
    const char* what;
    bool inCwd, inBuild, inInstalled;
    Place expected;
};

TEST(DataFiles, TheWorkingDirectoryThenTheBuildTreeThenTheInstalledData)
{
    const Case cases[] = {
        {"nowhere", false, false, false, None},
        {"installed only", false, false, true, Installed},
        {"build tree only", false, true, false, Build},
        {"build tree before installed", false, true, true, Build},
        {"working directory only", true, false, false, Cwd},
        {"working directory before the build tree", true, true, false, Cwd},
        {"working directory before installed", true, false, true, Cwd},
        {"working directory before both", true, true, true, Cwd},
    };
    for (const char* name : {"Help9327/S9327.html", "Help9327/Tabl/emfk_c.pdf"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            TempDir root;
            const fs::path cwd = root.path / "work";
            const fs::path programDir = root.path / "build" / "app"; // build/app/korlin
            const fs::path installed = root.path / "share" / "korlin";
            fs::create_directories(cwd);
            fs::create_directories(programDir);
            if (c.inCwd)
                put(cwd / name, "cwd");
            if (c.inBuild)
                put(root.path / "build" / name, "build");
            if (c.inInstalled)
                put(installed / name, "installed");
            WorkingDirectory in(cwd);

            const fs::path found = findDataFile(name, programDir, installed);
            switch (c.expected) {
            case None:
                EXPECT_EQ(found, fs::path(name)); // unchanged: the caller finds it missing
                EXPECT_FALSE(fs::exists(found));
                break;
            case Cwd:
                EXPECT_EQ(found, fs::path(name)); // as named, relative to the working directory
                EXPECT_EQ(slurp(found), "cwd");
                break;
            case Build:
                EXPECT_EQ(found, root.path / "build" / name);
                EXPECT_EQ(slurp(found), "build");
                break;
            case Installed:
                EXPECT_EQ(found, installed / name);
                EXPECT_EQ(slurp(found), "installed");
                break;
            }
        }
    }
}

// The build tree is the program folder's parent (build/Help9327 for
// build/app/korlin), not the program folder itself.
TEST(DataFiles, TheBuildTreeIsTheParentOfTheProgramsFolder)
{
    TempDir root;
    const fs::path programDir = root.path / "build" / "app";
    put(programDir / "Help9327" / "S9327.html", "beside");
    WorkingDirectory in(root.path);
    EXPECT_EQ(findDataFile("Help9327/S9327.html", programDir, root.path / "none"), fs::path("Help9327/S9327.html"));
    put(root.path / "build" / "Help9327" / "S9327.html", "build");
    EXPECT_EQ(slurp(findDataFile("Help9327/S9327.html", programDir, root.path / "none")), "build");
}

TEST(DataFiles, AbsoluteNamesAndUnknownPlacesStayAsTheyAre)
{
    TempDir root;
    put(root.path / "share" / "Help9327" / "S9327.html", "installed");
    WorkingDirectory in(root.path);
    // An absolute name is never looked up elsewhere, even when the relative one would be found.
    const fs::path absolute = root.path / "elsewhere" / "Help9327" / "S9327.html";
    EXPECT_EQ(findDataFile(absolute, root.path / "bin", root.path / "share"), absolute);
    // No program folder (no application object) and no installed folder: the working directory only.
    EXPECT_EQ(findDataFile("Help9327/S9327.html", fs::path(), fs::path()), fs::path("Help9327/S9327.html"));
    EXPECT_EQ(findDataFile("Help9327/S9327.html", fs::path(), root.path / "share"),
              root.path / "share" / "Help9327" / "S9327.html");
}

// The process's own lookup starts in the working directory, as Korlin always did.
TEST(DataFiles, ThisProcessLooksInTheWorkingDirectoryFirst)
{
    TempDir root;
    WorkingDirectory in(root.path);
    const fs::path name = "Help9327/Tabl/korlin-test-only.pdf";
    EXPECT_EQ(findDataFile(name), name);
    EXPECT_FALSE(fs::exists(findDataFile(name)));
    put(root.path / name, "here");
    EXPECT_EQ(slurp(findDataFile(name)), "here");
}

} // namespace
} // namespace korlin
