// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RS-485 adapters that hear themselves: a two-wire adapter hands back every
// byte it sends, ahead of the unit's answer.  The filter takes the exact copy
// of what was sent off the start of what comes back, so that the exchanges
// see the answer alone.
//
//  - off: every byte is the line's.
//  - on: after each write the bytes that follow are matched against it and
//    dropped while they match.  A byte that breaks the copy off cannot be told
//    apart from an echo gone wrong: it and what follows until the next write
//    are flagged (the exchange does not trust them).
//  - auto: a write of two bytes or more whose exact copy comes back first
//    switches echo on (detected() says so from then on).  Until the copy is
//    whole its bytes are held; a byte that differs, or a read that starts
//    meanwhile, releases them as the line's: an answer that equals only the
//    beginning of its request (the address query's [A] after [A, 0x21]) is an
//    answer.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "SerialPort.h"

namespace korlin {

// A byte as it came from the line.
struct LineByte {
    uint8_t value = 0;
    bool bad = false;   // with a parity or framing error (or not to be told from an echo)
    int64_t atUs = 0;   // when it arrived
};

std::string_view echoModeName(EchoMode m); // "auto", "on", "off"

class EchoFilter {
public:
    explicit EchoFilter(EchoMode m = EchoMode::Auto) : mode_(m) {}

    void setMode(EchoMode m)
    {
        mode_ = m;
        detected_ = false;
        reset();
    }
    EchoMode mode() const { return mode_; }
    // Auto found an echo: it is removed from now on.
    bool detected() const { return detected_; }
    bool removing() const { return mode_ == EchoMode::On || detected_; }

    // Bytes just handed to the line.
    void sent(const uint8_t* b, size_t n)
    {
        reset();
        if (mode_ == EchoMode::Off || n == 0)
            return;
        if (removing() || n >= 2)
            copy_.assign(b, b + n);
    }

    // A byte from the line: out(LineByte) for each byte to deliver now (none
    // while it is part of a copy).
    template <typename Out>
    void received(LineByte b, Out&& out)
    {
        if (broken_) {
            b.bad = true;
            out(b);
            return;
        }
        if (matched_ < copy_.size() && b.value == copy_[matched_] && !b.bad) {
            ++matched_;
            if (!removing()) {
                held_.push_back(b);
                if (matched_ == copy_.size()) {
                    detected_ = true; // a whole copy: the adapter echoes
                    held_.clear();
                }
            }
            return;
        }
        if (matched_ < copy_.size()) {
            if (removing()) {
                broken_ = true; // the copy broke off: no telling what is echo
                b.bad = true;
                out(b);
                return;
            }
            release(out); // not an echo: what was held is the line's
        }
        copy_.clear();
        matched_ = 0;
        out(b);
    }

    // A read starts: what auto holds of a copy not yet whole is the line's.
    template <typename Out>
    void readStarts(Out&& out)
    {
        if (!removing() && !held_.empty()) {
            release(out);
            copy_.clear();
            matched_ = 0;
        }
    }

    // The receive side was purged.
    void purged()
    {
        held_.clear();
        if (!removing())
            reset();
    }

private:
    template <typename Out>
    void release(Out&& out)
    {
        for (const LineByte& h : held_)
            out(h);
        held_.clear();
    }
    void reset()
    {
        copy_.clear();
        held_.clear();
        matched_ = 0;
        broken_ = false;
    }

    EchoMode mode_;
    bool detected_ = false;
    std::vector<uint8_t> copy_; // what was sent last, as it would come back
    size_t matched_ = 0;
    std::vector<LineByte> held_; // auto: the copy so far, not yet known to be one
    bool broken_ = false;
};

} // namespace korlin
