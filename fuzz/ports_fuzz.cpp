// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: korlin-ports.ini, the saved choice of COM1 and COM2, a file a
// user may edit by hand.
//
// Input: the file.
//
// Checks: what is taken is empty or a path that can be saved (absolute, one
// line, no control characters); the choice saved and read back is the same,
// with no problem told; a file over the bound is ignored whole.
#include "FuzzSupport.h"
#include "PortChoice.h"

#include <fstream>

using namespace korlin;
using korlin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path dir = korlin::fuzz::scratchDir() / "ports";
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(portChoicePath(dir), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::string problem;
    const PortChoice c = loadPortChoice(dir, &problem);
    if (size > kPortChoiceLimit)
        require(c == PortChoice{} && !problem.empty());
    for (const std::string* p : {&c.com1, &c.com2})
        require(p->empty() || portPathProblem(*p).empty());
    std::string error;
    require(savePortChoice(dir, c, &error));
    std::string again;
    require(loadPortChoice(dir, &again) == c);
    require(again.empty());
    return 0;
}
