// SPDX-License-Identifier: GPL-3.0-or-later
// TMainForm1: the "Инструменты." menu — trends, the poll log, the line's
// traffic, a scan of the line for every МИП, and the choice of COM1/COM2.
#include "MainForm.h"

#include "HelpContext.h"
#include "PollLog.h"
#include "PortsDialog.h"
#include "ScanDialog.h"
#include "Traffic.h"
#include "TrafficWindow.h"
#include "TrendWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace korlin {

namespace helpctx {
// Help pages of the tools (after the program's own contexts).
inline constexpr int Trends = 21, Log = 22, Traffic = 23, Scan = 24, Ports = 25;
} // namespace helpctx

void TMainForm1::buildToolsMenu()
{
    // At the right end of the bar: every designed menu keeps its place.
    QMenu* tools = addMenu(nullptr, "Tools", "Инструменты.");
    const struct {
        const char* name;
        const char* caption;
        void (TMainForm1::*slot)();
        int help;
    } items[] = {
        {"ToolsTrends", "Тренды.", &TMainForm1::ToolsTrendsClick, helpctx::Trends},
        {"ToolsLogStart", "Начать журнал опроса...", &TMainForm1::ToolsLogStartClick, helpctx::Log},
        {"ToolsLogStop", "Остановить журнал опроса.", &TMainForm1::ToolsLogStopClick, helpctx::Log},
        {"ToolsTraffic", "Обмен по линии.", &TMainForm1::ToolsTrafficClick, helpctx::Traffic},
        {"ToolsScan", "Поиск всех МИП на линии...", &TMainForm1::ToolsScanClick, helpctx::Scan},
        {"ToolsPorts", "Порты COM1 и COM2...", &TMainForm1::ToolsPortsClick, helpctx::Ports},
    };
    for (const auto& i : items) {
        QAction* a = addItem(tools, i.name, i.caption);
        connect(a, &QAction::triggered, this, command(i.slot));
        setHelpContext(a, i.help);
        if (i.slot == &TMainForm1::ToolsTrendsClick || i.slot == &TMainForm1::ToolsLogStopClick ||
            i.slot == &TMainForm1::ToolsTrafficClick)
            tools->addSeparator();
    }
    action("ToolsLogStop")->setEnabled(false);
}

void TMainForm1::ToolsTrendsClick()
{
    if (!trend_) {
        TrendWindow::Hooks hooks;
        hooks.unitOf = [this](int ch) {
            return QString::fromStdString(channelUnit(settings_.ModbusMode, buffers_->sensors.sensor_class, ch));
        };
        hooks.limitsOf = [this](int ch) -> std::optional<TrendWindow::Limits> {
            const SetpointState& sp = buffers_->setpoints;
            if (!sp.UstEnabled || ch < 0 || size_t(ch) >= sp.UstOn.size() || !sp.UstOn[size_t(ch)])
                return std::nullopt;
            return TrendWindow::Limits{sp.UstMinArr[size_t(ch)], sp.UstMaxArr[size_t(ch)]};
        };
        hooks.selectedChannel = [this] { return SelKan_; };
        trend_ = new TrendWindow(std::move(hooks), this);
        setHelpContext(trend_, helpctx::Trends);
        new F1Help(trend_, [this](int context) { services_.shell.help(context); });
        // The selected channel, when there is one, is the first on the chart.
        if (SelKan_ > 0)
            trend_->addChannel(SelKan_);
    }
    trend_->show();
    trend_->raise();
    trend_->activateWindow();
}

void TMainForm1::startPollLog(const std::string& path)
{
    pollLog_->start(path, pollLogHeader(settings_.ModbusMode, buffers_->sensors.sensor_class));
    showLogState();
}

void TMainForm1::ToolsLogStartClick()
{
    FileDialogSpec dialog;
    dialog.title = "Журнал опроса рабочих каналов";
    dialog.filter = "Таблицы CSV (*.csv)|*.csv|Все файлы|*.*";
    dialog.defaultExt = ".csv";
    dialog.fileName = "opros.csv";
    const auto chosen = services_.dialogs.saveFile(dialog);
    if (!chosen)
        return;
    startPollLog(*chosen);
}

void TMainForm1::ToolsLogStopClick()
{
    pollLog_->stop();
    showLogState();
}

void TMainForm1::showLogState()
{
    logPanel_->setText(QString::fromStdString(pollLog_->statusText()));
    action("ToolsLogStart")->setEnabled(!pollLog_->active());
    action("ToolsLogStop")->setEnabled(pollLog_->active());
}

void TMainForm1::feedTools(const PollSample& s)
{
    if (trend_)
        trend_->addPoll(s);
    if (!pollLog_->active())
        return;
    const bool written = pollLog_->append(s);
    showLogState();
    if (!written) // once: the log has stopped
        showBox("Журнал опроса остановлен: не удалось записать " + pollLog_->path().string() + ": " + pollLog_->error(),
                "Журнал опроса");
}

void TMainForm1::ToolsTrafficClick()
{
    if (!trafficWindow_) {
        trafficWindow_ = new TrafficWindow(*traffic_, this);
        setHelpContext(trafficWindow_, helpctx::Traffic);
        new F1Help(trafficWindow_, [this](int context) { services_.shell.help(context); });
    }
    trafficWindow_->show();
    trafficWindow_->raise();
    trafficWindow_->activateWindow();
}

void TMainForm1::ToolsScanClick()
{
    // Held until the scan and the choice are over: the ticks of a cyclic poll.
    Command guard(*this);
    // The scan (and a program read for the МИП chosen) set time-outs of their
    // own; the polls after them find the ones they had (a cyclic poll installs
    // its own only at its start).
    struct KeepTimeouts {
        TMainForm1& f;
        CommTimeouts before = f.portState_.timeouts;
        ~KeepTimeouts()
        {
            f.portState_.timeouts = before;
            if (f.hComm && f.hComm->isOpen())
                f.hComm->setTimeouts(before);
        }
    } keep{*this};
    if (!hComm || !hComm->isOpen()) {
        showBox("Нет открытого порта: поиск МИП на линии ведётся на порту, открытом при запуске программы.",
                "Поиск всех МИП на линии");
        return;
    }
    ScanDialog dialog(
        [this](ScanResult& out, const ScanProgress& progress) {
            Link l = link();
            scanLine(l, buffers_->RxBuf, out, progress);
        },
        this);
    setHelpContext(&dialog, helpctx::Scan);
    F1Help help(&dialog, [this](int context) { services_.shell.help(context); });
    if (dialog.exec() != QDialog::Accepted || !dialog.chosen())
        return;
    const ScanFind f = *dialog.chosen();
    chooseMip(f.address, f.protocol == ScanProtocol::Modbus);
}

// The МИП chosen from a scan is the one the program works with, and is saved
// at exit as usual.  The channel windows are laid out for the protocol at
// start, so a МИП of the other protocol is worked with from the next start.
void TMainForm1::chooseMip(int address, bool modbus)
{
    const QString caption = QStringLiteral("Поиск всех МИП на линии");
    if (modbus != settings_.ModbusMode) {
        nextStartMip_ = std::pair{address, modbus};
        showBox(std::string("МИП с адресом ") + std::to_string(address) + " работает " +
                    (modbus ? "по MODBUS" : "в основном режиме") +
                    ". Окна каналов строятся для протокола МИП при запуске программы: выбор сохранён, "
                    "Korlin будет работать с этим МИП после перезапуска.",
                caption.toStdString());
        return;
    }
    nextStartMip_.reset();
    settings_.MagAdr = address;
    disc_.MagAdr = address;
    Label3->setText(QStringLiteral("Магистральный адрес МИП № %1").arg(address));
    services_.log.LogMessage("\n    Выбран МИП с адресом " + std::to_string(address) + (modbus ? " (MODBUS)." : "."));
    if (modbus)
        return;
    // A native МИП's channels are shown by its own program.
    if (services_.dialogs.askYesNo("Прочитать программу МИП № " + std::to_string(address) +
                                       ", чтобы каналы показывались по его программе? Программа в окнах "
                                       "редактирования будет заменена.",
                                   caption.toStdString())) {
        Button_MIP_SostojanieClick();
        Read_prog_array_MIPClick();
        if (splitProgram() == SplitOutcome::Split) {
            panel0_->setText(QStringLiteral("Программа из Ш9327"));
            panel1_->setText(QStringLiteral(" "));
            kan_tip_datchik1_864Click();
        }
    } else {
        Button_MIP_SostojanieClick();
    }
}

void TMainForm1::ToolsPortsClick()
{
    PortsDialog dialog(services_.windowsDir, this);
    setHelpContext(&dialog, helpctx::Ports);
    F1Help help(&dialog, [this](int context) { services_.shell.help(context); });
    dialog.exec();
}

} // namespace korlin
