#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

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
