#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocket>
#include <memory>

// Headless Chromium with a fresh profile, driven over the DevTools protocol
// on loopback. Every call pumps the calling thread's event loop while it
// waits, so a web server on the same thread keeps answering the page.
class HeadlessBrowser {
public:
    HeadlessBrowser();
    ~HeadlessBrowser();

    // Starts the browser and attaches to its page. False with a reason when
    // Chromium is missing or does not come up.
    bool start(QString* error, int width = 1280, int height = 900, double scale = 1.0);   // scale 1.5: 144 dpi

    // Loads a page and waits for its load event. The limits are for a fault
    // only: a loaded machine may take many times the usual.
    bool navigate(const QString& url, int timeoutMs = 30000);
    // Runs an expression in the page (promises awaited); the result by value,
    // or an undefined value when it threw (the exception goes to errors()).
    QJsonValue evaluate(const QString& expression);
    // Polls a boolean expression until it is true.
    bool waitFor(const QString& expression, int timeoutMs = 30000);
    // A mouse event at a point of the page (CSS pixels): type "mousePressed",
    // "mouseMoved", "mouseReleased" or "mouseWheel"; button "left", "right" or "none".
    void mouse(const QString& type, double x, double y, const QString& button = QStringLiteral("none"),
               double wheelDeltaY = 0);
    // Saves a PNG of the page.
    bool screenshot(const QString& path);
    // Waits, serving events, for ms.
    static void pump(int ms);

    // Script errors, console errors and failed loads seen since the last clear.
    QStringList errors() const { return errors_; }
    void clearErrors() { errors_.clear(); }

private:
    QJsonObject call(const QString& method, const QJsonObject& params = {}, int timeoutMs = 15000);
    void onMessage(const QString& text);

    QTemporaryDir profile_;
    QProcess process_;
    QWebSocket socket_;
    QString session_;
    int nextId_ = 1;
    QHash<int, QJsonObject> replies_;
    QStringList errors_;
    bool loaded_ = false;
};
