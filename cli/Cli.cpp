#include "Cli.h"

#include "Paths.h"
#include "PortChoice.h"
#include "SerialDevices.h"

#include "CliDialogs.h"
#include "CsvLog.h"
#include "PollSample.h"

#include "BusProtocol.h"
#include "DebugLog.h"
#include "DeviceState.h"
#include "Discovery.h"
#include "LineScan.h"
#include "Exchanges.h"
#include "Format.h"
#include "FileIo.h"
#include "ProfileFile.h"
#include "ProgramArray.h"
#include "ProgramFile.h"
#include "ProgramReport.h"
#include "SensorMap.h"
#include "TermiosPort.h"
#include "ProgramText.h"
#include "TextCheck.h"
#include "TextFiles.h"
#include "Thermo.h"
#include "Traffic.h"
#include "WorkingChannels.h"
#include "ModbusChannels.h"
#include "ServiceChannels.h"
#include "Funci.h"
#include "GroupProg.h"
#include "ProgramImage.h"
#include "program/LogText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <variant>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace korlin::cli {

namespace {

constexpr const char* kProg = "korlin-cli";
// The third identical warning in a row ends the search (see RepeatGuard).
constexpr int kSearchRepeatLimit = 3;
constexpr double kMinPeriodS = 2.0;
constexpr double kDefaultPeriodS = 6.0;
// How often a lost port is looked for again with --reconnect.
constexpr int64_t kReconnectStepMs = 500;

class NullDebugLog final : public DebugLog {
public:
    void LogMessage(std::string_view, std::string_view) override {}
};

// Forwards to a clock and keeps the first local time it gave: the time the
// clock setting put into its record.
class RecordingClock final : public Clock {
public:
    explicit RecordingClock(Clock& c) : c_(c) {}
    int64_t nowUs() const override { return c_.nowUs(); }
    void sleepMs(int64_t ms) override { c_.sleepMs(ms); }
    DateTime localTime() const override
    {
        const DateTime t = c_.localTime();
        if (!first)
            first = t;
        return t;
    }
    mutable std::optional<DateTime> first;

private:
    Clock& c_;
};

struct Options {
    std::optional<std::string> port;
    std::optional<int> address;
    bool log = false;
    bool reconnect = false; // wait for a lost port to come back instead of ending
    std::optional<std::string> trace; // every exchange on the line, as the traffic window shows it
    bool help = false;
    std::string command;
    std::vector<std::string> rest;
};

struct UsageError {
    std::string text;
};

std::optional<int> parseAddress(std::string_view text)
{
    const auto v = parseInteger(text);
    if (!v || *v < bus::kMinAddress || *v > bus::kMaxAddress)
        return std::nullopt;
    return int(*v);
}

// "--name VALUE" or "--name=VALUE" at args[i]; advances i past the value.
std::optional<std::string> optionValue(const std::vector<std::string>& args, size_t& i, std::string_view name)
{
    const std::string& a = args[i];
    if (a == name) {
        if (i + 1 >= args.size())
            throw UsageError{std::string(name) + " needs a value"};
        return args[++i];
    }
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=')
        return a.substr(name.size() + 1);
    return std::nullopt;
}

Options parseOptions(const std::vector<std::string>& args)
{
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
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
        } else if (auto n = optionValue(args, i, "--address")) {
            const auto addr = parseAddress(*n);
            if (!addr)
                throw UsageError{"bus address '" + *n + "' is not 1..32"};
            o.address = addr;
        } else if (o.command.empty()) {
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

// The port's device went away: the command ends (or, with --reconnect,
// waits for it).  text names the device and the reason.
struct PortLost {
    std::string text;
};

// The boxes of the exchanges: a start check that fails because the port is
// lost ends the command at once instead of failing every exchange after it.
class LostPortGuard final : public UserDialogs {
public:
    LostPortGuard(UserDialogs& inner, const std::unique_ptr<SerialPort>& port) : inner_(inner), port_(port) {}
    void showMessage(const std::string& text) override
    {
        if (port_ && port_->lost())
            throw PortLost{port_->openError()};
        inner_.showMessage(text);
    }
    void messageBox(const std::string& text, const std::string& caption) override { inner_.messageBox(text, caption); }
    bool askYesNo(const std::string& text, const std::string& caption) override { return inner_.askYesNo(text, caption); }
    std::optional<std::string> openFile(const FileDialogSpec& d) override { return inner_.openFile(d); }
    std::optional<std::string> saveFile(const FileDialogSpec& d) override { return inner_.saveFile(d); }
    void sound(Sound s) override { inner_.sound(s); }

private:
    UserDialogs& inner_;
    const std::unique_ptr<SerialPort>& port_;
};

// One command run: the streams, the dialogs, the log, the port and the
// buffers the exchanges read into.  The buffers come before the port, so that
// a read still pending when the command ends is gone before its buffer.
// The --trace file: appended to, opened without blocking (a FIFO with no
// reader fails at once instead of holding the command), each line written
// whole as it comes, so what was traced is there whatever happens next.
class TraceFile {
public:
    TraceFile() = default;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    ~TraceFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // "" when open, else why not.
    std::string open(const fs::path& path)
    {
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return std::strerror(errno);
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode))
            return std::strerror(EISDIR);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        return {};
    }
    // False once a write failed (nothing more is tried).
    bool write(const std::string& line)
    {
        if (fd_ < 0 || failed_)
            return false;
        const std::string text = line + '\n';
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
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    std::string error_;
};

class Session {
public:
    Session(CliEnv& e, const Options& o)
        : env(e), opt(o), lines(e.err), boxes(e.dialogs ? *e.dialogs : lines), dialogs(guard)
    {
        if (o.log && e.log)
            log = e.log;
        else if (o.log)
            log = &ownLog.emplace<FileDebugLog>(resolve(kDebugLogName));
        else
            log = &ownLog.emplace<NullDebugLog>();
    }

    fs::path resolve(const fs::path& p) const
    {
        return p.is_absolute() || env.cwd.empty() ? p : env.cwd / p;
    }

    std::string portName() const { return opt.port.value_or(env.defaultPort); }
    std::string portLabel() const
    {
        const std::string name = portName();
        const std::string path = TermiosPortOpener::devicePath(name);
        return path == name ? name : name + " (" + path + ")";
    }

    // The settings address (0 when none) unless --address says otherwise.
    int searchAddress() const
    {
        if (opt.address)
            return *opt.address;
        const fs::path dir = env.settingsDir ? *env.settingsDir : windowsDirectory(false);
        if (const std::string why = settingsProblem(dir); !why.empty())
            env.err << kProg << ": " << (dir / "S9327.ini").string() << " not read: " << why << '\n';
        return settingsAddress(dir);
    }
    // The address a command talks to; a usage error when there is none.
    int requireAddress() const
    {
        const int a = searchAddress();
        if (a < bus::kMinAddress || a > bus::kMaxAddress)
            throw UsageError{"no bus address: give --address N (1..32) or set AdresMIP in S9327.ini "
                             "(discover finds the МИП)"};
        return a;
    }

    // Opens the port; on failure says why (one line) and returns false.
    // With --reconnect a port that is not there yet is waited for.
    bool openPort()
    {
        port = env.ports.open(portName());
        for (bool told = false; opt.reconnect && (!port || !port->isOpen());) {
            if (!told)
                error((port ? port->openError() : "cannot open port " + portLabel()) +
                      " Waiting for the port (--reconnect; Ctrl+C ends).");
            told = true;
            if (stopRequested())
                return false;
            env.clock.sleepMs(kReconnectStepMs);
            if (!port || !port->reopen())
                port = env.ports.open(portName());
        }
        if (port && port->isOpen() && opt.trace) {
            // The port and the clock as the exchanges see them, told to the trace file.
            if (const std::string why = traceFile.open(resolve(*opt.trace)); !why.empty()) {
                error("cannot write " + *opt.trace + ": " + why);
                return false;
            }
            tap = std::make_unique<TrafficTap>(env.clock);
            tap->setSink([this](const TrafficEvent&, const std::string& line) {
                if (!traceFile.write(line) && !traceFailTold) {
                    traceFailTold = true;
                    error("--trace: cannot write " + *opt.trace + ": " + traceFile.error() + "; tracing stopped");
                }
            });
            tracedClock = std::make_unique<TracedClock>(env.clock, *tap);
            port = std::make_unique<TracedPort>(std::move(port), *tap);
        }
        if (port && port->isOpen()) {
            port->setEventLog([this](const std::string& text) { log->LogMessage("\n    %s", text); });
        }
        if (!port || !port->isOpen()) {
            const std::string reason = port ? port->openError() : std::string();
            const std::string path = TermiosPortOpener::devicePath(portName());
            // The port's own reason names the device as a rule; else we do.
            if (reason.empty() || reason.find(path) == std::string::npos)
                error("cannot open port " + portLabel() + (reason.empty() ? std::string() : ": " + reason));
            else
                error(reason);
            return false;
        }
        link.emplace(Link{*port, tracedClock ? static_cast<Clock&>(*tracedClock) : env.clock, dialogs, portState});
        return true;
    }

    void error(const std::string& text)
    {
        env.err << kProg << ": " << text << '\n';
        env.err.flush();
    }

    bool stopRequested() const { return env.stopRequested && env.stopRequested(); }

    // After an exchange: a lost port ends the command (PortLost), before
    // anything reads what the exchange left in the buffers.
    void checkPort() const
    {
        if (port && port->lost())
            throw PortLost{port->openError()};
    }
    // With --reconnect: waits until the lost port is open again; false when
    // a stop was asked for meanwhile.
    bool awaitPort(const std::string& why)
    {
        error(why + " Waiting for it to come back (--reconnect; Ctrl+C ends).");
        while (!port->reopen()) {
            if (stopRequested())
                return false;
            env.clock.sleepMs(kReconnectStepMs);
        }
        error("port " + portLabel() + " is back");
        return true;
    }

    CliEnv& env;
    const Options& opt;
    CliDialogs lines;
    UserDialogs& boxes;
    LostPortGuard guard{boxes, port};
    UserDialogs& dialogs;
    std::variant<std::monostate, NullDebugLog, FileDebugLog> ownLog;
    DebugLog* log = nullptr;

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
    std::optional<Link> link;
};

// ---- state ------------------------------------------------------------------------

bool goodState(int status) { return status == bus::Measuring || status == bus::Waiting; }

int printState(Session& s, const StateView& v)
{
    s.env.out << (!v.answered ? std::string("-") : std::to_string(v.status)) << ' ' << v.text << '\n';
    return goodState(v.status) ? ExitOk : ExitDevice;
}

// ---- files ------------------------------------------------------------------------

// Reads a program file as an open does (a scanner file loses its length
// prefix).  Returns the bytes that hold the array, or an exit code.
struct LoadedFile {
    int exit = ExitOk;
    size_t bytes = 0;
    bool scanner = false;
};

LoadedFile loadFile(Session& s, const std::string& name, int tooLongExit)
{
    LoadedFile f;
    const FileReadResult r = readProgramFile(*s.program, s.resolve(name));
    if (r.status == FileReadStatus::OpenFailed) {
        s.error("cannot read " + name + ": " + r.detail);
        f.exit = ExitUsage;
        return f;
    }
    if (r.status == FileReadStatus::TooLong) {
        s.error(name + ": " + r.text);
        f.exit = tooLongExit;
        return f;
    }
    f.bytes = r.bytes;
    if (takeScannerFile(*s.program)) {
        f.scanner = true;
        f.bytes = f.bytes >= 2 ? f.bytes - 2 : 0;
    }
    return f;
}

std::string headTooShortText(size_t n)
{
    return "the program array has " + std::to_string(n) + " bytes, fewer than its " +
           std::to_string(kHeadSize) + "-byte head";
}

// ---- commands ---------------------------------------------------------------------

int cmdDiscover(Session& s)
{
    expectArgs(s.opt, 0, "");
    DiscoveryFields f;
    f.MagAdr = s.searchAddress();
    if (!s.openPort())
        return ExitUsage;
    Link& l = *s.link;

    SearchOutcome found;
    try {
        RepeatGuard guard(s.dialogs, kSearchRepeatLimit);
        Link guarded{l.port, l.clock, guard, l.state};
        found = SearshMipCom(guarded, *s.log, s.RxBuf, f);
    } catch (const RepeatedBox&) {
        // The МИП answers, with a status nobody here can change: it is found.
        found.found = true;
        f.ModbusMode = false;
        s.error("the МИП at address " + std::to_string(int(f.SearchWord & 0xFF) - bus::kAddressBase) +
                " keeps answering with the same warning; search stopped");
    }

    s.checkPort();
    if (!found.found) {
        s.env.out << "none\n";
        return ExitNotFound;
    }
    if (f.ModbusMode) {
        s.env.out << "modbus " << f.MagAdr << '\n';
        return ExitOk;
    }
    const int asked = int(f.SearchWord & 0xFF) - bus::kAddressBase;
    const AddressOutcome a = SearshMagAdr(l, *s.log, s.RxBuf, f);
    const bool valid = a.answered && f.MagAdr >= bus::kMinAddress && f.MagAdr <= bus::kMaxAddress;
    s.env.out << "native " << (valid ? f.MagAdr : asked) << '\n';
    return ExitOk;
}

// Every МИП on the line, native and MODBUS: one line each.  The progress
// goes to standard error only when that is a terminal; Ctrl+C ends the scan
// between two queries with what it found so far.
int cmdScan(Session& s)
{
    expectArgs(s.opt, 0, "");
    if (!s.openPort())
        return ExitUsage;
    if (s.env.armStop)
        s.env.armStop();
    const bool progress = s.env.errIsTerminal;
    const ScanResult r = scanLine(*s.link, s.RxBuf, [&](int address, ScanProtocol p, size_t found) {
        if (progress) {
            s.env.err << "\r\033[Kscan: " << protocolName(p) << ' ' << address << '/' << bus::kMaxAddress
                      << ", found " << found;
            s.env.err.flush();
        }
        return !s.stopRequested();
    });
    if (progress)
        s.env.err << "\r\033[K";
    s.checkPort();
    if (r.cancelled)
        s.error("scan interrupted after " + std::to_string(r.asked) + " of " + std::to_string(kScanQueries) +
                " queries");
    for (const ScanFind& f : r.found)
        s.env.out << protocolName(f.protocol) << ' ' << f.address << ' ' << int(f.status) << ' ' << f.text << '\n';
    return r.found.empty() ? ExitNotFound : ExitOk;
}

int cmdState(Session& s)
{
    expectArgs(s.opt, 0, "");
    const int addr = s.requireAddress();
    if (!s.openPort())
        return ExitUsage;
    configurePort(*s.link);
    const StateView v = Button_MIP_Sostojanie(*s.link, *s.log, s.RxBuf, addr, false);
    s.checkPort();
    return printState(s, v);
}

int cmdSetAddress(Session& s)
{
    expectArgs(s.opt, 1, "the new bus address (1..32)");
    const auto target = parseAddress(s.opt.rest[0]);
    if (!target)
        throw UsageError{"new bus address '" + s.opt.rest[0] + "' is not 1..32"};
    int MagAdr = s.requireAddress();
    if (!s.openPort())
        return ExitUsage;
    configurePort(*s.link);
    const NewAddressOutcome o = NewMagAdr(*s.link, s.RxBuf, MagAdr, bus::addressByte(*target));
    s.checkPort();
    if (o.changed) {
        s.env.out << "address " << MagAdr << '\n';
        return ExitOk;
    }
    s.env.out << kAddressNotChangedText << '\n';
    return ExitDevice;
}

int cmdSetClock(Session& s)
{
    expectArgs(s.opt, 0, "");
    const int addr = s.requireAddress();
    if (!s.openPort())
        return ExitUsage;
    configurePort(*s.link);
    RecordingClock clock(s.env.clock);
    Link l{*s.port, clock, s.dialogs, s.portState};
    Write_Time(l, addr);
    const auto r = clockRecord(clock.first.value_or(s.env.clock.localTime()));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", r[5] | (r[6] << 8), r[4], r[3], r[2], r[1], r[0]);
    s.env.out << "clock set " << buf << '\n';
    return ExitOk;
}

// Program read and split; 0 when the array is good, else the exit code (the
// reason has been told).
int readAndSplit(Session& s, int addr, SplitResult& split, size_t* received = nullptr)
{
    const ReadOutcome r = programArrayRead(*s.link, bus::addressByte(addr), s.program->prog_array);
    s.checkPort(); // a read cut by a lost port is no program
    if (received)
        *received = r.received;
    if (r.received == 0) {
        s.error("no answer from the МИП at address " + std::to_string(addr) + " to the program read");
        return ExitDevice;
    }
    if (r.received < kHeadSize) {
        s.error(headTooShortText(r.received));
        return ExitBadProgram;
    }
    split = prog_array_destrukt(*s.program, r.received);
    if (!split.ok()) {
        s.dialogs.messageBox(split.text, split.caption);
        return ExitBadProgram;
    }
    return ExitOk;
}

int cmdReadProgram(Session& s)
{
    std::optional<std::string> file;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto v = optionValue(s.opt.rest, i, "-o"))
            file = *v;
        else if (auto w = optionValue(s.opt.rest, i, "--output"))
            file = *w;
        else
            throw UsageError{"read-program: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    if (!file || file->empty())
        throw UsageError{"read-program needs -o FILE"};
    const int addr = s.requireAddress();
    if (!s.openPort())
        return ExitUsage;
    configurePort(*s.link);

    SplitResult split;
    size_t received = 0;
    if (const int rc = readAndSplit(s, addr, split, &received); rc != ExitOk)
        return rc;
    const std::span<const uint8_t> bytes(s.program->prog_array.data(), split.extent);
    // Saved only as check would take it: a head that lies is no program.
    const ProgramCheck check = checkProgramArray(std::span<const uint8_t>(s.program->prog_array.data(), received));
    if (const std::string field = check.headFault(); !field.empty()) {
        s.error("the program read is damaged, not saved: " + field);
        return ExitBadProgram;
    }
    const SaveResult saved = saveFileSafely(s.resolve(*file), bytes, kWriteErrorText);
    if (!saved.ok) {
        s.error("cannot write " + *file + ": " + (saved.detail.empty() ? saved.text : saved.detail));
        return ExitUsage;
    }
    s.env.out << "saved " << bytes.size() << " bytes to " << *file << '\n';
    return ExitOk;
}

int cmdWriteProgram(Session& s)
{
    expectArgs(s.opt, 1, "a program file");
    const std::string& name = s.opt.rest[0];
    const int addr = s.requireAddress();

    const LoadedFile f = loadFile(s, name, ExitBadProgram);
    if (f.exit != ExitOk)
        return f.exit;
    if (f.bytes < kHeadSize) {
        s.error(name + ": " + headTooShortText(f.bytes));
        return ExitBadProgram;
    }
    const SplitResult split = prog_array_destrukt(*s.program, f.bytes);
    if (!split.ok()) {
        s.dialogs.messageBox(split.text, split.caption);
        return ExitBadProgram;
    }
    if (!s.openPort())
        return ExitUsage;
    configurePort(*s.link);
    s.log->LogMessage(logtext::WriteStart);
    const AssemblyResult a = New_Write_Array(*s.program, *s.log);
    if (!a.ok()) {
        s.dialogs.messageBox(a.text, a.caption);
        return ExitBadProgram;
    }
    programArrayWrite(*s.link, bus::addressByte(addr), s.program->new_array, s.program->total_len);
    s.checkPort(); // the converter did not get the whole array: its state says nothing of it
    const StateView v = Button_MIP_Sostojanie(*s.link, *s.log, s.RxBuf, addr, false);
    s.checkPort();
    return printState(s, v);
}

int cmdCheck(Session& s)
{
    expectArgs(s.opt, 1, "a program file");
    const std::string& name = s.opt.rest[0];
    const LoadedFile f = loadFile(s, name, ExitBadProgram);
    if (f.exit != ExitOk)
        return f.exit;
    const std::span<const uint8_t> bytes(s.program->prog_array.data(), f.bytes);
    if (f.scanner)
        s.env.out << "Файл для сканера QNX: два байта длины перед массивом отброшены.\n";
    const ProgramCheck check = checkProgramArray(bytes);
    s.env.out << formatCheckReport(check);

    std::string bad;
    if (!check.headComplete) {
        bad = headTooShortText(f.bytes);
    } else {
        const SplitResult split = prog_array_destrukt(*s.program, f.bytes);
        if (!split.ok())
            bad = split.text + " (" + check.headFault() + ")";
        else if (const std::string field = check.headFault(); !field.empty())
            bad = field; // the split passes it; the head is damaged all the same
        else if (!check.startOk)
            bad = std::string(kMapStartErrorText); // Korlin would end at its start-up
    }
    if (!bad.empty()) {
        s.env.out << "verdict: bad: " << bad << '\n';
        return ExitBadProgram;
    }
    s.env.out << "verdict: good\n";
    return ExitOk;
}

// ---- program text ------------------------------------------------------------------

// A text file's bytes; false (the reason told) when it cannot be read, is not
// a regular file or is too long to be a program text.
bool readTextFile(Session& s, const fs::path& name, std::string& out)
{
    constexpr std::uintmax_t kLimit = 1 << 20; // far beyond any sub-array (64 KiB at most)
    BoundedRead in = readBoundedFile(s.resolve(name), kLimit);
    if (!in.ok()) {
        s.error("cannot read " + name.string() + ": " +
                (in.fault == FileFault::TooLarge ? "longer than 1 MiB, not a program text" : in.reason(kLimit)));
        return false;
    }
    out = std::move(in.bytes);
    return true;
}

// The boxes and messages of a check, one per line: LINE<TAB>message|warning<TAB>TEXT.
// Returns whether anything was shown.
bool printCheck(Session& s, const TextCheckResult& r, const std::string& where)
{
    for (const CheckStep& step : r.steps) {
        if (step.kind != CheckStep::Message && step.kind != CheckStep::Box)
            continue;
        s.env.out << where << step.line << '\t' << (step.kind == CheckStep::Message ? "message" : "warning") << '\t'
                  << step.text << '\n';
    }
    return r.shownAnything();
}

TextCheckResult checkMipText(std::string_view fileBytes, int mip)
{
    TextCheckInput in;
    in.view = OpenView::Single;
    in.lines = textLines(textFileToCp1251(fileBytes));
    in.CheckMipNo = mip;
    return checkProgramText(in);
}

int cmdCheckText(Session& s)
{
    std::optional<std::string> file, pickups;
    int mip = 1;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto m = optionValue(s.opt.rest, i, "--mip")) {
            const auto n = parseInteger(*m);
            if (!n || !((*n >= 1 && *n <= 8) || *n == kHolCode))
                throw UsageError{"--mip is 1..8, or 11 for HOL"};
            mip = int(*n);
        } else if (auto r = optionValue(s.opt.rest, i, "--pickups")) {
            pickups = *r;
        } else if (!file && (s.opt.rest[i].empty() || s.opt.rest[i][0] != '-')) {
            file = s.opt.rest[i];
        } else {
            throw UsageError{"check-text: unexpected argument '" + s.opt.rest[i] + "'"};
        }
    }
    if (!file)
        throw UsageError{"check-text needs a text file"};
    std::string text;
    if (!readTextFile(s, *file, text))
        return ExitUsage;
    TextCheckResult r;
    if (pickups) {
        std::string ref;
        if (!readTextFile(s, *pickups, ref))
            return ExitUsage;
        const std::vector<uint8_t> refBytes(ref.begin(), ref.end());
        TextCheckInput in;
        in.view = OpenView::All;
        for (const std::string& l : textLines(textFileToCp1251(text)))
            in.pickupsText += l + "\r\n";
        in.PickupsRef = refBytes;
        r = checkProgramText(in);
    } else {
        r = checkMipText(text, mip);
    }
    return printCheck(s, r, "") ? ExitTextCheck : ExitOk;
}

int cmdDump(Session& s)
{
    std::optional<std::string> file, to;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto d = optionValue(s.opt.rest, i, "--to"))
            to = *d;
        else if (!file && (s.opt.rest[i].empty() || s.opt.rest[i][0] != '-'))
            file = s.opt.rest[i];
        else
            throw UsageError{"dump: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    if (!file)
        throw UsageError{"dump needs a program file"};
    if (to && to->empty())
        throw UsageError{"--to needs a folder"};
    const LoadedFile f = loadFile(s, *file, to ? ExitBadProgram : ExitUsage);
    if (f.exit != ExitOk)
        return f.exit;
    if (!to) {
        s.env.out << dumpSubArrays(std::span<const uint8_t>(s.program->prog_array.data(), f.bytes));
        return ExitOk;
    }
    // Text files are made only of a program that splits as the window takes it.
    if (f.bytes < kHeadSize) {
        s.error(*file + ": " + headTooShortText(f.bytes));
        return ExitBadProgram;
    }
    const SplitResult split = prog_array_destrukt(*s.program, f.bytes);
    if (!split.ok()) {
        s.dialogs.messageBox(split.text, split.caption);
        return ExitBadProgram;
    }
    const fs::path dir = s.resolve(*to);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        s.error("cannot make folder " + *to + ": " + ec.message());
        return ExitUsage;
    }
    for (const SubArrayTextFile& t : kSubArrayTextFiles) {
        const std::vector<uint8_t>& sub = s.program->subarray[size_t(t.slot)];
        const auto tail = std::find(sub.rbegin(), sub.rend(), uint8_t(0)) - sub.rbegin();
        if (tail > 0)
            s.error(std::string(t.name) + ": the " + std::to_string(tail) +
                    " bytes after the last line end of " + std::string(slotName(t.slot)) + " are left out");
        const std::string text = subArrayToTextFile(sub);
        const SaveResult saved = saveFileSafely(dir / t.name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                                kWriteErrorText);
        if (!saved.ok) {
            s.error("cannot write " + (fs::path(*to) / t.name).string() + ": " + saved.detail);
            return ExitUsage;
        }
    }
    s.env.out << kSubArrayTextFiles.size() << " text files written to " << *to << '\n';
    return ExitOk;
}

int cmdCompose(Session& s)
{
    std::optional<std::string> dirName, out;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto o = optionValue(s.opt.rest, i, "-o"))
            out = *o;
        else if (auto w = optionValue(s.opt.rest, i, "--output"))
            out = *w;
        else if (!dirName && (s.opt.rest[i].empty() || s.opt.rest[i][0] != '-'))
            dirName = s.opt.rest[i];
        else
            throw UsageError{"compose: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    if (!dirName || !out || out->empty())
        throw UsageError{"compose needs a folder and -o FILE"};
    ProgramState& p = *s.program;
    bool shown = false;
    for (const SubArrayTextFile& t : kSubArrayTextFiles) {
        std::string text;
        if (!readTextFile(s, fs::path(*dirName) / t.name, text))
            return ExitUsage;
        std::vector<uint8_t> sub = textFileToSubArray(text);
        if (sub.size() > 0xFFFF) {
            s.error((fs::path(*dirName) / t.name).string() + ": " + std::string(kTextTooLongText));
            return ExitBadProgram;
        }
        // A МИП that is programmed is checked as its window would check it.
        if (t.code >= 1 && t.code <= 8 && !sub.empty())
            shown = printCheck(s, checkMipText(text, t.code), std::string(t.name) + ":") || shown;
        p.subarray_len[size_t(t.slot)] = uint16_t(sub.size());
        p.subarray[size_t(t.slot)] = std::move(sub);
    }
    p.subarray[kSubArray9Slot] = {0};
    p.subarray_len[kSubArray9Slot] = 1;
    const AssemblyResult a = New_Write_Array(p, *s.log);
    if (!a.ok()) {
        s.dialogs.messageBox(a.text, a.caption);
        return ExitBadProgram;
    }
    const SaveResult saved = saveProgramFile(p, s.resolve(*out));
    if (!saved.ok) {
        s.error("cannot write " + *out + ": " + (saved.detail.empty() ? saved.text : saved.detail));
        return ExitUsage;
    }
    s.env.out << "saved " << p.total_len << " bytes to " << *out << '\n';
    return shown ? ExitTextCheck : ExitOk;
}

struct SetpointOption {
    float min = 0, max = 0;
    int from = 1, to = 108;
};

struct PollOptions {
    int page = 1;
    long long count = 1; // 0: until interrupted
    double periodS = kDefaultPeriodS;
    std::optional<std::string> csv;
    std::vector<SetpointOption> setpoints;
    bool modbus = false;
    bool strict = false; // an answer that cannot be trusted makes the exit status 7
};

// MIN:MAX[:FROM-TO], the limits with a point or a comma.
SetpointOption parseSetpointOption(const std::string& text)
{
    const UsageError bad{"--setpoints needs MIN:MAX[:FROM-TO] with MIN <= MAX and channels 1..216 ('" + text + "')"};
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t colon = text.find(':', from);
        parts.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3)
        throw bad;
    auto real = [&](std::string t) {
        std::replace(t.begin(), t.end(), ',', '.');
        const auto v = parseReal(t, '.');
        if (!v)
            throw bad;
        return toSingle(*v);
    };
    SetpointOption o;
    o.min = real(parts[0]);
    o.max = real(parts[1]);
    if (parts.size() == 3) {
        const size_t dash = parts[2].find('-');
        const auto a = parseInteger(parts[2].substr(0, dash));
        const auto b = dash == std::string::npos ? a : parseInteger(parts[2].substr(dash + 1));
        if (!a || !b)
            throw bad;
        o.from = int(*a);
        o.to = int(*b);
    }
    if (o.min > o.max || o.from < 1 || o.to > kCountedChannels || o.from > o.to)
        throw bad;
    return o;
}

PollOptions parsePollOptions(const std::vector<std::string>& rest)
{
    PollOptions p;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (auto v = optionValue(rest, i, "--page")) {
            if (*v != "1" && *v != "2")
                throw UsageError{"--page is 1 or 2"};
            p.page = *v == "1" ? 1 : 2;
        } else if (auto c = optionValue(rest, i, "--count")) {
            const auto n = parseInteger(*c);
            if (!n || *n < 0)
                throw UsageError{"--count needs a number of polls (0: until interrupted)"};
            p.count = *n;
        } else if (auto t = optionValue(rest, i, "--period")) {
            const auto sec = parseReal(*t, '.');
            if (!sec || *sec < kMinPeriodS || *sec > 86400.0)
                throw UsageError{"--period needs seconds, at least 2"};
            p.periodS = *sec;
        } else if (auto f = optionValue(rest, i, "--csv")) {
            if (f->empty())
                throw UsageError{"--csv needs a file"};
            p.csv = *f;
        } else if (auto sp = optionValue(rest, i, "--setpoints")) {
            p.setpoints.push_back(parseSetpointOption(*sp));
        } else if (rest[i] == "--modbus") {
            p.modbus = true;
        } else if (rest[i] == "--strict") {
            p.strict = true;
        } else {
            throw UsageError{"poll: unexpected argument '" + rest[i] + "'"};
        }
    }
    return p;
}

// Sensor classes from the converter's program; they stay 0 when it cannot be
// read or split, and the values are then shown as of an undetermined type.
void readSensorClasses(Session& s, int addr)
{
    SplitResult split;
    if (readAndSplit(s, addr, split) != ExitOk) {
        s.error("the program was not read: the channels are shown without their sensor types");
        return;
    }
    const SensorMapResult m = kan_tip_datchik1_864(*s.program, s.tables, s.dialogs, *s.log);
    if (m.endApplication) {
        s.tables = SensorTables{};
        s.error("the program has no МИП1 start: the channels are shown without their sensor types");
    }
}

bool stopRequested(const CliEnv& env) { return env.stopRequested && env.stopRequested(); }

// Sleeps until the clock reaches untilUs, in short steps so that an interrupt
// ends the wait soon.  False when a stop was requested.
bool waitUntil(CliEnv& env, int64_t untilUs)
{
    for (;;) {
        if (stopRequested(env))
            return false;
        const int64_t left = untilUs - env.clock.nowUs();
        if (left <= 0)
            return true;
        env.clock.sleepMs(std::max<int64_t>(1, std::min<int64_t>(200, (left + 999) / 1000)));
    }
}

int cmdModbusPoll(Session& s, const PollOptions& p, int addr);

// The mark of a printed window that no complete record of this answer decided.
constexpr const char* kStaleMark = "  ?";

// Polls whose answers could not be trusted, by kind (a poll may be of several).
struct Untrusted {
    long long polls = 0, shortOnes = 0, garbled = 0, outOfOrder = 0;
    void count(bool isShort, bool isGarbled, bool reordered)
    {
        polls += isShort || isGarbled || reordered;
        shortOnes += isShort;
        garbled += isGarbled;
        outOfOrder += reordered;
    }
};

// The exit of a poll run: no answer at all is 4; with --strict an answer that
// could not be trusted is 7.  The counts are told once at the end.
int pollExit(Session& s, long long done, long long answered, const Untrusted& u, bool strict)
{
    if (u.polls > 0)
        s.error(std::to_string(u.polls) + " of " + std::to_string(done) + " answers not to be trusted (short " +
                std::to_string(u.shortOnes) + ", garbled " + std::to_string(u.garbled) + ", out of order " +
                std::to_string(u.outOfOrder) + "); their channels are marked \"?\" and left empty in the CSV");
    if (done > 0 && answered == 0)
        return ExitDevice;
    return strict && u.polls > 0 ? ExitUntrusted : ExitOk;
}

// One poll's exchange.  A lost port ends the run, or with --reconnect is
// waited for and the poll made again; false when the run is to end (a stop
// asked for while waiting).
template <typename Exchange>
bool pollExchange(Session& s, Exchange exchange)
{
    try {
        exchange();
        s.checkPort();
        return true;
    } catch (const PortLost& lost) {
        if (!s.opt.reconnect)
            throw;
        if (!s.awaitPort(lost.text))
            return false;
        exchange(); // the same poll again on the port that is back
        s.checkPort();
        return true;
    }
}

int cmdPoll(Session& s)
{
    PollOptions p = parsePollOptions(s.opt.rest);
    const int addr = s.requireAddress();
    // The МИП found last over MODBUS (the settings say so) is polled over MODBUS.
    if (!p.modbus && !s.opt.address)
        p.modbus = settingsModbus(s.env.settingsDir ? *s.env.settingsDir : windowsDirectory(false));
    if (p.modbus && !p.setpoints.empty())
        throw UsageError{"--setpoints: the MODBUS view has no setpoint check"};
    if (!s.openPort())
        return ExitUsage;
    configurePort(*s.link);
    if (s.env.armStop)
        s.env.armStop();
    if (p.modbus)
        return cmdModbusPoll(s, p, addr);

    readSensorClasses(s, addr);

    const int first = p.page == 1 ? rab::kPage1First : rab::kPage2First;
    const int last = p.page == 1 ? rab::kPage1Last : rab::kPage2Last;
    std::optional<CsvLog> csv;
    std::vector<std::string> header;
    if (p.csv) {
        csv.emplace(s.resolve(*p.csv));
        header.push_back("time");
        for (int ch = first; ch <= last; ++ch) {
            const std::string_view unit = classUnit(s.tables.sensor_class[size_t(ch)]);
            header.push_back(std::to_string(ch) + (unit.empty() ? std::string() : " (" + std::string(unit) + ")"));
        }
    }

    // Setpoints as the window checks them: the limits on their channels, checking on.
    SetpointState setpoints;
    for (const SetpointOption& o : p.setpoints) {
        setpoints.UstEnabled = true;
        for (int ch = o.from; ch <= o.to; ++ch) {
            setpoints.UstOn[size_t(ch)] = 1;
            setpoints.UstMinArr[size_t(ch)] = o.min;
            setpoints.UstMaxArr[size_t(ch)] = o.max;
        }
    }
    if (csv && !p.setpoints.empty())
        header.push_back("trips");
    std::string RabText;
    const int64_t periodUs = std::llround(p.periodS * 1e6);
    const int64_t startUs = s.env.clock.nowUs();
    long long answered = 0, done = 0;
    Untrusted untrusted;
    for (long long i = 0; p.count == 0 || i < p.count; ++i) {
        if (i > 0 && !waitUntil(s.env, startUs + i * periodUs))
            break;
        if (stopRequested(s.env))
            break;
        // A fresh buffer for every poll: a converter that stays silent must
        // not show the previous answer again as if it were new.
        s.RabBuf.fill(0);
        ReadOutcome r;
        if (!pollExchange(s, [&] { r = nativeWorkingChannelPoll(*s.link, bus::addressByte(addr), s.RabBuf, i == 0); }))
            break;
        const DateTime when = s.env.clock.localTime();
        WorkingPollInput in{s.RabBuf, s.portState.BytesDone, first, last, s.tables.sensor_class, RabText, 0, '.'};
        const auto countsBefore = setpoints.UstCount;
        const WorkingPollResult res = decodeWorkingChannels(in, setpoints);
        RabText = res.RabText;
        ++done;

        // A window that no complete record of this answer decided is marked:
        // it shows bytes of nothing that came now.
        s.env.out << res.caption << '\n';
        for (size_t k = 0; k < res.windows.size(); ++k)
            s.env.out << res.windows[k].text << (r.received > 0 && !freshWindow(res, k) ? kStaleMark : "") << '\n';
        s.env.out.flush();
        const std::string poll = "poll " + std::to_string(i + 1) + ": ";
        if (r.received == 0) {
            s.error(poll + "no answer from the МИП at address " + std::to_string(addr));
        } else {
            ++answered;
            if (!r.completed)
                s.error(poll + "answer not complete after 1 s (" + std::to_string(r.received) + " bytes)");
            const WorkingAnswerAudit a = auditWorkingAnswer(in, res);
            untrusted.count(a.isShort(), a.garbled(), a.outOfOrder > 0);
            std::vector<std::string> why;
            if (a.isShort())
                why.push_back("short: " + std::to_string(r.received) + " bytes, " + std::to_string(a.staleWindows) +
                              " channels not from this answer" +
                              (a.cutRecordBytes ? ", a record cut after " + std::to_string(a.cutRecordBytes) +
                                                      (a.cutRecordBytes == 1 ? " byte" : " bytes")
                                                : std::string()) +
                              (a.headerComplete ? "" : ", no poll time"));
            if (a.garbled())
                why.push_back("garbled: " + std::to_string(a.impossibleNumbers) + " records numbered above 864, " +
                              std::to_string(a.badTimeFields) + " poll-time fields out of range");
            if (a.outOfOrder > 0)
                why.push_back("out of order: " + std::to_string(a.outOfOrder) +
                              (a.outOfOrder == 1 ? " record" : " records") + " numbered at or below the one before");
            if (!why.empty()) {
                std::string text = poll + "answer not to be trusted";
                for (const std::string& w : why)
                    text += "; " + w;
                s.error(text);
            }
        }

        if (csv) {
            std::vector<std::string> row{isoTime(when)};
            // A cell is left empty unless a complete record of this answer
            // decided it: a log must not show a value nobody measured.
            for (const ChannelSample& c : nativePollSample(when, 0, res, r.received, '.').channels)
                row.push_back(c.cell);
            if (!p.setpoints.empty()) {
                std::string trips; // the channels that tripped in this poll
                for (int ch = first; ch <= last; ++ch)
                    if (setpoints.UstCount[size_t(ch)] != countsBefore[size_t(ch)])
                        trips += (trips.empty() ? "" : " ") + std::to_string(ch);
                row.push_back(trips);
            }
            if (!csv->append(header, row)) {
                s.error("cannot write " + *p.csv + ": " + csv->error());
                return ExitUsage;
            }
        }
    }
    return pollExit(s, done, answered, untrusted, p.strict);
}

// The MODBUS poll as the window makes it: function 03 for the 108 registers
// of the page, the raw values and their conditions.
int cmdModbusPoll(Session& s, const PollOptions& p, int addr)
{
    const int first = p.page == 1 ? rab::kPage1First : rab::kPage2First;
    const int last = p.page == 1 ? rab::kPage1Last : rab::kPage2Last;
    ModbusRequest req{uint8_t(addr), 0x03, 0x00, uint8_t(first), 0x00, uint8_t(bus::modbus::kChannelsPerPage), 0, 0};
    const uint16_t crc = CRC16(req.data(), 6);
    req[6] = uint8_t(crc >> 8);
    req[7] = uint8_t(crc & 0xFF);
    std::optional<CsvLog> csv;
    std::vector<std::string> header;
    if (p.csv) {
        csv.emplace(s.resolve(*p.csv));
        header.push_back("time");
        for (int ch = first; ch <= last; ++ch)
            header.push_back(std::to_string(ch));
    }
    const int64_t periodUs = std::llround(p.periodS * 1e6);
    const int64_t startUs = s.env.clock.nowUs();
    long long answered = 0, done = 0;
    Untrusted untrusted;
    for (long long i = 0; p.count == 0 || i < p.count; ++i) {
        if (i > 0 && !waitUntil(s.env, startUs + i * periodUs))
            break;
        if (stopRequested(s.env))
            break;
        s.RabBuf.fill(0);
        ReadOutcome r;
        if (!pollExchange(s, [&] { r = modbusWorkingChannelPoll(*s.link, req, s.RabBuf, i == 0); }))
            break;
        const DateTime when = s.env.clock.localTime();
        const auto answer = std::span<const uint8_t, modbusview::kAnswerSize>(s.RabBuf.data(), modbusview::kAnswerSize);
        const ModbusPollResult res = decodeModbusChannels(answer, first, last);
        const ModbusAnswerAudit a = auditModbusAnswer(answer, r.received, uint8_t(addr));
        ++done;
        // Only a whole answer with a good CRC is believed: a frame cut short
        // or damaged has nothing to check its registers by.
        const bool believed = r.received > 0 && a.frameOk;
        for (const ModbusChannelView& w : res.windows)
            s.env.out << w.text << (r.received > 0 && !believed ? kStaleMark : "") << '\n';
        s.env.out.flush();
        const std::string poll = "poll " + std::to_string(i + 1) + ": ";
        if (r.received == 0) {
            s.error(poll + "no answer from the МИП at address " + std::to_string(addr));
        } else {
            ++answered;
            const bool isShort = r.received < modbusview::kAnswerSize;
            untrusted.count(isShort, !isShort && !a.frameOk, false);
            if (isShort)
                s.error(poll + "answer not to be trusted; short: " + std::to_string(r.received) + " of " +
                        std::to_string(modbusview::kAnswerSize) + " bytes, " +
                        std::to_string(modbusview::kChannelsPerPage - a.freshRegisters) + " channels not from this answer");
            else if (!a.frameOk)
                s.error(poll + "answer not to be trusted; garbled: the address, function, byte count or CRC is wrong");
        }
        if (csv) {
            std::vector<std::string> row{isoTime(when)};
            for (const ChannelSample& c : modbusPollSample(when, 0, res, believed).channels)
                row.push_back(c.cell);
            if (!csv->append(header, row)) {
                s.error("cannot write " + *p.csv + ": " + csv->error());
                return ExitUsage;
            }
        }
    }
    return pollExit(s, done, answered, untrusted, p.strict);
}

// ---- service channels ------------------------------------------------------------------

struct ServiceOptions {
    long long count = 1;
    double periodS = 2.0; // the window's cycle
    std::optional<std::string> csv;
};

int cmdService(Session& s)
{
    ServiceOptions o;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto c = optionValue(s.opt.rest, i, "--count")) {
            const auto n = parseInteger(*c);
            if (!n || *n < 0)
                throw UsageError{"--count needs a number of polls (0: until interrupted)"};
            o.count = *n;
        } else if (auto t = optionValue(s.opt.rest, i, "--period")) {
            const auto sec = parseReal(*t, '.');
            if (!sec || *sec < 2.0 || *sec > 86400.0)
                throw UsageError{"--period needs seconds, at least 2"};
            o.periodS = *sec;
        } else if (auto f = optionValue(s.opt.rest, i, "--csv")) {
            if (f->empty())
                throw UsageError{"--csv needs a file"};
            o.csv = *f;
        } else {
            throw UsageError{"service: unexpected argument '" + s.opt.rest[i] + "'"};
        }
    }
    const int addr = s.requireAddress();
    if (!s.openPort())
        return ExitUsage;
    configurePort(*s.link);
    if (s.env.armStop)
        s.env.armStop();
    std::optional<CsvLog> csv;
    std::vector<std::string> header;
    if (o.csv) {
        csv.emplace(s.resolve(*o.csv));
        header.push_back("time");
        for (int k = 0; k < slu::kServiceWindows; ++k)
            header.push_back(std::to_string(slu::kFirstServiceChannel + k));
        header.push_back("flagged");
    }
    const int64_t periodUs = std::llround(o.periodS * 1e6);
    const int64_t startUs = s.env.clock.nowUs();
    long long answered = 0, done = 0;
    for (long long i = 0; o.count == 0 || i < o.count; ++i) {
        if (i > 0 && !waitUntil(s.env, startUs + i * periodUs))
            break;
        if (stopRequested(s.env))
            break;
        // A fresh block each poll: a record that did not come shows 0, never an old value.
        s.SluBuf->fill(0);
        ReadOutcome r;
        if (!pollExchange(s, [&] { r = serviceChannels(*s.link, bus::addressByte(addr), *s.SluBuf); }))
            break;
        const std::string when = isoTime(s.env.clock.localTime());
        const ServiceViewResult res = decodeServiceChannels(*s.SluBuf, when, '.');
        ++done;
        // Records this answer did not bring whole show 0: marked, and left
        // empty in the CSV.
        auto fresh = [&](int k) { return slu::kHeaderSize + slu::kRecordSize * size_t(k + 1) <= r.received; };
        int stale = 0;
        std::string flagged;
        for (int k = 0; k < slu::kServiceWindows; ++k) {
            const ServiceWindowView& w = res.windows[size_t(k)];
            stale += r.received > 0 && !fresh(k);
            s.env.out << w.text << (w.red ? "  *" : "") << (r.received > 0 && !fresh(k) ? kStaleMark : "") << '\n';
            if (w.red)
                flagged += (flagged.empty() ? "" : " ") + std::to_string(slu::kFirstServiceChannel + k);
        }
        s.env.out.flush();
        for (const std::string& e : res.events)
            s.env.err << e << '\n';
        s.env.err.flush();
        if (r.received == 0)
            s.error("poll " + std::to_string(i + 1) + ": no answer from the МИП at address " + std::to_string(addr));
        else
            ++answered;
        if (stale > 0)
            s.error("poll " + std::to_string(i + 1) + ": answer not to be trusted; short: " + std::to_string(r.received) +
                    " bytes, " + std::to_string(stale) + " channels not from this answer");
        if (csv) {
            std::vector<std::string> row{when};
            for (int k = 0; k < slu::kServiceWindows; ++k) {
                const std::string& t = res.windows[size_t(k)].text;
                row.push_back(r.received == 0 || !fresh(k) ? std::string() : t.substr(t.find(" = ") + 3));
            }
            row.push_back(flagged);
            if (!csv->append(header, row)) {
                s.error("cannot write " + *o.csv + ": " + csv->error());
                return ExitUsage;
            }
        }
    }
    return done > 0 && answered == 0 ? ExitDevice : ExitOk;
}

int cmdParams(Session& s)
{
    expectArgs(s.opt, 0, "");
    const int addr = s.requireAddress();
    if (!s.openPort())
        return ExitUsage;
    configurePort(*s.link);
    const ReadOutcome r = allParameters(*s.link, bus::addressByte(addr), *s.SluBuf);
    s.checkPort();
    if (r.received == 0) {
        s.error("no answer from the МИП at address " + std::to_string(addr));
        return ExitDevice;
    }
    for (const ParameterWindowView& w : decodeAllParameters(*s.SluBuf, '.'))
        s.env.out << w.text << (w.turnsRed ? "  *" : "") << '\n';
    return ExitOk;
}

// ---- group-programming templates -------------------------------------------------------

int cmdMakeTemplate(Session& s)
{
    std::optional<std::string> converter, sensor, from, type;
    std::string outDir(kTemplateFolder);
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto c = optionValue(s.opt.rest, i, "--converter"))
            converter = *c;
        else if (auto n = optionValue(s.opt.rest, i, "--sensor"))
            sensor = *n;
        else if (auto t = optionValue(s.opt.rest, i, "--type"))
            type = *t;
        else if (auto f = optionValue(s.opt.rest, i, "--from"))
            from = *f;
        else if (auto o = optionValue(s.opt.rest, i, "-o"))
            outDir = *o;
        else
            throw UsageError{"make-template: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    if (!converter || (*converter != "1" && *converter != "2" && *converter != "1_2"))
        throw UsageError{"make-template needs --converter 1, 2 or 1_2"};
    const GroupConverter conv = *converter == "1" ? GroupConverter::First
                                : *converter == "2" ? GroupConverter::Second
                                                    : GroupConverter::Both;
    int index = -1;
    std::string names;
    for (size_t k = 0; k < kGroupSensors.size(); ++k) {
        names += (names.empty() ? "" : ", ") + std::string(kGroupSensors[k].filePart);
        if (sensor && *sensor == kGroupSensors[k].filePart)
            index = int(k);
    }
    if (index < 0)
        throw UsageError{"make-template needs --sensor, one of " + names};
    const GroupSensor& g = kGroupSensors[size_t(index)];
    if (g.firstOnly && conv != GroupConverter::First)
        throw UsageError{"make-template: the dialog has no " + std::string(g.filePart) + " template for converter " +
                         *converter};
    int n = 0;
    if (type) {
        const auto v = parseInteger(*type);
        if (!v || !sensorClassOf(int32_t(*v)))
            throw UsageError{"--type needs a sensor type with a display class (0..9, 11..34)"};
        n = int(*v);
    } else if (g.type) {
        n = *g.type;
    } else {
        throw UsageError{"make-template: --type N is needed for " + std::string(g.filePart)};
    }

    // The program to start from: a file, or the simulator's built-in program.
    ProgramState& p = *s.program;
    size_t bytes = 0;
    if (from) {
        const LoadedFile f = loadFile(s, *from, ExitBadProgram);
        if (f.exit != ExitOk)
            return f.exit;
        bytes = f.bytes;
    } else {
        const std::vector<uint8_t> def = sim::defaultProgram();
        std::copy(def.begin(), def.end(), p.prog_array.begin());
        bytes = def.size();
    }
    if (bytes < kHeadSize) {
        s.error(headTooShortText(bytes));
        return ExitBadProgram;
    }
    const SplitResult split = prog_array_destrukt(p, bytes);
    if (!split.ok()) {
        s.dialogs.messageBox(split.text, split.caption);
        return ExitBadProgram;
    }
    for (const int slot : {1, 2}) {
        const bool mine = (slot == 1 && conv != GroupConverter::Second) || (slot == 2 && conv != GroupConverter::First);
        if (!mine)
            continue;
        p.subarray[size_t(slot)] = retypeChannelLines(p.subarray[size_t(slot)], n);
        p.subarray_len[size_t(slot)] = uint16_t(p.subarray[size_t(slot)].size());
    }
    const AssemblyResult a = New_Write_Array(p, *s.log);
    if (!a.ok()) {
        s.dialogs.messageBox(a.text, a.caption);
        return ExitBadProgram;
    }
    const fs::path dir = s.resolve(outDir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string file = std::string(converterPrefix(conv)) + std::string(g.filePart) + ".bin";
    const SaveResult saved = saveProgramFile(p, dir / file);
    if (!saved.ok) {
        s.error("cannot write " + (fs::path(outDir) / file).string() + ": " +
                (saved.detail.empty() ? saved.text : saved.detail));
        return ExitUsage;
    }
    s.env.out << "wrote " << (fs::path(outDir) / file).string() << " (" << p.total_len << " bytes, type " << n << ")\n";
    return ExitOk;
}

// ---- thermometry --------------------------------------------------------------------

// The number of a --emf/--temp/--ohm/--cj option; a usage error otherwise.
double numberOption(const std::string& name, const std::string& text)
{
    std::string t = text;
    std::replace(t.begin(), t.end(), ',', '.');
    const auto v = parseReal(t, '.');
    if (!v || !std::isfinite(*v))
        throw UsageError{name + " needs a number ('" + text + "')"};
    return *v;
}

std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (s.find_first_not_of("-0.") == std::string::npos)
        s = s.substr(s[0] == '-' ? 1 : 0); // no "-0.000"
    return s;
}

int printConversion(Session& s, const thermo::Conversion& c, int decimals)
{
    if (!c.ok) {
        s.error(c.error);
        return ExitUsage;
    }
    s.env.out << fixed(c.value, decimals) << '\n';
    return ExitOk;
}

int cmdThermo(Session& s)
{
    std::optional<std::string> type;
    std::optional<double> emf, temp;
    double cj = 0;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto e = optionValue(s.opt.rest, i, "--emf"))
            emf = numberOption("--emf", *e);
        else if (auto t = optionValue(s.opt.rest, i, "--temp"))
            temp = numberOption("--temp", *t);
        else if (auto c = optionValue(s.opt.rest, i, "--cj"))
            cj = numberOption("--cj", *c);
        else if (!type && (s.opt.rest[i].empty() || s.opt.rest[i][0] != '-'))
            type = s.opt.rest[i];
        else
            throw UsageError{"thermo: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    const auto tc = type ? thermo::thermocoupleFromText(*type) : std::nullopt;
    if (!tc)
        throw UsageError{"thermo needs a thermocouple type: B, C, E, J, K, N, R, S, T or L"};
    if (emf.has_value() == temp.has_value())
        throw UsageError{"thermo needs either --emf MV or --temp C"};
    if (emf)
        return printConversion(s, thermo::temperatureAt(*tc, *emf, cj), 3);
    // The EMF measured at the terminals with the cold junction at cj.
    const thermo::Conversion hot = thermo::emfAt(*tc, *temp), cold = thermo::emfAt(*tc, cj);
    if (!hot.ok || !cold.ok)
        return printConversion(s, hot.ok ? cold : hot, 4);
    return printConversion(s, thermo::Conversion::of(hot.value - cold.value), 4);
}

int cmdRtd(Session& s)
{
    std::optional<std::string> type;
    std::optional<double> ohm, temp;
    for (size_t i = 0; i < s.opt.rest.size(); ++i) {
        if (auto r = optionValue(s.opt.rest, i, "--ohm"))
            ohm = numberOption("--ohm", *r);
        else if (auto t = optionValue(s.opt.rest, i, "--temp"))
            temp = numberOption("--temp", *t);
        else if (!type && (s.opt.rest[i].empty() || s.opt.rest[i][0] != '-'))
            type = s.opt.rest[i];
        else
            throw UsageError{"rtd: unexpected argument '" + s.opt.rest[i] + "'"};
    }
    const auto rtd = type ? thermo::rtdFromText(*type) : std::nullopt;
    if (!rtd)
        throw UsageError{"rtd needs a resistance thermometer: Pt100, 100P, 50M, 100M, Cu100, 100N, ... (R0 first "
                         "or after Pt/Cu)"};
    if (ohm.has_value() == temp.has_value())
        throw UsageError{"rtd needs either --ohm R or --temp C"};
    return ohm ? printConversion(s, thermo::temperatureAt(*rtd, *ohm), 3)
               : printConversion(s, thermo::resistanceAt(*rtd, *temp), 4);
}

// ---- serial devices and the choice of COM1 and COM2 ----------------------------------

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

// Saves --set-com1/--set-com2 (index 0 and 1) into korlin-ports.ini.
int savePorts(Session& s, const fs::path& dir, const std::optional<std::string> (&set)[2])
{
    std::string paths[2];
    for (int n = 0; n < 2; ++n) {
        if (!set[n])
            continue;
        if (set[n]->empty())
            throw UsageError{"--set-com" + std::to_string(n + 1) + " needs a device"};
        std::error_code ec;
        const fs::path p = fs::absolute(s.resolve(*set[n]), ec).lexically_normal();
        if (ec || !fs::exists(p, ec)) {
            s.error(p.string() + " does not exist");
            return ExitUsage;
        }
        if (fs::is_directory(p, ec)) {
            s.error(p.string() + " is a directory");
            return ExitUsage;
        }
        paths[n] = p.string();
    }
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
    const UserIdentity* who = s.env.portsUser ? &*s.env.portsUser : nullptr;
    for (int n = 0; n < 2; ++n) {
        if (paths[n].empty())
            continue;
        const std::string com = "COM" + std::to_string(n + 1);
        s.env.out << com << " = " << paths[n] << " saved in " << portChoicePath(dir).string()
                  << "; Korlin uses it from its next start\n";
        const auto port = resolveComPort(com, dir);
        if (port && port->source == PortSource::Environment)
            s.env.out << "note: " << port->variable << " is set (" << port->path << ") and wins over the saved choice\n";
        if (const auto d = describeSerialDevice(paths[n], s.env.serialRoots, who); d && d->access != DeviceAccess::Ok)
            s.env.out << "note: " << paths[n] << ": " << accessText(*d) << '\n';
    }
    return ExitOk;
}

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
    const fs::path dir = s.env.settingsDir ? *s.env.settingsDir : windowsDirectory(false);
    if (set[0] || set[1])
        return savePorts(s, dir, set);

    std::string problem;
    loadPortChoice(dir, &problem);
    if (!problem.empty())
        s.error(portChoicePath(dir).string() + ": " + problem);
    const std::optional<ComPort> com[2] = {resolveComPort("COM1", dir), resolveComPort("COM2", dir)};
    const UserIdentity* who = s.env.portsUser ? &*s.env.portsUser : nullptr;
    const std::vector<SerialDevice> devices = listSerialDevices(s.env.serialRoots, who);
    bool listed[2] = {false, false};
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

struct Command {
    const char* name;
    const char* synopsis;
    const char* text;
    int (*run)(Session&);
};

const Command kCommands[] = {
    {"discover", "discover", "find the МИП on the port: prints \"native N\", \"modbus N\" or \"none\"", cmdDiscover},
    {"scan", "scan",
     "every МИП on the line (several share one RS-485 line): asks each bus address 1..32 natively, then each "
     "MODBUS slave 1..32 (about 11 s); prints \"native|modbus ADDRESS STATUS state text\" per МИП that answered, "
     "exit 3 when none; changes nothing on the units",
     cmdScan},
    {"state", "state", "status byte and state text of the МИП at the bus address (native protocol)", cmdState},
    {"set-address", "set-address NEW", "move the МИП to bus address NEW (1..32)", cmdSetAddress},
    {"set-clock", "set-clock", "set the converter's clock from this computer's clock", cmdSetClock},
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
     "the event lines on standard error; [--count K, 0: until Ctrl+C] [--period S, >= 2, default 2] [--csv FILE]",
     cmdService},
    {"params", "params", "all 296 parameters: \"h m v\" per record, a flagged one ending in \"*\"", cmdParams},
    {"thermo", "thermo TYPE (--emf MV | --temp C) [--cj C]",
     "a thermocouple (B, C, E, J, K, N, R, S, T, L): the temperature in °C of an EMF in mV measured with the cold "
     "junction at --cj °C (default 0), or the EMF at the terminals for a temperature; one number (no port)",
     cmdThermo},
    {"rtd", "rtd TYPE (--ohm R | --temp C)",
     "a resistance thermometer (Pt100, 100P = W100 1.391, 50M, 100M, Cu100 = W100 1.426, 100N, any R0): the "
     "temperature in °C of a resistance in Ω, or the resistance at a temperature; one number (no port)",
     cmdRtd},
    {"ports", "ports [--set-com1 PATH] [--set-com2 PATH]",
     "the serial devices present, by-id names first (no port): PATH<TAB>TTY<TAB>DESCRIPTION<TAB>"
     "OWNER:GROUP MODE<TAB>ok or no access and the group to join[<TAB>COM1/COM2 and where from]; then COM1 and "
     "COM2: $KORLIN_COM1/2 when set, else the device saved in korlin-ports.ini beside S9327.ini, else /dev/ttyS0 "
     "and /dev/ttyS1. --set-com1/--set-com2 PATH save a device for Korlin's next start",
     cmdPorts},
    {"poll", "poll [POLL OPTIONS]",
     "poll the working channels: [--page 1|2] [--count K, 0: until Ctrl+C] [--period S, >= 2, default 6] [--csv FILE] "
     "[--setpoints MIN:MAX[:FROM-TO], repeatable, channels 1-108 by default: a tripped channel shows its count, "
     "the CSV gains a column of the channels that tripped] [--modbus: function 03, as the window polls a MODBUS МИП; "
     "also without it when the settings say MODBUS and no --address is given] [--strict: exit 7 when an answer "
     "was short, garbled or out of order]. A channel no complete record of this answer decided ends in \"?\" "
     "and its CSV cell is empty; such answers are counted on standard error",
     cmdPoll},
};

// Columns a UTF-8 text takes (one per character).
size_t utf8Columns(std::string_view t)
{
    return size_t(std::count_if(t.begin(), t.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

std::string helpText()
{
    std::ostringstream h;
    h << "usage: korlin-cli [--port PATH] [--address N] [--log] [--trace FILE] COMMAND [ARGS]\n"
         "A Ш9327 converter over a serial line (9600 baud, 8 data bits, even parity, 2 stop bits).\n\n"
         "Options:\n"
         "  --port PATH    serial device (default COM1: $KORLIN_COM1, else the device saved by\n"
         "                 ports --set-com1, else /dev/ttyS0)\n"
         "  --address N    bus address 1..32 (default AdresMIP of S9327.ini)\n"
         "  --log          append the debug log to 9327debug.log in the current directory\n"
         "  --reconnect    when the port's device goes away (an adapter unplugged), wait for it to come\n"
         "                 back and go on (a poll with its next poll, any other command from its start);\n"
         "                 without it the command ends at once with status 2\n"
         "  --trace FILE   append every exchange on the line to FILE as the traffic window shows it:\n"
         "                 time, TX/RX and the bytes in hex, read outcomes, pauses, purges, time-outs\n"
         "  --help         this text\n\n"
         "Commands:\n";
    size_t width = 0;
    for (const Command& c : kCommands)
        width = std::max(width, std::string_view(c.synopsis).size());
    // Descriptions wrapped at word boundaries to lines of about 100 columns.
    constexpr size_t kLineWidth = 100;
    const size_t indent = width + 4;
    for (const Command& c : kCommands) {
        const std::string_view syn = c.synopsis;
        std::string line = "  " + std::string(syn) + std::string(width - syn.size() + 2, ' ');
        std::istringstream words(c.text);
        bool first = true;
        for (std::string w; words >> w; first = false) {
            if (!first && utf8Columns(line) + 1 + utf8Columns(w) > kLineWidth) {
                h << line << '\n';
                line = std::string(indent, ' ');
                first = true;
            }
            line += (first ? "" : " ") + w;
        }
        h << line << '\n';
    }
    h << "\nExit status: 0 done, 2 usage error or a port or file that cannot be used,\n"
         "3 no МИП found, 4 the МИП did not answer or is not measuring or waiting,\n"
         "5 program array refused (checksum, head lengths, size),\n"
         "6 the text check showed a message (check-text, compose; compose writes the file all the same),\n"
         "7 poll --strict: an answer could not be trusted (short, garbled, out of order).\n"
         "A port whose device goes away ends the command with 2, naming the device (see --reconnect).\n";
    return h.str();
}

bool settingsModbus(const fs::path& dir)
{
    const ProfileFile ini(dir / "S9327.ini");
    const auto text = ini.read("Параметры", "MODBUS");
    return text && parseTruth(*text).value_or(false);
}

std::string settingsProblem(const fs::path& dir)
{
    return ProfileFile(dir / "S9327.ini").unreadableEn();
}

int settingsAddress(const fs::path& dir)
{
    const ProfileFile ini(dir / "S9327.ini");
    const auto text = ini.read("Параметры", "AdresMIP");
    if (!text)
        return 0;
    const auto v = parseAddress(*text);
    return v.value_or(0);
}

int runCli(const std::vector<std::string>& args, CliEnv& env)
{
    try {
        const Options o = parseOptions(args);
        if (o.help || o.command == "help") {
            env.out << helpText();
            return ExitOk;
        }
        if (o.command.empty())
            throw UsageError{"no command"};
        const Command* cmd = nullptr;
        for (const Command& c : kCommands)
            if (o.command == c.name)
                cmd = &c;
        if (!cmd)
            throw UsageError{"unknown command '" + o.command + "'"};
        for (;;) {
            Session s(env, o);
            try {
                const int rc = cmd->run(s);
                s.checkPort(); // a command that ended on a lost port has nothing to tell
                return rc;
            } catch (const PortLost& lost) {
                if (!o.reconnect || s.stopRequested()) {
                    s.error(lost.text);
                    return ExitUsage;
                }
                // The command again from its start, on the port once it is back.
                s.error(lost.text + " The command runs again once the port is back (--reconnect).");
            }
        }
    } catch (const UsageError& u) {
        env.err << kProg << ": " << u.text << " (see --help)\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        env.err << kProg << ": " << e.what() << '\n';
        return ExitInternal;
    }
}

} // namespace korlin::cli
