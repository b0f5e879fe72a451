// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one korlin-cli command gets: the streams, the boxes of the logic, the
// debug log, the port with its trace, the clock, the settings directory and
// the buffers the exchanges read into.  runCli builds it for the command (and
// anew when a command runs again after a lost port).
#include "Cli.h"
#include "CliDialogs.h"
#include "Options.h"

#include "DebugLog.h"
#include "Exchanges.h"
#include "ProgramArray.h"
#include "SensorMap.h"
#include "ServiceChannels.h"
#include "Traffic.h"
#include "WorkingChannels.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace korlin::cli {

class NullDebugLog final : public DebugLog {
public:
    void LogMessage(std::string_view, std::string_view) override {}
};

// The port's device went away: the command ends (or, with --reconnect,
// waits for it).  text names the device and the reason.
struct PortLost {
    std::string text;
};

// Ctrl+C or SIGTERM: the command is ended where it is, at its next pause or
// wait, or after its exchange.
struct Interrupted {};

// The clock the exchanges pause on: a pause ends (Interrupted) when the
// command is interrupted, before it and after it (the process's clock ends
// its sleep at once then).
class CommandClock final : public Clock {
public:
    CommandClock(Clock& inner, Session& s) : inner_(inner), s_(s) {}
    int64_t nowUs() const override { return inner_.nowUs(); }
    void sleepMs(int64_t ms) override;
    DateTime localTime() const override { return inner_.localTime(); }
    Moment localMoment() const override { return inner_.localMoment(); }

private:
    Clock& inner_;
    Session& s_;
};

// The boxes of the exchanges: a start check that fails because the port is
// lost ends the command at once instead of failing every exchange after it.
class LostPortGuard final : public UserDialogs {
public:
    LostPortGuard(UserDialogs& inner, const std::unique_ptr<SerialPort>& port) : inner_(inner), port_(port) {}
    void showMessage(const std::string& text) override;
    void messageBox(const std::string& text, const std::string& caption) override { inner_.messageBox(text, caption); }
    bool askYesNo(const std::string& text, const std::string& caption) override { return inner_.askYesNo(text, caption); }
    std::optional<std::string> openFile(const FileDialogSpec& d) override { return inner_.openFile(d); }
    std::optional<std::string> saveFile(const FileDialogSpec& d) override { return inner_.saveFile(d); }
    void sound(Sound s) override { inner_.sound(s); }

private:
    UserDialogs& inner_;
    const std::unique_ptr<SerialPort>& port_;
};

// The --trace file: appended to, opened without blocking (a FIFO with no
// reader fails at once instead of holding the command), each line written
// whole as it comes, so what was traced is there whatever happens next.
class TraceFile {
public:
    TraceFile() = default;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    ~TraceFile();
    // "" when open, else why not.
    std::string open(const std::filesystem::path& path);
    // False once a write failed (nothing more is tried).
    bool write(const std::string& line);
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    std::string error_;
};

class Session {
public:
    Session(CliEnv& e, const Options& o);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A path as the user gave it, taken from the command's current directory.
    std::filesystem::path resolve(const std::filesystem::path& p) const;
    // Where S9327.ini and korlin-ports.ini are.
    std::filesystem::path settingsDir() const;

    std::string portName() const { return opt.port.value_or(env.defaultPort); }
    // The port's name and, when it differs, its device: "COM1 (/dev/ttyUSB0)".
    std::string portLabel() const;

    // The settings address (0 when none) unless --address says otherwise.
    int searchAddress() const;
    // The address a command talks to; a usage error when there is none.
    int requireAddress() const;

    // Opens the port (and the trace); on failure says why (one line) and
    // returns false.  With --reconnect a port that is not there yet is
    // waited for.
    bool openPort();
    // openPort, then the line set as the exchanges start from it (speed,
    // framing, time-outs).
    bool openLine();

    // "korlin-cli: text" on standard error.
    void error(const std::string& text);
    bool stopRequested() const { return env.stopRequested && env.stopRequested(); }
    // Arms the interrupt handler: Ctrl+C then ends the command cleanly.
    void armStop() const
    {
        if (env.armStop)
            env.armStop();
    }

    // After an exchange: a lost port ends the command (PortLost), before
    // anything reads what the exchange left in the buffers; so does an
    // interruption (Interrupted).
    void checkPort();
    // Only the lost port (for a command that ends well on an interruption).
    void checkLost() const;

    // Whether the command is to end now: a first signal ends it, but inside
    // a critical section only a second does.
    bool abandoned() const;
    // Throws Interrupted when abandoned; in a critical section, the first
    // signal is answered with its note, once.
    void checkInterrupt();

    // A section a first Ctrl+C does not cut short: what changes the converter
    // is finished (the note says so when the first signal comes), a second
    // one aborts it.
    class Critical {
    public:
        Critical(Session& s, std::string note);
        ~Critical();
        Critical(const Critical&) = delete;
        Critical& operator=(const Critical&) = delete;

    private:
        Session& s_;
    };
    // After an abort: the rest of what was to be sent is dropped, the state
    // of the МИП at addr asked (signals no longer heeded) and told with what.
    void tellStateAfterAbort(int addr, const std::string& what);
    // With --reconnect: waits until the lost port is open again; false when
    // a stop was asked for meanwhile.
    bool awaitPort(const std::string& why);

    CliEnv& env;
    const Options& opt;
    CliDialogs lines;
    UserDialogs& boxes;
    LostPortGuard guard{boxes, port};
    UserDialogs& dialogs;
    std::variant<std::monostate, NullDebugLog, FileDebugLog> ownLog;
    DebugLog* log = nullptr;

    // The buffers come before the port, so that a read still pending when
    // the command ends is gone before its buffer.
    RxBuffer RxBuf{};
    RabBuffer RabBuf{};
    std::unique_ptr<SluBuffer> SluBuf = std::make_unique<SluBuffer>();
    std::unique_ptr<ProgramState> program = std::make_unique<ProgramState>();
    SensorTables tables{};
    PortState portState;
    // With --trace: the file, the tap the port and clock tell, the clock.
    TraceFile traceFile;
    bool traceFailTold = false;
    std::unique_ptr<TrafficTap> tap;
    std::unique_ptr<TracedClock> tracedClock;
    std::unique_ptr<SerialPort> port;
    std::optional<CommandClock> commandClock;
    std::optional<Link> link;

private:
    bool critical_ = false;
    std::string criticalNote_;
    bool noteTold_ = false;
    bool heedSignals_ = true;
    bool openTrace();
    void tellOpenFailure();
};

} // namespace korlin::cli
