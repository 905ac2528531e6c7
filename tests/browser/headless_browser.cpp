/*
 * Runs a headless Chromium with a temporary profile and drives its page over the DevTools
 * protocol. start() launches the process, reads the DevTools port and path from the profile, opens
 * a WebSocket to them and attaches a flattened session to the page target, so start must succeed
 * before any other method. call() sends a numbered JSON command and spins the event loop until
 * onMessage() has stored the reply with that id in replies_. Messages without an id are events,
 * which feed errors_ and loaded_. navigate, evaluate, waitFor, mouse and screenshot are each built
 * on call(), and the destructor closes the browser, stops the process and removes the profile.
 */
#include "headless_browser.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>
#include <unistd.h>

namespace {

// Fixed location: start() fails with a reason when nothing is there.
const char kChromium[] = "/usr/bin/chromium";

// Compact one-line JSON, so a whole event or result fits in one errors_ entry.
QString describe(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

} // namespace

HeadlessBrowser::HeadlessBrowser()
{
    // Each text frame goes to onMessage, but frames are only delivered while some loop here (call,
    // pump, navigate) processes events.
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& t) { onMessage(t); });
}

HeadlessBrowser::~HeadlessBrowser()
{
    if (socket_.state() == QAbstractSocket::ConnectedState) {
        // Closing through DevTools lets every helper process end with it.
        session_.clear();
        // session_ was cleared first, so call() attaches no sessionId and the command goes to the
        // browser itself rather than to the page.
        call(QStringLiteral("Browser.close"), {}, 3000);
        process_.waitForFinished(5000);
    }
    socket_.close();
    // Still running after the close, or never connected: terminate, then kill if it ignores that,
    // each given up to 5 s.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Its helper processes may still be closing files in the profile.
    for (int i = 0; i < 20; ++i) {
        // Up to 20 tries 100 ms apart, about 2 s in all; the exists check confirms the removal
        // really happened.
        QThread::msleep(100);
        if (QDir(profile_.path()).removeRecursively() && !QDir(profile_.path()).exists()) break;
    }
}

// Static, so usable before start. Each pass serves events for up to 20 ms and sleeps 2 ms, so the
// wait lasts at least ms and may run slightly over.
void HeadlessBrowser::pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

bool HeadlessBrowser::start(QString* error, int width, int height, double scale)
{
    if (!QFile::exists(QString::fromLatin1(kChromium))) {
        *error = QStringLiteral("no Chromium at /usr/bin/chromium");
        return false;
    }
    // Port 0 lets Chromium pick a free port, which is why the port is read back from the profile
    // below instead of being known in advance.
    QStringList args = {
        QStringLiteral("--headless=new"),
        QStringLiteral("--user-data-dir=") + profile_.path(),
        QStringLiteral("--remote-debugging-port=0"),
        QStringLiteral("--remote-debugging-address=127.0.0.1"),
        QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
        QStringLiteral("--force-device-scale-factor=%1").arg(scale),
        // Nothing but loopback: no name resolves, no background traffic.
        QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
        QStringLiteral("--no-proxy-server"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-default-apps"),
        QStringLiteral("--disable-extensions"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-dev-shm-usage"),
        QStringLiteral("--hide-scrollbars"),
        QStringLiteral("about:blank"),
    };
    // Chromium refuses its sandbox as root.
    if (geteuid() == 0) args.prepend(QStringLiteral("--no-sandbox"));
    // Its own log (D-Bus and GPU complaints of a headless machine) is noise here.
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QString::fromLatin1(kChromium), args);
    if (!process_.waitForStarted(10000)) {
        *error = QStringLiteral("Chromium did not start");
        return false;
    }
    // The browser writes its DevTools port and path into the profile.
    QFile portFile(profile_.filePath(QStringLiteral("DevToolsActivePort")));
    // Up to 30 s, polling every 50 ms. The file may be seen half written, so only a non-empty
    // second line counts; an exited process ends the wait early.
    QDeadlineTimer deadline(30000);
    QList<QByteArray> lines;
    while (!deadline.hasExpired()) {
        if (portFile.open(QIODevice::ReadOnly)) {
            lines = portFile.readAll().split('\n');
            portFile.close();
            if (lines.size() >= 2 && !lines[1].isEmpty()) break;
        }
        if (process_.state() == QProcess::NotRunning) break;
        pump(50);
    }
    if (lines.size() < 2 || lines[1].isEmpty()) {
        *error = QStringLiteral("Chromium gave no DevTools port");
        return false;
    }
    socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:") + QString::fromLatin1(lines[0].trimmed()) +
                      QString::fromLatin1(lines[1].trimmed())));
    deadline = QDeadlineTimer(10000);
    while (socket_.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired()) pump(20);
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        *error = QStringLiteral("no DevTools connection");
        return false;
    }
    // Sent before any session exists, so it goes to the browser. When several page targets are
    // listed, the last one wins.
    const QJsonArray targets = call(QStringLiteral("Target.getTargets")).value(QStringLiteral("targetInfos")).toArray();
    QString target;
    for (const QJsonValue& t : targets)
        if (t[QStringLiteral("type")] == QStringLiteral("page")) target = t[QStringLiteral("targetId")].toString();
    if (target.isEmpty()) {
        *error = QStringLiteral("no page target");
        return false;
    }
    // flatten lets later commands reach the page on this same socket just by carrying sessionId,
    // which call() adds whenever session_ is set.
    session_ = call(QStringLiteral("Target.attachToTarget"),
                    {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}})
                   .value(QStringLiteral("sessionId"))
                   .toString();
    // These domains must be enabled for the load, exception, console and log events that onMessage
    // watches for to arrive.
    call(QStringLiteral("Page.enable"));
    call(QStringLiteral("Runtime.enable"));
    call(QStringLiteral("Log.enable"));
    return !session_.isEmpty();
}

QJsonObject HeadlessBrowser::call(const QString& method, const QJsonObject& params, int timeoutMs)
{
    // Ids rise from 1 per instance, so each reply is matched to exactly one command.
    const int id = nextId_++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (!session_.isEmpty()) message.insert(QStringLiteral("sessionId"), session_);
    socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    QDeadlineTimer deadline(timeoutMs);
    // Ends on the reply, the deadline or a dropped socket. take() removes the reply; a missing one
    // yields an empty object and so an empty result.
    while (!replies_.contains(id) && !deadline.hasExpired() && socket_.state() == QAbstractSocket::ConnectedState)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A protocol error (say, an evaluation while the page navigates) is no
    // error of the page: the caller sees an empty result.
    return replies_.take(id).value(QStringLiteral("result")).toObject();
}

void HeadlessBrowser::onMessage(const QString& text)
{
    // Text that is not a JSON object becomes an empty object, which has neither id nor method and
    // is ignored.
    const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
    if (m.contains(QStringLiteral("id"))) {
        replies_.insert(m.value(QStringLiteral("id")).toInt(), m);
        return;
    }
    const QString method = m.value(QStringLiteral("method")).toString();
    const QJsonObject p = m.value(QStringLiteral("params")).toObject();
    // The exception's description is preferred; the plain text is the fallback when it has none.
    if (method == QStringLiteral("Runtime.exceptionThrown")) {
        const QJsonObject d = p.value(QStringLiteral("exceptionDetails")).toObject();
        errors_ << QStringLiteral("exception: ") + d.value(QStringLiteral("exception")).toObject().value(QStringLiteral("description")).toString(
                                                       d.value(QStringLiteral("text")).toString());
    } else if (method == QStringLiteral("Runtime.consoleAPICalled") &&
               p.value(QStringLiteral("type")).toString() == QStringLiteral("error")) {
        // The whole params object is kept, since the console arguments come as an array of
        // objects.
        errors_ << QStringLiteral("console.error: ") + describe(p);
    } else if (method == QStringLiteral("Log.entryAdded")) {
        const QJsonObject e = p.value(QStringLiteral("entry")).toObject();
        if (e.value(QStringLiteral("level")).toString() == QStringLiteral("error"))
            errors_ << QStringLiteral("log: ") + e.value(QStringLiteral("text")).toString() + QStringLiteral(" ") +
                           e.value(QStringLiteral("url")).toString();
    } else if (method == QStringLiteral("Page.loadEventFired")) {
        // Any load event sets it, not only one caused by navigate; navigate resets it before each
        // load for that reason.
        loaded_ = true;
    }
}

bool HeadlessBrowser::navigate(const QString& url, int timeoutMs)
{
    // Cleared before the command so that an earlier page's load event cannot end this wait.
    loaded_ = false;
    call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}});
    QDeadlineTimer deadline(timeoutMs);
    while (!loaded_ && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return loaded_;
}

QJsonValue HeadlessBrowser::evaluate(const QString& expression)
{
    // returnByValue returns the value as JSON rather than a handle to a page object; awaitPromise
    // waits for a promise to settle.
    const QJsonObject r = call(QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), expression},
                                                                     {QStringLiteral("returnByValue"), true},
                                                                     {QStringLiteral("awaitPromise"), true}});
    // An empty reply (timeout or protocol error) has no exceptionDetails and no result, so it
    // yields an undefined value without an errors_ entry.
    if (r.contains(QStringLiteral("exceptionDetails"))) {
        errors_ << QStringLiteral("evaluate ") + expression + QStringLiteral(": ") + describe(r);
        return QJsonValue(QJsonValue::Undefined);
    }
    return r.value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
}

bool HeadlessBrowser::waitFor(const QString& expression, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // toBool is false for undefined or non-boolean values. An expression that throws adds one
        // errors_ entry on every poll.
        if (evaluate(expression).toBool()) return true;
        pump(50);
    }
    return false;
}

void HeadlessBrowser::mouse(const QString& type, double x, double y, const QString& button, double wheelDeltaY)
{
    QJsonObject p{{QStringLiteral("type"), type}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y},
                  {QStringLiteral("button"), button}};
    // Press and release count as a single click.
    if (type == QStringLiteral("mousePressed") || type == QStringLiteral("mouseReleased"))
        p.insert(QStringLiteral("clickCount"), 1);
    // buttons is the held-button mask for a drag: 1 for left, 2 otherwise.
    if (type == QStringLiteral("mouseMoved") && button != QStringLiteral("none"))
        p.insert(QStringLiteral("buttons"), button == QStringLiteral("left") ? 1 : 2);
    if (type == QStringLiteral("mouseWheel")) {
        // Wheel events scroll vertically only.
        p.insert(QStringLiteral("deltaX"), 0);
        p.insert(QStringLiteral("deltaY"), wheelDeltaY);
    }
    call(QStringLiteral("Input.dispatchMouseEvent"), p);
}

bool HeadlessBrowser::screenshot(const QString& path)
{
    // The whole page, beyond the window where it is longer.
    const QJsonObject size = call(QStringLiteral("Page.getLayoutMetrics")).value(QStringLiteral("cssContentSize")).toObject();
    // Falls back to 800×600 when the metrics reply lacks a content size.
    const QJsonObject clip{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0},
                           {QStringLiteral("width"), size.value(QStringLiteral("width")).toDouble(800)},
                           {QStringLiteral("height"), size.value(QStringLiteral("height")).toDouble(600)},
                           {QStringLiteral("scale"), 1}};
    QByteArray png;
    // A capture asked for while the page navigates is refused: ask again.
    for (int attempt = 0; attempt < 3 && png.isEmpty(); ++attempt) {
        if (attempt) pump(300);
        const QJsonObject r = call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")},
                                                                             {QStringLiteral("clip"), clip},
                                                                             {QStringLiteral("captureBeyondViewport"), true}});
        png = QByteArray::fromBase64(r.value(QStringLiteral("data")).toString().toLatin1());
    }
    QFile f(path);
    // False when no image came back, the file cannot be opened or the write is short.
    return !png.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(png) == png.size();
}
