#pragma once
#include <QPoint>
#include <QProcess>

class QWidget;

// A desktop on the X server this test program shows its windows on: openbox
// as the window manager and trayer as the system tray, each started here and
// stopped by its process id. The window system's side of a window is asked
// of the X server itself, not of Qt.
class XDesktop {
public:
    static bool installed();
    ~XDesktop();
    // Each waits (generously) until the server shows it at work.
    bool startWindowManager();
    bool startTray();
    void stopTray();
    static bool trayOwned();   // some client holds the screen's tray selection

    // A minimise as a pager or a taskbar asks it (WM_CHANGE_STATE to the root).
    static void minimise(QWidget* window);
    // A window brought back as a taskbar or the window manager's list of
    // windows asks it (_NET_ACTIVE_WINDOW to the root).
    static void activate(QWidget* window);
    // The frame's close button (_NET_CLOSE_WINDOW to the root, as a taskbar asks it).
    static void close(QWidget* window);
    // A left click at the middle of the widget, or at a point in it, through the X server (xdotool).
    static bool click(QWidget* widget);
    static bool click(QWidget* widget, QPoint at);
    // The first window stands above the second in the window manager's stacking order.
    static bool above(QWidget* upper, QWidget* lower);
    // The window's ICCCM state, as the window manager set it.
    enum class State { None, Withdrawn, Normal, Iconic };
    static State state(QWidget* window);
    // The window and all its X ancestors are mapped.
    static bool viewable(QWidget* window);
    // The window's X parent is not the root: a window manager's frame, or a tray that embeds it.
    static bool reparented(QWidget* window);

private:
    QProcess wm_, tray_;
};
