#include "app/display_start.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler previousHandler = nullptr;

// What kept the display from the program, naming it.
QByteArray noDisplay()
{
    const QByteArray display = qgetenv("DISPLAY");
    return display.isEmpty() ? QByteArrayLiteral("no display is set (DISPLAY is empty)")
                             : "the display \"" + display + "\" cannot be opened";
}

// Qt names each platform asked for that has no plugin, and each one whose
// plugin was found but could not start (for the X display: no server there).
QByteArrayList platformsNotInstalled;
bool aPlatformFoundFailed = false;

void notePlatformPlugin(const QString& message)
{
    static const QString notFound = QStringLiteral("Could not find the Qt platform plugin \"");
    if (message.startsWith(notFound)) {
        const qsizetype from = notFound.size();
        platformsNotInstalled.append(message.mid(from, message.indexOf(QLatin1Char('"'), from) - from).toUtf8());
    } else if (message.startsWith(QLatin1String("Could not load the Qt platform plugin \""))) {
        aPlatformFoundFailed = true;
    }
}

// Qt's last word when no platform could start is a fatal message, then an
// abort (a core dump where they are kept): say what happened and leave.
void endWithoutAPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler) previousHandler(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type != QtFatalMsg) notePlatformPlugin(message);
    if (type != QtFatalMsg) return;
    // Only when no platform asked for is installed is the display not to
    // blame (Qt has listed the platforms that are, just above).
    if (!aPlatformFoundFailed && !platformsNotInstalled.isEmpty()) {
        const bool one = platformsNotInstalled.size() == 1;
        std::fprintf(stderr,
                     "Brackenmoor: no window can be shown: the platform%s \"%s\" %s not available; exit status %d.\n",
                     one ? "" : "s", platformsNotInstalled.join("\", \"").constData(), one ? "is" : "are",
                     DisplayStart::kNoDisplayExit);
    } else {
        const QByteArray platform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                        ? QByteArrayLiteral("given by -platform")
                                        : qgetenv("QT_QPA_PLATFORM");
        std::fprintf(stderr, "Brackenmoor: no window can be shown: %s (platform %s); exit status %d.\n",
                     noDisplay().constData(), platform.constData(), DisplayStart::kNoDisplayExit);
    }
    std::fflush(stderr);
    std::_Exit(DisplayStart::kNoDisplayExit);
}

} // namespace

DisplayStart::DisplayStart(int argc, char** argv)
{
    bool chosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    for (int i = 0; i < argc; ++i) {
        args_.emplace_back(argv[i]);
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) chosen = true;
    }
    if (!chosen) {
        // Qt tries each platform of a list in turn: the X display, then none.
        // A Wayland session without XWayland has only its own platform to try
        // first (where its plugin is installed); with XWayland the X display
        // is kept, whose loss the program can follow.
        const bool waylandOnly = qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        args_.emplace_back("-platform");
        args_.emplace_back(waylandOnly ? "wayland;xcb;offscreen" : "xcb;offscreen");
        fallback_ = true;
    }
    for (QByteArray& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    argc_ = int(args_.size());
    previousHandler = qInstallMessageHandler(endWithoutAPlatform);
    watching_ = true;
}

DisplayStart::~DisplayStart() { stopWatching(); }

void DisplayStart::stopWatching()
{
    if (!watching_) return;
    watching_ = false;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

void DisplayStart::started()
{
    stopWatching();
    if (fallback_ && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr,
                     "Brackenmoor: %s: running headless (no window); polling, logs and the web site go on.\n",
                     noDisplay().constData());
        std::fflush(stderr);
    }
}
