// SPDX-License-Identifier: GPL-3.0-or-later
// TMainForm1: the service channels (the 80 service windows with their event
// list, cyclic or once) and all 296 parameters.  The decoding is in
// monitor/ServiceChannels.
#include "MainForm.h"
#include "Unitformwait.h"

#include "ServiceChannels.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

namespace korlin {

namespace {

void paintBackground(QLineEdit* w, bool red, const QColor& standard)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, red ? QColor(255, 0, 0) : standard);
    w->setPalette(p);
}

} // namespace

// The views need the service and parameter windows, which a MODBUS МИП does
// not get: in MODBUS mode they are skipped (and their menu disabled).
bool TMainForm1::serviceViewsReachable() const
{
    return !settings_.ModbusMode && SluWindows_.size() == size_t(slu::kServiceWindows) &&
           ParamWindows_.size() == size_t(slu::kRecords);
}

void TMainForm1::appendEvent(const std::string& line)
{
    QTextCursor c(MemoEventSluCan->document());
    c.movePosition(QTextCursor::End);
    c.insertText((eventListHasLines_ ? QStringLiteral("\n") : QString()) + QString::fromStdString(line));
    eventListHasLines_ = true;
    MemoEventSluCan->ensureCursorVisible();
}

void TMainForm1::AllSluCanClick()
{
    if (!serviceViewsReachable())
        return;
    // 1.
    TimerCiklSluCan->stop();
    // 2.
    std::unique_ptr<TFormWait> wait;
    if (!SluCycleOn_) {
        for (QWidget* w : {static_cast<QWidget*>(Memo1), static_cast<QWidget*>(MemoPickups), static_cast<QWidget*>(MemoAO),
                           static_cast<QWidget*>(MemoPR), static_cast<QWidget*>(MemoRO),
                           static_cast<QWidget*>(LabelMemoPickups), static_cast<QWidget*>(LabelMemoAO),
                           static_cast<QWidget*>(LabelMemoPR), static_cast<QWidget*>(LabelMemoHOL),
                           static_cast<QWidget*>(LabelMemoRO), PanelButtonAr})
            w->hide();
        for (QLineEdit* w : ParamWindows_)
            w->hide();
        wait = std::make_unique<TFormWait>(this);
        wait->setText(QString::fromUtf8(slu::kWaitText.data(), qsizetype(slu::kWaitText.size())));
        wait->repaintNow();
    }
    // 3.
    Link l = link();
    serviceChannels(l, bus::addressByte(settings_.MagAdr), buffers_->SluBuf);
    // 4.
    paintServiceChannels();
    // 5.
    if (!SluCycleOn_) {
        wait.reset();
        GroupBoxAllRabCan->hide();
        GroupBoxAllSluCan->show();
    }
    // 6. The next tick 2000 ms after the end of this poll.
    if (SluCycleOn_)
        TimerCiklSluCan->start();
}

void TMainForm1::All_param_404Click()
{
    if (!serviceViewsReachable())
        return;
    // 1.
    for (QWidget* w : {static_cast<QWidget*>(MemoPickups), static_cast<QWidget*>(MemoAO), static_cast<QWidget*>(MemoPR),
                       static_cast<QWidget*>(MemoRO), static_cast<QWidget*>(Memo1),
                       static_cast<QWidget*>(LabelMemoPickups), static_cast<QWidget*>(LabelMemoAO),
                       static_cast<QWidget*>(LabelMemoPR), static_cast<QWidget*>(LabelMemoHOL),
                       static_cast<QWidget*>(LabelMemoRO), static_cast<QWidget*>(GroupBoxAllRabCan),
                       static_cast<QWidget*>(GroupBoxAllSluCan), PanelButtonAr})
        w->hide();
    // 2.
    auto wait = std::make_unique<TFormWait>(this);
    wait->setText(QString::fromUtf8(slu::kWaitText.data(), qsizetype(slu::kWaitText.size())));
    wait->repaintNow();
    // 3.
    Link l = link();
    allParameters(l, bus::addressByte(settings_.MagAdr), buffers_->SluBuf);
    // 4.
    paintAllParameters();
    // 5.
    wait.reset();
    for (QLineEdit* w : ParamWindows_)
        w->show();
}

void TMainForm1::paintServiceChannels()
{
    const std::string now = services_.locale.dateTimeText(services_.clock.localTime());
    const ServiceViewResult r = decodeServiceChannels(buffers_->SluBuf, now, services_.locale.decimalSeparator);
    const QColor standard = palette().color(QPalette::Base);
    for (int k = 0; k < slu::kServiceWindows; ++k) {
        QLineEdit* w = SluWindows_[size_t(k)];
        const ServiceWindowView& v = r.windows[size_t(k)];
        paintBackground(w, v.red, standard);
        showCellText(w, QString::fromStdString(v.text));
    }
    if (!r.events.empty())
        SluText_ = now;
    for (const std::string& e : r.events)
        appendEvent(e);
}

// A value in its cell, which keeps its size: a text longer than the cell
// shows its beginning (the channel), and in full as the cell's tool tip and,
// on a click, in the status bar.
void TMainForm1::showCellText(QLineEdit* w, const QString& text)
{
    w->setText(text);
    w->setCursorPosition(0);
    const int room = w->width() - 6; // the edit's own margins
    w->setToolTip(w->fontMetrics().horizontalAdvance(text) > room ? text : QString());
    if (valueLine_->isVisible() && valueCell_ == w)
        valueLine_->setText(text);
}

void TMainForm1::showValueInFull(QLineEdit* cell)
{
    valueCell_ = cell;
    valueLine_->setText(cell->text());
    valueLine_->show();
}

// A window once red stays red.
void TMainForm1::paintAllParameters()
{
    const auto views = decodeAllParameters(buffers_->SluBuf, services_.locale.decimalSeparator);
    for (int k = 0; k < slu::kRecords; ++k) {
        QLineEdit* w = ParamWindows_[size_t(k)];
        const ParameterWindowView& v = views[size_t(k)];
        if (v.turnsRed)
            paintBackground(w, true, QColor());
        showCellText(w, QString::fromStdString(v.text));
    }
}

void TMainForm1::TimerCiklSluCanTimer()
{
    if (holdTick(TimerCiklSluCan, &TMainForm1::TimerCiklSluCanTimer))
        return;
    Command c(*this);
    AllSluCanClick();
}

void TMainForm1::ButtonStartCiklSluCanClick()
{
    SluCycleOn_ = true;
    TimerCiklSluCan->start();
}

void TMainForm1::ButtonStopCiklSluCanClick()
{
    SluCycleOn_ = false;
    TimerCiklSluCan->stop();
}

void TMainForm1::ButtonClearMemoEventClick()
{
    MemoEventSluCan->clear();
    eventListHasLines_ = false;
}

} // namespace korlin
