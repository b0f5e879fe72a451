// SPDX-License-Identifier: GPL-3.0-or-later
#include "DigitMemo.h"

#include "ProgramText.h"

#include <QMimeData>

namespace korlin {

QString DigitMemo::filtered(const QString& text, bool& dropped)
{
    QString lines = text;
    // Windows line ends are replaced first, then lone carriage returns, so "a\r\nb" gives one line
    // break, not two.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString kept;
    dropped = false;
    for (const QChar c : lines) {
        if (c == QLatin1Char('\n') || keyPasses(c.unicode()))
            kept += c;
        else
            dropped = true;
    }
    return kept;
}

void DigitMemo::insertFromMimeData(const QMimeData* source)
{
    // Data with no text counts as dropped, so dropping only an image beeps and inserts nothing.
    bool dropped = !source->hasText();
    const QString kept = source->hasText() ? filtered(source->text(), dropped) : QString();
    if (dropped && beep_)
        beep_();
    if (kept.isEmpty())
        return;
    // A fresh text-only copy, so any HTML or rich text in the source never reaches the editor.
    QMimeData plain;
    plain.setText(kept);
    QPlainTextEdit::insertFromMimeData(&plain);
}

} // namespace korlin
