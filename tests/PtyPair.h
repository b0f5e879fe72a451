// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A raw pseudo-terminal pair: the test (or benchmark) holds the master side,
// the code under test opens the slave device file by its path.
#include <string>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace korlin::testing {

struct PtyPair {
    PtyPair()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
    }
    ~PtyPair()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master = -1, slave = -1;
    std::string path;
};

} // namespace korlin::testing
