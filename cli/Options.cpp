// SPDX-License-Identifier: GPL-3.0-or-later
#include "Options.h"

#include "BusProtocol.h"
#include "Format.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace korlin::cli {

std::optional<int> parseAddress(std::string_view text)
{
    // parseInteger's result is range-checked against the bus limits first, so the narrowing to int
    // only ever sees a value within kMinAddress..kMaxAddress.
    const auto v = parseInteger(text);
    if (!v || *v < bus::kMinAddress || *v > bus::kMaxAddress)
        return std::nullopt;
    return int(*v);
}

std::optional<std::string> optionValue(const std::vector<std::string>& args, size_t& i, std::string_view name)
{
    const std::string& a = args[i];
    // An exact match takes the next word as the value, so "--port" followed by "COM2" yields
    // "COM2".
    if (a == name) {
        // A bare option as the last word has no value to take and is a usage error, not an absent
        // option.
        if (i + 1 >= args.size())
            throw UsageError{std::string(name) + " needs a value"};
        // Advancing i here makes the caller's loop step past the value, so the value is never read
        // again as a command or another option.
        return args[++i];
    }
    // The '=' must follow the name directly, so "--portx" is not taken as "--port". "--port="
    // yields an empty value, which the callers reject where they need one. For "--latency=50" the
    // value is everything after the 10-character name and the '=': "50".
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=')
        return a.substr(name.size() + 1);
    // nullopt leaves i unchanged, so the caller can try the next option name on the same word.
    return std::nullopt;
}

Options parseOptions(const std::vector<std::string>& args)
{
    Options o;
    // Global options are tried before the command check on every word, so they are taken anywhere
    // on the line, even after the command. A repeated option overwrites the earlier one.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--log") {
            o.log = true;
        } else if (a == "--reconnect") {
            o.reconnect = true;
        } else if (auto t = optionValue(args, i, "--trace")) {
            if (t->empty())
                throw UsageError{"--trace needs a file"};
            o.trace = *t;
        } else if (auto p = optionValue(args, i, "--port")) {
            if (p->empty())
                throw UsageError{"--port needs a device"};
            o.port = *p;
        } else if (auto l = optionValue(args, i, "--latency")) {
            const auto ms = parseInteger(*l);
            // The value is range-checked before the cast, so negative or huge numbers never wrap
            // in the uint32_t.
            if (!ms || *ms < 0 || *ms > 10000)
                throw UsageError{"--latency needs milliseconds, 0..10000"};
            o.line.latencyMs = uint32_t(*ms);
        } else if (auto e = optionValue(args, i, "--echo")) {
            if (*e == "auto")
                o.line.echo = EchoMode::Auto;
            else if (*e == "on")
                o.line.echo = EchoMode::On;
            else if (*e == "off")
                o.line.echo = EchoMode::Off;
            else
                throw UsageError{"--echo is auto, on or off"};
        } else if (auto n = optionValue(args, i, "--address")) {
            const auto addr = parseAddress(*n);
            if (!addr)
                throw UsageError{"bus address '" + *n + "' is not 1..32"};
            o.address = addr;
        } else if (o.command.empty()) {
            // Only the first non-option word is tested for a leading '-'. Later dashed words go to
            // rest for the command to parse. A lone "-" is accepted as a word.
            if (a.size() > 1 && a[0] == '-')
                throw UsageError{"unknown option '" + a + "'"};
            o.command = a;
        } else {
            o.rest.push_back(a);
        }
    }
    return o;
}

void expectArgs(const Options& o, size_t n, const char* what)
{
    if (o.rest.size() != n)
        throw UsageError{o.command + (n == 0 ? " takes no arguments" : std::string(" needs ") + what)};
}

double numberOption(const std::string& name, const std::string& text)
{
    std::string t = text;
    // Both decimal marks are accepted by turning commas into points before parsing with '.', so
    // "1,5" reads as 1.5.
    std::replace(t.begin(), t.end(), ',', '.');
    const auto v = parseReal(t, '.');
    // Infinities and NaN that parseReal may return are refused like text that is not a number.
    if (!v || !std::isfinite(*v))
        throw UsageError{name + " needs a number ('" + text + "')"};
    return *v;
}

namespace {

// Columns a UTF-8 text takes (one per character).
size_t utf8Columns(std::string_view t)
{
    // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character, so "МИП", 6
    // bytes, counts as 3 columns.
    return size_t(std::count_if(t.begin(), t.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

constexpr const char* kOptionsText =
    "usage: korlin-cli [--port PORT] [--address N] [--log] [--trace FILE] COMMAND [ARGS]\n"
    "A Ш9327 converter over a serial line (9600 baud, 8 data bits, even parity, 2 stop bits).\n\n"
    "Options:\n"
    "  --port PORT    a serial device file, tcp://HOST:PORT (a serial device server's raw port) or\n"
    "                 rfc2217://HOST:PORT (one with RFC 2217 com-port control); default COM1:\n"
    "                 $KORLIN_COM1, else the line saved by ports --set-com1, else /dev/ttyS0\n"
    "  --latency MS   how long the line holds bytes (a USB adapter's latency timer, a network):\n"
    "                 widens read intervals and first-byte waits only (default: the adapter's timer\n"
    "                 + 5 where it stays above 1 ms, 50 for a network port, else 0, or as saved)\n"
    "  --echo MODE    auto (default), on or off: a two-wire RS-485 adapter's copy of the request\n"
    "                 is taken off the answer; auto finds it by its first whole copy\n"
    "  --address N    bus address 1..32 (default AdresMIP of S9327.ini)\n"
    "  --log          append the debug log to 9327debug.log in the current directory\n"
    "  --reconnect    when the port's device goes away (an adapter unplugged), wait for it to come\n"
    "                 back and go on (a poll with its next poll, any other command from its start);\n"
    "                 without it the command ends at once with status 2\n"
    "  --trace FILE   append every exchange on the line to FILE as the traffic window shows it:\n"
    "                 time, TX/RX and the bytes in hex, read outcomes, pauses, purges, time-outs\n"
    "  --help         this text\n"
    "  --version      the version and the licence\n\n"
    "Commands:\n";

constexpr const char* kExitText =
    "\nExit status: 0 done, 2 usage error or a port or file that cannot be used,\n"
    "3 no МИП found, 4 the МИП did not answer or is not measuring or waiting,\n"
    "5 program array refused (checksum, head lengths, size),\n"
    "6 the text check showed a message (check-text, compose; compose writes the file all the same),\n"
    "7 answers came and none could be trusted (poll, service), or any could not with --strict;\n"
    "  params: not every parameter could be trusted (short, garbled, out of order, line errors).\n"
    "A port whose device goes away ends the command with 2, naming the device (see --reconnect).\n"
    "Ctrl+C or SIGTERM ends a command within a second, with 130 (a poll run ends with the polls made, with\n"
    "their status); a program write, set-clock and set-address are finished first, a second Ctrl+C aborts\n"
    "them and tells the state the МИП was left in.\n";

// "  SYNOPSIS  text" with the text wrapped at word boundaries to lines of
// about 100 columns, continuation lines indented under the first.
void commandLines(std::ostream& h, const Command& c, size_t width)
{
    constexpr size_t kLineWidth = 100;
    const size_t indent = width + 4;
    const std::string_view syn = c.synopsis;
    // The synopsis is padded to the widest one plus two spaces, so the text starts at column width
    // + 4, the same as indent. For width 10 and "poll": 2 + 4 + 8 = 14. width must not be below
    // the synopsis length, or the unsigned subtraction wraps. helpText's maximum ensures it is
    // not.
    std::string line = "  " + std::string(syn) + std::string(width - syn.size() + 2, ' ');
    std::istringstream words(c.text);
    bool first = true;
    for (std::string w; words >> w; first = false) {
        // The wrap is checked only before a word that is not the first on its line. A word longer
        // than the line stays alone on its own line rather than looping.
        if (!first && utf8Columns(line) + 1 + utf8Columns(w) > kLineWidth) {
            h << line << '\n';
            line = std::string(indent, ' ');
            first = true;
        }
        line += (first ? "" : " ") + w;
    }
    // The last line is written even when the text has no words, so every command gets at least its
    // synopsis line.
    h << line << '\n';
}

} // namespace

std::string helpText(std::span<const Command> commands)
{
    std::ostringstream h;
    h << kOptionsText;
    size_t width = 0;
    // The width is taken over all commands first, so every command's text starts in one column.
    for (const Command& c : commands)
        width = std::max(width, std::string_view(c.synopsis).size());
    for (const Command& c : commands)
        commandLines(h, c, width);
    h << kExitText;
    return h.str();
}

} // namespace korlin::cli
