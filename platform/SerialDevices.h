// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial devices present, for choosing COM1 and COM2 without the shell.
//
// Listed in this order: the names in /dev/serial/by-id (stable across
// re-plugging; each stands for the tty it points to), then ttyUSB*, ttyACM*
// and the ttyS* that have a UART behind them.  A tty is listed once: under
// its by-id name when it has one.  The kernel makes a ttyS for every slot
// whether a UART is there or not; sysfs tells them apart (a port without
// hardware has no /sys/class/tty/ttySN/device, or "type" 0, PORT_UNKNOWN).
// Nothing is opened: everything comes from the directory entries, stat and
// sysfs.
//
// The roots are parameters so that the tests build a fake /dev and /sys in
// a temporary directory, where regular files may stand for device nodes.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korlin {

struct SerialRoots {
    std::filesystem::path dev = "/dev";
    std::filesystem::path sys = "/sys";
};

// Whom an access verdict is for.  groups are those the process runs with;
// memberOf those the group database lists for the user: after
// "adduser USER dialout" they differ until the user logs in again.
struct UserIdentity {
    uid_t uid = 0;
    std::vector<gid_t> groups;
    std::vector<gid_t> memberOf;
    // The user this process runs as.
    static UserIdentity current();
};

enum class DeviceAccess {
    Ok,         // may open it for reading and writing
    JoinGroup,  // the device's group may: the user is not in it
    LogInAgain, // the user is in the device's group from the next login on
    NoGroup,    // no group would allow it (its group is root or may not write)
};

// The verdict of the file permissions alone: owner, group and mode bits as
// the kernel applies them (owner class first, then group, then others; root
// may do anything).
DeviceAccess accessVerdict(uid_t owner, gid_t group, unsigned mode, const UserIdentity& who);

struct SerialDevice {
    std::string path;        // the name to use: the by-id link when there is one
    std::string kernelName;  // ttyUSB0
    std::string node;        // the device node itself (ROOT/ttyUSB0)
    std::string description; // from sysfs ("FTDI FT232R USB UART (USB 0403:6001, ftdi_sio, serial A1)"); may be empty
    uid_t uid = 0;
    gid_t gid = 0;
    unsigned mode = 0;       // permission bits
    std::string owner;       // user and group names (the number when the database has none)
    std::string group;
    DeviceAccess access = DeviceAccess::NoGroup;
};

// who null: the current user, and the verdict is that of access(2) (which
// also knows ACLs), with the permission bits saying which group would help.
std::vector<SerialDevice> listSerialDevices(const SerialRoots& roots = {}, const UserIdentity* who = nullptr);

// One path (a by-id link, a node, any file) described as the list would;
// nullopt when it does not exist.
std::optional<SerialDevice> describeSerialDevice(const std::filesystem::path& path, const SerialRoots& roots = {},
                                                 const UserIdentity* who = nullptr);

// "ok", "no access: join group dialout", "no access: in group dialout from the next login",
// "no access: no group may open it (a udev rule can give it to one)".
std::string accessText(const SerialDevice& d);
// The same for the windows.
std::string accessTextRu(const SerialDevice& d);

} // namespace korlin
