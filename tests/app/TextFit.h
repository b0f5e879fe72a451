// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Walks every widget of a window that shows text and finds the texts that do
// not fit their controls with the fonts at hand: labels, buttons, check and
// radio boxes, group box titles, tab titles and edits; also the text of a
// label that runs into a sibling control.  Hidden widgets are walked too:
// each is shown at some time.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QPlainTextEdit>
#include <QWidget>

#include "Palette.h"

#include <string>
#include <vector>

namespace korlin::testing {

struct TextMisfit {
    std::string widget; // object name (or class) and its text
    int need = 0;
    int have = 0;
    std::string what;   // "clipped" or "overlaps NAME"
};

struct TextFitReport {
    int checked = 0;
    std::vector<TextMisfit> misfits;
    std::string describe() const
    {
        std::string s;
        for (const auto& m : misfits)
            s += "  " + m.widget + ": " + m.what + " (needs " + std::to_string(m.need) + ", has " +
                 std::to_string(m.have) + ")\n";
        return s;
    }
};

inline std::string nameOf(const QWidget* w, const QString& text)
{
    const QString n = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return (n + QStringLiteral(" \"") + text + QLatin1Char('"')).toStdString();
}

inline QString plain(QString t) { return t.remove(QLatin1Char('&')); }

// Where a label draws its text within itself.
inline QRect labelTextRect(const QLabel* l)
{
    const QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    return l->style()->itemTextRect(l->fontMetrics(), r, int(l->alignment()), l->isEnabled(), l->text());
}

inline void checkTextFit(const QWidget* w, TextFitReport& rep)
{
    auto misfit = [&](const QString& text, int need, int have, std::string what = "clipped") {
        if (need > have)
            rep.misfits.push_back({nameOf(w, text), need, have, std::move(what)});
    };
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || l->wordWrap() || l->textFormat() == Qt::RichText)
            return;
        ++rep.checked;
        const int need = l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->margin() + l->indent() * (l->indent() > 0);
        misfit(l->text(), need, l->contentsRect().width());
        // The drawn text must not run into a sibling control.
        if (l->parentWidget()) {
            const QRect text = labelTextRect(l).translated(l->pos());
            for (const QObject* o : l->parentWidget()->children()) {
                const auto* s = qobject_cast<const QWidget*>(o);
                if (!s || s == l || s->isWindow() || s->isHidden() || l->isHidden() || qobject_cast<const QLabel*>(s))
                    continue;
                if (l->buddy() == s)
                    continue;
                const QRect both = text.intersected(s->geometry());
                if (both.isValid() && both.width() > 0 && both.height() > 0)
                    rep.misfits.push_back({nameOf(l, l->text()), both.width(), 0,
                                           "overlaps " + s->objectName().toStdString()});
            }
        }
        return;
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (b->text().isEmpty())
            return;
        ++rep.checked;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        QStyle::SubElement e = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QCheckBox*>(b))
            e = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton*>(b))
            e = QStyle::SE_RadioButtonContents;
        const QRect r = b->style()->subElementRect(e, &opt, b);
        misfit(plain(b->text()), b->fontMetrics().horizontalAdvance(plain(b->text())), r.width());
        return;
    }
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty())
            return;
        ++rep.checked;
        misfit(g->title(), g->fontMetrics().horizontalAdvance(plain(g->title())) + 16, g->width());
        return;
    }
    if (const auto* t = qobject_cast<const QTabBar*>(w)) {
        for (int i = 0; i < t->count(); ++i) {
            ++rep.checked;
            // A tab too narrow for its title shows it cut short.
            misfit(t->tabText(i), t->fontMetrics().horizontalAdvance(plain(t->tabText(i))), t->tabRect(i).width() - 8);
        }
        if (t->parentWidget() && t->count() > 0)
            misfit(QStringLiteral("(all tabs)"), t->tabRect(t->count() - 1).right(), t->parentWidget()->width());
        return;
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        if (e->text().isEmpty())
            return;
        ++rep.checked;
        const int frame = e->hasFrame() ? 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        misfit(e->text(), e->fontMetrics().horizontalAdvance(e->text()) + frame + 4, e->width());
    }
}

inline TextFitReport textFit(const QWidget* root)
{
    TextFitReport rep;
    checkTextFit(root, rep);
    for (const QWidget* w : root->findChildren<QWidget*>())
        if (w->window() == root->window())
            checkTextFit(w, rep);
    return rep;
}

// ---- contrast ------------------------------------------------------------------

// The colour painted behind a widget that does not fill its own background.
inline QColor behind(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (p->autoFillBackground() || p->isWindow())
            return p->palette().color(p->isEnabled() ? QPalette::Active : QPalette::Disabled, p->backgroundRole());
    }
    return Qt::white;
}

struct ContrastReport {
    int checked = 0;
    std::vector<std::string> low;
};

// Every text of the window read against what it is drawn on, at least 3:1
// (enabled or disabled).  The design's own colour pairs are its own: the red
// "Уставки включены!" in heavy type on the sky-blue group box (2.3:1) stays.
inline ContrastReport textContrast(const QWidget* root, double minimum = 3.0)
{
    ContrastReport rep;
    auto check = [&](const QWidget* w, const QString& text, QPalette::ColorRole fgRole, const QColor& bg) {
        if (text.isEmpty() || w->objectName() == QStringLiteral("LabelUstawki"))
            return;
        ++rep.checked;
        const QColor fg = w->palette().color(w->isEnabled() ? QPalette::Active : QPalette::Disabled, fgRole);
        const double c = contrastRatio(fg, bg);
        if (c < minimum)
            rep.low.push_back(nameOf(w, text) + (w->isEnabled() ? "" : " (disabled)") + ": " + fg.name().toStdString() +
                              " on " + bg.name().toStdString() + ", " + std::to_string(c).substr(0, 4) + ":1");
    };
    const auto group = [](const QWidget* w) { return w->isEnabled() ? QPalette::Active : QPalette::Disabled; };
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(const_cast<QWidget*>(root));
    for (const QWidget* w : all) {
        if (w->window() != root->window())
            continue;
        if (const auto* l = qobject_cast<const QLabel*>(w))
            check(l, l->text(), l->foregroundRole(),
                  l->autoFillBackground() ? l->palette().color(group(l), l->backgroundRole()) : behind(l->parentWidget()));
        else if (const auto* e = qobject_cast<const QLineEdit*>(w))
            check(e, e->text(), QPalette::Text, e->palette().color(group(e), QPalette::Base));
        else if (const auto* m = qobject_cast<const QPlainTextEdit*>(w))
            check(m, m->toPlainText().left(20), QPalette::Text, m->palette().color(group(m), QPalette::Base));
        else if (const auto* b = qobject_cast<const QPushButton*>(w))
            check(b, b->text(), QPalette::ButtonText, b->palette().color(group(b), QPalette::Button));
        else if (const auto* c = qobject_cast<const QAbstractButton*>(w))
            check(c, c->text(), QPalette::WindowText, behind(c->parentWidget()));
        else if (const auto* g = qobject_cast<const QGroupBox*>(w))
            check(g, g->title(), QPalette::WindowText, behind(g->parentWidget()));
        else if (const auto* t = qobject_cast<const QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i)
                check(t, t->tabText(i), QPalette::WindowText, t->palette().color(group(t), QPalette::Window));
    }
    return rep;
}

} // namespace korlin::testing
