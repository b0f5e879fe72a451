// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrafficWindow.h"

#include "FileIo.h"
#include "Traffic.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace korlin {

// A child of parent, but a separate top-level window because of Qt::Window; nothing is taken from
// the tap until showEvent.
TrafficWindow::TrafficWindow(TrafficTap& tap, QWidget* parent) : QWidget(parent), tap_(tap)
{
    setObjectName(QStringLiteral("TrafficWindow"));
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("Обмен по линии."));
    resize(1010, 480); // a line of 32 bytes whole
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("TrafficView"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Past kMaxLines the oldest lines are dropped from the top, so memory stays bounded however
    // long the window is open.
    view_->setMaximumBlockCount(kMaxLines);
    // A fixed-width font keeps the hex columns of successive lines aligned.
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* copy = new QPushButton(QStringLiteral("Копировать всё"), this);
    copy->setObjectName(QStringLiteral("TrafficCopy"));
    auto* save = new QPushButton(QStringLiteral("Сохранить..."), this);
    save->setObjectName(QStringLiteral("TrafficSave"));
    auto* clear = new QPushButton(QStringLiteral("Очистить"), this);
    clear->setObjectName(QStringLiteral("TrafficClear"));
    message_ = new QLabel(QStringLiteral("TX — переданные байты, RX — принятые: сколько пришло из запрошенных, "
                                         "тайм-аут, время чтения; «..» — паузы, очистки и тайм-ауты порта."),
                          this);
    message_->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->addWidget(view_, 1);
    column->addLayout(buttons);
    column->addWidget(message_);

    // Copies everything still held in the view, including lines scrolled out of sight.
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(text()); });
    // Only the view is emptied; the tap goes on feeding new lines.
    connect(clear, &QPushButton::clicked, view_, &QPlainTextEdit::clear);
    connect(save, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить обмен"), QString(),
                                                          QStringLiteral("Текст (*.txt *.log)"));
        // An empty path means the user cancelled the dialog.
        if (path.isEmpty())
            return;
        QString error;
        // The result replaces the explanatory text below the buttons.
        message_->setText(saveTo(path, &error) ? QStringLiteral("Сохранено: ") + path : error);
    });
}

// Detaching here keeps the tap from calling a sink that captures this after the window is gone.
TrafficWindow::~TrafficWindow() { listen(false); }

void TrafficWindow::listen(bool on)
{
    // Of each event only the formatted line is shown.
    if (on)
        tap_.setSink([this](const TrafficEvent&, const std::string& line) { appendLine(QString::fromStdString(line)); });
    else
        tap_.setSink({});
}

void TrafficWindow::showEvent(QShowEvent* e)
{
    // Attaching on show and detaching on hide means the tap has no sink while the window is closed
    // or hidden.
    listen(true);
    QWidget::showEvent(e);
}

void TrafficWindow::hideEvent(QHideEvent* e)
{
    listen(false);
    QWidget::hideEvent(e);
}

void TrafficWindow::appendLine(const QString& line)
{
    // Follow the end unless the user scrolled up to read.
    QScrollBar* bar = view_->verticalScrollBar();
    // Checked before appending, because appending raises the maximum; a slack of 2 still counts as
    // being at the end.
    const bool atEnd = bar->value() >= bar->maximum() - 2;
    view_->appendPlainText(line);
    if (atEnd)
        bar->setValue(bar->maximum());
}

QString TrafficWindow::text() const { return view_->toPlainText(); }

bool TrafficWindow::saveTo(const QString& path, QString* error)
{
    // A newline is added because toPlainText has none after the last line; UTF-8 keeps the
    // Cyrillic text.
    const QByteArray bytes = (text() + QLatin1Char('\n')).toUtf8();
    // writeFileAtomically returns zero on success and otherwise an error code that writeErrorText
    // turns into text.
    if (const int err = writeFileAtomically(path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
        err != 0) {
        // The message is only built when the caller asked for it.
        if (error)
            *error = QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ") +
                     QString::fromStdString(writeErrorText(err)) + QStringLiteral(".");
        return false;
    }
    return true;
}

} // namespace korlin
