#pragma once
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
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
// waits, unread, in a line of kListenQueue, and any beyond those are answered
// 503. A waiting client gets a place as soon as one is free: a connection
// idle (between requests) for kIdleGiveWayMs or more is closed for it at
// once; else a slow head (one still arriving kSlowHeadMs after its first
// byte, the oldest first) is answered 408 and closed; else the connection
// held longest answers its next request with "Connection: close" and closes
// after it. A request whose head is whole is never cut.
//
// Every connection has a RequestGuard in front of it: its check runs on each
// arrival of bytes before the HTTP server reads them, and a refused request
// gets a short status reply and the connection is closed. A request head or
// body that is not whole within its deadline gets 408; a connection idle
// past its timeout is closed; a client whose unread replies pass the bound
// is dropped. Unread input is bounded too: while a whole request waits for
// the parser, nothing more is read from the client, and never more than
// kMaxUnreadBytes.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 50;
    static constexpr int kListenQueue = 30;
    static constexpr int kIdleGiveWayMs = 1000;
    // A browser sends its head in one write, in at most a few packets that
    // arrive within milliseconds; two seconds leave room for a few lost
    // packets sent again (from 200 ms, doubling) and for a slow link.
    static constexpr int kSlowHeadMs = 2000;
    static constexpr qint64 kMaxUnreadBytes = 128 * 1024;

    explicit GuardedTcpServer(const ConnectionLimits& limits = ConnectionLimits(), QObject* parent = nullptr);
    ~GuardedTcpServer() override;
    int openConnections() const { return open_; }
    int waitingConnections() const { return int(waiting_.size()); }
    // What the open connections make us hold: their unread requests and unsent replies.
    qint64 heldBytes() const;

    // Called once for each request, before its reply is written: whether
    // the connection stays open after that reply.
    bool keepsOpenAfterReply(QTcpSocket* socket);
    // The HTTP server has written a reply on the socket.
    void replied(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr handle) override;

private:
    friend class ConnectionWatch;
    void admit(QTcpSocket* socket);
    void admitWaiting();
    ConnectionWatch* idleLongest() const;
    ConnectionWatch* oldestHead() const;
    // The connection gives up its place (once); the caller closes it.
    void release(ConnectionWatch* watch);
    void becameIdle();
    void gone(ConnectionWatch* watch);
    // A connection's deadline falls at `at` (steady ms): the one timer fires no later.
    void deadlineAt(qint64 at);
    void expireDue();

    ConnectionLimits limits_;
    int open_ = 0;
    quint64 admissions_ = 0;
    int acceptedThisTurn_ = 0;
    static constexpr int kAcceptsPerTurn = 16;
    QHash<QTcpSocket*, ConnectionWatch*> watches_;
    std::list<QPointer<QTcpSocket>> waiting_;
    QTimer* review_;   // when the next idle connection or slow head may give way to a waiting client
    QTimer* deadlines_;   // the earliest deadline of the open connections
    qint64 nextDeadline_ = 0;
};
