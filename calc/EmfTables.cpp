// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmfTables.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace korlin::calc {

using thermo::Thermocouple;

// Example: for K the letter "K" gives "emf" + 'k' + "_c.pdf" = "emfk_c.pdf". Only the first
// character of letter() is used; the cast to unsigned char keeps std::tolower defined for bytes
// above 127.
std::string tableFileName(Thermocouple t)
{
    std::string name = "emf";
    name += char(std::tolower(static_cast<unsigned char>(thermo::letter(t)[0])));
    return name + "_c.pdf";
}

QString tableCaption(Thermocouple t)
{
    // The captions of the Help menu's items, letter for letter.
    switch (t) {
    case Thermocouple::B: return QStringLiteral("Платина30%Родий Платина60%Родий (Type B)");
    case Thermocouple::C: return QStringLiteral("Вольфрам5%Рений Вольфрам26%Рений (Type C)");
    case Thermocouple::E: return QStringLiteral("Хромель Константан (Type E)");
    case Thermocouple::J: return QStringLiteral("Железо Константан (Type J)");
    case Thermocouple::K: return QStringLiteral("Хромель Алюмель (Type K)");
    case Thermocouple::N: return QStringLiteral("Никросил Нисил (Type N)");
    case Thermocouple::R: return QStringLiteral("Платина13%Родий Платина (Type R)");
    case Thermocouple::S: return QStringLiteral("Платина10%Родий Платина (Type S)");
    case Thermocouple::T: return QStringLiteral("Медь Константан (Type T)");
    case Thermocouple::L: return QStringLiteral("Хромель Копель (Type L)");
    }
    // Reached only by a value matching no enumerator, which gets an empty caption.
    return {};
}

namespace {

QString source(Thermocouple t)
{
    // Types C and L cite their own standards; every other type shares the default line.
    switch (t) {
    case Thermocouple::C: return QStringLiteral("ASTM E988");
    case Thermocouple::L: return QStringLiteral("ГОСТ Р 8.585-2001");
    default: return QStringLiteral("МЭК 60584-1 (ГОСТ Р 8.585-2001), МТШ-90");
    }
}

// The EMF at a whole degree with the reference junction at 0 °C, or nothing when the degree is
// outside the type's range or emfAt fails. The 1e-9 slack keeps a bound stored as a double inside
// its own whole degree.
std::optional<double> at(Thermocouple t, int celsius)
{
    const thermo::Range r = thermo::temperatureRange(t);
    if (celsius < r.min - 1e-9 || celsius > r.max + 1e-9)
        return std::nullopt;
    const thermo::Conversion c = thermo::emfAt(t, celsius);
    return c.ok ? std::optional<double>(c.value) : std::nullopt;
}

// Always three decimals so the columns line up; unlike formatNumber, zeros are not stripped.
// Values under 0.0005 in size become 0, since they would print as "-0.000".
QString cell(const std::optional<double>& v)
{
    if (!v)
        return {};
    double x = *v;
    if (std::fabs(x) < 0.0005)
        x = 0; // no "−0,000"
    QString s = QString::number(x, 'f', 3);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    if (s.startsWith(QLatin1Char('-')))
        s[0] = QChar(0x2212);
    return s;
}

QString rowLabel(const EmfRow& row)
{
    // The row "0" of the negative part and the row "0" of the positive part are both labelled "0";
    // negative starts get U+2212.
    if (row.start == 0)
        return QStringLiteral("0");
    QString s = QString::number(row.start);
    if (s.startsWith(QLatin1Char('-')))
        s[0] = QChar(0x2212);
    return s;
}

} // namespace

EmfTable emfTable(Thermocouple t)
{
    EmfTable table;
    const thermo::Range r = thermo::temperatureRange(t);
    // lo and hi are the whole degrees inside the range: the ceiling of the minimum and the floor
    // of the maximum, each with 1e-9 slack.
    const int lo = int(std::ceil(r.min - 1e-9)), hi = int(std::floor(r.max + 1e-9));
    if (lo < 0) {
        // Rows from the lowest down to "0" (0..−9).
        const int first = -((-lo + 9) / 10) * 10;
        for (int start = first; start <= 0; start += 10) {
            EmfRow row{start, true, {}};
            for (int j = 0; j < 10; ++j)
                row.mV[size_t(j)] = at(t, start - j);
            table.negative.push_back(row);
        }
    }
    // Rows run from 0 while start ≤ hi, so hi = 1372 ends with row 1370, whose columns 1373..1379
    // are empty. 0 °C appears in both parts when lo < 0.
    for (int start = 0; start <= hi; start += 10) {
        EmfRow row{start, false, {}};
        for (int j = 0; j < 10; ++j)
            row.mV[size_t(j)] = start + j >= lo ? at(t, start + j) : std::nullopt;
        table.positive.push_back(row);
    }
    return table;
}

bool writeEmfTablePdf(Thermocouple t, const QString& path, QString* error)
{
    QPdfWriter pdf(path);
    pdf.setTitle(QStringLiteral("Градуировочная таблица термопары ") + tableCaption(t));
    pdf.setCreator(QStringLiteral("Korlin"));
    // A4 portrait at 300 dpi with margins in millimetres; everything below is drawn in device
    // pixels.
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 12, 12),
                                  QPageLayout::Millimeter));
    QPainter p;
    // A painter that cannot begin means the file could not be opened; the error text is written
    // only when a pointer was given.
    if (!p.begin(&pdf)) {
        if (error)
            *error = QStringLiteral("не удалось создать файл ") + path;
        return false;
    }
    const QRectF page = pdf.pageLayout().paintRectPixels(pdf.resolution());
    // Pixels per millimetre, 300 / 25.4 ≈ 11.8, used to size rows, columns and gaps.
    const double mm = pdf.resolution() / 25.4;
    QFont titleFont(QStringLiteral("Liberation Sans"));
    titleFont.setPointSizeF(12);
    titleFont.setBold(true);
    QFont textFont(QStringLiteral("Liberation Sans"));
    textFont.setPointSizeF(8.5);
    QFont boldFont = textFont;
    boldFont.setBold(true);

    const EmfTable table = emfTable(t);
    const double rowH = 4.6 * mm;
    const double labelW = 16 * mm;
    // The width left after the 16 mm label column is split into ten equal digit columns.
    const double colW = (page.width() - labelW) / 10.0;
    int pageNo = 0;
    double y = 0;

    // Starts a page: bumps the page number, resets y, draws the title and "Стр. N" on one line,
    // then the two note lines. It does not call newPage itself, so its first call draws on the
    // page the writer opened.
    auto heading = [&] {
        ++pageNo;
        y = 0;
        p.setFont(titleFont);
        p.drawText(QRectF(0, y, page.width(), 7 * mm), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Термопара ") + tableCaption(t));
        p.setFont(textFont);
        p.drawText(QRectF(0, y, page.width(), 7 * mm), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Стр. %1").arg(pageNo));
        y += 7.5 * mm;
        p.drawText(QRectF(0, y, page.width(), 5 * mm), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Термо-ЭДС, мВ, при температуре свободных концов 0 °C; "
                                  "температура рабочего спая, °C: строка плюс столбец."));
        y += 4.5 * mm;
        p.drawText(QRectF(0, y, page.width(), 5 * mm), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Номинальная статическая характеристика: ") + source(t) + QStringLiteral("."));
        y += 7 * mm;
    };
    // A grey band with "°C" and the column digits; in the negative part digits 1..9 get a minus
    // sign and 0 does not.
    auto header = [&](bool negative) {
        p.setFont(boldFont);
        p.fillRect(QRectF(0, y, page.width(), rowH), QColor(225, 225, 225));
        p.drawText(QRectF(0, y, labelW - 1.5 * mm, rowH), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("°C"));
        for (int j = 0; j < 10; ++j) {
            QString h = QString::number(j);
            if (negative && j > 0)
                h = QChar(0x2212) + h;
            p.drawText(QRectF(labelW + j * colW, y, colW - 1.5 * mm, rowH), Qt::AlignRight | Qt::AlignVCenter, h);
        }
        y += rowH;
        p.setFont(textFont);
    };
    auto section = [&](const std::vector<EmfRow>& rows, bool negative) {
        if (rows.empty())
            return;
        // A section that cannot fit its header plus two rows starts on a new page.
        if (y + 3 * rowH > page.height()) {
            pdf.newPage();
            heading();
        }
        header(negative);
        for (size_t i = 0; i < rows.size(); ++i) {
            // A row that would pass the page bottom moves to a new page, which repeats the title
            // and the column header.
            if (y + rowH > page.height()) {
                pdf.newPage();
                heading();
                header(negative);
            }
            // Odd rows are shaded light grey.
            if (i % 2 == 1)
                p.fillRect(QRectF(0, y, page.width(), rowH), QColor(245, 245, 245));
            p.setFont(boldFont);
            p.drawText(QRectF(0, y, labelW - 1.5 * mm, rowH), Qt::AlignRight | Qt::AlignVCenter, rowLabel(rows[i]));
            p.setFont(textFont);
            for (int j = 0; j < 10; ++j)
                p.drawText(QRectF(labelW + j * colW, y, colW - 1.5 * mm, rowH), Qt::AlignRight | Qt::AlignVCenter,
                           cell(rows[i].mV[size_t(j)]));
            y += rowH;
        }
        y += 3 * mm;
    };
    // The negative part is drawn before the positive part, with a 3 mm gap after each.
    heading();
    section(table.negative, true);
    section(table.positive, false);
    // p.end() finishes the file; its failure is reported as a write error.
    if (!p.end()) {
        if (error)
            *error = QStringLiteral("не удалось записать файл ") + path;
        return false;
    }
    return true;
}

} // namespace korlin::calc
