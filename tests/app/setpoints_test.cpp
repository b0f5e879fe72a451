// SPDX-License-Identifier: GPL-3.0-or-later
// Setpoints on the real window: the dialog tab, the group box "Уставки.", the
// pop-up items, the frames of the channel windows and a poll's trips.
#include "AppFixture.h"

#include "DlgGroupProg.h"
#include "UpDown.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace korlin::testing {

class SetpointWindow : public AppFixture {
protected:
    std::unique_ptr<TMainForm1> form;
    TDlgGroupProg* dlg = nullptr;

    void SetUp() override
    {
        writeIni("[Параметры]\nAdresMIP=5\n");
        writeCheckFile();
        // Channels 30 and 31 are temperatures (class 2): 19.9 and 25.0 C.
        converterOn(1, sim::ConverterConfig::native(5).channel(30, 199).channel(31, 250));
        form = std::make_unique<TMainForm1>(services);
        form->FormCreate();
        ASSERT_FALSE(form->terminated());
        form->ButonOptionDlgClick();
        dlg = form->findChildren<TDlgGroupProg*>().last();
        dialogs.events.clear();
    }
    void apply(const char* min, const char* max, const char* from, const char* to)
    {
        dlg->EditMinUstawka->setText(QString::fromUtf8(min));
        dlg->EditMaxUstawka->setText(QString::fromUtf8(max));
        dlg->UstawkaKanOtEdit->setText(QString::fromUtf8(from));
        dlg->UstawkaKanDoEdit->setText(QString::fromUtf8(to));
        dlg->findChild<QPushButton*>(QStringLiteral("UstawkiButton"))->click();
    }
    std::vector<int> framed() const
    {
        std::vector<int> out;
        for (int ch = 1; ch <= 216; ++ch)
            if (form->R(ch)->hasFrame())
                out.push_back(ch);
        return out;
    }
    QPushButton* button(const char* name) const { return form->findChild<QPushButton*>(QString::fromUtf8(name)); }
    int stops() const
    {
        return int(std::count_if(dialogs.events.begin(), dialogs.events.end(), [](const DialogEvent& e) {
            return e.kind == DialogEvent::SoundPlayed && e.sound == Sound::Stop;
        }));
    }
    static std::vector<int> range(int a, int b)
    {
        std::vector<int> v;
        for (int i = a; i <= b; ++i)
            v.push_back(i);
        return v;
    }
};

TEST_F(SetpointWindow, ApplyingFramesTheRangeAcrossBothPages)
{
    apply("2,5", "30", "100", "120");
    EXPECT_EQ(framed(), range(100, 120));
    EXPECT_EQ(form->EditUstavka_min->text(), QStringLiteral("2,5"));
    EXPECT_EQ(form->EditUstavka_max->text(), QStringLiteral("30"));
    apply("1", "50", "200", "300");
    EXPECT_EQ(framed(), range(200, 216)); // 217..300 in the arrays only
    EXPECT_EQ(form->setpoints().UstOn[300], 1);
    EXPECT_EQ(form->settings().KanMin, 200);
    EXPECT_EQ(form->settings().UstMin, 1.0);
    // 10 and 5: the box, and nothing changes, not even the main window's edits.
    apply("10", "5", "1", "108");
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Ошибка определения значений уставок!!!"});
    EXPECT_EQ(framed(), range(200, 216));
    EXPECT_EQ(form->EditUstavka_min->text(), QStringLiteral("1"));
    // A channel text that is no number: our box names the field; the steps before it stand.
    dialogs.events.clear();
    apply("1", "50", "x", "108");
    ASSERT_EQ(dialogs.events.size(), 1u);
    EXPECT_NE(dialogs.events[0].text.find("«Каналы от»"), std::string::npos);
    EXPECT_TRUE(framed().empty());
}

TEST_F(SetpointWindow, APollCountsTripsColoursAndBeepsUnlessMuted)
{
    button("UstawkiUprawlenie")->click(); // nothing stored yet
    EXPECT_EQ(dialogs.texts(),
              std::vector<std::string>{"Для включения уставок сначала задайте их через Настройки->Уставки !!!"});
    EXPECT_EQ(dialogs.events.back().caption, "Не заданы уставки!!!");
    apply("20", "30", "30", "31");
    button("UstawkiUprawlenie")->click();
    EXPECT_EQ(form->UstawkiUprawlenie->text(), QStringLiteral("Выключить."));
    EXPECT_FALSE(form->LabelUstawki->isHidden());
    EXPECT_TRUE(form->CheckBoxErrorKan->isEnabled());
    form->CheckBoxErrorKan->click();
    EXPECT_TRUE(form->setpoints().errorKanChecked); // faults are counted from now on

    dialogs.events.clear();
    form->action("MainMenuRabCan")->trigger();
    EXPECT_EQ(form->R(30)->text(), QStringLiteral("30  19,9   C     1"));
    EXPECT_EQ(form->R(30)->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(form->R(31)->text(), QStringLiteral("31  25   C"));
    EXPECT_EQ(form->EditUstawki->text(), QStringLiteral("1"));
    EXPECT_EQ(form->EditUstawki->palette().color(QPalette::Base), QColor(255, 255, 0));
    EXPECT_EQ(stops(), 1);

    // The crossed-out loudspeaker: trips still counted and coloured, no beep.
    QTest::mouseClick(form->ImageAlarm_on, Qt::LeftButton);
    EXPECT_FALSE(form->ImageAlarm_off->isHidden());
    EXPECT_TRUE(form->ImageAlarm_on->isHidden());
    dialogs.events.clear();
    form->action("MainMenuRabCan")->trigger();
    EXPECT_EQ(form->R(30)->text(), QStringLiteral("30  19,9   C     2"));
    EXPECT_EQ(stops(), 0);

    // "Сброс.": counts of 1..180 go; the total and the faults too.
    form->setpoints().UstCount[200] = 4;
    button("ButtonEraseError")->click();
    EXPECT_EQ(form->EditUstawki->text(), QStringLiteral("0"));
    EXPECT_EQ(form->setpoints().UstCount[30], 0);
    EXPECT_EQ(form->setpoints().UstCount[200], 4);
    EXPECT_EQ(form->EditUstawki->palette().color(QPalette::Base), form->palette().color(QPalette::Base));

    // The pop-up takes channel 30 out of the check.
    form->NamePE_MouseDown(30);
    ASSERT_TRUE(form->action("Ustawka_OFF")->isEnabled());
    form->action("Ustawka_OFF")->trigger();
    EXPECT_FALSE(form->R(30)->hasFrame());
    form->action("MainMenuRabCan")->trigger();
    EXPECT_EQ(form->R(30)->text(), QStringLiteral("30  19,9   C"));
    form->action("Ustawka_ON")->trigger();
    EXPECT_TRUE(form->R(30)->hasFrame());

    // "Обнулить уставки." with checking on: the button still reads "Выключить."
    // and a click switches checking on again, as limits are stored.
    dlg->findChild<QPushButton*>(QStringLiteral("ClearUstawki"))->click();
    EXPECT_FALSE(form->setpoints().UstEnabled);
    EXPECT_EQ(form->UstawkiUprawlenie->text(), QStringLiteral("Выключить."));
    button("UstawkiUprawlenie")->click();
    EXPECT_TRUE(form->setpoints().UstEnabled);
}

TEST_F(SetpointWindow, TheDialogsEditsTakeDigitsAndTheCommaOnly)
{
    QLineEdit* e = dlg->EditMinUstawka;
    e->clear();
    QTest::keyClicks(e, QStringLiteral("1a.,5"));
    EXPECT_EQ(e->text(), QStringLiteral("1,5"));
    EXPECT_EQ(dialogs.events.size(), 2u); // the letter and the full stop beeped
    for (const auto& ev : dialogs.events)
        EXPECT_EQ(ev.sound, Sound::Beep);
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(e->text(), QStringLiteral("1,"));
    // The channel edits' arrows go on from what was typed.
    dlg->UstawkaKanOtEdit->setText(QStringLiteral("50"));
    dlg->UstawkaKanOt->step(1);
    EXPECT_EQ(dlg->UstawkaKanOtEdit->text(), QStringLiteral("51"));
    dlg->UstawkaKanDo->setPosition(1000);
    EXPECT_EQ(dlg->UstawkaKanDoEdit->text(), QStringLiteral("864"));
}

// Esc on the setpoints and options tabs beeps and leaves the dialog open
// with what was typed; the group programming tab closes on it.
TEST_F(SetpointWindow, EscOnTheSetpointAndOptionsTabsBeepsAndKeepsTheDialog)
{
    dlg->show();
    for (int tab : {TDlgGroupProg::TabUstawki, TDlgGroupProg::TabOptions}) {
        dlg->Option->setCurrentIndex(tab);
        dlg->EditMinUstawka->setText(QStringLiteral("12,5"));
        dialogs.events.clear();
        QWidget* at = tab == TDlgGroupProg::TabUstawki ? static_cast<QWidget*>(dlg->EditMinUstawka) : dlg->CheckBoxAgent;
        QTest::keyClick(at, Qt::Key_Escape);
        EXPECT_TRUE(dlg->isVisible()) << tab;
        ASSERT_EQ(dialogs.events.size(), 1u) << tab;
        EXPECT_EQ(dialogs.events[0].sound, Sound::Beep);
        EXPECT_EQ(dlg->EditMinUstawka->text(), QStringLiteral("12,5"));
    }
}

} // namespace korlin::testing
