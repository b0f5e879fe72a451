// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program text window: what is pasted or dropped into it passes the same
// filter as typed keys (digits, spaces, line breaks); anything else is left
// out, with a beep.
#include <QPlainTextEdit>

#include <functional>

namespace korlin {

class DigitMemo final : public QPlainTextEdit {
public:
    DigitMemo(QWidget* parent, std::function<void()> beep) : QPlainTextEdit(parent), beep_(std::move(beep)) {}

    // The characters of text that a program text may take (line breaks as
    // "\n"); dropped is set when anything was left out.
    static QString filtered(const QString& text, bool& dropped);

protected:
    void insertFromMimeData(const QMimeData* source) override;

private:
    std::function<void()> beep_;
};

} // namespace korlin
