// SPDX-License-Identifier: GPL-3.0-or-later
// The two calculators through their windows, and the thermocouple tables read
// back from their PDF files.  Reference values are those of the published
// tables (IEC 60584-1 / NIST ITS-90 for K, GOST 6651-2009 for Pt100).
#include "Calculators.h"
#include "EmfTables.h"

#include "TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

namespace korlin::calc {
namespace {

double number(const QLineEdit* e)
{
    // Reads the field with the same parser the windows use, so comma and point input are both
    // accepted.
    const auto v = parseNumber(e->text());
    EXPECT_TRUE(v.has_value()) << e->text().toStdString();
    // An unparsable field has already failed the EXPECT_TRUE above; returning 1e300 also makes the
    // EXPECT_NEAR that follows fail, instead of passing on a default value.
    return v.value_or(1e300);
}

// Gives the index of the first item whose text starts with the prefix, or −1 when no item does;
// the tests choose sensors by the start of their caption and then assert the selection.
int indexOf(QComboBox* c, const QString& startsWith)
{
    for (int i = 0; i < c->count(); ++i)
        if (c->itemText(i).startsWith(startsWith))
            return i;
    return -1;
}

TEST(CalcNumbers, CommaOrPointInMinusSignOut)
{
    // Surrounding spaces are trimmed and a comma is read as the decimal point, so " 4,096 " gives
    // 4.096.
    EXPECT_EQ(parseNumber(QStringLiteral(" 4,096 ")), 4.096);
    EXPECT_EQ(parseNumber(QStringLiteral("-2.5")), -2.5);
    EXPECT_EQ(parseNumber(QString(QChar(0x2212)) + QStringLiteral("1")), -1.0);
    // A second separator makes the text no number at all, and empty text is no number either.
    EXPECT_FALSE(parseNumber(QStringLiteral("4,0,9")));
    EXPECT_FALSE(parseNumber(QStringLiteral("")));
    // Trailing zeros are dropped, so 100.0 at two decimals prints as "100".
    EXPECT_EQ(formatNumber(100.0, 2), QStringLiteral("100"));
    // Output uses a comma and the U+2212 minus sign.
    EXPECT_EQ(formatNumber(-6.4581, 3), QString(QChar(0x2212)) + QStringLiteral("6,458"));
    // −0.0001 rounds to zero at 3 decimals and is printed without a sign.
    EXPECT_EQ(formatNumber(-0.0001, 3), QStringLiteral("0"));
}

TEST(CalcThermocouple, ConvertsBothWaysWithTheColdJunction)
{
    ThermocoupleCalculator w;
    w.type->setCurrentIndex(indexOf(w.type, QStringLiteral("Хромель Алюмель")));
    // The prefix search must land on type K; otherwise every value checked below would belong to
    // another table.
    ASSERT_EQ(w.selected(), thermo::Thermocouple::K);
    // The range label names 1372, the upper limit of type K.
    EXPECT_NE(w.range->text().indexOf(QStringLiteral("1372")), -1) << w.range->text().toStdString();

    w.emf->setText(QStringLiteral("4,096")); // K at 100 °C
    w.toTemperature->click();
    // A good conversion writes the result and leaves the message label empty.
    EXPECT_NEAR(number(w.temperature), 100.0, 0.02);
    EXPECT_TRUE(w.message->text().isEmpty());

    // 25 °C at the terminals' junction: the instrument sees E(100) − E(25) = 4.096 − 1.000.
    w.coldJunction->setText(QStringLiteral("25"));
    w.temperature->setText(QStringLiteral("100"));
    w.toEmf->click();
    EXPECT_NEAR(number(w.emf), 3.096, 0.001);
    w.emf->setText(QStringLiteral("3.096"));
    // Clearing the temperature first proves that the value checked next comes from this conversion
    // and not from the earlier entry.
    w.temperature->clear();
    w.toTemperature->click();
    // The wider tolerance of 0.03 covers the rounding of 3.096 to three decimals, going back
    // through the cold-junction correction.
    EXPECT_NEAR(number(w.temperature), 100.0, 0.03);

    // Outside the range: told, nothing shown as a result.
    w.coldJunction->setText(QStringLiteral("0"));
    w.temperature->setText(QStringLiteral("1500"));
    // The emf field is cleared before the click, so its staying empty proves that no result was
    // written for 1500 °C, which is above the type K limit.
    w.emf->clear();
    w.toEmf->click();
    EXPECT_TRUE(w.emf->text().isEmpty());
    EXPECT_NE(w.message->text().indexOf(QStringLiteral("вне диапазона")), -1) << w.message->text().toStdString();
    // Text the parser rejects gives a prompt for a temperature rather than a range message.
    w.temperature->setText(QStringLiteral("сто"));
    w.toEmf->click();
    EXPECT_NE(w.message->text().indexOf(QStringLiteral("Введите температуру")), -1);
}

TEST(CalcResistance, ConvertsResistanceThermometersAndSignals)
{
    ResistanceCalculator w;
    w.sensor->setCurrentIndex(indexOf(w.sensor, QStringLiteral("Pt100")));
    w.temperature->setText(QStringLiteral("100"));
    w.toOhms->click();
    EXPECT_NEAR(number(w.ohms), 138.506, 0.005); // GOST 6651-2009 table: 138,51 Ω
    w.ohms->setText(QStringLiteral("18,52"));     // −200 °C
    w.toTemperature->click();
    // 18,52 Ω uses the comma form and converts back to the bottom of the Pt100 table.
    EXPECT_NEAR(number(w.temperature), -200.0, 0.02);
    w.ohms->setText(QStringLiteral("1000"));
    w.toTemperature->click();
    // 1000 Ω lies beyond the Pt100 table, so the reverse conversion reports the range instead.
    EXPECT_NE(w.message->text().indexOf(QStringLiteral("вне диапазона")), -1) << w.message->text().toStdString();

    // 4–20 mA over 0..250: 12 mA is half-way; 0–5 mA over 100..−100 (a reversed scale).
    w.scaleLow->setText(QStringLiteral("0"));
    w.scaleHigh->setText(QStringLiteral("250"));
    w.current->setText(QStringLiteral("12"));
    w.toValue->click();
    // Trace: (12 − 4) / (20 − 4) = 0.5 of the span, and 0 + 0.5 × 250 = 125.
    EXPECT_NEAR(number(w.value), 125.0, 1e-9);
    // Index 1 is the 0–5 mA signal named in the comment above.
    w.signal->setCurrentIndex(1);
    w.scaleLow->setText(QStringLiteral("100"));
    w.scaleHigh->setText(QStringLiteral("-100"));
    w.value->setText(QStringLiteral("50"));
    w.toCurrent->click();
    // Trace: 50 lies (50 − 100) / (−100 − 100) = 0.25 along the reversed scale, and 0.25 × 5 mA =
    // 1.25 mA.
    EXPECT_NEAR(number(w.current), 1.25, 1e-9);
    w.current->setText(QStringLiteral("30"));
    w.toValue->click();
    // 30 mA is outside the 0–5 mA signal, so a message is shown.
    EXPECT_FALSE(w.message->text().isEmpty());
}

// The rows of a table as pdftotext reads them: label and numbers.
std::vector<std::vector<std::string>> pdfRows(const std::filesystem::path& pdf)
{
    // -layout keeps each table row on one text line, and "-" sends the text to standard output,
    // where popen reads it.
    const std::string cmd = "pdftotext -layout '" + pdf.string() + "' -";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    std::string text;
    // If pdftotext cannot be started, the text stays empty and no rows are returned; the callers'
    // row-count assertions then fail.
    if (p) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        ::pclose(p);
    }
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    // "−" is three bytes: (?:−)? keeps the ? on the whole sign.
    const std::regex row(R"(^\s*((?:−)?\d+)((\s+(?:−)?\d+,\d{3})+)\s*$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row))
            continue;
        // The first cell is the label and the rest are the values split on whitespace, so a short
        // last row keeps only the values printed on it.
        std::vector<std::string> cells{m[1]};
        std::istringstream nums(m[2].str());
        for (std::string v; nums >> v;)
            cells.push_back(v);
        rows.push_back(cells);
    }
    return rows;
}

TEST(CalcTables, TheTypeKTableHasEveryRowWithThePublishedValues)
{
    // The test is skipped rather than failed when the shell cannot find pdftotext.
    if (std::system("command -v pdftotext > /dev/null") != 0)
        GTEST_SKIP() << "pdftotext (poppler-utils) is needed to read the table back";
    korlin::testing::TempDir dir;
    const auto pdf = dir.path / tableFileName(thermo::Thermocouple::K);
    QString error;
    ASSERT_TRUE(writeEmfTablePdf(thermo::Thermocouple::K, QString::fromStdString(pdf.string()), &error))
        << error.toStdString();
    EXPECT_EQ(pdf.filename(), "emfk_c.pdf");
    const auto rows = pdfRows(pdf);
    // −270 .. 0 below zero (28 rows), 0 .. 1370 above (138 rows).
    ASSERT_EQ(rows.size(), 28u + 138u);
    const std::string minus = "\u2212";
    // The first negative row holds a single value, for −270 °C, the lowest degree of the type K
    // range.
    EXPECT_EQ(rows.front(), (std::vector<std::string>{minus + "270", minus + "6,458"}));
    // The negative part ends with the row labelled 0, which covers 0 down to −9 °C.
    EXPECT_EQ(rows[27][0], "0"); // the row 0 .. −9
    // Index 2 is that row's second value, the one for −1 °C.
    EXPECT_EQ(rows[27][2], minus + "0,039");
    // The first positive row has 11 values, for 0 to 10 °C.
    EXPECT_EQ(rows[28], (std::vector<std::string>{"0", "0,000", "0,039", "0,079", "0,119", "0,158", "0,198", "0,238",
                                                  "0,277", "0,317", "0,357"}));
    // The last row stops at 1372 °C: three values, for 1370, 1371 and 1372.
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"1370", "54,819", "54,852", "54,886"}));
}

TEST(CalcTables, EveryTableOfTheMenuIsWritten)
{
    korlin::testing::TempDir dir;
    for (const auto t : kTableTypes) {
        const auto pdf = dir.path / tableFileName(t);
        ASSERT_TRUE(writeEmfTablePdf(t, QString::fromStdString(pdf.string()))) << pdf;
        // A written file of 4000 bytes or less counts as a failure.
        EXPECT_GT(std::filesystem::file_size(pdf), 4000u) << pdf;
        const EmfTable table = emfTable(t);
        const thermo::Range r = thermo::temperatureRange(t);
        // Every degree of the range is in exactly one cell of the positive part or the negative one.
        size_t cells = 0;
        // Cells past the ends of the range are empty optionals and are not counted.
        for (const auto& part : {table.negative, table.positive})
            for (const EmfRow& row : part)
                for (const auto& v : row.mV)
                    cells += v.has_value();
        // 0 °C is in both parts when there is a negative one.
        const long expected = long(std::floor(r.max)) - long(std::ceil(r.min)) + 1 + (r.min < 0 ? 1 : 0);
        EXPECT_EQ(long(cells), expected)
            << thermo::letter(t);
    }
    EXPECT_EQ(tableCaption(thermo::Thermocouple::N), QStringLiteral("Никросил Нисил (Type N)"));
}

} // namespace
} // namespace korlin::calc

int main(int argc, char** argv)
{
    // The platform is set only when the caller has not chosen one, and before QApplication is
    // built, which reads the variable at start-up.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // listing the tests needs no display either
    // The application object must exist before any widget in the tests is made; it also takes Qt's
    // own options out of argc and argv before gtest parses them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
