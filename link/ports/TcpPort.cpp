// SPDX-License-Identifier: GPL-3.0-or-later
#include "TcpPort.h"

#include "LinePorts.h"
#include "Rfc2217.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korlin {

namespace {

// A connection to a serial device server, raw or with RFC 2217.
class NetworkChannel final : public PortChannel {
public:
    NetworkChannel(const std::string& address, const std::string& name)
        : address_(address), rfc2217_(lineKind(address) == LineKind::Rfc2217)
    {
        label_ = name.empty() || name == address ? address : name + " (" + address + ")";
        valid_ = parseNetworkAddress(address, host_, port_);
    }
    const std::string& label() const override { return label_; }

    int open(const LineSettings& s, std::string& why) override
    {
        // Not more than one try a second: a lost port is tried at the start
        // of every exchange, and a host that is away holds each try 3 s.
        const auto now = std::chrono::steady_clock::now();
        // Only a failure less than a second old is answered from memory; the first try and any try
        // after a success always connect. Example: a failed try at t=0 makes a call at t=0.4 s
        // return -1 with the same reason, and a call at t=1.2 s connect again.
        if (tried_ && now - lastTry_ < std::chrono::seconds(1) && lastFailed_) {
            why = lastWhy_;
            return -1;
        }
        tried_ = true;
        lastTry_ = now;
        const int fd = connectTo(why);
        lastFailed_ = fd < 0;
        lastWhy_ = why;
        if (fd < 0 || !rfc2217_)
            return fd;
        // The Telnet decoder's state belongs to one connection, so a new connection starts it
        // clean. The greeting and the line settings go out together before the descriptor reaches
        // the engine, so the server has the settings before any data.
        decoder_.reset();
        std::vector<uint8_t> hello = rfc2217::greeting();
        const std::vector<uint8_t> settings = rfc2217::lineSettings(s);
        hello.insert(hello.end(), settings.begin(), settings.end());
        if (!sendNow(fd, hello)) {
            why = "Порт " + label_ + " не открыт: сервер " + host_ + " не принял настройки линии.";
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // On the raw stream the server keeps its own line settings and nothing is sent; RFC 2217
    // queues the option commands in control for the engine to send.
    void apply(int, const LineSettings& s, std::vector<uint8_t>& control) override
    {
        if (rfc2217_) {
            const std::vector<uint8_t> b = rfc2217::lineSettings(s);
            control.insert(control.end(), b.begin(), b.end());
        }
    }
    void decode(const uint8_t* b, size_t n, const std::function<void(uint8_t, bool)>& out,
                std::vector<uint8_t>& control) override
    {
        if (!rfc2217_) {
            for (size_t i = 0; i < n; ++i)
                out(b[i], false);
            return;
        }
        // The decoder takes the protocol's commands out of the stream and may add answers to
        // control; every data byte is passed on as good, since no parity marks come over the
        // network.
        decoder_.feed(b, n, [&](uint8_t c) { out(c, false); }, control);
    }
    void encode(const uint8_t* b, size_t n, std::deque<uint8_t>& out) override
    {
        if (!rfc2217_) {
            out.insert(out.end(), b, b + n);
            return;
        }
        std::vector<uint8_t> e;
        rfc2217::escape(b, n, e);
        out.insert(out.end(), e.begin(), e.end());
    }
    // What the connection has not handed over yet.
    size_t unsent(int fd) const override
    {
        int q = 0;
        // Bytes still in the socket's send queue; a failing ioctl or a negative count gives 0.
        return ioctl(fd, SIOCOUTQ, &q) == 0 && q > 0 ? size_t(q) : 0;
    }
    // The raw stream has nothing to purge beyond our own queue; RFC 2217
    // asks the server to purge its buffers.
    void purge(int, unsigned flags, std::vector<uint8_t>& control) override
    {
        if (rfc2217_) {
            const std::vector<uint8_t> b = rfc2217::purge(flags);
            control.insert(control.end(), b.begin(), b.end());
        }
    }
    void close(int fd) override { ::close(fd); }
    // With MSG_NOSIGNAL a peer that has closed gives EPIPE instead of a signal, and goneReason
    // below counts EPIPE as a lost line.
    ssize_t send(int fd, const uint8_t* b, size_t n) override { return ::send(fd, b, n, MSG_NOSIGNAL); }
    // Only these errnos mean the connection is gone; any other, EAGAIN among them, leaves the port
    // open.
    std::string goneReason(int err) const override
    {
        switch (err) {
        case ECONNRESET:
        case EPIPE:
        case ENOTCONN:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return "соединение с сервером " + host_ + " разорвано (" + std::strerror(err) + ")";
        default:
            return {};
        }
    }
    std::string endOfStream() const override { return "сервер " + host_ + " закрыл соединение"; }

private:
    // Resolves the host for either address family and tries each address in turn until one
    // connects. Each connect is non-blocking: poll waits up to kConnectTimeoutMs for the socket to
    // be writable, then SO_ERROR gives the result. err keeps the last failure for the message, and
    // ECONNREFUSED gets its own sentence naming the port.
    int connectTo(std::string& why) const
    {
        if (!valid_) {
            why = "Порт " + label_ + " не открыт: адрес не вида tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ.";
            return -1;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0 || !found) {
            why = "Порт " + label_ + " не открыт: узел " + host_ + " не найден.";
            return -1;
        }
        int err = ETIMEDOUT;
        int fd = -1;
        for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
            fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                continue;
            if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
                err = errno;
                ::close(fd);
                fd = -1;
                continue;
            }
            pollfd p{fd, POLLOUT, 0};
            int soErr = 0;
            socklen_t len = sizeof soErr;
            // A poll that times out or fails leaves soErr at 0, so that try counts as ETIMEDOUT.
            if (::poll(&p, 1, kConnectTimeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0 ||
                soErr != 0) {
                err = soErr ? soErr : ETIMEDOUT;
                ::close(fd);
                fd = -1;
            }
        }
        freeaddrinfo(found);
        if (fd < 0) {
            why = "Порт " + label_ + " не открыт: узел " + host_ + " " +
                  (err == ECONNREFUSED ? "отказал в соединении на порту " + std::to_string(port_)
                                       : "не отвечает (" + std::string(std::strerror(err)) + ")") +
                  ".";
            return -1;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // a frame of two bytes goes at once
        return fd;
    }
    // Sends a few bytes on a fresh connection, waiting for room up to 1 s.
    static bool sendNow(int fd, const std::vector<uint8_t>& b)
    {
        // A send of 0 bytes, EAGAIN or EINTR waits for room and tries again; any other error, or a
        // poll that finds no room within 1 s, fails the whole send.
        size_t done = 0;
        while (done < b.size()) {
            const ssize_t w = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (w > 0) {
                done += size_t(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) != 1)
                return false;
        }
        return true;
    }

    std::string address_, label_, host_;
    uint16_t port_ = 0;
    bool valid_ = false;
    bool rfc2217_ = false;
    rfc2217::Decoder decoder_;
    // The throttle's state for open; it lives with the channel, so it lasts across every reopen of
    // the same port.
    bool tried_ = false, lastFailed_ = false;
    std::chrono::steady_clock::time_point lastTry_{};
    std::string lastWhy_;
};

} // namespace

// The port is the shared engine running over a network channel built from the address and name.
TcpPort::TcpPort(const std::string& address, std::string name)
    : StreamPort(std::make_unique<NetworkChannel>(address, name))
{
}

} // namespace korlin
