#include "app/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "core/window_place.h"

void centreOnScreen(QWidget& window)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // Before a window manager has framed it the frame is the window itself.
    const WindowArea desk = windowArea(*screen);
    window.move(placeInArea(window.frameGeometry().size(), desk.logical, desk));
}
