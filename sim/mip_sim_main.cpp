// SPDX-License-Identifier: GPL-3.0-or-later
// mip-sim: a simulated Ш9327 converter on a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "Version.h"
#include "FileIo.h"
#include "ConverterBus.h"
#include "ConverterConfig.h"
#include "ConverterModel.h"
#include "PtyLine.h"

using namespace korlin;
using namespace korlin::sim;

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: mip-sim [options]\n"
                 "  Serves a simulated converter (or several units, see --unit) on a\n"
                 "  pseudo-terminal and prints the slave device path on the first line of\n"
                 "  standard output.\n"
                 "Options:\n"
                 "  --unit ADDR:native|modbus[:STATUS]\n"
                 "                        a unit on the line (repeatable): several units share it,\n"
                 "                        each with its own bus address, protocol and status\n"
                 "                        (default: the status setting), each answering only what\n"
                 "                        is addressed to it; every other setting applies to all\n"
                 "                        of them.  Example:\n"
                 "                        --unit 5:native --unit 9:native:133 --unit 7:modbus\n"
                 "                        Without --unit: one unit, as the settings below say.\n"
                 "  --config FILE         read settings from FILE (key = value lines)\n"
                 "  --native | --modbus   protocol (same as --protocol native|modbus)\n"
                 "  --KEY VALUE, --KEY=VALUE, --set KEY=VALUE   any setting below\n"
                 "  --link PATH           symbolic link to the slave device (removed on exit)\n"
                 "  --listen tcp://HOST:PORT\n"
                 "                        serve on a TCP port instead, one client at a time, as a\n"
                 "                        serial device server's raw port does (PORT 0: any free\n"
                 "                        one); the first line of output is then tcp://HOST:PORT\n"
                 "  --echo                echo every byte received before answering, as a two-wire\n"
                 "                        RS-485 adapter does\n"
                 "  --latency MS          hold answer bytes and release them every MS ms, as a USB\n"
                 "                        adapter's latency timer does\n"
                 "  --trace FILE          log the traffic in hex with times\n"
                 "  --write-program FILE  write the program array and exit\n"
                 "  --write-pickups FILE  write the first 662 Pickups bytes (check file) and exit\n"
                 "  --help\n"
                 "  --version             the version and the licence\n\n%.*s",
                 int(configHelp().size()), configHelp().data());
}

// Written whole or not at all: the old file stays until the new one is on disk.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const int err = writeFileAtomically(path, bytes);
    if (err != 0)
        std::fprintf(stderr, "mip-sim: cannot write %s: %s\n", path.c_str(), writeErrorText(err).c_str());
    return err == 0;
}

} // namespace

int main(int argc, char** argv)
{
    ConverterConfig cfg;
    PtyOptions pty;
    std::string writeProgram, writePickups;
    std::vector<std::string> unitSpecs; // applied once every other setting is in

    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        auto takeValue = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "mip-sim: %s needs a value\n", a.c_str());
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string err;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("mip-sim %s\n%s\n", korlin::kVersion, korlin::kLicenceText);
            return 0;
        } else if (a == "--native" || a == "--modbus") {
            err = applySetting(cfg, "protocol", a.substr(2));
        } else if (a == "--config") {
            std::string f;
            if (!takeValue(f))
                return 2;
            err = applyConfigFile(cfg, f);
        } else if (a == "--unit") {
            std::string spec;
            if (!takeValue(spec))
                return 2;
            unitSpecs.push_back(spec);
        } else if (a.rfind("--unit=", 0) == 0) {
            unitSpecs.push_back(a.substr(7));
        } else if (a == "--listen") {
            if (!takeValue(pty.listen))
                return 2;
        } else if (a == "--echo") {
            pty.echo = true;
        } else if (a == "--latency") {
            std::string ms;
            if (!takeValue(ms))
                return 2;
            pty.latencyMs = std::atoi(ms.c_str());
            if (pty.latencyMs < 0 || pty.latencyMs > 1000)
                err = "--latency needs 0..1000 ms";
        } else if (a == "--link") {
            if (!takeValue(pty.linkPath))
                return 2;
        } else if (a == "--trace") {
            if (!takeValue(pty.tracePath))
                return 2;
        } else if (a == "--write-program") {
            if (!takeValue(writeProgram))
                return 2;
        } else if (a == "--write-pickups") {
            if (!takeValue(writePickups))
                return 2;
        } else if (a == "--set") {
            std::string kv;
            if (!takeValue(kv))
                return 2;
            const size_t eq = kv.find('=');
            err = eq == std::string::npos ? "--set needs KEY=VALUE" : applySetting(cfg, kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a.rfind("--", 0) == 0 && a.size() > 2) {
            const size_t eq = a.find('=');
            std::string key, value;
            if (eq != std::string::npos) {
                key = a.substr(2, eq - 2);
                value = a.substr(eq + 1);
            } else {
                key = a.substr(2);
                if (!takeValue(value))
                    return 2;
            }
            err = applySetting(cfg, key, value);
        } else {
            err = "unexpected argument '" + a + "' (see --help)";
        }
        if (!err.empty()) {
            std::fprintf(stderr, "mip-sim: %s\n", err.c_str());
            return 2;
        }
    }

    if (!cfg.clock)
        cfg.clock = SystemClock().localTime();
    // The units of a shared line: the settings above, each with its own
    // address, protocol and status.
    std::vector<ConverterConfig> units;
    for (const std::string& spec : unitSpecs) {
        ConverterConfig u;
        std::string err = parseUnit(spec, cfg, u);
        if (err.empty())
            units.push_back(std::move(u));
        else {
            std::fprintf(stderr, "mip-sim: %s\n", err.c_str());
            return 2;
        }
    }
    if (const std::string clash = unitClash(units); !clash.empty()) {
        std::fprintf(stderr, "mip-sim: %s\n", clash.c_str());
        return 2;
    }

    if (!writeProgram.empty() || !writePickups.empty()) {
        const std::vector<uint8_t> program = cfg.program.empty() ? defaultProgram() : cfg.program;
        if (!writeProgram.empty() && !writeFile(writeProgram, program))
            return 1;
        if (!writePickups.empty() && !writeFile(writePickups, pickupsCheck(program)))
            return 1;
        return 0;
    }

    std::optional<ConverterModel> single;
    std::optional<ConverterBus> bus;
    LineDevice* device = nullptr;
    if (units.empty())
        device = &single.emplace(cfg);
    else
        device = &bus.emplace(units);

    // SIGINT and SIGTERM get through only while the server waits.
    sigset_t block, waitMask;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    auto server = PtyServer::open(*device, pty, error);
    if (!server) {
        std::fprintf(stderr, "mip-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", server->slavePath().c_str());
    std::fflush(stdout);
    server->run([] { return gStop != 0; }, &waitMask);
    return 0;
}
