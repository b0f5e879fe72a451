// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "LinePorts.h"

namespace korlin {

namespace {
// Converts a std::string, read as UTF-8, for display in the widgets.
QString q(const std::string& s) { return QString::fromStdString(s); }
// The echo box's items, as korlin-ports.ini names them; "" leaves it to the default.
const char* const kEchoValues[] = {"", "auto", "on", "off"};
// Renders the low nine permission bits as owner, group and other rwx triplets, highest shift
// first; the mask drops any higher bits. For example, 0644 splits into 6, 4 and 4 and gives
// "rw-r--r--".
QString modeText(unsigned mode)
{
    QString s;
    for (int shift : {6, 3, 0}) {
        const unsigned bits = (mode >> shift) & 7;
        s += QLatin1Char(bits & 4 ? 'r' : '-');
        s += QLatin1Char(bits & 2 ? 'w' : '-');
        s += QLatin1Char(bits & 1 ? 'x' : '-');
    }
    return s;
}
} // namespace

// lineRow runs before refresh(), because it creates the latency_ and echo_ widgets that refresh()
// fills. refresh() runs last, so the table and boxes show the current devices and the saved choice
// as soon as the dialog opens.
PortsDialog::PortsDialog(std::filesystem::path windowsDir, QWidget* parent, SerialRoots roots)
    : QDialog(parent), dir_(std::move(windowsDir)), roots_(std::move(roots))
{
    setObjectName(QStringLiteral("PortsDialog"));
    setWindowTitle(QStringLiteral("Порты COM1 и COM2"));
    resize(760, 420);
    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName(QStringLiteral("PortsTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Устройство"), QStringLiteral("Описание"),
                                       QStringLiteral("Владелец, права"), QStringLiteral("Доступ")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    com1_ = new QComboBox(this);
    com1_->setObjectName(QStringLiteral("PortsCom1"));
    com2_ = new QComboBox(this);
    com2_->setObjectName(QStringLiteral("PortsCom2"));
    for (QComboBox* c : {com1_, com2_}) {
        c->setEditable(true);
        // The boxes are editable, so a network address or an unlisted path can be typed instead of
        // picked.
        c->setMinimumContentsLength(40);
    }
    now_ = new QLabel(this);
    now_->setObjectName(QStringLiteral("PortsNow"));
    now_->setWordWrap(true);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("PortsMessage"));
    message_->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("COM1:"), lineRow(1, com1_));
    form->addRow(QStringLiteral("COM2:"), lineRow(2, com2_));
    auto* hint = new QLabel(QStringLiteral("Устройство, или сервер последовательных портов в сети: tcp://УЗЕЛ:ПОРТ "
                                           "(поток байтов) или rfc2217://УЗЕЛ:ПОРТ (настройки линии по RFC 2217). "
                                           "Задержка линии (адаптер USB, сеть) удлиняет только ожидание байтов; эхо — "
                                           "адаптер RS-485, повторяющий отправленное."),
                            this);
    hint->setWordWrap(true);
    form->addRow(hint);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* saveButton = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    saveButton->setObjectName(QStringLiteral("PortsSave"));
    QPushButton* again = buttons->addButton(QStringLiteral("Обновить список"), QDialogButtonBox::ActionRole);
    again->setObjectName(QStringLiteral("PortsRefresh"));
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("Последовательные порты компьютера:"), this));
    column->addWidget(table_, 1);
    column->addLayout(form);
    column->addWidget(now_);
    column->addWidget(message_);
    column->addWidget(buttons);

    // The dialog closes only when saving succeeded. On failure save() has already shown the reason
    // and the dialog stays open.
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    connect(again, &QPushButton::clicked, this, &PortsDialog::refresh);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A row's device into the box of the port that has not been chosen yet, COM1 first.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        // refresh() builds the table rows and devices_ together, so a row index is also a devices_
        // index; the check covers a row outside that.
        if (size_t(row) >= devices_.size())
            return;
        // Once COM1 has any text, every further double-click replaces whatever COM2 holds.
        QComboBox* box = com1_->currentText().isEmpty() ? com1_ : com2_;
        box->setCurrentText(q(devices_[size_t(row)].path));
    });
    refresh();
}

// Creates line n's latency spin box and echo box (n is 1 or 2). It stores them in latency_[n-1]
// and echo_[n-1] through the references, and returns the row with the port box taking the spare
// width.
QLayout* PortsDialog::lineRow(int n, QComboBox* box)
{
    auto* row = new QHBoxLayout;
    row->addWidget(box, 1);
    QSpinBox*& latency = latency_[n - 1];
    latency = new QSpinBox(this);
    latency->setObjectName(QStringLiteral("PortsLatency%1").arg(n));
    // The minimum -1 is shown as the special text. refresh() shows a missing saved latency as -1,
    // and save() leaves the latency unset for any negative value.
    latency->setRange(-1, 10000);
    latency->setSpecialValueText(QStringLiteral("авто")); // -1: the line's own default
    latency->setSuffix(QStringLiteral(" мс"));
    QComboBox*& echo = echo_[n - 1];
    echo = new QComboBox(this);
    echo->setObjectName(QStringLiteral("PortsEcho%1").arg(n));
    echo->addItems({QStringLiteral("по умолчанию"), QStringLiteral("авто"), QStringLiteral("вкл."),
                    QStringLiteral("выкл.")});
    row->addWidget(new QLabel(QStringLiteral("задержка:"), this));
    row->addWidget(latency);
    row->addWidget(new QLabel(QStringLiteral("эхо:"), this));
    row->addWidget(echo);
    return row;
}

// The empty first item lets a port go back to the default. A saved network address is added as an
// item so that it can be picked again. On an editable box setCurrentText sets the edit text, so a
// saved device that is no longer listed still appears.
void PortsDialog::fillCombo(QComboBox* box, const std::string& saved)
{
    box->clear();
    box->addItem(QString()); // not chosen: the default
    for (const SerialDevice& d : devices_)
        box->addItem(q(d.path));
    if (isNetworkAddress(saved))
        box->addItem(q(saved)); // a serial device server chosen before
    box->setCurrentText(q(saved));
}

void PortsDialog::refresh()
{
    // The table is rebuilt from zero in devices_ order, which the double-click handler relies on
    // to match rows to devices.
    devices_ = listSerialDevices(roots_);
    table_->setRowCount(0);
    for (const SerialDevice& d : devices_) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        QString name = q(d.path);
        // The kernel name is added only when the listed path is not /dev/ followed by that name,
        // so both names are visible.
        if (name != QStringLiteral("/dev/") + q(d.kernelName))
            name += QStringLiteral("  (") + q(d.kernelName) + QLatin1Char(')');
        table_->setItem(row, 0, new QTableWidgetItem(name));
        table_->setItem(row, 1, new QTableWidgetItem(q(d.description)));
        table_->setItem(row, 2, new QTableWidgetItem(q(d.owner) + QLatin1Char(':') + q(d.group) + QLatin1Char(' ') +
                                                      modeText(d.mode)));
        auto* access = new QTableWidgetItem(q(accessTextRu(d)));
        // Any access state other than Ok is shown in dark red.
        if (d.access != DeviceAccess::Ok)
            access->setForeground(QColor(160, 0, 0));
        table_->setItem(row, 3, access);
    }
    table_->resizeColumnsToContents();
    std::string problem;
    // Problems in the ini file come back as text. The boxes are filled with whatever
    // loadPortChoice returned.
    const PortChoice saved = loadPortChoice(dir_, &problem);
    fillCombo(com1_, saved.com1);
    fillCombo(com2_, saved.com2);
    for (int n = 0; n < 2; ++n) {
        const std::optional<uint32_t>& ms = n == 0 ? saved.latency1 : saved.latency2;
        latency_[n]->setValue(ms ? int(*ms) : -1);
        const std::string& e = n == 0 ? saved.echo1 : saved.echo2;
        // Any string other than the three known ones, the empty one included, selects index 0.
        // This is the inverse of kEchoValues.
        echo_[n]->setCurrentIndex(e == "auto" ? 1 : e == "on" ? 2 : e == "off" ? 3 : 0);
    }
    // When no devices are found, that message replaces any report about the ini file.
    message_->setText(devices_.empty() ? QStringLiteral("Последовательных портов не найдено. Подключите адаптер "
                                                        "USB-RS485 и нажмите «Обновить список».")
                                       : problem.empty() ? QString()
                                                         : QStringLiteral("В файле korlin-ports.ini не всё принято: ") +
                                                               q(problem));
    showSources();
}

// For COM1 and COM2 it shows the path resolveComPort gives now, where that path comes from, and
// the latency and echo lineSetup derives for it. A name that resolveComPort leaves unresolved gets
// no line.
void PortsDialog::showSources()
{
    QString text;
    for (const char* name : {"COM1", "COM2"}) {
        if (const auto port = resolveComPort(name, dir_)) {
            QString source;
            switch (port->source) {
            case PortSource::Environment: source = QStringLiteral("переменная окружения ") + q(port->variable); break;
            case PortSource::SavedFile: source = QStringLiteral("сохранённый выбор"); break;
            case PortSource::Default: source = QStringLiteral("по умолчанию"); break;
            }
            // These values come from the resolved port, not from the spin boxes, so edits that are
            // not yet saved do not show here.
            const LineSetup line = lineSetup(port->path, port, {});
            text += QString::fromLatin1(name) + QStringLiteral(" сейчас: ") + q(port->path) + QStringLiteral(" (") +
                    source + QStringLiteral("), задержка %1 мс, эхо ").arg(line.latencyMs) +
                    (line.echo == EchoMode::On ? QStringLiteral("вкл.") : line.echo == EchoMode::Off
                                                                              ? QStringLiteral("выкл.")
                                                                              : QStringLiteral("авто")) +
                    QStringLiteral(".\n");
        }
    }
    text += QStringLiteral("Порты открываются при запуске: выбор действует со следующего запуска Korlin. "
                           "Переменные окружения KORLIN_COM1 и KORLIN_COM2, если заданы, важнее выбора.");
    now_->setText(text);
}

// Checks both texts, gathers the latency and echo settings, and writes them through
// savePortChoice. Each outcome is reported in message_.
bool PortsDialog::save()
{
    // Surrounding spaces are trimmed, and an empty text means the port is left to its default.
    PortChoice choice{com1_->currentText().trimmed().toStdString(), com2_->currentText().trimmed().toStdString()};
    // A non-empty text that portPathProblem objects to stops the save before anything is written.
    for (const std::string* p : {&choice.com1, &choice.com2})
        if (!p->empty())
            if (!portPathProblem(*p).empty()) {
                message_->setText(q(*p) + QStringLiteral(": нужен полный путь к устройству (начинается с /) или "
                                                        "адрес сервера tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ, "
                                                        "в одну строку."));
                return false;
            }
    // A negative latency ("авто") leaves the optional unset. The echo index maps through
    // kEchoValues, and std::max guards the -1 index a box returns with no current item.
    for (int n = 0; n < 2; ++n) {
        if (latency_[n]->value() >= 0)
            (n == 0 ? choice.latency1 : choice.latency2) = uint32_t(latency_[n]->value());
        (n == 0 ? choice.echo1 : choice.echo2) = kEchoValues[std::max(0, echo_[n]->currentIndex())];
    }
    std::string error;
    // On failure the reason is shown and false keeps the dialog open.
    if (!savePortChoice(dir_, choice, &error)) {
        message_->setText(QStringLiteral("Выбор не сохранён: ") + q(error));
        return false;
    }
    message_->setText(QStringLiteral("Сохранено. Выбор действует со следующего запуска Korlin."));
    // The sources are shown again so the summary reflects the file just written. An environment
    // variable, where set, still wins.
    showSources();
    return true;
}

} // namespace korlin
