// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppFixture.h"

#include "Cp1251.h"
#include "DlgGroupProg.h"
#include "HelpContext.h"
#include "ScopedEnv.h"
#include "Setpoints.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QTabWidget>

#include <regex>

namespace korlin::testing {

void AppFixture::writeIni(const std::string& utf8Text)
{
    std::string bytes;
    for (char c : toCp1251(utf8Text)) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    std::ofstream(iniPath(), std::ios::binary) << bytes;
}

std::string AppFixture::logText() const { return fromCp1251(slurp(dir.path / "9327debug.log")); }

namespace {


TDlgGroupProg* openDialog(TMainForm1& form)
{
    form.ButonOptionDlgClick();
    auto list = form.findChildren<TDlgGroupProg*>();
    return list.isEmpty() ? nullptr : list.last();
}

} // namespace

TEST_F(AppFixture, FirstRunWritesEverySettingInItsOrder)
{
    auto form = start();
    form->Exit1Click();
    const std::string h = std::to_string(form->height());
    // The editor-only mode ran 500 wide; the next start gets the designed width.
    EXPECT_EQ(iniText(iniPath()),
              "[Files]\r\nmain=/opt/korlin/korlin\r\n"
              "[Параметры]\r\nWidth=1014\r\nHeight=" + h + "\r\nTop=0\r\nLeft=0\r\n"
              "COM=1\r\nMODBUS=0\r\nAdresMIP=0\r\nканалы=0\r\nканалы1=0\r\n"
              "[QNX]\r\nScaner=0\r\n"
              "[Уставки]\r\nmin=2\r\nmax=30\r\nkan_min=1\r\nkan_max=108\r\n"
              "[Агент]\r\nвкл=-1\r\n");
}

TEST_F(AppFixture, StartUpReadsTheFileAndWritesItBack)
{
    writeIni("[Параметры]\nWidth=900\nHeight=700\nTop=20\nLeft=30\nCOM=7\nMODBUS=-1\nAdresMIP=5\n"
             "каналы=0\nканалы1=True\n[QNX]\nScaner=1\n[Уставки]\nmin=2,5\nmax=35\nkan_min=3\nkan_max=50\n"
             "[Агент]\nвкл=0\n");
    auto form = start();
    const AppSettings& s = form->settings();
    EXPECT_EQ(s.ComNumber, 1); // 7 is forced to 1
    EXPECT_TRUE(s.ModbusMode);
    EXPECT_EQ(s.MagAdr, 5);
    EXPECT_EQ(s.UstMin, 2.5);
    EXPECT_EQ(s.UstMax, 35.0);
    EXPECT_EQ(s.KanMin, 3);
    EXPECT_EQ(s.KanMax, 50);
    EXPECT_FALSE(s.AgentOn);
    EXPECT_FALSE(s.StartShowNone);
    EXPECT_TRUE(s.StartShowSlu);
    EXPECT_TRUE(form->action("N24")->isVisible()); // hand-set Scaner=1 shows the scanner save
    EXPECT_EQ(form->y(), 20);
    EXPECT_EQ(form->x(), 30);

    form->Exit1Click();
    const std::string ini = iniText(iniPath());
    for (const char* line : {"COM=1\r\n", "MODBUS=-1\r\n", "AdresMIP=5\r\n", "Scaner=0\r\n", "min=2,5\r\n",
                             "max=35\r\n", "каналы1=-1\r\n", "вкл=0\r\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line;
    EXPECT_FALSE(form->action("N24")->isVisible()); // the write set Scaner back to 0
}

TEST_F(AppFixture, AMalformedOrMissingKeyKeepsItsDefault)
{
    writeIni("[Параметры]\nCOM=two\nAdresMIP=\nMODBUS=maybe\n[Уставки]\nmin=2;5\nkan_max=1e3\n[Агент]\nвкл=yes\n");
    auto form = start();
    const AppSettings& s = form->settings();
    EXPECT_EQ(s.ComNumber, 1);
    EXPECT_EQ(s.MagAdr, 0);
    EXPECT_FALSE(s.ModbusMode);
    EXPECT_EQ(s.UstMin, 2.0);
    EXPECT_EQ(s.UstMax, 30.0);
    EXPECT_EQ(s.KanMax, 108);
    EXPECT_TRUE(s.AgentOn);
}

// A value outside its range would break the search or the setpoints: it is
// taken as missing, and the log says which.
TEST_F(AppFixture, AValueOutsideItsRangeIsTakenAsMissingAndLogged)
{
    writeIni("[Параметры]\nWidth=-300\nHeight=700\nAdresMIP=-5\nTop=99999\n[Уставки]\nkan_min=-2147483649\n"
             "kan_max=2147483648\nmax=1e35\n");
    auto form = start();
    const AppSettings& s = form->settings();
    EXPECT_EQ(s.MagAdr, 0);
    EXPECT_EQ(s.KanMin, 1);
    EXPECT_EQ(s.KanMax, 108);
    EXPECT_EQ(s.UstMax, 30.0);
    EXPECT_EQ(form->y(), 0);
    const std::string log = logText();
    for (const char* key : {"[Параметры] Width=-300", "[Параметры] AdresMIP=-5", "[Параметры] Top=99999",
                            "[Уставки] kan_min=-2147483649", "[Уставки] kan_max=2147483648", "[Уставки] max=1e35"})
        EXPECT_NE(log.find(std::string("\r\n    Значение вне допустимых пределов в S9327.ini, не принято: ") + key),
                  std::string::npos)
            << key;
    EXPECT_EQ(log.find("Height=700"), std::string::npos);
}

// Limits written under a locale with a decimal point are read under one with
// a comma (the window's), and the other way round.
TEST_F(AppFixture, LimitsAreReadWithEitherDecimalSeparator)
{
    writeIni("[Уставки]\nmin=2.5\nmax=35,25\n");
    auto form = start();
    EXPECT_EQ(form->settings().UstMin, 2.5);
    EXPECT_EQ(form->settings().UstMax, 35.25);
}

// Every channel range that "Принять уставки." accepts comes back from the
// settings file as it was applied.
TEST_F(AppFixture, AChannelRangeAcceptedIsARangeRestored)
{
    const struct {
        const char *from, *to;
    } cases[] = {{"0", "50"}, {"-5", "3"}, {"1", "864"}, {"900", "2000"}, {"-2147483648", "2147483647"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ".." + c.to);
        SetpointState state;
        SetpointRange range;
        ASSERT_EQ(applySetpoints(state, range, {"2", "30", c.from, c.to}).status, ApplyOutcome::Applied);
        AppSettings applied;
        applied.KanMin = range.KanMin;
        applied.KanMax = range.KanMax;
        ProfileFile out(dir.path / "range.ini");
        writeAllSettings(out, applied, "korlin", services.locale);
        ASSERT_TRUE(out.flush());
        ProfileFile in(dir.path / "range.ini");
        AppSettings restored;
        std::vector<std::string> refused;
        readStartupSettings(in, restored, services.locale, [&](const std::string& k) { refused.push_back(k); });
        EXPECT_TRUE(refused.empty());
        EXPECT_EQ(restored.KanMin, range.KanMin);
        EXPECT_EQ(restored.KanMax, range.KanMax);
    }
}

// A folder where the settings file should be: told at the start, defaults
// used, and left as it is at the exit (told again there).
TEST_F(AppFixture, ASettingsFileThatIsNoFileIsToldAndKept)
{
    fs::create_directories(iniPath());
    auto form = start();
    ASSERT_GE(dialogs.texts().size(), 1u);
    EXPECT_NE(dialogs.texts()[0].find("Не удалось прочитать файл настроек"), std::string::npos) << dialogs.texts()[0];
    EXPECT_NE(dialogs.texts()[0].find("папка"), std::string::npos);
    const size_t before = dialogs.texts().size();
    form->settings().AgentOn = false;
    form->Exit1Click();
    ASSERT_EQ(dialogs.texts().size(), before + 1);
    EXPECT_NE(dialogs.texts().back().find("Не удалось записать файл настроек"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(iniPath()));
    EXPECT_NE(logText().find("\r\n    Не удалось прочитать файл настроек: "), std::string::npos);
}

TEST_F(AppFixture, AnUnwritableSettingsFileIsReportedOnceAndTheExitGoesOn)
{
    services.windowsDir = dir.path / "gone";
    auto form = start();
    form->settings().AgentOn = false;
    form->Exit1Click();
    ASSERT_EQ(dialogs.texts().size(), 3u); // the start-up question, the check file, and our one message
    EXPECT_NE(dialogs.texts()[2].find("Не удалось записать файл настроек"), std::string::npos);
    EXPECT_NE(logText().find("\r\n    Не удалось записать файл настроек: "), std::string::npos);
    EXPECT_EQ(form->buffersReleased(), 1);
    EXPECT_EQ(terminateCalls, 1);
}

TEST_F(AppFixture, OptionsAcceptedReachTheFileAtExit)
{
    auto form = start();
    TDlgGroupProg* dlg = openDialog(*form);
    ASSERT_NE(dlg, nullptr);
    dlg->RadioButtonZagSlu->setChecked(true);
    dlg->CheckBoxAgent->setChecked(false);
    dlg->ButtonOptionOkClick();
    EXPECT_FALSE(fs::exists(iniPath())); // "Принять." writes nothing
    form->Exit1Click();
    const std::string ini = iniText(iniPath());
    EXPECT_NE(ini.find("каналы=0\r\n"), std::string::npos);
    EXPECT_NE(ini.find("каналы1=-1\r\n"), std::string::npos);
    EXPECT_NE(ini.find("вкл=0\r\n"), std::string::npos);
    EXPECT_EQ(agent.starts, 0);
}

TEST_F(AppFixture, ReopeningTheOptionsShowsTheFilesChoiceAgain)
{
    writeIni("[Параметры]\nканалы=0\nканалы1=0\n[Агент]\nвкл=-1\n");
    auto form = start();
    TDlgGroupProg* dlg = openDialog(*form);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->RadioButtonZagRab->isChecked());
    // The editor mode leaves only the options tab.
    EXPECT_FALSE(dlg->Option->isTabVisible(TDlgGroupProg::TabGroupProg));
    EXPECT_FALSE(dlg->Option->isTabVisible(TDlgGroupProg::TabUstawki));
    EXPECT_EQ(dlg->Option->currentIndex(), TDlgGroupProg::TabOptions);
    EXPECT_EQ(dlg->UstawkaKanDoEdit->text(), QStringLiteral("108"));
    EXPECT_EQ(dlg->EditMinUstawka->text(), QStringLiteral("2"));

    dlg->RadioButtonZagNo->setChecked(true);
    dlg->ButtonOptionOkClick();
    EXPECT_TRUE(form->settings().StartShowNone);
    dlg->ButtonOptionCancelClick();

    TDlgGroupProg* again = openDialog(*form);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, dlg); // a new dialog each time
    EXPECT_TRUE(again->RadioButtonZagRab->isChecked());
    EXPECT_FALSE(form->settings().StartShowNone); // the accepted choice is lost
    again->ButtonOptionHelplClick();
    EXPECT_EQ(shell.calls.back(), "help 7");
}

TEST_F(AppFixture, TheLogHoldsTheStartAndEndLinesWithTheSameTime)
{
    auto form = start();
    form->settings().AgentOn = false;
    form->close(); // the window's close button
    EXPECT_EQ(logText(), "\r\nНачало сеанса отладки. 09.12.2024 15:36:04"
                         "\r\n    Невозможно открыть порт СОМ1.\r\n    Невозможно открыть порт СОМ2."
                         "\r\nЗавершение программы. 09.12.2024 15:36:04");
    EXPECT_EQ(form->buffersReleased(), 1);
    EXPECT_EQ(terminateCalls, 1);
}

TEST_F(AppFixture, TwoRunsAppendToTheSameLog)
{
    for (int run = 0; run < 2; ++run) {
        services.wide = {}; // each run is a process of its own
        auto form = start();
        form->settings().AgentOn = false;
        form->close();
    }
    const std::string one = "\r\nНачало сеанса отладки. 09.12.2024 15:36:04"
                            "\r\n    Невозможно открыть порт СОМ1.\r\n    Невозможно открыть порт СОМ2."
                            "\r\nЗавершение программы. 09.12.2024 15:36:04";
    EXPECT_EQ(logText(), one + one);
}

TEST_F(AppFixture, AnUnwritableLogDoesNotStopTheProgram)
{
    fs::create_directories(dir.path / "9327debug.log"); // cannot be opened as a file
    auto form = start();
    EXPECT_TRUE(form->isVisible());
    form->settings().AgentOn = false;
    form->close();
    EXPECT_EQ(terminateCalls, 1);
}

struct ShutdownCase {
    const char* name;
    bool agentOn;
    bool agentStarts;
    bool byClose;
    bool lastLine;
    bool agentMessage;
    int released;
};

class Shutdown : public AppFixture, public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(Shutdown, FollowsItsPath)
{
    const ShutdownCase& c = GetParam();
    agent.startSucceeds = c.agentStarts;
    auto form = start();
    form->settings().AgentOn = c.agentOn;
    if (c.byClose)
        form->close();
    else
        form->action("Exit1")->trigger();

    EXPECT_TRUE(fs::exists(iniPath())); // the settings are always written first
    EXPECT_EQ(logText().find("Завершение программы.") != std::string::npos, c.lastLine);
    const auto texts = dialogs.texts();
    const bool msg = std::find(texts.begin(), texts.end(), "Не могу запустить Tavrel.exe !!!") != texts.end();
    EXPECT_EQ(msg, c.agentMessage);
    EXPECT_EQ(agent.starts, c.agentOn ? 1 : 0);
    EXPECT_EQ(form->buffersReleased(), c.released);
    EXPECT_EQ(form->endedByAgent(), c.agentOn && c.agentStarts);
    // A second close (the window going away) runs nothing again.
    form->close();
    EXPECT_EQ(form->buffersReleased(), c.released);
    EXPECT_EQ(agent.starts, c.agentOn ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Shutdown,
    ::testing::Values(ShutdownCase{"AgentStartsOnClose", true, true, true, false, false, 0},
                      ShutdownCase{"AgentMissingOnClose", true, false, true, true, true, 1},
                      ShutdownCase{"AgentMissingByMenu", true, false, false, false, true, 1},
                      ShutdownCase{"NoAgentOnClose", false, false, true, true, false, 1},
                      ShutdownCase{"NoAgentByMenu", false, false, false, false, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppFixture, TheMenuBarInItsOrder)
{
    auto form = start();
    QStringList titles;
    for (QAction* a : form->menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"File", "Служебные", "Запрос каналов.", "Программирование МИП.",
                                   "Установка магистрального адреса.", "Настройки.", "Установка времени.", "Help",
                                   "Поиск неисправностей.", "Инструменты."}));
    EXPECT_FALSE(form->menu("N28")->menuAction()->isVisible());
    EXPECT_FALSE(form->menu("N8")->menuAction()->isEnabled());
    EXPECT_EQ(form->menu("N10")->actions().size(), 32);
    EXPECT_EQ(form->action("SetMagAdr_32")->text(), QStringLiteral("32"));
    EXPECT_EQ(form->action("OpenFile")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
}

TEST_F(AppFixture, TheWindowAsDesigned)
{
    TMainForm1 form(services);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Korlin."));
    EXPECT_EQ(form.width(), TMainForm1::kClientWidth);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.statusPanel(0)->text(), QStringLiteral("Массив не загружен."));
    EXPECT_EQ(form.statusPanel(1)->text(), QStringLiteral("Файл не загружен."));
}

TEST_F(AppFixture, EditorModeWithoutPortsAsksAndHidesTheDeviceMenus)
{
    auto form = start();
    ASSERT_EQ(dialogs.events.size(), 2u);
    EXPECT_EQ(dialogs.events[0].kind, DialogEvent::Question);
    EXPECT_EQ(dialogs.events[1].text, "Ошибка открытия проверочного файла pv34.shc!!!");
    EXPECT_EQ(dialogs.events[1].caption, "Открытие файла программы");
    EXPECT_EQ(form->Memo1->x(), 144);
    EXPECT_EQ(dialogs.events[0].caption, "Определитесь с дальнейшими действиями!");
    EXPECT_EQ(dialogs.events[0].text,
              "Не могу открыть порты COM1 и COM2 !!!Желаете работать  в режиме редактора програмных массивов, "
              "нажмите <ДА>. Будете работать с МИП, включите его, нажмите <НЕТ> и перезапустите прогррамму.");
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Korlin  (МИП не найден)."));
    EXPECT_EQ(form->width(), 500);
    EXPECT_FALSE(form->menu("N9")->menuAction()->isVisible());
    EXPECT_FALSE(form->menu("N10")->menuAction()->isVisible());
    EXPECT_FALSE(form->menu("N1")->menuAction()->isVisible());
    EXPECT_FALSE(form->GroupBox1->isVisible());
    // Disabled by the answer, and hidden by the editor mode.
    for (const char* n : {"N23", "N12", "N13", "Group_prog", "N21"})
        EXPECT_FALSE(form->action(n)->isEnabled()) << n;
    for (const char* n : {"N23", "ReadProg9327", "Group_prog"})
        EXPECT_FALSE(form->action(n)->isVisible()) << n;
    EXPECT_TRUE(form->action("VievAllSubArray")->isEnabled());
    // The service menu stays as designed on this path (never shown anyway).
    EXPECT_FALSE(form->menu("N28")->menuAction()->isVisible());
    EXPECT_EQ(services.wide.EditorOnly, 1);
    EXPECT_EQ(form->buffersAllocated(), 1);
}

TEST_F(AppFixture, AnsweringNoEndsTheProgram)
{
    dialogs.yesNoAnswers.push_back(false);
    TMainForm1 form(services);
    form.FormCreate();
    EXPECT_TRUE(form.terminated());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.splash(), nullptr);
    // Nothing of the start-up runs after the answer: no check-file box.
    EXPECT_EQ(dialogs.events.size(), 1u);
    EXPECT_EQ(terminateCalls, 1);
}

TEST_F(AppFixture, HelpCommandsOpenTheirContextsAndFiles)
{
    auto form = start();
    const struct {
        const char* item;
        const char* caption;
        const char* call;
    } items[] = {
        {"N11", "Справка.", "help 1"},
        {"Tabl_typ_datchik", "Таблица типов датчиков.", "help 6"},
        {"N2", "Установка перемычек РК.", "help 11"},
        {"Kaliculator_1", "Калькулятор термодатчиков 1.", "start Pyrlen.exe"},
        {"Kalkulator_2", "Калькулятор 2.", "start Ohmvit.exe"},
        {"TypeB", "Платина30%Родий Платина60%Родий (Type B)", "open Help9327/Tabl/emfb_c.pdf"},
        {"TypeC", "Вольфрам5%Рений Вольфрам26%Рений (Type C)", "open Help9327/Tabl/emfc_c.pdf"},
        {"TypeE", "Хромель Константан (Type E)", "open Help9327/Tabl/emfe_c.pdf"},
        {"TipeJ", "Железо Константан (Type J)", "open Help9327/Tabl/emfj_c.pdf"},
        {"TypeK", "Хромель Алюмель (Type K)", "open Help9327/Tabl/emfk_c.pdf"},
        {"TypeN", "Никросил Нисил (Type N)", "open Help9327/Tabl/emfn_c.pdf"},
        {"TypeR", "Платина13%Родий Платина (Type R)", "open Help9327/Tabl/emfr_c.pdf"},
        {"TypeS", "Платина10%Родий Платина (Type S)", "open Help9327/Tabl/emfs_c.pdf"},
        {"TypeT", "Медь Константан (Type T)", "open Help9327/Tabl/emft_c.pdf"},
    };
    for (const auto& i : items) {
        shell.calls.clear();
        ASSERT_NE(form->action(i.item), nullptr) << i.item;
        EXPECT_EQ(form->action(i.item)->text().toStdString(), i.caption);
        form->action(i.item)->trigger();
        EXPECT_EQ(shell.calls, std::vector<std::string>{i.call}) << i.item;
    }
}

// F1 opens the help at the context of the focused control, of the window, or
// of the highlighted menu item.
TEST_F(AppFixture, F1OpensTheHelpAtItsContext)
{
    writeIni("[Параметры]\nAdresMIP=5\nканалы=-1\n");
    converterOn(1, sim::ConverterConfig::native(5));
    auto form = start();
    auto pressF1 = [](QObject* target) {
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(target, &f1);
    };
    // The menus take F1 while they are open, for the item they highlight.
    const struct {
        const char* menu;
        const char* item;
        int context;
    } menuCases[] = {
        {"N4", "ReadProg9327", 4}, {"N4", "N13", 5}, {"N13", "SI3", 5}, {"N1", "N3", 3},
        {"N3", "All_param_404", 3}, {"N1", "MainMenuRabCan", 1},
    };
    for (const auto& c : menuCases) {
        shell.calls.clear();
        QMenu* m = form->menu(c.menu);
        m->setActiveAction(form->action(c.item));
        pressF1(m);
        EXPECT_EQ(shell.calls, std::vector<std::string>{"help " + std::to_string(c.context)}) << c.item;
    }
    EXPECT_EQ(helpContextOf(form->MemoPickups), 6);
    EXPECT_EQ(helpContextOf(form->Memo1), 1); // the window's own
    EXPECT_EQ(helpContextOf(form->R(1)), 1);
}

TEST_F(AppFixture, F1InTheOptionsDialog)
{
    auto form = start();
    TDlgGroupProg* dlg = openDialog(*form);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(helpContextOf(dlg->TabSheet1), 8);
    EXPECT_EQ(helpContextOf(dlg->Ustawki), 8);
    EXPECT_EQ(helpContextOf(dlg->findChild<QPushButton*>(QStringLiteral("OKBtn"))), 8);
    EXPECT_EQ(helpContextOf(dlg->Option), 8);
    EXPECT_EQ(helpContextOf(dlg->CheckBoxAgent), 8); // the options tab has none: the page control's
}

} // namespace korlin::testing

#include "AboutBox.h"
#include "Formprogress.h"
#include "HelpWindow.h"
#include "Unitformwait.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QApplication>

#include <chrono>
#include <thread>

namespace korlin::testing {

TEST_F(AppFixture, AboutBoxesAreModelessAndCloseOnAnyKeyOrClick)
{
    auto form = start();
    form->action("A1")->trigger();
    form->action("A1")->trigger();
    auto boxes = form->findChildren<TAboutBox*>();
    ASSERT_EQ(boxes.size(), 2);
    for (auto* b : boxes)
        EXPECT_FALSE(b->isModal());
    QPointer<TAboutBox> first = boxes[0], second = boxes[1];
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(first, &key);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(second->Panel1, &press);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

TEST(AuxWindows, SplashProgressAndWaitWindowWidth)
{
    TForm2 splash;
    splash.setText(QStringLiteral("Поиск преобразователей"));
    splash.setPosition(10);
    splash.setPosition(splash.position() + 2);
    EXPECT_EQ(splash.position(), 12);
    splash.setPosition(140);
    EXPECT_EQ(splash.ProgressBar1->value(), 100); // shown as full
    EXPECT_EQ(splash.position(), 140);

    TFormWait wait;
    EXPECT_TRUE(wait.isVisible());
    EXPECT_EQ(wait.Label1->text(), QStringLiteral("Ждите !"));
    const QString text = QStringLiteral("Ждите загрузки програмного массива в пеобразователь!");
    wait.setText(text);
    EXPECT_GE(wait.width(), QFontMetrics(wait.Label1->font()).horizontalAdvance(text));
    EXPECT_EQ(wait.windowTitle(), QStringLiteral("Работа программы!"));
}

TEST(AuxWindows, HelpOpensAtTheTopicOrShowsNothing)
{
    TempDir dir;
    HelpWindow help;
    EXPECT_FALSE(help.showContext(dir.path / "Help9327" / "S9327.hlp", 7));
    EXPECT_FALSE(help.isVisible());
    fs::create_directories(dir.path / "Help9327");
    std::ofstream(dir.path / "Help9327" / "S9327.html") << "<html><body><h1 id='context-7'>Опции</h1></body></html>";
    EXPECT_TRUE(help.showContext(dir.path / "Help9327" / "S9327.hlp", 7));
    EXPECT_EQ(help.source().fragment(), QStringLiteral("context-7"));
}

// A shell script of the working directory, executable.
static void writeScript(const fs::path& name, const std::string& body)
{
    std::ofstream(name) << "#!/bin/sh\n" << body;
    fs::permissions(name, fs::perms::owner_all);
}

// Programs start by name, without a shell and without arguments; a missing
// program or document shows nothing and nothing else starts.
TEST(AuxWindows, TheDesktopShellStartsProgramsWithoutAShell)
{
    TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path);
    // "Pyrlen.exe" is our korlin-pyrlen, here a script on the search path.
    writeScript("korlin-pyrlen", "echo \"$#\" > started\n");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const ScopedEnv path("PATH", (dir.path.string() + ":" + oldPath).c_str());
    int helps = 0;
    DesktopShell shell([&helps](int) { ++helps; });
    shell.startProgram("Ohmvit.exe");                 // not there
    shell.startProgram("Pyrlen.exe; touch injected"); // a name, never a command line
    shell.openDocument("Help9327/Tabl/emfk_c.pdf");   // not there
    shell.startProgram("Pyrlen.exe");
    // Until the script has written its line (the file exists from its opening on).
    for (int i = 0; i < 100 && slurp("started").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(slurp("started"), "0\n"); // no arguments
    EXPECT_FALSE(fs::exists("injected"));
    shell.help(3);
    EXPECT_EQ(helps, 1);
    fs::current_path(old);
}

// A table opens with the desktop's PDF viewer; without one a box names the
// file and says what to install.
TEST_F(AppFixture, ATableWithoutAPdfViewerSaysWhy)
{
    auto form = start();
    shell.openOutcome = OpenOutcome::NoViewer;
    dialogs.events.clear();
    form->action("TypeK")->trigger();
    ASSERT_EQ(dialogs.events.size(), 1u);
    EXPECT_EQ(dialogs.events[0].caption, "Градуировочные таблицы термопар.");
    EXPECT_NE(dialogs.events[0].text.find("emfk_c.pdf"), std::string::npos);
    EXPECT_NE(dialogs.events[0].text.find("apt install evince"), std::string::npos);
    shell.openOutcome = OpenOutcome::Opened;
    form->action("TypeT")->trigger();
    EXPECT_EQ(dialogs.events.size(), 1u);
}

// Which program the desktop has for a type is asked of xdg-mime: none
// means no viewer, and nothing is started.
TEST(AuxWindows, TheDesktopShellTellsAMissingViewer)
{
    TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path);
    writeScript("xdg-mime", "[ \"$3\" = text/plain ] && echo viewer.desktop\nexit 0\n");
    fs::create_directories("Help9327/Tabl");
    std::ofstream("Help9327/Tabl/t.pdf") << "%PDF-1.4\n";
    const ScopedEnv path("PATH", dir.path.string().c_str());
    EXPECT_EQ(defaultApplicationFor("text/plain"), "viewer.desktop");
    EXPECT_EQ(defaultApplicationFor("application/pdf"), "");
    DesktopShell shell([](int) {});
    EXPECT_EQ(shell.openDocument("Help9327/Tabl/t.pdf"), OpenOutcome::NoViewer);
    EXPECT_EQ(shell.openDocument("Help9327/Tabl/none.pdf"), OpenOutcome::NoFile);
    fs::current_path(old);
}

TEST(AuxWindows, TheShippedHelpHasEveryContext)
{
    const fs::path help = fs::path(KORLIN_SOURCE_DIR) / "Help9327";
    const std::string html = slurp(help / "S9327.html");
    // The program's contexts, and the tools' pages (21..25).
    for (int context : {1, 3, 4, 5, 6, 7, 8, 11, 21, 22, 23, 24, 25}) {
        const size_t at = html.find("id=\"" + helpAnchor(context).toStdString() + "\"");
        ASSERT_NE(at, std::string::npos) << context;
        // The topic is what follows its heading up to the next heading: it says something.
        const size_t headingEnd = html.find("</h", at);
        ASSERT_NE(headingEnd, std::string::npos) << context;
        const size_t from = html.find('>', headingEnd) + 1;
        const size_t to = html.find("<h", from);
        const std::string text = std::regex_replace(html.substr(from, to == std::string::npos ? to : to - from),
                                                    std::regex("<[^>]*>|&nbsp;"), " ");
        EXPECT_NE(text.find_first_not_of(" \t\r\n"), std::string::npos) << "context " << context << " is empty";
    }
    // Every picture is a picture of the shipped help, beside the page.
    const std::regex img("<img[^>]*\\ssrc=\"([^\"]*)\"");
    int pictures = 0;
    for (auto m = std::sregex_iterator(html.begin(), html.end(), img); m != std::sregex_iterator(); ++m, ++pictures) {
        const std::string src = (*m)[1];
        EXPECT_TRUE(fs::path(src).is_relative() && src.find("..") == std::string::npos) << src;
        EXPECT_FALSE(QImage(QString::fromStdString((help / src).string())).isNull()) << src;
    }
    EXPECT_GT(pictures, 0);
}

} // namespace korlin::testing
