// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pair of arrows bound to an edit (TUpDown).  A left-button press on an
// arrow moves the position within its range and shows it in the edit; the
// Up and Down keys in the edit do the same.  released() follows a mouse
// release of any button on the arrows, and only that.
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace korlin {

class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(QLineEdit* buddy, int min, int max, int position, QWidget* parent);
    int position() const { return position_; }
    void setPosition(int p);
    void step(int delta) { setPosition(position_ + delta); }
signals:
    void released();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void layoutArrows();
    QLineEdit* buddy_;
    int min_, max_, position_;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace korlin
