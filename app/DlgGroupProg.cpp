// SPDX-License-Identifier: GPL-3.0-or-later
#include "Placed.h"
#include "ScreenPlace.h"
#include "DlgGroupProg.h"
#include "Fonts.h"
#include "Palette.h"
#include "HelpContext.h"
#include "UpDown.h"

#include "GroupProg.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace korlin {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

} // namespace

// The settings and services are held by reference and must outlive the dialog, which deletes
// itself on close. With no host, the setpoint, clear and programming buttons do nothing.
TDlgGroupProg::TDlgGroupProg(AppSettings& settings, Services& services, QWidget* parent, DlgGroupProgHost* host)
    : QDialog(parent), settings_(settings), services_(services), host_(host)
{
    setObjectName(QStringLiteral("DlgGroupProg"));
    setFont(msSansSerif(11));
    setPalette(formPalette(QColor(240, 240, 240)));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u("Уставки, опции, групповое программирование."));
    // The title bar has no close button; the pages' own close buttons close the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(QSize(kClientWidth, kClientHeight));
    setModal(false);

    Option = placed(new QTabWidget(this), "Option", 0, 0, kClientWidth, kClientHeight);
    // The three pages are made without a parent, and addTab gives them to Option. They must exist
    // before the build functions run, because those functions use them as parents.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    Ustawki = new QWidget;
    Ustawki->setObjectName(QStringLiteral("Ustawki"));
    TabSheetOptions = new QWidget;
    TabSheetOptions->setObjectName(QStringLiteral("TabSheetOptions"));
    Option->addTab(TabSheet1, u("Груповое программирование."));
    Option->addTab(Ustawki, u("Уставки."));
    Option->addTab(TabSheetOptions, u("Опции."));
    buildGroupProgTab();
    buildUstawkiTab();
    buildOptionsTab();
    // The setpoints page is current by default; openGroupProgramming, and openOptions when
    // editorOnly is set, switch to another page when they hide tabs.
    Option->setCurrentIndex(TabUstawki); // as designed
    setHelpContext(Option, 8);
    setHelpContext(TabSheet1, 8);
    setHelpContext(Ustawki, 8);
    // The button is found by the object name given in buildGroupProgTab, so this call must come
    // after that one; a renamed button would give null here.
    setHelpContext(findChild<QPushButton*>(QStringLiteral("OKBtn")), 8);
    // The lambda forwards whatever context number it receives to the shell's help.
    new F1Help(this, [this](int context) { services_.shell.help(context); });
    // Its controls scroll on a screen too small for it.
    scrollChildren(this, QSize(kClientWidth, kClientHeight));
}

void TDlgGroupProg::buildGroupProgTab()
{
    auto* conv = placed(new QGroupBox(u("Номер преобразователя."), TabSheet1), "GroupBoxConverter", 8, 8, 220, 110);
    RadioButtonGroupProg1 = placed(new QRadioButton(u("Первый (основной)."), conv), "RadioButtonGroupProg1", 10, 20, 200, 20);
    RadioButtonGroupProg1->setChecked(true);
    RadioButtonGroupProg2 = placed(new QRadioButton(u("Второй."), conv), "RadioButtonGroupProg2", 10, 45, 200, 20);
    RadioButtonGroupProg1_2 = placed(new QRadioButton(u("Первый и второй."), conv), "RadioButtonGroupProg1_2", 10, 70, 200, 20);
    auto* type = placed(new QGroupBox(u("Тип датчика."), TabSheet1), "GroupBoxSensorType", 240, 8, 420, 210);
    // Six buttons fill each column: column i / 6 sits at x 10 + 205 per column, and row i % 6 at y
    // 20 + 30 per row. For i = 7 that is column 1, row 1, so x 215, y 50.
    for (int i = 0; i < int(kGroupSensors.size()); ++i) {
        const GroupSensor& s = kGroupSensors[size_t(i)];
        // The caption is converted using its explicit size and needs no terminating null; the
        // button name is copied into a std::string so that c_str gets one.
        auto* r = placed(new QRadioButton(QString::fromUtf8(s.caption.data(), qsizetype(s.caption.size())), type),
                         std::string(s.radioButton).c_str(), 10 + 205 * (i / 6), 20 + 30 * (i % 6), 195, 20);
        // Only the first button starts checked, so a sensor type is chosen before any click;
        // buttons in one group box exclude each other.
        r->setChecked(i == 0);
        SensorButtons[size_t(i)] = r;
    }
    auto* ok = placed(new QPushButton(u("Программировать."), TabSheet1), "OKBtn", 670, 20, 110, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TDlgGroupProg::OKBtnClick);
    connect(placed(new QPushButton(u("Закрыть."), TabSheet1), "CancelBtn", 670, 55, 110, 25), &QPushButton::clicked,
            this, &TDlgGroupProg::CancelBtnClick);
    connect(placed(new QPushButton(u("Справка."), TabSheet1), "HelpBtn", 670, 90, 110, 25), &QPushButton::clicked, this,
            &TDlgGroupProg::HelpBtnClick);
}

void TDlgGroupProg::HelpBtnClick() { services_.shell.help(8); }

void TDlgGroupProg::openGroupProgramming()
{
    // Tabs are hidden, not removed, so the indices in the Tab enum stay valid.
    Option->setTabVisible(TabUstawki, false);
    Option->setTabVisible(TabOptions, false);
    Option->setCurrentIndex(TabGroupProg);
    show();
}

// The last checked sensor button wins, and with none checked, -1 goes to templateFileName. The
// converter is Second or Both when their buttons are checked, and First otherwise.
std::string TDlgGroupProg::chosenTemplate() const
{
    int sensor = -1;
    for (int i = 0; i < int(SensorButtons.size()); ++i)
        if (SensorButtons[size_t(i)]->isChecked())
            sensor = i;
    const GroupConverter c = RadioButtonGroupProg2->isChecked()     ? GroupConverter::Second
                             : RadioButtonGroupProg1_2->isChecked() ? GroupConverter::Both
                                                                    : GroupConverter::First;
    return templateFileName(c, sensor);
}

void TDlgGroupProg::OKBtnClick()
{
    if (host_)
        host_->programFromTemplate(chosenTemplate());
}

void TDlgGroupProg::buildUstawkiTab()
{
    placed(new QLabel(u("Минимальное значение."), Ustawki), "LabelMin", 16, 20, 160, 20);
    EditMinUstawka = placed(new QLineEdit(u("1"), Ustawki), "EditMinUstawka", 180, 20, 80, 21);
    placed(new QLabel(u("Максимальное значение."), Ustawki), "LabelMax", 16, 50, 160, 20);
    EditMaxUstawka = placed(new QLineEdit(u("50"), Ustawki), "EditMaxUstawka", 180, 50, 80, 21);
    placed(new QLabel(u("Каналы от"), Ustawki), "LabelKanOt", 300, 20, 80, 20);
    UstawkaKanOtEdit = placed(new QLineEdit(u("1"), Ustawki), "UstawkaKanOtEdit", 380, 20, 60, 21);
    placed(new QLabel(u("Каналы до"), Ustawki), "LabelKanDo", 300, 50, 80, 20);
    UstawkaKanDoEdit = placed(new QLineEdit(u("108"), Ustawki), "UstawkaKanDoEdit", 380, 50, 60, 21);
    UstawkaKanOt = placed(new UpDown(UstawkaKanOtEdit, 1, 863, 1, Ustawki), "UstawkaKanOt", 440, 20, 15, 21);
    UstawkaKanDo = placed(new UpDown(UstawkaKanDoEdit, 2, 864, 108, Ustawki), "UstawkaKanDo", 440, 50, 15, 21);
    // The filter tells these four edits apart by pointer, so an edit added to this page needs both
    // this call and a check in eventFilter.
    for (QLineEdit* e : {EditMinUstawka, EditMaxUstawka, UstawkaKanOtEdit, UstawkaKanDoEdit}) {
        e->installEventFilter(this);
        e->setAttribute(Qt::WA_InputMethodEnabled, false); // every character reaches the filter
    }
    connect(placed(new QPushButton(u("Принять уставки."), Ustawki), "UstawkiButton", 16, 100, 130, 25),
            &QPushButton::clicked, this, &TDlgGroupProg::UstawkiButtonClick);
    connect(placed(new QPushButton(u("Обнулить уставки."), Ustawki), "ClearUstawki", 160, 100, 130, 25),
            &QPushButton::clicked, this, &TDlgGroupProg::ClearUstawkiClick);
    connect(placed(new QPushButton(u("Справка."), Ustawki), "HelpButtonUstawki", 304, 100, 95, 25),
            &QPushButton::clicked, this, &TDlgGroupProg::HelpBtnClick);
    connect(placed(new QPushButton(u("Закрыть."), Ustawki), "ButtonCancel", 410, 100, 95, 25), &QPushButton::clicked,
            this, &TDlgGroupProg::CancelBtnClick);
}

// The setpoint edits take the digits, the comma and Backspace; any other
// typed key is swallowed with a beep (editing keys are no typed keys).
bool TDlgGroupProg::eventFilter(QObject* o, QEvent* e)
{
    const bool edit = o == EditMinUstawka || o == EditMaxUstawka || o == UstawkaKanOtEdit || o == UstawkaKanDoEdit;
    if (edit && e->type() == QEvent::KeyPress) {
        // Keys with no text, or with a non-printing character (arrows, Backspace, Tab), pass
        // untouched; Enter's '\r' counts as typed.
        const QString t = static_cast<QKeyEvent*>(e)->text();
        if (!t.isEmpty()) {
            const QChar c = t.front();
            const bool typed = c.isPrint() || c == QLatin1Char('\r') || c == QLatin1Char('\n');
            // Only ASCII digits and the comma get through. '7' passes, while '.' and Enter beep.
            // An Arabic-Indic digit also beeps: isDigit is true for it, but its code is 128 or
            // more. Returning true keeps the key from both the edit and the dialog's default
            // button.
            if (typed && !(c.isDigit() && c.unicode() < 128) && c != QLatin1Char(',')) {
                services_.dialogs.sound(Sound::Beep);
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}

void TDlgGroupProg::keyPressEvent(QKeyEvent* e)
{
    // An unmodified Esc on the setpoints or options page is consumed with a beep. On the group
    // programming page, or with any modifier, Esc goes to QDialog's own handling.
    const int tab = Option->currentIndex();
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && (tab == TabUstawki || tab == TabOptions)) {
        services_.dialogs.sound(Sound::Beep);
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TDlgGroupProg::UstawkiButtonClick()
{
    if (!host_)
        return;
    // applySetpoints takes the limits from settings and may change them; they are copied back
    // whatever the outcome, even when a message box follows.
    SetpointRange range{settings_.UstMin, settings_.UstMax, settings_.KanMin, settings_.KanMax};
    // toStdString gives the UTF-8 bytes of the texts exactly as typed.
    const SetpointTexts texts{EditMinUstawka->text().toStdString(), EditMaxUstawka->text().toStdString(),
                              UstawkaKanOtEdit->text().toStdString(), UstawkaKanDoEdit->text().toStdString()};
    const ApplyOutcome out = applySetpoints(host_->setpoints(), range, texts);
    settings_.UstMin = range.UstMin;
    settings_.UstMax = range.UstMax;
    settings_.KanMin = range.KanMin;
    settings_.KanMax = range.KanMax;
    // The typed limit texts are passed to the host, and the frames redrawn, only when the outcome
    // asks for it.
    if (out.limitTextsShown) {
        host_->showAppliedLimits(EditMinUstawka->text(), EditMaxUstawka->text());
        host_->refreshSetpointFrames();
    }
    // Any status other than Applied shows the outcome's own text and caption.
    if (out.status != ApplyOutcome::Applied)
        services_.dialogs.messageBox(out.boxText, out.boxCaption);
}

void TDlgGroupProg::ClearUstawkiClick()
{
    if (!host_)
        return;
    // The frames are redrawn after clearing so that the channel windows show the cleared state.
    clearSetpoints(host_->setpoints());
    host_->refreshSetpointFrames();
}

void TDlgGroupProg::buildOptionsTab()
{
    CheckBoxAgent = placed(new QCheckBox(u("Сворачивать программу в трей (запуск агента)"), TabSheetOptions),
                           "CheckBoxAgent", 16, 16, 320, 20);
    // The box is checked by default; only openOptions, and only with an existing settings file,
    // sets it from AgentOn.
    CheckBoxAgent->setChecked(true);
    auto* group = placed(new QGroupBox(u("Отображать при заргузке программы."), TabSheetOptions), "RadioGroupZag", 16,
                         48, 320, 110);
    RadioButtonZagNo = placed(new QRadioButton(u("Ничего."), group), "RadioButtonZagNo", 12, 22, 280, 20);
    RadioButtonZagRab = placed(new QRadioButton(u("Рабочие каналы."), group), "RadioButtonZagRab", 12, 50, 280, 20);
    RadioButtonZagSlu = placed(new QRadioButton(u("Служебные каналы."), group), "RadioButtonZagSlu", 12, 78, 280, 20);
    ButtonOptionOk = placed(new QPushButton(u("Принять."), TabSheetOptions), "ButtonOptionOk", 16, 180, 95, 25);
    ButtonOptionCancel = placed(new QPushButton(u("Закрыть."), TabSheetOptions), "ButtonOptionCancel", 126, 180, 95, 25);
    ButtonOptionHelpl = placed(new QPushButton(u("Помощь."), TabSheetOptions), "ButtonOptionHelpl", 236, 180, 95, 25);
    connect(ButtonOptionOk, &QPushButton::clicked, this, &TDlgGroupProg::ButtonOptionOkClick);
    connect(ButtonOptionCancel, &QPushButton::clicked, this, &TDlgGroupProg::ButtonOptionCancelClick);
    connect(ButtonOptionHelpl, &QPushButton::clicked, this, &TDlgGroupProg::ButtonOptionHelplClick);
}

// The dialog is shown first, then the unused tabs are hidden. Channel numbers are written as
// integers, and the setpoint limits go through formatGeneral with the locale's decimal separator.
void TDlgGroupProg::openOptions(bool editorOnly, const ProfileFile* ini)
{
    show();
    if (editorOnly) {
        Option->setTabVisible(TabGroupProg, false);
        Option->setTabVisible(TabUstawki, false);
        Option->setCurrentIndex(TabOptions);
    }
    const char sep = services_.locale.decimalSeparator;
    UstawkaKanOtEdit->setText(QString::number(settings_.KanMin));
    UstawkaKanDoEdit->setText(QString::number(settings_.KanMax));
    EditMinUstawka->setText(QString::fromStdString(formatGeneral(settings_.UstMin, sep)));
    EditMaxUstawka->setText(QString::fromStdString(formatGeneral(settings_.UstMax, sep)));

    // The file's values replace those in memory, also ones accepted earlier.
    if (ini && ini->exists()) {
        ini->reload();
        // A missing key, or a value parseTruth cannot read, leaves the field as it was.
        auto readBool = [&](const char* sec, const char* key, bool& field) {
            if (const auto t = ini->read(sec, key))
                if (const auto v = parseTruth(*t))
                    field = *v;
        };
        readBool("Параметры", "каналы", settings_.StartShowNone);
        readBool("Параметры", "каналы1", settings_.StartShowSlu);
        readBool("Агент", "вкл", settings_.AgentOn);
        // Without a file, the box keeps the state it already had rather than taking AgentOn.
        CheckBoxAgent->setChecked(settings_.AgentOn);
    }
    // StartShowNone is checked before StartShowSlu. With None false and Slu true, the
    // service-channel button is checked; with both false, the working-channel button is.
    if (settings_.StartShowNone)
        RadioButtonZagNo->setChecked(true);
    else if (settings_.StartShowSlu)
        RadioButtonZagSlu->setChecked(true);
    else
        RadioButtonZagRab->setChecked(true);
}

// Only the fields change: nothing is written to the file and the dialog stays open. Choosing
// "nothing" leaves StartShowSlu as it was, and openOptions then ignores it because StartShowNone
// is checked first.
void TDlgGroupProg::ButtonOptionOkClick()
{
    settings_.AgentOn = CheckBoxAgent->isChecked();
    if (RadioButtonZagNo->isChecked())
        settings_.StartShowNone = true;
    if (RadioButtonZagRab->isChecked()) {
        settings_.StartShowNone = false;
        settings_.StartShowSlu = false;
    }
    if (RadioButtonZagSlu->isChecked()) {
        settings_.StartShowNone = false;
        settings_.StartShowSlu = true;
    }
}

void TDlgGroupProg::ButtonOptionCancelClick() { close(); }

void TDlgGroupProg::ButtonOptionHelplClick() { services_.shell.help(7); }

} // namespace korlin
