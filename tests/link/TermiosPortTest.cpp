// SPDX-License-Identifier: GPL-3.0-or-later
// The real port over a pseudo-terminal: the test holds the master side, the
// port opens the slave device file.  Few cases, generous tolerances: the
// machine may be loaded, and the suite also runs under sanitizers.
#include "PortChoice.h"
#include "PtyPair.h"
#include "ScopedEnv.h"
#include "LinePorts.h"
#include "TermiosPort.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using korlin::testing::ScopedEnv;

namespace korlin {
namespace {

using namespace std::chrono_literals;

struct Pty : korlin::testing::PtyPair {
    void send(std::initializer_list<uint8_t> bytes) const
    {
        std::vector<uint8_t> v(bytes);
        ASSERT_EQ(::write(master, v.data(), v.size()), ssize_t(v.size()));
    }
};

double elapsedMs(int64_t fromUs) { return double(TermiosPort::steadyNowUs() - fromUs) / 1000.0; }

struct LinkTermiosPort : ::testing::Test {
    void SetUp() override { ASSERT_FALSE(pty.path.empty()); }
    Pty pty;
};

// A port the user may not open: the text names the device's owner, group and
// mode, and says what to do.
TEST(LinkTermiosPortAccess, TheReasonNamesTheDevicesOwnerAndWhatToDo)
{
    const std::string label = "COM1 (/dev/ttyUSB0)";
    const std::string group = permissionText(label, "root", "dialout", 0660, "ivan");
    EXPECT_EQ(group, "Нет доступа к порту COM1 (/dev/ttyUSB0): устройство принадлежит root:dialout с правами 0660. "
                     "Добавьте пользователя в группу dialout (sudo adduser ivan dialout) и войдите в систему заново.");
    const std::string plugdev = permissionText(label, "root", "plugdev", 0660, "ivan");
    EXPECT_NE(plugdev.find("sudo adduser ivan plugdev"), std::string::npos);
    const std::string closed = permissionText(label, "root", "root", 0600, "ivan");
    EXPECT_NE(closed.find("root:root с правами 0600"), std::string::npos);
    EXPECT_NE(closed.find("udev"), std::string::npos);
    EXPECT_EQ(closed.find("adduser"), std::string::npos);
    for (const std::string& t : {group, plugdev, closed, permissionText(label, "", "", 0, "")})
        EXPECT_EQ(t.rfind(kNoAccessPrefix, 0), 0u) << t;
}

TEST_F(LinkTermiosPort, SilentOneByteReadEndsAfterAbout20ms)
{
    TermiosPort port(pty.path);
    ASSERT_TRUE(port.isOpen()) << port.openError();
    port.setTimeouts({17, 10, 10, 0, 10});
    std::array<uint8_t, 1> buf{0x55};
    const int64_t t0 = TermiosPort::steadyNowUs();
    ASSERT_TRUE(port.startRead(buf.data(), 1));
    uint32_t n = 9;
    EXPECT_TRUE(port.result(n, true));
    const double ms = elapsedMs(t0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buf[0], 0x55);
    EXPECT_GE(ms, 19.0);
    EXPECT_LT(ms, 250.0);
}

// The non-waiting check tells the truth at the moment it is made, also for a
// read whose time ran out while nobody asked (the poll's pause).
TEST_F(LinkTermiosPort, TheCheckSeesAReadThatRanOutDuringAPause)
{
    TermiosPort port(pty.path);
    ASSERT_TRUE(port.isOpen()) << port.openError();
    port.setTimeouts({0, 0, 60, 0, 0});
    std::array<uint8_t, 4> buf{};
    ASSERT_TRUE(port.startRead(buf.data(), buf.size()));
    uint32_t n = 9;
    EXPECT_FALSE(port.result(n, false)); // at once: still running
    pty.send({7, 8});
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(port.result(n, false));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buf[1], 8);
}

TEST_F(LinkTermiosPort, ReadEndsAtTheFirstGapLongerThanTheInterval)
{
    TermiosPort port(pty.path);
    ASSERT_TRUE(port.isOpen()) << port.openError();
    port.setTimeouts({150, 0, 0, 0, 0});
    std::array<uint8_t, 10> buf{};
    ASSERT_TRUE(port.startRead(buf.data(), buf.size()));
    std::thread talker([&] {
        std::this_thread::sleep_for(30ms);
        pty.send({1});
        std::this_thread::sleep_for(30ms);
        pty.send({2});
        std::this_thread::sleep_for(30ms);
        pty.send({3});
        std::this_thread::sleep_for(600ms); // far past the interval
        pty.send({4});
    });
    uint32_t n = 0;
    const int64_t t0 = TermiosPort::steadyNowUs();
    EXPECT_FALSE(port.result(n, false));
    EXPECT_TRUE(port.result(n, true));
    // The interval runs from the third byte (about 90 ms), not from the start
    // of the read: completion near 240 ms, well before the fourth byte.
    const double took = elapsedMs(t0);
    EXPECT_GE(took, 230.0);
    EXPECT_LT(took, 600.0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(buf[3], 0);
    talker.join();
    // The fourth byte stayed in the queue for the next read.
    port.setTimeouts({0, 0, 100, 0, 0});
    std::array<uint8_t, 2> next{};
    ASSERT_TRUE(port.startRead(next.data(), 2));
    EXPECT_TRUE(port.result(n, true));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(next[0], 4);
}

// The port asks the line to mark bytes with a parity error, and so to double
// a good \377; a pseudo-terminal has no parity: what is sent is what is read.
TEST_F(LinkTermiosPort, EveryByteComesThroughAsSentAndNoneIsFlagged)
{
    TermiosPort port(pty.path);
    ASSERT_TRUE(port.isOpen()) << port.openError();
    port.setTimeouts({50, 0, 0, 0, 0});
    std::array<uint8_t, 8> buf{};
    ASSERT_TRUE(port.startRead(buf.data(), buf.size()));
    pty.send({1, 0xFF, 0, 0x41, 0xFF, 0xFF, 2});
    uint32_t n = 0;
    EXPECT_TRUE(port.result(n, true));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + n),
              (std::vector<uint8_t>{1, 0xFF, 0, 0x41, 0xFF, 0xFF, 2}));
    EXPECT_TRUE(port.lineErrors().empty());
    EXPECT_EQ(port.lineErrorCount(), 0u);
}

TEST_F(LinkTermiosPort, WriteGoesOutAndCharacterWaitSeesTheAnswer)
{
    TermiosPort port(pty.path);
    ASSERT_TRUE(port.isOpen()) << port.openError();
    port.setTimeouts({17, 2, 10, 5, 10});
    const uint8_t req[2] = {0xC5, 0x01};
    ASSERT_TRUE(port.startWrite(req, 2));
    uint32_t n = 0;
    EXPECT_TRUE(port.result(n, true));
    EXPECT_EQ(n, 2u);
    std::array<uint8_t, 2> got{};
    ASSERT_EQ(::read(pty.master, got.data(), 2), 2);
    EXPECT_EQ(got[0], 0xC5);
    EXPECT_EQ(got[1], 0x01);

    port.setCommMask(EvRxChar);
    EXPECT_FALSE(port.waitCharReceived(30)); // nothing yet
    std::thread answer([&] {
        std::this_thread::sleep_for(40ms);
        pty.send({0x81});
    });
    EXPECT_TRUE(port.waitCharReceived(2000));
    answer.join();
    // The queue still holds the byte; a purge drops it.
    port.purge(PurgeRx);
    std::array<uint8_t, 1> buf{};
    ASSERT_TRUE(port.startRead(buf.data(), 1));
    EXPECT_TRUE(port.result(n, true));
    EXPECT_EQ(n, 0u);
}

TEST_F(LinkTermiosPort, OpenIsExclusive)
{
    TermiosPort first(pty.path, "COM1");
    ASSERT_TRUE(first.isOpen()) << first.openError();
    TermiosPort second(pty.path, "COM1");
    EXPECT_FALSE(second.isOpen());
    EXPECT_NE(second.openError().find(pty.path), std::string::npos) << second.openError();
    EXPECT_NE(second.openError().find("занят"), std::string::npos) << second.openError();
    EXPECT_FALSE(second.startRead(nullptr, 0));
    first.close();
    TermiosPort third(pty.path);
    EXPECT_TRUE(third.isOpen()) << third.openError();
}

// The exclusive mode goes with the port: a pseudo-terminal keeps it past our
// close otherwise, and every later open but root's is refused.
TEST_F(LinkTermiosPort, ClosingTakesTheExclusiveModeOff)
{
    auto excl = [&] {
        const int fd = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int on = -1;
        EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &on), 0);
        ::close(fd);
        return on;
    };
    {
        TermiosPort port(pty.path);
        ASSERT_TRUE(port.isOpen()) << port.openError();
        EXPECT_EQ(excl(), 1);
    }
    EXPECT_EQ(excl(), 0);
}

// Another program holds the port: the reason names it and its process id.
TEST_F(LinkTermiosPort, ABusyPortNamesWhoHoldsIt)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
        ::flock(fd, LOCK_EX);
        ::execlp("sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until the child holds the lock.
    std::string why;
    for (int i = 0; i < 200; ++i) {
        TermiosPort port(pty.path, "COM1");
        why = port.openError();
        if (!port.isOpen())
            break;
        port.close();
        std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_NE(why.find(std::string(kBusyText) + ": sleep (pid " + std::to_string(child) + ")"), std::string::npos)
        << why;
}

TEST(LinkTermiosPortOpen, MissingDeviceOrPlainFileFailsWithItsPath)
{
    TermiosPort missing("/dev/korlin-no-such-port");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_NE(missing.openError().find("/dev/korlin-no-such-port"), std::string::npos) << missing.openError();
    EXPECT_EQ(missing.openError().find('\n'), std::string::npos);

    const auto file = std::filesystem::temp_directory_path() / "korlin-link-not-a-tty";
    std::ofstream(file) << "x";
    TermiosPort plain(file.string());
    EXPECT_FALSE(plain.isOpen());
    EXPECT_NE(plain.openError().find(file.string()), std::string::npos) << plain.openError();
    std::filesystem::remove(file);
}

// An empty settings folder of its own, so that no saved choice of the
// machine's user gets in.
struct EmptyWindir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("korlin-link-windir-" + std::to_string(::getpid()));
    EmptyWindir() { std::filesystem::create_directories(path); }
    ~EmptyWindir() { std::filesystem::remove_all(path); }
    ScopedEnv env{"KORLIN_WINDIR", path.c_str()};
};

TEST(LinkTermiosPortOpen, ComNamesComeFromTheEnvironmentAndLinksAreValid)
{
    EmptyWindir windir;
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    const auto link = std::filesystem::temp_directory_path() / "korlin-link-by-id";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.path, link);
    setenv("KORLIN_COM2", link.c_str(), 1);
    unsetenv("KORLIN_COM1");
    EXPECT_EQ(LinePortOpener::devicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(LinePortOpener::devicePath("COM2"), link.string());
    EXPECT_EQ(LinePortOpener::devicePath("/dev/ttyUSB3"), "/dev/ttyUSB3");
    LinePortOpener opener;
    auto port = opener.open("COM2");
    EXPECT_TRUE(port->isOpen()) << port->openError();
    port.reset();
    unsetenv("KORLIN_COM2");
    std::filesystem::remove(link);
}

// The choice saved beside S9327.ini names the port when the environment does
// not; the environment still wins over it.
TEST(LinkTermiosPortOpen, ComNamesComeFromTheSavedChoiceUnlessTheEnvironmentSetsThem)
{
    EmptyWindir windir;
    ScopedEnv com1("KORLIN_COM1", nullptr), com2("KORLIN_COM2", "");
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    ASSERT_TRUE(savePortChoice(windir.path, {"/dev/korlin-no-such-port", pty.path}));
    EXPECT_EQ(LinePortOpener::devicePath("COM1"), "/dev/korlin-no-such-port");
    EXPECT_EQ(LinePortOpener::devicePath("COM2"), pty.path);
    LinePortOpener opener;
    auto port = opener.open("COM2");
    EXPECT_TRUE(port->isOpen()) << port->openError();
    port.reset();

    ScopedEnv override1("KORLIN_COM1", pty.path.c_str());
    EXPECT_EQ(LinePortOpener::devicePath("COM1"), pty.path);
    // A saved file that cannot be used leaves the defaults.
    std::ofstream(portChoicePath(windir.path), std::ios::trunc) << "COM2=ttyUSB0\n";
    EXPECT_EQ(LinePortOpener::devicePath("COM2"), "/dev/ttyS1");
}

} // namespace
} // namespace korlin

namespace korlin {
namespace {

// Waits up to a second for the port to see that its device went away.
bool becomesLost(const TermiosPort& port)
{
    for (int i = 0; i < 200 && !port.lost(); ++i)
        std::this_thread::sleep_for(5ms);
    return port.lost();
}

// The far end of the pseudo-terminal closes in the middle of a read: the
// port is lost at once, the read ends with what it had, every start fails,
// and the log gets one line naming the device.
TEST(LinkTermiosPortLost, AHangUpEndsTheReadAndFailsEveryStart)
{
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    TermiosPort port(pty.path, "COM1");
    ASSERT_TRUE(port.isOpen()) << port.openError();
    std::vector<std::string> events;
    port.setEventLog([&](const std::string& e) { events.push_back(e); });
    port.setTimeouts({0, 0, 0, 0, 0}); // a read that waits for its bytes for ever
    std::array<uint8_t, 8> buf{};
    ASSERT_TRUE(port.startRead(buf.data(), buf.size()));
    pty.send({0x81, 0x82});
    std::this_thread::sleep_for(50ms);
    ::close(pty.master);
    pty.master = -1;
    uint32_t n = 0;
    const int64_t t0 = TermiosPort::steadyNowUs();
    EXPECT_TRUE(port.result(n, true)); // ends, does not wait for ever
    EXPECT_LT(elapsedMs(t0), 1000.0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buf[1], 0x82);
    ASSERT_TRUE(becomesLost(port));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.openError().rfind("Порт COM1 (" + pty.path + ") потерян: ", 0), 0u) << port.openError();
    const uint8_t frame[2] = {0xC5, 0x02};
    EXPECT_FALSE(port.startWrite(frame, 2));
    EXPECT_FALSE(port.startRead(buf.data(), 1));
    EXPECT_FALSE(port.reopen()); // the device is not back
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], port.openError());
}

// The device path comes back (a /dev/serial/by-id link to a new device): the
// next exchange opens it again with the line settings last set.
TEST(LinkTermiosPortLost, TheSamePathBackIsOpenedAgainWithItsSettings)
{
    const auto link = std::filesystem::temp_directory_path() / ("korlin-lost-" + std::to_string(::getpid()));
    std::filesystem::remove(link);
    auto first = std::make_unique<Pty>();
    std::filesystem::create_symlink(first->path, link);
    TermiosPort port(link.string());
    ASSERT_TRUE(port.isOpen()) << port.openError();
    std::vector<std::string> events;
    port.setEventLog([&](const std::string& e) { events.push_back(e); });
    LineSettings fast; // a pseudo-terminal keeps the speed (not the parity)
    fast.baudRate = 19200;
    port.setLineSettings(fast);
    port.setTimeouts({0, 10, 10, 5, 10});
    first.reset(); // unplugged
    std::filesystem::remove(link);
    port.purge(PurgeBoth); // the next exchange finds the device file gone
    EXPECT_TRUE(port.lost());
    EXPECT_NE(port.openError().find("удалён"), std::string::npos) << port.openError();

    Pty second; // plugged in again, under the same name
    ASSERT_FALSE(second.path.empty());
    std::filesystem::create_symlink(second.path, link);
    port.purge(PurgeBoth);
    ASSERT_TRUE(port.isOpen()) << port.openError();
    EXPECT_FALSE(port.lost());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "Порт " + link.string() + " снова открыт.");
    termios tio{};
    ASSERT_EQ(tcgetattr(second.slave, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200)) << "the line settings again";
    const uint8_t frame[2] = {0xC5, 0x02};
    ASSERT_TRUE(port.startWrite(frame, 2));
    uint32_t n = 0;
    EXPECT_TRUE(port.result(n, true));
    std::array<uint8_t, 2> got{};
    ASSERT_EQ(::read(second.master, got.data(), 2), 2);
    EXPECT_EQ(got[1], 0x02);
    std::filesystem::remove(link);
}

} // namespace
} // namespace korlin
