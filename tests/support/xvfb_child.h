#pragma once
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

class QProcess;

// Runs this test program again on a private X server (Xvfb) of the given
// screen ("1920x1200x24"), only the tests that `filter` names, with `extra`
// added to its environment. Window pictures need a real X server: the
// offscreen platform draws no window frames or native styles. The child shows
// its windows with the program's look (style sheet and its images).
struct ChildRun {
    QString error;       // non-empty: no server could be started, or the child never ended
    int exitCode = -1;
    QByteArray output;   // standard output and error, merged
};
bool XvfbInstalled();
// Starts Xvfb with one screen ("640x480x24") on a free display; its number
// (which may be 0), or -1 when none could be started.
int StartXvfb(QProcess& xvfb, const QString& screen);
// A display number that no X server holds now (a stale DISPLAY).
int UnusedDisplay();
ChildRun RunChildUnderXvfb(const QString& filter, const QString& screen, const QProcessEnvironment& extra);

// The screens the window pictures are taken on: the normal font at
// 1024 x 768, and 144 dpi (which scales whole windows by 1.5) on a screen
// large enough for the main window.
struct ScreenRun {
    const char* tag;      // before each picture's name
    const char* screen;
    const char* dpi;      // QT_FONT_DPI, or none
    bool windowManager = false;   // the child frames its windows with one (ScreenRunFramed)
};
inline constexpr ScreenRun kScreenRuns[] = {{"", "1024x768x24", nullptr}, {"dpi144_", "1920x1200x24", "144"}};
// RunChildUnderXvfb on the run's screen with its font, and with
// BRACKENMOOR_SHOT_TAG set to its tag.
ChildRun RunScreenChild(const QString& filter, const ScreenRun& run, QProcessEnvironment extra);
// In the child: whether its run asks for a window manager, which the child
// starts (XDesktop::startWindowManager) before it shows a window.
bool ScreenRunFramed();
