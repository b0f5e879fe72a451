// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpContext.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

namespace korlin {
namespace {
// The property name that setHelpContext writes and that helpContextOf and the menu-item lookup in
// eventFilter read; a missing property reads as 0, which means no context.
constexpr const char* kProperty = "helpContext";
} // namespace

void setHelpContext(QObject* o, int context) { o->setProperty(kProperty, context); }

int helpContextOf(const QWidget* w)
{
    // Walks from the widget up its parent chain and returns the first nonzero context: a control
    // with none inside a window set to 1 gives 1; a null widget or a chain with none gives 0.
    for (; w; w = w->parentWidget())
        if (const int c = w->property(kProperty).toInt(); c != 0)
            return c;
    return 0;
}

F1Help::F1Help(QWidget* window, std::function<void(int)> open)
    : QObject(window), window_(window), open_(std::move(open))
{
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), window);
    // The shortcut belongs to the window and fires only while that window is active.
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, [this] {
        if (const int c = contextNow())
            open_(c);
    });
    // An open menu takes the keyboard: its F1 is seen here.
    for (QMenu* m : window->findChildren<QMenu*>())
        m->installEventFilter(this);
}

int F1Help::contextNow() const
{
    const QWidget* focus = QApplication::focusWidget();
    // Focus in another window is ignored, so F1 falls back to this window's own context.
    if (focus && focus->window() == window_)
        return helpContextOf(focus);
    return helpContextOf(window_);
}

bool F1Help::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        auto* menu = qobject_cast<QMenu*>(o);
        const QAction* item = menu ? menu->activeAction() : nullptr;
        // The highlighted menu item's context comes first; with no item, or an item without one,
        // the window's context is used.
        int c = item ? item->property(kProperty).toInt() : 0;
        if (c == 0)
            c = helpContextOf(window_);
        if (c != 0) {
            // The whole menu chain closes, as after a choice.
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            open_(c);
        }
        // F1 is consumed here even when no context was found, so the menu never gets it.
        return true;
    }
    return QObject::eventFilter(o, e);
}

} // namespace korlin
