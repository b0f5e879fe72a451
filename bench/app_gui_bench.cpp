// SPDX-License-Identifier: GPL-3.0-or-later
// Run: QT_QPA_PLATFORM=offscreen build-bench/bench/app_gui_bench
//   BM_PaintPage: decode of RabBuf and repaint of the 108 windows of a page,
//   the repaint done synchronously through the window's backing store.
//   BM_PaintServiceWindows, BM_PaintParameterWindows: the same for the 80
//   service windows and the 296 parameter windows (BM_DecodeParametersOnly:
//   the decode and texts of the latter without their paint).
//   BM_MemoryOverCyclicPolls: resident memory after 100 and after 10,000
//   cyclic polls against the simulated converter on the virtual clock.
//   BM_PollToolTime/0 and /1: a poll's decode, windows and tool feed without
//   and with the trend window open, 8 channels of 10,000 points each (the
//   exchange itself is on the virtual clock and costs nothing here); goal: /1
//   under 5 ms more than /0.  BM_PollThenChartRedraw: the same poll, then
//   what the event loop does after it with the trend open: the chart redrawn
//   from the 80,000 points and painted.
#include "Cp1251.h"
#include "MainForm.h"
#include "PollSample.h"
#include "SimLine.h"
#include "TrendWindow.h"

#include <QApplication>
#include <QEvent>
#include <QChartView>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace korlin;

namespace {

struct Agentless : Agent {
    bool isRunning() override { return false; }
    bool startInPlace() override { return false; }
};

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct App {
    VirtualClock clock;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    MemoryDebugLog log;
    Agentless agent;
    SimulatedPortOpener ports;
    sim::SimLine conv{clock, sim::ConverterConfig::native(5)};
    Services services{clock, dialogs, shell, log, agent};
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korlin-bench-" + std::to_string(getpid()));
    std::unique_ptr<TMainForm1> form;

    App()
    {
        std::filesystem::create_directories(dir);
        // The settings file as the program keeps it (Windows-1251), with the
        // address the simulated МИП answers at.
        std::ofstream(dir / kIniName, std::ios::binary) << toCp1251("[Параметры]\r\nAdresMIP=5\r\n");
        services.windowsDir = dir;
        services.ports = &ports;
        ports.attach("COM1", conv.line());
        ports.fail("COM2", "absent");
        form = std::make_unique<TMainForm1>(services);
        form->FormCreate();
    }
    ~App() { std::filesystem::remove_all(dir); }

    // The start-up found the МИП at the settings address (not editor-only).
    bool found() const { return services.wide.EditorOnly == 0 && form->settings().MagAdr == 5; }
};

// Counts the paint events its watched widgets receive.
struct PaintCounter : QObject {
    int painted = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++painted;
        return false;
    }
};

void BM_PaintPage(benchmark::State& state)
{
    App app;
    if (!app.found()) {
        state.SkipWithError("the start-up did not find the МИП");
        return;
    }
    app.form->out_rab_kanClick(); // a real answer in RabBuf, the page chosen
    QWidget* page = app.form->R(1)->parentWidget();
    QApplication::processEvents(); // the window's expose: nothing is painted before it
    if (!page->isVisible()) {
        state.SkipWithError("the page of working channels is not shown");
        return;
    }
    // setText and setPalette only schedule an update; repaint() paints the
    // page and every window on it before it returns.
    auto decodeAndPaint = [&] {
        app.form->paintWorkingChannels({});
        page->repaint();
    };
    {
        PaintCounter counter;
        for (int ch = 1; ch <= 108; ++ch)
            app.form->R(ch)->installEventFilter(&counter);
        decodeAndPaint();
        for (int ch = 1; ch <= 108; ++ch)
            app.form->R(ch)->removeEventFilter(&counter);
        state.counters["windows_painted"] = counter.painted;
    }
    for (auto _ : state) {
        decodeAndPaint();
        benchmark::DoNotOptimize(app.form->R(108)->text());
    }
}
BENCHMARK(BM_PaintPage)->Unit(benchmark::kMicrosecond);

// The decode of SluBuf and the repaint of the 80 service windows, and of
// the 296 parameter windows.  Goal: each under 3 ms.
void BM_PaintServiceWindows(benchmark::State& state)
{
    App app;
    if (!app.found()) {
        state.SkipWithError("the start-up did not find the МИП");
        return;
    }
    app.form->AllSluCanClick(); // a real answer in SluBuf, the group box shown
    QApplication::processEvents();
    QWidget* page = app.form->Sl(1)->parentWidget();
    for (auto _ : state) {
        app.form->paintServiceChannels();
        page->repaint();
        benchmark::DoNotOptimize(app.form->Sl(80)->text());
    }
}
BENCHMARK(BM_PaintServiceWindows)->Unit(benchmark::kMicrosecond);

void BM_PaintParameterWindows(benchmark::State& state)
{
    App app;
    if (!app.found()) {
        state.SkipWithError("the start-up did not find the МИП");
        return;
    }
    app.form->All_param_404Click();
    QApplication::processEvents();
    // The parameter windows lie on the main window's client area: what a poll
    // changes is their region, painted as Qt paints pending updates.
    QWidget* client = app.form->S(1)->parentWidget();
    QRegion windows;
    for (int j = 1; j <= 296; ++j)
        windows += app.form->S(j)->geometry();
    for (auto _ : state) {
        app.form->paintAllParameters();
        client->repaint(windows);
        benchmark::DoNotOptimize(app.form->S(296)->text());
    }
}
BENCHMARK(BM_PaintParameterWindows)->Unit(benchmark::kMicrosecond);

// The decode and the texts alone, without the paint: what of the above is ours.
void BM_DecodeParametersOnly(benchmark::State& state)
{
    App app;
    app.form->All_param_404Click();
    QApplication::processEvents();
    for (auto _ : state) {
        app.form->paintAllParameters();
        benchmark::DoNotOptimize(app.form->S(296)->text());
    }
}
BENCHMARK(BM_DecodeParametersOnly)->Unit(benchmark::kMicrosecond);

// The fixture's own records (line trace, byte logs, dialog events, log lines)
// grow with every poll; forgetting them leaves only what the program keeps.
void forgetRecords(App& app)
{
    app.conv.line().clearRecords();
    app.dialogs.events.clear();
    app.log.messages.clear();
}

void BM_MemoryOverCyclicPolls(benchmark::State& state)
{
    for (auto _ : state) {
        App app;
        if (!app.found()) {
            state.SkipWithError("the start-up did not find the МИП");
            return;
        }
        app.form->out_rab_kanClick();
        app.form->DisabledCiklRabCanClick();
        for (int i = 0; i < 100; ++i) {
            app.form->TimerCiklRabCanTimer();
            forgetRecords(app);
        }
        const long after100 = residentKiB();
        for (int i = 100; i < 10000; ++i) {
            app.form->TimerCiklRabCanTimer();
            forgetRecords(app);
        }
        const long after10000 = residentKiB();
        state.counters["rss_after_100_KiB"] = double(after100);
        state.counters["rss_after_10000_KiB"] = double(after10000);
        state.counters["growth_KiB"] = double(after10000 - after100);
    }
}
BENCHMARK(BM_MemoryOverCyclicPolls)->Iterations(1)->Unit(benchmark::kSecond);

// The trend window open with 8 channels of `points` points each, ending now.
TrendWindow* openTrend(App& app, int points)
{
    app.form->ToolsTrendsClick();
    TrendWindow* trend = app.form->trendWindow();
    for (int ch = 1; ch <= 8; ++ch)
        trend->addChannel(ch);
    const DateTime now = app.clock.localTime();
    trend->setSpanMinutes(24 * 60); // every point on show
    trend->setPaused(true);         // gathered first, drawn at once when resumed
    for (int i = 0; i < points; ++i) {
        PollSample s{addSeconds(now, -2LL * (points - i)), 0, false, 1, 108, {}};
        for (int ch = 1; ch <= 108; ++ch)
            s.channels.push_back({ch, "1", 20.0 + (i + ch) % 50 * 0.1});
        trend->addPoll(s);
    }
    trend->setPaused(false);
    QApplication::processEvents();
    return trend;
}

void BM_PollToolTime(benchmark::State& state)
{
    App app;
    if (!app.found()) {
        state.SkipWithError("the start-up did not find the МИП");
        return;
    }
    app.form->out_rab_kanClick();
    if (state.range(0) == 1)
        openTrend(app, 10000);
    QWidget* page = app.form->R(1)->parentWidget();
    QApplication::processEvents();
    for (auto _ : state) {
        app.form->paintWorkingChannels({});
        page->repaint();
        benchmark::DoNotOptimize(app.form->R(108)->text());
    }
    state.SetLabel(state.range(0) == 1 ? "trend open, 8 x 10000 points" : "no trend window");
}
BENCHMARK(BM_PollToolTime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PollThenChartRedraw(benchmark::State& state)
{
    App app;
    if (!app.found()) {
        state.SkipWithError("the start-up did not find the МИП");
        return;
    }
    app.form->out_rab_kanClick();
    TrendWindow* trend = openTrend(app, 10000);
    auto* view = trend->findChild<QChartView*>();
    QWidget* page = app.form->R(1)->parentWidget();
    for (auto _ : state) {
        app.form->paintWorkingChannels({});
        page->repaint();
        QApplication::processEvents(); // the chart's redraw
        view->viewport()->repaint();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PollThenChartRedraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
