// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a window restored from the settings goes: where the settings put it,
// unless that would leave it off every screen or its title bar out of reach
// (above a screen's work area, or with less than a grip of it on one).  Then
// it moves by the least distance onto the work area of the screen it overlaps
// most (the first screen when none); its size stays.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QCoreApplication;
class QScrollArea;
class QWidget;

namespace korlin {

// frame: the window with its frame, as the settings place it.
// workAreas: each screen's available geometry (without panels and docks).
QPoint placeOnScreen(const QRect& frame, const QList<QRect>& workAreas);

// Width of the title bar that must be within a work area to grab the window.
inline constexpr int kTitleGrip = 100;
// Height of the strip at the top of the frame taken for its title bar.
inline constexpr int kTitleHeight = 20;

// What a window manager's frame adds around a window's client size, taken
// generously for fitting (title bars of 20 to 30 pixels, thin borders).
inline constexpr QSize kFrameAllowance{8, 32};

// The size a window may have on a work area: the wanted one, or less where
// the work area, less the frame, is smaller.
QSize fitInto(const QSize& wanted, const QSize& frameExtra, const QRect& workArea);

// The work area of the screen that a frame overlaps most (the primary
// screen's when it overlaps none).
QRect workAreaFor(const QRect& frame);

// A window whose controls stand at fixed places in a designed client area:
// the client goes into a scroll area that fills the window, so a window made
// smaller than its design (a small screen, a large scale) scrolls instead of
// cutting its controls off.  The client keeps its designed size, and grows
// with the window beyond it.
QScrollArea* scrollingClient(QWidget* window, QWidget* client, const QSize& designed);

// A top-level window about to be shown: when it is larger than the work
// area of its screen, frame included, it is made small enough and moved
// wholly onto it (true); a window that fits is left as it is.
bool fitOnScreen(QWidget* window);
// Where a window of this client size placed at `at` lies wholly on the work
// area with the frame allowed for (the least move).
QPoint wholeOnWorkArea(const QPoint& at, const QSize& size, const QRect& area);
// A shown window made smaller to fit, once the window manager has framed
// it: its whole frame put on the work area.
void settleOnWorkArea(QWidget* window);
// settleOnWorkArea a little after the window is shown, when its frame is known.
void settleWhenFramed(QWidget* window);

// A dialog whose controls stand at fixed places on it: they go into a
// scrolling client of the designed size, and the dialog is that size at the
// most (it was a fixed size).
QScrollArea* scrollChildren(QWidget* window, const QSize& designed);

// Every top-level window of the application is fitted as it is shown.
void fitWindowsAsShown(QCoreApplication& app);

} // namespace korlin
