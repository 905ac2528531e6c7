#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window of the given outer size stands centred in an area: the
// middle of the area, but never above or left of it, so that a window larger
// than the area keeps its title bar and left edge reachable.
QPoint centredIn(const QSize& window, const QRect& area);

// Puts a top-level window in the middle of the work area of the screen it is
// on (the desktop without its panels). A window manager that places windows
// by itself may still do so.
void centreOnScreen(QWidget& window);
