// Starting, stopping and moving the web server; the settings apply and the
// "Disable HTTP" box call these.
#include "core/form1.h"
#include "web/web_server.h"

// The server is deleted later when its handler is running, for example when a request turns HTTP
// off. answer() still writes the reply through the server after the handler returns, so it must
// outlive that call.
void TForm1::WebServerDeleter::operator()(WebServer* server) const
{
    // Never delete the server under its own request handler.
    if (server->handling())
        server->deleteLater();
    else
        delete server;
}

bool TForm1::StartWebServer(quint16 port, QString* error, bool loopbackOnly)
{
    // This releases the old port before the new server binds, so restarting on the same port can
    // succeed.
    StopWebServer();
    HttpLoopbackOnly = loopbackOnly;
    std::unique_ptr<WebServer, WebServerDeleter> server(
        new WebServer([this](const WebRequest& request, QByteArray& reply) { IdHTTPServer1CommandGet(request, reply); }));
    QString reason;
    if (!server->start(HttpLoopbackOnly ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::Any), port,
                       &reason)) {
        // On failure the unique_ptr destroys the new server, and IdHTTPServer1 stays empty because
        // StopWebServer already cleared it.
        if (error) *error = reason;
        return false;
    }
    IdHTTPServer1 = std::move(server);
    return true;
}

void TForm1::StopWebServer() { IdHTTPServer1.reset(); }

bool TForm1::WebServerActive() const { return bool(IdHTTPServer1); }

quint16 TForm1::WebServerPort() const { return IdHTTPServer1 ? IdHTTPServer1->port() : 0; }

bool TForm1::MoveWebServerToPort(quint16 port, QString* error)
{
    // The port is kept even while HTTP is disabled, so re-enabling starts on it.
    HttpPortWanted = port;
    StopWebServer();
    return HttpDisabled || StartWebServer(port, error, HttpLoopbackOnly);
}

bool TForm1::SetHttpDisabled(bool disabled, QString* error)
{
    HttpDisabled = disabled;
    if (disabled) {
        StopWebServer();
        return true;
    }
    // An already running server is kept as it is; a failed start returns false with the reason.
    return WebServerActive() || StartWebServer(HttpPortWanted, error, HttpLoopbackOnly);
}
