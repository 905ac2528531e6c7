#include "support/http_test_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

HttpReply parseHttpReply(const QByteArray& raw, bool closed)
{
    HttpReply r;
    r.raw = raw;
    r.closed = closed;
    const int end = raw.indexOf("\r\n\r\n");
    if (end < 0) return r;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) return r;
    r.status = status[1].toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = r.headers.value("content-length", "-1").toLongLong();
    if (length < 0) return r;
    if (raw.size() - (end + 4) < length) return r;
    r.body = raw.mid(end + 4, length);
    r.complete = true;
    return r;
}

HttpReply pumpedExchange(quint16 port, const QByteArray& request, int timeoutMs, const QHostAddress& from)
{
    QTcpSocket socket;
    if (!from.isNull()) socket.bind(from);
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (closed || parseHttpReply(received, false).complete) break;
    }
    received += socket.readAll();
    return parseHttpReply(received, closed);
}

QByteArray getRequest(const QByteArray& path, bool keepAlive)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
}

HttpReply pumpedGet(quint16 port, const QByteArray& path, const QHostAddress& from)
{
    return pumpedExchange(port, getRequest(path), 3000, from);
}

HttpReply pumpedPost(quint16 port, const QByteArray& path, const QByteArray& body, const QByteArray& contentType)
{
    return pumpedExchange(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
                                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

BlockingHttpClient::BlockingHttpClient(quint16 port, int timeoutMs) : port_(port), timeoutMs_(timeoutMs) { open(); }

BlockingHttpClient::~BlockingHttpClient() { close(); }

bool BlockingHttpClient::open()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close();
        return false;
    }
    return true;
}

void BlockingHttpClient::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

HttpReply BlockingHttpClient::exchange(const QByteArray& request)
{
    if (fd_ < 0 && !open()) return HttpReply();
    qsizetype sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd_, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) break;   // the server may have answered and closed before taking it all
        sent += n;
    }
    QByteArray received;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            close();
            return parseHttpReply(received, true);
        }
        received.append(buffer, n);
        HttpReply r = parseHttpReply(received, false);
        if (r.complete) {
            if (r.headers.value("connection").toLower() == "close") close();
            return r;
        }
    }
}

void AnswerTally::exchange(BlockingHttpClient& client, const QByteArray& request)
{
    const HttpReply r = client.exchange(request);
    if (!r.complete && !r.closed) {   // no connection: the listen queue was full
        ++noConnection;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    if (r.complete && r.status == 200)
        ++ok;
    else if (r.complete && r.status == 503)
        ++unavailable;
    else
        ++cut;
    if (r.complete && r.headers.value("connection") == "close") ++toldToClose;
}

int smallSegmentSocket(quint16 port, int receiveBuffer, bool* connected)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int segment = 1448;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (connected) *connected = ok;
    return fd;
}
