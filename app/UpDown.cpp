// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

namespace korlin {

UpDown::UpDown(QLineEdit* buddy, int min, int max, int position, QWidget* parent)
    : QWidget(parent), buddy_(buddy), min_(min), max_(max), position_(position)
{
    // The arrows only draw; the presses and releases are this widget's.
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (buddy_) {
        buddy_->installEventFilter(this);
        // A number typed or set into the edit is where the arrows go on from.
        connect(buddy_, &QLineEdit::textChanged, this, [this](const QString& t) {
            bool ok = false;
            const int v = t.toInt(&ok);
            if (ok && v >= min_ && v <= max_)
                position_ = v;
        });
    }
    layoutArrows();
    setPosition(position);
}

void UpDown::setPosition(int p)
{
    position_ = std::clamp(p, min_, max_);
    if (buddy_)
        buddy_->setText(QString::number(position_));
}

void UpDown::layoutArrows()
{
    const int w = width() > 0 ? width() : 15;
    const int h = height() > 0 ? height() : 21;
    up_->setGeometry(0, 0, w, h / 2);
    down_->setGeometry(0, h / 2, w, h - h / 2);
}

void UpDown::resizeEvent(QResizeEvent*) { layoutArrows(); }

void UpDown::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const bool upper = e->position().y() < height() / 2;
    (upper ? up_ : down_)->setDown(true);
    step(upper ? 1 : -1);
}

void UpDown::mouseReleaseEvent(QMouseEvent*)
{
    up_->setDown(false);
    down_->setDown(false);
    emit released();
}

// The arrow keys in the edit move the position (they are no mouse release).
bool UpDown::eventFilter(QObject* o, QEvent* e)
{
    if (o == buddy_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

} // namespace korlin
