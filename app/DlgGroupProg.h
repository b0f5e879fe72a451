// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog "Уставки, опции, групповое программирование." with its three
// tabs.  Each command that opens it makes a new one and hides the tabs it
// does not use; it does not block the main window.
#include "Services.h"
#include "Settings.h"
#include "Setpoints.h"

#include <QDialog>

#include <array>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace korlin {

class UpDown;

// What the dialog acts on in the main window: for the setpoints tab its
// setpoint state, limit edits and channel windows' frames; for group
// programming the program write from a template file.
class DlgGroupProgHost {
public:
    virtual ~DlgGroupProgHost() = default;
    virtual SetpointState& setpoints() = 0;
    virtual void showAppliedLimits(const QString& min, const QString& max) = 0;
    virtual void refreshSetpointFrames() = 0;
    virtual void programFromTemplate(const std::string& file) = 0;
};

class TDlgGroupProg : public QDialog {
    Q_OBJECT
public:
    TDlgGroupProg(AppSettings& settings, Services& services, QWidget* parent, DlgGroupProgHost* host = nullptr);

    static constexpr int kClientWidth = 791;
    static constexpr int kClientHeight = 304;
    enum Tab { TabGroupProg = 0, TabUstawki = 1, TabOptions = 2 };

    // The options command: fill the tabs from the fields (and from the
    // settings file where it exists) and show the dialog.
    void openOptions(bool editorOnly, const ProfileFile* ini);
    // Group programming: the first tab alone, shown without blocking.
    void openGroupProgramming();
    // The template of the chosen converter and sensor type (OKBtnClick's steps 1 and 2).
    std::string chosenTemplate() const;

    QTabWidget* Option = nullptr;
    QRadioButton* RadioButtonGroupProg1 = nullptr;
    QRadioButton* RadioButtonGroupProg2 = nullptr;
    QRadioButton* RadioButtonGroupProg1_2 = nullptr;
    std::array<QRadioButton*, 11> SensorButtons{}; // "Тип датчика.", in the dialog's order
    QWidget* TabSheet1 = nullptr;
    QWidget* Ustawki = nullptr;
    QWidget* TabSheetOptions = nullptr;
    // "Уставки."
    QLineEdit* EditMinUstawka = nullptr;
    QLineEdit* EditMaxUstawka = nullptr;
    QLineEdit* UstawkaKanOtEdit = nullptr;
    QLineEdit* UstawkaKanDoEdit = nullptr;
    UpDown* UstawkaKanOt = nullptr;
    UpDown* UstawkaKanDo = nullptr;
    // "Опции."
    QCheckBox* CheckBoxAgent = nullptr;
    QRadioButton* RadioButtonZagNo = nullptr;
    QRadioButton* RadioButtonZagRab = nullptr;
    QRadioButton* RadioButtonZagSlu = nullptr;
    QPushButton* ButtonOptionOk = nullptr;
    QPushButton* ButtonOptionCancel = nullptr;
    QPushButton* ButtonOptionHelpl = nullptr;

public slots:
    void OKBtnClick();
    void CancelBtnClick() { close(); }
    void HelpBtnClick();
    void UstawkiButtonClick();
    void ClearUstawkiClick();
    void ButtonOptionOkClick();
    void ButtonOptionCancelClick();
    void ButtonOptionHelplClick();

protected:
    // DigitKeyPress of the four edits of the setpoints tab.
    bool eventFilter(QObject* o, QEvent* e) override;
    // Esc on the setpoints and options tabs beeps and closes nothing: the
    // values typed there stay.
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildGroupProgTab();
    void buildUstawkiTab();
    void buildOptionsTab();

    AppSettings& settings_;
    Services& services_;
    DlgGroupProgHost* host_ = nullptr;
};

} // namespace korlin
