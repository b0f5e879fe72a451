// SPDX-License-Identifier: GPL-3.0-or-later
#include "Session.h"

#include "BusProtocol.h"
#include "Format.h"
#include "Paths.h"
#include "ProfileFile.h"
#include "LinePorts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace korlin::cli {

namespace {

// How often a lost port is looked for again with --reconnect.
constexpr int64_t kReconnectStepMs = 500;
// The silence after an aborted write before the state is asked.
constexpr int64_t kAfterAbortMs = 500;

} // namespace

void LostPortGuard::showMessage(const std::string& text)
{
    // A lost port throws PortLost before the message is shown, so the inner dialogs never see it.
    if (port_ && port_->lost())
        throw PortLost{port_->openError()};
    inner_.showMessage(text);
}

// ---- the trace file -----------------------------------------------------------------

TraceFile::~TraceFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string TraceFile::open(const fs::path& path)
{
    // The file is appended to, created with mode 0644, not inherited by child processes
    // (O_CLOEXEC), and never made the controlling terminal (O_NOCTTY).
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return std::strerror(errno);
    struct stat st {};
    // Opening a directory can pass the open above, so the check is made on the descriptor and
    // reported as EISDIR.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    // An empty string means the file is open.
    return {};
}

bool TraceFile::write(const std::string& line)
{
    // After the first failure every call returns false without touching the descriptor.
    if (fd_ < 0 || failed_)
        return false;
    const std::string text = line + '\n';
    // The loop finishes partial writes and retries writes cut short by a signal (EINTR). A
    // zero-byte write is recorded as EIO.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            error_ = std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// ---- the session ----------------------------------------------------------------------

Session::Session(CliEnv& e, const Options& o)
    : env(e), opt(o), lines(e.err), boxes(e.dialogs ? *e.dialogs : lines), dialogs(guard)
{
    // With --log, a log supplied by the environment is preferred, else a FileDebugLog at
    // kDebugLogName in the current directory. Without --log a NullDebugLog is used, so log is
    // never null after construction.
    if (o.log && e.log)
        log = e.log;
    else if (o.log)
        log = &ownLog.emplace<FileDebugLog>(resolve(kDebugLogName));
    else
        log = &ownLog.emplace<NullDebugLog>();
}

fs::path Session::resolve(const fs::path& p) const
{
    // Absolute paths, and any path when no cwd is set, are returned unchanged.
    return p.is_absolute() || env.cwd.empty() ? p : env.cwd / p;
}

fs::path Session::settingsDir() const
{
    // A settings folder set in the environment overrides windowsDirectory(false).
    return env.settingsDir ? *env.settingsDir : windowsDirectory(false);
}

std::string Session::portLabel() const
{
    const std::string name = portName();
    const std::string path = LinePortOpener::devicePath(name);
    // When devicePath returns the name itself, only the name is shown.
    return path == name ? name : name + " (" + path + ")";
}

int Session::searchAddress() const
{
    // --address wins without the ini being read at all.
    if (opt.address)
        return *opt.address;
    const fs::path dir = settingsDir();
    // An unreadable S9327.ini is only warned about on standard error; the address lookup still
    // runs.
    if (const std::string why = settingsProblem(dir); !why.empty())
        env.err << kProg << ": " << (dir / "S9327.ini").string() << " not read: " << why << '\n';
    return settingsAddress(dir);
}

int Session::requireAddress() const
{
    const int a = searchAddress();
    // Any address outside the bus range, whether from --address or the ini, ends the command as a
    // usage error.
    if (a < bus::kMinAddress || a > bus::kMaxAddress)
        throw UsageError{"no bus address: give --address N (1..32) or set AdresMIP in S9327.ini "
                         "(discover finds the МИП)"};
    return a;
}

bool Session::openPort()
{
    port = env.ports.open(portName(), opt.line);
    // The loop runs only with --reconnect. It retries every kReconnectStepMs (500 ms), tells the
    // failure once, and tries reopen before a fresh open.
    for (bool told = false; opt.reconnect && (!port || !port->isOpen());) {
        if (!told)
            error((port ? port->openError() : "cannot open port " + portLabel()) +
                  (opt.command == "monitor" ? " Waiting for the port." : " Waiting for the port (--reconnect; Ctrl+C ends)."));
        told = true;
        // A stop request ends the wait with false, without the failure message of tellOpenFailure.
        if (stopRequested())
            return false;
        env.clock.sleepMs(kReconnectStepMs);
        if (!port || !port->reopen())
            port = env.ports.open(portName(), opt.line);
    }
    // The trace is opened only once the port is open, because openTrace wraps that port object.
    if (port && port->isOpen() && opt.trace && !openTrace())
        return false;
    if (!port || !port->isOpen()) {
        tellOpenFailure();
        return false;
    }
    // Port events go to the debug log, indented under the current entry.
    port->setEventLog([this](const std::string& text) { log->LogMessage("\n    %s", text); });
    // The trace must be open before this point: commandClock wraps the traced clock when there is
    // one, and the link is built last from the possibly traced port, commandClock and the guarded
    // dialogs.
    commandClock.emplace(tracedClock ? static_cast<Clock&>(*tracedClock) : env.clock, *this);
    link.emplace(Link{*port, *commandClock, dialogs, portState});
    return true;
}

bool Session::openLine()
{
    if (!openPort())
        return false;
    configurePort(*link);
    return true;
}

// The port and the clock as the exchanges see them, told to the trace file.
bool Session::openTrace()
{
    if (const std::string why = traceFile.open(resolve(*opt.trace)); !why.empty()) {
        error("cannot write " + *opt.trace + ": " + why);
        return false;
    }
    tap = std::make_unique<TrafficTap>(env.clock);
    tap->setSink([this](const TrafficEvent&, const std::string& line) {
        // traceFailTold makes a trace write failure be reported only once; after it the TraceFile
        // refuses every further line.
        if (!traceFile.write(line) && !traceFailTold) {
            traceFailTold = true;
            error("--trace: cannot write " + *opt.trace + ": " + traceFile.error() + "; tracing stopped");
        }
    });
    tracedClock = std::make_unique<TracedClock>(env.clock, *tap);
    // The session's port becomes the traced wrapper, which owns the real port, so every exchange
    // passes through the tap.
    port = std::make_unique<TracedPort>(std::move(port), *tap);
    return true;
}

void Session::tellOpenFailure()
{
    // With no port object there is no reason, and the message then names the port itself.
    const std::string reason = port ? port->openError() : std::string();
    const std::string path = LinePortOpener::devicePath(portName());
    // The port's own reason names the device as a rule; else we do.
    if (reason.empty() || reason.find(path) == std::string::npos)
        error("cannot open port " + portLabel() + (reason.empty() ? std::string() : ": " + reason));
    else
        error(reason);
}

void Session::error(const std::string& text)
{
    env.err << kProg << ": " << text << '\n';
    // Flushing makes the message appear at once, before any long wait that may follow it.
    env.err.flush();
}

void Session::checkPort()
{
    // A lost port is checked first, so it is reported as PortLost even when a stop was also asked
    // for.
    checkLost();
    checkInterrupt();
}

void Session::checkLost() const
{
    if (port && port->lost())
        throw PortLost{port->openError()};
}

// ---- interruption -----------------------------------------------------------------------

void CommandClock::sleepMs(int64_t ms)
{
    // Interruptions are checked on both sides of the pause, so a stop made during the sleep is
    // seen as soon as it ends.
    s_.checkInterrupt();
    inner_.sleepMs(ms);
    s_.checkInterrupt();
}

bool Session::abandoned() const
{
    // Once tellStateAfterAbort has switched signals off, nothing is treated as an interruption.
    if (!heedSignals_)
        return false;
    // Inside a critical section only abortRequested (the second signal) counts.
    if (critical_)
        return env.abortRequested && env.abortRequested();
    return stopRequested();
}

void Session::checkInterrupt()
{
    if (abandoned())
        throw Interrupted{};
    // The first stop inside a critical section prints the note once. Each Critical constructor
    // resets noteTold_, so a later section can tell its own note.
    if (critical_ && !noteTold_ && heedSignals_ && stopRequested()) {
        noteTold_ = true;
        error(criticalNote_);
    }
}

Session::Critical::Critical(Session& s, std::string note) : s_(s)
{
    // The environment is told through its critical callback, when it has one, that a section has
    // begun.
    s_.critical_ = true;
    s_.criticalNote_ = std::move(note);
    s_.noteTold_ = false;
    if (s_.env.critical)
        s_.env.critical(true);
}

Session::Critical::~Critical()
{
    // Only the flag is cleared on exit; the note stays until the next section replaces it.
    s_.critical_ = false;
    if (s_.env.critical)
        s_.env.critical(false);
}

void Session::tellStateAfterAbort(int addr, const std::string& what)
{
    // Signals are ignored from here on, so the state query below cannot itself be interrupted.
    heedSignals_ = false;
    if (port)
        port->purge(PurgeTx); // what has not gone out is not sent
    std::string state = "no answer";
    if (port && port->isOpen()) {
        // A converter takes every byte of a load as its data until the line
        // falls silent: the state query waits for that.
        link->clock.sleepMs(kAfterAbortMs);
        // Only the first byte received is used. For example, a byte of 3 is told as "3 " followed
        // by its label.
        const ReadOutcome r = stateQueryNative(*link, bus::addressByte(addr), RxBuf);
        if (r.received >= 1)
            state = std::to_string(int(RxBuf[0])) + " " + std::string(bus::stateLabelText(RxBuf[0]));
    }
    error(what + " aborted; the МИП at address " + std::to_string(addr) + " says: " + state);
}

bool Session::awaitPort(const std::string& why)
{
    error(why + (opt.command == "monitor" ? " Waiting for it to come back."
                                          : " Waiting for it to come back (--reconnect; Ctrl+C ends)."));
    // Only reopen is tried, never a fresh open, so port must be non-null here.
    while (!port->reopen()) {
        if (stopRequested())
            return false;
        env.clock.sleepMs(kReconnectStepMs);
    }
    error("port " + portLabel() + " is back");
    return true;
}

// ---- the settings file ------------------------------------------------------------------

bool settingsModbus(const fs::path& dir)
{
    const ProfileFile ini(dir / "S9327.ini");
    const auto text = ini.read("Параметры", "MODBUS");
    // A missing key or text that parseTruth cannot read counts as false.
    return text && parseTruth(*text).value_or(false);
}

std::string settingsProblem(const fs::path& dir)
{
    // An empty result means the file was read without problem.
    return ProfileFile(dir / "S9327.ini").unreadableEn();
}

int settingsAddress(const fs::path& dir)
{
    const ProfileFile ini(dir / "S9327.ini");
    const auto text = ini.read("Параметры", "AdresMIP");
    // A missing key, or a value parseAddress rejects, gives 0.
    if (!text)
        return 0;
    const auto v = parseAddress(*text);
    return v.value_or(0);
}

} // namespace korlin::cli
