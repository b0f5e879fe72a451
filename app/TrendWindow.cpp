// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrendWindow.h"

#include "CsvLog.h"
#include "FileIo.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QPen>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace korlin {
namespace {

// Eight colours that stay apart on white and for the usual colour blindness.
const QColor kColours[TrendWindow::kMaxChannels] = {
    QColor(0, 114, 178), QColor(213, 94, 0), QColor(0, 158, 115), QColor(204, 121, 167),
    QColor(86, 180, 233), QColor(230, 159, 0), QColor(0, 0, 0),   QColor(160, 40, 40),
};

// Reads the fields as local time to whole seconds; every point of one poll shares this key, and
// saveData groups its rows by it.
qint64 msOf(const DateTime& t)
{
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second)).toMSecsSinceEpoch();
}

// Title for the axis of channels without a unit; axisFor keys that axis by the empty string.
QString unitText(const QString& unit) { return unit.isEmpty() ? QStringLiteral("без единиц") : unit; }

} // namespace

TrendWindow::TrendWindow(Hooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("TrendWindow"));
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("Тренды."));
    resize(900, 560);

    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    timeAxis_ = new QDateTimeAxis;
    timeAxis_->setFormat(QStringLiteral("HH:mm:ss"));
    timeAxis_->setTitleText(QStringLiteral("Время"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Before any poll the time axis shows the chosen span ending at the wall clock.
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(now - spanMinutes_ * 60000LL), QDateTime::fromMSecsSinceEpoch(now));
    // The view takes ownership of chart_.
    view_ = new QChartView(chart_, this);
    view_->setObjectName(QStringLiteral("TrendChart"));
    view_->setRenderHint(QPainter::Antialiasing);
    // Dragging a rectangle zooms in; while zoomed, showSpan leaves the axes alone, and redraw
    // draws the range the zoomed time axis covers.
    view_->setRubberBand(QChartView::RectangleRubberBand);

    channelBox_ = new QSpinBox(this);
    channelBox_->setObjectName(QStringLiteral("TrendChannel"));
    // The same range addChannel accepts.
    channelBox_->setRange(1, 216);
    auto* add = new QPushButton(QStringLiteral("Добавить канал"), this);
    add->setObjectName(QStringLiteral("TrendAdd"));
    auto* addSelected = new QPushButton(QStringLiteral("Выбранный канал"), this);
    addSelected->setObjectName(QStringLiteral("TrendAddSelected"));
    addSelected->setToolTip(QStringLiteral("Канал, выбранный щелчком по его окну в главном окне."));
    auto* remove = new QPushButton(QStringLiteral("Убрать"), this);
    remove->setObjectName(QStringLiteral("TrendRemove"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("TrendList"));
    list_->setMaximumWidth(170);

    span_ = new QComboBox(this);
    span_->setObjectName(QStringLiteral("TrendSpan"));
    for (const auto& [text, minutes] : std::initializer_list<std::pair<const char*, int>>{
             {"10 минут", 10}, {"1 час", 60}, {"4 часа", 240}, {"12 часов", 720}, {"24 часа", 1440}})
        span_->addItem(QString::fromUtf8(text), minutes);
    span_->setCurrentIndex(0);
    pause_ = new QPushButton(QStringLiteral("Пауза"), this);
    pause_->setObjectName(QStringLiteral("TrendPause"));
    pause_->setCheckable(true);
    auto* unzoom = new QPushButton(QStringLiteral("Сбросить масштаб"), this);
    unzoom->setObjectName(QStringLiteral("TrendUnzoom"));
    auto* picture = new QPushButton(QStringLiteral("Сохранить рисунок..."), this);
    picture->setObjectName(QStringLiteral("TrendSavePng"));
    auto* data = new QPushButton(QStringLiteral("Сохранить данные..."), this);
    data->setObjectName(QStringLiteral("TrendSaveCsv"));
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("TrendMessage"));

    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Канал:"), this));
    side->addWidget(channelBox_);
    side->addWidget(add);
    side->addWidget(addSelected);
    side->addWidget(list_, 1);
    side->addWidget(remove);
    auto* top = new QHBoxLayout;
    top->addLayout(side);
    top->addWidget(view_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Показывать:"), this));
    bottom->addWidget(span_);
    bottom->addWidget(pause_);
    bottom->addWidget(unzoom);
    bottom->addStretch(1);
    bottom->addWidget(picture);
    bottom->addWidget(data);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top, 1);
    column->addLayout(bottom);
    column->addWidget(message_);

    // Explains a refusal by checking the causes in the order addChannel does after its range
    // check: already plotted, chart full, otherwise the number itself. Example: channel 5 already
    // shown gives "Канал 5 уже на графике.".
    auto added = [this](int ch) {
        if (addChannel(ch)) {
            message_->clear();
            return;
        }
        if (trace(ch))
            message_->setText(QStringLiteral("Канал %1 уже на графике.").arg(ch));
        else if (int(traces_.size()) >= kMaxChannels)
            message_->setText(QStringLiteral("На графике не больше %1 каналов.").arg(kMaxChannels));
        else
            message_->setText(QStringLiteral("Нет канала %1.").arg(ch));
    };
    connect(add, &QPushButton::clicked, this, [this, added] { added(channelBox_->value()); });
    connect(addSelected, &QPushButton::clicked, this, [this, added] {
        // With no selectedChannel hook, or nothing selected (zero or less), the user is told how
        // to select a channel.
        const int ch = hooks_.selectedChannel ? hooks_.selectedChannel() : 0;
        if (ch <= 0)
            message_->setText(QStringLiteral("Выберите канал щелчком по его окну в главном окне."));
        else
            added(ch);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // The item's user data is the channel number refreshList stored.
        if (QListWidgetItem* it = list_->currentItem())
            removeChannel(it->data(Qt::UserRole).toInt());
    });
    // Connected after the index was set above, so building the window calls no setSpanMinutes.
    connect(span_, &QComboBox::currentIndexChanged, this, [this] { setSpanMinutes(span_->currentData().toInt()); });
    connect(pause_, &QPushButton::toggled, this, [this](bool on) { setPaused(on); });
    connect(unzoom, &QPushButton::clicked, this, [this] {
        chart_->zoomReset();
        redraw();
    });
    connect(picture, &QPushButton::clicked, this, [this] { saveDialog(true); });
    connect(data, &QPushButton::clicked, this, [this] { saveDialog(false); });
}

TrendWindow::~TrendWindow() = default;

TrendWindow::Trace* TrendWindow::trace(int ch)
{
    // A linear search, over at most kMaxChannels traces.
    for (auto& t : traces_)
        if (t->ch == ch)
            return t.get();
    return nullptr;
}

const TrendWindow::Trace* TrendWindow::trace(int ch) const
{
    for (const auto& t : traces_)
        if (t->ch == ch)
            return t.get();
    return nullptr;
}

std::vector<int> TrendWindow::channels() const
{
    std::vector<int> out;
    for (const auto& t : traces_)
        out.push_back(t->ch);
    return out;
}

const std::deque<TrendWindow::Point>& TrendWindow::points(int ch) const
{
    // An unknown channel gets this static empty deque, so the returned reference always stays
    // valid.
    static const std::deque<Point> none;
    const Trace* t = trace(ch);
    return t ? t->data : none;
}

int TrendWindow::seriesPoints(int ch) const
{
    const Trace* t = trace(ch);
    // Counts the points drawn after decimation, which can be fewer than points(ch) holds.
    return t ? int(t->series->count()) : 0;
}

std::optional<TrendWindow::Limits> TrendWindow::limitLines(int ch) const
{
    const Trace* t = trace(ch);
    // Limits count only while the low limit line exists, that is after showSpan found limits for
    // the channel.
    return t && t->lowLimit ? t->limits : std::nullopt;
}

QString TrendWindow::unitAxisTitle(int ch) const
{
    const Trace* t = trace(ch);
    if (!t)
        return {};
    // The vertical axis is the one axisFor gave the channel, titled with its unit or "без единиц".
    const auto axes = t->series->attachedAxes();
    for (QAbstractAxis* a : axes)
        if (a->orientation() == Qt::Vertical)
            return a->titleText();
    return {};
}

// One value axis per unit, shared by every trace of that unit and by their limit lines; made on
// first use.
QValueAxis* TrendWindow::axisFor(const QString& unit)
{
    if (auto it = axes_.find(unit); it != axes_.end())
        return it->second;
    auto* axis = new QValueAxis;
    axis->setTitleText(unitText(unit));
    axis->setLabelFormat(QStringLiteral("%g"));
    // The first unit on the left, the others on the right.
    chart_->addAxis(axis, axes_.empty() ? Qt::AlignLeft : Qt::AlignRight);
    axes_[unit] = axis;
    return axis;
}

void TrendWindow::dropUnusedAxes()
{
    // Erasing through the iterator that erase returns lets the loop go on past removed entries;
    // the axis is removed from the chart before it is deleted.
    for (auto it = axes_.begin(); it != axes_.end();) {
        const bool used = std::any_of(traces_.begin(), traces_.end(), [&](const auto& t) { return t->unit == it->first; });
        if (used) {
            ++it;
            continue;
        }
        chart_->removeAxis(it->second);
        delete it->second;
        it = axes_.erase(it);
    }
}

bool TrendWindow::addChannel(int ch)
{
    // Refuses channels outside 1..216, one already plotted, and any when kMaxChannels are shown.
    if (ch < 1 || ch > 216 || trace(ch) || int(traces_.size()) >= kMaxChannels)
        return false;
    auto t = std::make_unique<Trace>();
    t->ch = ch;
    t->unit = hooks_.unitOf ? hooks_.unitOf(ch) : QString();
    // The first colour no plotted channel has.
    std::set<QRgb> used;
    for (const auto& o : traces_)
        used.insert(o->series->color().rgb());
    QColor colour = kColours[0];
    for (const QColor& c : kColours)
        if (!used.count(c.rgb())) {
            colour = c;
            break;
        }
    t->series = new QLineSeries;
    t->series->setName(t->unit.isEmpty() ? QStringLiteral("Канал %1").arg(ch)
                                         : QStringLiteral("Канал %1, %2").arg(ch).arg(t->unit));
    QPen pen(colour);
    pen.setWidthF(1.6);
    t->series->setPen(pen);
    chart_->addSeries(t->series);
    t->series->attachAxis(timeAxis_);
    t->series->attachAxis(axisFor(t->unit));
    traces_.push_back(std::move(t));
    // The list and chart show the new channel at once, before the next poll.
    refreshList();
    redraw();
    return true;
}

void TrendWindow::removeChannel(int ch)
{
    auto it = std::find_if(traces_.begin(), traces_.end(), [&](const auto& t) { return t->ch == ch; });
    if (it == traces_.end())
        return;
    // Limit lines are null when none were drawn; removeSeries gives each series back to the
    // caller, so it is deleted here.
    for (QLineSeries* s : {(*it)->series, (*it)->lowLimit, (*it)->highLimit})
        if (s) {
            chart_->removeSeries(s);
            delete s;
        }
    traces_.erase(it);
    // Done after the erase, so the removed trace's unit no longer counts as used.
    dropUnusedAxes();
    refreshList();
    redraw();
}

void TrendWindow::refreshList()
{
    list_->clear();
    for (const auto& t : traces_) {
        auto* item = new QListWidgetItem(t->series->name(), list_);
        item->setData(Qt::UserRole, t->ch);
        // The list takes each series' colour, matching its line.
        item->setForeground(t->series->color());
    }
}

void TrendWindow::addPoll(const PollSample& s)
{
    const qint64 ms = msOf(s.when);
    // lastMs_ is the newest poll time seen; trimming is measured from it, so a channel without new
    // points also ages out.
    lastMs_ = std::max(lastMs_, ms);
    for (auto& t : traces_) {
        // channel() gives null for a channel not in this sample.
        const ChannelSample* c = s.channel(t->ch);
        // A channel of the other page, or without a measurement in this poll: no point.
        if (c && c->value)
            t->data.push_back({ms, *c->value});
        // Drops points older than kKeepMs before the newest poll.
        while (!t->data.empty() && t->data.front().ms < lastMs_ - kKeepMs)
            t->data.pop_front();
    }
    // The chart is drawn after the poll, from the event loop: the poll only
    // keeps the numbers.
    if (!paused_ && !redrawDue_) {
        redrawDue_ = true;
        QTimer::singleShot(0, this, [this] {
            redrawDue_ = false;
            redraw();
        });
    }
}

void TrendWindow::refreshLimits(Trace& t, qint64 fromMs, qint64 toMs)
{
    const std::optional<Limits> now = hooks_.limitsOf ? hooks_.limitsOf(t.ch) : std::nullopt;
    // No hook or no limits: any dashed lines are removed and the stored limits cleared.
    if (!now) {
        for (QLineSeries** s : {&t.lowLimit, &t.highLimit})
            if (*s) {
                chart_->removeSeries(*s);
                delete *s;
                *s = nullptr;
            }
        t.limits.reset();
        return;
    }
    t.limits = now;
    // Each limit is a horizontal two-point line from fromMs to toMs, dashed in the trace's colour
    // and hidden from the legend; it is made once, then only moved. Example: limits 2..30 over a
    // ten-minute span give lines at 2 and 30 across those ten minutes.
    for (auto [s, v] : {std::pair{&t.lowLimit, now->min}, std::pair{&t.highLimit, now->max}}) {
        if (!*s) {
            *s = new QLineSeries;
            QPen pen(t.series->color());
            pen.setStyle(Qt::DashLine);
            pen.setWidthF(1.0);
            (*s)->setPen(pen);
            chart_->addSeries(*s);
            (*s)->attachAxis(timeAxis_);
            (*s)->attachAxis(axisFor(t.unit));
            chart_->legend()->markers(*s).value(0)->setVisible(false);
        }
        (*s)->replace(QList<QPointF>{QPointF(double(fromMs), v), QPointF(double(toMs), v)});
    }
}

// The time axis over the span up to now, and each unit's axis over what it
// shows (its channels and their limits), unless the user zoomed in.
void TrendWindow::showSpan(qint64 nowMs)
{
    // Zero means no poll time yet, so the wall clock ends the span.
    if (nowMs == 0)
        nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 from = nowMs - spanMinutes_ * 60000LL;
    for (auto& t : traces_)
        refreshLimits(*t, from, nowMs);
    if (chart_->isZoomed())
        return;
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(nowMs));
    for (auto& [unit, axis] : axes_) {
        double lo = INFINITY, hi = -INFINITY;
        for (const auto& t : traces_) {
            if (t->unit != unit)
                continue;
            // The newest points first: the span is at the end.
            for (auto p = t->data.rbegin(); p != t->data.rend() && p->ms >= from; ++p) {
                lo = std::min(lo, p->value);
                hi = std::max(hi, p->value);
            }
            if (t->limits) {
                lo = std::min({lo, t->limits->min, t->limits->max});
                hi = std::max({hi, t->limits->min, t->limits->max});
            }
        }
        // No points and no limits for this unit: the axis shows 0..1.
        if (!std::isfinite(lo)) {
            lo = 0;
            hi = 1;
        }
        // Example: values 2..30 give a pad of 1.4, so 0.6..31.4 before rounding; a flat 20 gives
        // max(1, 1) = 1, so 19..21.
        const double pad = hi > lo ? (hi - lo) * 0.05 : std::max(1.0, std::fabs(hi) * 0.05);
        axis->setRange(lo - pad, hi + pad);
        axis->applyNiceNumbers(); // round ticks: 20, 22.5, 25 rather than 19.87, 22.41
    }
}

// The points of [from, to] as the chart needs them: at most the first, the
// lowest and the highest of each of `columns` equal slices of time (and the
// points just outside, so the line runs to the edges).  Thousands of points
// on a few hundred pixels draw the same as all of them, at a fraction of the
// cost.
QList<QPointF> TrendWindow::decimated(const std::deque<Point>& data, qint64 from, qint64 to, int columns)
{
    QList<QPointF> out;
    // The searches rely on data being sorted by time; one point before from and one after to are
    // taken so the line runs to the plot edges.
    auto first = std::lower_bound(data.begin(), data.end(), from, [](const Point& p, qint64 t) { return p.ms < t; });
    if (first != data.begin())
        --first;
    auto last = std::upper_bound(first, data.end(), to, [](qint64 t, const Point& p) { return t < p.ms; });
    if (last != data.end())
        ++last;
    const qsizetype n = qsizetype(last - first);
    // At most three points per column, or an empty range, and every point is kept as it is.
    // Example: 200 columns and 500 points keeps all 500.
    if (n <= 3 * columns || to <= from) {
        out.reserve(n);
        for (auto p = first; p != last; ++p)
            out.append(QPointF(double(p->ms), p->value));
        return out;
    }
    out.reserve(3 * columns + 2);
    // Example: a span of 600000 ms over 200 columns gives slices of 3000 ms, so a point 7500 ms
    // after from falls in slice 2; points outside from..to get -1 or columns and stay single
    // groups.
    const double width = double(to - from) / columns;
    auto p = first;
    // Each pass takes one run of consecutive points in the same slice; p ends at the first point
    // of the next slice.
    while (p != last) {
        const qint64 column = p->ms < from ? -1 : p->ms > to ? columns : qint64(double(p->ms - from) / width);
        auto lo = p, hi = p, begin = p;
        for (; p != last; ++p) {
            const qint64 c = p->ms < from ? -1 : p->ms > to ? columns : qint64(double(p->ms - from) / width);
            if (c != column)
                break;
            if (p->value < lo->value)
                lo = p;
            if (p->value > hi->value)
                hi = p;
        }
        // The slice's first point, then its extremes in time order.
        std::array<decltype(p), 3> keep{begin, lo, hi};
        // After sorting by time, repeated iterators lie next to each other and are skipped, so a
        // slice whose first point is also its lowest adds two points, not three.
        std::sort(keep.begin(), keep.end(), [](auto a, auto b) { return a->ms < b->ms; });
        for (size_t k = 0; k < keep.size(); ++k)
            if (k == 0 || keep[k] != keep[k - 1])
                out.append(QPointF(double(keep[k]->ms), keep[k]->value));
    }
    return out;
}

void TrendWindow::redraw()
{
    if (paused_)
        return;
    showSpan(lastMs_);
    // The range is read back from the axis, so while zoomed the points of the zoomed range are
    // drawn.
    const qint64 from = timeAxis_->min().toMSecsSinceEpoch(), to = timeAxis_->max().toMSecsSinceEpoch();
    // One column per pixel of plot width, kept within 200..4000.
    const int columns = std::clamp(int(chart_->plotArea().width()), 200, 4000);
    for (auto& t : traces_)
        t->series->replace(decimated(t->data, from, to, columns));
}

void TrendWindow::setPaused(bool paused)
{
    if (paused == paused_)
        return;
    paused_ = paused;
    // setChecked emits toggled, which calls setPaused again; paused_ is already set, so that call
    // returns at once.
    if (pause_->isChecked() != paused)
        pause_->setChecked(paused);
    pause_->setText(paused ? QStringLiteral("Продолжить") : QStringLiteral("Пауза"));
    if (!paused)
        redraw(); // what came meanwhile
}

void TrendWindow::setSpanMinutes(int minutes)
{
    // The longest span is the history kept, kKeepMs in minutes.
    spanMinutes_ = std::clamp(minutes, 1, int(kKeepMs / 60000));
    for (int i = 0; i < span_->count(); ++i)
        if (span_->itemData(i).toInt() == spanMinutes_ && span_->currentIndex() != i)
            span_->setCurrentIndex(i);
    // A zoom is dropped so the new span is shown whole.
    chart_->zoomReset();
    redraw();
}

bool TrendWindow::savePicture(const QString& path, QString* error)
{
    // Renders the view at its current on-screen size.
    const QPixmap picture = view_->grab();
    if (picture.isNull() || !picture.save(path, "PNG")) {
        if (error)
            *error = QStringLiteral("Не удалось записать рисунок в файл ") + path + QStringLiteral(".");
        return false;
    }
    return true;
}

bool TrendWindow::saveData(const QString& path, QString* error)
{
    // A row per poll time, a column per channel; a channel without a point at that time is empty.
    std::map<qint64, std::vector<std::string>> rows;
    for (size_t k = 0; k < traces_.size(); ++k)
        for (const Point& p : traces_[k]->data) {
            auto& row = rows[p.ms];
            row.resize(traces_.size());
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.10g", p.value);
            // Ten significant digits; a trace with no point at this time leaves its cell empty.
            row[k] = buf;
        }
    std::vector<std::string> header{"time"};
    for (const auto& t : traces_)
        header.push_back(std::to_string(t->ch) + (t->unit.isEmpty() ? std::string() : " (" + t->unit.toStdString() + ")"));
    std::string text = csvRow(header);
    for (auto& [ms, cells] : rows) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms);
        const QDate d = when.date();
        const QTime t = when.time();
        // The first column is the row's local time from isoTime, to the second.
        std::vector<std::string> row{isoTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()})};
        cells.resize(traces_.size());
        row.insert(row.end(), cells.begin(), cells.end());
        text += csvRow(row);
    }
    // The whole text is built first and written at once; a nonzero result is an error code.
    if (const int err = writeFileAtomically(path.toStdString(), text); err != 0) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ") +
                     QString::fromStdString(writeErrorText(err)) + QStringLiteral(".");
        return false;
    }
    return true;
}

void TrendWindow::saveDialog(bool picture)
{
    const QString path = QFileDialog::getSaveFileName(
        this, picture ? QStringLiteral("Сохранить рисунок") : QStringLiteral("Сохранить данные"), QString(),
        picture ? QStringLiteral("Рисунок PNG (*.png)") : QStringLiteral("Данные CSV (*.csv)"));
    // An empty path means the user cancelled.
    if (path.isEmpty())
        return;
    QString error;
    const bool ok = picture ? savePicture(path, &error) : saveData(path, &error);
    // Either the saved path or the error is shown below the controls.
    message_->setText(ok ? QStringLiteral("Сохранено: ") + path : error);
}

} // namespace korlin
