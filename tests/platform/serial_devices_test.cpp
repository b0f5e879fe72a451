// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialDevices.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korlin;
namespace fs = std::filesystem;
using korlin::testing::TempDir;

namespace {

// ---- the verdict from the permission bits ----------------------------------------

struct VerdictCase {
    // Text shown with a failing case.
    const char* what;
    // Owner, group and mode describe the device file as stat would report them. who is the user
    // being judged.
    uid_t owner;
    gid_t group;
    // Permission bits as in st_mode, written in octal such as 0660.
    unsigned mode;
    UserIdentity who;
    DeviceAccess expected;
};

// A non-root uid that owns the device only in the owner cases. 1000 is also the own group of each
// test user.
constexpr uid_t kUser = 1000;
// The group given to the devices in the group-based cases.
constexpr gid_t kDialout = 20;

TEST(SerialDeviceAccess, FollowsTheKernelsClassOrder)
{
    // The first group list is what the running session holds, and the second is what the user is
    // listed in. addedNotRelogged differs only there, and the LogInAgain verdict rests on that
    // difference.
    const UserIdentity stranger{kUser, {1000}, {1000}};
    const UserIdentity member{kUser, {1000, kDialout}, {1000, kDialout}};
    const UserIdentity addedNotRelogged{kUser, {1000}, {1000, kDialout}};
    const UserIdentity root{0, {0}, {0}};
    // Exactly one class of bits applies, chosen in order: the owner's if the uid matches, else the
    // group's if the session holds the group, else the others'. Read and write are both needed,
    // and root passes even 0000. With 0646 a member gets the group's read-only 4 and is refused,
    // though others have rw. JoinGroup is advised only when the group bits grant rw and the group
    // is not root.
    const VerdictCase cases[] = {
        {"root opens anything", 0, 0, 0000, root, DeviceAccess::Ok},
        {"owner with rw", kUser, 0, 0600, stranger, DeviceAccess::Ok},
        {"owner is judged by the owner bits only", kUser, kDialout, 0066, member, DeviceAccess::NoGroup},
        {"member of a rw group", 0, kDialout, 0660, member, DeviceAccess::Ok},
        {"member of a read-only group: others' bits do not apply", 0, kDialout, 0646, member, DeviceAccess::NoGroup},
        {"everyone may", 0, kDialout, 0666, stranger, DeviceAccess::Ok},
        {"others may only read", 0, kDialout, 0664, stranger, DeviceAccess::JoinGroup},
        {"the usual dialout device", 0, kDialout, 0660, stranger, DeviceAccess::JoinGroup},
        {"added to the group, session older", 0, kDialout, 0660, addedNotRelogged, DeviceAccess::LogInAgain},
        {"group may only read", 0, kDialout, 0640, stranger, DeviceAccess::NoGroup},
        {"group root is no advice", 0, 0, 0660, stranger, DeviceAccess::NoGroup},
        {"owner only", 0, kDialout, 0600, stranger, DeviceAccess::NoGroup},
        {"write without read is not enough", 0, kDialout, 0620, member, DeviceAccess::NoGroup},
    };
    for (const VerdictCase& c : cases)
        EXPECT_EQ(accessVerdict(c.owner, c.group, c.mode, c.who), c.expected) << c.what;
}

// ---- the list against a fake /dev and /sys -----------------------------------------

void touch(const fs::path& p, const std::string& text = {})
{
    // Parents are made first, so a file at any depth below the fake roots takes one call.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

void link(const fs::path& target, const fs::path& at)
{
    fs::create_directories(at.parent_path());
    // Targets stay relative and resolve from the link's own folder. For example, ../../ttyUSB0
    // placed in dev/serial/by-id lands on dev/ttyUSB0.
    fs::create_symlink(target, at);
}

// A machine with an FTDI adapter (by-id and ttyUSB0), an Arduino (by-id and
// ttyACM0), two more adapters without by-id names, a 16550A at ttyS0, a
// slot without a UART (ttyS1, type 0), a slot without a device (ttyS2), a
// UART that does not say its type (ttyS3), a by-id link whose device is gone
// and names that are no serial device.
struct FakeMachine {
    // tmp is declared before roots, and members are initialised in declaration order, so the
    // directory exists when roots is built from its path.
    TempDir tmp;
    SerialRoots roots{tmp.path / "dev", tmp.path / "sys"};

    FakeMachine()
    {
        const fs::path& dev = roots.dev;
        const fs::path& sys = roots.sys;
        // tty0, ttyUSBx and console are device files that must not be listed. ttyUSB2 and ttyUSB10
        // have no sysfs entry at all.
        for (const char* n : {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS3", "tty0",
                              "ttyUSBx", "console"})
            touch(dev / n);
        link("../../ttyUSB0", dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
        link("../../ttyACM0", dev / "serial/by-id/usb-Arduino__www.arduino.cc__0043_7523-if00");
        // Points at ttyUSB7, which is never made, so the link dangles.
        link("../../ttyUSB7", dev / "serial/by-id/usb-gone-if00-port0");

        // The USB device folder holds the ids, the names and the serial. Its interface folder
        // holds ttyUSB0 with a driver link, and class/tty/ttyUSB0/device leads into it. Following
        // these lets the description gather maker, product, ids, driver and serial.
        const fs::path ftdi = sys / "devices/pci0000:00/usb1/1-1";
        touch(ftdi / "idVendor", "0403\n");
        touch(ftdi / "idProduct", "6001\n");
        touch(ftdi / "manufacturer", "FTDI\n");
        touch(ftdi / "product", "FT232R USB UART\n");
        touch(ftdi / "serial", "A10K1234\n");
        fs::create_directories(ftdi / "1-1:1.0/ttyUSB0");
        fs::create_directories(sys / "bus/usb-serial/drivers/ftdi_sio");
        link("../../../../../../bus/usb-serial/drivers/ftdi_sio", ftdi / "1-1:1.0/ttyUSB0/driver");
        link("../../../devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", sys / "class/tty/ttyUSB0/device");

        // This device has only ids and a manufacturer, with no product, serial or driver, so its
        // description carries the maker and the ids alone.
        const fs::path arduino = sys / "devices/pci0000:00/usb1/1-2";
        touch(arduino / "idVendor", "2341\n");
        touch(arduino / "idProduct", "0043\n");
        touch(arduino / "manufacturer", "Arduino (www.arduino.cc)\n");
        fs::create_directories(arduino / "1-2:1.0");
        link("../../../devices/pci0000:00/usb1/1-2/1-2:1.0", sys / "class/tty/ttyACM0/device");

        fs::create_directories(sys / "devices/pnp0/00:05");
        // ttyS0 and ttyS1 share one platform device. Type 4 is expected to read as UART 16550A,
        // and type 0 means no UART, so ttyS1 must be left out.
        for (const auto& [name, type] : {std::pair{"ttyS0", "4"}, std::pair{"ttyS1", "0"}}) {
            link("../../../devices/pnp0/00:05", sys / "class/tty" / name / "device");
            touch(sys / "class/tty" / name / "type", std::string(type) + "\n");
        }
        touch(sys / "class/tty/ttyS0/port", "0x3F8\n");
        touch(sys / "class/tty/ttyS0/irq", "4\n");
        touch(sys / "class/tty/ttyS2/type", "4\n"); // a slot the kernel made, no device behind it
        // ttyS3 has a device link but no type file, so it is listed with an empty description.
        link("../../../devices/pnp0/00:05", sys / "class/tty/ttyS3/device");
    }
};

TEST(SerialDeviceList, ByIdFirstEachTtyOnceAndOnlyUartsAmongTtyS)
{
    FakeMachine m;
    // Root gets every verdict Ok, so only the paths and descriptions matter here.
    const UserIdentity root{0, {0}, {0}};
    const auto list = listSerialDevices(m.roots, &root);

    struct Row {
        fs::path path;
        const char* kernel;
        const char* description;
    };
    const fs::path& dev = m.roots.dev;
    // By-id links come first, sorted by name. Next come ttyUSB nodes not already reached through a
    // link, in numeric order (2 before 10), then the ttyS ports with UART evidence. ttyUSB0 and
    // ttyACM0 appear once, under their by-id names. ttyS1, ttyS2, the dangling link and the
    // non-serial names do not appear.
    const Row expected[] = {
        {dev / "serial/by-id/usb-Arduino__www.arduino.cc__0043_7523-if00", "ttyACM0",
         "Arduino (www.arduino.cc) (USB 2341:0043)"},
        {dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "ttyUSB0",
         "FTDI FT232R USB UART (USB 0403:6001, ftdi_sio, serial A10K1234)"},
        {dev / "ttyUSB2", "ttyUSB2", ""},
        {dev / "ttyUSB10", "ttyUSB10", ""},
        {dev / "ttyS0", "ttyS0", "UART 16550A, I/O 0x3F8, IRQ 4"},
        {dev / "ttyS3", "ttyS3", ""},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].path);
        EXPECT_EQ(list[i].path, expected[i].path.string());
        EXPECT_EQ(list[i].kernelName, expected[i].kernel);
        // For a by-id entry, node is the device the link resolves to. For the others it is the
        // path itself.
        EXPECT_EQ(list[i].node, (dev / expected[i].kernel).string());
        EXPECT_EQ(list[i].description, expected[i].description);
    }
}

TEST(SerialDeviceList, EmptyOrMissingRootsGiveNoDevices)
{
    TempDir tmp;
    // With neither root present the list is simply empty.
    EXPECT_TRUE(listSerialDevices({tmp.path / "dev", tmp.path / "sys"}).empty());
    fs::create_directories(tmp.path / "dev");
    touch(tmp.path / "dev/ttyS0"); // without sysfs nothing says a UART is there
    EXPECT_TRUE(listSerialDevices({tmp.path / "dev", tmp.path / "sys"}).empty());
}

// Owner, group and mode as stat gives them, and the verdict for users in and
// out of the device's group.
TEST(SerialDeviceList, OwnerGroupModeAndVerdictPerUser)
{
    FakeMachine m;
    // A group other than root's, so that joining it is advice worth giving;
    // only root may hand the files to any group.
    gid_t gid = ::getegid();
    // Only root may give a file to a group it is not in, so root picks 4321. Other users use their
    // own effective group, which must not be root for the join advice to be testable.
    if (::geteuid() == 0)
        gid = 4321;
    else if (gid == 0)
        GTEST_SKIP() << "needs a primary group other than root";
    const fs::path& dev = m.roots.dev;
    for (const auto& [name, mode] : {std::pair{"ttyUSB0", 0660}, std::pair{"ttyUSB2", 0666}, std::pair{"ttyS0", 0600}}) {
        // uid_t(-1) leaves the owner unchanged, so the files stay owned by the running user.
        ASSERT_EQ(::chown((dev / name).c_str(), uid_t(-1), gid), 0);
        ASSERT_EQ(::chmod((dev / name).c_str(), mode_t(mode)), 0);
    }
    // A uid that does not own the files, so the owner bits never decide and the group and other
    // bits are judged.
    const uid_t other = ::geteuid() + 1000; // not the files' owner
    // gid + 1 is a group of the user's own that the devices are not given to.
    const UserIdentity stranger{other, {gid + 1}, {gid + 1}};
    const UserIdentity member{other, {gid + 1, gid}, {gid + 1, gid}};
    const UserIdentity pending{other, {gid + 1}, {gid + 1, gid}};
    const group* g = ::getgrgid(gid);
    // Falls back to the number when the group database has no name for it, as the listing is
    // expected to.
    const std::string groupName = g ? g->gr_name : std::to_string(gid);
    const passwd* p = ::getpwuid(::geteuid());
    const std::string ownerName = p ? p->pw_name : std::to_string(::geteuid());

    struct Case {
        const char* kernel;
        const UserIdentity* who;
        std::string text;
    };
    // ttyUSB0 at 0660 needs the group, and ttyUSB2 at 0666 is open to everyone. ttyS0 at 0600 lets
    // only its owner in, so even a member is told that no group would help.
    const Case cases[] = {
        {"ttyUSB0", &stranger, "no access: join group " + groupName},
        {"ttyUSB0", &member, "ok"},
        {"ttyUSB0", &pending, "no access: in group " + groupName + " from the next login"},
        {"ttyUSB2", &stranger, "ok"},
        {"ttyS0", &member, "no access: no group may open it (a udev rule can give it to one)"},
    };
    for (const Case& c : cases) {
        const auto list = listSerialDevices(m.roots, c.who);
        const auto d = std::find_if(list.begin(), list.end(), [&](const SerialDevice& x) { return x.kernelName == c.kernel; });
        ASSERT_NE(d, list.end()) << c.kernel;
        SCOPED_TRACE(c.kernel);
        EXPECT_EQ(accessText(*d), c.text);
        EXPECT_EQ(d->gid, gid);
        EXPECT_EQ(d->group, groupName);
        EXPECT_EQ(d->uid, ::geteuid());
        EXPECT_EQ(d->owner, ownerName);
    }
    const auto list = listSerialDevices(m.roots, &stranger);
    // list[1] is the FTDI by-id link, second after the Arduino one. Its mode is that of the node
    // the link leads to, ttyUSB0's 0660.
    EXPECT_EQ(list[1].mode, 0660u) << list[1].path; // the by-id link shows its node's mode, not the link's
}

// One path described on its own: what the saved choice or a --set names.
TEST(SerialDeviceList, DescribesOnePathAsTheListDoes)
{
    FakeMachine m;
    const UserIdentity root{0, {0}, {0}};
    const fs::path byId = m.roots.dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
    // A by-id path resolves to its node and gets the same description it has in the list.
    const auto d = describeSerialDevice(byId, m.roots, &root);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kernelName, "ttyUSB0");
    EXPECT_EQ(d->node, (m.roots.dev / "ttyUSB0").string());
    EXPECT_EQ(d->description, "FTDI FT232R USB UART (USB 0403:6001, ftdi_sio, serial A10K1234)");
    // A dangling link and a node that does not exist both give no result.
    EXPECT_FALSE(describeSerialDevice(m.roots.dev / "serial/by-id/usb-gone-if00-port0", m.roots, &root));
    EXPECT_FALSE(describeSerialDevice(m.roots.dev / "ttyUSB9", m.roots, &root));
}

// Without an identity the verdict is the process's own; a device everyone
// may use is ok for anyone.
TEST(SerialDeviceList, TheCurrentUserByDefault)
{
    FakeMachine m;
    // Mode 0666 makes the verdict Ok for whichever user runs the test, so the default identity can
    // be checked without knowing who that is.
    ASSERT_EQ(::chmod((m.roots.dev / "ttyUSB2").c_str(), 0666), 0);
    const auto d = describeSerialDevice(m.roots.dev / "ttyUSB2", m.roots);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->access, DeviceAccess::Ok);
    const UserIdentity me = UserIdentity::current();
    EXPECT_EQ(me.uid, ::getuid());
    // The current identity's groups include the real primary gid.
    EXPECT_NE(std::find(me.groups.begin(), me.groups.end(), ::getgid()), me.groups.end());
}

} // namespace
