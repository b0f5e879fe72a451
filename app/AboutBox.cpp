// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutBox.h"
#include "Version.h"
#include "ScreenPlace.h"
#include "Fonts.h"
#include "Palette.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace korlin {
namespace {

// Each label spans the panel's inner width: x 8 plus 329 wide leaves 8 pixels on the right of the
// 345-wide Panel1. Word wrap lets a long text break within the given height, and the parent passed
// in owns the label.
QLabel* centred(const QString& text, QWidget* parent, const char* name, int top, int height, bool bold)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setGeometry(8, top, 329, height);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setFont(msSansSerif(13, bold));
    return l;
}

// The picture is drawn in code at 329 by 243, and the label shows it squeezed to 225 high. The six
// squares step 36 pixels from x 60, so the last one (i = 5) spans 240 to 264, inside the frame's
// 40 to 289; squares with even i are yellow and those with odd i are green.
QPixmap programPicture()
{
    QPixmap pm(329, 243);
    pm.fill(QColor(166, 202, 240));
    QPainter p(&pm);
    p.setPen(QPen(QColor(0, 0, 128), 3));
    p.drawRect(40, 40, 249, 163);
    for (int i = 0; i < 6; ++i)
        p.fillRect(60 + 36 * i, 70, 24, 24, i % 2 ? QColor(0, 255, 0) : QColor(255, 255, 0));
    QFont f(QStringLiteral("Sans Serif"));
    f.setPixelSize(28);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(40, 110, 249, 80), Qt::AlignCenter, QStringLiteral("Ш9327"));
    return pm;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    // Every way of closing (OK, a key, a mouse press) also deletes the box, so no pointer to it
    // may be kept after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("О программе."));
    // Without the close button hint, the title bar offers only the help button; the box is left
    // through OK, a key or a press.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowContextHelpButtonHint);
    resize(QSize(360, 376));
    setPalette(formPalette(QColor(192, 192, 192))); // silver
    setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 345, 313);
    // A lowered outer and a raised inner bevel.
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);
    centred(QStringLiteral("Ноябрь 2009г."), Panel1, "Version", 8, 16, true);
    centred(QStringLiteral("Диагностика и мониторинг Ш9327."), Panel1, "Comments", 26, 16, false);
    // The label is kept so that its palette can be copied, its text colour set to blue, and the
    // palette set back on it.
    QLabel* maker = centred(QStringLiteral("Цех тепловой автоматики и измерений"), Panel1, "Copyright", 44, 16, true);
    QPalette mp = maker->palette();
    mp.setColor(QPalette::WindowText, Qt::blue);
    maker->setPalette(mp);
    // The release and the licence: a line under the texts, the picture below it.
    centred(QStringLiteral("Версия %1. Лицензия %2.").arg(QString::fromUtf8(kVersion), QString::fromUtf8(kLicence)),
                              Panel1, "Release", 62, 16, false);
    auto* icon = new QLabel(Panel1);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    // Top 80 plus 225 ends at 305, leaving 8 pixels above the panel's 313-pixel bottom.
    icon->setGeometry(8, 80, 329, 225);
    icon->setScaledContents(true);
    icon->setPixmap(programPicture());

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(147, 335, 75, 25);
    OKButton->setDefault(true);
    OKButton->setCursor(Qt::PointingHandCursor);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    // The panel, its pictures and labels, and the OK button close the box on a press.
    Panel1->installEventFilter(this);
    // findChildren searches recursively but sees only the children made so far, so a widget added
    // to the panel after this loop would not close the box.
    for (QWidget* w : Panel1->findChildren<QWidget*>())
        w->installEventFilter(this);
    // The filter swallows the button's own mouse and key presses and closes the box before the
    // button can handle them.
    OKButton->installEventFilter(this);

    // Centred on the screen, not over the main window.
    if (const QScreen* s = QApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
    // Its controls scroll on a screen too small for it.
    scrollChildren(this, QSize(360, 376));
}

void TAboutBox::OKButtonClick() { close(); }

void TAboutBox::keyPressEvent(QKeyEvent*) { close(); }

void TAboutBox::mousePressEvent(QMouseEvent*) { close(); }

// A mouse or key press on any watched widget closes the box and returns true, so the widget never
// sees the press; every other event goes on as usual.
bool TAboutBox::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress) {
        close();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

} // namespace korlin
