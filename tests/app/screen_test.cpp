// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the screen it gets: it keeps its designed or saved size when
// that fits the work area, else it is sized to it and its content scrolls;
// what is saved is the size asked for, and the editor-only mode's narrow
// window never becomes the working window's width.  These run on the test
// screen (1920 x 1200), and again on 1366 x 768 and at 150 % (CMake).
#include "AppFixture.h"

#include "DlgGroupProg.h"
#include "HelpWindow.h"
#include "ScreenPlace.h"
#include "TrafficWindow.h"
#include "TrendWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include <regex>

namespace korlin::testing {

namespace {

QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The window with the frame the fitting allows for lies within the work area.
void expectOnWorkArea(const QWidget* w)
{
    const QRect outer(w->pos(), w->size() + kFrameAllowance);
    EXPECT_TRUE(workArea().contains(outer)) << w->objectName().toStdString() << ": " << outer.x() << "," << outer.y()
                                            << " " << outer.width() << "x" << outer.height() << " on "
                                            << workArea().width() << "x" << workArea().height();
}

int savedKey(const std::string& ini, const std::string& key)
{
    std::smatch m;
    const std::regex re("\r\n" + key + "=(-?[0-9]+)\r\n");
    return std::regex_search(ini, m, re) ? std::stoi(m[1]) : -1;
}

} // namespace

class Screen : public AppFixture {
protected:
    std::unique_ptr<TMainForm1> startWithConverter()
    {
        writeCheckFile();
        converterOn(1, sim::ConverterConfig::native(5));
        auto form = std::make_unique<TMainForm1>(services);
        form->FormCreate();
        return form;
    }
    void closeAndKeep(std::unique_ptr<TMainForm1>& form)
    {
        form->settings().AgentOn = false;
        form->close();
        form.reset();
        com1.reset();
    }
};

TEST_F(Screen, TheWindowFitsTheWorkAreaAndItsContentScrolls)
{
    writeIni("[Параметры]\nAdresMIP=5\n");
    auto form = startWithConverter();
    ASSERT_TRUE(form->isVisible());
    QApplication::processEvents();
    expectOnWorkArea(form.get());
    // The client keeps its designed size, nothing scaled; the status bar is in view.
    EXPECT_GE(form->clientArea()->width(), TMainForm1::kClientWidth);
    EXPECT_GE(form->clientArea()->height(), TMainForm1::kClientHeight - form->statusBar()->height());
    EXPECT_LE(form->statusBar()->geometry().bottom(), form->height());
    const QSize designed = form->clientArea()->minimumSize();
    const QSize view = form->scrollArea()->viewport()->size();
    EXPECT_EQ(form->scrollArea()->verticalScrollBar()->isVisible(), view.height() < designed.height());
    EXPECT_EQ(form->scrollArea()->horizontalScrollBar()->isVisible(), view.width() < designed.width());
    // What the screen allows of the design is shown: the width in full where
    // it fits, with the vertical scroll bar beside it.
    const int bar = form->scrollArea()->verticalScrollBar()->sizeHint().width();
    const int widthAllowed = workArea().width() - kFrameAllowance.width();
    if (view.height() < designed.height() && TMainForm1::kClientWidth + bar <= widthAllowed) {
        EXPECT_FALSE(form->scrollArea()->horizontalScrollBar()->isVisible());
    }
    EXPECT_GE(form->width(), std::min(TMainForm1::kClientWidth, widthAllowed));
    // The bottom of the client can be scrolled to.
    QScrollBar* v = form->scrollArea()->verticalScrollBar();
    v->setValue(v->maximum());
    EXPECT_EQ(form->clientArea()->mapTo(form->scrollArea()->viewport(), QPoint(0, designed.height())).y(),
              view.height());
}

// A size saved larger than the screen comes back as saved after a start that
// had to make it smaller; a size the user chose is saved as it is.
TEST_F(Screen, ASizeClampedToTheScreenIsNotSavedAsAChoice)
{
    writeIni("[Параметры]\nAdresMIP=5\nWidth=1100\nHeight=5000\nTop=0\nLeft=0\n");
    auto form = startWithConverter();
    expectOnWorkArea(form.get());
    EXPECT_LT(form->height(), 5000);
    closeAndKeep(form);
    EXPECT_EQ(savedKey(iniText(iniPath()), "Height"), 5000);
    EXPECT_EQ(savedKey(iniText(iniPath()), "Width"), 1100);

    form = startWithConverter();
    form->resize(TMainForm1::kClientWidth, 500);
    closeAndKeep(form);
    EXPECT_EQ(savedKey(iniText(iniPath()), "Height"), 500);
}

// Editor-only, closed, then a start with the converter: the working window
// opens at least at its designed width (where the screen allows).
TEST_F(Screen, TheEditorOnlyModeLeavesNoNarrowWidthForTheNextStart)
{
    writeIni("[Параметры]\nAdresMIP=5\nWidth=700\nHeight=600\nTop=10\nLeft=10\n");
    auto form = start(); // no converter: the editor-only mode
    ASSERT_EQ(services.wide.EditorOnly, 1);
    EXPECT_EQ(form->width(), 500);
    // No horizontal scroll bar in the narrow window.
    QApplication::processEvents();
    EXPECT_FALSE(form->scrollArea()->horizontalScrollBar()->isVisible())
        << form->clientArea()->minimumWidth() << " " << form->scrollArea()->viewport()->width();
    form->resize(640, 600); // the user widens it a little
    closeAndKeep(form);
    EXPECT_EQ(savedKey(iniText(iniPath()), "Width"), 700);

    services.wide = {}; // a new run of the program
    form = startWithConverter();
    ASSERT_NE(services.wide.EditorOnly, 1);
    EXPECT_GE(form->width(), std::min(TMainForm1::kClientWidth, workArea().width() - kFrameAllowance.width()));
    expectOnWorkArea(form.get());
}

// The dialogs and tool windows fit the work area too, whatever their design.
TEST_F(Screen, DialogsAndToolWindowsFitTheWorkArea)
{
    writeIni("[Параметры]\nAdresMIP=5\n");
    auto form = startWithConverter();
    form->ButonOptionDlgClick();
    auto* dlg = form->findChildren<TDlgGroupProg*>().last();
    ASSERT_TRUE(dlg->isVisible());
    const QSize fitted = fitInto(QSize(TDlgGroupProg::kClientWidth, TDlgGroupProg::kClientHeight), kFrameAllowance,
                                 workArea());
    EXPECT_EQ(dlg->size(), fitted);
    form->action("ToolsTraffic")->trigger();
    form->action("ToolsTrends")->trigger();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == form.get() || w->isWindowType() == false || (w->windowFlags() & Qt::Popup) ||
            (w->windowFlags() & Qt::ToolTip))
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_LE(w->width() + kFrameAllowance.width(), workArea().width());
        EXPECT_LE(w->height() + kFrameAllowance.height(), workArea().height());
    }
}

} // namespace korlin::testing
