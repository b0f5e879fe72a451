// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadTimer.h"

#include <algorithm>
#include <limits>

namespace korlin {

ReadTimer::ReadTimer(int64_t startUs, size_t n, const CommTimeouts& t, const ReadLimits& limits)
    : startUs_(startUs), n_(n), lengthPrefixed_(limits.lengthPrefixed), byteUs_(limits.byteUs), cap_(n)
{
    const uint32_t noByteLimitMs = limits.noByteMs;
    latencyUs_ = int64_t(limits.latencyMs) * 1000;
    if (lengthPrefixed_)
        setLengthDeadline(n);
    if (t.readInterval == std::numeric_limits<uint32_t>::max() && t.readMultiplier == 0 && t.readConstant == 0) {
        totalDeadline_ = startUs; // return at once with whatever is waiting
    } else {
        intervalUs_ = t.readInterval ? int64_t(t.readInterval) * 1000 + latencyUs_ : 0;
        const int64_t totalMs = int64_t(t.readMultiplier) * int64_t(n) + int64_t(t.readConstant);
        if (totalMs > 0)
            totalDeadline_ = startUs + totalMs * 1000 + latencyUs_;
    }
    if (noByteLimitMs > 0)
        noByteDeadline_ = startUs + int64_t(noByteLimitMs) * 1000 + latencyUs_;
    if (n == 0)
        finish(startUs);
}

std::optional<int64_t> ReadTimer::deadline() const
{
    if (done_)
        return doneUs_;
    std::optional<int64_t> d = totalDeadline_;
    auto earliest = [&d](int64_t v) { d = d ? std::min(*d, v) : v; };
    if (got_ > 0 && intervalUs_ > 0)
        earliest(lastUs_ + intervalUs_);
    if (got_ == 0 && noByteDeadline_)
        earliest(*noByteDeadline_);
    if (lengthDeadline_)
        earliest(*lengthDeadline_);
    return d;
}

void ReadTimer::setLengthDeadline(size_t length)
{
    if (byteUs_ > 0)
        lengthDeadline_ = startUs_ + 1'000'000 + latencyUs_ + int64_t(length) * int64_t(byteUs_) * 3 / 2;
}

bool ReadTimer::offer(int64_t arrivalUs, uint8_t value)
{
    if (done_)
        return false;
    const int64_t at = std::max(arrivalUs, startUs_);
    if (const auto d = deadline(); d && at > *d) {
        finish(*d);
        return false;
    }
    if (got_ >= cap_)
        return false; // past the declared length: left for whoever reads next
    ++got_;
    lastUs_ = at;
    if (lengthPrefixed_ && got_ == 1) {
        lengthLow_ = value;
    } else if (lengthPrefixed_ && got_ == 2) {
        // A length the buffer cannot hold, or shorter than the length field
        // itself, says that what came is no answer of this kind (noise, a
        // stray byte before it): the read takes nothing more.
        const size_t declared = size_t(lengthLow_) | (size_t(value) << 8);
        cap_ = declared >= 2 && declared <= n_ ? declared : got_;
        setLengthDeadline(cap_);
    }
    if (got_ >= n_)
        finish(at);
    return true;
}

void ReadTimer::expire(int64_t nowUs)
{
    if (done_)
        return;
    if (const auto d = deadline(); d && *d <= nowUs)
        finish(*d);
}

void ReadTimer::cancel(int64_t nowUs)
{
    if (!done_)
        finish(std::max(nowUs, startUs_));
}

void ReadTimer::finish(int64_t atUs)
{
    done_ = true;
    doneUs_ = atUs;
}

} // namespace korlin
