// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Порты COM1 и COM2...": the serial devices present (stable by-id names
// first), who may open each, and the choice of the lines COM1 and COM2 stand
// for (a device, or a serial device server's tcp:// or rfc2217:// address),
// with each line's latency and echo, saved beside S9327.ini.  Ports are
// opened at start, so the choice applies from the next start;
// KORLIN_COM1/KORLIN_COM2, when set, still win.
#include "PortChoice.h"
#include "SerialDevices.h"

#include <QDialog>

#include <filesystem>

class QComboBox;
class QLabel;
class QSpinBox;
class QTableWidget;

namespace korlin {

class PortsDialog : public QDialog {
    Q_OBJECT
public:
    PortsDialog(std::filesystem::path windowsDir, QWidget* parent = nullptr, SerialRoots roots = {});

    void refresh();
    // Saves what the two boxes say; false (and the reason shown) when nothing was saved.
    bool save();

    QTableWidget* table() const { return table_; }
    QComboBox* com(int n) const { return n == 1 ? com1_ : com2_; }
    // The line's latency (the lowest value, "авто", leaves it to the line) and echo (авто, вкл., выкл.).
    QSpinBox* latency(int n) const { return latency_[n == 1 ? 0 : 1]; }
    QComboBox* echo(int n) const { return echo_[n == 1 ? 0 : 1]; }
    QLabel* message() const { return message_; }

private:
    void fillCombo(QComboBox* box, const std::string& saved);
    QLayout* lineRow(int n, QComboBox* box);
    void showSources();

    std::filesystem::path dir_;
    SerialRoots roots_;
    std::vector<SerialDevice> devices_;
    QTableWidget* table_ = nullptr;
    QComboBox* com1_ = nullptr;
    QComboBox* com2_ = nullptr;
    QSpinBox* latency_[2] = {};
    QComboBox* echo_[2] = {};
    QLabel* now_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace korlin
