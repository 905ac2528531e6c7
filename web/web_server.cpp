#include "web/web_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <exception>

#include "web/guarded_tcp_server.h"

namespace {

const QByteArray kContentType = "text/html; charset=ISO-8859-1";

QByteArray methodText(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return QByteArray();
    }
}

QByteArray header(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& h : request.headers())
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return QByteArray();
}

// The form text is the body of a form post only (a charset parameter may follow the type).
bool isFormPost(const QHttpServerRequest& request)
{
    const QByteArray type = header(request, "Content-Type").split(';').first().trimmed();
    return type.compare("application/x-www-form-urlencoded", Qt::CaseInsensitive) == 0;
}

} // namespace

QString peerAddressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

WebServer::WebServer(Handler handler, QObject* parent) : QAbstractHttpServer(parent), handler_(std::move(handler)) {}

WebServer::~WebServer() = default;

bool WebServer::start(const QHostAddress& address, quint16 port, QString* error)
{
    auto* listener = new GuardedTcpServer(limits_, this);
    if (!listener->listen(address, port)) {
        if (error) *error = listener->errorString();
        delete listener;
        return false;
    }
    bind(listener);
    listener_ = listener;
    return true;
}

quint16 WebServer::port() const { return listener_ ? listener_->serverPort() : 0; }

bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The guard may have refused this connection while its last bytes were
    // still being parsed; it has answered already (and may still be
    // draining what the client sends).
    if (socket->state() != QAbstractSocket::ConnectedState || (listener_ && listener_->refused(socket))) return true;

    QByteArray reply;
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
    handling_ = true;
    try {
        WebRequest r;
        r.method = methodText(request.method());
        r.document = request.url().path();
        if (r.method == "POST" && isFormPost(request)) r.formText = request.body();
        // Clients come back with the same address: its text is made once.
        const QHostAddress peer = request.remoteAddress();
        if (!peer.isEqual(lastPeer_, QHostAddress::StrictConversion) || lastPeerText_.isEmpty()) {
            lastPeer_ = peer;
            lastPeerText_ = peerAddressText(peer);
        }
        r.peer = lastPeerText_;
        handler_(r, reply);
    } catch (const std::exception& e) {
        status = QHttpServerResponder::StatusCode::InternalServerError;
        reply = QByteArray(e.what());
    } catch (...) {
        status = QHttpServerResponder::StatusCode::InternalServerError;
        reply = "Internal server error";
    }
    handling_ = false;

    // A HEAD reply carries no body, whatever the handler left.
    if (request.method() == QHttpServerRequest::Method::Head) reply.clear();
    // Whether the connection ends after this reply: the client's choice, or
    // its place is wanted by a waiting client.
    const bool keepOpen = !listener_ || listener_->keepsOpenAfterReply(socket);
    QHttpServerResponder responder = makeResponder(request, socket);
    if (reply.isEmpty() && keepOpen)
        responder.write(QHttpServerResponder::HeaderList{}, status);
    else if (reply.isEmpty())
        responder.write({{"Connection", "close"}}, status);
    else if (keepOpen)
        responder.write(reply, kContentType, status);
    else
        responder.write(reply, {{"Content-Type", kContentType}, {"Connection", "close"}}, status);
    // Out now rather than at the next turn of the event loop (the listener
    // first tells this reply's bytes from those before it).
    if (listener_) {
        listener_->replied(socket);
    } else {
        socket->flush();
        if (!keepOpen) socket->disconnectFromHost();
    }
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}
