#include "Instance.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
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
