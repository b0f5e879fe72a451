#include "TermiosPort.h"

#include "WaitPump.h"

#include "Paths.h"
#include "PortChoice.h"

#include "LineMarks.h"
#include "ReadTimer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace korlin {

int64_t TermiosPort::steadyNowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

using SteadyPoint = std::chrono::steady_clock::time_point;
SteadyPoint pointOf(int64_t us) { return SteadyPoint(std::chrono::microseconds(us)); }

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

struct TermiosPort::Impl {
    struct Stamped {
        uint8_t value;
        int64_t atUs;
        bool bad; // came with a parity or framing error
    };
    struct ReadOp {
        uint8_t* buf;
        ReadTimer timer;
        std::vector<uint8_t> data; // what it took, copied to buf on the caller's thread
        size_t copied = 0;
        std::vector<uint32_t> bad; // offsets in data of bytes with a line error
        void take(const Stamped& s)
        {
            if (s.bad)
                bad.push_back(uint32_t(data.size()));
            data.push_back(s.value);
        }
    };
    struct WriteOp {
        uint64_t first = 0, last = 0; // positions in the output stream
        int64_t startUs = 0;
        std::optional<int64_t> deadline;
        bool done = false;
        size_t count = 0;
    };
    enum class Last { None, Write, Read };

    std::string path, label, error;
    int fd = -1;
    int wakeFd = -1;
    bool lowLatency = false;
    std::thread io;
    bool stop = false;
    // The device went away: fd is closed, error says why, and the operations
    // try the path again.  rdev tells the device file we opened from another
    // one put in its place.
    bool isLost = false;
    dev_t rdev = 0;
    LineSettings settings{};
    EventLog eventLog;
    std::vector<std::string> events; // told on the caller's thread

    mutable std::mutex m;
    std::condition_variable cv;
    WaitPump* pump = nullptr;

    // Waits for the reader thread until `until` at the latest.  With a pump
    // the wait is cut into slices of 10 ms, between which the windows are
    // kept alive with the lock released; the callers look at their condition
    // again after every return.
    void waitOnce(std::unique_lock<std::mutex>& lock, std::optional<std::chrono::steady_clock::time_point> until)
    {
        if (!pump) {
            if (until)
                cv.wait_until(lock, *until);
            else
                cv.wait(lock);
            return;
        }
        auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        if (until)
            slice = std::min(slice, *until);
        cv.wait_until(lock, slice);
        lock.unlock();
        pump->pending();
        lock.lock();
    }
    // The pump says the waits are to end now (it looks at a flag only).
    bool abandoned() const { return pump && pump->abandoned(); }
    CommTimeouts timeouts{};
    size_t rxCap = 16384;
    std::deque<Stamped> queue;
    uint64_t arrivals = 0, taken = 0, overruns = 0, lineErrors = 0;
    LineMarkDecoder marks;
    uint32_t mask = 0;
    uint64_t eventMark = 0;
    std::optional<ReadOp> read;
    std::deque<uint8_t> out;      // bytes not yet handed to the driver
    uint64_t handed = 0;          // bytes handed to the driver so far
    uint64_t queuedOut = 0;       // bytes ever given to startWrite
    std::optional<WriteOp> write;
    Last last = Last::None;

    // ---- under m ----
    void ingest(const uint8_t* b, size_t n, int64_t at)
    {
        marks.feed(b, n, [&](uint8_t value, bool bad) {
            ++arrivals;
            lineErrors += bad;
            const Stamped s{value, at, bad};
            if (read && read->timer.offer(at, value)) {
                read->take(s);
                ++taken;
            } else if (queue.size() < rxCap) {
                queue.push_back(s);
            } else {
                ++overruns;
            }
        });
    }
    // Takes what the driver holds now (the reader thread normally has).
    bool pull()
    {
        if (fd < 0)
            return false;
        uint8_t buf[4096];
        bool any = false;
        while (true) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (const std::string why = goneReason(errno); !why.empty())
                    markLost(why);
                break;
            }
            if (n == 0)
                break; // a raw line with MIN 0 and TIME 0 says "nothing now" so
            ingest(buf, size_t(n), steadyNowUs());
            any = true;
        }
        return any;
    }
    void flushOut()
    {
        while (fd >= 0 && !out.empty()) {
            uint8_t chunk[4096];
            const size_t n = std::min(out.size(), sizeof chunk);
            std::copy_n(out.begin(), n, chunk);
            const ssize_t w = ::write(fd, chunk, n);
            if (w < 0) {
                if (const std::string why = goneReason(errno); !why.empty())
                    markLost(why);
                break;
            }
            if (w == 0)
                break;
            out.erase(out.begin(), out.begin() + w);
            handed += uint64_t(w);
        }
    }
    // Bytes the driver still has to send.  A UART whose buffer is empty may
    // still hold a few bytes in its FIFO: count one until its transmitter is
    // empty, where the driver can tell.
    size_t driverOutQueue() const
    {
        int q = 0;
        if (fd < 0 || ioctl(fd, TIOCOUTQ, &q) != 0 || q < 0)
            return 0;
        if (q == 0) {
            unsigned lsr = 0;
            if (ioctl(fd, TIOCSERGETLSR, &lsr) == 0 && !(lsr & TIOCSER_TEMT))
                return 1;
        }
        return size_t(q);
    }
    void copyOut()
    {
        if (read && read->copied < read->data.size()) {
            std::copy(read->data.begin() + std::ptrdiff_t(read->copied), read->data.end(),
                      read->buf + read->copied);
            read->copied = read->data.size();
        }
    }
    void settle()
    {
        pull();
        const int64_t now = steadyNowUs();
        if (read)
            read->timer.expire(now);
        copyOut();
    }
    // Brings the write up to date; true when it has completed.
    bool checkWrite()
    {
        if (!write)
            return false;
        WriteOp& w = *write;
        if (w.done)
            return true;
        flushOut();
        const size_t outq = driverOutQueue();
        const uint64_t gone = handed > outq ? handed - outq : 0;
        if (gone >= w.last) {
            w.done = true;
            w.count = size_t(w.last - w.first);
        } else if (w.deadline && steadyNowUs() >= *w.deadline) {
            // The write time-out: what has not gone out is not sent.
            w.done = true;
            w.count = size_t(gone > w.first ? gone - w.first : 0);
            const uint64_t unhanded = queuedOut - handed;
            const uint64_t ofThis = std::min<uint64_t>(unhanded, w.last - w.first);
            out.erase(out.end() - std::ptrdiff_t(ofThis), out.end());
            queuedOut -= ofThis;
            if (handed > gone)
                tcflush(fd, TCOFLUSH);
        }
        return w.done;
    }

    // Opens the device exclusively with the line settings in force; -1 and
    // the reason in why when it cannot.
    int openDevice(std::string& why)
    {
        const int f = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (f < 0) {
            why = openFailure(label, errno, path);
            return -1;
        }
        auto fail = [&](int err) {
            why = openFailure(label, err, path);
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
        rdev = ::fstat(f, &st) == 0 ? st.st_rdev : 0;
        applySettings(f, settings);
        marks.setEnabled(markedParity(settings));
        lowLatency = askLowLatency(f);
        tcflush(f, TCIOFLUSH);
        return f;
    }

    // The device is gone: the descriptor is closed at once (an adapter
    // plugged in again gets its old name only when nobody holds the old
    // one), the operation in progress ends with what it has.
    void markLost(const std::string& why)
    {
        if (fd < 0)
            return;
        const int old = fd;
        fd = -1; // nothing below reads or writes the device again
        const int64_t now = steadyNowUs();
        if (read) {
            read->timer.expire(now);
            read->timer.cancel(now);
        }
        copyOut();
        if (write && !write->done) {
            const uint64_t gone = handed; // what the driver took is all that may have gone
            write->done = true;
            write->count = size_t(gone > write->first ? std::min(gone, write->last) - write->first : 0);
        }
        closeDevice(old);
        isLost = true;
        queue.clear();
        out.clear();
        handed = queuedOut;
        error = "Порт " + label + " потерян: " + why + ".";
        events.push_back(error);
        cv.notify_all();
    }
    // Why an errno of a read or write means the device is gone; empty when it does not.
    static std::string goneReason(int err)
    {
        switch (err) {
        case EIO: return "ошибка ввода-вывода, устройство не отвечает";
        case ENXIO:
        case ENODEV: return "устройство отключено";
        case EPIPE: return "другой конец линии закрыт";
        default: return {};
        }
    }
    // The device file is still the one we opened: missing, or another device
    // in its place, is a lost port.
    void checkPath()
    {
        if (fd < 0)
            return;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                markLost("файл устройства " + path + " удалён");
        } else if (st.st_rdev != rdev) {
            markLost("файл устройства " + path + " теперь другое устройство");
        }
    }
    // A lost port tries its path again; true when open.
    bool revive()
    {
        if (fd >= 0)
            return true;
        if (!isLost || stop)
            return false;
        std::string why;
        const int f = openDevice(why);
        if (f < 0)
            return false;
        fd = f;
        isLost = false;
        marks.reset();
        error.clear();
        queue.clear();
        read.reset();
        write.reset();
        last = Last::None;
        events.push_back("Порт " + label + " снова открыт.");
        return true;
    }
    // Hands the pending event lines to the log, outside the lock.
    void tell(std::unique_lock<std::mutex>& lock)
    {
        if (events.empty() || !eventLog)
            return;
        std::vector<std::string> lines;
        lines.swap(events);
        EventLog log = eventLog;
        lock.unlock();
        for (const std::string& l : lines)
            log(l);
        lock.lock();
    }

    void run()
    {
        std::unique_lock lock(m);
        while (!stop) {
            const bool wantOut = !out.empty();
            const int polled = fd;
            lock.unlock();
            // While the port is lost only the wake-up is watched.
            pollfd fds[2] = {{polled, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {wakeFd, POLLIN, 0}};
            const int r = ::poll(fds, 2, -1);
            lock.lock();
            if (stop)
                break;
            if (r < 0)
                continue;
            if (fds[1].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] ssize_t ignored = ::read(wakeFd, &v, sizeof v);
            }
            if (polled < 0 || polled != fd)
                continue; // lost, or opened again meanwhile: look at the new state
            if (fds[0].revents & POLLNVAL) {
                markLost("дескриптор устройства закрыт");
                continue;
            }
            if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
                const bool got = pull();
                if (got)
                    cv.notify_all();
                // A hang-up with nothing left to read (a hung-up terminal reads
                // as end of file and polls readable): the device or the far
                // end of the pseudo-terminal is gone for good.  CLOCAL keeps a
                // modem line's carrier out of this.
                if (fd >= 0 && !got && (fds[0].revents & (POLLERR | POLLHUP)))
                    markLost("обрыв связи с устройством (hang-up)");
            }
            if (fd >= 0 && (fds[0].revents & POLLOUT)) {
                flushOut();
                cv.notify_all();
            }
        }
    }
    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wakeFd, &one, sizeof one);
    }
};

TermiosPort::TermiosPort(std::string path, std::string name) : d_(std::make_unique<Impl>())
{
    d_->path = std::move(path);
    d_->label = name.empty() || name == d_->path ? d_->path : name + " (" + d_->path + ")";
    const int fd = d_->openDevice(d_->error);
    if (fd < 0)
        return;
    d_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d_->wakeFd < 0) {
        d_->error = openFailure(d_->label, errno);
        ::close(fd);
        return;
    }
    d_->fd = fd;
    d_->io = std::thread([this] { d_->run(); });
}

TermiosPort::~TermiosPort() { close(); }

void TermiosPort::close()
{
    {
        std::lock_guard lock(d_->m);
        if (d_->stop || !d_->io.joinable())
            return;
        d_->stop = true;
    }
    d_->wake();
    d_->io.join();
    std::lock_guard lock(d_->m);
    d_->copyOut();
    if (d_->fd >= 0)
        closeDevice(d_->fd);
    ::close(d_->wakeFd);
    d_->fd = d_->wakeFd = -1;
    d_->isLost = false;
    d_->read.reset();
    d_->write.reset();
    d_->last = Impl::Last::None;
    d_->error = "Порт " + d_->label + " закрыт.";
}

bool TermiosPort::isOpen() const
{
    std::lock_guard lock(d_->m);
    return d_->fd >= 0;
}

bool TermiosPort::lost() const
{
    std::lock_guard lock(d_->m);
    return d_->isLost;
}

bool TermiosPort::reopen()
{
    std::unique_lock lock(d_->m);
    const bool open = d_->revive();
    d_->tell(lock);
    if (open)
        d_->wake(); // the reader thread watches the new descriptor
    return open;
}

void TermiosPort::setEventLog(EventLog log)
{
    std::lock_guard lock(d_->m);
    d_->eventLog = std::move(log);
}

std::string TermiosPort::openError() const
{
    std::lock_guard lock(d_->m);
    return d_->fd >= 0 ? std::string() : d_->error;
}

const std::string& TermiosPort::path() const { return d_->path; }
bool TermiosPort::lowLatency() const { return d_->lowLatency; }
uint64_t TermiosPort::overruns() const
{
    std::lock_guard lock(d_->m);
    return d_->overruns;
}

void TermiosPort::setTimeouts(const CommTimeouts& t)
{
    std::lock_guard lock(d_->m);
    d_->settle();
    d_->timeouts = t;
}

void TermiosPort::setupQueues(uint32_t rx, uint32_t /*tx: the driver's own buffer*/)
{
    std::lock_guard lock(d_->m);
    d_->settle();
    if (rx > 0)
        d_->rxCap = rx;
}

void TermiosPort::setLineSettings(const LineSettings& s)
{
    std::lock_guard lock(d_->m);
    d_->settle();
    d_->settings = s; // also for a reopen
    if (d_->fd >= 0) {
        applySettings(d_->fd, s);
        d_->marks.setEnabled(markedParity(s));
    }
}

void TermiosPort::purge(unsigned flags)
{
    std::unique_lock lock(d_->m);
    // An exchange begins here: a device file that went away is noticed, and
    // a lost port whose device is back is opened again.
    d_->checkPath();
    const bool revived = d_->isLost && d_->revive();
    d_->tell(lock);
    if (revived)
        d_->wake();
    if (d_->fd < 0)
        return;
    d_->settle(); // what a pending read has taken stays its own
    if (flags & PurgeRx) {
        d_->queue.clear();
        tcflush(d_->fd, TCIFLUSH);
        d_->marks.reset(); // the rest of a mark went with the driver's queue
    }
    if (flags & PurgeTx) {
        const size_t outq = d_->driverOutQueue();
        const uint64_t gone = d_->handed > outq ? d_->handed - outq : 0;
        // Bytes not yet handed over and those still in the driver are dropped;
        // the output stream goes on from what has gone out.
        d_->out.clear();
        tcflush(d_->fd, TCOFLUSH);
        d_->handed = d_->queuedOut = gone;
        if (d_->write && !d_->write->done) {
            Impl::WriteOp& w = *d_->write;
            w.done = true;
            w.count = size_t(gone > w.first ? std::min(gone, w.last) - w.first : 0);
        }
    }
}

bool TermiosPort::startWrite(const uint8_t* data, size_t n)
{
    {
        std::unique_lock lock(d_->m);
        d_->checkPath();
        if (d_->isLost && d_->revive())
            d_->wake();
        d_->tell(lock);
        if (d_->fd < 0 || (!data && n)) {
            d_->last = Impl::Last::None;
            return false;
        }
        d_->settle();
        Impl::WriteOp w;
        w.first = d_->queuedOut;
        w.last = w.first + n;
        w.startUs = steadyNowUs();
        const int64_t totalMs = int64_t(d_->timeouts.writeMultiplier) * int64_t(n) + int64_t(d_->timeouts.writeConstant);
        if (totalMs > 0)
            w.deadline = w.startUs + totalMs * 1000;
        if (n)
            d_->out.insert(d_->out.end(), data, data + n);
        d_->queuedOut += n;
        d_->write = w;
        d_->last = Impl::Last::Write;
        d_->flushOut();
    }
    d_->wake(); // the reader thread sends the rest as the driver takes it
    return true;
}

bool TermiosPort::startRead(uint8_t* buf, size_t n, const ReadLimits& limits)
{
    std::unique_lock lock(d_->m);
    if (d_->isLost && d_->revive())
        d_->wake();
    d_->tell(lock);
    if (d_->fd < 0 || (!buf && n)) {
        d_->last = Impl::Last::None;
        return false;
    }
    d_->settle();
    const int64_t now = steadyNowUs();
    if (d_->read)
        d_->read->timer.cancel(now);
    d_->read.emplace(Impl::ReadOp{buf, ReadTimer(now, n, d_->timeouts, limits), {}, 0, {}});
    d_->read->data.reserve(std::min<size_t>(n, 16384));
    d_->last = Impl::Last::Read;
    // Bytes already waiting are taken at once.
    while (!d_->queue.empty() && d_->read->timer.offer(d_->queue.front().atUs, d_->queue.front().value)) {
        d_->read->take(d_->queue.front());
        d_->queue.pop_front();
        ++d_->taken;
    }
    d_->read->timer.expire(now);
    d_->copyOut();
    return true;
}

bool TermiosPort::result(uint32_t& count, bool wait)
{
    std::unique_lock lock(d_->m);
    count = 0;
    if (d_->last == Impl::Last::None || (d_->fd < 0 && !d_->isLost))
        return false;
    d_->settle();
    // Lost meanwhile: the operation ended with what it had.
    if (d_->fd < 0) {
        d_->tell(lock);
        if (d_->last == Impl::Last::Write) {
            count = uint32_t(d_->write->count);
            return d_->write->done;
        }
        d_->copyOut();
        count = uint32_t(d_->read->timer.count());
        return d_->read->timer.done();
    }
    if (d_->last == Impl::Last::Write) {
        bool done = d_->checkWrite();
        while (wait && !done) {
            // Nothing signals a drained driver queue: look again shortly.
            auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
            if (d_->write->deadline)
                until = std::min(until, pointOf(*d_->write->deadline));
            d_->waitOnce(lock, until);
            done = d_->checkWrite();
            if (d_->abandoned())
                break;
        }
        count = uint32_t(done ? d_->write->count : 0);
        if (!done) {
            const size_t outq = d_->driverOutQueue();
            const uint64_t gone = d_->handed > outq ? d_->handed - outq : 0;
            count = uint32_t(gone > d_->write->first ? std::min(gone, d_->write->last) - d_->write->first : 0);
        }
        return done;
    }
    Impl::ReadOp& r = *d_->read;
    while (wait && !r.timer.done()) {
        if (const auto dl = r.timer.deadline())
            d_->waitOnce(lock, pointOf(*dl));
        else
            d_->waitOnce(lock, std::nullopt);
        d_->settle();
        if (d_->abandoned())
            break;
    }
    d_->copyOut();
    count = uint32_t(r.timer.count());
    return r.timer.done();
}

std::vector<uint32_t> TermiosPort::lineErrors()
{
    std::lock_guard lock(d_->m);
    if (d_->last != Impl::Last::Read || !d_->read)
        return {};
    d_->settle();
    return d_->read->bad;
}

uint64_t TermiosPort::lineErrorCount() const
{
    std::lock_guard lock(d_->m);
    return d_->lineErrors;
}

uint64_t TermiosPort::bytesRead()
{
    std::lock_guard lock(d_->m);
    d_->settle();
    return d_->taken;
}

void TermiosPort::setCommMask(uint32_t mask)
{
    std::lock_guard lock(d_->m);
    d_->settle();
    d_->mask = mask;
    d_->eventMark = d_->arrivals;
}

bool TermiosPort::waitCharReceived(int64_t maxWaitMs)
{
    std::unique_lock lock(d_->m);
    if (d_->fd < 0 || !(d_->mask & EvRxChar))
        return false;
    d_->settle();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(maxWaitMs, 0));
    while (d_->arrivals <= d_->eventMark && d_->fd >= 0) {
        if (maxWaitMs >= 0) {
            if (std::chrono::steady_clock::now() >= until)
                break;
            d_->waitOnce(lock, until);
        } else {
            d_->waitOnce(lock, std::nullopt);
        }
        d_->settle();
        if (d_->abandoned())
            break;
    }
    const bool seen = d_->arrivals > d_->eventMark;
    if (seen)
        d_->eventMark = d_->arrivals;
    return seen;
}

// ---- opener ---------------------------------------------------------------------

std::string TermiosPortOpener::devicePath(const std::string& name)
{
    if (const auto com = resolveComPort(name, windowsDirectory(false)))
        return com->path;
    return name;
}

std::unique_ptr<SerialPort> TermiosPortOpener::open(const std::string& name)
{
    auto port = std::make_unique<TermiosPort>(devicePath(name), name);
    port->setWaitPump(pump_);
    return port;
}

void TermiosPort::setWaitPump(WaitPump* pump)
{
    std::lock_guard lock(d_->m);
    d_->pump = pump;
}

} // namespace korlin
