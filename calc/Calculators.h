// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engineer's two calculators, as windows of their own programs
// (korlin-pyrlen and korlin-ohmvit, started from Help -> "Утилиты."):
//  * ThermocoupleCalculator, "Калькулятор термодатчиков 1.": thermo-EMF <->
//    temperature for every thermocouple type, with the temperature of the
//    cold junction;
//  * ResistanceCalculator, "Калькулятор 2.": resistance <-> temperature of
//    the resistance thermometers, and a 4–20 mA / 0–5 mA signal <-> a value
//    in a range the user gives.
// Numbers are read with a decimal comma or point and shown with the comma.
#include "Thermo.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korlin::calc {

// "1,5", "1.5", " -2 " -> the number; nothing for anything else.
std::optional<double> parseNumber(const QString& text);
// Up to `decimals` decimals, trailing zeros dropped, decimal comma, minus sign "−".
QString formatNumber(double v, int decimals);

class ThermocoupleCalculator : public QWidget {
    Q_OBJECT
public:
    explicit ThermocoupleCalculator(QWidget* parent = nullptr);

    QComboBox* type = nullptr;
    QLineEdit* emf = nullptr;         // мВ
    QLineEdit* temperature = nullptr; // °C
    QLineEdit* coldJunction = nullptr; // °C
    QPushButton* toTemperature = nullptr;
    QPushButton* toEmf = nullptr;
    QLabel* range = nullptr;
    QLabel* message = nullptr;

    void convertToTemperature();
    void convertToEmf();
    thermo::Thermocouple selected() const;

private:
    void showRange();
    void fail(const QString& text);
};

class ResistanceCalculator : public QWidget {
    Q_OBJECT
public:
    explicit ResistanceCalculator(QWidget* parent = nullptr);

    QComboBox* sensor = nullptr;
    QLineEdit* ohms = nullptr;
    QLineEdit* temperature = nullptr;
    QPushButton* toTemperature = nullptr;
    QPushButton* toOhms = nullptr;
    QLabel* sensorRange = nullptr;

    QComboBox* signal = nullptr;
    QLineEdit* scaleLow = nullptr;
    QLineEdit* scaleHigh = nullptr;
    QLineEdit* current = nullptr;  // мА
    QLineEdit* value = nullptr;
    QPushButton* toValue = nullptr;
    QPushButton* toCurrent = nullptr;

    QLabel* message = nullptr;

    void convertToTemperature();
    void convertToOhms();
    void convertToValue();
    void convertToCurrent();
    thermo::Rtd selected() const;

private:
    void showRange();
    void fail(const QString& text);
    std::vector<thermo::Rtd> rtds_;
};

} // namespace korlin::calc
