// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one thread and its waits.
//
// Every exchange runs on the GUI thread, pauses and all.  While it waits (a
// pause of the protocol, a port operation not yet complete) the windows must
// stay painted and the desktop must see the program alive, yet nothing else of
// the program may run meanwhile: user input waits until the exchange has
// ended, a timer tick that falls due is run afterwards, a close request is
// held.  The application hands a pump that keeps this rule to the clock and to
// the serial ports; without one a wait is a plain sleep (the tests on the
// virtual clock).  The command line hands one that ends every wait at once
// when the user interrupts the command.
#include <cstdint>

namespace korlin {

class WaitPump {
public:
    virtual ~WaitPump() = default;
    // Returns once the steady clock (microseconds, as SystemClock::nowUs) has
    // reached untilUs, never before unless the wait is abandoned; the windows
    // are kept alive meanwhile.
    virtual void waitUntil(int64_t untilUs) = 0;
    // Handles what the windows have pending and returns at once.
    virtual void pending() = 0;
    // True when every wait is to end now (the command is being interrupted):
    // a port's wait then returns with the operation not complete.
    virtual bool abandoned() { return false; }
};

} // namespace korlin
