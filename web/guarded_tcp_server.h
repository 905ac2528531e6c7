#pragma once
#include <QTcpServer>

// The listening socket of the web server. It caps the connections held at
// once and puts a RequestGuard in front of every connection: its check runs
// on each arrival of bytes before the HTTP server reads them, and a refused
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
    int open_ = 0;
};
