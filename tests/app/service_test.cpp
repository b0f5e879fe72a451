// SPDX-License-Identifier: GPL-3.0-or-later
// The service channels and all parameters on the real window, against the
// simulated converter on the virtual clock.
#include "AppFixture.h"

#include "ServiceChannels.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace korlin::testing {

class ServiceWindow : public AppFixture {
protected:
    sim::SimLine* conv = nullptr;
    std::unique_ptr<TMainForm1> form;

    void startWith(sim::ConverterConfig cfg, const std::string& ini = "[Параметры]\nAdresMIP=5\n")
    {
        writeIni(ini);
        writeCheckFile();
        conv = &converterOn(1, std::move(cfg));
        form = std::make_unique<TMainForm1>(services);
        form->FormCreate();
        ASSERT_FALSE(form->terminated());
        QCoreApplication::processEvents();
        dialogs.events.clear();
    }
    static sim::ConverterConfig flagged()
    {
        auto cfg = sim::ConverterConfig::native(5);
        cfg.service[150 - 109].flag = true;
        cfg.service[150 - 109].value = 0xC000; // -16384: -1 at 1/16384
        cfg.service[160 - 109].value = 32767;
        return cfg;
    }
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (const QString& l : form->MemoEventSluCan->toPlainText().split(QLatin1Char('\n')))
            out.push_back(l.toStdString());
        return out;
    }
    QLineEdit* Sl(int channel) const { return form->Sl(channel - 108); }
    QPushButton* button(const char* name) const { return form->findChild<QPushButton*>(QString::fromUtf8(name)); }
    std::vector<const LineEvent*> writesOf(const std::vector<uint8_t>& frame) const
    {
        std::vector<const LineEvent*> out;
        for (const auto& e : conv->line().trace())
            if (e.kind == LineEvent::Write && e.bytes == frame)
                out.push_back(&e);
        return out;
    }
};

TEST_F(ServiceWindow, TheServiceViewShowsValuesFlagsAndEvents)
{
    startWith(flagged());
    const size_t from = conv->line().trace().size();
    form->action("AllSluCan")->trigger();
    // Purge both, the frame, its completion, the read of 9500 bytes and its completion.
    EXPECT_EQ(conv->line().steps(from), (std::vector<std::string>{"P12", "W C5 1C", "G", "R 9500", "G"}));
    EXPECT_FALSE(form->GroupBoxAllSluCan->isHidden());
    EXPECT_TRUE(form->GroupBoxAllRabCan->isHidden());
    EXPECT_EQ(Sl(150)->text(), QStringLiteral("150 = -1"));
    EXPECT_EQ(Sl(150)->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(Sl(160)->text(), QStringLiteral("160 = 0,999969482421875"));
    EXPECT_EQ(Sl(160)->cursorPosition(), 0); // longer than its window: the channel number shows
    EXPECT_EQ(Sl(130)->palette().color(QPalette::Base), form->palette().color(QPalette::Base));
    // The event list began with one empty line.
    const std::string stamp = services.locale.dateTimeText(clock.localTime());
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[0], "");
    EXPECT_EQ(events()[1].substr(events()[1].find("   Канал")), "   Канал 150   -1");
    EXPECT_EQ(form->SluText().size(), stamp.size());
    EXPECT_TRUE(dialogs.events.empty());
}

TEST_F(ServiceWindow, TheCycleTicksEvery2000MsAfterEachPollAndAddsEvents)
{
    startWith(flagged());
    form->action("AllSluCan")->trigger();
    button("ButtonClearMemoEvent")->click();
    EXPECT_EQ(form->MemoEventSluCan->toPlainText(), QString());
    button("ButtonStartCiklSluCan")->click();
    EXPECT_TRUE(form->SluCycleOn());
    EXPECT_EQ(form->TimerCiklSluCan->interval(), 2000);
    EXPECT_TRUE(form->TimerCiklSluCan->isActive());
    const auto before = writesOf({0xC5, 0x1C}).size();
    // Two ticks: no wait window and no change of the shown group box; two event lines.
    form->GroupBoxAllRabCan->show();
    form->GroupBoxAllSluCan->hide();
    form->TimerCiklSluCanTimer();
    const int64_t firstEnd = clock.nowUs();
    form->TimerCiklSluCanTimer();
    EXPECT_EQ(writesOf({0xC5, 0x1C}).size(), before + 2);
    EXPECT_TRUE(form->GroupBoxAllSluCan->isHidden());
    EXPECT_FALSE(form->GroupBoxAllRabCan->isHidden());
    ASSERT_EQ(events().size(), 2u);
    EXPECT_NE(events()[0].find("   Канал 150   -1"), std::string::npos);
    EXPECT_NE(events()[1].find("   Канал 150   -1"), std::string::npos);
    EXPECT_TRUE(form->TimerCiklSluCan->isActive()); // restarted at the end of each poll
    EXPECT_GT(clock.nowUs(), firstEnd);
    button("ButtonStopCiklSluCan")->click();
    EXPECT_FALSE(form->TimerCiklSluCan->isActive());
    EXPECT_FALSE(form->SluCycleOn());
}

// A cycle left running for days: the event list keeps its newest lines.
TEST_F(ServiceWindow, TheEventListKeepsItsNewestLines)
{
    startWith(flagged());
    form->action("AllSluCan")->trigger();
    button("ButtonClearMemoEvent")->click();
    const int n = TMainForm1::kEventListLines + 5;
    for (int i = 1; i <= n; ++i)
        form->appendEvent("event " + std::to_string(i));
    const QStringList kept = form->MemoEventSluCan->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(kept.size(), TMainForm1::kEventListLines);
    EXPECT_EQ(kept.front(), QStringLiteral("event 6"));
    EXPECT_EQ(kept.back(), QStringLiteral("event %1").arg(n));
}

// A value longer than its cell: the cell keeps its size and shows the
// beginning; the whole value is its tool tip and, on a click, the status
// bar's value line (read-only, to copy).  One that fits has no tool tip.
TEST_F(ServiceWindow, AValueLongerThanItsCellIsReadInFull)
{
    auto cfg = sim::ConverterConfig::native(5);
    cfg.service[210].code = 0;
    cfg.service[210].value = 3;
    startWith(cfg);
    form->action("All_param_404")->trigger();
    QLineEdit* longOne = form->S(211);
    ASSERT_EQ(longOne->text(), QStringLiteral("1 0 0,00091552734375"));
    const QSize cell = longOne->size();
    ASSERT_GT(longOne->fontMetrics().horizontalAdvance(longOne->text()), cell.width());
    EXPECT_EQ(longOne->toolTip(), longOne->text());
    for (int j = 1; j <= 296; ++j) {
        QLineEdit* w = form->S(j);
        if (w->fontMetrics().horizontalAdvance(w->text()) < w->width() - 6) {
            EXPECT_EQ(w->toolTip(), QString()) << j;
            break;
        }
    }
    EXPECT_FALSE(form->valueLine()->isVisible());
    QTest::mouseClick(longOne, Qt::LeftButton);
    EXPECT_TRUE(form->valueLine()->isVisible());
    EXPECT_TRUE(form->valueLine()->isReadOnly());
    EXPECT_EQ(form->valueLine()->text(), longOne->text());
    EXPECT_EQ(longOne->size(), cell);
}

TEST_F(ServiceWindow, AllParametersShowTheirNumbersAndRedStays)
{
    auto cfg = sim::ConverterConfig::native(5);
    cfg.service[200].byte0 = 0x23;
    cfg.service[200].code = 83;
    cfg.service[200].value = 16384;
    cfg.service[210].flag = true;
    cfg.service[210].code = 0;
    cfg.service[210].value = 3;
    startWith(cfg);
    form->action("All_param_404")->trigger();
    EXPECT_EQ(form->S(201)->text(), QStringLiteral("2 227 5"));
    EXPECT_EQ(form->S(211)->text(), QStringLiteral("1 0 0,00091552734375"));
    EXPECT_EQ(form->S(211)->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_TRUE(form->S(1)->isVisible() || !form->S(1)->isHidden());
    EXPECT_TRUE(form->GroupBoxAllSluCan->isHidden());
    // The flag goes; the window stays red for the rest of the run.
    conv->model().config().service[210].flag = false;
    form->action("All_param_404")->trigger();
    EXPECT_EQ(form->S(211)->palette().color(QPalette::Base), QColor(255, 0, 0));
    // The exchange: the frame, then the read without a wait between, then two waits.
    const size_t from = conv->line().trace().size();
    form->action("All_param_404")->trigger();
    EXPECT_EQ(conv->line().steps(from), (std::vector<std::string>{"P12", "W C5 1C", "R 9500", "G", "G"}));
}

TEST_F(ServiceWindow, TheStartUpShowsTheServiceChannelsWhenAsked)
{
    startWith(flagged(), "[Параметры]\nAdresMIP=5\nканалы1=-1\n");
    EXPECT_FALSE(form->GroupBoxAllSluCan->isHidden());
    EXPECT_EQ(Sl(150)->text(), QStringLiteral("150 = -1"));
}

TEST_F(ServiceWindow, InModbusModeBothViewsAreOutOfReach)
{
    startWith(sim::ConverterConfig::modbus(7), "[Параметры]\nAdresMIP=7\nMODBUS=-1\n");
    ASSERT_TRUE(form->settings().ModbusMode);
    EXPECT_FALSE(form->menu("N3")->menuAction()->isEnabled());
    form->AllSluCanClick(); // skipped, whatever calls it
    form->All_param_404Click();
    EXPECT_TRUE(form->GroupBoxAllSluCan->isHidden());
    for (const auto& e : conv->line().trace())
        EXPECT_FALSE(e.kind == LineEvent::Write && e.bytes.size() == 2 && e.bytes[1] == 0x1C);
}

} // namespace korlin::testing

namespace korlin::testing {

class ModbusCycle : public ServiceWindow {
protected:
    std::vector<std::vector<uint8_t>> requests() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& e : conv->line().trace())
            if (e.kind == LineEvent::Write && e.bytes.size() == 8 && e.bytes[1] == 0x03 && e.bytes[5] != 0x01)
                out.push_back(e.bytes);
        return out;
    }
};

// A page change during a running MODBUS cycle is taken at the next tick.
TEST_F(ModbusCycle, APageChangeDuringTheCycleTakesEffectAtTheNextTick)
{
    startWith(sim::ConverterConfig::modbus(7), "[Параметры]\nAdresMIP=7\nMODBUS=-1\n");
    ASSERT_FALSE(requests().empty()); // the start-up's first display
    EXPECT_EQ(requests().back()[3], 1);
    form->DisabledCiklRabCanClick(); // "Старт"
    ASSERT_TRUE(form->TimerMODBUS->isActive());
    form->PageControlRabCan->setCurrentWidget(form->TabSheetMIP2);
    form->TimerMODBUSTimer();
    EXPECT_EQ(requests().back()[3], 109);
    EXPECT_EQ(form->KanFirst(), 109);
    form->PageControlRabCan->setCurrentWidget(form->TabSheetMIP1);
    form->TimerMODBUSTimer();
    EXPECT_EQ(requests().back()[3], 1);
}

// Bytes 1, 2, 4 and 5 of the request are set only by a poll with the cycle
// off: a cycle started before any such poll sends what discovery left there.
TEST_F(ModbusCycle, TheFixedBytesAreSetOnlyWithTheCycleOff)
{
    startWith(sim::ConverterConfig::modbus(7), "[Параметры]\nAdresMIP=7\nMODBUS=-1\nканалы=-1\n");
    const auto before = conv->line().trace().size();
    form->DisabledCiklRabCanClick();
    form->TimerMODBUSTimer();
    std::vector<uint8_t> cyclic;
    for (size_t i = before; i < conv->line().trace().size(); ++i)
        if (conv->line().trace()[i].kind == LineEvent::Write)
            cyclic = conv->line().trace()[i].bytes;
    ASSERT_EQ(cyclic.size(), 8u);
    EXPECT_EQ(cyclic[0], 7);
    EXPECT_EQ(cyclic[3], 1);
    EXPECT_EQ((std::vector<uint8_t>{cyclic[1], cyclic[2], cyclic[4], cyclic[5]}),
              (std::vector<uint8_t>{0x03, 0x0F, 0x00, 0x01})); // discovery's status request
    form->DisabledCiklRabCanClick(); // "Стоп."
    form->MainMenuRabCanClick();     // a poll with the cycle off
    const auto req = requests().back();
    EXPECT_EQ((std::vector<uint8_t>{req[1], req[2], req[4], req[5]}), (std::vector<uint8_t>{0x03, 0x00, 0x00, 108}));
}

} // namespace korlin::testing
