#pragma once
#include <QPointer>
#include <QTcpServer>
#include <deque>

class QTcpSocket;

// The listening socket of the web server (listen queue kListenQueue). It
// serves at most kMaxConnections connections at once; up to kListenQueue
// more wait, unread, until one leaves, and any beyond those are answered 503.
// It puts a RequestGuard in front of every connection: its check runs on
// each arrival of bytes before the HTTP server reads them, and a refused
// request gets a short status reply and the connection is closed.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 50;
    static constexpr int kListenQueue = 30;

    explicit GuardedTcpServer(QObject* parent = nullptr);
    int openConnections() const { return open_; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    void admit(QTcpSocket* socket);
    void admitWaiting();

    int open_ = 0;
    std::deque<QPointer<QTcpSocket>> waiting_;
};
