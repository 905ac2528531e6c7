#include "app/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

QPoint centredIn(const QSize& window, const QRect& area)
{
    const int x = area.left() + (area.width() - window.width()) / 2;
    const int y = area.top() + (area.height() - window.height()) / 2;
    return QPoint(std::max(area.left(), x), std::max(area.top(), y));
}

void centreOnScreen(QWidget& window)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // Before the window manager has framed it the frame is the window itself.
    window.move(centredIn(window.frameGeometry().size(), screen->availableGeometry()));
}
