// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of korlin-cli, by family; runCli picks them from its table.
// Each takes the session of its run and returns the exit status.
#include "DeviceState.h"
#include "ProgramArray.h"

#include <cstddef>

namespace korlin::cli {

class Session;

// The device (DeviceCommands.cpp).
int cmdDiscover(Session& s);
int cmdScan(Session& s);
int cmdState(Session& s);
int cmdSetAddress(Session& s);
int cmdSetClock(Session& s);

// The program and its texts (ProgramCommands.cpp, ProgramTextCommands.cpp).
int cmdReadProgram(Session& s);
int cmdWriteProgram(Session& s);
int cmdCheck(Session& s);
int cmdDump(Session& s);
int cmdCompose(Session& s);
int cmdCheckText(Session& s);
int cmdMakeTemplate(Session& s);

// The polls (PollCommands.cpp).
int cmdPoll(Session& s);
int cmdService(Session& s);
int cmdParams(Session& s);

// The toolkit (ToolkitCommands.cpp).
int cmdThermo(Session& s);
int cmdRtd(Session& s);

// The serial devices and the choice of COM1 and COM2 (PortsCommand.cpp).
int cmdPorts(Session& s);

// Several units on several lines, unattended, to CSV and MQTT (Monitor.cpp).
int cmdMonitor(Session& s);

// ---- shared by the families ---------------------------------------------------------

// Reads a program file into the session's program as an open does (a
// scanner file loses its length prefix).
struct LoadedFile {
    int exit = 0; // an exit status other than 0: the reason has been told
    size_t bytes = 0;
    bool scanner = false;
};
LoadedFile loadFile(Session& s, const std::string& name, int tooLongExit);

// "STATUS text" of the МИП's state ("-" for no answer); 0 when it measures
// or waits, else 4.
int printState(Session& s, const StateView& v);

// "the program array has N bytes, fewer than its 24-byte head"
std::string headTooShortText(size_t n);

// Splits the session's program of `bytes` bytes, as the window takes it; 0
// when it splits, else the exit status (the reason has been told).
int splitLoaded(Session& s, size_t bytes, const std::string& where);

// Reads the converter's program and splits it; 0 when the array is good,
// else the exit status (the reason has been told).
int readAndSplit(Session& s, int addr, SplitResult& split, size_t* received = nullptr);

} // namespace korlin::cli
