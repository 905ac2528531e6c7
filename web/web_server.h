#pragma once
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <functional>

#include "web/guarded_tcp_server.h"
#include "web/web_request.h"

// The web site's HTTP server. It runs on the thread that owns it (the GUI
// thread) and answers every request itself through one handler: the handler
// sets only the reply text; the server sends it with status 200, as
// "text/html; charset=ISO-8859-1" when it is not empty. A failure inside the
// handler is answered 500 with its message; it never leaves the server.
// Pipelined requests are answered in order, each once the answer before it
// is with the kernel (GuardedTcpServer); until then its handler does not run.
class WebServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<void(const WebRequest& request, QByteArray& reply)>;

    explicit WebServer(Handler handler, QObject* parent = nullptr);
    // The connection deadlines and bounds of the next start (tests shorten them).
    void setLimits(const ConnectionLimits& limits) { limits_ = limits; }
    GuardedTcpServer* listener() const { return listener_; }
    ~WebServer() override;

    // Listens on the address and port (0 picks a free port). On failure the
    // reason goes to *error and nothing listens.
    bool start(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;
    bool handling() const { return handling_; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    // Runs the handler and writes its reply; the peer is filled in here.
    void answer(WebRequest request, QTcpSocket* socket);

    Handler handler_;
    ConnectionLimits limits_;
    QPointer<GuardedTcpServer> listener_;
    bool handling_ = false;
    QHostAddress lastPeer_;   // the last client's address and its text
    QString lastPeerText_;
};

// The client address as text; an IPv4 client of a dual-stack socket is
// written as plain IPv4 ("127.0.0.1", not "::ffff:127.0.0.1").
QString peerAddressText(const QHostAddress& address);
