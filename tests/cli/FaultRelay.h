// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A relay on pseudo-terminals between korlin-cli and mip-sim that misbehaves
// as a real RS-485 line does: korlin-cli opens the relay's device, the relay
// opens the simulator's and passes the bytes both ways, shaping each answer
// (the bytes from the simulator after a request) as its fault says.
#include "PtyPair.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace korlin::testing {

struct LineFault {
    std::vector<uint8_t> prefix;          // noise before each answer
    std::optional<size_t> doubleAt;       // this byte of each answer arrives twice
    std::optional<size_t> dropAt;         // this byte of each answer never arrives
    std::optional<size_t> truncate;       // only so many bytes of each answer arrive
    int delayMs = 0;                      // each answer byte arrives this much later
    bool echo = false;                    // the request comes back, as a 2-wire adapter echoes it
    int noiseEveryMs = 0;                 // a noise byte every so often, answers or not
    int lossPercent = 0;                  // answer bytes lost at random
    bool silent = false;                  // no unit answers
    // Only the answers to this request are shaped (empty: all), and not the
    // first `spare` of them: a run's first poll shows what the sound line gives.
    std::vector<uint8_t> only;
    int spare = 0;
};

class FaultRelay {
public:
    FaultRelay(const std::string& simPath, LineFault fault) : fault_(std::move(fault))
    {
        sim_ = ::open(simPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (sim_ >= 0) {
            termios t{};
            tcgetattr(sim_, &t);
            cfmakeraw(&t);
            tcsetattr(sim_, TCSANOW, &t);
        }
        ::fcntl(cli_.master, F_SETFL, ::fcntl(cli_.master, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~FaultRelay()
    {
        stop_ = true;
        thread_.join();
        if (sim_ >= 0)
            ::close(sim_);
    }
    FaultRelay(const FaultRelay&) = delete;
    FaultRelay& operator=(const FaultRelay&) = delete;

    bool ok() const { return sim_ >= 0 && !cli_.path.empty(); }
    // The device korlin-cli opens.
    const std::string& path() const { return cli_.path; }
    // While true no answer comes through at all (the units are switched off).
    std::atomic<bool> silenced{false};

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        uint8_t byte;
        Clock::time_point at;
    };

    void run()
    {
        auto nextNoise = Clock::now() + std::chrono::milliseconds(fault_.noiseEveryMs);
        while (!stop_) {
            pollfd fds[2] = {{cli_.master, POLLIN, 0}, {sim_, POLLIN, 0}};
            ::poll(fds, 2, 2);
            uint8_t buf[4096];
            // Requests: to the simulator, and back when the adapter echoes.
            for (ssize_t n; (n = ::read(cli_.master, buf, sizeof buf)) > 0;)
                request(buf, size_t(n));
            for (ssize_t n; (n = ::read(sim_, buf, sizeof buf)) > 0;)
                for (ssize_t i = 0; i < n; ++i)
                    shape(buf[i]);
            const auto now = Clock::now();
            while (!out_.empty() && out_.front().at <= now) {
                if (!writeAll(cli_.master, &out_.front().byte, 1)) {
                    out_.clear(); // nobody takes them: gone
                    break;
                }
                out_.pop_front();
            }
            if (fault_.noiseEveryMs > 0 && now >= nextNoise) {
                const uint8_t noise = uint8_t(rng_());
                writeAll(cli_.master, &noise, 1);
                nextNoise = now + std::chrono::milliseconds(fault_.noiseEveryMs);
            }
        }
    }

    void request(const uint8_t* b, size_t n)
    {
        writeAll(sim_, b, n);
        if (fault_.echo)
            writeAll(cli_.master, b, n);
        answerAt_ = 0;
        prefixDue_ = true;
        sent_.insert(sent_.end(), b, b + n);
        if (sent_.size() > 8)
            sent_.erase(sent_.begin(), sent_.end() - 8);
        const auto& o = fault_.only;
        const bool matches = o.empty() || (sent_.size() >= o.size() &&
                                           std::equal(o.begin(), o.end(), sent_.end() - std::ptrdiff_t(o.size())));
        shaping_ = matches && seen_++ >= fault_.spare;
    }

    // One byte of an answer, as the fault lets it arrive.
    void shape(uint8_t b)
    {
        const size_t k = answerAt_++;
        if (silenced)
            return;
        if (!shaping_) {
            out_.push_back({b, Clock::now()});
            return;
        }
        if (fault_.silent || (fault_.truncate && k >= *fault_.truncate) || (fault_.dropAt && k == *fault_.dropAt))
            return;
        if (fault_.lossPercent > 0 && int(rng_() % 100) < fault_.lossPercent)
            return;
        const auto at = Clock::now() + std::chrono::milliseconds(fault_.delayMs);
        if (prefixDue_) {
            for (const uint8_t p : fault_.prefix)
                out_.push_back({p, at});
            prefixDue_ = false;
        }
        out_.push_back({b, at});
        if (fault_.doubleAt && k == *fault_.doubleAt)
            out_.push_back({b, at});
    }

    // What the far end does not take within a second (it has gone, or is
    // stuck) is lost, as on a line; a busy machine must not lose bytes.
    bool writeAll(int fd, const uint8_t* b, size_t n)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(1000);
        while (n > 0 && Clock::now() < until && !stop_) {
            const ssize_t w = ::write(fd, b, n);
            if (w <= 0) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 5);
                continue;
            }
            b += w;
            n -= size_t(w);
        }
        return n == 0;
    }

    LineFault fault_;
    PtyPair cli_;
    int sim_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::deque<Pending> out_;
    size_t answerAt_ = 0;
    bool prefixDue_ = false;
    std::vector<uint8_t> sent_; // the last bytes korlin-cli sent
    bool shaping_ = true;
    int seen_ = 0;              // answers to the request the fault is for
    std::mt19937 rng_{9327};
};

} // namespace korlin::testing
