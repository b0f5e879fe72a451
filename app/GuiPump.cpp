// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuiPump.h"

#include "Clock.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTabBar>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace korlin {

namespace {
int64_t steadyUs() { return SystemClock().nowUs(); }
constexpr auto kNoInput = QEventLoop::ExcludeUserInputEvents;

// Input that could start something of ours.
bool startsSomething(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

template <class T>
bool within(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (qobject_cast<const T*>(w))
            return true;
    return false;
}

// A wait inside the pump: the guard holds what would start a command.
struct Waiting {
    Waiting() { InputGuard::instance().enter(); }
    ~Waiting() { InputGuard::instance().leave(); }
};

} // namespace

InputGuard& InputGuard::instance()
{
    static InputGuard* guard = [] {
        auto* g = new InputGuard;
        QCoreApplication::instance()->installEventFilter(g);
        return g;
    }();
    return *guard;
}

InputGuard::InputGuard() : QObject(QCoreApplication::instance()) {}

void InputGuard::hold(std::function<void()> command) { held_.push_back(std::move(command)); }

void InputGuard::release()
{
    // One at a time: what runs may start an exchange, during which new input
    // is held behind what is still waiting here.
    while (!held_.empty() && !waiting()) {
        std::function<void()> next = std::move(held_.front());
        held_.pop_front();
        next();
    }
}

bool InputGuard::passesDuringExchange(const QObject* receiver, const QEvent* e)
{
    if (!receiver->isWidgetType())
        return true; // the window's own copy: the widget's decides
    const auto* w = static_cast<const QWidget*>(receiver);
    // Menus open, are browsed and chosen (a command chosen waits: see
    // TMainForm1::command); scroll bars and tabs move.
    if (within<QMenu>(w) || within<QMenuBar>(w) || within<QScrollBar>(w))
        return true;
    if (qobject_cast<const QTabBar*>(w) && e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return true;
    // The wheel scrolls a text or a list, never a value.
    if (e->type() == QEvent::Wheel)
        return within<QAbstractScrollArea>(w) && !within<QAbstractSpinBox>(w) && !within<QComboBox>(w);
    return false;
}

bool InputGuard::eventFilter(QObject* o, QEvent* e)
{
    if (replaying_ || !startsSomething(e->type()))
        return false;
    // Between exchanges input passes, unless held input still waits (it
    // goes first); a box the command shows is answered meanwhile (modal,
    // it is the only window that gets input).
    if (!waiting()) {
        if (held_.empty())
            return false;
        const QWidget* modal = QApplication::activeModalWidget();
        if (modal && o->isWidgetType() && static_cast<QWidget*>(o)->window() == modal)
            return false;
    }
    if (passesDuringExchange(o, e))
        return false;
    std::shared_ptr<QEvent> copy(e->clone());
    held_.push_back([this, to = QPointer<QObject>(o), copy] {
        if (!to)
            return;
        replaying_ = true;
        QCoreApplication::sendEvent(to, copy.get());
        replaying_ = false;
    });
    e->accept();
    return true;
}

void GuiPump::arrive()
{
    const int64_t now = steadyUs();
    if (lastVisitUs_ > 0)
        longestGapUs_ = std::max(longestGapUs_, now - lastVisitUs_);
}

void GuiPump::leave() { lastVisitUs_ = steadyUs(); }

void GuiPump::waitUntil(int64_t untilUs)
{
    arrive();
    for (;;) {
        const int64_t left = untilUs - steadyUs();
        if (left <= 0)
            break;
        QEventLoop loop;
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
        wake.start(int(std::min<int64_t>((left + 999) / 1000, 1 << 30)));
        const int64_t before = steadyUs();
        {
            Waiting w;
            loop.exec();
        }
        // A loop that cannot run (the application is ending) returns at once:
        // the rest of the pause is a plain sleep.
        if (steadyUs() - before < 200 && left > 1000) {
            std::this_thread::sleep_for(std::chrono::microseconds(untilUs - steadyUs()));
            break;
        }
    }
    leave();
}

void GuiPump::pending()
{
    arrive();
    {
        Waiting w;
        QCoreApplication::processEvents();
    }
    leave();
}

void releaseHeldInput()
{
    QWindowSystemInterface::sendWindowSystemEvents(QEventLoop::AllEvents);
    InputGuard::instance().release();
}

void paintNow(QWidget* w)
{
    if (!w || !w->isVisible())
        return;
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents(kNoInput);
        const QWindow* h = w->window()->windowHandle();
        if (!h || h->isExposed() || t.elapsed() > 1000)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    w->repaint();
    QCoreApplication::processEvents(kNoInput);
}

} // namespace korlin
