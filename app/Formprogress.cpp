// SPDX-License-Identifier: GPL-3.0-or-later
#include "Formprogress.h"
#include "ScreenPlace.h"
#include "Fonts.h"
#include "Palette.h"

#include "GuiPump.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

namespace korlin {
namespace {

// The splash picture: the converter's name on a plain panel.
QPixmap splashPicture()
{
    // The picture is drawn at the window's full 567 by 340, with the name centred in the navy band
    // from y 250 to 340.
    QPixmap pm(567, 340);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.fillRect(QRect(0, 250, 567, 90), QColor(0, 0, 128));
    QFont f(QStringLiteral("Sans Serif"));
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 250, 567, 90), Qt::AlignCenter, QStringLiteral("Korlin — Ш9327"));
    return pm;
}

} // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Инициализация."));
    setCursor(Qt::CrossCursor);
    setPalette(formPalette(Qt::white));
    setAutoFillBackground(true);
    resize(QSize(567, 340));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 567, 340);
    Image1->setPixmap(splashPicture());

    LabelProgress = new QLabel(this);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelProgress->setGeometry(21, 56, 523, 49);
    LabelProgress->setAlignment(Qt::AlignCenter);
    LabelProgress->setFont(arial(27, true));
    // Without its own background fill, the blue Window colour would not be painted behind the
    // yellow text.
    LabelProgress->setAutoFillBackground(true);
    QPalette lp = LabelProgress->palette();
    lp.setColor(QPalette::Window, Qt::blue);
    lp.setColor(QPalette::WindowText, Qt::yellow);
    LabelProgress->setPalette(lp);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(90, 152, 193, 40);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setCursor(Qt::WaitCursor);
    ProgressBar1->setToolTip(QStringLiteral("Указатель на загрузку программы."));
    ProgressBar1->setTextVisible(false);

    // The window is centred using rect() after the resize. On a 1920 by 1080 screen,
    // rect().center() is (283, 169), so the top-left goes to (959 - 283, 539 - 169) = (676, 370).
    if (const QScreen* s = QApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
    // Its controls scroll on a screen too small for it.
    scrollChildren(this, QSize(567, 340));
}

void TForm2::setText(const QString& text) { LabelProgress->setText(text); }

// position_ keeps the value as given, while the bar shows it clamped: setPosition(130) stores 130
// and shows a full bar, and setPosition(-5) shows an empty one. paintNow processes pending
// non-input events and repaints the bar straight away.
void TForm2::setPosition(int pos)
{
    position_ = pos;
    ProgressBar1->setValue(std::clamp(pos, 0, 100));
    paintNow(ProgressBar1);
}

// setText does not paint by itself; this call paints the whole window, the label included.
void TForm2::repaintNow() { paintNow(this); }

} // namespace korlin
