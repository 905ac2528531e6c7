/*
 * Starts private Xvfb servers and runs this test program again under one of them, limited by a
 * gtest filter, collecting its merged output and exit code. startServer lets Xvfb choose its own
 * display through -displayfd and reads the number back from standard output. RunChildUnderXvfb
 * builds the child's environment from the system's, the caller's extra entries and fixed xcb,
 * DISPLAY and look settings, waits up to two minutes, and stops the server in every case once it
 * started. RunScreenChild turns a ScreenRun into environment entries, which the child reads back
 * through ScreenRunFramed.
 */
#include "support/xvfb_child.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <unistd.h>

namespace {

const QString kXvfb = QStringLiteral("/usr/bin/Xvfb");

QString socketOf(int display) { return QStringLiteral("/tmp/.X11-unix/X%1").arg(display); }

bool looksFree(int display)
{
    // A display counts as free only when neither its socket nor its lock file exists; a stale file
    // only makes a free number look taken, so it is skipped.
    return !QFile::exists(socketOf(display)) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display));
}

// Starts Xvfb on a display it finds free itself, and tells once it listens:
// tests that start servers side by side never take one number, as they
// could when each looked for a free one and then asked for it.
int startServer(QProcess& xvfb, const QString& screen)
{
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    // Its log, unread, must never fill a pipe and hold the server.
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    // With -displayfd 1 Xvfb picks the display itself and writes its number and a newline to
    // standard output once it accepts clients; -nolisten tcp keeps it to the local socket.
    xvfb.start(kXvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(10000)) return -1;
    QByteArray told;
    QDeadlineTimer deadline(30000);
    // Reading ends at the first newline, when the server exits, or after 30 s; each wait lasts at
    // most 100 ms, so an exit is seen quickly.
    while (!told.contains('\n') && xvfb.state() == QProcess::Running && !deadline.hasExpired()) {
        xvfb.waitForReadyRead(100);
        told += xvfb.readAllStandardOutput();
    }
    bool number = false;
    const int display = told.trimmed().toInt(&number);
    // A number counts only when a whole line came, it parses, it is not negative and the server
    // still runs: "5\n" gives 5, while a server that wrote and then died gives -1.
    if (told.contains('\n') && number && display >= 0 && xvfb.state() == QProcess::Running) return display;
    xvfb.kill();
    xvfb.waitForFinished(5000);
    return -1;
}

} // namespace

bool XvfbInstalled() { return QFile::exists(kXvfb); }

int StartXvfb(QProcess& xvfb, const QString& screen) { return startServer(xvfb, screen); }

int UnusedDisplay()
{
    // The search starts at 1000 plus the pid modulo 4000 (pid 12345 starts at 1345), so processes
    // begin apart; the loop has no bound.
    for (int n = 1000 + getpid() % 4000;; ++n)
        if (looksFree(n)) return n;
}

ChildRun RunChildUnderXvfb(const QString& filter, const QString& screen, const QProcessEnvironment& extra)
{
    ChildRun run;
    QProcess xvfb;
    const int display = startServer(xvfb, screen);
    if (display < 0) {
        run.error = QStringLiteral("no X server could be started");
        return run;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The fixed entries go in after the caller's, so `extra` cannot change the platform, the
    // display or the program's look.
    env.insert(extra);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    env.insert(QStringLiteral("BRACKENMOOR_PROGRAM_LOOK"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    const bool finished = child.waitForFinished(120000);
    // The output is read whether or not the child finished in time.
    run.output = child.readAll();
    if (finished) {
        run.exitCode = child.exitCode();
    } else {
        child.kill();
        child.waitForFinished(5000);
        run.error = QStringLiteral("the child did not end");
    }
    xvfb.terminate();
    // The server is asked to end first and killed only if it is still running after 5 s.
    if (!xvfb.waitForFinished(5000)) xvfb.kill();
    return run;
}

ChildRun RunScreenChild(const QString& filter, const ScreenRun& run, QProcessEnvironment extra)
{
    extra.insert(QStringLiteral("BRACKENMOOR_SHOT_TAG"), QLatin1String(run.tag));
    // A null dpi leaves QT_FONT_DPI out, so the child keeps the platform's font resolution.
    if (run.dpi) extra.insert(QStringLiteral("QT_FONT_DPI"), QLatin1String(run.dpi));
    if (run.windowManager) extra.insert(QStringLiteral("BRACKENMOOR_SHOT_WM"), QStringLiteral("1"));
    return RunChildUnderXvfb(filter, QLatin1String(run.screen), extra);
}

bool ScreenRunFramed() { return qEnvironmentVariableIsSet("BRACKENMOOR_SHOT_WM"); }
