#include "web/guarded_tcp_server.h"

#include <QTcpSocket>
#include <memory>

#include "web/request_guard.h"

namespace {

QByteArray statusReply(int status)
{
    QByteArray reason;
    switch (status) {
    case 400: reason = "Bad Request"; break;
    case 411: reason = "Length Required"; break;
    case 413: reason = "Payload Too Large"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 503: reason = "Service Unavailable"; break;
    default: reason = "Bad Request"; break;
    }
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Answers with the status and closes once the reply is out. Nothing more is
// read from the connection.
void refuse(QTcpSocket* socket, int status)
{
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->write(statusReply(status));
    socket->disconnectFromHost();
}

} // namespace

GuardedTcpServer::GuardedTcpServer(QObject* parent) : QTcpServer(parent)
{
    setListenBacklogSize(kListenQueue);
}

void GuardedTcpServer::incomingConnection(qintptr handle)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    if (open_ < kMaxConnections) {
        admit(socket);
        return;
    }
    // At the cap a client waits, unread, until a connection leaves; when the
    // waiting line is full too, it is turned away.
    if (waiting_.size() >= size_t(kListenQueue)) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        refuse(socket, 503);
        return;
    }
    socket->setReadBufferSize(RequestGuard::kMaxHead);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    waiting_.push_back(socket);
}

void GuardedTcpServer::admit(QTcpSocket* socket)
{
    ++open_;
    socket->setReadBufferSize(0);
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto counted = std::make_shared<bool>(true);
    auto leave = [this, counted] {
        if (!*counted) return;
        *counted = false;
        --open_;
        admitWaiting();
    };
    connect(socket, &QTcpSocket::disconnected, this, leave);
    connect(socket, &QObject::destroyed, this, leave);
    // Connected before the HTTP server's own reader, so it sees each new
    // chunk first; the server reads every chunk whole, so peeking what is
    // available shows exactly the bytes it has not seen yet.
    auto guard = std::make_shared<RequestGuard>();
    connect(socket, &QTcpSocket::readyRead, socket, [socket, guard] {
        if (const int status = guard->feed(socket->peek(socket->bytesAvailable()))) refuse(socket, status);
    });
    addPendingConnection(socket);
    // A client that waited may have sent its request already: read it now.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
}

void GuardedTcpServer::admitWaiting()
{
    while (open_ < kMaxConnections && !waiting_.empty()) {
        QPointer<QTcpSocket> next = waiting_.front();
        waiting_.pop_front();
        if (next && next->state() == QAbstractSocket::ConnectedState) admit(next);
    }
}
