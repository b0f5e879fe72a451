// SPDX-License-Identifier: GPL-3.0-or-later
#include "Calculators.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace korlin::calc {

std::optional<double> parseNumber(const QString& text)
{
    QString t = text.trimmed();
    // A result copied back from another field therefore parses again.
    t.replace(QChar(0x2212), QLatin1Char('-')); // the minus sign we print
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    // Text that is only spaces counts as empty and gives nothing.
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Example: −1.5 with 2 decimals prints "-1.50", loses its trailing zero to "-1.5", then becomes
// "−1,5". 100 with 0 decimals prints "100" with no point, so its zeros are kept.
QString formatNumber(double v, int decimals)
{
    // Anything that would round to zero at this precision is forced to 0 first. For example,
    // −0.0004 at 3 decimals is below 0.0005; otherwise 'f' formatting gives "-0.000" and the
    // stripping below leaves "−0".
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0; // no "−0"
    QString s = QString::number(v, 'f', decimals);
    // Zeros are stripped only after a decimal point, so integers keep theirs. A point left bare,
    // as in "2." from "2.00", is removed too.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    // The ASCII minus becomes U+2212, which parseNumber maps back, so printed results can be typed
    // in again.
    if (s.startsWith(QLatin1Char('-')))
        s[0] = QChar(0x2212);
    return s;
}

namespace {

// The explicit length means the view need not be null-terminated.
QString u(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Dark red, word-wrapped label where a calculator's fail() shows its errors; every conversion
// clears it before it starts.
QLabel* messageLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("message"));
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(160, 0, 0));
    l->setPalette(p);
    return l;
}

// An empty line edit carrying the given object name and at least 140 pixels wide; its text is read
// later with parseNumber.
QLineEdit* numberField(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMinimumWidth(140);
    return e;
}

} // namespace

// ---- thermocouples ---------------------------------------------------------------

ThermocoupleCalculator::ThermocoupleCalculator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ThermocoupleCalculator"));
    setWindowTitle(QStringLiteral("Калькулятор термодатчиков 1."));
    auto* grid = new QGridLayout(this);
    type = new QComboBox(this);
    type->setObjectName(QStringLiteral("type"));
    // Items are added in kThermocouples order, so the combo index is an index into that array,
    // which is what selected() relies on.
    for (const thermo::Thermocouple t : thermo::kThermocouples)
        type->addItem(u(thermo::menuName(t)));
    // The index refers to kThermocouples order, so reordering that array changes the default.
    type->setCurrentIndex(4); // K, the most common
    emf = numberField(this, "emf");
    temperature = numberField(this, "temperature");
    coldJunction = numberField(this, "coldJunction");
    // With the cold junction preset to 0, a conversion needs only one number typed.
    coldJunction->setText(QStringLiteral("0"));
    toTemperature = new QPushButton(QStringLiteral("ЭДС → температура"), this);
    toTemperature->setObjectName(QStringLiteral("toTemperature"));
    toEmf = new QPushButton(QStringLiteral("Температура → ЭДС"), this);
    toEmf->setObjectName(QStringLiteral("toEmf"));
    range = new QLabel(this);
    range->setObjectName(QStringLiteral("range"));
    range->setWordWrap(true);
    message = messageLabel(this);

    // row advances with row++ on the last widget placed in each grid row, so a label, its field
    // and its button share one row.
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Термопара:"), this), row, 0);
    grid->addWidget(type, row++, 1, 1, 2);
    grid->addWidget(range, row++, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("ЭДС, мВ:"), this), row, 0);
    grid->addWidget(emf, row, 1);
    grid->addWidget(toTemperature, row++, 2);
    grid->addWidget(new QLabel(QStringLiteral("Температура, °C:"), this), row, 0);
    grid->addWidget(temperature, row, 1);
    grid->addWidget(toEmf, row++, 2);
    grid->addWidget(new QLabel(QStringLiteral("Температура свободных концов, °C:"), this), row, 0);
    grid->addWidget(coldJunction, row++, 1);
    auto* note = new QLabel(QStringLiteral("ЭДС — то, что показывает прибор на выводах термопары при данной "
                                           "температуре свободных концов. Дробная часть — через запятую или точку."),
                            this);
    note->setWordWrap(true);
    grid->addWidget(note, row++, 0, 1, 3);
    grid->addWidget(message, row++, 0, 1, 3);

    // A new type makes any shown error stale and changes the valid range, so both are refreshed.
    connect(type, &QComboBox::currentIndexChanged, this, [this] {
        message->clear();
        showRange();
    });
    connect(toTemperature, &QPushButton::clicked, this, &ThermocoupleCalculator::convertToTemperature);
    connect(toEmf, &QPushButton::clicked, this, &ThermocoupleCalculator::convertToEmf);
    // Pressing Enter in a field runs the conversion that reads that field.
    connect(emf, &QLineEdit::returnPressed, this, &ThermocoupleCalculator::convertToTemperature);
    connect(temperature, &QLineEdit::returnPressed, this, &ThermocoupleCalculator::convertToEmf);
    // setCurrentIndex ran before this connection existed and emitted nothing the lambda could see,
    // so the range for the default type is filled here.
    showRange();
}

thermo::Thermocouple ThermocoupleCalculator::selected() const
{
    // currentIndex() is −1 when nothing is selected; std::max clamps it to 0 so the array is never
    // indexed with −1.
    return thermo::kThermocouples[size_t(std::max(0, type->currentIndex()))];
}

void ThermocoupleCalculator::showRange()
{
    // Temperatures are shown with up to 1 decimal and EMF with up to 3, trailing zeros dropped.
    const thermo::Range t = thermo::temperatureRange(selected());
    const thermo::Range e = thermo::emfRange(selected());
    range->setText(QStringLiteral("Диапазон: от %1 до %2 °C, от %3 до %4 мВ.")
                       .arg(formatNumber(t.min, 1), formatNumber(t.max, 1), formatNumber(e.min, 3),
                            formatNumber(e.max, 3)));
}

// Returns void so a conversion can stop with "return fail(...)".
void ThermocoupleCalculator::fail(const QString& text) { message->setText(text); }

void ThermocoupleCalculator::convertToTemperature()
{
    // Cleared first so a successful run leaves no earlier error on screen.
    message->clear();
    const auto mv = parseNumber(emf->text());
    const auto cj = parseNumber(coldJunction->text());
    // The EMF is checked before the cold junction, so when both are bad only the EMF message
    // appears.
    if (!mv)
        return fail(QStringLiteral("Введите ЭДС в милливольтах, например 4,096."));
    if (!cj)
        return fail(QStringLiteral("Введите температуру свободных концов, например 0 или 22,5."));
    // The measured EMF and the cold-junction temperature go to temperatureAt together. On failure
    // its error text is shown and the temperature field keeps its old content.
    const thermo::Conversion c = thermo::temperatureAt(selected(), *mv, *cj);
    if (!c.ok)
        return fail(u(c.error));
    temperature->setText(formatNumber(c.value, 2));
}

void ThermocoupleCalculator::convertToEmf()
{
    message->clear();
    const auto t = parseNumber(temperature->text());
    const auto cj = parseNumber(coldJunction->text());
    if (!t)
        return fail(QStringLiteral("Введите температуру в градусах Цельсия, например 100."));
    if (!cj)
        return fail(QStringLiteral("Введите температуру свободных концов, например 0 или 22,5."));
    // The terminal EMF is E(t) − E(cj), both taken from emfAt, so the cold-junction correction is
    // a subtraction. A hot or cold temperature that emfAt rejects stops the conversion with that
    // call's own error.
    const thermo::Conversion hot = thermo::emfAt(selected(), *t);
    if (!hot.ok)
        return fail(u(hot.error));
    const thermo::Conversion cold = thermo::emfAt(selected(), *cj);
    if (!cold.ok)
        return fail(u(cold.error));
    // Shown with up to 4 decimals, one more than the range label uses.
    emf->setText(formatNumber(hot.value - cold.value, 4));
}

// ---- resistance thermometers and signals --------------------------------------------

ResistanceCalculator::ResistanceCalculator(QWidget* parent) : QWidget(parent), rtds_(thermo::standardRtds())
{
    setObjectName(QStringLiteral("ResistanceCalculator"));
    setWindowTitle(QStringLiteral("Калькулятор 2."));
    auto* column = new QVBoxLayout(this);

    auto* rtdBox = new QGroupBox(QStringLiteral("Термосопротивление"), this);
    auto* g = new QGridLayout(rtdBox);
    sensor = new QComboBox(rtdBox);
    sensor->setObjectName(QStringLiteral("sensor"));
    // Falls back to index 0 when no entry matches; when several match, the last one wins.
    int pt100 = 0;
    for (size_t i = 0; i < rtds_.size(); ++i) {
        const thermo::Rtd& r = rtds_[i];
        // Example: an entry with W100 1.385 is listed as its name followed by " (W100 = 1,385)".
        sensor->addItem(u(thermo::rtdName(r)) + QStringLiteral(" (W100 = %1)").arg(formatNumber(r.w100, 4)));
        // The default is the platinum sensor with W100 1.385 and R0 100. The 1e-9 tolerance covers
        // a W100 that is not exactly 1.385 as a double.
        if (r.material == thermo::RtdMaterial::Platinum && std::fabs(r.w100 - 1.385) < 1e-9 && r.r0 == 100)
            pt100 = int(i);
    }
    sensor->setCurrentIndex(pt100);
    ohms = numberField(rtdBox, "ohms");
    temperature = numberField(rtdBox, "temperature");
    toTemperature = new QPushButton(QStringLiteral("Сопротивление → температура"), rtdBox);
    toTemperature->setObjectName(QStringLiteral("toTemperature"));
    toOhms = new QPushButton(QStringLiteral("Температура → сопротивление"), rtdBox);
    toOhms->setObjectName(QStringLiteral("toOhms"));
    sensorRange = new QLabel(rtdBox);
    sensorRange->setObjectName(QStringLiteral("sensorRange"));
    sensorRange->setWordWrap(true);
    int row = 0;
    g->addWidget(new QLabel(QStringLiteral("Датчик:"), rtdBox), row, 0);
    g->addWidget(sensor, row++, 1, 1, 2);
    g->addWidget(sensorRange, row++, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Сопротивление, Ом:"), rtdBox), row, 0);
    g->addWidget(ohms, row, 1);
    g->addWidget(toTemperature, row++, 2);
    g->addWidget(new QLabel(QStringLiteral("Температура, °C:"), rtdBox), row, 0);
    g->addWidget(temperature, row, 1);
    g->addWidget(toOhms, row++, 2);
    column->addWidget(rtdBox);

    auto* sigBox = new QGroupBox(QStringLiteral("Унифицированный сигнал"), this);
    auto* s = new QGridLayout(sigBox);
    signal = new QComboBox(sigBox);
    signal->setObjectName(QStringLiteral("signal"));
    // Index 0 is 4–20 mA and index 1 is 0–5 mA; signalOf maps indices back in this order.
    signal->addItem(QStringLiteral("4–20 мА"));
    signal->addItem(QStringLiteral("0–5 мА"));
    scaleLow = numberField(sigBox, "scaleLow");
    scaleHigh = numberField(sigBox, "scaleHigh");
    // A default 0..100 scale lets a current be converted without typing the scale.
    scaleLow->setText(QStringLiteral("0"));
    scaleHigh->setText(QStringLiteral("100"));
    current = numberField(sigBox, "current");
    value = numberField(sigBox, "value");
    toValue = new QPushButton(QStringLiteral("Ток → значение"), sigBox);
    toValue->setObjectName(QStringLiteral("toValue"));
    toCurrent = new QPushButton(QStringLiteral("Значение → ток"), sigBox);
    toCurrent->setObjectName(QStringLiteral("toCurrent"));
    // row restarts at 0 because the signal box has its own grid.
    row = 0;
    s->addWidget(new QLabel(QStringLiteral("Сигнал:"), sigBox), row, 0);
    s->addWidget(signal, row++, 1, 1, 2);
    s->addWidget(new QLabel(QStringLiteral("Шкала: начало"), sigBox), row, 0);
    s->addWidget(scaleLow, row++, 1);
    s->addWidget(new QLabel(QStringLiteral("Шкала: конец"), sigBox), row, 0);
    s->addWidget(scaleHigh, row++, 1);
    s->addWidget(new QLabel(QStringLiteral("Ток, мА:"), sigBox), row, 0);
    s->addWidget(current, row, 1);
    s->addWidget(toValue, row++, 2);
    s->addWidget(new QLabel(QStringLiteral("Значение:"), sigBox), row, 0);
    s->addWidget(value, row, 1);
    s->addWidget(toCurrent, row++, 2);
    column->addWidget(sigBox);

    message = messageLabel(this);
    column->addWidget(message);

    // Only the sensor choice refreshes the range label; changing the signal type clears nothing.
    connect(sensor, &QComboBox::currentIndexChanged, this, [this] {
        message->clear();
        showRange();
    });
    connect(toTemperature, &QPushButton::clicked, this, &ResistanceCalculator::convertToTemperature);
    connect(toOhms, &QPushButton::clicked, this, &ResistanceCalculator::convertToOhms);
    connect(toValue, &QPushButton::clicked, this, &ResistanceCalculator::convertToValue);
    connect(toCurrent, &QPushButton::clicked, this, &ResistanceCalculator::convertToCurrent);
    connect(ohms, &QLineEdit::returnPressed, this, &ResistanceCalculator::convertToTemperature);
    connect(temperature, &QLineEdit::returnPressed, this, &ResistanceCalculator::convertToOhms);
    connect(current, &QLineEdit::returnPressed, this, &ResistanceCalculator::convertToValue);
    connect(value, &QLineEdit::returnPressed, this, &ResistanceCalculator::convertToCurrent);
    // As in the thermocouple calculator, the default sensor was set before this connection, so its
    // range is shown here.
    showRange();
}

// Same −1 clamp as the thermocouple calculator. at() bounds-checks the index into rtds_, whose
// order matches the combo items, and a copy of the Rtd is returned.
thermo::Rtd ResistanceCalculator::selected() const { return rtds_.at(size_t(std::max(0, sensor->currentIndex()))); }

void ResistanceCalculator::showRange()
{
    const thermo::Range t = thermo::temperatureRange(selected());
    const thermo::Range r = thermo::resistanceRange(selected());
    // Resistance is shown with up to 3 decimals.
    sensorRange->setText(QStringLiteral("Диапазон: от %1 до %2 °C, от %3 до %4 Ом.")
                             .arg(formatNumber(t.min, 1), formatNumber(t.max, 1), formatNumber(r.min, 3),
                                  formatNumber(r.max, 3)));
}

void ResistanceCalculator::fail(const QString& text) { message->setText(text); }

void ResistanceCalculator::convertToTemperature()
{
    message->clear();
    const auto r = parseNumber(ohms->text());
    if (!r)
        return fail(QStringLiteral("Введите сопротивление в омах, например 138,51."));
    // On failure temperatureAt's own error text is shown and the temperature field is left
    // unchanged.
    const thermo::Conversion c = thermo::temperatureAt(selected(), *r);
    if (!c.ok)
        return fail(u(c.error));
    temperature->setText(formatNumber(c.value, 2));
}

void ResistanceCalculator::convertToOhms()
{
    message->clear();
    const auto t = parseNumber(temperature->text());
    if (!t)
        return fail(QStringLiteral("Введите температуру в градусах Цельсия, например 100."));
    const thermo::Conversion c = thermo::resistanceAt(selected(), *t);
    if (!c.ok)
        return fail(u(c.error));
    // Resistance to up to 3 decimals, temperature (above) to up to 2.
    ohms->setText(formatNumber(c.value, 3));
}

namespace {
// Index 1 means 0–5 mA; any other index, including −1 with nothing selected, means 4–20 mA.
thermo::Signal signalOf(const QComboBox* c) { return c->currentIndex() == 1 ? thermo::Signal::mA0to5 : thermo::Signal::mA4to20; }
} // namespace

void ResistanceCalculator::convertToValue()
{
    message->clear();
    // Both scale ends and the input are parsed before any check, but a bad scale is reported
    // first. lo and hi go to the conversion as typed, in either order, and that call decides what
    // it accepts.
    const auto lo = parseNumber(scaleLow->text()), hi = parseNumber(scaleHigh->text());
    const auto ma = parseNumber(current->text());
    if (!lo || !hi)
        return fail(QStringLiteral("Введите начало и конец шкалы, например 0 и 100."));
    if (!ma)
        return fail(QStringLiteral("Введите ток в миллиамперах, например 12."));
    const thermo::Conversion c = thermo::valueOfSignal(signalOf(signal), *ma, *lo, *hi);
    if (!c.ok)
        return fail(u(c.error));
    // Shown with up to 4 decimals.
    value->setText(formatNumber(c.value, 4));
}

void ResistanceCalculator::convertToCurrent()
{
    message->clear();
    const auto lo = parseNumber(scaleLow->text()), hi = parseNumber(scaleHigh->text());
    const auto v = parseNumber(value->text());
    if (!lo || !hi)
        return fail(QStringLiteral("Введите начало и конец шкалы, например 0 и 100."));
    if (!v)
        return fail(QStringLiteral("Введите значение, например 50."));
    // The same scale fields serve both directions, so a value converted to current and back uses
    // one scale.
    const thermo::Conversion c = thermo::signalOfValue(signalOf(signal), *v, *lo, *hi);
    if (!c.ok)
        return fail(u(c.error));
    current->setText(formatNumber(c.value, 4));
}

} // namespace korlin::calc
