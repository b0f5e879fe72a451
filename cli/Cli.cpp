// SPDX-License-Identifier: GPL-3.0-or-later
// korlin-cli's composition root: the command table, and runCli, which parses
// the line, builds the session and runs the command named.
#include "Cli.h"
#include "Version.h"

#include "Commands.h"
#include "Options.h"
#include "Session.h"

#include <exception>

namespace korlin::cli {

namespace {

// The commands in the order --help lists them.
const Command kCommands[] = {
    {"discover", "discover", "find the МИП on the port: prints \"native N\", \"modbus N\" or \"none\"", cmdDiscover},
    {"scan", "scan",
     "every МИП on the line (several share one RS-485 line): asks each bus address 1..32 natively, then each "
     "MODBUS slave 1..32 (about 11 s); prints \"native|modbus ADDRESS STATUS state text\" per МИП that answered, "
     "exit 3 when none; changes nothing on the units",
     cmdScan},
    {"state", "state", "status byte and state text of the МИП at the bus address (native protocol)", cmdState},
    {"set-address", "set-address NEW",
     "move the МИП to bus address NEW (1..32); a state query first: exit 4 and nothing sent when no МИП answers",
     cmdSetAddress},
    {"set-clock", "set-clock",
     "set the converter's clock from this computer's clock; a state query first: exit 4 and nothing sent when no "
     "МИП answers",
     cmdSetClock},
    {"read-program", "read-program -o FILE", "read the program array from the converter into FILE", cmdReadProgram},
    {"write-program", "write-program FILE", "send the program file FILE to the converter, then show its state", cmdWriteProgram},
    {"check", "check FILE", "check a program file: head, checksum, sensor types (no port)", cmdCheck},
    {"dump", "dump FILE [--to DIR]",
     "every sub-array of a program file as text; with --to, one UTF-8 file each in DIR (mip1.txt .. mip8.txt, "
     "pickups.txt, ao.txt, hol.txt, pr.txt, ro.txt)",
     cmdDump},
    {"compose", "compose DIR -o FILE",
     "a program file from the text files of DIR (as dump --to writes them), with head and checksum; "
     "each МИП text that is not empty is checked as check-text does (lines prefixed with the file name)",
     cmdCompose},
    {"check-text", "check-text FILE [--mip N | --pickups REF]",
     "check a text of МИП N's channel lines (N 1..8, 11 HOL; default 1) as the window does, or compare a "
     "Pickups text with the check file REF (pv34.shc); prints LINE<TAB>message|warning<TAB>TEXT per box (no port)",
     cmdCheckText},
    {"make-template", "make-template OPTIONS",
     "--converter 1|2|1_2 --sensor NAME [--type N] [--from FILE] [-o DIR]: a group-programming template, the program of FILE (default: the simulator's built-in one) with every channel "
     "line of МИП1, МИП2 or both given sensor type N (default: the number the dialog's choice names), saved as "
     "DIR/<1_|2_|1_2_>NAME.bin (DIR default ProgFiles); NAME one of 0_100mv, 0_5ma, 4_20ma, TXA, TXK, TCM50, "
     "TCM100, TCP50, TCP100, samoprowerka, TCM53_23",
     cmdMakeTemplate},
    {"service", "service [SERVICE OPTIONS]",
     "poll the service channels 109..188 as the window does: \"p = v\" per channel, a flagged one ending in \"*\"; "
     "the event lines on standard error; [--count K, 0: until Ctrl+C] [--period S, >= 2, default 2] [--csv FILE] "
     "[--strict: exit 7 when an answer could not be trusted]. A channel this answer cannot be trusted with ends in "
     "\"?\", its CSV cell is empty and it raises no event",
     cmdService},
    {"params", "params",
     "all 296 parameters: \"h m v\" per record, a flagged one ending in \"*\"; \"?\" for a record this answer "
     "cannot be trusted with (exit 7)",
     cmdParams},
    {"thermo", "thermo TYPE (--emf MV | --temp C) [--cj C]",
     "a thermocouple (B, C, E, J, K, N, R, S, T, L): the temperature in °C of an EMF in mV measured with the cold "
     "junction at --cj °C (default 0), or the EMF at the terminals for a temperature; one number (no port)",
     cmdThermo},
    {"rtd", "rtd TYPE (--ohm R | --temp C)",
     "a resistance thermometer (Pt100, 100P = W100 1.391, 50M, 100M, Cu100 = W100 1.426, 100N, any R0): the "
     "temperature in °C of a resistance in Ω, or the resistance at a temperature; one number (no port)",
     cmdRtd},
    {"ports", "ports [--set-com1 PORT] [--latency1 MS] [--echo1 MODE] [...2]",
     "the serial devices present, by-id names first (no port): PATH<TAB>TTY<TAB>DESCRIPTION<TAB>"
     "OWNER:GROUP MODE<TAB>ok or no access and the group to join[<TAB>COM1/COM2 and where from]; then COM1 and "
     "COM2: $KORLIN_COM1/2 when set, else the line saved in korlin-ports.ini beside S9327.ini, else /dev/ttyS0 "
     "and /dev/ttyS1, each with its latency and echo and where they come from. --set-com1/--set-com2 PORT save "
     "a device or tcp://HOST:PORT or rfc2217://HOST:PORT, --latency1/2 MS and --echo1/2 auto|on|off its line, "
     "for Korlin's next start",
     cmdPorts},
    {"monitor", "monitor CONFIG",
     "poll several units on several lines unattended, as the TOML file CONFIG says ([[line]] name, port, latency, "
     "echo; [[line.unit]] address, protocol, period, pages; [csv] dir; [mqtt] url, topic, client_id, username, "
     "password or password_file, qos), until Ctrl+C or SIGTERM: one CSV file per unit and day, and to an MQTT "
     "broker <topic>/<line>/<address>/status, /poll (JSON) and /ch/N",
     cmdMonitor},
    {"poll", "poll [POLL OPTIONS]",
     "poll the working channels: [--page 1|2] [--count K, 0: until Ctrl+C] [--period S, >= 2, default 6] [--csv FILE] "
     "[--setpoints MIN:MAX[:FROM-TO], repeatable, channels 1-108 by default: a tripped channel shows its count, "
     "the CSV gains a column of the channels that tripped] [--modbus: function 03, as the window polls a MODBUS МИП; "
     "also without it when the settings say MODBUS and no --address is given] [--strict: exit 7 when an answer "
     "could not be trusted]. A channel no trusted record of this answer decided (short, garbled, misframed, out "
     "of order, a parity error) ends in \"?\", its CSV cell is empty and it never counts as a trip; such answers "
     "are counted on standard error",
     cmdPoll},
};

// Exact, case-sensitive match on the name, searched in --help order; nullptr for an unknown name.
// The pointer refers to the static table, so it stays valid.
const Command* findCommand(const std::string& name)
{
    for (const Command& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Runs the command; a port lost on the way ends it with 2, or with
// --reconnect runs it again from its start on a new session once the port
// is back.
int runCommand(const Command& cmd, const Options& o, CliEnv& env)
{
    // Each pass builds a new Session from env and o, so a rerun after --reconnect starts from
    // scratch with nothing kept from the lost attempt.
    for (;;) {
        Session s(env, o);
        try {
            const int rc = cmd.run(s);
            // If checkLost throws PortLost, the handler below treats it like a loss during the
            // command.
            s.checkLost(); // a command that ended on a lost port has nothing to tell
            return rc;
        } catch (const Interrupted&) {
            s.error("interrupted");
            return ExitInterrupted;
        } catch (const PortLost& lost) {
            // Without --reconnect, or once a stop was requested, the loss is reported and the run
            // ends with ExitUsage. Otherwise the message is printed and the loop starts the whole
            // command again, repeating any work it had done. Other exceptions leave runCommand and
            // reach runCli's handlers.
            if (!o.reconnect || s.stopRequested()) {
                s.error(lost.text);
                return ExitUsage;
            }
            s.error(lost.text + " The command runs again once the port is back (--reconnect).");
        }
    }
}

} // namespace

// Renders the static command table in its listed order.
std::string helpText() { return helpText(kCommands); }

// Help is checked before version, so "--help --version" prints the help; neither needs a command
// or a port. Only then must a command name be present and known.
int runCli(const std::vector<std::string>& args, CliEnv& env)
{
    try {
        const Options o = parseOptions(args);
        if (o.help || o.command == "help") {
            env.out << helpText();
            return ExitOk;
        }
        if (o.version) {
            env.out << "korlin-cli " << kVersion << "\n" << kLicenceText << "\n";
            return ExitOk;
        }
        // A missing or unknown command name raises UsageError, which is reported below with a hint
        // to --help.
        if (o.command.empty())
            throw UsageError{"no command"};
        const Command* cmd = findCommand(o.command);
        if (!cmd)
            throw UsageError{"unknown command '" + o.command + "'"};
        // lineOptions is an optional hook; when set, it receives the parsed line settings before
        // the first session is built.
        if (env.lineOptions)
            env.lineOptions(o.line);
        return runCommand(*cmd, o, env);
    } catch (const UsageError& u) {
        env.err << kProg << ": " << u.text << " (see --help)\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        env.err << kProg << ": " << e.what() << '\n';
        return ExitInternal;
    }
}

} // namespace korlin::cli
