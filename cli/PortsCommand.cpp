// The serial devices present and where COM1 and COM2 come from (ports), and
// the choice of a device for Korlin's next start (--set-com1, --set-com2).
#include "Commands.h"
#include "Session.h"

#include "PortChoice.h"
#include "SerialDevices.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace korlin::cli {

namespace {

// Whether path names this device: its by-id name, its node, or another link to it.
bool namesDevice(const SerialDevice& d, const std::string& path)
{
    if (path == d.path || path == d.node)
        return true;
    std::error_code ec;
    return fs::equivalent(path, d.node, ec);
}

std::string modeText(unsigned mode)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
    return buf;
}

const UserIdentity* portsUser(const Session& s) { return s.env.portsUser ? &*s.env.portsUser : nullptr; }

// The absolute path of --set-comN; empty (the reason told) when it is no device.
std::string devicePathToSave(Session& s, int n, const std::string& given)
{
    if (given.empty())
        throw UsageError{"--set-com" + std::to_string(n + 1) + " needs a device"};
    std::error_code ec;
    const fs::path p = fs::absolute(s.resolve(given), ec).lexically_normal();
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

// Saves --set-com1/--set-com2 (index 0 and 1) into korlin-ports.ini.
int savePorts(Session& s, const fs::path& dir, const std::optional<std::string> (&set)[2])
{
    std::string paths[2];
    for (int n = 0; n < 2; ++n)
        if (set[n] && (paths[n] = devicePathToSave(s, n, *set[n])).empty())
            return ExitUsage;
    std::string problem;
    PortChoice choice = loadPortChoice(dir, &problem);
    if (!paths[0].empty())
        choice.com1 = paths[0];
    if (!paths[1].empty())
        choice.com2 = paths[1];
    std::string error;
    if (!savePortChoice(dir, choice, &error)) {
        s.error(error);
        return ExitUsage;
    }
    for (int n = 0; n < 2; ++n) {
        if (paths[n].empty())
            continue;
        const std::string com = "COM" + std::to_string(n + 1);
        s.env.out << com << " = " << paths[n] << " saved in " << portChoicePath(dir).string()
                  << "; Korlin uses it from its next start\n";
        const auto port = resolveComPort(com, dir);
        if (port && port->source == PortSource::Environment)
            s.env.out << "note: " << port->variable << " is set (" << port->path << ") and wins over the saved choice\n";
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

} // namespace

// The serial devices present, one a line, and where COM1 and COM2 come from.
int cmdPorts(Session& s)
{
    std::optional<std::string> set[2];
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto one = optionValue(s.opt.rest, i, "--set-com1"))
            set[0] = *one;
        else if (auto two = optionValue(s.opt.rest, i, "--set-com2"))
            set[1] = *two;
        else
            throw UsageError{"ports: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    const fs::path dir = s.settingsDir();
    if (set[0] || set[1])
        return savePorts(s, dir, set);

    std::string problem;
    loadPortChoice(dir, &problem);
    if (!problem.empty())
        s.error(portChoicePath(dir).string() + ": " + problem);
    const std::optional<ComPort> com[2] = {resolveComPort("COM1", dir), resolveComPort("COM2", dir)};
    bool listed[2] = {false, false};
    listDevices(s, dir, com, listed);
    for (int n = 0; n < 2; ++n) {
        const ComPort& c = *com[n];
        s.env.out << "COM" << n + 1 << " = " << c.path << " (" << portSourceText(c, dir);
        if (c.source == PortSource::Environment && !c.saved.empty())
            s.env.out << "; without it the saved " << c.saved;
        s.env.out << ')';
        std::error_code ec;
        if (!fs::exists(c.path, ec))
            s.env.out << ", which does not exist";
        else if (!listed[n])
            s.env.out << ", not among the serial devices above";
        s.env.out << '\n';
    }
    return ExitOk;
}

} // namespace korlin::cli
