// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against mip-sim on a pseudo-terminal, in real time, on the
// offscreen platform: it must reach the working channels.
#include "Cp1251.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Forks a child that runs argv[0] by path (execv does no PATH search) in cwd, with env added to
// the inherited environment and stdout sent to out. The parent gets the pid at once without
// waiting. A failure before exec ends the child with status 127.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& out,
            const std::vector<std::pair<std::string, std::string>>& env)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        // Only stdout goes to the file; stderr stays on the test's terminal.
        FILE* f = freopen(out.c_str(), "w", stdout);
        (void)f;
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // _exit keeps the forked copy from running the test process's atexit handlers or flushing
        // its copied buffers.
        _exit(127);
    }
    return pid;
}

// A missing file yields an empty string, so a poll on a log not yet written just finds no match.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Polls every 100 ms until done is true or limit passes, then tries once more, so a condition met
// during the last sleep still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

} // namespace

TEST(EndToEnd, KorlinReachesTheWorkingChannelsOfMipSim)
{
    // The pid keeps the directory apart per process; remove_all clears a leftover from an earlier
    // run.
    const fs::path dir = fs::temp_directory_path() / ("korlin-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "ProgFiles");
    std::ofstream(dir / "S9327.ini", std::ios::binary)
        << korlin::toCp1251("[Параметры]\r\nAdresMIP=5\r\n[Агент]\r\nвкл=0\r\n");

    // A non-zero exit from the pickups write fails the test before anything is spawned.
    ASSERT_EQ(system((std::string(MIP_SIM) + " --write-pickups " + (dir / "ProgFiles" / "pv34.shc").string()).c_str()), 0);
    const pid_t sim = spawn({MIP_SIM, "--address", "5", "--native", "--link", (dir / "COM1").string(), "--trace",
                             (dir / "trace.txt").string()},
                            dir, dir / "sim.out", {});
    // The simulator is stopped whatever the test finds.
    struct Stop {
        pid_t pid;
        // Runs when a failed ASSERT leaves the test early. WNOHANG returning 0 means the simulator
        // still runs, so it is terminated and reaped.
        ~Stop()
        {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    } stopSim{sim};
    // The simulator creates the COM1 link in the directory, and the program must not start before
    // it exists.
    ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "COM1"); }, std::chrono::seconds(5)));

    const pid_t app = spawn({KORLIN}, dir, dir / "korlin.out",
                            {{"QT_QPA_PLATFORM", "offscreen"}, {"KORLIN_COM1", (dir / "COM1").string()},
                             {"KORLIN_COM2", (dir / "absent").string()}, {"KORLIN_WINDIR", dir.string()},
                             {"XDG_RUNTIME_DIR", dir.string()}, {"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.UTF-8"}});
    // The start-up takes its fixed waits (about 8 s), then the first poll asks [0xC5, 0x02].
    const bool polled = waitFor(
        [&] {
            // The log is read from CP1251. Both it and the simulator's trace must show the poll.
            const std::string log = korlin::fromCp1251(slurp(dir / "9327debug.log"));
            return log.find("Создание массива окон вывода рабочих каналов.") != std::string::npos &&
                   slurp(dir / "trace.txt").find("RX c5 02") != std::string::npos;
        },
        std::chrono::seconds(25));
    // A short grace period, so a crash right after the first poll shows in appAlive.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int appAlive = waitpid(app, nullptr, WNOHANG);
    kill(app, SIGTERM);
    waitpid(app, nullptr, 0);
    kill(sim, SIGTERM);
    int simStatus = 0;
    waitpid(sim, &simStatus, 0);
    // The simulator is already reaped, so the guard must not wait on it again.
    stopSim.pid = 0;

    const std::string log = korlin::fromCp1251(slurp(dir / "9327debug.log"));
    EXPECT_TRUE(polled) << log << "\n--- trace ---\n" << slurp(dir / "trace.txt").substr(0, 2000);
    EXPECT_NE(log.find("    Открыт порт СОМ1."), std::string::npos);
    // An English process locale: the dates are Russian all the same.
    EXPECT_TRUE(std::regex_search(log, std::regex("Начало сеанса отладки\\. [0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{1,2}:[0-9]{2}:[0-9]{2}")))
        << log.substr(0, 200);
    EXPECT_NE(log.find("    Найден МИП по INI в основном режиме с адресом 5"), std::string::npos);
    EXPECT_NE(log.find("    Мип находится в режиме измерений."), std::string::npos);
    EXPECT_EQ(appAlive, 0); // still running when the channels were polled
    // The simulator must handle SIGTERM and exit with status 0, not die by the signal.
    EXPECT_TRUE(WIFEXITED(simStatus) && WEXITSTATUS(simStatus) == 0);
    // Reached only when no ASSERT failed; otherwise the directory stays for inspection.
    fs::remove_all(dir);
}
