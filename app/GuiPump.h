// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wait pump of the desktop program (see WaitPump.h): while an exchange
// waits, Qt handles every event, so the windows stay alive: menus open and
// are browsed, scroll bars and tabs move, windows are moved and painted.
// What would start something of ours is held for after the exchange, in the
// order it came: user input to any other control (InputGuard), a menu
// command (TMainForm1::command), timer ticks and close requests (the main
// window's command guard).  So nothing of ours runs inside an exchange.
#include "WaitPump.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QWidget;

namespace korlin {

class GuiPump final : public WaitPump {
public:
    void waitUntil(int64_t untilUs) override;
    void pending() override;

    // The longest time the thread went without handling window events while
    // the pump was in use (from its first use, or the last reset), in µs.
    int64_t longestGapUs() const { return longestGapUs_; }
    void resetGap() { lastVisitUs_ = 0; longestGapUs_ = 0; }

private:
    void arrive();
    void leave();
    int64_t lastVisitUs_ = 0;
    int64_t longestGapUs_ = 0;
};

// Holds, while a pump waits, the user input that could start a command: key
// presses, clicks, wheel turns and drops on any control but a menu, the
// menu bar, a scroll bar or a tab bar (and the wheel on what scrolls).  What
// it holds, and the commands handed to it, are run in order once the
// exchange has ended.
class InputGuard final : public QObject {
public:
    static InputGuard& instance();
    // Around a pump's wait.
    void enter() { ++waiting_; }
    void leave() { --waiting_; }
    bool waiting() const { return waiting_ > 0; }
    // A command that came during an exchange: run after it, in turn.
    void hold(std::function<void()> command);
    // Runs what was held, in order (from the event loop, after a command).
    void release();
    size_t heldCount() const { return held_.size(); }
    // Whether this input may pass during an exchange.
    static bool passesDuringExchange(const QObject* receiver, const QEvent* e);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    InputGuard();
    int waiting_ = 0;
    bool replaying_ = false;
    std::deque<std::function<void()>> held_;
};

// Delivers what the waits were holding back: the input of the window system's
// queue (some platforms keep it there and would not look again before the
// next event arrives) and what InputGuard held; called, from the event loop,
// when a command has ended.
void releaseHeldInput();

// Puts a shown window on the screen now: waits (handling window events, never
// user input) until the window system has it exposed, at most a second, then
// paints it and hands the picture to the display.  A hidden window is left.
void paintNow(QWidget* w);

} // namespace korlin
