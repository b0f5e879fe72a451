// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the benchmarks that run the window in real time: mip-sim (a МИП at bus
// address 5 with its program) on a pseudo-terminal as Korlin's COM1, in a
// scratch directory that is the working directory while it lives; and the
// program's real services around it (steady clock, termios ports, the wait
// pump).  MIP_SIM is the simulator's path, given by CMake.
#include "GuiPump.h"
#include "LinePorts.h"
#include "MainForm.h"
#include "UserDialogs.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace korlin::bench {

namespace fs = std::filesystem;

struct NoAgent : Agent {
    bool isRunning() override { return false; }
    bool startInPlace() override { return false; }
};

class SimOnPty {
public:
    explicit SimOnPty(const std::string& name)
        : dir_(fs::temp_directory_path() / ("korlin-" + name + "-" + std::to_string(getpid())))
    {
        fs::create_directories(dir_ / "ProgFiles");
        // The settings of a run that found the МИП at 5 ("[Параметры]" in Windows-1251).
        std::ofstream(dir_ / "S9327.ini", std::ios::binary) << "[\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB]\r\nAdresMIP=5\r\n";
        pid_ = fork();
        if (pid_ == 0) {
            if (!freopen("/dev/null", "w", stdout))
                _exit(127);
            execl(MIP_SIM, MIP_SIM, "--address", "5", "--native", "--link", (dir_ / "COM1").c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 50 && !fs::exists(dir_ / "COM1"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        setenv("KORLIN_COM1", (dir_ / "COM1").c_str(), 1);
        setenv("KORLIN_COM2", (dir_ / "absent").c_str(), 1);
        fs::current_path(dir_);
    }
    ~SimOnPty()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        fs::current_path("/");
        fs::remove_all(dir_);
    }
    SimOnPty(const SimOnPty&) = delete;
    SimOnPty& operator=(const SimOnPty&) = delete;
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
    pid_t pid_ = -1;
};

struct RealServices {
    explicit RealServices(const fs::path& dir) : log(dir / "9327debug.log")
    {
        services.ports = &ports;
        services.windowsDir = dir;
        services.terminate = [] {};
    }
    GuiPump pump;
    SystemClock clock{&pump};
    ScriptedDialogs dialogs;
    RecordingShell shell;
    FileDebugLog log;
    NoAgent agent;
    LinePortOpener ports{&pump};
    Services services{clock, dialogs, shell, log, agent};
};

} // namespace korlin::bench
