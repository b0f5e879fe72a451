// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortChoice.h"

#include "FileIo.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace korlin {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool sameKey(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool echoValue(std::string_view v) { return v == "auto" || v == "on" || v == "off"; }

// One KEY=VALUE line into the choice; why it cannot be taken, or "".
std::string takeLine(PortChoice& choice, std::string_view key, std::string_view value)
{
    for (int n = 1; n <= 2; ++n) {
        const std::string com = "COM" + std::to_string(n);
        if (sameKey(key, com)) {
            if (!value.empty())
                if (std::string why = portPathProblem(value); !why.empty())
                    return why;
            (n == 1 ? choice.com1 : choice.com2) = value;
            return {};
        }
        if (sameKey(key, com + "_LATENCY")) {
            unsigned ms = 0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), ms);
            if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || ms > 10000)
                return com + "_LATENCY is not 0..10000 ms";
            (n == 1 ? choice.latency1 : choice.latency2) = ms;
            return {};
        }
        if (sameKey(key, com + "_ECHO")) {
            if (!echoValue(value))
                return com + "_ECHO is not auto, on or off";
            (n == 1 ? choice.echo1 : choice.echo2) = value;
            return {};
        }
    }
    return "not COM1=PATH, COM2=PATH or their _LATENCY or _ECHO";
}

} // namespace

fs::path portChoicePath(const fs::path& dir) { return dir / kPortChoiceFileName; }

bool isNetworkAddress(std::string_view path)
{
    return path.rfind("tcp://", 0) == 0 || path.rfind("rfc2217://", 0) == 0;
}

bool parseNetworkAddress(const std::string& path, std::string& host, uint16_t& port)
{
    if (!isNetworkAddress(path))
        return false;
    const std::string rest = path.substr(path.find("://") + 3);
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size())
        return false;
    host = rest.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2); // [::1]
    unsigned p = 0;
    const char* first = rest.data() + colon + 1;
    const char* last = rest.data() + rest.size();
    const auto r = std::from_chars(first, last, p);
    if (r.ec != std::errc() || r.ptr != last || p == 0 || p > 65535 || host.find('/') != std::string::npos)
        return false;
    port = uint16_t(p);
    return true;
}

std::string portPathProblem(std::string_view path)
{
    if (path.empty())
        return "empty path";
    if (isNetworkAddress(path)) {
        std::string host;
        uint16_t port = 0;
        if (!parseNetworkAddress(std::string(path), host, port))
            return "not tcp://HOST:PORT or rfc2217://HOST:PORT";
    } else if (path.front() != '/') {
        return "not an absolute path";
    }
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return "a control character in the path";
    return {};
}

PortChoice loadPortChoice(const fs::path& dir, std::string* problem)
{
    PortChoice choice;
    std::string why;
    const BoundedRead in = readBoundedFile(portChoicePath(dir), kPortChoiceLimit);
    if (!in.ok()) {
        if (in.fault != FileFault::Missing)
            why = in.reason(kPortChoiceLimit);
        if (problem)
            *problem = why;
        return choice;
    }
    std::string_view rest = in.bytes;
    for (int number = 1; !rest.empty(); ++number) {
        const auto end = rest.find('\n');
        const std::string_view line = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        const auto eq = line.find('=');
        const std::string_view key = trim(line.substr(0, eq == std::string_view::npos ? 0 : eq));
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(line.substr(eq + 1));
        // The last line of a key counts, as a hand edit expects.
        const std::string fault = eq == std::string_view::npos ? "not KEY=VALUE" : takeLine(choice, key, value);
        if (!fault.empty())
            why += (why.empty() ? "" : "; ") + ("line " + std::to_string(number) + ": " + fault);
    }
    if (problem)
        *problem = why;
    return choice;
}

bool savePortChoice(const fs::path& dir, const PortChoice& choice, std::string* error)
{
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    for (const auto& [key, path] : {std::pair{"COM1", &choice.com1}, std::pair{"COM2", &choice.com2}})
        if (!path->empty())
            if (const std::string why = portPathProblem(*path); !why.empty())
                return fail(std::string(key) + " '" + *path + "': " + why);
    for (const auto& [key, echo] : {std::pair{"COM1", &choice.echo1}, std::pair{"COM2", &choice.echo2}})
        if (!echo->empty() && !echoValue(*echo))
            return fail(std::string(key) + " echo '" + *echo + "': not auto, on or off");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return fail("cannot create " + dir.string() + ": " + ec.message());
    std::string text = "# Korlin: the lines of COM1 and COM2 (a device or tcp://, rfc2217://), read at start.\n"
                       "# KORLIN_COM1 and KORLIN_COM2, when set, win over the COM1 and COM2 lines.\n";
    const struct {
        const char* key;
        const std::string& path;
        const std::optional<uint32_t>& latency;
        const std::string& echo;
    } ports[] = {{"COM1", choice.com1, choice.latency1, choice.echo1}, {"COM2", choice.com2, choice.latency2, choice.echo2}};
    for (const auto& p : ports) {
        if (!p.path.empty())
            text += std::string(p.key) + "=" + p.path + "\n";
        if (p.latency)
            text += std::string(p.key) + "_LATENCY=" + std::to_string(*p.latency) + "\n";
        if (!p.echo.empty())
            text += std::string(p.key) + "_ECHO=" + p.echo + "\n";
    }
    if (const int err = writeFileAtomically(portChoicePath(dir), std::string_view(text)); err != 0)
        return fail("cannot write " + portChoicePath(dir).string() + ": " + writeErrorText(err));
    if (error)
        error->clear();
    return true;
}

std::optional<ComPort> resolveComPort(std::string_view name, const fs::path& dir)
{
    const bool first = name == "COM1";
    if (!first && name != "COM2")
        return std::nullopt;
    ComPort port;
    port.variable = first ? "KORLIN_COM1" : "KORLIN_COM2";
    if (const char* v = std::getenv(port.variable.c_str()); v && *v) {
        port.path = v;
        port.source = PortSource::Environment;
    }
    const PortChoice saved = loadPortChoice(dir);
    port.saved = first ? saved.com1 : saved.com2;
    port.latency = first ? saved.latency1 : saved.latency2;
    port.echo = first ? saved.echo1 : saved.echo2;
    if (port.source == PortSource::Environment)
        return port;
    if (!port.saved.empty()) {
        port.path = port.saved;
        port.source = PortSource::SavedFile;
    } else {
        port.path = first ? "/dev/ttyS0" : "/dev/ttyS1";
        port.source = PortSource::Default;
    }
    return port;
}

std::string portSourceText(const ComPort& port, const fs::path& dir)
{
    switch (port.source) {
    case PortSource::Environment: return "environment " + port.variable;
    case PortSource::SavedFile: return "saved in " + portChoicePath(dir).string();
    case PortSource::Default: return "default";
    }
    return {};
}

} // namespace korlin
