// SPDX-License-Identifier: GPL-3.0-or-later
// TMainForm1: the working-channel windows, the poll and the cycle.  The
// decoding is in monitor/; these create the windows and paint the results.
#include "Placed.h"
#include "Fonts.h"
#include "MainForm.h"
#include "UpDown.h"

#include "../monitor/LogText.h"
#include "Funci.h"
#include "ModbusChannels.h"
#include "PollSample.h"
#include "WorkingChannels.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace korlin {

namespace {

QColor qcolour(const Rgb& c) { return QColor(c.r, c.g, c.b); }

// Text colour and background of an edit; "standard" is the desktop's own.
void paintWindow(QLineEdit* w, const WindowColour& text, const WindowColour& background)
{
    const QPalette standard = w->window()->palette(); // the form's, not the desktop theme's
    QPalette p = w->palette();
    p.setColor(QPalette::Text, text.standard ? standard.color(QPalette::Text) : qcolour(text.rgb));
    p.setColor(QPalette::Base, background.standard ? standard.color(QPalette::Base) : qcolour(background.rgb));
    w->setPalette(p);
}

// The loudspeaker pictures of the group box "Уставки.": a loudspeaker with
// its sound waves, and the same crossed out in red.
QPixmap loudspeakerPicture(bool crossed)
{
    // A 33 by 33 picture, the size of the labels that carry it, filled transparent so the group
    // box shows around the drawing.
    QPixmap pm(33, 33);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(64, 64, 64));
    // The loudspeaker: a small box, then a trapezium whose narrow side meets the box at x 10 and
    // whose wide side, at x 17, forms the mouth.
    p.drawRect(QRectF(4, 12, 6, 9));
    p.drawPolygon(QPolygonF{QPointF(10, 12), QPointF(17, 5), QPointF(17, 28), QPointF(10, 21)});
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1.6));
    // Three waves centred on the mouth at (17, 16.5), with radii 5, 9 and 13; for r 5 the bounding
    // square is (12, 11.5, 10, 10). Qt angles are in sixteenths of a degree, so each arc starts at
    // -45 degrees and spans 90, opening to the right.
    for (int i = 0; i < 3; ++i) {
        const double r = 5 + 4 * i;
        p.drawArc(QRectF(17 - r, 16.5 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    // The crossed picture adds a red X from corner to corner over the same loudspeaker.
    if (crossed) {
        p.setPen(QPen(QColor(255, 0, 0), 3));
        p.drawLine(QPointF(3, 3), QPointF(30, 30));
        p.drawLine(QPointF(30, 3), QPointF(3, 30));
    }
    return pm;
}

// Places an edit and sets its label to the left of it: the label is sized to its text, ends 4
// pixels before the edit and sits 3 pixels lower. Only the edit is returned; the label belongs to
// the parent. Trailing spaces in the label text widen it, so it starts further left.
QLineEdit* labeledEdit(QWidget* parent, const char* name, const char* label, int left, int top, int width)
{
    auto* edit = placed(new QLineEdit(parent), name, left, top, width, 21);
    auto* l = new QLabel(QString::fromUtf8(label), parent);
    l->adjustSize();
    l->move(left - l->width() - 4, top + 3);
    return edit;
}

} // namespace

void TMainForm1::buildWorkingChannels(QWidget* client)
{
    // Kept hidden here; paintWorkingChannels and MODBUS108ClickClick show it, and
    // Strukt_array_editClick hides it again after making the windows.
    GroupBoxAllRabCan = placed(new QGroupBox(QStringLiteral("Рабочие каналы."), client), "GroupBoxAllRabCan", 21, 84, 985, 497);
    // Opaque: shown over open program texts (the MODBUS poll leaves them), it covers them.
    GroupBoxAllRabCan->setAutoFillBackground(true);
    GroupBoxAllRabCan->hide();
    PageControlRabCan = placed(new QTabWidget(GroupBoxAllRabCan), "PageControlRabCan", 19, 16, 681, 457);
    // The pages are made without a parent; addTab gives them to the tab widget.
    TabSheetMIP1 = new QWidget;
    TabSheetMIP1->setObjectName(QStringLiteral("TabSheetMIP1"));
    TabSheetMIP2 = new QWidget;
    TabSheetMIP2->setObjectName(QStringLiteral("TabSheetMIP2"));
    PageControlRabCan->addTab(TabSheetMIP1, QStringLiteral("Основной[1]."));
    PageControlRabCan->addTab(TabSheetMIP2, QStringLiteral("Дополнительный [2]."));
    // The second page shows values but takes no mouse input.
    TabSheetMIP2->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Opaque pages: a poll repaints the page alone, not the window, the group
    // box and the tab frame beneath it.
    for (QWidget* page : {TabSheetMIP1, TabSheetMIP2}) {
        // With the Base role and auto-fill, the page paints its own background on every repaint.
        page->setBackgroundRole(QPalette::Base);
        page->setAutoFillBackground(true);
    }

    GroupBoxUstawki = placed(new QGroupBox(QStringLiteral("Уставки."), GroupBoxAllRabCan), "GroupBoxUstawki", 713, 119, 260, 194);
    UstawkiUprawlenie = placed(new QPushButton(QStringLiteral("Включить."), GroupBoxUstawki), "UstawkiUprawlenie", 32, 14, 73, 21);
    connect(UstawkiUprawlenie, &QPushButton::clicked, this, command(&TMainForm1::UstawkiUprawlenieClick));
    connect(placed(new QPushButton(QStringLiteral("Сброс."), GroupBoxUstawki), "ButtonEraseError", 129, 13, 65, 22),
            &QPushButton::clicked, this, command(&TMainForm1::ButtonEraseErrorClick));
    // Both pictures share one place, 215 by 17, and only one is visible at a time. The event
    // filter on each turns a left press into ImageAlarm_onClick, which swaps them.
    for (const bool crossed : {false, true}) {
        QLabel* l = placed(new QLabel(GroupBoxUstawki), crossed ? "ImageAlarm_off" : "ImageAlarm_on", 215, 17, 33, 33);
        l->setPixmap(loudspeakerPicture(crossed));
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
        (crossed ? ImageAlarm_off : ImageAlarm_on) = l;
    }
    // The uncrossed picture starts visible, matching an alarm that is on.
    ImageAlarm_off->hide();
    CheckBoxErrorKan = placed(new QCheckBox(QStringLiteral("Включить ошибки  каналов."), GroupBoxUstawki), "CheckBoxErrorKan", 11, 41, 174, 17);
    // Disabled until the setpoints are switched on; UstawkiUprawlenieClick enables it on
    // SwitchedOn and disables it on SwitchedOff, as it does for EditErrorKan.
    CheckBoxErrorKan->setEnabled(false);
    // The tick is written straight into the shared setpoint state, which the decoding reads
    // through buffers_.
    connect(CheckBoxErrorKan, &QCheckBox::toggled, this,
            [this](bool on) { buffers_->setpoints.errorKanChecked = on; });
    placed(new QLabel(QStringLiteral("Общее кол-во сраб. уставок."), GroupBoxUstawki), "LabelErrorUstawka", 11, 67, 180, 17);
    EditUstawki = placed(new QLineEdit(GroupBoxUstawki), "EditUstawki", 193, 64, 49, 21);
    EditUstawki->setReadOnly(true);
    placed(new QLabel(QStringLiteral("Ошибки каналов."), GroupBoxUstawki), "LabelErrorKan", 11, 90, 180, 17);
    EditErrorKan = placed(new QLineEdit(GroupBoxUstawki), "EditErrorKan", 193, 91, 49, 21);
    EditErrorKan->setReadOnly(true);
    EditErrorKan->setEnabled(false);
    placed(new QLabel(QStringLiteral("Уставка min."), GroupBoxUstawki), "Label1", 12, 121, 120, 17);
    EditUstavka_min = placed(new QLineEdit(GroupBoxUstawki), "EditUstavka_min", 193, 118, 49, 21);
    placed(new QLabel(QStringLiteral("Уставка max."), GroupBoxUstawki), "Label2", 11, 152, 120, 17);
    EditUstavka_max = placed(new QLineEdit(GroupBoxUstawki), "EditUstavka_max", 193, 145, 49, 21);
    LabelUstawki = placed(new QLabel(QStringLiteral("Уставки включены!"), GroupBoxUstawki), "LabelUstawki", 43, 171, 153, 17);
    LabelUstawki->setFont(arialBlack(13));
    QPalette red = LabelUstawki->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    LabelUstawki->setPalette(red);
    // Hidden until the setpoints are switched on; UstawkiUprawlenieClick shows and hides it.
    LabelUstawki->hide();

    GroupBoxCikl = placed(new QGroupBox(QStringLiteral("Циклический опрос."), GroupBoxAllRabCan), "GroupBoxCikl", 713, 32, 260, 81);
    DisabledCiklRabCan = placed(new QPushButton(QStringLiteral("Старт"), GroupBoxCikl), "DisabledCiklRabCan", 3, 15, 41, 58);
    QFont bold = DisabledCiklRabCan->font();
    bold.setBold(true);
    DisabledCiklRabCan->setFont(bold);
    DisabledCiklRabCan->setCursor(Qt::PointingHandCursor);
    connect(DisabledCiklRabCan, &QPushButton::clicked, this, command(&TMainForm1::DisabledCiklRabCanClick));
    LabeledEdit1 = labeledEdit(GroupBoxCikl, "LabeledEdit1", "Кол-во опросов.                     ", 208, 18, 49);
    LabeledEdit1->setReadOnly(true);
    LabeledEdit1->setText(QStringLiteral("0"));
    LabeledEdit2 = labeledEdit(GroupBoxCikl, "LabeledEdit2", "Время опроса (сек).               ", 209, 45, 25);
    LabeledEdit2->setReadOnly(true);
    // The UpDown is bound to LabeledEdit2 with its range and start position. Its value is only
    // read on release, in UpDownRabCanMouseUp, which turns it into the cycle period.
    UpDownRabCan = new UpDown(LabeledEdit2, RabCyclePeriod::kMinPosition, RabCyclePeriod::kMaxPosition,
                              RabCyclePeriod::kStartPosition, GroupBoxCikl);
    UpDownRabCan->setObjectName(QStringLiteral("UpDownRabCan"));
    UpDownRabCan->setGeometry(234, 45, 15, 21);
    UpDownRabCan->setPosition(RabCyclePeriod::kStartPosition);
    connect(UpDownRabCan, &UpDown::released, this, command(&TMainForm1::UpDownRabCanMouseUp));

    GroupBoxComPort = placed(new QGroupBox(QStringLiteral("COM порт."), GroupBoxAllRabCan), "GroupBoxComPort", 713, 320, 260, 80);
    EditErrorCOM = labeledEdit(GroupBoxComPort, "EditErrorCOM", "Ошибок связи.", 193, 20, 57);
    EditErrorCOM->setReadOnly(true);
    EditErrorCOM->setText(QStringLiteral("0"));
    EditIntBit = labeledEdit(GroupBoxComPort, "EditIntBit", "Считанных байт.", 193, 48, 57);
    EditIntBit->setReadOnly(true);

    // Each legend entry becomes a small coloured swatch whose tooltip holds the hint. The
    // std::string copy gives placed a null-terminated name that lives until the call ends.
    LegendPanel = placed(new QWidget(GroupBoxAllRabCan), "Panel1", 706, 453, 265, 20);
    for (const LegendEntry& e : kColourLegend) {
        auto* l = placed(new QLabel(LegendPanel), std::string(e.label).c_str(), e.left, 2, 25, 15);
        l->setAutoFillBackground(true);
        QPalette p = l->palette();
        p.setColor(QPalette::Window, qcolour(e.colour));
        l->setPalette(p);
        // The hint is passed with its size because it is a view and need not end in a null.
        l->setToolTip(QString::fromUtf8(e.hint.data(), int(e.hint.size())));
    }

    PopupMenuRabKan = new QMenu(this);
    PopupMenuRabKan->setObjectName(QStringLiteral("PopupMenuRabKan"));
    connect(addItem(PopupMenuRabKan, "N5", "Вывести на панель."), &QAction::triggered, this, command(&TMainForm1::N5Click));
    connect(addItem(PopupMenuRabKan, "Ustawka_OFF", "Снять уставку."), &QAction::triggered, this,
            command(&TMainForm1::Ustawka_OFFClick));
    connect(addItem(PopupMenuRabKan, "Ustawka_ON", "Активировать уставку."), &QAction::triggered, this,
            command(&TMainForm1::Ustawka_ONClick));
    // These three items start without text; NamePE_MouseDown fills them for the pressed channel
    // before the menu pops up.
    addItem(PopupMenuRabKan, "Popup_ustawka_min", "");
    addItem(PopupMenuRabKan, "Popup_ustawka_max", "");
    addItem(PopupMenuRabKan, "Popup_num_err_ust", "");

    // Neither timer starts here. DisabledCiklRabCanClick starts one of them, which one depending
    // on ModbusMode. UpDownRabCanMouseUp changes this one's interval, while the MODBUS timer keeps
    // kModbusPeriodMs.
    TimerCiklRabCan = new QTimer(this);
    TimerCiklRabCan->setObjectName(QStringLiteral("TimerCiklRabCan"));
    TimerCiklRabCan->setInterval(RabCyclePeriod::kStartPeriodMs);
    connect(TimerCiklRabCan, &QTimer::timeout, this, &TMainForm1::TimerCiklRabCanTimer);
    TimerMODBUS = new QTimer(this);
    TimerMODBUS->setObjectName(QStringLiteral("TimerMODBUS"));
    TimerMODBUS->setInterval(RabCyclePeriod::kModbusPeriodMs);
    connect(TimerMODBUS, &QTimer::timeout, this, &TMainForm1::TimerMODBUSTimer);
}

void TMainForm1::buildServiceChannels(QWidget* client)
{
    GroupBoxAllSluCan = placed(new QGroupBox(QStringLiteral("Служебные каналы."), client), "GroupBoxAllSluCan", 91, 128, 833, 453);
    GroupBoxAllSluCan->hide();
    PageControlSluCan = placed(new QTabWidget(GroupBoxAllSluCan), "PageControlSluCan", 16, 24, 801, 265);
    TabSheetSluCan_1 = new QWidget;
    TabSheetSluCan_1->setObjectName(QStringLiteral("TabSheetSluCan_1"));
    // The second service page is held only locally; no member refers to it.
    auto* second = new QWidget;
    second->setObjectName(QStringLiteral("TabSheetSluCan_2"));
    PageControlSluCan->addTab(TabSheetSluCan_1, QStringLiteral("Основной[1]."));
    PageControlSluCan->addTab(second, QStringLiteral("Дополнительный [2]."));
    // Shown ticked; nothing reads it.
    placed(new QCheckBox(QStringLiteral("Писать в файл."), GroupBoxAllSluCan), "CheckBoxSaveFileError", 16, 308, 106, 17)
        ->setChecked(true);
    connect(placed(new QPushButton(QStringLiteral("Вкл.цикл опроса служ. каналов."), GroupBoxAllSluCan),
                   "ButtonStartCiklSluCan", 128, 303, 189, 17),
            &QPushButton::clicked, this, command(&TMainForm1::ButtonStartCiklSluCanClick));
    connect(placed(new QPushButton(QStringLiteral("Откл.цикл опроса служ. каналов."), GroupBoxAllSluCan),
                   "ButtonStopCiklSluCan", 323, 303, 189, 15),
            &QPushButton::clicked, this, command(&TMainForm1::ButtonStopCiklSluCanClick));
    connect(placed(new QPushButton(QStringLiteral("Очистить окно сообщений."), GroupBoxAllSluCan),
                   "ButtonClearMemoEvent", 518, 303, 189, 16),
            &QPushButton::clicked, this, command(&TMainForm1::ButtonClearMemoEventClick));
    auto* label = new QLabel(QStringLiteral("Ошибки состояния служебных каналов."), GroupBoxAllSluCan);
    label->setObjectName(QStringLiteral("Label7"));
    label->adjustSize();
    label->move(103, 331);
    MemoEventSluCan = placed(new QPlainTextEdit(GroupBoxAllSluCan), "MemoEventSluCan", 103, 350, 561, 70);
    MemoEventSluCan->setReadOnly(true);
    // A service cycle left running for days must not grow it without bound.
    MemoEventSluCan->setMaximumBlockCount(kEventListLines);
    MemoEventSluCan->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    TimerCiklSluCan = new QTimer(this);
    TimerCiklSluCan->setObjectName(QStringLiteral("TimerCiklSluCan"));
    // The service cycle ticks every 2000 ms once ButtonStartCiklSluCanClick starts it.
    TimerCiklSluCan->setInterval(2000);
    connect(TimerCiklSluCan, &QTimer::timeout, this, &TMainForm1::TimerCiklSluCanTimer);
}

// R indexes RabCan_ by the channel number itself, so slot 0 goes unused, and it gives nullptr
// outside 1..216, as in R(0) or R(217). S and Sl are 1-based over their vectors, so S(1) is
// ParamWindows_[0]; in MODBUS mode both vectors stay empty and every call gives nullptr.
QLineEdit* TMainForm1::R(int ch) const { return ch >= 1 && ch <= 216 ? RabCan_[size_t(ch)] : nullptr; }
QLineEdit* TMainForm1::S(int j) const { return j >= 1 && j <= int(ParamWindows_.size()) ? ParamWindows_[size_t(j - 1)] : nullptr; }
QLineEdit* TMainForm1::Sl(int j) const { return j >= 1 && j <= int(SluWindows_.size()) ? SluWindows_[size_t(j - 1)] : nullptr; }

void TMainForm1::Strukt_array_editClick()
{
    // The windows carry unique names: they are made once.
    if (RabCan_[1])
        return;
    services_.log.LogMessage(logtext::ChannelWindows);
    const int h = 21; // the standard edit height
    // Channels 1 to 108 go on the first page, 109 to 216 on the second, each placed by its channel
    // number and named so channelOfWindowName can map it back.
    for (int ch = 1; ch <= 216; ++ch) {
        const WindowPlace p = channelWindowPlaceOfChannel(ch);
        auto* w = placed(new QLineEdit(ch <= 108 ? TabSheetMIP1 : TabSheetMIP2), channelWindowName(ch).c_str(), p.left,
                         p.top, p.width, h);
        w->setFrame(false);
        // The context menu opens at the click. eventFilter sees the same press first and fills the
        // menu's texts through NamePE_MouseDown.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        w->installEventFilter(this);
        connect(w, &QLineEdit::customContextMenuRequested, this,
                [this, w](const QPoint& at) { PopupMenuRabKan->popup(w->mapToGlobal(at)); });
        RabCan_[size_t(ch)] = w;
    }
    // Parameter and service windows exist only outside MODBUS mode, so the ParamWindows_ and
    // SluWindows_ loops elsewhere do nothing there.
    if (!settings_.ModbusMode) {
        for (int j = 1; j <= 296; ++j) {
            const WindowPlace p = parameterWindowPlace(j);
            // The parameter windows sit on the client area and start hidden.
            auto* w = placed(new QLineEdit(client_), parameterWindowName(j).c_str(), p.left, p.top, p.width, h);
            // The kValueCell property marks the windows whose press shows their value in the
            // status bar.
            w->setProperty(kValueCell, true);
            w->installEventFilter(this);
            ParamWindows_.push_back(w);
        }
        for (QLineEdit* w : ParamWindows_)
            w->hide();
        for (int j = 1; j <= 80; ++j) {
            const WindowPlace p = serviceWindowPlace(j);
            auto* w = placed(new QLineEdit(TabSheetSluCan_1), serviceWindowName(j).c_str(), p.left, p.top, p.width, h);
            w->setFrame(false);
            w->setProperty(kValueCell, true);
            w->installEventFilter(this);
            SluWindows_.push_back(w);
        }
    }
    GroupBoxAllRabCan->hide();
    GroupBoxAllSluCan->hide();
}

// Every mouse press on a channel window, whatever the button, comes first.
bool TMainForm1::eventFilter(QObject* o, QEvent* e)
{
    // memoEvent comes first; when it consumes the event, nothing below runs.
    if (memoEvent(o, e))
        return true;
    if ((o == ImageAlarm_on || o == ImageAlarm_off) && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        Command c(*this);
        ImageAlarm_onClick();
        // The picture press is consumed and goes no further.
        return true;
    }
    if (e->type() == QEvent::MouseButtonPress) {
        // The name alone is not enough: R(*ch) must be this very object, so another object whose
        // name parses as a channel does not select one.
        if (const auto ch = channelOfWindowName(o->objectName().toStdString()); ch && R(*ch) == o)
            NamePE_MouseDown(*ch);
        // A service or parameter value: in full in the status bar, to read or copy.
        if (o->property(kValueCell).toBool())
            showValueInFull(static_cast<QLineEdit*>(o));
    }
    // Every other press still reaches the base filter, so the window keeps its normal mouse
    // handling and its context menu.
    return QMainWindow::eventFilter(o, e);
}

void TMainForm1::NamePE_MouseDown(int channel)
{
    const SetpointState& sp = buffers_->setpoints;
    // Both items follow UstEnabled together; which one applies is left to the user.
    action("Ustawka_OFF")->setEnabled(sp.UstEnabled);
    action("Ustawka_ON")->setEnabled(sp.UstEnabled);
    SelKan_ = channel;
    const char sep = services_.locale.decimalSeparator;
    action("Popup_ustawka_min")->setText(QString::fromStdString("Знач.уст.min = " + formatGeneral(settings_.UstMin, sep)));
    action("Popup_ustawka_max")->setText(QString::fromStdString("Знач.уст.max = " + formatGeneral(settings_.UstMax, sep)));
    // UstCount is indexed by channel number, like RabCan_.
    action("Popup_num_err_ust")->setText(QStringLiteral("Кол. ошибок = %1").arg(sp.UstCount[size_t(channel)]));
}

void TMainForm1::N5Click()
{
    // A SelKan_ outside 1..216 makes R give nullptr, and the click does nothing.
    QLineEdit* w = R(SelKan_);
    if (!w)
        return;
    // The big label gets the window's text, four spaces and the channel's setpoint count, in the
    // window's own text colour.
    Label_kan_data->setText(w->text() + QStringLiteral("    ") + QString::number(buffers_->setpoints.UstCount[size_t(SelKan_)]));
    QPalette p = Label_kan_data->palette();
    p.setColor(QPalette::WindowText, w->palette().color(QPalette::Text));
    Label_kan_data->setPalette(p);
    Label_kan_data->show();
}

void TMainForm1::out_rab_kanClick()
{
    if (!RabCan_[1])
        return; // no windows: no МИП was found
    // 1. The page and the time-outs, only with the cycle off.
    if (!RabCycleOn_) {
        // While the cycle runs, the page range stays as it was when the cycle started, even if the
        // user switches tabs.
        const bool second = PageControlRabCan->currentWidget() == TabSheetMIP2;
        KanFirst_ = second ? rab::kPage2First : rab::kPage1First;
        KanLast_ = second ? rab::kPage2Last : rab::kPage1Last;
    }
    // 2. The exchange.
    Link l = link();
    const ReadOutcome r = nativeWorkingChannelPoll(l, bus::addressByte(settings_.MagAdr), buffers_->RabBuf, !RabCycleOn_);
    // A read not complete at the check is a communication error; so is one
    // that took bytes with a parity or framing error (never on a line
    // without parity).
    if (!r.completed || !r.lineErrors.empty())
        EditErrorCOM->setText(QString::number(EditErrorCOM->text().toInt() + 1));
    paintWorkingChannels(r.lineErrors);
}

// Steps 3 to 10 of the poll: RabBuf decoded into the windows of the page.
void TMainForm1::paintWorkingChannels(std::span<const uint32_t> lineErrors)
{
    // BytesDone comes from the port state that link() passes to the exchange.
    EditIntBit->setText(QString::number(portState_.BytesDone));
    SetpointState& sp = buffers_->setpoints;
    const WorkingPollInput in{buffers_->RabBuf, portState_.BytesDone, KanFirst_, KanLast_, buffers_->sensors.sensor_class,
                              RabText_, SelKan_, services_.locale.decimalSeparator};
    // RabText_ goes into the decoding and the result's RabText comes back into it, so texts carry
    // over from poll to poll.
    const WorkingPollResult res = decodeWorkingChannels(in, sp);
    const WorkingAnswerAudit audit = auditWorkingAnswer(in, res, lineErrors);
    RabText_ = res.RabText;
    GroupBoxAllRabCan->setTitle(QString::fromStdString(res.caption));
    // R(ch) is not checked for null here: the caller's RabCan_[1] guard means all 216 windows
    // exist.
    for (int ch = KanFirst_; ch <= KanLast_; ++ch) {
        const ChannelView& v = res.window(ch);
        QLineEdit* w = R(ch);
        w->setText(QString::fromStdString(v.text));
        w->setCursorPosition(0); // a text longer than its window shows its beginning: the channel
        paintWindow(w, v.textColour, v.background);
    }
    // The big label is changed only when the decoding produces one; otherwise it keeps its last
    // text.
    if (res.bigLabel) {
        Label_kan_data->setText(QString::fromStdString(res.bigLabel->text));
        QPalette p = Label_kan_data->palette();
        p.setColor(QPalette::WindowText, res.bigLabel->textColour.standard ? palette().color(QPalette::WindowText)
                                                                          : qcolour(res.bigLabel->textColour.rgb));
        Label_kan_data->setPalette(p);
    }
    if (res.kanErrCountShown)
        EditErrorKan->setText(QString::number(res.KanErrCount));
    // The yellow is only set here; ButtonEraseErrorClick restores the standard background.
    if (res.setpoint.editUstawkiYellow) {
        QPalette p = EditUstawki->palette();
        p.setColor(QPalette::Base, QColor(255, 255, 0));
        EditUstawki->setPalette(p);
    }
    EditUstawki->setText(QString::number(res.UstTotal));
    if (res.beep)
        services_.dialogs.sound(Sound::Stop);
    // 10. The working channels to the front, with the cycle off.
    if (!RabCycleOn_) {
        // With the cycle off, the poll brings the working channels forward: the program texts,
        // their titles, the parameter windows and the service group box are hidden.
        for (QWidget* w : {static_cast<QWidget*>(Memo1), static_cast<QWidget*>(MemoPickups), static_cast<QWidget*>(MemoAO),
                           static_cast<QWidget*>(MemoPR), static_cast<QWidget*>(MemoRO), PanelButtonAr})
            w->hide();
        // The texts' titles go with their texts: left alone they would stick
        // out half hidden above the group box.
        for (QLabel* l : {LabelMemoPickups, LabelMemoAO, LabelMemoHOL, LabelMemoPR, LabelMemoRO})
            l->hide();
        for (QLineEdit* w : ParamWindows_)
            w->hide();
        GroupBoxAllSluCan->hide();
        GroupBoxAllRabCan->show();
    }
    // The answer counts as received when any byte arrived; trust and the reason come from the
    // audit.
    showAnswerTrust(portState_.BytesDone > 0, audit.trusted(), workingAnswerDoubtRu(audit, portState_.BytesDone));
    // Each poll, trusted or not, is handed to feedTools with the local time, a microsecond stamp
    // and its audit.
    feedTools(nativePollSample(services_.clock.localTime(), services_.clock.nowUs(), res, audit,
                               services_.locale.decimalSeparator));
}

// The status bar tells whether the last answer could be trusted; the
// windows show every answer as it is.
void TMainForm1::showAnswerTrust(bool answered, bool trusted, const std::string& why)
{
    // Three states: nothing received, a trusted answer that clears the panel, or a doubted answer
    // with its reason.
    if (!answered)
        answerPanel_->setText(QStringLiteral("Ответ не получен."));
    else if (trusted)
        answerPanel_->clear();
    else
        answerPanel_->setText(QString::fromStdString("Ответ не достоверен: " + why + "."));
}

void TMainForm1::MODBUS108ClickClick()
{
    if (!RabCan_[1])
        return;
    // 1. The page, at every poll.
    const bool second = PageControlRabCan->currentWidget() == TabSheetMIP2;
    // Unlike the native poll, the page range is re-read at every MODBUS poll, cycle or not.
    KanFirst_ = second ? rab::kPage2First : rab::kPage1First;
    KanLast_ = second ? rab::kPage2Last : rab::kPage1Last;
    // Byte 3 is the low byte of the starting register, the first channel of the page.
    disc_.ModbusReq[3] = uint8_t(KanFirst_);
    // 2. With the cycle off: the request's fixed bytes and the group box.
    if (!RabCycleOn_) {
        // The function code 0x03 (read holding registers), the high bytes of start and count, and
        // the count of one page. They stay in disc_ between polls, so cycle ticks reuse them.
        disc_.ModbusReq[1] = 0x03;
        disc_.ModbusReq[2] = 0x00;
        disc_.ModbusReq[4] = 0x00;
        disc_.ModbusReq[5] = bus::modbus::kChannelsPerPage;
        GroupBoxAllRabCan->show();
    }
    // 3., 4.
    disc_.ModbusReq[0] = uint8_t(settings_.MagAdr);
    // The CRC covers the first six bytes. Byte 6 gets the high byte of the CRC16 result and byte 7
    // the low byte.
    disc_.ModbusCrc = CRC16(disc_.ModbusReq.data(), 6);
    disc_.ModbusReq[6] = uint8_t(disc_.ModbusCrc >> 8);
    disc_.ModbusReq[7] = uint8_t(disc_.ModbusCrc & 0xFF);
    // 6. The count of the operation before.
    EditIntBit->setText(QString::number(portState_.BytesDone));
    Link l = link();
    const ReadOutcome r = modbusWorkingChannelPoll(l, disc_.ModbusReq, buffers_->RabBuf, !RabCycleOn_);
    // The view always covers kAnswerSize bytes of RabBuf, whatever arrived; r.received and the
    // audit decide whether they are believed.
    const auto answer = std::span<const uint8_t, modbusview::kAnswerSize>(buffers_->RabBuf.data(), modbusview::kAnswerSize);
    const ModbusPollResult res = decodeModbusChannels(answer, KanFirst_, KanLast_);
    // The trend and the log believe only a whole answer with a good CRC.
    const bool believed = r.received > 0 && auditModbusAnswer(answer, r.received, uint8_t(settings_.MagAdr)).frameOk &&
                          r.lineErrors.empty();
    // The reason names a short answer with its size, as "короткий, 5 байт" for 5 bytes, and calls
    // a full-length one corrupt.
    showAnswerTrust(r.received > 0, believed,
                    r.received < modbusview::kAnswerSize ? "короткий, " + std::to_string(r.received) + " байт"
                                                         : std::string("искажён"));
    feedTools(modbusPollSample(services_.clock.localTime(), services_.clock.nowUs(), res, believed));
    for (int ch = KanFirst_; ch <= KanLast_; ++ch) {
        const ModbusChannelView& v = res.window(ch);
        QLineEdit* w = R(ch);
        w->setText(QString::fromStdString(v.text));
        w->setCursorPosition(0); // a text longer than its window shows its beginning: the channel
        // When the decoding gives no text colour, the window keeps its current one, read back from
        // its palette as an Rgb.
        const WindowColour text = v.textColour ? *v.textColour : WindowColour::of(Rgb{uint8_t(w->palette().color(QPalette::Text).red()),
                                                                                   uint8_t(w->palette().color(QPalette::Text).green()),
                                                                                   uint8_t(w->palette().color(QPalette::Text).blue())});
        paintWindow(w, text, v.background);
    }
}

void TMainForm1::MainMenuRabCanClick()
{
    // The menu command picks the poll by mode, as DisabledCiklRabCanClick picks the timer.
    if (settings_.ModbusMode)
        MODBUS108ClickClick();
    else
        out_rab_kanClick();
}

void TMainForm1::setEnabledMenus(bool on)
{
    // These menus are disabled while the cycle runs and enabled again when it stops.
    for (const char* n : {"File1", "N1", "N4", "N9", "N10"})
        menu(n)->menuAction()->setEnabled(on);
}

void TMainForm1::DisabledCiklRabCanClick()
{
    if (!RabCycleOn_) {
        RabCycleOn_ = true;
        setEnabledMenus(false);
        // Only one timer runs at a time: the one for the mode starts, the other is stopped.
        if (settings_.ModbusMode) {
            TimerMODBUS->start();
            TimerCiklRabCan->stop();
        } else {
            TimerCiklRabCan->start();
            TimerMODBUS->stop();
        }
        DisabledCiklRabCan->setText(QStringLiteral("Стоп."));
        LabeledEdit1->setEnabled(true);
    } else {
        RabCycleOn_ = false;
        setEnabledMenus(true);
        TimerCiklRabCan->stop();
        TimerMODBUS->stop();
        // Only the shown count is cleared; PollCount_ keeps its value until ButtonEraseErrorClick
        // zeroes it.
        LabeledEdit1->setText(QString());
        DisabledCiklRabCan->setText(QStringLiteral("Старт."));
        LabeledEdit1->setEnabled(false);
    }
}

void TMainForm1::TimerCiklRabCanTimer()
{
    // When holdTick returns true, this tick neither counts nor polls.
    if (holdTick(TimerCiklRabCan, &TMainForm1::TimerCiklRabCanTimer))
        return;
    Command c(*this);
    ++PollCount_;
    LabeledEdit1->setText(QString::number(PollCount_));
    out_rab_kanClick();
}

void TMainForm1::TimerMODBUSTimer()
{
    if (holdTick(TimerMODBUS, &TMainForm1::TimerMODBUSTimer))
        return;
    Command c(*this);
    ++PollCount_;
    LabeledEdit1->setText(QString::number(PollCount_));
    MODBUS108ClickClick();
}

void TMainForm1::UpDownRabCanMouseUp()
{
    // The UpDown position goes into period_, mouseReleased derives periodMs from it, and only the
    // native cycle timer takes the new interval.
    period_.position = UpDownRabCan->position();
    period_.mouseReleased();
    TimerCiklRabCan->setInterval(period_.periodMs);
}

// ---- setpoints ----------------------------------------------------------------------

SetpointState& TMainForm1::setpoints() { return buffers_->setpoints; }

void TMainForm1::showAppliedLimits(const QString& min, const QString& max)
{
    EditUstavka_min->setText(min);
    EditUstavka_max->setText(max);
}

// A window whose setpoint is active wears a soft frame.
void TMainForm1::refreshSetpointFrames()
{
    // The frame is on only where UstOn is exactly 1; any channel without a window is skipped.
    for (int ch = 1; ch <= kCountedChannels; ++ch)
        if (QLineEdit* w = R(ch))
            w->setFrame(buffers_->setpoints.UstOn[size_t(ch)] == 1);
}

void TMainForm1::UstawkiUprawlenieClick()
{
    // switchSetpoints changes the state and reports the result, and the window follows it;
    // NoLimits changes nothing on screen but the message box.
    switch (switchSetpoints(buffers_->setpoints)) {
    case SwitchOutcome::SwitchedOff:
        LabelUstawki->hide();
        UstawkiUprawlenie->setText(QStringLiteral("Включить."));
        CheckBoxErrorKan->setEnabled(false);
        EditErrorKan->setEnabled(false);
        break;
    case SwitchOutcome::SwitchedOn:
        LabelUstawki->show();
        UstawkiUprawlenie->setText(QStringLiteral("Выключить."));
        CheckBoxErrorKan->setEnabled(true);
        EditErrorKan->setEnabled(true);
        break;
    case SwitchOutcome::NoLimits:
        showBox(std::string(kNoLimitsText), std::string(kNoLimitsCaption));
        break;
    }
}

void TMainForm1::ButtonEraseErrorClick()
{
    SetpointState& sp = buffers_->setpoints;
    // The poll count, the setpoint counters and the communication error count all go back to zero.
    PollCount_ = 0;
    LabeledEdit1->setText(QStringLiteral("0"));
    eraseSetpointCounters(sp);
    EditUstawki->setText(QString::number(sp.UstTotal));
    EditErrorCOM->setText(QStringLiteral("0"));
    QPalette p = EditUstawki->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Base)); // the standard window background
    EditUstawki->setPalette(p);
    EditErrorKan->setText(QString::number(sp.KanErrCount));
}

void TMainForm1::ImageAlarm_onClick()
{
    SetpointState& sp = buffers_->setpoints;
    // The visible picture decides the toggle: when the crossed one is hidden, the alarm goes off
    // and the crossed picture is shown, and the other way round.
    if (ImageAlarm_off->isHidden()) {
        ImageAlarm_off->show();
        ImageAlarm_on->hide();
        sp.AlarmOn = false;
    } else {
        ImageAlarm_off->hide();
        ImageAlarm_on->show();
        sp.AlarmOn = true;
    }
}

void TMainForm1::Ustawka_OFFClick()
{
    // The range check keeps UstOn's index valid; the frames are refreshed in either case.
    if (SelKan_ >= 1 && SelKan_ <= kSetpointChannels)
        buffers_->setpoints.UstOn[size_t(SelKan_)] = 0;
    refreshSetpointFrames();
}

void TMainForm1::Ustawka_ONClick()
{
    if (SelKan_ >= 1 && SelKan_ <= kSetpointChannels)
        buffers_->setpoints.UstOn[size_t(SelKan_)] = 1;
    refreshSetpointFrames();
}

} // namespace korlin
