// SPDX-License-Identifier: GPL-3.0-or-later
#include "TermiosPort.h"

#include "LineMarks.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace korlin {

namespace {

// Who may open the device, from its owner, group and mode.
std::string noAccessText(const std::string& label, const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return permissionText(label, {}, {}, 0, {});
    auto userName = [](uid_t uid) {
        const passwd* p = ::getpwuid(uid);
        return p ? std::string(p->pw_name) : std::to_string(uid);
    };
    const group* g = ::getgrgid(st.st_gid);
    return permissionText(label, userName(st.st_uid), g ? std::string(g->gr_name) : std::to_string(st.st_gid),
                          unsigned(st.st_mode & 07777), userName(::getuid()));
}

// The other processes that hold the device open, as "name (pid N)", as far
// as Linux lets us see (the processes of this user, or all of them as root).
std::string deviceHolders(const std::string& path)
{
    struct stat dev {};
    if (::stat(path.c_str(), &dev) != 0 || !S_ISCHR(dev.st_mode))
        return {};
    std::string who;
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid()))
            continue;
        bool holds = false;
        std::error_code fdEc;
        for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fdEc)) {
            struct stat st {};
            if (::stat(fd.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == dev.st_rdev) {
                holds = true;
                break;
            }
        }
        if (!holds)
            continue;
        std::ifstream comm(proc.path() / "comm");
        std::string name;
        std::getline(comm, name);
        who += (who.empty() ? "" : ", ") + (name.empty() ? std::string("?") : name) + " (pid " + pid + ")";
    }
    return who;
}

// Closes a descriptor of the device, its exclusive mode taken off first: on
// a pseudo-terminal (and a device another user opens next) the mode would
// outlive our descriptor and refuse every later open but root's.
void closeDevice(int fd)
{
    ioctl(fd, TIOCNXCL);
    ::close(fd);
}

std::string openFailure(const std::string& label, int err, const std::string& path = {})
{
    switch (err) {
    case ENOENT:
        return "Порт " + label + " не найден.";
    case ENODEV:
    case ENXIO:
    case EIO:
        return "Порт " + label + " не найден: устройство не отвечает.";
    case EACCES:
    case EPERM:
        return noAccessText(label, path);
    case EBUSY:
    case EWOULDBLOCK: {
        const std::string who = path.empty() ? std::string() : deviceHolders(path);
        return "Порт " + label + " " + std::string(kBusyText) + (who.empty() ? "." : ": " + who + ".");
    }
    case ENOTTY:
        return label + " не является последовательным портом.";
    default:
        return "Порт " + label + " не открыт: " + std::strerror(err) + ".";
    }
}

speed_t speedOf(uint32_t baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

// Whether the line checks parity, and so hands over bad bytes marked.
bool markedParity(const LineSettings& s) { return s.parityCheck && s.parity != LineSettings::Parity::None; }

// Raw 8-bit line as the settings ask; failures are not detected (as SetCommState's).
void applySettings(int fd, const LineSettings& s)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | ISTRIP);
    // Parity is generated and checked by the UART.  A byte with a parity or
    // framing error is handed over marked (\377 \0 x, a good \377 doubled),
    // so that the exchanges know which bytes not to trust: native answers
    // carry no checksum, and the parity is their only guard.
    if (markedParity(s))
        tio.c_iflag |= INPCK | PARMRK;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CREAD | CLOCAL;
    switch (s.dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    if (s.parity != LineSettings::Parity::None)
        tio.c_cflag |= PARENB;
    if (s.parity == LineSettings::Parity::Odd)
        tio.c_cflag |= PARODD;
    if (s.stopBits >= 2)
        tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speedOf(s.baudRate));
    cfsetospeed(&tio, speedOf(s.baudRate));
    tcsetattr(fd, TCSANOW, &tio);
    int on = 0, off = 0;
    (s.dtrOn ? on : off) |= TIOCM_DTR;
    (s.rtsOn ? on : off) |= TIOCM_RTS;
    if (on)
        ioctl(fd, TIOCMBIS, &on);
    if (off)
        ioctl(fd, TIOCMBIC, &off);
}

bool askLowLatency(int fd)
{
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return false;
    if (ss.flags & ASYNC_LOW_LATENCY)
        return true;
    ss.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &ss) == 0;
}

} // namespace

std::string permissionText(const std::string& label, const std::string& owner, const std::string& group,
                           unsigned mode, const std::string& user)
{
    std::string t = std::string(kNoAccessPrefix) + label + ": ";
    if (owner.empty())
        return t + "у пользователя нет прав на устройство.";
    char modeText[8];
    std::snprintf(modeText, sizeof modeText, "%04o", mode);
    t += "устройство принадлежит " + owner + ":" + group + " с правами " + modeText + ". ";
    const bool groupMay = (mode & 0060) == 0060 && group != "root";
    if (groupMay)
        return t + "Добавьте пользователя в группу " + group + " (sudo adduser " + (user.empty() ? "$USER" : user) +
               " " + group + ") и войдите в систему заново.";
    return t + "Откройте устройство группе правилом udev (например, GROUP=\"dialout\", MODE=\"0660\" в "
               "/etc/udev/rules.d/) и войдите в группу dialout.";
}


namespace {

// The device file: opened exclusively, set by termios, its bad bytes marked.
class DeviceChannel final : public PortChannel {
public:
    DeviceChannel(std::string path, std::string name) : path_(std::move(path))
    {
        label_ = name.empty() || name == path_ ? path_ : name + " (" + path_ + ")";
    }
    const std::string& label() const override { return label_; }
    const std::string& path() const { return path_; }
    bool lowLatency() const { return lowLatency_; }

    int open(const LineSettings& s, std::string& why) override
    {
        const int f = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (f < 0) {
            why = openFailure(label_, errno, path_);
            return -1;
        }
        auto fail = [&](int err) {
            why = openFailure(label_, err, path_);
            ::close(f);
            return -1;
        };
        if (!isatty(f))
            return fail(ENOTTY);
        if (::flock(f, LOCK_EX | LOCK_NB) != 0)
            return fail(errno == EWOULDBLOCK ? EBUSY : errno);
        if (ioctl(f, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL)
            return fail(errno);
        struct stat st {};
        rdev_ = ::fstat(f, &st) == 0 ? st.st_rdev : 0;
        applySettings(f, s);
        marks_.setEnabled(markedParity(s));
        lowLatency_ = askLowLatency(f);
        tcflush(f, TCIOFLUSH);
        return f;
    }
    void apply(int fd, const LineSettings& s, std::vector<uint8_t>&) override
    {
        applySettings(fd, s);
        marks_.setEnabled(markedParity(s));
    }
    void decode(const uint8_t* b, size_t n, const std::function<void(uint8_t, bool)>& out,
                std::vector<uint8_t>&) override
    {
        marks_.feed(b, n, out);
    }
    // Bytes the driver still has to send.  A UART whose buffer is empty may
    // still hold a few bytes in its FIFO: count one until its transmitter is
    // empty, where the driver can tell.
    size_t unsent(int fd) const override
    {
        int q = 0;
        if (ioctl(fd, TIOCOUTQ, &q) != 0 || q < 0)
            return 0;
        if (q == 0) {
            unsigned lsr = 0;
            if (ioctl(fd, TIOCSERGETLSR, &lsr) == 0 && !(lsr & TIOCSER_TEMT))
                return 1;
        }
        return size_t(q);
    }
    void purge(int fd, unsigned flags, std::vector<uint8_t>&) override
    {
        if (flags & PurgeRx) {
            tcflush(fd, TCIFLUSH);
            marks_.reset(); // the rest of a mark went with the driver's queue
        }
        if (flags & PurgeTx)
            tcflush(fd, TCOFLUSH);
    }
    void close(int fd) override { closeDevice(fd); }
    std::string goneReason(int err) const override
    {
        switch (err) {
        case EIO: return "ошибка ввода-вывода, устройство не отвечает";
        case ENXIO:
        case ENODEV: return "устройство отключено";
        case EPIPE: return "другой конец линии закрыт";
        default: return {};
        }
    }
    // Missing, or another device in its place, is a lost port.
    std::string gone(int) const override
    {
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR ? "файл устройства " + path_ + " удалён" : std::string();
        if (st.st_rdev != rdev_)
            return "файл устройства " + path_ + " теперь другое устройство";
        return {};
    }

private:
    std::string path_, label_;
    dev_t rdev_ = 0;
    bool lowLatency_ = false;
    LineMarkDecoder marks_;
};

} // namespace

TermiosPort::TermiosPort(std::string path, std::string name)
    : StreamPort(std::make_unique<DeviceChannel>(std::move(path), std::move(name)))
{
}

const std::string& TermiosPort::path() const { return static_cast<const DeviceChannel&>(channel()).path(); }

bool TermiosPort::lowLatency() const { return static_cast<const DeviceChannel&>(channel()).lowLatency(); }

std::optional<uint32_t> adapterLatencyTimer(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path node = std::filesystem::canonical(path, ec);
    if (ec)
        return std::nullopt;
    std::ifstream in(std::filesystem::path("/sys/class/tty") / node.filename() / "device" / "latency_timer");
    unsigned ms = 0;
    if (!(in >> ms))
        return std::nullopt;
    return ms;
}

} // namespace korlin
