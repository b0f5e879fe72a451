// SPDX-License-Identifier: GPL-3.0-or-later
// The "Инструменты." menu on the real window against the simulated
// converter: trends and the poll log fed by the cyclic poll, the traffic
// window, the line scan and the ports dialog.
#include "AppFixture.h"

#include "ConverterBus.h"
#include "HelpContext.h"
#include "PollLog.h"
#include "PortsDialog.h"
#include "ScopedEnv.h"
#include "ScanDialog.h"
#include "Traffic.h"
#include "TrafficWindow.h"
#include "TrendWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <sstream>

namespace korlin::testing {
namespace {

std::vector<std::vector<std::string>> csvRows(const fs::path& p)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(slurp(p));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream fields(line);
        while (std::getline(fields, cell, ','))
            cells.push_back(cell);
        if (!line.empty() && line.back() == ',')
            cells.push_back("");
        rows.push_back(cells);
    }
    return rows;
}

// The value a channel window shows ("30  19,9   C" -> 19.9).
double windowValue(const QLineEdit* w)
{
    QStringList parts = w->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.value(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

class Tools : public AppFixture {
protected:
    std::unique_ptr<TMainForm1> form;
    QTimer poke;
    // Acts as the user on the (modal) scan dialog once its scan has ended.
    void onScanDone(std::function<void(ScanDialog&)> act)
    {
        poke.setInterval(0);
        QObject::connect(&poke, &QTimer::timeout, [this, act] {
            auto* d = qobject_cast<ScanDialog*>(QApplication::activeModalWidget());
            if (!d || d->scanning() || d->result().asked == 0)
                return;
            poke.stop();
            act(*d);
        });
        poke.start();
    }
    void startNative()
    {
        writeIni("[Параметры]\nAdresMIP=5\n");
        writeCheckFile();
        // 30 and 31 are temperatures; 32 reports no sensor.
        converterOn(1, sim::ConverterConfig::native(5).channel(30, 199).channel(31, 250).word(32, 0x8001));
        form = std::make_unique<TMainForm1>(services);
        form->FormCreate();
        ASSERT_TRUE(form->GroupBoxAllRabCan->isVisible());
        dialogs.events.clear();
    }
};

TEST_F(Tools, TheMenuIsLastWithItsCommands)
{
    startNative();
    const auto bar = form->menuBar()->actions();
    EXPECT_EQ(bar.last()->text(), QStringLiteral("Инструменты."));
    QStringList items;
    for (QAction* a : form->menu("Tools")->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items, (QStringList{"Тренды.", "Начать журнал опроса...", "Остановить журнал опроса.", "Обмен по линии.",
                                  "Поиск всех МИП на линии...", "Порты COM1 и COM2..."}));
    EXPECT_FALSE(form->action("ToolsLogStop")->isEnabled());
    // F1 on the items and in the windows opens the tools' pages of the help.
    EXPECT_EQ(form->action("ToolsScan")->property("helpContext").toInt(), 24);
    form->ToolsTrendsClick();
    form->ToolsTrafficClick();
    EXPECT_EQ(helpContextOf(form->trendWindow()), 21);
    EXPECT_EQ(helpContextOf(form->trafficWindow()), 23);
}

// Every tick of the cyclic poll is a point of each plotted channel, with the
// value its window shows, and a row of the log; a channel without a
// measurement has no point and its condition in the log; a poll that got no
// answer is a row of empty cells.
TEST_F(Tools, TrendAndLogFollowTheCyclicPoll)
{
    startNative();
    form->ToolsTrendsClick();
    TrendWindow* trend = form->trendWindow();
    ASSERT_NE(trend, nullptr);
    for (int ch : {30, 31, 32})
        ASSERT_TRUE(trend->addChannel(ch));
    EXPECT_EQ(trend->unitAxisTitle(30), QStringLiteral("C"));
    const fs::path log = dir.path / "opros.csv";
    dialogs.fileAnswers.push_back(log.string());
    form->ToolsLogStartClick();
    ASSERT_TRUE(form->pollLog().active());

    form->DisabledCiklRabCanClick(); // cyclic polling on
    std::vector<double> shown;
    for (int16_t v : {205, 210, 215}) {
        com1->model().config().channels[30].value = v;
        form->TimerCiklRabCanTimer();
        shown.push_back(windowValue(form->R(30)));
    }
    const auto& points = trend->points(30);
    ASSERT_EQ(points.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(points[i].value, shown[i]);
    EXPECT_EQ(shown.back(), 21.5);
    EXPECT_EQ(trend->points(31).size(), 3u);
    EXPECT_TRUE(trend->points(32).empty());
    EXPECT_EQ(trend->seriesPoints(30), 0); // drawn after the poll, from the event loop
    QApplication::processEvents();
    EXPECT_EQ(trend->seriesPoints(30), 3);

    // A poll that gets nothing.
    com1->line().vanish("устройство отключено");
    form->TimerCiklRabCanTimer();
    EXPECT_EQ(trend->points(30).size(), 3u);

    const auto rows = csvRows(log);
    ASSERT_EQ(rows.size(), 1u + 4u);
    EXPECT_EQ(rows[0][30], "30 (C)");
    EXPECT_EQ(rows[1][30], "20.5");
    EXPECT_EQ(rows[3][30], "21.5");
    EXPECT_EQ(rows[3][31], "25"); // as the window shows it: "31  25   C"
    EXPECT_EQ(rows[3][32], "НДАТ");
    EXPECT_EQ(rows[3][109], ""); // the other page
    EXPECT_EQ(rows[4][30], "");  // no answer
    EXPECT_EQ(rows[4][0].size(), 19u);
    EXPECT_EQ(form->logPanel()->text(), QStringLiteral("Журнал: opros.csv, строк 4"));

    form->ToolsLogStopClick();
    EXPECT_FALSE(form->pollLog().active());
    EXPECT_TRUE(form->action("ToolsLogStart")->isEnabled());
    com1->line().comeBack();
    form->TimerCiklRabCanTimer();
    EXPECT_EQ(csvRows(log).size(), 5u); // stopped: no more rows
    EXPECT_EQ(trend->points(30).size(), 4u);
}

// An answer the line garbled (a byte doubled): the windows show it as the
// converter's poll shows every answer, the trend and the log take nothing of
// it, the status bar says why, and "Ошибок связи." counts a parity error.
TEST_F(Tools, AnAnswerNotToBeTrustedFeedsNothingAndIsTold)
{
    startNative();
    form->ToolsTrendsClick();
    ASSERT_TRUE(form->trendWindow()->addChannel(30));
    form->startPollLog((dir.path / "opros.csv").string());
    form->MainMenuRabCanClick();
    EXPECT_EQ(form->answerPanel()->text(), QString());
    ASSERT_EQ(form->trendWindow()->points(30).size(), 1u);

    com1->model().config().faults.doubleAt = {20};
    form->MainMenuRabCanClick();
    EXPECT_EQ(form->trendWindow()->points(30).size(), 1u);
    EXPECT_EQ(csvRows(dir.path / "opros.csv")[2][30], "");
    EXPECT_TRUE(form->answerPanel()->text().startsWith(QStringLiteral("Ответ не достоверен: ")))
        << form->answerPanel()->text().toStdString();

    com1->model().config().faults = {};
    com1->model().config().faults.lineErrorAt = {10 + 4 * 29 + 2}; // channel 30's value
    const int errors = form->EditErrorCOM->text().toInt();
    form->MainMenuRabCanClick();
    EXPECT_EQ(form->EditErrorCOM->text().toInt(), errors + 1);
    EXPECT_EQ(form->trendWindow()->points(30).size(), 1u);
    const auto rows = csvRows(dir.path / "opros.csv");
    EXPECT_EQ(rows[3][30], "");
    EXPECT_EQ(rows[3][31], "25");
    EXPECT_NE(form->answerPanel()->text().indexOf(QStringLiteral("ошибки чётности: 1")), -1);

    com1->model().config().faults = {};
    form->MainMenuRabCanClick();
    EXPECT_EQ(form->answerPanel()->text(), QString());
    EXPECT_EQ(form->trendWindow()->points(30).size(), 2u);
}

TEST_F(Tools, AModbusPollFeedsTheRawValues)
{
    writeIni("[Параметры]\nAdresMIP=7\nMODBUS=-1\n");
    writeCheckFile();
    converterOn(1, sim::ConverterConfig::modbus(7).measuring().channel(5, 235));
    form = std::make_unique<TMainForm1>(services);
    form->FormCreate();
    ASSERT_TRUE(form->settings().ModbusMode);
    form->ToolsTrendsClick();
    form->trendWindow()->addChannel(5);
    form->startPollLog((dir.path / "modbus.csv").string());
    form->MainMenuRabCanClick();
    ASSERT_EQ(form->trendWindow()->points(5).size(), 1u);
    EXPECT_EQ(form->trendWindow()->points(5)[0].value, 235);
    const auto rows = csvRows(dir.path / "modbus.csv");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][5], "5"); // raw values: no unit
    EXPECT_EQ(rows[1][5], "235");
}

TEST_F(Tools, ALogThatCannotBeWrittenStopsWithOneBox)
{
    startNative();
    dialogs.fileAnswers.push_back((dir.path / "no" / "such" / "dir.csv").string());
    form->ToolsLogStartClick();
    form->MainMenuRabCanClick();
    EXPECT_FALSE(form->pollLog().active());
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_NE(dialogs.texts()[0].find("Журнал опроса остановлен"), std::string::npos);
    EXPECT_NE(form->logPanel()->text().indexOf(QStringLiteral("Журнал остановлен")), -1);
    form->MainMenuRabCanClick();
    EXPECT_EQ(dialogs.texts().size(), 1u);
}

TEST_F(Tools, SetpointLimitsAreDashedLinesOfTheirChannel)
{
    startNative();
    form->ToolsTrendsClick();
    TrendWindow* trend = form->trendWindow();
    trend->addChannel(30);
    SetpointState& sp = form->setpoints();
    sp.UstEnabled = true;
    sp.UstOn[30] = 1;
    sp.UstMinArr[30] = 18;
    sp.UstMaxArr[30] = 22;
    form->MainMenuRabCanClick();
    QApplication::processEvents();
    ASSERT_TRUE(trend->limitLines(30));
    EXPECT_EQ(trend->limitLines(30)->min, 18);
    EXPECT_EQ(trend->limitLines(30)->max, 22);
    sp.UstEnabled = false;
    form->MainMenuRabCanClick();
    QApplication::processEvents();
    EXPECT_FALSE(trend->limitLines(30));
}

TEST_F(Tools, TrendPausesZoomsAndSaves)
{
    startNative();
    form->ToolsTrendsClick();
    TrendWindow* trend = form->trendWindow();
    trend->addChannel(30);
    trend->setPaused(true);
    form->MainMenuRabCanClick();
    form->MainMenuRabCanClick();
    EXPECT_EQ(trend->points(30).size(), 2u); // collected
    EXPECT_EQ(trend->seriesPoints(30), 0);   // not drawn
    trend->setPaused(false);
    EXPECT_EQ(trend->seriesPoints(30), 2);
    EXPECT_FALSE(trend->addChannel(30));
    EXPECT_FALSE(trend->addChannel(217));
    for (int ch = 31; ch <= 37; ++ch)
        EXPECT_TRUE(trend->addChannel(ch));
    EXPECT_FALSE(trend->addChannel(38)); // eight at most

    QString error;
    ASSERT_TRUE(trend->saveData(QString::fromStdString((dir.path / "trend.csv").string()), &error)) << error.toStdString();
    const auto rows = csvRows(dir.path / "trend.csv");
    ASSERT_EQ(rows.size(), 3u); // a row per poll
    ASSERT_EQ(rows[0].size(), 9u);
    EXPECT_EQ(rows[0][0], "time");
    EXPECT_EQ(rows[0][1], "30 (C)");
    EXPECT_EQ(rows[1][1], "19.9");
    EXPECT_EQ(rows[2][1], "19.9");
    trend->show();
    ASSERT_TRUE(trend->savePicture(QString::fromStdString((dir.path / "trend.png").string()), &error));
    EXPECT_EQ(slurp(dir.path / "trend.png").substr(1, 3), "PNG");
    EXPECT_FALSE(trend->savePicture(QString::fromStdString((dir.path / "no" / "x.png").string())));
}

TEST(TrendDrawing, ManyPointsDrawAFewPerColumnAndKeepEverySpike)
{
    std::deque<TrendWindow::Point> data;
    for (int i = 0; i < 10000; ++i)
        data.push_back({1000LL * i, i == 5001 ? 100.0 : i == 7003 ? -50.0 : double(i % 7)});
    const QList<QPointF> drawn = TrendWindow::decimated(data, 0, 9999000, 200);
    EXPECT_LE(drawn.size(), 3 * 200 + 2);
    EXPECT_TRUE(drawn.contains(QPointF(5001000, 100)));
    EXPECT_TRUE(drawn.contains(QPointF(7003000, -50)));
    EXPECT_EQ(drawn.front(), QPointF(0, 0));
    EXPECT_EQ(drawn.back(), QPointF(9999000, 9999 % 7));
    for (qsizetype i = 1; i < drawn.size(); ++i)
        ASSERT_LT(drawn[i - 1].x(), drawn[i].x()); // in time order, each once
    // A part of the range: the points inside and one on each side.
    const QList<QPointF> part = TrendWindow::decimated(data, 2000500, 2010500, 200);
    ASSERT_EQ(part.size(), 12);
    EXPECT_EQ(part.front().x(), 2000000);
    EXPECT_EQ(part.back().x(), 2011000);
}

TEST_F(Tools, TheTrafficWindowShowsEveryExchangeOnlyWhileOpen)
{
    startNative();
    form->ToolsTrafficClick();
    TrafficWindow* traffic = form->trafficWindow();
    ASSERT_TRUE(traffic->isVisible());
    form->Button_MIP_SostojanieClick();
    const QStringList lines = traffic->text().split(QLatin1Char('\n'));
    QStringList bodies;
    for (const QString& l : lines)
        bodies << l.mid(14);
    EXPECT_EQ(bodies, (QStringList{"..  очистка очередей: приём и передача", "TX  C5 01", "..  пауза 100 мс",
                                   "..  пауза 100 мс", "..  пауза 100 мс", "RX  81  [1 из 1 байт, 100 мс]"}));
    traffic->close();
    EXPECT_FALSE(form->traffic().active());
    form->Button_MIP_SostojanieClick();
    EXPECT_EQ(traffic->text().split(QLatin1Char('\n')).size(), lines.size());

    QString error;
    ASSERT_TRUE(traffic->saveTo(QString::fromStdString((dir.path / "line.txt").string()), &error));
    EXPECT_EQ(slurp(dir.path / "line.txt"), (traffic->text() + QLatin1Char('\n')).toStdString());
}

// Three units on one line; the scan lists all three, and choosing the other
// native one makes it the МИП worked with (its program read on request).
TEST_F(Tools, TheScanListsEveryUnitAndTheChoiceIsWorkedWith)
{
    writeIni("[Параметры]\nAdresMIP=5\n");
    writeCheckFile();
    sim::ConverterBus bus({sim::ConverterConfig::native(5).channel(30, 199), sim::ConverterConfig::native(9).channel(30, 111),
                           sim::ConverterConfig::modbus(7)});
    SimulatedLine line(clock, &bus);
    ports.attach("COM1", line);
    form = std::make_unique<TMainForm1>(services);
    form->FormCreate();
    ASSERT_EQ(form->settings().MagAdr, 5);

    form->DisabledCiklRabCanClick(); // cyclic polling on: its ticks wait for the scan
    const int polls = form->PollCount();
    const CommTimeouts timeoutsBefore = form->portState().timeouts;
    std::vector<std::string> listed;
    onScanDone([&](ScanDialog& d) {
        form->TimerCiklRabCanTimer(); // a tick while the dialog is up
        for (const ScanFind& f : d.result().found)
            listed.push_back(std::string(protocolName(f.protocol)) + " " + std::to_string(f.address) + " " +
                             std::to_string(f.status));
        EXPECT_EQ(d.table()->rowCount(), 3);
        d.table()->selectRow(1);
        d.accept();
    });
    dialogs.yesNoAnswers.push_back(true); // read the program of the МИП chosen
    form->ToolsScanClick();
    EXPECT_EQ(listed, (std::vector<std::string>{"native 5 129", "native 9 129", "modbus 7 129"}));
    EXPECT_EQ(form->PollCount(), polls); // held, not run inside the scan
    EXPECT_EQ(form->portState().timeouts, timeoutsBefore); // as the cyclic poll had them
    EXPECT_EQ(form->settings().MagAdr, 9);
    EXPECT_FALSE(form->settings().ModbusMode);
    EXPECT_EQ(form->Label3->text(), QStringLiteral("Магистральный адрес МИП № 9"));
    form->MainMenuRabCanClick();
    EXPECT_EQ(form->R(30)->text(), QStringLiteral("30  11,1   C"));
}

// The list fills as the units answer, each with its state text beside its
// status, before the scan has ended.
TEST(ScanList, FillsAsTheUnitsAnswer)
{
    int rowsAtTheSecondQuery = -1;
    ScanDialog* shown = nullptr;
    ScanDialog dialog([&](ScanResult& out, const ScanProgress& progress) {
        progress(1, ScanProtocol::Native, 0);
        out.found.push_back({ScanProtocol::Native, 1, 129, "Режим измерения."});
        progress(2, ScanProtocol::Native, 1);
        rowsAtTheSecondQuery = shown->table()->rowCount();
        out.found.push_back({ScanProtocol::Modbus, 7, 133, "Ожидание."});
    });
    shown = &dialog;
    dialog.scan();
    EXPECT_EQ(rowsAtTheSecondQuery, 1);
    ASSERT_EQ(dialog.table()->rowCount(), 2);
    EXPECT_EQ(dialog.table()->item(0, 2)->text(), QStringLiteral("129  Режим измерения."));
    EXPECT_EQ(dialog.table()->item(1, 0)->text(), QStringLiteral("MODBUS"));
}

TEST_F(Tools, AModbusUnitChosenFromANativeOneIsForTheNextStart)
{
    writeIni("[Параметры]\nAdresMIP=5\n");
    writeCheckFile();
    sim::ConverterBus bus({sim::ConverterConfig::native(5), sim::ConverterConfig::modbus(7)});
    SimulatedLine line(clock, &bus);
    ports.attach("COM1", line);
    form = std::make_unique<TMainForm1>(services);
    form->FormCreate();
    onScanDone([](ScanDialog& d) {
        d.table()->selectRow(1);
        d.accept();
    });
    dialogs.events.clear();
    form->ToolsScanClick();
    EXPECT_EQ(form->settings().MagAdr, 5); // worked with until the next start
    EXPECT_FALSE(form->settings().ModbusMode);
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_NE(dialogs.texts()[0].find("после перезапуска"), std::string::npos);
    form->INIFileClick();
    const std::string ini = iniText(iniPath());
    EXPECT_NE(ini.find("AdresMIP=7"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MODBUS=-1"), std::string::npos) << ini;
}

// The dialog lists a fake device tree and saves the choice where the next
// start reads it.
TEST_F(Tools, ThePortsDialogSavesTheChoiceForTheNextStart)
{
    const fs::path dev = dir.path / "dev", sys = dir.path / "sys";
    fs::create_directories(dev / "serial" / "by-id");
    fs::create_directories(sys / "class" / "tty" / "ttyUSB0" / "device");
    std::ofstream(dev / "ttyUSB0") << "";
    fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00-port0");
    PortsDialog dialog(dir.path, nullptr, SerialRoots{dev, sys});
    ASSERT_EQ(dialog.table()->rowCount(), 1);
    const QString byId = QString::fromStdString((dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00-port0").string());
    EXPECT_TRUE(dialog.table()->item(0, 0)->text().startsWith(byId));
    EXPECT_GE(dialog.com(1)->findText(byId), 0);
    dialog.com(1)->setCurrentText(byId);
    ASSERT_TRUE(dialog.save()) << dialog.message()->text().toStdString();
    const ScopedEnv noVariable("KORLIN_COM1", nullptr);
    const auto com1 = resolveComPort("COM1", dir.path);
    ASSERT_TRUE(com1);
    EXPECT_EQ(com1->path, byId.toStdString());
    EXPECT_EQ(com1->source, PortSource::SavedFile);

    dialog.com(2)->setCurrentText(QStringLiteral("relative/ttyUSB1"));
    EXPECT_FALSE(dialog.save());
    EXPECT_FALSE(dialog.message()->text().isEmpty());

    // A serial device server for COM2, with the latency and echo of each line.
    dialog.com(2)->setCurrentText(QStringLiteral("rfc2217://10.0.5.17:950"));
    dialog.latency(1)->setValue(20);
    dialog.echo(2)->setCurrentIndex(2); // вкл.
    ASSERT_TRUE(dialog.save()) << dialog.message()->text().toStdString();
    PortChoice expected{byId.toStdString(), "rfc2217://10.0.5.17:950"};
    expected.latency1 = 20;
    expected.echo1 = "";
    expected.echo2 = "on";
    EXPECT_EQ(loadPortChoice(dir.path), expected);
    PortsDialog again(dir.path, nullptr, SerialRoots{dev, sys});
    EXPECT_EQ(again.com(2)->currentText(), QStringLiteral("rfc2217://10.0.5.17:950"));
    EXPECT_EQ(again.latency(1)->value(), 20);
    EXPECT_EQ(again.latency(2)->value(), -1); // the line's own
    EXPECT_EQ(again.echo(2)->currentIndex(), 2);
}

} // namespace
} // namespace korlin::testing
