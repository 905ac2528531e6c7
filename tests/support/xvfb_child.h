#pragma once
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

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
ChildRun RunChildUnderXvfb(const QString& filter, const QString& screen, const QProcessEnvironment& extra);
