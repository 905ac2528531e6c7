#pragma once
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <list>

class QTcpSocket;
class ConnectionWatch;

// How long a connection may take and hold; the web server's defaults, made
// shorter by tests.
struct ConnectionLimits {
    int headTimeoutMs = 10000;    // a request head, from its first byte
    int bodyTimeoutMs = 10000;    // its body, from the end of the head
    int idleTimeoutMs = 60000;    // a connection with no request under way
    qint64 maxUnsentBytes = 256 * 1024;   // replies the client has not taken yet
};

// The listening socket of the web server (listen queue kListenQueue). It
// serves at most kMaxConnections connections at once. At the cap a new client
// takes the place of the connection idle longest (a keep-alive connection
// between requests, closed as HTTP allows); only when every connection is in
// the middle of a request does it wait, unread, in a line of kListenQueue
// until one leaves, and any beyond those are answered 503.
//
// Every connection has a RequestGuard in front of it: its check runs on each
// arrival of bytes before the HTTP server reads them, and a refused request
// gets a short status reply and the connection is closed. A request head or
// body that is not whole within its deadline gets 408; a connection idle
// past its timeout is closed; a client whose unread replies pass the bound
// is dropped.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 50;
    static constexpr int kListenQueue = 30;

    explicit GuardedTcpServer(const ConnectionLimits& limits = ConnectionLimits(), QObject* parent = nullptr);
    ~GuardedTcpServer() override;
    int openConnections() const { return open_; }
    int waitingConnections() const { return int(waiting_.size()); }

    // The HTTP server has written a reply on the socket.
    void replied(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr handle) override;

private:
    friend class ConnectionWatch;
    void admit(QTcpSocket* socket);
    void admitWaiting();
    ConnectionWatch* longestIdle() const;
    // The connection gives up its place (once); the caller closes it.
    void release(ConnectionWatch* watch);
    void becameIdle(ConnectionWatch* watch);
    void gone(ConnectionWatch* watch);

    ConnectionLimits limits_;
    int open_ = 0;
    QHash<QTcpSocket*, ConnectionWatch*> watches_;
    std::list<QPointer<QTcpSocket>> waiting_;
};
