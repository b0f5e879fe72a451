// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenPlace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QWidget>

#include <algorithm>

namespace korlin {

namespace {

int overlap(const QRect& a, const QRect& b)
{
    const QRect i = a.intersected(b);
    return i.isValid() ? i.width() * i.height() : 0;
}

// The title bar can be grabbed on this area.
bool reachable(const QRect& frame, const QRect& area)
{
    if (frame.top() < area.top() || frame.top() + kTitleHeight > area.bottom() + 1)
        return false;
    const int left = std::max(frame.left(), area.left());
    const int right = std::min(frame.right(), area.right());
    return right - left + 1 >= std::min(kTitleGrip, frame.width());
}

// The least move that brings a rectangle of this size at `at` onto the
// area, or at least its top left corner when it is larger than the area.
QPoint onto(const QPoint& at, const QSize& outer, const QRect& area)
{
    return {std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
            std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()))};
}

} // namespace

QPoint placeOnScreen(const QRect& frame, const QList<QRect>& workAreas)
{
    if (workAreas.isEmpty())
        return frame.topLeft();
    for (const QRect& a : workAreas)
        if (reachable(frame, a))
            return frame.topLeft();
    const QRect* best = &workAreas.front();
    for (const QRect& a : workAreas)
        if (overlap(frame, a) > overlap(frame, *best))
            best = &a;
    return onto(frame.topLeft(), frame.size(), *best);
}

QSize fitInto(const QSize& wanted, const QSize& frameExtra, const QRect& workArea)
{
    if (workArea.isEmpty())
        return wanted;
    return {std::min(wanted.width(), std::max(1, workArea.width() - frameExtra.width())),
            std::min(wanted.height(), std::max(1, workArea.height() - frameExtra.height()))};
}

QRect workAreaFor(const QRect& frame)
{
    QRect best;
    int most = 0;
    for (const QScreen* s : QGuiApplication::screens()) {
        const int o = overlap(frame, s->availableGeometry());
        if (o > most) {
            most = o;
            best = s->availableGeometry();
        }
    }
    if (best.isNull() && QGuiApplication::primaryScreen())
        best = QGuiApplication::primaryScreen()->availableGeometry();
    return best;
}

QScrollArea* scrollingClient(QWidget* window, QWidget* client, const QSize& designed)
{
    auto* area = new QScrollArea(window);
    area->setObjectName(QStringLiteral("ScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The form's colour around and behind the client.
    area->setBackgroundRole(QPalette::Window);
    area->viewport()->setAutoFillBackground(false);
    client->setMinimumSize(designed);
    client->resize(designed);
    area->setWidget(client);
    return area;
}

bool fitOnScreen(QWidget* window)
{
    // A window not placed by us (a dialog Qt centres on its owner when it
    // shows it) is fitted to its owner's screen.
    const bool placed = window->testAttribute(Qt::WA_Moved);
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QRect frame = placed || !owner ? QRect(window->pos(), window->size() + kFrameAllowance)
                                         : owner->frameGeometry();
    const QRect area = workAreaFor(frame);
    if (area.isNull())
        return false;
    const QSize fitted = fitInto(window->size(), kFrameAllowance, area);
    if (fitted == window->size())
        return false; // a window that fits stays where it was put
    window->resize(fitted);
    // Made smaller: wholly on the work area.
    window->move(wholeOnWorkArea(window->pos(), fitted, area));
    settleWhenFramed(window);
    return true;
}

QPoint wholeOnWorkArea(const QPoint& at, const QSize& size, const QRect& area)
{
    return onto(at, size + kFrameAllowance, area);
}

void settleWhenFramed(QWidget* window)
{
    // The frame is the window manager's, known once it has framed the window.
    QPointer<QWidget> w(window);
    for (int ms : {150, 600, 1500})
        QTimer::singleShot(ms, window, [w] {
            if (w && w->isVisible())
                settleOnWorkArea(w);
        });
}

void settleOnWorkArea(QWidget* window)
{
    QWindow* h = window->windowHandle();
    if (!h)
        return;
    // Where the frame really is: the client's place as the display has it
    // (a window placed before it was first shown may have been framed
    // elsewhere than Qt believes), less the frame's margins.
    const QMargins m = h->frameMargins();
    const QPoint client = h->mapToGlobal(QPoint(0, 0));
    const QRect frame(client - QPoint(m.left(), m.top()), window->size().grownBy(m));
    const QRect area = workAreaFor(frame);
    if (area.isNull() || area.contains(frame))
        return;
    const QSize extra = frame.size() - window->size();
    const QSize fitted = fitInto(window->size(), extra, area);
    if (fitted != window->size())
        window->resize(fitted);
    // Moved by the distance the frame is off, from where Qt believes it is.
    window->move(window->pos() + onto(frame.topLeft(), fitted + extra, area) - frame.topLeft());
}

QScrollArea* scrollChildren(QWidget* window, const QSize& designed)
{
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setPalette(window->palette());
    for (QObject* o : window->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow())
            continue;
        const bool hidden = w->isHidden();
        const QRect at = w->geometry();
        w->setParent(client);
        w->setGeometry(at);
        if (!hidden)
            w->show();
    }
    QScrollArea* area = scrollingClient(window, client, designed);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    window->setMaximumSize(designed);
    window->resize(designed);
    return area;
}

namespace {

// Fits every top-level window as it is shown (the first time and after).
class WindowFitter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop)
                fitOnScreen(w);
        }
        return false;
    }
};

} // namespace

void fitWindowsAsShown(QCoreApplication& app) { app.installEventFilter(new WindowFitter(&app)); }

} // namespace korlin
