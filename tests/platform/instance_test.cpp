// SPDX-License-Identifier: GPL-3.0-or-later
#include "Instance.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korlin;
namespace fs = std::filesystem;

using korlin::testing::TempDir;
using korlin::testing::slurp;

TEST(FileInstanceLock, SecondHolderIsRefused)
{
    TempDir dir;
    FileInstanceLock first(dir.path), second(dir.path);
    EXPECT_EQ(first.acquire("MyMutex"), LockResult::Acquired);
    EXPECT_EQ(second.acquire("MyMutex"), LockResult::AlreadyRunning);
}

TEST(FileInstanceLock, ANameTakenByADirectoryIsInvalid)
{
    TempDir dir;
    fs::create_directories(dir.path / "MyMutex");
    FileInstanceLock lock(dir.path);
    EXPECT_EQ(lock.acquire("MyMutex"), LockResult::InvalidName);
}

TEST(ProcessAgent, FoundByProcessName)
{
    TempDir proc;
    auto addProcess = [&](const std::string& pid, const std::string& comm) {
        fs::create_directories(proc.path / pid);
        std::ofstream(proc.path / pid / "comm") << comm << "\n";
    };
    addProcess("12", "bash");
    addProcess("self", "Tavrel.exe"); // not a process number: ignored
    ProcessAgent agent(proc.path);
    EXPECT_FALSE(agent.isRunning());
    addProcess("345", "Tavrel.exe");
    EXPECT_TRUE(agent.isRunning());
}

namespace korlin::testing {

TEST(ProcessAgent, AnEndedAgentWaitingForItsParentIsNotRunning)
{
    TempDir proc;
    fs::create_directories(proc.path / "345");
    std::ofstream(proc.path / "345" / "comm") << "Tavrel\n";
    std::ofstream(proc.path / "345" / "stat") << "345 (Tavrel) Z 1 345 345 0 -1 4194304\n";
    EXPECT_FALSE(ProcessAgent(proc.path).isRunning());
    std::ofstream(proc.path / "345" / "stat") << "345 (Tavrel) S 1 345 345 0 -1 4194304\n";
    EXPECT_TRUE(ProcessAgent(proc.path).isRunning());
}

// Only an executable file is the agent; a file that is no program is never run
// (execvp would hand it to /bin/sh).
TEST(ProcessAgent, StartsOnlyAnExecutableFileWithoutAShell)
{
    TempDir dir;
    const fs::path a = dir.path / "a", b = dir.path / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    fs::create_directories(a / "Tavrel"); // a folder of that name
    std::ofstream(a / "Tavrel.exe") << "touch " << (dir.path / "ran-by-shell").string() << "\n"; // not executable
    const std::string path = a.string() + ":" + b.string();
    EXPECT_FALSE(ProcessAgent("/proc", path).program().has_value());

    // Executable but no program a kernel runs (no #! line): exec fails, no shell runs it.
    std::ofstream(b / "Tavrel") << "touch " << (dir.path / "ran-by-shell").string() << "\n";
    fs::permissions(b / "Tavrel", fs::perms::owner_all);
    ASSERT_EQ(ProcessAgent("/proc", path).program(), b / "Tavrel");
    auto startInChild = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            ProcessAgent agent("/proc", path);
            _exit(agent.startInPlace() ? 1 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    };
    int status = startInChild();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_FALSE(fs::exists(dir.path / "ran-by-shell"));

    // A real program takes the process's place.
    std::ofstream(b / "Tavrel") << "#!/bin/sh\ntouch " << (dir.path / "agent-ran").string() << "\nexit 0\n";
    status = startInChild();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(dir.path / "agent-ran"));
}

TEST(FileInstanceLock, WithoutARuntimeDirectoryEachUserHasAFolderOfHisOwn)
{
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    unsetenv("XDG_RUNTIME_DIR");
    const fs::path dir = FileInstanceLock::defaultDirectory();
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_EQ(dir, fs::path("/tmp/korlin-" + std::to_string(getuid())));
    struct stat st{};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace korlin::testing
