#pragma once
// "Порты COM1 и COM2...": the serial devices present (stable by-id names
// first), who may open each, and the choice of the devices COM1 and COM2
// stand for, saved beside S9327.ini.  Ports are opened at start, so the
// choice applies from the next start; KORLIN_COM1/KORLIN_COM2, when set,
// still win.
#include "PortChoice.h"
#include "SerialDevices.h"

#include <QDialog>

#include <filesystem>

class QComboBox;
class QLabel;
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
    QLabel* message() const { return message_; }

private:
    void fillCombo(QComboBox* box, const std::string& saved);
    void showSources();

    std::filesystem::path dir_;
    SerialRoots roots_;
    std::vector<SerialDevice> devices_;
    QTableWidget* table_ = nullptr;
    QComboBox* com1_ = nullptr;
    QComboBox* com2_ = nullptr;
    QLabel* now_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace korlin
