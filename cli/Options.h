// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// korlin-cli's command line: the global options, the helpers every command
// uses to take its own arguments, and the help text.
#include "LinePorts.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korlin::cli {

inline constexpr const char* kProg = "korlin-cli";

// A command line that cannot be run: one line on standard error, exit 2.
struct UsageError {
    std::string text;
};

struct Options {
    std::optional<std::string> port;
    std::optional<int> address;
    bool log = false;
    bool reconnect = false; // wait for a lost port to come back instead of ending
    std::optional<std::string> trace; // every exchange on the line, as the traffic window shows it
    LineOptions line;                 // --latency, --echo
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> rest; // the command's own arguments, in order
};

class Session;

// One row of the command table: what --help says of it and what runs it.
struct Command {
    const char* name;
    const char* synopsis;
    const char* text;
    int (*run)(Session&);
};

// The global options anywhere on the line; the first word that is not one is
// the command, every later one goes to rest.
Options parseOptions(const std::vector<std::string>& args);

// "--name VALUE" or "--name=VALUE" at args[i]; advances i past the value.
std::optional<std::string> optionValue(const std::vector<std::string>& args, size_t& i, std::string_view name);

// A word of the command's arguments that is no option (a file, a type).
inline bool isArgument(const std::string& a) { return a.empty() || a[0] != '-'; }

// A bus address 1..32.
std::optional<int> parseAddress(std::string_view text);

// The command takes exactly n arguments (what: how the help names them).
void expectArgs(const Options& o, size_t n, const char* what);

// A number with a point or a comma; a usage error naming the option otherwise.
double numberOption(const std::string& name, const std::string& text);

// The --help text: the options, then the commands in the table's order.
std::string helpText(std::span<const Command> commands);

} // namespace korlin::cli
