// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialDevices.h"

#include "FileIo.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korlin {

namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<gid_t>& v, gid_t g) { return std::find(v.begin(), v.end(), g) != v.end(); }

// A sysfs attribute, trimmed; empty when missing.
std::string attribute(const fs::path& p)
{
    // An attribute that is missing or cannot be read gives the empty string, the same as an empty
    // attribute, so callers only test empty().
    const BoundedRead r = readFileHead(p, 256);
    if (!r.ok())
        return {};
    std::string s = r.bytes;
    // Both ends are trimmed: "  16550A\n" keeps "16550A". All-blank text ends up empty through the
    // two npos branches.
    const auto last = s.find_last_not_of(" \t\r\n");
    s.erase(last == std::string::npos ? 0 : last + 1);
    const auto first = s.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : s.substr(first);
}

// True when p is root or lies below it, compared by whole components: with root /sys,
// /sys/devices/x is inside but /sysfs is not.
bool inside(const fs::path& p, const fs::path& root)
{
    const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end();
}

// Names of the UART types of linux/serial.h.
std::string uartName(int type)
{
    // Index 0 is empty, so type 0 falls to the numbered form: 4 gives "UART 16550A", while 0 and
    // 20 give "UART (type 0)" and "UART (type 20)".
    static constexpr std::array<const char*, 14> kNames = {
        "", "8250", "16450", "16550", "16550A", "Cirrus", "16650", "16650V2", "16750", "Startech", "16C950",
        "16654", "16850", "RSA"};
    if (type > 0 && type < int(kNames.size()))
        return std::string("UART ") + kNames[size_t(type)];
    return "UART (type " + std::to_string(type) + ")";
}

// What sysfs says about a tty: the USB device it belongs to (found by going
// up from the tty's device to the directory with idVendor: one level for
// ttyUSB, none for ttyACM's interface), or the UART of a ttyS.
std::string describe(const std::string& kernel, const SerialRoots& roots)
{
    const fs::path base = roots.sys / "class" / "tty" / kernel;
    std::error_code ec, rootEc;
    // Both sides are resolved so that the inside() comparison below still matches when the sys
    // root itself goes through symlinks. If either cannot be resolved, there is no description.
    const fs::path sysRoot = fs::weakly_canonical(roots.sys, rootEc);
    const fs::path dev = fs::canonical(base / "device", ec);
    if (ec || rootEc)
        return {};
    const std::string driver = fs::read_symlink(base / "device" / "driver", ec).filename().string();
    fs::path usb;
    fs::path up = dev;
    // Checks the device directory and at most two parents, stopping at the sys root so the search
    // never leaves it. The first directory with idVendor is taken as the USB device.
    for (int level = 0; level < 3 && inside(up, sysRoot) && up != sysRoot; ++level, up = up.parent_path())
        if (fs::exists(up / "idVendor", ec)) {
            usb = up;
            break;
        }
    if (!usb.empty()) {
        const std::string maker = attribute(usb / "manufacturer"), product = attribute(usb / "product");
        std::string text = maker;
        // Maker "X" with product "X Serial" gives the product alone, and with product "Serial"
        // gives "X Serial". An empty product leaves the maker alone.
        if (!product.empty())
            text = maker.empty() || product.rfind(maker, 0) == 0 ? product : maker + " " + product;
        std::string ids = "USB " + attribute(usb / "idVendor") + ":" + attribute(usb / "idProduct");
        if (!driver.empty())
            ids += ", " + driver;
        if (const std::string serial = attribute(usb / "serial"); !serial.empty())
            ids += ", serial " + serial;
        return text.empty() ? ids : text + " (" + ids + ")";
    }
    // Only a ttyS that reports a type is described as a UART. A port of 0x0 and an IRQ of 0 are
    // left out, so type 4 with both zero gives just "UART 16550A"; otherwise the driver name alone
    // is returned, possibly empty.
    if (const std::string type = attribute(base / "type"); !type.empty() && kernel.rfind("ttyS", 0) == 0) {
        std::string text = uartName(std::atoi(type.c_str()));
        if (const std::string port = attribute(base / "port"); !port.empty() && port != "0x0")
            text += ", I/O " + port;
        if (const std::string irq = attribute(base / "irq"); !irq.empty() && irq != "0")
            text += ", IRQ " + irq;
        return text;
    }
    return driver;
}

// A ttyS with a UART behind it (see the header).
bool hasUart(const std::string& kernel, const SerialRoots& roots)
{
    // A missing device entry means no hardware. A type that cannot be read counts as present, and
    // a non-numeric one parses as 0 and so counts as absent.
    const fs::path base = roots.sys / "class" / "tty" / kernel;
    std::error_code ec;
    if (!fs::exists(base / "device", ec))
        return false;
    const std::string type = attribute(base / "type");
    return type.empty() || std::atoi(type.c_str()) != 0;
}

std::string userName(uid_t uid)
{
    // getpwuid may point at shared storage, so the name is copied at once. Without a database
    // entry, the uid number is shown instead.
    const passwd* p = ::getpwuid(uid);
    return p ? std::string(p->pw_name) : std::to_string(uid);
}

std::string groupName(gid_t gid)
{
    const group* g = ::getgrgid(gid);
    return g ? std::string(g->gr_name) : std::to_string(gid);
}

// ttyUSB3 -> {1, 3}: the order of the families, then the number.
std::optional<std::pair<int, long>> ttyRank(const std::string& name)
{
    // The family's index is the first rank, so ttyUSB is 0 and ttyS is 2. The number is then
    // compared as a number, so ttyS2 sorts before ttyS10.
    static constexpr std::array<const char*, 3> kFamilies = {"ttyUSB", "ttyACM", "ttyS"};
    for (size_t i = 0; i < kFamilies.size(); ++i) {
        const std::string_view prefix = kFamilies[i];
        // One to six digits must follow the prefix: "ttyS" alone or "ttyS1a" gives nullopt. Six
        // digits always fit in a long for stol.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.size() - prefix.size() <= 6 &&
            std::all_of(name.begin() + long(prefix.size()), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::pair{int(i), std::stol(name.substr(prefix.size()))};
    }
    return std::nullopt;
}

std::optional<SerialDevice> describeAs(const fs::path& path, const fs::path& node, const SerialRoots& roots,
                                       const UserIdentity* who)
{
    struct stat st{};
    // stat follows a by-id link, so owner and mode are the node's. A missing path or a dangling
    // link gives nullopt.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    SerialDevice d;
    d.path = path.string();
    d.node = node.string();
    d.kernelName = node.filename().string();
    d.description = describe(d.kernelName, roots);
    d.uid = st.st_uid;
    d.gid = st.st_gid;
    // Keeps the permission bits together with setuid, setgid and sticky, dropping the file type.
    d.mode = unsigned(st.st_mode & 07777);
    d.owner = userName(st.st_uid);
    d.group = groupName(st.st_gid);
    if (who) {
        // A given identity gets the verdict of the bits alone; the kernel is not asked.
        d.access = accessVerdict(d.uid, d.gid, d.mode, *who);
    } else {
        // access(2) has the last word (ACLs, a read-only mount); the bits say
        // which group would help when it refuses.
        const DeviceAccess bits = accessVerdict(d.uid, d.gid, d.mode, UserIdentity::current());
        // access(2) checks the real uid and groups. When the bits allow access but it still
        // refuses, no group change would help, so the verdict is NoGroup.
        if (::access(path.c_str(), R_OK | W_OK) == 0)
            d.access = DeviceAccess::Ok;
        else
            d.access = bits == DeviceAccess::Ok ? DeviceAccess::NoGroup : bits;
    }
    return d;
}

// Where a by-id link points: the node, resolved from the link's folder.
fs::path linkTarget(const fs::path& link)
{
    std::error_code ec;
    const fs::path t = fs::read_symlink(link, ec);
    if (ec)
        return link;
    // A relative target is resolved from the link's folder: "../../ttyUSB0" in ROOT/serial/by-id
    // becomes ROOT/ttyUSB0. A path that is not a link stays as given, so node then equals path.
    return (t.is_absolute() ? t : link.parent_path() / t).lexically_normal();
}

} // namespace

UserIdentity UserIdentity::current()
{
    UserIdentity u;
    u.uid = ::getuid();
    // groups holds the real gid, then the supplementary groups. getgroups with 0 only returns
    // their count, and the second call may return fewer.
    u.groups.push_back(::getgid());
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> more(static_cast<size_t>(n));
        const int got = ::getgroups(n, more.data());
        if (got > 0)
            u.groups.insert(u.groups.end(), more.begin(), more.begin() + got);
    }
    if (const passwd* p = ::getpwuid(u.uid)) {
        const std::string name = p->pw_name;
        // getgrouplist fails when the buffer is too small. Each retry takes the larger of the
        // count it reports and double the size (64, then at least 128), for four tries at most.
        int count = 64;
        for (int tries = 0; tries < 4; ++tries) {
            std::vector<gid_t> list(static_cast<size_t>(count));
            int want = count;
            if (::getgrouplist(name.c_str(), p->pw_gid, list.data(), &want) >= 0) {
                list.resize(size_t(want));
                u.memberOf = std::move(list);
                break;
            }
            count = std::max(want, count * 2);
        }
    }
    // Without a database entry, or after four failed tries, memberOf copies groups, so the verdict
    // can never become LogInAgain.
    if (u.memberOf.empty())
        u.memberOf = u.groups;
    return u;
}

DeviceAccess accessVerdict(uid_t owner, gid_t group, unsigned mode, const UserIdentity& who)
{
    // Tests both the read (4) and write (2) bits of the class at shift: mode 0660 passes for
    // shifts 6 and 3 and fails for 0.
    auto readWrite = [mode](int shift) { return ((mode >> shift) & 06) == 06; };
    if (who.uid == 0)
        return DeviceAccess::Ok;
    // The kernel looks at one class only: the owner's bits for the owner, the
    // group's for a member, the others' for everyone else.
    if (who.uid == owner)
        return readWrite(6) ? DeviceAccess::Ok : DeviceAccess::NoGroup;
    if (contains(who.groups, group))
        return readWrite(3) ? DeviceAccess::Ok : DeviceAccess::NoGroup;
    if (readWrite(0))
        return DeviceAccess::Ok;
    // Neither group 0 nor a group whose bits lack read and write is suggested. With mode 0660 and
    // group 20, a non-member gets LogInAgain if memberOf holds 20, else JoinGroup.
    if (!readWrite(3) || group == 0)
        return DeviceAccess::NoGroup;
    return contains(who.memberOf, group) ? DeviceAccess::LogInAgain : DeviceAccess::JoinGroup;
}

std::optional<SerialDevice> describeSerialDevice(const fs::path& path, const SerialRoots& roots,
                                                 const UserIdentity* who)
{
    // path is kept as given; only one link level is followed to find the node.
    return describeAs(path, linkTarget(path), roots, who);
}

std::vector<SerialDevice> listSerialDevices(const SerialRoots& roots, const UserIdentity* who)
{
    std::vector<SerialDevice> list;
    std::set<std::string> seen; // kernel names already listed
    std::error_code ec;

    std::vector<fs::path> byId;
    // A missing by-id folder sets ec, and nothing is listed from it. The entries are sorted
    // because directory order is unspecified.
    for (fs::directory_iterator it(roots.dev / "serial" / "by-id", ec), end; !ec && it != end; it.increment(ec))
        byId.push_back(it->path());
    std::sort(byId.begin(), byId.end());
    for (const fs::path& link : byId) {
        const fs::path node = linkTarget(link);
        // When several links point to the same tty, the first in sorted order is listed and the
        // others are skipped.
        if (seen.count(node.filename().string()))
            continue;
        if (auto d = describeAs(link, node, roots, who)) {
            seen.insert(d->kernelName);
            list.push_back(std::move(*d));
        }
    }

    std::vector<std::pair<std::pair<int, long>, std::string>> ttys;
    ec.clear();
    for (fs::directory_iterator it(roots.dev, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (const auto rank = ttyRank(name))
            ttys.emplace_back(*rank, name);
    }
    std::sort(ttys.begin(), ttys.end());
    for (const auto& [rank, name] : ttys) {
        // Skips ttys already listed under a by-id name, and ttyS slots without a UART.
        if (seen.count(name) || (name.rfind("ttyS", 0) == 0 && !hasUart(name, roots)))
            continue;
        if (auto d = describeAs(roots.dev / name, roots.dev / name, roots, who)) {
            seen.insert(name);
            list.push_back(std::move(*d));
        }
    }
    return list;
}

std::string accessText(const SerialDevice& d)
{
    switch (d.access) {
    case DeviceAccess::Ok: return "ok";
    case DeviceAccess::JoinGroup: return "no access: join group " + d.group;
    case DeviceAccess::LogInAgain: return "no access: in group " + d.group + " from the next login";
    case DeviceAccess::NoGroup: return "no access: no group may open it (a udev rule can give it to one)";
    }
    return {};
}

std::string accessTextRu(const SerialDevice& d)
{
    switch (d.access) {
    case DeviceAccess::Ok: return "доступ есть";
    case DeviceAccess::JoinGroup: return "нет доступа: вступите в группу " + d.group;
    case DeviceAccess::LogInAgain: return "нет доступа: группа " + d.group + " действует со следующего входа в систему";
    case DeviceAccess::NoGroup: return "нет доступа: ни одной группе (группу даёт правило udev)";
    }
    return {};
}

} // namespace korlin
