// SPDX-License-Identifier: GPL-3.0-or-later
// The serial devices present and where COM1 and COM2 come from (ports), and
// the choice of a device for Korlin's next start (--set-com1, --set-com2).
#include "Commands.h"
#include "Session.h"

#include "Format.h"
#include "LinePorts.h"
#include "PortChoice.h"
#include "SerialDevices.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace korlin::cli {

namespace {

// Whether path names this device: its by-id name, its node, or another link to it.
bool namesDevice(const SerialDevice& d, const std::string& path)
{
    // An exact match on the by-id name or the node settles most cases without touching the
    // filesystem.
    if (path == d.path || path == d.node)
        return true;
    std::error_code ec;
    // With the error_code overload, a path that is missing or cannot be checked yields false
    // instead of throwing, so it simply does not name this device.
    return fs::equivalent(path, d.node, ec);
}

std::string modeText(unsigned mode)
{
    char buf[8];
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits,
    // so a character device's mode 020660 prints as "0660". Four octal digits and the terminator
    // fit in the buffer.
    std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
    return buf;
}

// Null when the session has no ports user; otherwise a pointer into s.env, valid while the
// environment lives.
const UserIdentity* portsUser(const Session& s) { return s.env.portsUser ? &*s.env.portsUser : nullptr; }

// The absolute path of --set-comN, or the network address as given; empty
// (the reason told) when it is neither a device nor a well-formed address.
std::string devicePathToSave(Session& s, int n, const std::string& given)
{
    // n is 0-based, so n + 1 names the option the way the user typed it.
    if (given.empty())
        throw UsageError{"--set-com" + std::to_string(n + 1) + " needs a device"};
    // A network address never reaches the filesystem; only portPathProblem decides whether it is
    // well formed.
    if (isNetworkAddress(given)) {
        if (const std::string why = portPathProblem(given); !why.empty()) {
            s.error(given + ": " + why);
            return {};
        }
        return given;
    }
    std::error_code ec;
    // The path is resolved against the session first, then made absolute and normalised so that
    // "." and ".." do not end up in the saved file.
    const fs::path p = fs::absolute(s.resolve(given), ec).lexically_normal();
    // An error from absolute() or from exists() is reported the same way as a path that is not
    // there.
    if (ec || !fs::exists(p, ec)) {
        s.error(p.string() + " does not exist");
        return {};
    }
    if (fs::is_directory(p, ec)) {
        s.error(p.string() + " is a directory");
        return {};
    }
    return p.string();
}

// What ports --set-comN, --latencyN and --echoN save.
struct PortSet {
    std::optional<std::string> path;
    std::optional<uint32_t> latency;
    std::optional<std::string> echo;
    bool any() const { return path || latency || echo; }
};

// Saves --set-com1/--set-com2 (index 0 and 1), their latency and echo into korlin-ports.ini.
int savePorts(Session& s, const fs::path& dir, const PortSet (&set)[2])
{
    // Both paths are checked before the file is loaded. One bad path returns ExitUsage and leaves
    // the saved choice untouched for both ports.
    std::string paths[2];
    for (int n = 0; n < 2; ++n)
        if (set[n].path && (paths[n] = devicePathToSave(s, n, *set[n].path)).empty())
            return ExitUsage;
    std::string problem;
    // The load problem is not reported here. Whatever loadPortChoice returns is the base that the
    // new values overwrite, so settings that are not given are kept.
    PortChoice choice = loadPortChoice(dir, &problem);
    // An empty entry means no --set-comN was given, since a failed check has already returned, so
    // the saved path stays.
    if (!paths[0].empty())
        choice.com1 = paths[0];
    if (!paths[1].empty())
        choice.com2 = paths[1];
    for (int n = 0; n < 2; ++n) {
        if (set[n].latency)
            (n == 0 ? choice.latency1 : choice.latency2) = *set[n].latency;
        if (set[n].echo)
            (n == 0 ? choice.echo1 : choice.echo2) = *set[n].echo;
    }
    std::string error;
    if (!savePortChoice(dir, choice, &error)) {
        s.error(error);
        return ExitUsage;
    }
    // These lines are printed only after the save succeeds.
    for (int n = 0; n < 2; ++n) {
        const std::string com = "COM" + std::to_string(n + 1);
        if (set[n].latency)
            s.env.out << com << " latency " << *set[n].latency << " ms saved\n";
        if (set[n].echo)
            s.env.out << com << " echo " << *set[n].echo << " saved\n";
        if (paths[n].empty())
            continue;
        s.env.out << com << " = " << paths[n] << " saved in " << portChoicePath(dir).string()
                  << "; Korlin uses it from its next start\n";
        // The port is resolved again after the save, to warn when an environment variable hides
        // the new choice.
        const auto port = resolveComPort(com, dir);
        if (port && port->source == PortSource::Environment)
            s.env.out << "note: " << port->variable << " is set (" << port->path << ") and wins over the saved choice\n";
        // A network address has no device node to describe, so no access note is possible.
        if (isNetworkAddress(paths[n]))
            continue;
        if (const auto d = describeSerialDevice(paths[n], s.env.serialRoots, portsUser(s)); d && d->access != DeviceAccess::Ok)
            s.env.out << "note: " << paths[n] << ": " << accessText(*d) << '\n';
    }
    return ExitOk;
}

// One line a device; marks whether it is COM1 or COM2 (and from where) and
// sets listed[n] when it is.
void listDevices(Session& s, const fs::path& dir, const std::optional<ComPort> (&com)[2], bool (&listed)[2])
{
    const std::vector<SerialDevice> devices = listSerialDevices(s.env.serialRoots, portsUser(s));
    for (const SerialDevice& d : devices) {
        s.env.out << d.path << '\t' << d.kernelName << '\t' << (d.description.empty() ? "-" : d.description) << '\t'
                  << d.owner << ':' << d.group << ' ' << modeText(d.mode) << '\t' << accessText(d);
        std::string marks;
        for (int n = 0; n < 2; ++n) {
            // One device can be both COM1 and COM2. Their marks are then joined on one line, e.g.
            // "\tCOM1 (…), COM2 (…)".
            if (!namesDevice(d, com[n]->path))
                continue;
            listed[n] = true;
            marks += (marks.empty() ? "\t" : ", ") + ("COM" + std::to_string(n + 1)) + " (" +
                     portSourceText(*com[n], dir) + ")";
        }
        s.env.out << marks << '\n';
    }
    if (devices.empty())
        s.error("no serial devices found");
}

// --set-comN PATH, --latencyN MS, --echoN MODE at rest[i]; false when it is none of them.
bool portSetOption(const std::vector<std::string>& rest, size_t& i, PortSet (&set)[2])
{
    // The options are tried for COM1 and then COM2; the first one that matches rest[i] is taken.
    for (int n = 0; n < 2; ++n) {
        const std::string k = std::to_string(n + 1);
        if (auto p = optionValue(rest, i, "--set-com" + k)) {
            set[n].path = *p;
            return true;
        }
        if (auto l = optionValue(rest, i, "--latency" + k)) {
            const auto ms = parseInteger(*l);
            // The range is checked before the cast, so a negative or huge value cannot wrap in the
            // uint32_t.
            if (!ms || *ms < 0 || *ms > 10000)
                throw UsageError{"--latency" + k + " needs milliseconds, 0..10000"};
            set[n].latency = uint32_t(*ms);
            return true;
        }
        if (auto e = optionValue(rest, i, "--echo" + k)) {
            if (*e != "auto" && *e != "on" && *e != "off")
                throw UsageError{"--echo" + k + " is auto, on or off"};
            set[n].echo = *e;
            return true;
        }
    }
    return false;
}

} // namespace

// The serial devices present, one a line, and where COM1 and COM2 come from.
int cmdPorts(Session& s)
{
    PortSet set[2];
    for (size_t i = 0; i < s.opt.rest.size(); ++i)
        if (!portSetOption(s.opt.rest, i, set))
            throw UsageError{"ports: unexpected argument '" + s.opt.rest[i] + "'"};
    const fs::path dir = s.settingsDir();
    // Any save option turns the command into a save only, and no devices are listed.
    if (set[0].any() || set[1].any())
        return savePorts(s, dir, set);

    std::string problem;
    // The choice is loaded only to report its problem; resolveComPort reads the file itself.
    loadPortChoice(dir, &problem);
    if (!problem.empty())
        s.error(portChoicePath(dir).string() + ": " + problem);
    const std::optional<ComPort> com[2] = {resolveComPort("COM1", dir), resolveComPort("COM2", dir)};
    bool listed[2] = {false, false};
    listDevices(s, dir, com, listed);
    for (int n = 0; n < 2; ++n) {
        const ComPort& c = *com[n];
        s.env.out << "COM" << n + 1 << " = " << c.path << " (" << portSourceText(c, dir);
        // When an environment variable wins, the saved path it hides is named too.
        if (c.source == PortSource::Environment && !c.saved.empty())
            s.env.out << "; without it the saved " << c.saved;
        s.env.out << ')';
        std::error_code ec;
        // A network address is tested first, because exists() on it would report a missing file.
        if (isNetworkAddress(c.path))
            s.env.out << ", a serial device server";
        else if (!fs::exists(c.path, ec))
            s.env.out << ", which does not exist";
        else if (!listed[n])
            s.env.out << ", not among the serial devices above";
        // Latency and echo are each shown with the source they were taken from.
        const LineSetup line = lineSetup(c.path, c, s.opt.line);
        s.env.out << "; latency " << line.latencyMs << " ms (" << line.latencyFrom << "), echo "
                  << echoModeName(line.echo) << " (" << line.echoFrom << ")\n";
    }
    return ExitOk;
}

} // namespace korlin::cli
