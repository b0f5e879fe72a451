// SPDX-License-Identifier: GPL-3.0-or-later
// mip-sim end to end on a pseudo-terminal: our own termios client, and mbpoll
// as a MODBUS master that nobody here wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// posix_spawn is handed this so each child starts with the test's own environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Owns a spawned process and the read end of a pipe on its standard output. It is move-only in
// effect. Whatever still holds a live pid or fd when destroyed kills and reaps the process and
// closes the pipe, so a failed ASSERT never leaves a simulator running.
struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output

    static std::optional<Child> spawn(const std::vector<std::string>& args)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return std::nullopt;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // In the child the pipe's write end becomes fd 1, and both original pipe fds are closed
        // there, so standard output is its only link to the pipe.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addclose(&fa, fds[1]);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        Child c;
        // posix_spawn does not search PATH, so argv[0] must be a full path, as MIP_SIM_PATH and
        // MBPOLL_PATH are.
        const int rc = posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent drops its write end at once. Once the child exits no writer is left, and
        // read() returns 0, which ends readAll early.
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            return std::nullopt;
        }
        c.out = fds[0];
        return c;
    }
    Child() = default;
    // The source is left with -1 in both fields so its destructor does nothing.
    Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)), out(std::exchange(o.out, -1)) {}
    Child& operator=(Child&& o) noexcept
    {
        // Swapping hands this object's old process and fd to the moved-from object, whose
        // destructor then kills and closes them.
        std::swap(pid, o.pid);
        std::swap(out, o.out);
        return *this;
    }
    ~Child()
    {
        // SIGKILL then waitpid, so no zombie is left. wait() clears pid after reaping, so a
        // finished pid is never signalled here.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }

    // Output up to the first newline or the end, within the time given.
    std::string readLine(std::chrono::milliseconds limit) { return read(limit, true); }
    // Reads until the child closes its output or the time runs out.
    std::string readAll(std::chrono::milliseconds limit) { return read(limit, false); }

    // Exit status, or -1 when it does not end in time.
    int wait(std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            usleep(5000);
        }
        return -1;
    }

private:
    // A timed-out or interrupted poll just loops until the deadline. EOF or a read error ends the
    // loop with whatever came so far. In line mode bytes are read one at a time, so nothing after
    // the newline is taken from the pipe and lost, and the newline itself is dropped.
    std::string read(std::chrono::milliseconds limit, bool oneLine)
    {
        std::string s;
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            pollfd p{out, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            // At least 1 ms is waited, so a remaining time that rounds down to 0 does not turn the
            // loop into a busy spin.
            if (poll(&p, 1, int(std::max<long>(1, left))) <= 0)
                continue;
            char c[256];
            const ssize_t n = ::read(out, c, oneLine ? 1 : sizeof c);
            if (n <= 0)
                break;
            s.append(c, size_t(n));
            if (oneLine && c[0] == '\n') {
                s.pop_back();
                break;
            }
        }
        return s;
    }
};

// A client of the slave device, as a program would open a serial port.
struct Port {
    int fd = -1;
    explicit Port(const std::string& path)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            return;
        termios t{};
        tcgetattr(fd, &t);
        // Raw mode, then 8 data bits, even parity (PARENB without PARODD), two stop bits and 9600
        // baud. These are the same line settings the mbpoll call below asks for. CLOCAL ignores
        // modem lines.
        cfmakeraw(&t);
        t.c_cflag |= PARENB | CSTOPB | CS8 | CREAD | CLOCAL;
        t.c_cflag &= ~PARODD;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        // Whether the pseudo-terminal took these settings is kept for the test to check, not
        // asserted here.
        settingsOk = tcsetattr(fd, TCSANOW, &t) == 0;
        // Drops anything already queued in either direction, so a receive sees only answers to
        // what this client sends.
        tcflush(fd, TCIOFLUSH);
    }
    ~Port()
    {
        if (fd >= 0)
            close(fd);
    }
    // ASSERT_EQ in a void helper returns only from send, not from the calling test.
    void send(std::vector<uint8_t> b) { ASSERT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size())); }
    // Reads until n bytes came or the line was quiet for quietMs.
    std::vector<uint8_t> receive(size_t n, int quietMs, std::vector<Clock::time_point>* times = nullptr)
    {
        std::vector<uint8_t> got;
        while (got.size() < n) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0)
                break;
            uint8_t buf[1024];
            // Never asks for more than the bytes still wanted, so the result is at most n long.
            const ssize_t k = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
            if (k <= 0)
                break;
            got.insert(got.end(), buf, buf + k);
            if (times)
                times->insert(times->end(), size_t(k), Clock::now());
        }
        return got;
    }
    bool settingsOk = false;
};

// The pid in the name keeps test processes running at the same time from sharing a directory.
// create_directories also succeeds when it already exists.
std::filesystem::path tempDir()
{
    auto p = std::filesystem::temp_directory_path() / ("korlin-mipsim-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
}

// Starts mip-sim with the given flags. It takes the first line the simulator prints as the
// pseudo-terminal path, left empty if none comes within 5 s.
struct Sim {
    std::optional<Child> child;
    std::string device;
    explicit Sim(std::vector<std::string> args)
    {
        args.insert(args.begin(), MIP_SIM_PATH);
        child = Child::spawn(args);
        if (child)
            device = child->readLine(std::chrono::seconds(5));
    }
};

bool haveMbpoll() { return access(MBPOLL_PATH, X_OK) == 0; }

// Runs mbpoll once as an RTU master on the same 9600 8E2 line as Port. It reads count holding
// registers from first, with -0 for zero-based addresses. timeout is mbpoll's answer wait in
// seconds. Its printed output is returned whatever it reports.
std::string mbpoll(const std::string& device, int slave, int first, int count, const char* timeout = "1")
{
    auto c = Child::spawn({MBPOLL_PATH, "-m", "rtu", "-a", std::to_string(slave), "-b", "9600", "-d", "8", "-P",
                           "even", "-s", "2", "-t", "4", "-0", "-r", std::to_string(first), "-c",
                           std::to_string(count), "-1", "-o", timeout, device});
    if (!c)
        return "(mbpoll did not start)";
    // readAll ends when mbpoll closes its output. The wait then reaps it, and if it is still
    // running the destructor kills it.
    std::string out = c->readAll(std::chrono::seconds(5));
    c->wait(std::chrono::seconds(2));
    return out;
}

// The value mbpoll printed for a register: "[N]: <tab>value".
std::optional<long> registerValue(const std::string& out, int reg)
{
    // The closing bracket in the key keeps "[1]:" from matching "[10]:" or "[108]:". The stream
    // then skips the tab before the number.
    const std::string key = "[" + std::to_string(reg) + "]:";
    const size_t at = out.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    std::istringstream in(out.substr(at + key.size()));
    long v;
    if (!(in >> v))
        return std::nullopt;
    return v;
}

} // namespace

// The simulator runs at address 5 with a symlink and a trace file. Three clients in turn open the
// link, get 0x81 for C5 01 within 300 ms and silence for another address. A long answer must then
// be paced at byte speed. SIGTERM must end it with status 0, remove the link and leave both
// directions in the trace.
TEST(SimPty, NativeClientOpensClosesAndIsPaced)
{
    const auto dir = tempDir();
    const auto link = dir / "com5";
    const auto trace = dir / "trace.txt";
    Sim sim({"--address", "5", "--channel.12=235", "--link", link.string(), "--trace", trace.string()});
    ASSERT_TRUE(sim.child);
    // rfind with position 0 tests only for a prefix: the first line must be a /dev/pts path.
    ASSERT_EQ(sim.device.rfind("/dev/pts/", 0), 0u) << "first line: " << sim.device;
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.device);

    for (int round = 0; round < 3; ++round) { // clients come and go
        if (round > 0)
            usleep(50000); // the server puts the line back between clients
        Port port(link.string());
        ASSERT_GE(port.fd, 0);
        EXPECT_TRUE(port.settingsOk);
        const auto t0 = Clock::now();
        port.send({0xC5, 0x01});
        EXPECT_EQ(port.receive(1, 500), std::vector<uint8_t>{0x81}) << "round " << round;
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(300));
        port.send({0xC6, 0x21}); // another unit: nothing
        EXPECT_TRUE(port.receive(1, 100).empty());
    }

    // 898 bytes at 1250 us each: about 1.12 s from the first to the last.
    Port port(sim.device);
    port.send({0xC5, 0x02});
    std::vector<Clock::time_point> times;
    const auto ans = port.receive(898, 500, &times);
    ASSERT_EQ(ans.size(), 898u);
    // By these checks the entry for channel 12 sits 4 * 11 bytes after offset 10, at 54. It holds
    // the channel number 12 there and the value 235 set by --channel.12 two bytes later.
    EXPECT_EQ(ans[10 + 4 * 11], 12);
    EXPECT_EQ(ans[12 + 4 * 11], 235);
    // Spread from first to last arrival; the 0.9 to 1.6 s window leaves room for scheduling around
    // the expected 1.12 s.
    const double spread = std::chrono::duration<double>(times.back() - times.front()).count();
    EXPECT_GT(spread, 0.9);
    EXPECT_LT(spread, 1.6);

    kill(sim.child->pid, SIGTERM);
    EXPECT_EQ(sim.child->wait(std::chrono::seconds(3)), 0);
    // symlink_status is used because it looks at the link itself, not at the pseudo-terminal it
    // pointed to.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    std::ifstream in(trace);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("RX c5 01"), std::string::npos) << log.substr(0, 400);
    EXPECT_NE(log.find("TX 81"), std::string::npos) << log.substr(0, 400);
    std::filesystem::remove_all(dir);
}

// SIGINT must end it with status 0 too, like SIGTERM.
TEST(SimPty, SigintEndsItCleanly)
{
    Sim sim({"--modbus"});
    ASSERT_TRUE(sim.child);
    ASSERT_FALSE(sim.device.empty());
    kill(sim.child->pid, SIGINT);
    EXPECT_EQ(sim.child->wait(std::chrono::seconds(3)), 0);
}

// The program file must exceed 662 + 94 bytes. The pickups file must be exactly 662 bytes, the
// size ProgramImageTest checks as the pickups check part.
TEST(SimPty, WritesProgramAndCheckFileAndRejectsBadFlags)
{
    const auto dir = tempDir();
    auto c = Child::spawn({MIP_SIM_PATH, "--write-program", (dir / "p.bin").string(), "--write-pickups",
                           (dir / "pv34.shc").string()});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->wait(std::chrono::seconds(3)), 0);
    EXPECT_GT(std::filesystem::file_size(dir / "p.bin"), 662u + 94u);
    EXPECT_EQ(std::filesystem::file_size(dir / "pv34.shc"), 662u);

    // A target that cannot be replaced keeps what it held; a FIFO or a
    // device as configuration is refused at once, not read for ever.
    std::filesystem::permissions(dir / "p.bin", std::filesystem::perms::owner_read);
    const auto before = std::filesystem::file_size(dir / "p.bin");
    auto keep = Child::spawn({MIP_SIM_PATH, "--write-program", (dir / "p.bin").string()});
    ASSERT_TRUE(keep);
    EXPECT_EQ(keep->wait(std::chrono::seconds(3)), 1) << "a read-only file is not replaced";
    EXPECT_EQ(std::filesystem::file_size(dir / "p.bin"), before);
    // Both /dev/zero and a FIFO with no writer would give no end of input if read. The simulator
    // must exit with 2 within 3 s for each instead.
    ASSERT_EQ(::mkfifo((dir / "fifo.conf").c_str(), 0600), 0);
    for (const std::string& conf : std::vector<std::string>{"/dev/zero", (dir / "fifo.conf").string()}) {
        auto z = Child::spawn({MIP_SIM_PATH, "--config", conf});
        ASSERT_TRUE(z);
        EXPECT_EQ(z->wait(std::chrono::seconds(3)), 2) << conf;
    }

    // Address 40 and an unknown flag are both usage errors, status 2.
    auto bad = Child::spawn({MIP_SIM_PATH, "--address", "40"});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->wait(std::chrono::seconds(3)), 2);
    auto unknown = Child::spawn({MIP_SIM_PATH, "--colour=red"});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->wait(std::chrono::seconds(3)), 2);
    std::filesystem::remove_all(dir);
}

TEST(SimPty, MbpollReadsStatusAndChannels)
{
    // Skipped rather than failed when mbpoll is missing, since it is an outside program.
    if (!haveMbpoll())
        GTEST_SKIP() << "mbpoll is not installed (Debian package mbpoll); the MODBUS end-to-end check needs it";
    // Status 138, channel 1 = 235, channel 108 = -5, and raw words on 13 and 14 are what the reads
    // below must find.
    Sim sim({"--modbus", "--address", "5", "--status", "138", "--channel.1=235", "--channel.108=-5",
             "--word.13=0x8003", "--word.14=0x8001"});
    ASSERT_TRUE(sim.child);
    ASSERT_FALSE(sim.device.empty());

    const std::string status = mbpoll(sim.device, 5, 4002, 1);
    EXPECT_EQ(registerValue(status, 4002), 138) << status;

    const std::string regs = mbpoll(sim.device, 5, 1, 108);
    EXPECT_EQ(registerValue(regs, 1), 235) << regs;
    EXPECT_EQ(registerValue(regs, 13), 5) << regs;        // below the lower limit
    EXPECT_EQ(registerValue(regs, 105), 0) << regs;       // no sensor there
    EXPECT_EQ(registerValue(regs, 108), 65531) << regs;  // -5, printed unsigned first
    EXPECT_EQ(registerValue(regs, 14), 0x8001) << regs;  // sensor fault
    // Each of the 108 registers must be printed, not just the sampled ones.
    for (int r = 1; r <= 108; ++r)
        EXPECT_TRUE(registerValue(regs, r)) << "register " << r << " missing:\n" << regs;

    // Another slave address: a real master gets no answer.
    const std::string other = mbpoll(sim.device, 6, 4002, 1, "0.3");
    EXPECT_FALSE(registerValue(other, 4002)) << other;
}

// Several units on the one pseudo-terminal, each answering only its own
// address in its own protocol; bad or clashing --unit flags are refused.
TEST(SimPty, UnitsShareTheLineAndAnswerOnlyTheirOwnAddress)
{
    // Three units share one line: 5 and 9 native, 7 MODBUS, with a 2000 us turnaround. The rows
    // below show each answering only its own address in its own protocol.
    Sim sim({"--unit", "5:native", "--unit", "9:native:133", "--unit=7:modbus", "--turnaround.us", "2000"});
    ASSERT_TRUE(sim.child);
    ASSERT_EQ(sim.device.rfind("/dev/pts/", 0), 0u) << "first line: " << sim.device;
    Port port(sim.device);
    ASSERT_GE(port.fd, 0);
    const struct {
        std::vector<uint8_t> request;
        std::vector<uint8_t> answer;
    } rows[] = {
        {{0xC5, 0x01}, {0x81}},
        {{0xC9, 0x01}, {0x85}},
        {{0xC7, 0x01}, {}},                                     // 7 speaks MODBUS only
        {{0xC6, 0x01}, {}},                                     // nobody there
        {{0xC9, 0x21}, {0xC9}},
        {{0x07, 0x03, 0x0F, 0xA2, 0x00, 0x01, 0x26, 0x9A}, {0x07, 0x03, 0x02, 0x00, 0x81, 0xF0, 0x24}},
        {{0x05, 0x03, 0x0F, 0xA2, 0x00, 0x01, 0x27, 0x78}, {}}, // 5 speaks native only
    };
    for (const auto& r : rows) {
        port.send(r.request);
        // For an expected silence the test waits 150 ms for a single byte, which must not come.
        EXPECT_EQ(port.receive(r.answer.empty() ? 1 : r.answer.size(), 150), r.answer)
            << "request " << std::hex << int(r.request[0]) << ' ' << int(r.request[1]);
        // The line stays quiet 20 ms between requests, so one request is not read as part of the
        // next.
        usleep(20000);
    }

    // A unit with no protocol, address 40 and the same address given twice must each exit with
    // status 2.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--unit", "5"},
                                                std::vector<std::string>{"--unit", "40:native"},
                                                std::vector<std::string>{"--unit", "5:native", "--unit", "5:native:138"}}) {
        std::vector<std::string> args{MIP_SIM_PATH};
        args.insert(args.end(), bad.begin(), bad.end());
        auto c = Child::spawn(args);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->wait(std::chrono::seconds(3)), 2) << bad.back();
    }
}
