// SPDX-License-Identifier: GPL-3.0-or-later
// korlin-cli ports: the serial devices of a fake /dev and /sys, where COM1
// and COM2 come from, and the choice saved with --set-com1/--set-com2.
#include "CliFixture.h"
#include "ScopedEnv.h"

#include "PortChoice.h"
#include "SerialDevices.h"

#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using korlin::testing::ScopedEnv;

namespace korlin::cli::test {
namespace {

// Writes text to a file after making its parent folders; the default empty text leaves an empty
// file, which is enough for a node of the fake /dev because ports opens no port.
void put(const fs::path& p, const std::string& text = {})
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A relative target is resolved from the link's own folder, so "../../ttyUSB0" placed in
// dev/serial/by-id reaches dev/ttyUSB0.
void symlinkAt(const fs::path& target, const fs::path& at)
{
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
}

// A machine with an FTDI adapter (by-id name and ttyUSB0), a second adapter
// (ttyUSB1), a 16550A at ttyS0 and a ttyS1 slot without a UART, all owned by
// one group that is not root's; the user is in none of its groups.
class CliPorts : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        // Under root any group can be given, so the fixed 4321 is used; otherwise the files can
        // only go to the caller's own effective group, and the test is skipped when that is group
        // 0.
        gid = ::getegid();
        if (::geteuid() == 0)
            gid = 4321; // only root may give the files to any group
        else if (gid == 0)
            GTEST_SKIP() << "needs a primary group other than root";
        // ttyUSB1 at 0666 is open to everyone and is listed "ok"; the 0660 devices are listed "no
        // access: join group" because the user of runPorts is in no group that owns them.
        for (const auto& [name, mode] : {std::pair{"ttyUSB0", 0660}, std::pair{"ttyUSB1", 0666},
                                         std::pair{"ttyS0", 0660}, std::pair{"ttyS1", 0660}}) {
            put(devDir() / name);
            // An owner of uid_t(-1) leaves the owner as it is, so only the group changes.
            ASSERT_EQ(::chown((devDir() / name).c_str(), uid_t(-1), gid), 0);
            ASSERT_EQ(::chmod((devDir() / name).c_str(), mode_t(mode)), 0);
        }
        // The by-id link is what the listing shows in place of dev/ttyUSB0, in the first column
        // and in the COM lines.
        symlinkAt("../../ttyUSB0", byId());
        // These attributes come back as "FTDI FT232R USB UART (USB 0403:6001, serial A10K1234)";
        // the class/tty link ties ttyUSB0 to a folder under this USB device, while ttyUSB1 has no
        // such entry and is described as "-".
        const fs::path usb = sysDir() / "devices/usb1/1-1";
        put(usb / "idVendor", "0403\n");
        put(usb / "idProduct", "6001\n");
        put(usb / "manufacturer", "FTDI\n");
        put(usb / "product", "FT232R USB UART\n");
        put(usb / "serial", "A10K1234\n");
        fs::create_directories(usb / "1-1:1.0/ttyUSB0");
        symlinkAt("../../../devices/usb1/1-1/1-1:1.0/ttyUSB0", sysDir() / "class/tty/ttyUSB0/device");
        fs::create_directories(sysDir() / "devices/pnp0/00:05");
        // Both ttyS entries point at the same device folder and only their type files differ; the
        // listing shows ttyS0 (type 4) as "UART 16550A" and leaves ttyS1 (type 0) out.
        for (const auto& [name, type] : {std::pair{"ttyS0", "4"}, std::pair{"ttyS1", "0"}}) {
            symlinkAt("../../../devices/pnp0/00:05", sysDir() / "class/tty" / name / "device");
            put(sysDir() / "class/tty" / name / "type", std::string(type) + "\n");
        }
        // When the group or user has no database entry, the number is used instead, so that the
        // expected text matches what the listing prints.
        const group* g = ::getgrgid(gid);
        groupName = g ? g->gr_name : std::to_string(gid);
        const passwd* p = ::getpwuid(::geteuid());
        ownerName = p ? p->pw_name : std::to_string(::geteuid());
    }

    fs::path devDir() const { return dir / "dev"; }
    fs::path sysDir() const { return dir / "sys"; }
    fs::path byId() const { return devDir() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"; }
    // Builds the owner, group and mode column as the listing prints it, e.g. "name:group 0660".
    std::string owned(const char* mode) const { return ownerName + ":" + groupName + " " + mode; }

    // The settings folder is the temporary folder, so the saved choice is read from and written
    // there. The user gets a uid 1000 above the caller's and only group gid + 1, so it neither
    // owns the devices nor belongs to their group.
    RunResult runPorts(const std::vector<std::string>& args)
    {
        std::ostringstream out, err;
        CliEnv env(out, err, ports, idleClock);
        env.cwd = dir;
        env.settingsDir = dir;
        env.serialRoots = {devDir(), sysDir()};
        env.portsUser = UserIdentity{::geteuid() + 1000, {gid + 1}, {gid + 1}};
        RunResult r;
        r.rc = runCli(args, env);
        r.out = out.str();
        r.err = err.str();
        return r;
    }

    gid_t gid = 0;
    std::string groupName, ownerName;
    // KORLIN_COM1 and KORLIN_COM2 are cleared for each test, so the caller's environment cannot
    // change the COM lines that are expected.
    ScopedEnv com1{"KORLIN_COM1", nullptr};
    ScopedEnv com2{"KORLIN_COM2", nullptr};
};

// A device of the fake tree: no adapter timer, no saved latency or echo.
const std::string kPlainLine = "; latency 0 ms (default), echo auto (default)";

TEST_F(CliPorts, ListsTheDevicesAndWhereComOneAndTwoComeFrom)
{
    // COM1 is saved as the by-id link and COM2 as ttyUSB1; then KORLIN_COM2 points COM2 at ttyS0,
    // and the COM2 line also names the saved value that it hides.
    ASSERT_TRUE(savePortChoice(dir, {byId().string(), (devDir() / "ttyUSB1").string()}));
    ScopedEnv fromEnv("KORLIN_COM2", (devDir() / "ttyS0").c_str());
    const RunResult r = runPorts({"ports"});
    EXPECT_EQ(r.rc, ExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string saved = "saved in " + portChoicePath(dir).string();
    const std::string join = "no access: join group " + groupName;
    // Device lines have tab-separated columns for the path, the name, the description, the owner
    // and mode, and the access, plus a sixth column only when the device is COM1 or COM2.
    const std::vector<std::string> expected = {
        byId().string() + "\tttyUSB0\tFTDI FT232R USB UART (USB 0403:6001, serial A10K1234)\t" + owned("0660") + "\t" +
            join + "\tCOM1 (" + saved + ")",
        (devDir() / "ttyUSB1").string() + "\tttyUSB1\t-\t" + owned("0666") + "\tok",
        (devDir() / "ttyS0").string() + "\tttyS0\tUART 16550A\t" + owned("0660") + "\t" + join +
            "\tCOM2 (environment KORLIN_COM2)",
        "COM1 = " + byId().string() + " (" + saved + ")" + kPlainLine,
        "COM2 = " + (devDir() / "ttyS0").string() + " (environment KORLIN_COM2; without it the saved " +
            (devDir() / "ttyUSB1").string() + ")" + kPlainLine,
    };
    EXPECT_EQ(lines(r.out), expected) << r.out;
    EXPECT_TRUE(ports.opened.empty()) << "ports opens no port";
}

TEST_F(CliPorts, DefaultsAndPortsThatAreNotListed)
{
    // The saved COM1 is a device no longer there; COM2 is the default.
    ASSERT_TRUE(savePortChoice(dir, {(devDir() / "ttyUSB7").string(), ""}));
    const RunResult r = runPorts({"ports"});
    EXPECT_EQ(r.rc, ExitOk) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 5u) << r.out;
    // Four tabs mean five columns: no device is marked, since the saved ttyUSB7 is absent and the
    // default /dev/ttyS1 lies outside the fake tree.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::count(out[i].begin(), out[i].end(), '\t'), 4) << out[i] << ": no COM mark";
    EXPECT_EQ(out[3], "COM1 = " + (devDir() / "ttyUSB7").string() + " (saved in " + portChoicePath(dir).string() +
                          "), which does not exist" + kPlainLine);
    // rfind at position 0 tests that the line starts with this text; the rest of the line is not
    // checked.
    EXPECT_EQ(out[4].rfind("COM2 = /dev/ttyS1 (default)", 0), 0u) << out[4];
}

// A serial device server for COM2, with the latency and echo of each line:
// saved for the next start, and listed with where each value comes from.
TEST_F(CliPorts, NetworkPortsLatencyAndEchoAreSavedAndListed)
{
    const RunResult set = runPorts({"ports", "--set-com2", "rfc2217://10.0.5.17:950", "--latency1", "20", "--echo2",
                                    "on"});
    ASSERT_EQ(set.rc, ExitOk) << set.err;
    PortChoice expected{"", "rfc2217://10.0.5.17:950"};
    expected.latency1 = 20;
    expected.echo2 = "on";
    EXPECT_EQ(loadPortChoice(dir), expected);
    const auto out = lines(runPorts({"ports"}).out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_TRUE(out[out.size() - 2].ends_with("; latency 20 ms (saved), echo auto (default)")) << out[out.size() - 2];
    EXPECT_EQ(out.back(), "COM2 = rfc2217://10.0.5.17:950 (saved in " + portChoicePath(dir).string() +
                              "), a serial device server; latency 50 ms (network), echo on (saved)");
    // A tcp address without a port and an echo value of "maybe" are both usage errors.
    const RunResult bad = runPorts({"ports", "--set-com1", "tcp://10.0.5.17"});
    EXPECT_EQ(bad.rc, ExitUsage);
    EXPECT_NE(bad.err.find("not tcp://HOST:PORT"), std::string::npos) << bad.err;
    EXPECT_EQ(runPorts({"ports", "--echo1", "maybe"}).rc, ExitUsage);
}

TEST_F(CliPorts, AGarbledSavedFileIsToldAndTheDefaultsApply)
{
    // A relative path in the saved file is reported on the error stream with its line number; the
    // exit status stays ExitOk, and COM1 falls back to its default.
    put(portChoicePath(dir), "COM1=ttyUSB0\n");
    const RunResult r = runPorts({"ports"});
    EXPECT_EQ(r.rc, ExitOk);
    EXPECT_NE(r.err.find(portChoicePath(dir).string() + ": line 1: not an absolute path"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("COM1 = /dev/ttyS0 (default)"), std::string::npos) << r.out;
}

TEST_F(CliPorts, SetSavesTheChoiceForTheNextStart)
{
    // The COM2 saved here must survive a call that sets only COM1.
    ASSERT_TRUE(savePortChoice(dir, {"", (devDir() / "ttyS0").string()}));
    // A relative path is taken from the working directory and saved whole.
    const RunResult r = runPorts({"ports", "--set-com1", "dev/serial/by-id/" + byId().filename().string()});
    EXPECT_EQ(r.rc, ExitOk) << r.err;
    // The relative path is resolved against env.cwd (the temporary folder), and the absolute by-id
    // path is what gets saved.
    EXPECT_EQ(loadPortChoice(dir), (PortChoice{byId().string(), (devDir() / "ttyS0").string()}));
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    EXPECT_EQ(out[0], "COM1 = " + byId().string() + " saved in " + portChoicePath(dir).string() +
                          "; Korlin uses it from its next start");
    // A device the user cannot access is still saved, followed by a note telling which group to
    // join.
    EXPECT_EQ(out[1], "note: " + byId().string() + ": no access: join group " + groupName);

    // With KORLIN_COM2 set, saving still goes ahead and a note says the variable wins; one device
    // may be saved for both COM lines.
    ScopedEnv fromEnv("KORLIN_COM2", "/dev/ttyUSB5");
    const RunResult both = runPorts({"ports", "--set-com1=" + (devDir() / "ttyUSB1").string(), "--set-com2",
                                     (devDir() / "ttyUSB1").string()});
    EXPECT_EQ(both.rc, ExitOk) << both.err;
    EXPECT_EQ(loadPortChoice(dir), (PortChoice{(devDir() / "ttyUSB1").string(), (devDir() / "ttyUSB1").string()}));
    EXPECT_NE(both.out.find("note: KORLIN_COM2 is set (/dev/ttyUSB5) and wins over the saved choice"),
              std::string::npos)
        << both.out;
    EXPECT_TRUE(ports.opened.empty());
}

// Each refused call exits with ExitUsage and its exact message, and leaves the saved file byte for
// byte as it was; in the second case the valid --set-com1 is not saved either, because --set-com2
// fails in the same call.
TEST_F(CliPorts, SetRefusesWhatIsNoDeviceAndKeepsTheFile)
{
    ASSERT_TRUE(savePortChoice(dir, {(devDir() / "ttyUSB1").string(), ""}));
    const std::string before = readText(portChoicePath(dir));
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"ports", "--set-com2", (devDir() / "ttyUSB9").string()},
         "korlin-cli: " + (devDir() / "ttyUSB9").string() + " does not exist\n"},
        {{"ports", "--set-com1", (devDir() / "ttyUSB0").string(), "--set-com2", devDir().string()},
         "korlin-cli: " + devDir().string() + " is a directory\n"},
        {{"ports", "--set-com1"}, "korlin-cli: --set-com1 needs a value (see --help)\n"},
        {{"ports", "extra"}, "korlin-cli: ports: unexpected argument 'extra' (see --help)\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = runPorts(c.args);
        EXPECT_EQ(r.rc, ExitUsage) << c.args.back();
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(readText(portChoicePath(dir)), before) << c.args.back();
    }
}

} // namespace
} // namespace korlin::cli::test
