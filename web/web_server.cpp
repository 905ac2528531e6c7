#include "web/web_server.h"

#include <QHttpServerRequest>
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

// A held request keeps what its handler reads but its client's address (its
// connection's): "METHOD LENGTH PATH" and the form text, the path in UTF-8
// (LENGTH its bytes), so that thousands of them cost little more than they
// took on the wire.
QByteArray packed(const WebRequest& r)
{
    const QByteArray path = r.document.toUtf8();
    return r.method + ' ' + QByteArray::number(path.size()) + ' ' + path + r.formText;
}

WebRequest unpacked(const QByteArray& held)
{
    WebRequest r;
    const qsizetype methodEnd = held.indexOf(' ');
    const qsizetype lengthEnd = held.indexOf(' ', methodEnd + 1);
    const qsizetype pathLength = held.mid(methodEnd + 1, lengthEnd - methodEnd - 1).toLongLong();
    r.method = held.left(methodEnd);
    r.document = QString::fromUtf8(held.mid(lengthEnd + 1, pathLength));
    r.formText = held.mid(lengthEnd + 1 + pathLength);
    return r;
}

// The reply's head, as the server writes every reply.
QByteArray replyHead(bool failed, qsizetype length, bool keepOpen)
{
    QByteArray head = failed ? "HTTP/1.1 500 Internal Server Error\r\n" : "HTTP/1.1 200 OK\r\n";
    if (length > 0) head += "Content-Type: " + kContentType + "\r\n";
    if (!keepOpen) head += "Connection: close\r\n";
    return head + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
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
    auto* listener = new GuardedTcpServer(
        limits_, [this](QTcpSocket* socket, const QByteArray& held) { answer(unpacked(held), socket); }, this);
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

    WebRequest r;
    r.method = methodText(request.method());
    r.document = request.url().path();
    if (r.method == "POST" && isFormPost(request)) r.formText = request.body();
    // Held behind the answer before it, its handler not run (a held
    // "/DataLogCommands" takes no log yet): the listener answers it once that
    // answer is with the kernel.
    if (listener_ && listener_->answerWaits(socket)) {
        listener_->hold(socket, packed(r));
        return true;
    }
    answer(r, socket);
    return true;
}

void WebServer::answer(WebRequest r, QTcpSocket* socket)
{
    // Clients come back with the same address: its text is made once.
    const QHostAddress peer = socket->peerAddress();
    if (!peer.isEqual(lastPeer_, QHostAddress::StrictConversion) || lastPeerText_.isEmpty()) {
        lastPeer_ = peer;
        lastPeerText_ = peerAddressText(peer);
    }
    r.peer = lastPeerText_;
    QByteArray reply;
    bool failed = false;
    handling_ = true;
    try {
        handler_(r, reply);
    } catch (const std::exception& e) {
        failed = true;
        reply = QByteArray(e.what());
    } catch (...) {
        failed = true;
        reply = "Internal server error";
    }
    handling_ = false;

    // A HEAD reply carries no body, whatever the handler left.
    if (r.method == "HEAD") reply.clear();
    // Whether the connection ends after this reply: the client's choice, or
    // its place is wanted by a waiting client.
    const bool keepOpen = !listener_ || listener_->keepsOpenAfterReply(socket);
    // Head and body in one buffer: the socket's buffer would give a body of
    // 4 KiB or more a chunk of its own, sent by a write() of its own.
    QByteArray whole = replyHead(failed, reply.size(), keepOpen);
    whole.reserve(whole.size() + reply.size());
    whole += reply;
    socket->write(whole);
    // Out now rather than at the next turn of the event loop (the listener
    // first tells this reply's bytes from those before it).
    if (listener_) {
        listener_->replied(socket);
    } else {
        socket->flush();
        if (!keepOpen) socket->disconnectFromHost();
    }
}

void WebServer::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}
