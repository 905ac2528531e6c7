#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of the given outer size stands when centred over `over`
// (the desktop, a screen or its owner window): moved back inside `screen`
// as far as it fits, and never above or left of it, so that a window larger
// than the screen keeps its title bar and left edge reachable.
QPoint placeCentred(const QSize& window, const QRect& over, const QRect& screen);
