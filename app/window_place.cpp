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
    const QRect desk = screen->availableGeometry();
    window.move(placeCentred(window.frameGeometry().size(), desk, desk));
}
