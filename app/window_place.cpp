#include "app/window_place.h"

#include <QScreen>
#include <QWidget>

#include "core/window_place.h"
#include "settings/screen_fit.h"

void centreOnScreen(QWidget& window)
{
    QScreen* screen = screenOf(window);
    if (!screen) return;
    // Before a window manager has framed it the frame is the window itself.
    const WindowArea desk = windowArea(*screen);
    window.move(placeInArea(window.frameGeometry().size(), desk.logical, desk));
}
