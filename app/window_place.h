#pragma once

class QWidget;

// Puts a top-level window in the middle of the work area of the screen it is
// on (the desktop without its panels). A window manager that places windows
// by itself may still do so.
void centreOnScreen(QWidget& window);
