// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unitformwait.h"
#include "Fonts.h"
#include "Palette.h"

#include "GuiPump.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace korlin {

TFormWait::TFormWait(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormWait"));
    setWindowTitle(QStringLiteral("Работа программы!"));
    setCursor(Qt::WaitCursor);
    setPalette(formPalette(Qt::yellow));
    setAutoFillBackground(true);
    Label1 = new QLabel(QStringLiteral("Ждите !"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(msSansSerif(20));
    auto* lay = new QVBoxLayout(this);
    lay->setSizeConstraint(QLayout::SetFixedSize);
    lay->addWidget(Label1);
    show();
    repaintNow();
}

void TFormWait::setText(const QString& text)
{
    Label1->setText(text);
    adjustSize();
    if (const QScreen* s = QApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

void TFormWait::repaintNow() { paintNow(this); }

} // namespace korlin
