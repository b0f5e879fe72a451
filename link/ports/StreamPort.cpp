// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamPort.h"

#include "ReadTimer.h"
#include "WaitPump.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace korlin {

int64_t StreamPort::steadyNowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

ssize_t PortChannel::send(int fd, const uint8_t* b, size_t n) { return ::write(fd, b, n); }

namespace {

using SteadyPoint = std::chrono::steady_clock::time_point;
SteadyPoint pointOf(int64_t us) { return SteadyPoint(std::chrono::microseconds(us)); }

} // namespace

struct StreamPort::Impl {
    struct ReadOp {
        uint8_t* buf;
        ReadTimer timer;
        std::vector<uint8_t> data; // what it took, copied to buf on the caller's thread
        size_t copied = 0;
        std::vector<uint32_t> bad; // offsets in data of bytes with a line error
        void take(const LineByte& b)
        {
            if (b.bad)
                bad.push_back(uint32_t(data.size()));
            data.push_back(b.value);
        }
    };
    struct WriteOp {
        uint64_t first = 0, last = 0; // positions in the output stream (as handed to the descriptor)
        size_t lineBytes = 0;         // the bytes of the line it carries
        std::optional<int64_t> deadline;
        bool done = false;
        size_t count = 0;
    };
    enum class Last { None, Write, Read };

    explicit Impl(std::unique_ptr<PortChannel> c) : channel(std::move(c)) {}

    std::unique_ptr<PortChannel> channel;
    std::string error;
    int fd = -1;
    int wakeFd = -1;
    std::thread io;
    bool stop = false;
    // The line went away: fd is closed, error says why, and the operations
    // try to open it again.
    bool isLost = false;
    LineSettings settings{};
    EventLog eventLog;
    std::vector<std::string> events; // told on the caller's thread
    uint32_t latencyMs = 0;
    EchoFilter echo;
    bool echoTold = false;

    mutable std::mutex m;
    std::condition_variable cv;
    WaitPump* pump = nullptr;

    CommTimeouts timeouts{};
    size_t rxCap = 16384;
    std::deque<LineByte> queue;
    uint64_t arrivals = 0, taken = 0, overruns = 0, lineErrors = 0;
    uint32_t mask = 0;
    uint64_t eventMark = 0;
    std::optional<ReadOp> read;
    std::deque<uint8_t> out;      // bytes not yet handed to the descriptor
    uint64_t handed = 0;          // bytes handed to it so far
    uint64_t queuedOut = 0;       // bytes ever queued for it
    std::optional<WriteOp> write;
    Last last = Last::None;

    // Waits for the reader thread until `until` at the latest.  With a pump
    // the wait is cut into slices of 10 ms, between which the windows are
    // kept alive with the lock released; the callers look at their condition
    // again after every return.
    void waitOnce(std::unique_lock<std::mutex>& lock, std::optional<SteadyPoint> until)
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

    // ---- under m ----
    void deliver(const LineByte& b)
    {
        ++arrivals;
        lineErrors += b.bad;
        if (read && read->timer.offer(b.atUs, b.value)) {
            read->take(b);
            ++taken;
        } else if (queue.size() < rxCap) {
            queue.push_back(b);
        } else {
            ++overruns;
        }
    }
    void ingest(const uint8_t* b, size_t n, int64_t at)
    {
        std::vector<uint8_t> control;
        channel->decode(
            b, n,
            [&](uint8_t value, bool bad) {
                echo.received(LineByte{value, bad, at}, [&](const LineByte& x) { deliver(x); });
            },
            control);
        if (echo.detected() && !echoTold) {
            echoTold = true;
            events.push_back("Порт " + channel->label() + " повторяет отправленное (эхо RS-485): эхо отбрасывается.");
        }
        sendControl(control);
    }
    // Bytes of the line's protocol, ahead of what waits to be handed over.
    void sendControl(const std::vector<uint8_t>& control)
    {
        if (control.empty())
            return;
        out.insert(out.end(), control.begin(), control.end());
        queuedOut += control.size();
        flushOut();
    }
    // Takes what the descriptor holds now (the reader thread normally has).
    bool pull()
    {
        if (fd < 0)
            return false;
        uint8_t buf[4096];
        bool any = false;
        while (fd >= 0) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (const std::string why = channel->goneReason(errno); !why.empty())
                    markLost(why);
                break;
            }
            if (n == 0) {
                // A raw line with MIN 0 and TIME 0 says "nothing now" so; a
                // connection says it was closed.
                if (const std::string why = channel->endOfStream(); !why.empty())
                    markLost(why);
                break;
            }
            ingest(buf, size_t(n), StreamPort::steadyNowUs());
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
            const ssize_t w = channel->send(fd, chunk, n);
            if (w < 0) {
                if (const std::string why = channel->goneReason(errno); !why.empty())
                    markLost(why);
                break;
            }
            if (w == 0)
                break;
            out.erase(out.begin(), out.begin() + w);
            handed += uint64_t(w);
        }
    }
    uint64_t gone() const
    {
        const size_t unsent = fd >= 0 ? channel->unsent(fd) : 0;
        return handed > unsent ? handed - unsent : 0;
    }
    void copyOut()
    {
        if (read && read->copied < read->data.size()) {
            std::copy(read->data.begin() + std::ptrdiff_t(read->copied), read->data.end(), read->buf + read->copied);
            read->copied = read->data.size();
        }
    }
    void settle()
    {
        pull();
        const int64_t now = StreamPort::steadyNowUs();
        if (read)
            read->timer.expire(now);
        copyOut();
    }
    size_t lineCount(const WriteOp& w, uint64_t goneNow) const
    {
        if (goneNow <= w.first)
            return 0;
        return size_t(std::min<uint64_t>(goneNow - w.first, w.lineBytes));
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
        const uint64_t g = gone();
        if (g >= w.last) {
            w.done = true;
            w.count = w.lineBytes;
        } else if (w.deadline && StreamPort::steadyNowUs() >= *w.deadline) {
            // The write time-out: what has not gone out is not sent.
            w.done = true;
            w.count = lineCount(w, g);
            const uint64_t unhanded = queuedOut - handed;
            const uint64_t ofThis = std::min<uint64_t>(unhanded, w.last - w.first);
            out.erase(out.end() - std::ptrdiff_t(ofThis), out.end());
            queuedOut -= ofThis;
            if (handed > g) {
                std::vector<uint8_t> control;
                channel->purge(fd, PurgeTx, control);
                sendControl(control);
            }
        }
        return w.done;
    }

    // The line is gone: the descriptor is closed at once (an adapter plugged
    // in again gets its old name only when nobody holds the old one), the
    // operation in progress ends with what it has.
    void markLost(const std::string& why)
    {
        if (fd < 0)
            return;
        const int old = fd;
        fd = -1; // nothing below reads or writes the line again
        const int64_t now = StreamPort::steadyNowUs();
        if (read) {
            read->timer.expire(now);
            read->timer.cancel(now);
        }
        copyOut();
        if (write && !write->done) {
            write->done = true;
            write->count = lineCount(*write, handed); // what was handed over is all that may have gone
        }
        channel->close(old);
        isLost = true;
        queue.clear();
        out.clear();
        handed = queuedOut;
        error = "Порт " + channel->label() + " потерян: " + why + ".";
        events.push_back(error);
        cv.notify_all();
    }
    // At the start of an exchange: the line is still the one opened.
    void checkLine()
    {
        if (fd < 0)
            return;
        if (const std::string why = channel->gone(fd); !why.empty())
            markLost(why);
    }
    // A lost port opens its line again; true when open.
    bool revive()
    {
        if (fd >= 0)
            return true;
        if (!isLost || stop)
            return false;
        std::string why;
        const int f = channel->open(settings, why);
        if (f < 0)
            return false;
        fd = f;
        isLost = false;
        error.clear();
        queue.clear();
        read.reset();
        write.reset();
        last = Last::None;
        echo.purged();
        events.push_back("Порт " + channel->label() + " снова открыт.");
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
    // The start of an operation on a lost port opens it again when it is back.
    void reviveForStart(std::unique_lock<std::mutex>& lock)
    {
        if (isLost && revive())
            wake();
        tell(lock);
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

StreamPort::StreamPort(std::unique_ptr<PortChannel> channel) : d_(std::make_unique<Impl>(std::move(channel)))
{
    const int fd = d_->channel->open(d_->settings, d_->error);
    if (fd < 0)
        return;
    d_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d_->wakeFd < 0) {
        d_->error = "Порт " + d_->channel->label() + " не открыт: нет eventfd.";
        d_->channel->close(fd);
        return;
    }
    d_->fd = fd;
    d_->io = std::thread([this] { d_->run(); });
}

StreamPort::~StreamPort() { close(); }

void StreamPort::close()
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
        d_->channel->close(d_->fd);
    ::close(d_->wakeFd);
    d_->fd = d_->wakeFd = -1;
    d_->isLost = false;
    d_->read.reset();
    d_->write.reset();
    d_->last = Impl::Last::None;
    d_->error = "Порт " + d_->channel->label() + " закрыт.";
}

bool StreamPort::isOpen() const
{
    std::lock_guard lock(d_->m);
    return d_->fd >= 0;
}

bool StreamPort::lost() const
{
    std::lock_guard lock(d_->m);
    return d_->isLost;
}

bool StreamPort::reopen()
{
    std::unique_lock lock(d_->m);
    const bool open = d_->revive();
    d_->tell(lock);
    if (open)
        d_->wake(); // the reader thread watches the new descriptor
    return open;
}

void StreamPort::setEventLog(EventLog log)
{
    std::unique_lock lock(d_->m);
    d_->eventLog = std::move(log);
}

std::string StreamPort::openError() const
{
    std::lock_guard lock(d_->m);
    return d_->fd >= 0 ? std::string() : d_->error;
}

const PortChannel& StreamPort::channel() const { return *d_->channel; }

uint64_t StreamPort::overruns() const
{
    std::lock_guard lock(d_->m);
    return d_->overruns;
}

uint64_t StreamPort::lineErrorCount() const
{
    std::lock_guard lock(d_->m);
    return d_->lineErrors;
}

void StreamPort::setLatency(uint32_t ms)
{
    std::lock_guard lock(d_->m);
    d_->latencyMs = ms;
}

uint32_t StreamPort::latency() const
{
    std::lock_guard lock(d_->m);
    return d_->latencyMs;
}

void StreamPort::setEcho(EchoMode m)
{
    std::lock_guard lock(d_->m);
    d_->echo.setMode(m);
    d_->echoTold = false;
}

EchoMode StreamPort::echo() const
{
    std::lock_guard lock(d_->m);
    return d_->echo.mode();
}

bool StreamPort::echoDetected() const
{
    std::lock_guard lock(d_->m);
    return d_->echo.detected();
}

void StreamPort::setTimeouts(const CommTimeouts& t)
{
    std::lock_guard lock(d_->m);
    d_->settle();
    d_->timeouts = t;
}

void StreamPort::setupQueues(uint32_t rx, uint32_t /*tx: the descriptor's own buffer*/)
{
    std::lock_guard lock(d_->m);
    d_->settle();
    if (rx > 0)
        d_->rxCap = rx;
}

void StreamPort::setLineSettings(const LineSettings& s)
{
    std::lock_guard lock(d_->m);
    d_->settle();
    d_->settings = s; // also for a reopen
    if (d_->fd >= 0) {
        std::vector<uint8_t> control;
        d_->channel->apply(d_->fd, s, control);
        d_->sendControl(control);
    }
}

void StreamPort::purge(unsigned flags)
{
    std::unique_lock lock(d_->m);
    // An exchange begins here: a line that went away is noticed, and a lost
    // port whose line is back is opened again.
    d_->checkLine();
    d_->reviveForStart(lock);
    if (d_->fd < 0)
        return;
    d_->settle(); // what a pending read has taken stays its own
    std::vector<uint8_t> control;
    if (flags & PurgeRx) {
        d_->queue.clear();
        d_->echo.purged();
        d_->channel->purge(d_->fd, PurgeRx, control);
    }
    if (flags & PurgeTx) {
        const uint64_t gone = d_->gone();
        // Bytes not yet handed over and those still in the descriptor are
        // dropped; the output stream goes on from what has gone out.
        d_->out.clear();
        d_->channel->purge(d_->fd, PurgeTx, control);
        d_->handed = d_->queuedOut = gone;
        if (d_->write && !d_->write->done) {
            Impl::WriteOp& w = *d_->write;
            w.done = true;
            w.count = d_->lineCount(w, gone);
        }
    }
    d_->sendControl(control);
}

bool StreamPort::startWrite(const uint8_t* data, size_t n)
{
    {
        std::unique_lock lock(d_->m);
        d_->checkLine();
        d_->reviveForStart(lock);
        if (d_->fd < 0 || (!data && n)) {
            d_->last = Impl::Last::None;
            return false;
        }
        d_->settle();
        Impl::WriteOp w;
        std::deque<uint8_t> encoded;
        if (n)
            d_->channel->encode(data, n, encoded);
        w.first = d_->queuedOut;
        w.last = w.first + encoded.size();
        w.lineBytes = n;
        const int64_t totalMs =
            int64_t(d_->timeouts.writeMultiplier) * int64_t(n) + int64_t(d_->timeouts.writeConstant);
        if (totalMs > 0)
            w.deadline = StreamPort::steadyNowUs() + totalMs * 1000;
        d_->out.insert(d_->out.end(), encoded.begin(), encoded.end());
        d_->queuedOut += encoded.size();
        d_->write = w;
        d_->last = Impl::Last::Write;
        d_->echo.sent(data, n);
        d_->flushOut();
    }
    d_->wake(); // the reader thread sends the rest as the descriptor takes it
    return true;
}

bool StreamPort::startRead(uint8_t* buf, size_t n, const ReadLimits& limits)
{
    std::unique_lock lock(d_->m);
    d_->reviveForStart(lock);
    if (d_->fd < 0 || (!buf && n)) {
        d_->last = Impl::Last::None;
        return false;
    }
    d_->settle();
    // What an echo check still holds is the line's now.
    d_->echo.readStarts([&](const LineByte& b) { d_->queue.push_back(b); });
    const int64_t now = StreamPort::steadyNowUs();
    if (d_->read)
        d_->read->timer.cancel(now);
    ReadLimits widened = limits;
    widened.latencyMs = d_->latencyMs;
    d_->read.emplace(Impl::ReadOp{buf, ReadTimer(now, n, d_->timeouts, widened), {}, 0, {}});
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

bool StreamPort::result(uint32_t& count, bool wait)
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
            // Nothing signals a drained descriptor queue: look again shortly.
            auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
            if (d_->write->deadline)
                until = std::min(until, pointOf(*d_->write->deadline));
            d_->waitOnce(lock, until);
            done = d_->checkWrite();
            if (d_->abandoned())
                break;
        }
        count = uint32_t(done ? d_->write->count : d_->lineCount(*d_->write, d_->gone()));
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

std::vector<uint32_t> StreamPort::lineErrors()
{
    std::lock_guard lock(d_->m);
    if (d_->last != Impl::Last::Read || !d_->read)
        return {};
    d_->settle();
    return d_->read->bad;
}

uint64_t StreamPort::bytesRead()
{
    std::lock_guard lock(d_->m);
    d_->settle();
    return d_->taken;
}

void StreamPort::setCommMask(uint32_t mask)
{
    std::lock_guard lock(d_->m);
    d_->settle();
    d_->mask = mask;
    d_->eventMark = d_->arrivals;
}

bool StreamPort::waitCharReceived(int64_t maxWaitMs)
{
    std::unique_lock lock(d_->m);
    if (d_->fd < 0 || !(d_->mask & EvRxChar))
        return false;
    d_->settle();
    // A first byte may come as much later as the line holds it.
    if (maxWaitMs >= 0)
        maxWaitMs += d_->latencyMs;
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

void StreamPort::setWaitPump(WaitPump* pump)
{
    std::lock_guard lock(d_->m);
    d_->pump = pump;
}

} // namespace korlin
