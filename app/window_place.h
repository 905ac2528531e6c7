#pragma once

class QWidget;

// Puts a top-level window in the middle of the work area of the screen it is
// on (the desktop without its panels). A window manager that places windows
// by itself may still do so.
void centreOnScreen(QWidget& window);

// Holds a top-level window, before it shows, to the work area of its screen:
// no larger than that area (its content shrinks to the room), and moved back
// inside as far as needed. A window that lies inside stays as it is.
void keepOnScreen(QWidget& window);
