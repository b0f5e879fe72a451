// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// F1 help: windows, controls and menu items carry a help context number; F1
// opens the help at the number of the focused control, or of the nearest of
// its parents that has one, or, in an open menu, of the highlighted item.
#include <QObject>

#include <functional>

class QWidget;

namespace korlin {

void setHelpContext(QObject* o, int context);
// The context of the widget or of its nearest parent with one; 0 for none.
int helpContextOf(const QWidget* w);

// Gives F1 to a window and to the menus below it.  A context of 0 opens nothing.
class F1Help : public QObject {
    Q_OBJECT
public:
    F1Help(QWidget* window, std::function<void(int)> open);
    // The context the focused control of the window asks for now.
    int contextNow() const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* window_;
    std::function<void(int)> open_;
};

} // namespace korlin
