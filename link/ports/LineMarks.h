// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bytes a termios line hands over with INPCK and PARMRK set: a byte
// received with a parity or framing error comes as \377 \0 x (a break as
// \377 \0 \0), a \377 received well as \377 \377, every other byte as it is.
// The decoder gives back the line's bytes, each with whether it came with an
// error.  Reads hand over chunks as they come, so a mark may be split over
// two of them: the decoder keeps where it is in one between calls.
#include <cstddef>
#include <cstdint>

namespace korlin {

class LineMarkDecoder {
public:
    // Off: every byte is taken as it is (no parity asked of the line).
    void setEnabled(bool on)
    {
        enabled_ = on;
        state_ = State::Plain;
    }
    bool enabled() const { return enabled_; }
    void reset() { state_ = State::Plain; }

    // Calls out(byte, bad) for each byte of the line in b[0..n).
    template <typename Out>
    void feed(const uint8_t* b, size_t n, Out&& out)
    {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t c = b[i];
            if (!enabled_) {
                out(c, false);
                continue;
            }
            switch (state_) {
            case State::Plain:
                if (c == 0xFF)
                    state_ = State::Escape;
                else
                    out(c, false);
                break;
            case State::Escape:
                if (c == 0xFF) { // a good \377
                    out(c, false);
                    state_ = State::Plain;
                } else if (c == 0) {
                    state_ = State::Marked;
                } else { // not a mark the line discipline makes: the \377 was a byte
                    out(0xFF, false);
                    out(c, false);
                    state_ = State::Plain;
                }
                break;
            case State::Marked:
                out(c, true);
                state_ = State::Plain;
                break;
            }
        }
    }

private:
    enum class State { Plain, Escape, Marked };
    bool enabled_ = false;
    State state_ = State::Plain;
};

} // namespace korlin
