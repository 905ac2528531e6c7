#pragma once
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;

// Where a window of the given outer size stands when centred over `over`
// (the desktop, a screen or its owner window): moved back inside `screen`
// as far as it fits, and never above or left of it, so that a window larger
// than the screen keeps its title bar and left edge reachable.
QPoint placeCentred(const QSize& window, const QRect& over, const QRect& screen);

// The outer size a window opens at: the size it wants, no larger than the
// available `area`. A side held short scrolls, and its scroll bar
// (`scrollBar` pixels thick) takes room across the other side, which grows by
// that much where the area leaves room (and may then have to scroll too).
QSize openingSize(const QSize& wanted, const QSize& area, int scrollBar);

// Qt reckons windows and screens in logical pixels. At a fractional scale
// (a font scale of 1.5 scales whole windows by 1.5) the window system gets
// device pixels: a window's position (from its screen's top-left) and its
// size are each scaled and rounded, and the screen's areas reach the program
// rounded the same way. A window that fits a logical area can so stand a
// device pixel past the screen; these keep it inside in device pixels.
struct ScreenScale {
    QPoint origin;        // the screen's top-left, the same in both
    double factor = 1;    // device pixels per logical pixel
};

// The device pixels a window of this logical geometry takes.
QRect deviceRect(const QRect& logical, const ScreenScale& scale);
// The device pixels surely inside a logical area of the screen, whichever
// device pixels it was rounded from (an edge on the screen's origin is exact).
QRect deviceArea(const QRect& logical, const ScreenScale& scale);
// The largest logical size whose device size is within `device`.
QSize logicalRoom(const QSize& device, double factor);
// The logical geometry nearest `window` whose device pixels lie inside the
// device area `pixels`: moved back inside, and made smaller only where it is
// larger than the area.
QRect keepInPixels(QRect window, const QRect& pixels, const ScreenScale& scale);

// A screen's available area (the desktop without its panels) as windows
// open on it.
struct WindowArea {
    QRect logical;        // as Qt gives it
    ScreenScale scale;
    QRect pixels;         // deviceArea of it
    QSize room;           // the largest logical size a window may take
};
WindowArea windowArea(const QScreen& screen);
// Where a window of the given logical outer size stands centred over `over`
// (see placeCentred), its device pixels inside the area.
QPoint placeInArea(const QSize& window, const QRect& over, const WindowArea& area);
// The logical outer geometry nearest `window` that lies inside the area: no
// larger than its room, moved back inside as far as needed (see
// placeCentred), its device pixels inside too. A window inside stays as it is.
QRect keepInArea(const QRect& window, const WindowArea& area);

// A window manager's frame reaches the program as logical margins, each
// scaled and rounded from the device pixels drawn: the most device pixels
// each side may take.
QMargins deviceFrame(const QMargins& frame, double factor);
// The area a framed window's client part may take: the area less the frame
// (its device pixels less the most the frame may take). Its `logical` is
// where the client part stands, so placeInArea and keepInArea take the
// client's geometry; a window without a frame (yet) takes the area as it is.
WindowArea framedArea(const WindowArea& area, const QMargins& frame);
