#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <atomic>

// HTTP clients for tests of the web server, loopback only.
struct HttpReply {
    bool complete = false;   // a whole reply (status line, headers, body by its length) came
    bool closed = false;     // the server closed the connection
    int status = 0;
    QMap<QByteArray, QByteArray> headers;   // names in lower case
    QByteArray body;
    QByteArray raw;
};

// Parses a reply from the bytes received so far.
HttpReply parseHttpReply(const QByteArray& raw, bool closed);

// Sends the raw bytes to 127.0.0.1:port (from the given local address when
// not null) and runs the caller's event loop until a whole reply came, the
// server closed, or the time ran out. For a server on the calling thread.
HttpReply pumpedExchange(quint16 port, const QByteArray& request, int timeoutMs = 3000,
                         const QHostAddress& from = QHostAddress());
HttpReply pumpedGet(quint16 port, const QByteArray& path, const QHostAddress& from = QHostAddress());
HttpReply pumpedPost(quint16 port, const QByteArray& path, const QByteArray& body,
                     const QByteArray& contentType = "application/x-www-form-urlencoded");

// A blocking keep-alive client on a plain socket, for client threads while
// the server's thread runs its event loop.
class BlockingHttpClient {
public:
    explicit BlockingHttpClient(quint16 port, int timeoutMs = 5000);
    ~BlockingHttpClient();
    bool connected() const { return fd_ >= 0; }
    // Sends one request and reads its reply; reconnects when the server had closed.
    HttpReply exchange(const QByteArray& request);

private:
    bool open();
    void close();
    quint16 port_;
    int timeoutMs_;
    int fd_ = -1;
};

QByteArray getRequest(const QByteArray& path, bool keepAlive = true);

// A socket to 127.0.0.1:port shaped as a client on a real network: a
// 1,448-byte segment (an Ethernet frame's) and a small receive buffer, so
// that a large answer cannot sit in the kernels at once. The descriptor
// (connected when *connected says so), for the caller to close.
int smallSegmentSocket(quint16 port, int receiveBuffer, bool* connected = nullptr);

// What keep-alive clients asking in a loop got: whole answers (200, or 503
// when the server's waiting line is full), answers that closed the
// connection, requests cut (the connection ended or the time ran out before
// a whole answer), and tries with no connection to send on.
struct AnswerTally {
    std::atomic<long> ok{0}, unavailable{0}, cut{0}, toldToClose{0}, noConnection{0};
    // Sends the request on the client (from any thread) and counts what came.
    void exchange(BlockingHttpClient& client, const QByteArray& request);
    long sent() const { return ok + unavailable + cut; }
};
