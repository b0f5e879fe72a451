#include "PortChoice.h"

#include "FileIo.h"

#include <algorithm>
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

} // namespace

fs::path portChoicePath(const fs::path& dir) { return dir / kPortChoiceFileName; }

std::string portPathProblem(std::string_view path)
{
    if (path.empty())
        return "empty path";
    if (path.front() != '/')
        return "not an absolute path";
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
        std::string* slot = sameKey(key, "COM1") ? &choice.com1 : sameKey(key, "COM2") ? &choice.com2 : nullptr;
        std::string fault;
        if (eq == std::string_view::npos || !slot)
            fault = "not COM1=PATH or COM2=PATH";
        else if (const std::string_view value = trim(line.substr(eq + 1)); !value.empty())
            fault = portPathProblem(value);
        if (!fault.empty()) {
            why += (why.empty() ? "" : "; ") + ("line " + std::to_string(number) + ": " + fault);
            continue;
        }
        *slot = trim(line.substr(eq + 1)); // the last line of a key counts, as a hand edit expects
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
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return fail("cannot create " + dir.string() + ": " + ec.message());
    std::string text = "# Korlin: the serial devices of COM1 and COM2, read at start.\n"
                       "# KORLIN_COM1 and KORLIN_COM2, when set, win over these lines.\n";
    if (!choice.com1.empty())
        text += "COM1=" + choice.com1 + "\n";
    if (!choice.com2.empty())
        text += "COM2=" + choice.com2 + "\n";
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
