// SPDX-License-Identifier: GPL-3.0-or-later
// TMainForm1: the main window's design, its creation event (the start-up)
// and the two ways the program ends.
#include "Placed.h"
#include "ScreenPlace.h"
#include "AboutBox.h"
#include "DigitMemo.h"
#include "Paths.h"
#include "Fonts.h"
#include "Palette.h"
#include "DlgGroupProg.h"
#include "GuiPump.h"
#include "Formprogress.h"
#include "HelpContext.h"
#include "LogText.h"
#include "MainForm.h"

#include "ProgramText.h"

#include "ClosedPort.h"
#include "PollLog.h"
#include "Traffic.h"
#include "TrafficWindow.h"
#include "TrendWindow.h"
#include "TermiosPort.h"
#include "FileIo.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStatusBar>
#include <QTimer>

#include <fstream>

namespace korlin {


TMainForm1::TMainForm1(Services& services, QWidget* parent) : QMainWindow(parent), services_(services)
{
    setObjectName(QStringLiteral("MainForm1"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setPalette(formPalette(kSkyBlue));
    setAutoFillBackground(true);
    setFont(msSansSerif(11));

    traffic_ = std::make_unique<TrafficTap>(services_.clock);
    tracedClock_ = std::make_unique<TracedClock>(services_.clock, *traffic_);
    pollLog_ = std::make_unique<PollLog>();

    // The designed client area, in a scroll area: on a screen smaller than
    // the design the window fits and its content scrolls.
    client_ = new QWidget;
    client_->setObjectName(QStringLiteral("ClientArea"));
    scroll_ = scrollingClient(this, client_, QSize(kClientWidth, kClientHeight));
    setCentralWidget(scroll_);

    buildMenus();
    buildStatusBar();
    buildDeviceBox(client_);
    buildMemos(client_);
    buildWorkingChannels(client_);
    buildServiceChannels(client_);
    buildHelpContexts();
    // The designed client area holds the status bar at its bottom: what
    // scrolls is the rest.
    client_->setMinimumHeight(kClientHeight - statusBar()->sizeHint().height());
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    move(0, 0);
    settings_.Width = width();
    settings_.Height = height();
}

TMainForm1::~TMainForm1()
{
    // The tool windows listen to the traffic tap and are fed by the polls:
    // they go before the tap and the log do.
    delete trafficWindow_;
    delete trend_;
}

QAction* TMainForm1::action(const std::string& name) const
{
    const auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* TMainForm1::menu(const std::string& name) const
{
    const auto it = menus_.find(name);
    return it == menus_.end() ? nullptr : it->second;
}

// F1 opens the help at the context of the window, the control or the menu item.
void TMainForm1::buildHelpContexts()
{
    setHelpContext(this, 1);
    for (const char* n : {"N3", "All_param_404"})
        setHelpContext(action(n), 3);
    for (const char* n : {"ReadProg9327", "N23"})
        setHelpContext(action(n), 4);
    for (const char* n : {"N13", "SI1", "SI2", "SI3", "SI4", "SI5", "SI6", "SI7", "SI8", "VievAllSubArray"})
        setHelpContext(action(n), 5);
    setHelpContext(MemoPickups, 6);
    new F1Help(this, [this](int context) { services_.shell.help(context); });
}

void TMainForm1::buildStatusBar()
{
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    panel0_ = new QLabel(QStringLiteral("Массив не загружен."), bar);
    panel0_->setObjectName(QStringLiteral("StatusBar1Panel0"));
    panel0_->setFixedWidth(180);
    panel1_ = new QLabel(QStringLiteral("Файл не загружен."), bar);
    panel1_->setObjectName(QStringLiteral("StatusBar1Panel1"));
    panel1_->setFixedWidth(150);
    bar->addWidget(panel0_);
    bar->addWidget(panel1_);
    answerPanel_ = new QLabel(bar);
    answerPanel_->setObjectName(QStringLiteral("StatusBarAnswer"));
    bar->addWidget(answerPanel_);
    // A service or parameter value clicked, in full: selectable, to copy.
    valueLine_ = new QLineEdit(bar);
    valueLine_->setObjectName(QStringLiteral("StatusBarValue"));
    valueLine_->setReadOnly(true);
    valueLine_->setFrame(false);
    valueLine_->setMinimumWidth(260);
    valueLine_->hide();
    bar->addWidget(valueLine_, 2);
    logPanel_ = new QLabel(bar);
    logPanel_->setObjectName(QStringLiteral("StatusBarLog"));
    bar->addWidget(logPanel_, 1);
    setStatusBar(bar);
}

void TMainForm1::buildDeviceBox(QWidget* client)
{
    GroupBox1 = placed(new QGroupBox(QStringLiteral("Мониторинг Ш9327 в основном режиме."), client), "GroupBox1", 8, 4,
                       446, 76);
    QFont bold = font();
    bold.setBold(true);
    for (QLabel** label : {&LabelSostojanie, &Label3}) {
        *label = new QLabel(GroupBox1);
        (*label)->setFont(bold);
        (*label)->setAutoFillBackground(true);
        QPalette p = (*label)->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 255));
        p.setColor(QPalette::Window, kSkyBlue);
        (*label)->setPalette(p);
    }
    LabelSostojanie->setObjectName(QStringLiteral("LabelSostojanie"));
    LabelSostojanie->setText(QStringLiteral("Состояние МИП"));
    LabelSostojanie->setGeometry(10, 20, 426, 20);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setText(QStringLiteral("Магистральный адрес."));
    Label3->setGeometry(10, 46, 426, 20);
    // Never shown; its click does nothing.
    auto* again = placed(new QPushButton(QStringLiteral("Повторить поиск МИП."), GroupBox1), "ButtonDublSearshMip", 300, 44,
                         136, 25);
    again->hide();

    Label_kan_data = placed(new QLabel(client), "Label_kan_data", 462, 8, 482, 57);
    Label_kan_data->setFont(arial(50));
    Label_kan_data->hide();
}

void TMainForm1::buildMemos(QWidget* client)
{
    const struct {
        QPlainTextEdit** memo;
        const char* name;
        int left, width;
        QLabel** label;
        const char* labelName;
        std::string_view caption;
    } memos[] = {
        {&MemoPickups, "MemoPickups", 8, 193, &LabelMemoPickups, "LabelMemoPickups", kPickupsTitle},
        {&MemoAO, "MemoAO", 207, 177, &LabelMemoAO, "LabelMemoAO", kAoTitle},
        {&Memo1, "Memo1", 392, 193, &LabelMemoHOL, "LabelMemoHOL", kHolTitleAtStart},
        {&MemoPR, "MemoPR", 592, 193, &LabelMemoPR, "LabelMemoPR", kPrTitle},
        {&MemoRO, "MemoRO", 792, 193, &LabelMemoRO, "LabelMemoRO", kRoTitle},
    };
    const QFont f = msSansSerif(16, true);
    QFont title = tahoma(font().pixelSize(), true);
    title.setUnderline(true);
    for (const auto& m : memos) {
        // The labels sit above their memos (top 77), drawn first so the memos overlap them.
        *m.label = placed(new QLabel(QString::fromUtf8(m.caption.data(), qsizetype(m.caption.size())), client),
                          m.labelName, m.left + 11, 77, m.width - 10, 26);
        (*m.label)->setFont(title);
        QPalette lp = (*m.label)->palette();
        lp.setColor(QPalette::WindowText, QColor(128, 0, 128)); // purple
        (*m.label)->setPalette(lp);
        (*m.label)->hide();
    }
    for (const auto& m : memos) {
        auto* digits = new DigitMemo(client, [this] { services_.dialogs.sound(Sound::Beep); });
        QPlainTextEdit* memo = placed(digits, m.name, m.left, 100, m.width, 480);
        *m.memo = memo;
        memo->setFont(f);
        QPalette p = memo->palette();
        p.setColor(QPalette::Text, QColor(128, 0, 0)); // maroon
        memo->setPalette(p);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setTabChangesFocus(true);
        // Every character reaches the key filter as a typed key.
        memo->setAttribute(Qt::WA_InputMethodEnabled, false);
        memo->installEventFilter(this);
        memo->hide();
    }
    MemoPickups->setToolTip(QStringLiteral("Pickups-информация о датчиках. "));
    MemoPickups->setStatusTip(QStringLiteral(" Pickups-информация о датчиках ."));

    PanelButtonAr = placed(new QWidget(client), "PanelButtonAr", 256, 184, 89, 273);
    static constexpr const char* captions[] = {"Первый.", "Второй.", "Третий.", "Четвёртый.",
                                               "Пятый.",  "Шестой.", "Седьмой.", "Восьмой."};
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "ButtonAr_" + std::to_string(n);
        ButtonAr[size_t(n)] = placed(new QPushButton(QString::fromUtf8(captions[n - 1]), PanelButtonAr), name.c_str(), 7,
                                     8 + 32 * (n - 1), 75, 33);
        connect(ButtonAr[size_t(n)], &QPushButton::clicked, this,
                [this, n] { runCommand([this, n] { SIClick(n); }); });
    }
    PanelButtonAr->hide();
}

// Start-up step "Splash N[, text]": the position, the text, and a repaint
// when the text changes (the bar repaints itself).
void TMainForm1::splashStep(int position, const char* text)
{
    splashSteps_.push_back({position, text ? text : "", services_.clock.nowUs()});
    if (!splash_)
        return;
    splash_->setPosition(position);
    if (text) {
        splash_->setText(QString::fromUtf8(text));
        splash_->repaintNow();
    }
}

std::vector<int> TMainForm1::splashPositions() const
{
    std::vector<int> out;
    for (const SplashStep& s : splashSteps_)
        out.push_back(s.position);
    return out;
}

// The client's width in the editor-only mode's narrow window: the window's,
// less a vertical scroll bar (on a short screen), so that it needs no
// horizontal one.
int TMainForm1::editorClientWidth() const
{
    return kEditorWidth - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 2;
}

void TMainForm1::applyGeometry()
{
    if (settings_.Width > 0 && settings_.Height > 0)
        resize(settings_.Width, settings_.Height);
    placedAt_ = QPoint(settings_.Left, settings_.Top);
    move(placedAt_);
}

// Just before the window is shown: its frame's top left where it was placed,
// moved onto a screen's work area if it would be out of reach there.  (Qt
// forgets that a position is the frame's when the window is resized after a
// box it owns has been shown, and the frame would then land one title bar
// higher, so the position is set again here.)
void TMainForm1::placeForShowing()
{
    // A start with a converter opens at least at the designed width (a
    // narrower saved width would cut off the channels).
    if (services_.wide.EditorOnly != 1 && width() < kClientWidth)
        resize(kClientWidth, height());
    // Larger than the work area: sized to it, the content scrolls.  The size
    // asked for is what is saved at the exit unless the user resizes.  (The
    // size first, the place last: see above.)
    const QSize wanted = size();
    const QRect area = workAreaFor(QRect(placedAt_, wanted + kFrameAllowance));
    QSize fitted = fitInto(wanted, kFrameAllowance, area);
    if (fitted != wanted) {
        // Room for the scroll bar that the other way needs, where the screen
        // has it: a window cut in height only scrolls in height only.
        QSize roomy = wanted;
        if (fitted.height() < wanted.height() && services_.wide.EditorOnly != 1)
            roomy.rwidth() += scroll_->verticalScrollBar()->sizeHint().width();
        if (fitted.width() < wanted.width())
            roomy.rheight() += scroll_->horizontalScrollBar()->sizeHint().height();
        fitted = fitInto(roomy, kFrameAllowance, area);
        resize(fitted);
        clamped_ = std::make_pair(wanted, fitted);
    }
    QList<QRect> areas;
    for (const QScreen* s : QGuiApplication::screens())
        areas << s->availableGeometry();
    // The frame's size is known only once shown: a title bar and thin borders.
    const QRect frame(placedAt_, QSize(width() + 2, height() + kTitleHeight + 1));
    QPoint at = placeOnScreen(frame, areas);
    if (clamped_)
        at = wholeOnWorkArea(at, fitted, area); // made smaller: wholly on the work area
    placedAt_ = at;
    move(at);
    if (clamped_)
        settleWhenFramed(this);
}

void TMainForm1::captureGeometry()
{
    // A window sized to a small screen keeps the size asked for, unless the
    // user resized it since; the editor-only mode's narrow window is never
    // the working window's width.
    QSize kept = size();
    if (clamped_ && size() == clamped_->second)
        kept = clamped_->first;
    settings_.Width = services_.wide.EditorOnly == 1 && widthBeforeEditor_ > 0 ? widthBeforeEditor_ : kept.width();
    settings_.Height = kept.height();
    settings_.Top = y();
    settings_.Left = x();
}

void TMainForm1::allocateBuffers()
{
    if (buffers_)
        return;
    buffers_ = std::make_unique<SharedBuffers>();
    ++buffersAllocated_;
}

void TMainForm1::releaseBuffers()
{
    if (!buffers_)
        return; // never released twice
    buffers_.reset();
    ++buffersReleased_;
}

void TMainForm1::endApplication()
{
    terminated_ = true;
    if (TimerCiklRabCan)
        TimerCiklRabCan->stop();
    if (TimerMODBUS)
        TimerMODBUS->stop();
    if (TimerCiklSluCan)
        TimerCiklSluCan->stop();
    if (services_.terminate)
        services_.terminate();
}

void TMainForm1::showBox(const std::string& text, const std::string& caption)
{
    services_.dialogs.messageBox(text, caption);
}

// The start-up sequence: it runs once, before the window is shown.
void TMainForm1::FormCreate()
{
    Command running(*this);
    // 1. The log's first line; the caption tells that the trace is written.
    if (ProgramWide::DebugMode == 1) {
        services_.log.LogMessage(logtext::SessionStart, services_.locale.dateTimeText(services_.StartTime));
        setWindowTitle(windowTitle() + QStringLiteral("Запись лог. файла"));
    }
    // 2. The port's I/O state starts empty.
    portState_ = {};
    // 3. The splash.
    auto splash = std::make_unique<TForm2>();
    splash_ = splash.get();
    splash_->show();
    splashStep(5, "Инициализация приложения");
    // 4. Fields and buffers.
    settings_.AgentOn = true;
    settings_.StartShowNone = false;
    settings_.StartShowSlu = false;
    settings_.ScanerValue = 0;
    allocateBuffers();
    // 5. The settings object and the setpoint defaults.
    IniFile = std::make_unique<ProfileFile>(services_.windowsDir / kIniName);
    settings_.KanMin = 1;
    settings_.KanMax = 108;
    settings_.UstMin = 2.0;
    settings_.UstMax = 30.0;
    // 6. The settings file, when it exists.  One that is there but cannot be
    // read (a folder, a FIFO, far too large) is told and left alone: the
    // defaults hold, and the exit will not replace it.
    if (const std::string why = IniFile->unreadable(); !why.empty()) {
        const std::string text = IniFile->path().string() + ": " + why;
        services_.log.LogMessage(logtext::SettingsNotRead, text);
        showBox("Не удалось прочитать файл настроек " + text + ". Действуют настройки по умолчанию.",
                "Файл настроек");
    } else if (IniFile->exists()) {
        readStartupSettings(*IniFile, settings_, services_.locale, [this](const std::string& key) {
            services_.log.LogMessage(logtext::SettingOutOfRange, key);
        });
        applyGeometry();
        action("N24")->setVisible(settings_.N24Visible);
    }
    // 7. (The ports are tried COM1 first whatever it says.)
    clampComNumber(settings_);
    // 8.
    splashStep(10, "Поиск преобразователей");
    // 9. COM1.
    const bool com1Opened = openPortAndSearch(1);
    if (terminated_)
        return;
    // 10.
    splashStep(30);
    // 11. COM2 when COM1 gave nothing.
    bool com2Opened = false, com2Tried = false;
    if (services_.wide.NoMipPorts == 1) {
        com2Tried = true;
        if (hComm)
            hComm->close();
        com2Opened = openPortAndSearch(2);
        if (terminated_)
            return;
        splashStep(40);
    }
    // 12. Outcome.
    if (!com1Opened && com2Tried && !com2Opened) {
        const bool editor = services_.dialogs.askYesNo(
            "Не могу открыть порты COM1 и COM2 !!!Желаете работать  в режиме редактора програмных массивов, "
            "нажмите <ДА>. Будете работать с МИП, включите его, нажмите <НЕТ> и перезапустите прогррамму.",
            "Определитесь с дальнейшими действиями!");
        if (!editor) {
            splash.reset();
            splash_ = nullptr;
            endApplication();
            return;
        }
        menu("N9")->menuAction()->setVisible(false);
        menu("N10")->menuAction()->setVisible(false);
        for (const char* n : {"N23", "N12", "N13", "Group_prog", "N21"})
            action(n)->setEnabled(false);
        GroupBox1->hide();
        widthBeforeEditor_ = width();
        resize(kEditorWidth, height());
        client_->setMinimumWidth(editorClientWidth());
        memo1SingleLeft_ = 144;
        Memo1->move(memo1SingleLeft_, Memo1->y());
        menu("N1")->menuAction()->setVisible(false);
        services_.wide.EditorOnly = 1;
    } else {
        menu("N28")->menuAction()->setVisible(false);
        if (services_.wide.NoMipPorts == 2) {
            menu("N9")->menuAction()->setVisible(false);
            menu("N10")->menuAction()->setVisible(false);
            for (const char* n : {"N23", "N12", "N13", "N21", "Group_prog", "VievAllSubArray"})
                action(n)->setEnabled(false);
            GroupBox1->hide();
            menu("N1")->menuAction()->setVisible(false);
            services_.wide.EditorOnly = 1;
        }
    }
    if (services_.wide.EditorOnly == 1) {
        // 13. Editor-only mode.
        for (const char* n : {"N23", "ReadProg9327", "Group_prog"})
            action(n)->setVisible(false);
        setWindowTitle(QStringLiteral("Korlin  (МИП не найден)."));
    } else {
        // 14. Working start.
        workingStart();
        if (terminated_)
            return;
    }
    // 15. The standard sensor text.
    readCheckFile();
    // 16.
    splashStep(100);
    services_.clock.sleepMs(500);
    splash->hide();
    splash.reset();
    splash_ = nullptr;
    placeForShowing();
    show();
}

// Opens COM<com> and, when it opens, searches the МИП on it.  Returns whether it opened.
bool TMainForm1::openPortAndSearch(int com)
{
    const std::string name = "COM" + std::to_string(com);
    hComm = services_.ports ? services_.ports->open(name) : nullptr;
    if (!hComm)
        hComm = std::make_unique<ClosedPort>(name + ": нет последовательных портов");
    else
        hComm = std::make_unique<TracedPort>(std::move(hComm), *traffic_);
    if (!hComm->isOpen()) {
        services_.log.LogMessage(com == 1 ? logtext::Com1Failed : logtext::Com2Failed);
        const std::string why = hComm->openError();
        // A port that is there but may not be opened, or that another program
        // holds: say why (and who holds it) once, in the log and to the user.
        const bool told = why.rfind(kNoAccessPrefix, 0) == 0 || why.find(kBusyText) != std::string::npos;
        if (told && !portReasonShown_) {
            portReasonShown_ = true;
            services_.log.LogMessage(logtext::PortReason, why);
            showBox(why, "Порт " + name);
        }
        services_.wide.NoMipPorts += 1;
        return false;
    }
    // A device that goes away later, or comes back, is told in the log once.
    hComm->setEventLog([this](const std::string& text) { services_.log.LogMessage(logtext::PortLost, text); });
    if (com == 1) {
        services_.log.LogMessage(logtext::Com1Opened);
        GroupBoxComPort->setTitle(QStringLiteral("Порт COM1"));
    } else {
        GroupBoxComPort->setTitle(QStringLiteral("Порт COM2"));
        services_.log.LogMessage(logtext::Com2Opened);
    }
    SearshMipComClick();
    return true;
}

void TMainForm1::workingStart()
{
    SearshMagAdrClick();
    splashStep(50, "Чтение программы из МИП");
    Button_MIP_SostojanieClick();
    if (!settings_.ModbusMode)
        Read_prog_array_MIPClick();
    splashStep(70, "Конфигурирование программы");
    Strukt_array_editClick();
    bool split = false;
    if (!settings_.ModbusMode) {
        split = splitProgram() == SplitOutcome::Split;
        if (terminated_)
            return;
    }
    panel0_->setText(QStringLiteral("Программа из Ш9327"));
    splashStep(75);
    // A refused array is not mapped: the channels keep class 0 ("Тип не опр.").
    if (split) {
        kan_tip_datchik1_864Click();
        if (terminated_)
            return;
    }
    splashStep(80, "Установка режима измерения.");
    services_.clock.sleepMs(4000);
    if (!settings_.StartShowNone) {
        services_.clock.sleepMs(2000);
        // The service channels are no MODBUS view: a MODBUS start shows
        // its working channels instead, and says why in the log.
        if (settings_.StartShowSlu && settings_.ModbusMode)
            services_.log.LogMessage(logtext::ServiceStartInModbus);
        if (settings_.StartShowSlu && !settings_.ModbusMode) {
            AllSluCanClick();
        } else if (settings_.ModbusMode) {
            MODBUS108ClickClick();
        } else {
            out_rab_kanClick();
        }
    }
}

// The check file: its first 700 bytes at most go to PickupsRef.
void TMainForm1::readCheckFile()
{
    auto& ref = buffers_->PickupsRef;
    // Not opened blocking: a FIFO or a device in its place fails like a missing file.
    const BoundedRead in = readFileHead(kCheckFile, ref.size());
    if (!in.ok()) {
        showBox("Ошибка открытия проверочного файла pv34.shc!!!", "Открытие файла программы");
        return;
    }
    std::copy(in.bytes.begin(), in.bytes.end(), ref.begin());
}

// Closing the window: the exit, then the last log line unless the agent took over.
void TMainForm1::closeEvent(QCloseEvent* e)
{
    // Closing releases the buffers an exchange may be using: it waits for the command's end.
    if (commandRunning()) {
        closeDue_ = true;
        e->ignore();
        return;
    }
    if (!exiting_) {
        if (!confirmQuit()) {
            e->ignore();
            return;
        }
        FormClose();
    }
    e->accept();
}

// Program edits neither written to the converter nor saved are not dropped
// unasked; an application that ends itself (a fatal error) does not ask.
bool TMainForm1::confirmQuit()
{
    if (quitConfirmed_ || terminated_ || !buffers_)
        return true;
    Command asking(*this);
    quitConfirmed_ = keepOrDropProgramEdits(
        "Изменения программы не записаны в преобразователь и не сохранены в файл. "
        "Сохранить программу в файл перед выходом?",
        "Выйти без сохранения");
    return quitConfirmed_;
}

bool TMainForm1::holdTick(QTimer* timer, void (TMainForm1::*tick)())
{
    if (!commandRunning())
        return false;
    for (const auto& due : ticksDue_)
        if (due.first == timer)
            return true; // ticks that fall due meanwhile are one tick
    ticksDue_.emplace_back(timer, tick);
    return true;
}

void TMainForm1::runCommand(std::function<void()> f)
{
    if (commandRunning()) {
        InputGuard::instance().hold([this, f = std::move(f)] { runCommand(f); });
        return;
    }
    Command c(*this);
    f();
}

// The ticks held meanwhile and a held close run now, each once, from the event
// loop: after the command, never inside it.
void TMainForm1::commandEnded()
{
    for (const auto& [timer, tick] : std::exchange(ticksDue_, {})) {
        QTimer::singleShot(0, this, [this, timer = QPointer<QTimer>(timer), tick = tick] {
            if (timer && timer->isActive())
                (this->*tick)();
        });
    }
    if (std::exchange(closeDue_, false))
        QTimer::singleShot(0, this, &QWidget::close);
    QTimer::singleShot(0, this, [] { releaseHeldInput(); });
}

void TMainForm1::FormClose()
{
    Exit1Click();
    if (!endedByAgent_)
        services_.log.LogMessage(logtext::SessionEnd, services_.locale.dateTimeText(services_.StartTime));
}

void TMainForm1::Exit1Click()
{
    if (exiting_ || !confirmQuit())
        return;
    exiting_ = true;
    // 1. Every setting, with the window's present position and size.
    INIFileClick();
    // 2.
    IniFile.reset();
    // 3. The agent in the program's place.
    if (settings_.AgentOn) {
        if (services_.agent.startInPlace()) {
            endedByAgent_ = true;
            terminated_ = true;
            return;
        }
        services_.dialogs.showMessage("Не могу запустить Tavrel.exe !!!");
    }
    // 4., 5.
    releaseBuffers();
    endApplication();
}

void TMainForm1::INIFileClick()
{
    if (!IniFile)
        return;
    captureGeometry();
    AppSettings saved = settings_;
    if (nextStartMip_) {
        saved.MagAdr = nextStartMip_->first;
        saved.ModbusMode = nextStartMip_->second;
    }
    // Every key, then the file written once.
    writeAllSettings(*IniFile, saved, services_.programPath, services_.locale);
    action("N24")->setVisible(readScaner(*IniFile));
    if (!IniFile->flush() && !settingsErrorShown_) {
        // Reported once per run, with a box that is answered before the exit goes on.
        settingsErrorShown_ = true;
        const std::string why = IniFile->path().string() + ": " + IniFile->lastError();
        services_.log.LogMessage(logtext::SettingsNotWritten, why);
        showBox("Не удалось записать файл настроек " + why, "Файл настроек");
    }
}

void TMainForm1::ButonOptionDlgClick()
{
    auto* dlg = new TDlgGroupProg(settings_, services_, this, this);
    dlg->openOptions(services_.wide.EditorOnly == 1, IniFile ? IniFile.get() : nullptr);
}

// Help and launchers.
void TMainForm1::AboutExecute()
{
    auto* box = new TAboutBox(this);
    box->show();
}

void TMainForm1::N11Click() { services_.shell.help(1); }
void TMainForm1::Tabl_typ_datchikClick() { services_.shell.help(6); }
void TMainForm1::N2Click() { services_.shell.help(11); }
void TMainForm1::Kaliculator_1Click() { services_.shell.startProgram("Pyrlen.exe"); }
void TMainForm1::Kalkulator_2Click() { services_.shell.startProgram("Ohmvit.exe"); }
// A thermocouple table: opened by the desktop's PDF viewer, or a box that
// says there is none and which file it was.
void TMainForm1::openTable(const std::string& file)
{
    if (services_.shell.openDocument(file) != OpenOutcome::NoViewer)
        return;
    const std::string path = std::filesystem::absolute(findDataFile(file)).string();
    showBox("Не найдена программа для просмотра PDF, и таблица не может быть открыта:\n" + path +
                "\n\nУстановите программу просмотра PDF, например: sudo apt install evince "
                "(или okular, qpdfview, atril).",
            "Градуировочные таблицы термопар.");
}

void TMainForm1::TypeBClick() { openTable("Help9327/Tabl/emfb_c.pdf"); }
void TMainForm1::TypeCClick() { openTable("Help9327/Tabl/emfc_c.pdf"); }
void TMainForm1::TypeEClick() { openTable("Help9327/Tabl/emfe_c.pdf"); }
void TMainForm1::TipeJClick() { openTable("Help9327/Tabl/emfj_c.pdf"); }
void TMainForm1::TypeKClick() { openTable("Help9327/Tabl/emfk_c.pdf"); }
void TMainForm1::TypeNClick() { openTable("Help9327/Tabl/emfn_c.pdf"); }
void TMainForm1::TypeRClick() { openTable("Help9327/Tabl/emfr_c.pdf"); }
void TMainForm1::TypeSClick() { openTable("Help9327/Tabl/emfs_c.pdf"); }
void TMainForm1::TypeTClick() { openTable("Help9327/Tabl/emft_c.pdf"); }

} // namespace korlin
