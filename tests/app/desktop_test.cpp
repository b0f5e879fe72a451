// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a desktop: the one thread's rule (ticks and close requests
// during a command wait for its end), the wait pump, painted windows.
#include "AppFixture.h"

#include "AboutBox.h"
#include "DlgGroupProg.h"
#include "Formprogress.h"
#include "GuiPump.h"
#include "TextFit.h"
#include "Translations.h"
#include "Unitformwait.h"

#include <QDialog>
#include <QFileDialog>
#include <QMenuBar>
#include <QMenu>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QApplication>
#include <cstdio>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace korlin::testing {

namespace {

// What Qt does when a timer falls due: the timer event, then its timeout.
void tick(QTimer* t)
{
    QTimerEvent e(t->timerId());
    QCoreApplication::sendEvent(t, &e);
}

} // namespace

class OneThread : public AppFixture {
protected:
    sim::SimLine* conv = nullptr;
    std::unique_ptr<TMainForm1> form;

    void SetUp() override
    {
        writeIni("[Параметры]\nAdresMIP=5\n");
        writeCheckFile();
        conv = &converterOn(1, sim::ConverterConfig::native(5));
        form = std::make_unique<TMainForm1>(services);
        form->FormCreate();
        ASSERT_FALSE(form->terminated());
        QCoreApplication::processEvents();
        dialogs.events.clear();
    }
    int polls() const
    {
        int n = 0;
        for (const auto& e : conv->line().trace())
            n += e.kind == LineEvent::Write && e.bytes == std::vector<uint8_t>{0xC5, 0x02};
        return n;
    }
};

TEST_F(OneThread, TicksDuringAPauseRunOnceAfterTheCommand)
{
    form->TimerCiklRabCan->start(); // the cycle's timer runs
    const int before = polls();
    int ticks = 0;
    clock.onSleep = [&](int64_t) {
        if (ticks++ < 3)
            tick(form->TimerCiklRabCan);
    };
    form->action("MainMenuRabCan")->trigger();
    clock.onSleep = nullptr;
    EXPECT_EQ(ticks, 2); // the poll's two pauses, and a tick fell due in each
    EXPECT_EQ(polls(), before + 1); // only the command's own poll ran
    EXPECT_EQ(form->PollCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(polls(), before + 2); // then the held tick, once
    EXPECT_EQ(form->PollCount(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(polls(), before + 2);
}

TEST_F(OneThread, ATickUnderABoxWaitsAndAStoppedTimerDropsIt)
{
    form->TimerCiklRabCan->start();
    dialogs.onEvent = [&](const DialogEvent&) { tick(form->TimerCiklRabCan); };
    form->action("N12")->trigger(); // the check with no text open: a box
    dialogs.onEvent = nullptr;
    ASSERT_EQ(dialogs.texts(), std::vector<std::string>{"Нет открытых текстов для проверки !!!"});
    const int before = polls();
    QCoreApplication::processEvents();
    EXPECT_EQ(polls(), before + 1);

    // A tick held while the command stops the cycle does not run.
    dialogs.onEvent = [&](const DialogEvent&) {
        tick(form->TimerCiklRabCan);
        form->TimerCiklRabCan->stop();
    };
    form->action("N12")->trigger();
    dialogs.onEvent = nullptr;
    QCoreApplication::processEvents();
    EXPECT_EQ(polls(), before + 1);
}

TEST_F(OneThread, ACloseRequestDuringACommandWaitsForItsEnd)
{
    bool closedInside = false;
    dialogs.onEvent = [&](const DialogEvent&) {
        form->close();
        closedInside = !form->isVisible() || form->terminated();
    };
    form->action("N12")->trigger();
    dialogs.onEvent = nullptr;
    EXPECT_FALSE(closedInside);
    EXPECT_NE(form->buffers(), nullptr); // still there for the command
    QCoreApplication::processEvents();
    EXPECT_EQ(form->buffers(), nullptr); // then the close ran: the exit released them
    EXPECT_EQ(terminateCalls, 1);
}

// The real pump: timers run and windows are handled, user input to the
// window's controls waits for the end of the command.
TEST(GuiPumpTest, AWaitHandlesTimersButLeavesUserInputForAfterwards)
{
    QWidget w;
    w.resize(100, 50);
    w.show();
    paintNow(&w);
    ASSERT_TRUE(w.windowHandle()->isExposed());
    int keys = 0, timeouts = 0;
    struct KeyCounter : QObject {
        int& n;
        explicit KeyCounter(int& c) : n(c) {}
        bool eventFilter(QObject* o, QEvent* e) override
        {
            n += e->type() == QEvent::KeyPress && o->isWidgetType();
            return false;
        }
    } counter(keys);
    w.installEventFilter(&counter); // what the window gets
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] { ++timeouts; });
    t.start(5);

    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        w.windowHandle(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    GuiPump pump;
    const int64_t start = SystemClock().nowUs();
    pump.waitUntil(start + 60'000);
    EXPECT_GE(SystemClock().nowUs() - start, 60'000);
    EXPECT_GE(timeouts, 3);
    EXPECT_EQ(keys, 0);
    pump.pending();
    EXPECT_EQ(keys, 0);
    releaseHeldInput(); // as the command's end does
    EXPECT_EQ(keys, 1);
    EXPECT_LT(pump.longestGapUs(), 60'000);
}

// During a wait a menu opens as it is clicked; a click on a button waits
// for the end of the command, then comes in the order it was made.
TEST(GuiPumpTest, MenusOpenDuringAWaitAndOtherClicksComeAfterIt)
{
    QMainWindow w;
    QMenu* menu = w.menuBar()->addMenu(QStringLiteral("Файл"));
    menu->addAction(QStringLiteral("Открыть"));
    auto* button = new QPushButton(QStringLiteral("Старт"), &w);
    w.setCentralWidget(button);
    w.resize(300, 200);
    w.show();
    paintNow(&w);
    QApplication::setActiveWindow(&w);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    const auto click = [&](QWidget* on, QPoint at) {
        const QPoint p = on->mapTo(&w, at);
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                w.windowHandle(), p, w.mapToGlobal(p), type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                Qt::LeftButton, type);
    };
    click(button, button->rect().center());
    click(w.menuBar(), w.menuBar()->actionGeometry(menu->menuAction()).center());
    GuiPump pump;
    pump.waitUntil(SystemClock().nowUs() + 100'000);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(InputGuard::instance().heldCount(), 2u); // the button's press and release
    menu->hide();
    releaseHeldInput();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(InputGuard::instance().heldCount(), 0u);
}

// Input held from an exchange does not hold up the answer to a box that the
// same command shows after it.
TEST(GuiPumpTest, ABoxShownAfterAWaitIsAnsweredThoughInputIsHeld)
{
    QWidget w;
    w.resize(100, 50);
    w.show();
    paintNow(&w);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        w.windowHandle(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    GuiPump pump;
    pump.waitUntil(SystemClock().nowUs() + 30'000);
    ASSERT_GT(InputGuard::instance().heldCount(), 0u);
    QDialog box(&w);
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->resize(60, 30);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    box.open(); // modal
    paintNow(&box);
    const QPoint at = ok->mapTo(&box, ok->rect().center());
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            box.windowHandle(), at, box.mapToGlobal(at), type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
            Qt::LeftButton, type);
    QCoreApplication::processEvents();
    EXPECT_EQ(box.result(), QDialog::Accepted);
    releaseHeldInput();
    EXPECT_EQ(InputGuard::instance().heldCount(), 0u);
}

TEST(GuiPumpTest, TheWaitWindowIsOnScreenWhenItsTextIsSet)
{
    TFormWait wait;
    wait.setText(QStringLiteral("Ждите загрузки програмного массива в пеобразователь!"));
    wait.repaintNow();
    ASSERT_NE(wait.windowHandle(), nullptr);
    EXPECT_TRUE(wait.windowHandle()->isExposed());
}

// Every window of the program, as the user meets them.
std::vector<const QWidget*> everyWindow(TMainForm1& form, std::vector<std::unique_ptr<QWidget>>& own)
{
    form.VievAllSubArrayClick(); // the texts' labels
    form.SIClick(1);
    form.MainMenuRabCanClick(); // the channels as a poll leaves them
    form.ButonOptionDlgClick();
    form.AboutExecute();
    QCoreApplication::processEvents();
    std::vector<const QWidget*> out{&form};
    for (const QWidget* w : form.findChildren<QWidget*>())
        if (w->isWindow() && (qobject_cast<const TDlgGroupProg*>(w) || qobject_cast<const TAboutBox*>(w)))
            out.push_back(w);
    auto* splash = new TForm2;
    splash->setText(QStringLiteral("Конфигурирование программы"));
    own.emplace_back(splash);
    auto* wait = new TFormWait;
    wait->setText(QStringLiteral("Ждите загрузки програмного массива в пеобразователь!"));
    own.emplace_back(wait);
    out.push_back(splash);
    out.push_back(wait);
    return out;
}

// Every text of every window fits its control with the fonts at hand.
TEST_F(OneThread, EveryTextFitsItsControl)
{
    std::vector<std::unique_ptr<QWidget>> own;
    TextFitReport all;
    for (const QWidget* w : everyWindow(*form, own)) {
        const TextFitReport r = textFit(w);
        all.checked += r.checked;
        all.misfits.insert(all.misfits.end(), r.misfits.begin(), r.misfits.end());
    }
    // The longest texts of the splash.
    TForm2 splash;
    for (const char* t : {"Инициализация приложения", "Поиск преобразователей", "Чтение программы из МИП",
                          "Установка режима измерения."}) {
        splash.setText(QString::fromUtf8(t));
        all.checked += textFit(&splash).checked;
        for (const auto& m : textFit(&splash).misfits)
            all.misfits.push_back(m);
    }
    EXPECT_TRUE(all.misfits.empty()) << all.misfits.size() << " of " << all.checked << " texts do not fit:\n"
                                     << all.describe();
    EXPECT_GT(all.checked, 150); // the walk found the windows' texts
    std::printf("[ text fit ] %d texts checked\n", all.checked);
}

// Every text is readable on what it is drawn on, enabled or disabled.
TEST_F(OneThread, EveryTextStandsOutFromItsBackground)
{
    std::vector<std::unique_ptr<QWidget>> own;
    ContrastReport all;
    for (const QWidget* w : everyWindow(*form, own)) {
        const ContrastReport r = textContrast(w);
        all.checked += r.checked;
        all.low.insert(all.low.end(), r.low.begin(), r.low.end());
    }
    std::string list;
    for (const auto& l : all.low)
        list += "  " + l + "\n";
    EXPECT_TRUE(all.low.empty()) << all.low.size() << " of " << all.checked << " texts read badly:\n" << list;
    std::printf("[ contrast ] %d texts checked\n", all.checked);
}

// The same under a dark desktop theme: our windows keep their own colours.
class OneThreadDark : public OneThread {
protected:
    void SetUp() override
    {
        QPalette dark(QColor(53, 53, 53), QColor(53, 53, 53));
        for (const auto r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
            dark.setColor(r, Qt::white);
        dark.setColor(QPalette::Base, QColor(25, 25, 25));
        dark.setColor(QPalette::Button, QColor(53, 53, 53));
        dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
        dark.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
        saved_ = QApplication::palette();
        QApplication::setPalette(dark);
        OneThread::SetUp();
    }
    void TearDown() override { QApplication::setPalette(saved_); }
    QPalette saved_;
};

TEST_F(OneThreadDark, EveryTextStandsOutFromItsBackground)
{
    std::vector<std::unique_ptr<QWidget>> own;
    ContrastReport all;
    for (const QWidget* w : everyWindow(*form, own)) {
        const ContrastReport r = textContrast(w);
        all.checked += r.checked;
        all.low.insert(all.low.end(), r.low.begin(), r.low.end());
    }
    std::string list;
    for (const auto& l : all.low)
        list += "  " + l + "\n";
    EXPECT_TRUE(all.low.empty()) << all.low.size() << " of " << all.checked << " texts read badly:\n" << list;
}

TEST(QtRussian, StandardButtonsAndFileDialogsReadRussian)
{
    ASSERT_TRUE(installQtRussian(*QCoreApplication::instance()));
    QMessageBox box(QMessageBox::Question, QStringLiteral("q"), QStringLiteral("q"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Да"));
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Отмена"));
    QFileDialog dlg(nullptr, QStringLiteral("Открытие файла."));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (const QAbstractButton* b : dlg.findChildren<QPushButton*>())
        labels << b->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(labels.contains(QStringLiteral("Открыть"))) << labels.join(QLatin1Char(',')).toStdString();
}

} // namespace korlin::testing
