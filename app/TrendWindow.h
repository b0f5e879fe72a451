// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Trends: a time chart of the channels the user picks, fed by every poll of
// the working channels (native or MODBUS, single or cyclic).  Each channel
// is a line on the axis of its unit; its active setpoint limits are dashed
// lines of its colour.  The chart keeps the last 24 hours and shows the span
// chosen; it can be paused (points are still collected), zoomed with the
// mouse, and saved as a picture (PNG) or as data (CSV).
//
// Feeding a poll only keeps the numbers (a point per plotted channel, the old
// ones trimmed); the chart is redrawn after the poll, from the event loop,
// with at most a few points per pixel column, so a poll costs the same with
// the window open as closed, give or take a fraction of a millisecond.
#include "PollSample.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QListWidget;
class QPushButton;
class QSpinBox;
class QValueAxis;

namespace korlin {

class TrendWindow : public QWidget {
    Q_OBJECT
public:
    struct Limits {
        double min = 0, max = 0;
    };
    struct Hooks {
        std::function<QString(int ch)> unitOf;                  // "C", "mA", ... or empty
        std::function<std::optional<Limits>(int ch)> limitsOf;  // the active setpoint limits
        std::function<int()> selectedChannel;                   // the main window's channel, 0 = none
    };
    static constexpr int kMaxChannels = 8;
    static constexpr qint64 kKeepMs = 24LL * 3600 * 1000;

    explicit TrendWindow(Hooks hooks, QWidget* parent = nullptr);
    ~TrendWindow() override;

    // False when the channel is plotted already, out of 1..216, or 8 are.
    bool addChannel(int ch);
    void removeChannel(int ch);
    std::vector<int> channels() const;

    void addPoll(const PollSample& s);
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    void setSpanMinutes(int minutes);
    int spanMinutes() const { return spanMinutes_; }

    bool savePicture(const QString& path, QString* error = nullptr);
    bool saveData(const QString& path, QString* error = nullptr);

    // What the chart holds, for the tests.
    struct Point {
        qint64 ms = 0;
        double value = 0;
    };
    const std::deque<Point>& points(int ch) const;
    // What the chart draws of [from, to] on `columns` pixel columns: every
    // point when there are few, else each column's first, lowest and highest
    // (so no spike is lost), and the points just outside the range.
    static QList<QPointF> decimated(const std::deque<Point>& data, qint64 from, qint64 to, int columns);
    int seriesPoints(int ch) const;
    std::optional<Limits> limitLines(int ch) const;
    QChart* chart() const { return chart_; }
    QString unitAxisTitle(int ch) const;

private:
    struct Trace {
        int ch = 0;
        QString unit;
        std::deque<Point> data;
        QLineSeries* series = nullptr;
        QLineSeries* lowLimit = nullptr;
        QLineSeries* highLimit = nullptr;
        std::optional<Limits> limits;
    };
    Trace* trace(int ch);
    const Trace* trace(int ch) const;
    QValueAxis* axisFor(const QString& unit);
    void dropUnusedAxes();
    void showSpan(qint64 nowMs);
    void refreshLimits(Trace& t, qint64 fromMs, qint64 toMs);
    void redraw();
    void refreshList();
    void saveDialog(bool picture);

    Hooks hooks_;
    std::vector<std::unique_ptr<Trace>> traces_;
    std::map<QString, QValueAxis*> axes_;
    qint64 lastMs_ = 0;
    bool paused_ = false;
    bool redrawDue_ = false;
    int spanMinutes_ = 10;

    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QSpinBox* channelBox_ = nullptr;
    QListWidget* list_ = nullptr;
    QComboBox* span_ = nullptr;
    QPushButton* pause_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace korlin
