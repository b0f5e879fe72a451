// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Поиск всех МИП на линии...": asks every bus address on the open port,
// natively and over MODBUS (about 11 s, with a progress bar and a cancel
// button), lists each МИП that answered with its protocol and state, and
// lets the user choose the one the program works with.
#include "LineScan.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace korlin {

class ScanDialog : public QDialog {
    Q_OBJECT
public:
    // Scans into the result it is given (which the list shows as it fills).
    using Run = std::function<void(ScanResult&, const ScanProgress&)>;
    // The scan starts when the dialog is shown.
    explicit ScanDialog(Run run, QWidget* parent = nullptr);

    // Runs the scan now (also "Повторить").
    void scan();
    bool scanning() const { return scanning_; }
    void cancel() { cancelled_ = true; }
    const ScanResult& result() const { return result_; }
    // The МИП of the selected row, once accepted.
    std::optional<ScanFind> chosen() const;
    // The rows for what was found and is not listed yet.
    void listNewFinds();

    QTableWidget* table() const { return table_; }
    QProgressBar* progress() const { return bar_; }
    QLabel* status() const { return status_; }

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    Run run_;
    ScanResult result_;
    bool scanning_ = false;
    bool cancelled_ = false;
    bool started_ = false;
    QTableWidget* table_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* again_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* choose_ = nullptr;
};

} // namespace korlin
