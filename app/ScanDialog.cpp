// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScanDialog.h"

#include "GuiPump.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace korlin {

namespace {
// Any protocol other than MODBUS is labelled as the native one.
QString protocolText(ScanProtocol p) { return p == ScanProtocol::Modbus ? QStringLiteral("MODBUS") : QStringLiteral("основной"); }
} // namespace

// The scan is not run here; run_ is kept and called by each scan(), first when the dialog is
// shown.
ScanDialog::ScanDialog(Run run, QWidget* parent) : QDialog(parent), run_(std::move(run))
{
    setObjectName(QStringLiteral("ScanDialog"));
    setWindowTitle(QStringLiteral("Поиск всех МИП на линии"));
    resize(560, 380);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("ScanStatus"));
    status_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ScanProgress"));
    bar_->setRange(0, kScanQueries);
    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName(QStringLiteral("ScanTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Протокол"), QStringLiteral("Адрес"), QStringLiteral("Состояние")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    again_ = new QPushButton(QStringLiteral("Повторить"), this);
    again_->setObjectName(QStringLiteral("ScanAgain"));
    stop_ = new QPushButton(QStringLiteral("Отмена"), this);
    stop_->setObjectName(QStringLiteral("ScanCancel"));
    choose_ = new QPushButton(QStringLiteral("Работать с выбранным"), this);
    choose_->setObjectName(QStringLiteral("ScanChoose"));
    choose_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(again_);
    buttons->addStretch(1);
    buttons->addWidget(choose_);
    buttons->addWidget(stop_);
    auto* column = new QVBoxLayout(this);
    column->addWidget(status_);
    column->addWidget(bar_);
    column->addWidget(table_, 1);
    column->addLayout(buttons);

    connect(again_, &QPushButton::clicked, this, &ScanDialog::scan);
    connect(stop_, &QPushButton::clicked, this, &ScanDialog::reject);
    connect(choose_, &QPushButton::clicked, this, &QDialog::accept);
    // "Работать с выбранным" is enabled only when no scan is running and a row is selected.
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            [this] { choose_->setEnabled(!scanning_ && !table_->selectedItems().isEmpty()); });
    // A double-click accepts only once the scan has finished.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] {
        if (!scanning_)
            accept();
    });
}

// Only the first show starts a scan, through a zero-delay timer, so the dialog is painted before
// run_ blocks. Later shows do not scan again.
void ScanDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!started_) {
        started_ = true;
        QTimer::singleShot(0, this, &ScanDialog::scan);
    }
}

// While scanning, Cancel, Escape or closing only raises the flag. The dialog stays open until run_
// returns, and after that a reject closes it.
void ScanDialog::reject()
{
    if (scanning_) {
        cancelled_ = true; // the scan stops before its next query
        return;
    }
    QDialog::reject();
}

void ScanDialog::scan()
{
    // processEvents in the progress callback can deliver events mid-scan, and this guard keeps a
    // nested call from starting a second run.
    if (scanning_)
        return;
    scanning_ = true;
    cancelled_ = false;
    table_->setRowCount(0);
    again_->setEnabled(false);
    choose_->setEnabled(false);
    stop_->setText(QStringLiteral("Остановить"));
    bar_->setValue(0);
    // The result is cleared together with the table, so row i keeps matching result_.found[i].
    result_ = {};
    // run_ fills result_ and calls this callback between queries; returning false stops the scan.
    run_(result_, [this](int address, ScanProtocol protocol, size_t found) {
        // Native addresses fill the bar from 0 to 31 and MODBUS addresses from 32 upward, with
        // addresses counted from 1. For example, MODBUS address 5 gives 32 + 5 - 1 = 36.
        bar_->setValue((protocol == ScanProtocol::Modbus ? 32 : 0) + address - 1);
        status_->setText(QStringLiteral("Опрос адреса %1 (%2 протокол)... Найдено МИП: %3.")
                             .arg(address)
                             .arg(protocolText(protocol))
                             .arg(found));
        // Each unit listed as soon as it has answered.
        listNewFinds();
        // Between two queries nothing waits on the line: the dialog (modal,
        // so no other window) takes its clicks here, the cancel among them
        // (first those that came during the query).
        InputGuard::instance().release();
        QCoreApplication::processEvents();
        return !cancelled_;
    });
    scanning_ = false;
    // A cancelled scan leaves the bar where it stopped; a finished one fills it.
    bar_->setValue(result_.cancelled ? bar_->value() : kScanQueries);
    listNewFinds();
    QString text = result_.found.empty() ? QStringLiteral("МИП на линии не найдены.")
                                         : QStringLiteral("Найдено МИП: %1. Выберите МИП, с которым работать.")
                                               .arg(result_.found.size());
    if (result_.cancelled)
        text = QStringLiteral("Поиск остановлен. ") + text;
    // When the port closed, its note is placed in front of any "stopped" note.
    if (result_.portClosed)
        text = QStringLiteral("Порт закрыт: поиск прерван. ") + text;
    status_->setText(text);
    again_->setEnabled(true);
    stop_->setText(QStringLiteral("Закрыть"));
    // Selecting the first row, now that scanning_ is false, enables the choose button through the
    // selection handler.
    if (table_->rowCount() > 0)
        table_->selectRow(0);
}

// Adds rows only for finds beyond the current row count, so calling it during the scan and again
// after it never duplicates a row.
void ScanDialog::listNewFinds()
{
    for (size_t i = size_t(table_->rowCount()); i < result_.found.size(); ++i) {
        const ScanFind& f = result_.found[i];
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, 0, new QTableWidgetItem(protocolText(f.protocol)));
        table_->setItem(row, 1, new QTableWidgetItem(QString::number(f.address)));
        // The state text beside its status number.
        table_->setItem(row, 2, new QTableWidgetItem(QString::number(f.status) + QStringLiteral("  ") +
                                                      QString::fromStdString(f.text)));
    }
}

// Returns the find of the first selected row, or nothing when no row is selected or the row is
// past the finds.
std::optional<ScanFind> ScanDialog::chosen() const
{
    const auto rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty() || size_t(rows.first().row()) >= result_.found.size())
        return std::nullopt;
    return result_.found[size_t(rows.first().row())];
}

} // namespace korlin
