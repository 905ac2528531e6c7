// The web server itself: starting, stopping, moving, and standing up to bad
// and heavy traffic on 127.0.0.1.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <atomic>
#include <optional>
#include <gtest/gtest.h>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/web_form_test.h"
#include "web/guarded_tcp_server.h"
#include "web/request_guard.h"
#include "web/web_server.h"

namespace {

class WebServerTest : public WebFormTest {
protected:
    void SetUp() override
    {
        WebFormTest::SetUp();
        form->Web.GraphicsPage.fill({"g0", "g1"});
    }
};

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool pumpUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Connections from 127.0.0.1, opened a batch at a time so that the listen
// queue never overflows; all of them connected, or fewer on failure.
std::vector<std::unique_ptr<QTcpSocket>> openSockets(quint16 port, int count)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    while (int(sockets.size()) < count) {
        const size_t from = sockets.size();
        for (int i = 0; i < 20 && int(sockets.size()) < count; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        const bool ok = pumpUntil([&] {
            for (size_t i = from; i < sockets.size(); ++i)
                if (sockets[i]->state() != QAbstractSocket::ConnectedState) return false;
            return true;
        });
        if (!ok) break;
        pump(20);   // the server accepts them
    }
    return sockets;
}

// A plain blocking socket for a client thread, with its buffer sizes set
// before it connects.
class RawClient {
public:
    RawClient(quint16 port, int sendBuffer = 0, int receiveBuffer = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (sendBuffer) ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        if (receiveBuffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~RawClient() { ::close(fd_); }
    bool send(const QByteArray& bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::send(fd_, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += n;
        }
        return true;
    }
    // What comes until the server closes (true) or the time runs out (false).
    bool receiveAll(int ms, QByteArray* received)
    {
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                received->append(buffer, n);
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    // Reads until `bytes` have come in all: false when the server closed or
    // 5 s went by first.
    bool receive(qsizetype bytes, QByteArray* received)
    {
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buffer[65536];
        while (received->size() < bytes) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            received->append(buffer, n);
        }
        return true;
    }

private:
    int fd_ = -1;
};

// One client socket on the test's thread that collects what comes and when it closed.
struct Watched {
    explicit Watched(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closedAfter = clock.elapsed(); });
        clock.start();
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(3000);
    }
    bool closed() const { return closedAfter >= 0; }
    QTcpSocket socket;
    QByteArray received;
    QElapsedTimer clock;
    qint64 closedAfter = -1;
};

// One request from a newcomer that connects and speaks `afterMs` later (a
// browser is silent for a round trip, more on a slow link). Meanwhile the
// thread sleeps whenever it has no event to serve, so the time it waits for
// a processor (threadHeldMs()) is only what a loaded machine held it off
// while it had work.
HttpReply exchangeAfter(quint16 port, const QByteArray& request, int afterMs, int timeoutMs)
{
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::connected,
                     [&] { QTimer::singleShot(afterMs, &socket, [&] { socket.write(request); }); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    QTimer limit;   // wakes the wait when the time is up
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    socket.connectToHost(QHostAddress::LocalHost, port);
    while (!closed && !parseHttpReply(received, false).complete && limit.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return parseHttpReply(received, closed);
}

TEST(RequestGuardFraming, FramesHeadsAndBodiesAcrossChunks)
{
    struct Case {
        std::vector<QByteArray> chunks;
        int refusal;
    } cases[] = {
        {{"GET / HTTP/1.1\r\nHost: a\r\n\r\n"}, 0},
        {{"GET / HT", "TP/1.1\r\nHost: a\r", "\n\r\n"}, 0},
        {{"POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", "cdeGET / HTTP/1.1\r\n\r\n"}, 0},   // body, then the next request
        {{"POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde\r\nGET / HTTP/1.0\r\n\r\n"}, 0},   // an empty line between
        {{"GET / HTTP/1.1\n\n"}, 0},
        {{"POST /x HTTP/1.1\r\nContent-Length: 65536\r\n\r\n"}, 0},
        {{"POST /x HTTP/1.1\r\nContent-Length: 65537\r\n\r\n"}, 413},
        {{"POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n"}, 413},
        {{"POST /x HTTP/1.1\r\nContent-Length: 12x\r\n\r\n"}, 400},
        {{"POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"}, 400},
        {{"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"}, 411},
        {{"garbage\r\n\r\n"}, 400},
        {{"GET /\r\n\r\n"}, 400},
        // The request line is three parts with one space between each.
        {{"GET  / HTTP/1.1\r\n\r\n"}, 400},
        {{"GET / HTTP/1.1 \r\n\r\n"}, 400},
        {{"GET / HTTP/2.0\r\n\r\n"}, 400},
        {{"get / HTTP/1.1\r\n\r\n"}, 400},
        {{"POST /x HTTP/1.1\r\ncontent-length: \t5 \r\n\r\nabcdeGET / HTTP/1.1\r\n\r\n"}, 0},
        {{"GET / HTTP/1.1\r\nno colon here\r\n\r\n"}, 400},
        // Header lines are strict: no folding, names are plain tokens.
        {{"POST /x HTTP/1.1\r\nX-A: b\r\n Content-Length: 5\r\n\r\nabcde"}, 400},
        {{"POST /x HTTP/1.1\r\nX-A: b\r\n\tTransfer-Encoding: chunked\r\n\r\n"}, 400},
        {{"POST /x HTTP/1.1\r\nContent-Length : 5\r\n\r\nabcde"}, 400},
        {{"POST /x HTTP/1.1\r\nContent Length: 5\r\n\r\nabcde"}, 400},
        {{"GET / HTTP/1.1\r\nX(y): z\r\n\r\n"}, 400},
        {{"GET / HTTP/1.1\r\nX-Odd_Name.1!~: z\r\n\r\n"}, 0},
        {{"GET / HTTP/1.1\r\nX: " + QByteArray(17000, 'a')}, 431},
        // A body that is within its limit does not count as a head.
        {{"POST /x HTTP/1.1\r\nContent-Length: 40000\r\n\r\n", QByteArray(40000, 'b'), "GET / HTTP/1.1\r\n\r\n"}, 0},
    };
    for (const Case& c : cases) {
        RequestGuard guard;
        int refusal = 0;
        for (const QByteArray& chunk : c.chunks) refusal = guard.feed(chunk);
        EXPECT_EQ(refusal, c.refusal) << c.chunks.front().left(60).toStdString();
    }
}

TEST(RequestGuardFraming, JudgesARequestLineWhenItsLineEndComes)
{
    // Fed a byte at a time: a line that cannot be a request line is refused
    // at its line end, not before (its end may still make it valid) and not
    // only once its head has ended.
    struct Case {
        QByteArray bytes;
        int refusal;   // at the last byte
    } cases[] = {
        {"GARBAGE\r\n", 400},
        {"GET /Main\r\n", 400},
        {"GET / FOO\r\n", 400},
        {"GET /Main\n", 400},
        {"GET / HTTP/1.1 \r\n", 400},
        {"\r\nget / HTTP/1.1\r\n", 400},
        {"GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\nGET /Main\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 12\r\n\r\nGET /Main\r\n", 0},   // a body, not a line
        {"GET / HTTP/1.1\r\n", 0},
        {"\r\nGET /Main HTTP/1.0\n", 0},
        {"GET / HTTP/1.1\r\nGARBAGE\r\n", 0},   // a header line, judged with its head
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        RequestGuard guard;
        for (qsizetype i = 0; i + 1 < c.bytes.size(); ++i) ASSERT_EQ(guard.feed(c.bytes.sliced(i, 1)), 0) << i;
        EXPECT_EQ(guard.feed(c.bytes.right(1)), c.refusal);
        // The same in one chunk.
        EXPECT_EQ(RequestGuard().feed(c.bytes), c.refusal);
    }
}

TEST(RequestGuardFraming, FindsEveryEndOfABurstWhateverTheChunks)
{
    // Requests of every shape, pipelined 4,000 deep: empty lines between,
    // bare line feeds, a body, letters beyond Latin-1 in the path and a header.
    const QByteArray shapes[] = {
        "GET /a HTTP/1.1\r\nHost: a\r\n\r\n",
        "\r\nGET /b HTTP/1.0\n\n",
        "POST /c HTTP/1.1\r\nContent-Length: 5\r\n\r\nab\r\n\r",
        "GET /\xd0\xa1\xd0\xbe\xd0\xbb\xd0\xbd\xd1\x86\xd0\xb5\xe2\x82\xac HTTP/1.1\r\nX: \xd0\xbf\xd0\xb0\xd1\x80\n\r\n",
    };
    QByteArray burst;
    std::vector<qint64> ends;
    for (int i = 0; i < 4000; ++i) {
        burst += shapes[i % 4];
        ends.push_back(burst.size());
    }
    for (const qsizetype chunk : {burst.size(), qsizetype(1), qsizetype(7), qsizetype(4096)}) {
        SCOPED_TRACE(chunk);
        RequestGuard guard;
        for (qsizetype at = 0; at < burst.size(); at += chunk)
            ASSERT_EQ(guard.feed(QByteArrayView(burst).sliced(at, qMin(chunk, burst.size() - at))), 0);
        EXPECT_EQ(guard.phase(), RequestGuard::Phase::BetweenRequests);
        for (const qint64 end : ends) {
            // Not yet taken by a parser that has read up to just before its end.
            ASSERT_TRUE(guard.wholeRequestAfter(end - 1));
            ASSERT_TRUE(guard.wholeRequestWaiting());
            const std::optional<RequestGuard::Request> r = guard.answer();
            ASSERT_TRUE(r);
            ASSERT_EQ(r->end, end);
        }
        EXPECT_FALSE(guard.wholeRequestAfter(ends.back() - 1));
        EXPECT_FALSE(guard.wholeRequestWaiting());
        EXPECT_FALSE(guard.answer());
    }
}

TEST(RequestGuardFraming, KnowsWhetherTheClientKeepsTheConnection)
{
    struct Case {
        QByteArray head;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nconnection: Keep-Alive, CLOSE\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nX-Connection: close\r\n\r\n", true},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET / HTTP/1.0\r\nConnection: Upgrade,Keep-Alive\r\n\r\n", true},
        {"GET / HTTP/1.0\r\nConnection: keep-alive-ish\r\n\r\n", false},
        {"POST / HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nab", true},
    };
    for (const Case& c : cases) {
        RequestGuard guard;
        ASSERT_EQ(guard.feed(c.head.chopped(1)), 0);
        EXPECT_FALSE(guard.wholeRequestWaiting()) << c.head.toStdString();
        ASSERT_EQ(guard.feed(c.head.right(1)), 0);
        const std::optional<RequestGuard::Request> r = guard.answer();
        ASSERT_TRUE(r) << c.head.toStdString();
        EXPECT_EQ(r->keepAlive, c.keepAlive) << c.head.toStdString();
    }
}

TEST_F(WebServerTest, StartsStopsAndReportsAPortInUse)
{
    FakePlatform other;
    TForm1 second(other.platform());
    QString error;
    EXPECT_FALSE(second.StartWebServer(port, &error, true));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(second.WebServerActive());

    form->StopWebServer();
    EXPECT_FALSE(form->WebServerActive());
    EXPECT_EQ(form->WebServerPort(), 0);
    EXPECT_FALSE(pumpedGet(port, "/Graphics").complete);

    // Moving to the port starts it there; disabling stops it until cleared.
    ASSERT_TRUE(form->MoveWebServerToPort(port, &error)) << error.toStdString();
    EXPECT_EQ(form->WebServerPort(), port);
    EXPECT_EQ(get("/Graphics").body, QByteArray("g0\ng1\n"));
    EXPECT_TRUE(form->SetHttpDisabled(true));
    EXPECT_FALSE(form->WebServerActive());
    EXPECT_TRUE(form->MoveWebServerToPort(port));   // a settings apply keeps it off while disabled
    EXPECT_FALSE(form->WebServerActive());
    EXPECT_TRUE(form->SetHttpDisabled(false, &error));
    EXPECT_EQ(form->WebServerPort(), port);
    EXPECT_EQ(get("/Graphics").status, 200);
}

TEST_F(WebServerTest, BadRequestsGetAWellFormedRefusalAndTheServerGoesOn)
{
    form->Dati.MainPassword = QStringLiteral("secret");   // a refused body that got through would count
    struct Case {
        QByteArray request;
        int status;   // 0: no reply expected (the client gave up early)
    } cases[] = {
        {"garbage\r\n\r\n", 400},
        {"GET /Graphics\r\n\r\n", 400},
        {"GET /Graphics HTTP/1.1\r\nHost", 0},                                       // truncated head
        {"POST /ExecCommand HTTP/1.1\r\nContent-Length: 100\r\n\r\n#ON*", 0},         // truncated body
        {"POST /ExecCommand HTTP/1.1\r\nContent-Length: 10000000\r\n\r\n", 413},      // refused before the body
        {"POST /ExecCommand HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", 411},
        {"GET /Graphics HTTP/1.1\r\nX: " + QByteArray(20000, 'x') + "\r\n\r\n", 431},
        {"GET /Graphics HTTP/1.1\r\n" + QByteArray("\x01\x02\xff\r\n\r\n"), 400},
        // A folded Content-Length, and a Transfer-Encoding hidden behind a
        // folded line: neither may frame the request differently here and in the parser.
        {"POST /ExecCommand HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nX-A: b\r\n"
         " Content-Length: 11\r\n\r\n#ON*wrong$", 400},
        {"POST /ExecCommand HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n"
         "X-A: b\r\n\tTransfer-Encoding: chunked\r\n\r\n#ON*wrong$", 400},
        {"POST /ExecCommand HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length : 11\r\n\r\n#ON*wrong$", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.left(40).toStdString());
        const HttpReply r = pumpedExchange(port, c.request, c.status ? 3000 : 300);
        if (c.status) {
            ASSERT_TRUE(r.complete) << r.raw.left(200).toStdString();
            EXPECT_EQ(r.status, c.status);
            EXPECT_TRUE(r.closed || r.headers.value("connection") == "close");
        } else {
            EXPECT_FALSE(r.complete);
        }
        EXPECT_EQ(get("/Graphics").body, QByteArray("g0\ng1\n"));
    }
    EXPECT_FALSE(form->PasswordLocked);
    EXPECT_EQ(form->BadPasswordCount, 0);   // no refused body reached the command check
}

TEST_F(WebServerTest, AHugeBodyIsRefusedWithoutBeingRead)
{
    form->Dati.MainPassword = QStringLiteral("secret");
    constexpr qint64 kBody = 32 * 1024 * 1024;
    std::atomic<qint64> sent{0};
    std::atomic<bool> done{false};
    QByteArray received;
    bool closed = false;
    std::thread client([&] {
        RawClient c(port, 64 * 1024);
        // 32 MiB would take the server's memory if it read them; it must stop at the head.
        const QByteArray head = "POST /ExecCommand HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: 33554432\r\n\r\n";
        c.send(head);
        const QByteArray chunk(64 * 1024, 'a');
        for (qint64 body = 0; body < kBody; body += chunk.size()) {
            if (!c.send(chunk)) break;
            sent += chunk.size();
        }
        closed = c.receiveAll(3000, &received);
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    client.join();
    // Only what the two sockets' buffers hold got out; a server that read on
    // would have taken all 32 MiB.
    EXPECT_LT(sent.load(), 8 * 1024 * 1024);
    // The refusal may be lost to the reset that the unread body causes.
    EXPECT_TRUE(closed);
    EXPECT_TRUE(received.isEmpty() || parseHttpReply(received, true).status == 413) << received.left(100).toStdString();
    EXPECT_EQ(get("/Graphics").status, 200);
    EXPECT_EQ(form->BadPasswordCount, 0);
}

TEST_F(WebServerTest, PipelinedRequestsAreAnsweredInOrderAndCloseIsHonoured)
{
    QTcpSocket s;
    QByteArray all;
    bool closed = false;
    QObject::connect(&s, &QTcpSocket::connected, [&] {
        s.write(getRequest("/Graphics") + getRequest("/MessageLog") + getRequest("/Graphics", false));
    });
    QObject::connect(&s, &QTcpSocket::readyRead, [&] { all += s.readAll(); });
    QObject::connect(&s, &QTcpSocket::disconnected, [&] { closed = true; });
    s.connectToHost(QHostAddress::LocalHost, port);
    QElapsedTimer t;
    t.start();
    while (!closed && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(all, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nContent-Length: 6\r\n\r\ng0\ng1\n"
                              "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
                              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nConnection: close\r\n"
                              "Content-Length: 6\r\n\r\ng0\ng1\n"));
    EXPECT_TRUE(closed);
}

// The replies one after another in what a client received, and what is left
// after the last whole one.
std::vector<HttpReply> repliesIn(QByteArray received, QByteArray* rest)
{
    std::vector<HttpReply> replies;
    for (HttpReply r = parseHttpReply(received, false); r.complete; r = parseHttpReply(received, false)) {
        received.remove(0, received.indexOf("\r\n\r\n") + 4 + r.body.size());
        replies.push_back(r);
    }
    *rest = received;
    return replies;
}

TEST_F(WebServerTest, WholeRequestsBeforeABadOneInTheSameWriteAreAnsweredThenItIsRefused)
{
    form->Dati.MainPassword = QStringLiteral("secret");
    GuardedTcpServer* listener = form->IdHTTPServer1->listener();
    const QByteArray gauges = getRequest("/GaugesExtent");
    const QByteArray sol = "POST /ExecCommand HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                           "application/x-www-form-urlencoded\r\nContent-Length: 12\r\n\r\n#SOL*secret$";
    const QByteArray gaugesBody = get("/GaugesExtent").body;
    ASSERT_FALSE(gaugesBody.isEmpty());
    struct Good {
        const char* what;
        QByteArray requests;
        QByteArray answers;   // in order: G the gauges, S the command's answer
        bool askedClose;      // the last of them ends the connection: no refusal follows
    };
    const Good goods[] = {
        {"GET", gauges, "G", false},
        {"POST", sol, "S", false},
        {"GET then POST", gauges + sol, "GS", false},
        {"POST then GET that asks to close", sol + getRequest("/GaugesExtent", false), "SG", true},
    };
    struct Bad {
        const char* what;
        QByteArray request;
        int status;
    };
    const Bad bads[] = {
        {"head over 16 KiB", "GET /GaugesExtent HTTP/1.1\r\nX: " + QByteArray(17 * 1024, 'x') + "\r\n\r\n", 431},
        {"malformed request line", "GET /GaugesExtent\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"body too big", "POST /ExecCommand HTTP/1.1\r\nContent-Length: 999999\r\n\r\n", 413},
        {"garbage", "GARBAGE\r\n\r\n", 400},
        {"malformed request line, its head not ended", "GET /GaugesExtent\r\n", 400},
        {"chunked body", "POST /ExecCommand HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
    };
    auto solLines = [&] {
        return std::count_if(form->Memo1.lines().begin(), form->Memo1.lines().end(),
                             [](const QString& l) { return l.contains(QLatin1String("WEB Command SOL")); });
    };
    for (const bool waited : {false, true}) {
        for (const Good& good : goods) {
            for (const Bad& bad : bads) {
                SCOPED_TRACE(std::string(waited ? "waited in the line, " : "first connection, ") + good.what +
                             ", then " + bad.what);
                // Every place held by a head still arriving: the client waits in the line.
                std::vector<std::unique_ptr<QTcpSocket>> busy;
                if (waited) {
                    busy = openSockets(port, GuardedTcpServer::kMaxConnections);
                    ASSERT_EQ(busy.size(), size_t(GuardedTcpServer::kMaxConnections));
                    for (auto& s : busy) s->write("GET /Graphics HTTP/1.1\r\nHo");
                    ASSERT_TRUE(pumpUntil([&] { return listener->openConnections() == GuardedTcpServer::kMaxConnections; }));
                }
                const auto solsBefore = solLines();
                Watched client(port);
                if (waited) {
                    ASSERT_TRUE(pumpUntil([&] { return listener->waitingConnections() == 1; }));
                }
                client.socket.write(good.requests + bad.request);
                if (waited) {
                    pump(100);   // it has spoken in the line
                    EXPECT_TRUE(client.received.isEmpty());
                    busy.front()->abort();
                }
                EXPECT_TRUE(pumpUntil([&] { return client.closed(); }, 3000));
                QByteArray rest;
                const std::vector<HttpReply> replies = repliesIn(client.received, &rest);
                const qsizetype answered = good.answers.size();
                EXPECT_EQ(replies.size(), size_t(answered + (good.askedClose ? 0 : 1)))
                    << client.received.left(300).toStdString();
                if (replies.size() != size_t(answered + (good.askedClose ? 0 : 1))) continue;
                for (qsizetype i = 0; i < answered; ++i) {
                    EXPECT_EQ(replies[i].status, 200);
                    if (good.answers[i] == 'S') {
                        EXPECT_TRUE(replies[i].body.startsWith("Command SOL received at: ")) << replies[i].body.toStdString();
                    } else {
                        EXPECT_EQ(replies[i].body, gaugesBody);
                    }
                }
                if (!good.askedClose) {
                    EXPECT_EQ(replies.back().status, bad.status);
                    EXPECT_EQ(replies.back().headers.value("connection"), "close");
                }
                EXPECT_TRUE(rest.isEmpty()) << rest.left(100).toStdString();
                EXPECT_EQ(solLines() - solsBefore, good.answers.count('S'));
                for (auto& s : busy) s->abort();
                pump(20);
            }
        }
    }
    EXPECT_EQ(form->BadPasswordCount, 0);
}

TEST_F(WebServerTest, IdleConnectionsGiveWayAndBusyOnesMakeNewcomersWait)
{
    GuardedTcpServer* listener = form->IdHTTPServer1->listener();
    // Fifty connections in the middle of a request head hold every place.
    auto busy = openSockets(port, GuardedTcpServer::kMaxConnections);
    ASSERT_EQ(busy.size(), size_t(GuardedTcpServer::kMaxConnections));
    for (auto& s : busy) s->write("GET /Graphics HTTP/1.1\r\nHo");
    ASSERT_TRUE(pumpUntil([&] { return listener->openConnections() == GuardedTcpServer::kMaxConnections; }));
    pump(300);   // the server has their bytes

    // A newcomer waits; waiting clients that give up leave the line at once.
    auto waiting = openSockets(port, 3);
    ASSERT_TRUE(pumpUntil([&] { return listener->waitingConnections() == 3; }))
        << listener->waitingConnections() << " waiting, " << listener->openConnections() << " open";
    waiting[1]->abort();
    waiting[2]->disconnectFromHost();
    ASSERT_TRUE(pumpUntil([&] { return listener->waitingConnections() == 1; }));
    QByteArray received;
    QObject::connect(waiting[0].get(), &QTcpSocket::readyRead, [&] { received += waiting[0]->readAll(); });
    waiting[0]->write(getRequest("/Graphics"));
    pump(300);
    EXPECT_TRUE(received.isEmpty());

    // The connection held longest finishes its request: its answer says it
    // closes, and it gives its place.
    QByteArray first;
    bool firstClosed = false;
    QObject::connect(busy[0].get(), &QTcpSocket::readyRead, [&] { first += busy[0]->readAll(); });
    QObject::connect(busy[0].get(), &QTcpSocket::disconnected, [&] { firstClosed = true; });
    busy[0]->write("st: a\r\n\r\n");
    ASSERT_TRUE(pumpUntil([&] { return parseHttpReply(received, false).complete && firstClosed; }));
    EXPECT_EQ(parseHttpReply(received, false).body, QByteArray("g0\ng1\n"));
    const HttpReply last = parseHttpReply(first, true);
    EXPECT_EQ(last.body, QByteArray("g0\ng1\n"));
    EXPECT_EQ(last.headers.value("connection"), "close");
    EXPECT_EQ(listener->waitingConnections(), 0);
    EXPECT_EQ(listener->openConnections(), GuardedTcpServer::kMaxConnections);
    // Closed while what their handlers write to is still here.
    for (auto& s : busy) s->abort();
    for (auto& s : waiting) s->abort();
}

TEST_F(WebServerTest, IdleAndSlowClientsOfOneHostDoNotStarveOthers)
{
    // 120 connections that send nothing, and right after them 20 that send
    // their head one byte a second: none is turned away, and the silent ones
    // give way first.
    auto idle = openSockets(port, 120);
    auto slow = openSockets(port, 20);
    ASSERT_EQ(idle.size() + slow.size(), 140u);
    const QByteArray head = getRequest("/Graphics");
    int sentBytes = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        for (auto& s : slow) s->write(head.mid(sentBytes, 1));
        ++sentBytes;
    });
    drip.start(1000);
    for (auto& s : slow) s->write(head.left(1));
    sentBytes = 1;
    pump(200);

    QElapsedTimer t;
    t.start();
    for (int i = 0; t.elapsed() < 3000; ++i) {
        QElapsedTimer one;
        one.start();
        const HttpReply r = pumpedExchange(port, getRequest("/Graphics"), 3000);
        EXPECT_EQ(r.status, 200) << "request " << i;
        // A silent connection gives way at once, not after an idle second.
        EXPECT_LT(one.elapsed(), GuardedTcpServer::kIdleGiveWayMs) << "request " << i;
        pump(150);
    }
    // The slow ones are still in the middle of their heads: none was closed.
    for (auto& s : slow) EXPECT_EQ(s->state(), QAbstractSocket::ConnectedState);
}

TEST_F(WebServerTest, AtTheCapAHeadOrABodyStillArrivingGivesWay)
{
    GuardedTcpServer* listener = form->IdHTTPServer1->listener();
    struct Case {
        const char* what;
        QByteArray start;
        int thresholdMs;   // from the first byte of the head, or from its end
    };
    const Case cases[] = {
        {"head under way", "GET /Graphics HTTP/1.1\r\nHo", GuardedTcpServer::kSlowHeadMs},
        // A body of this site is a short command: one still trickling in
        // holds nothing a waiting client should wait for.
        {"body under way", "POST /Graphics HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\na",
         GuardedTcpServer::kSlowBodyMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto held = openSockets(port, GuardedTcpServer::kMaxConnections);
        ASSERT_EQ(held.size(), size_t(GuardedTcpServer::kMaxConnections));
        std::vector<QByteArray> received(held.size());
        std::vector<qint64> closedAt(held.size(), -1);
        QElapsedTimer clock;
        clock.start();
        for (size_t i = 0; i < held.size(); ++i) {
            QObject::connect(held[i].get(), &QTcpSocket::readyRead, [&, i] { received[i] += held[i]->readAll(); });
            QObject::connect(held[i].get(), &QTcpSocket::disconnected, [&, i] { closedAt[i] = clock.elapsed(); });
        }
        // The first one started longest ago: it is the one to give way.
        held[0]->write(c.start);
        pump(200);
        for (size_t i = 1; i < held.size(); ++i) held[i]->write(c.start);
        pump(100);

        QTcpSocket newcomer;
        QByteArray answer;
        qint64 answeredAt = -1;
        QObject::connect(&newcomer, &QTcpSocket::readyRead, [&] {
            answer += newcomer.readAll();
            if (answeredAt < 0 && parseHttpReply(answer, false).complete) answeredAt = clock.elapsed();
        });
        newcomer.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(pumpUntil([&] { return listener->waitingConnections() == 1; }));
        newcomer.write(getRequest("/Graphics"));
        pumpUntil([&] { return answeredAt >= 0; }, c.thresholdMs + 1000);
        // The oldest is answered 408 once it has been arriving for the
        // threshold, and the newcomer is served in its place (the server's
        // clock and this one count whole milliseconds from other origins).
        EXPECT_EQ(parseHttpReply(answer, false).status, 200);
        EXPECT_GE(answeredAt, c.thresholdMs - 1);
        EXPECT_GE(closedAt[0], c.thresholdMs - 1);
        EXPECT_EQ(parseHttpReply(received[0], true).status, 408);
        // Only one gave way; the others are untouched.
        for (size_t i = 1; i < held.size(); ++i) {
            EXPECT_EQ(closedAt[i], -1) << i;
            EXPECT_TRUE(received[i].isEmpty()) << i;
        }
        for (auto& s : held) s->abort();
        newcomer.abort();
        ASSERT_TRUE(pumpUntil([&] { return listener->openConnections() == 0; }));
    }
}

TEST_F(WebServerTest, AtTheCapASilentConnectionGivesWayOnceItHasBeenSilentForAQuarterSecond)
{
    GuardedTcpServer* listener = form->IdHTTPServer1->listener();
    QElapsedTimer clock;
    clock.start();   // none of them is accepted before this
    auto held = openSockets(port, GuardedTcpServer::kMaxConnections);
    ASSERT_EQ(held.size(), size_t(GuardedTcpServer::kMaxConnections));
    std::vector<qint64> closedAt(held.size(), -1);
    std::vector<QByteArray> received(held.size());
    for (size_t i = 0; i < held.size(); ++i) {
        QObject::connect(held[i].get(), &QTcpSocket::readyRead, [&, i] { received[i] += held[i]->readAll(); });
        QObject::connect(held[i].get(), &QTcpSocket::disconnected, [&, i] { closedAt[i] = clock.elapsed(); });
    }
    // A newcomer right away: a real client is silent for a round trip, so
    // none is cut before its quarter second; then one is, not a second later
    // as an idle one would be.
    const HttpReply r = exchangeAfter(port, getRequest("/Graphics"), 0, 3000);
    const qint64 servedAt = clock.elapsed();
    EXPECT_EQ(r.status, 200);
    EXPECT_GE(servedAt, GuardedTcpServer::kSilentGraceMs);
    EXPECT_LT(servedAt, GuardedTcpServer::kIdleGiveWayMs);
    pump(100);
    // One of the first accepted gave way, closed with nothing said; the others stay.
    int closed = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        if (closedAt[i] < 0) continue;
        ++closed;
        EXPECT_LT(i, 20u);
        EXPECT_GE(closedAt[i], GuardedTcpServer::kSilentGraceMs);
        EXPECT_TRUE(received[i].isEmpty());
    }
    EXPECT_EQ(closed, 1);
    // The newcomer has gone too.
    EXPECT_TRUE(pumpUntil([&] { return listener->openConnections() == GuardedTcpServer::kMaxConnections - 1; }));
    for (auto& s : held) s->abort();   // while what they write to is still here
}

TEST_F(WebServerTest, IdleConnectionsAndDribbledHeadsLeaveANewcomerServed)
{
    // A hundred connections that send nothing, then right after them sixty
    // that send their heads a byte every 200 to 500 ms: the heads take every
    // place from the silent ones and ten wait. A head still arriving gives
    // way to a newcomer's whole request, never to another slow head.
    auto idle = openSockets(port, 100);
    ASSERT_EQ(idle.size(), 100u);
    auto slow = openSockets(port, 60);
    ASSERT_EQ(slow.size(), 60u);
    // Longer than the test: none of them ever finishes.
    const QByteArray head = "GET /Graphics HTTP/1.1\r\nX-Pad: " + QByteArray(200, 'a') + "\r\n\r\n";
    QElapsedTimer clock;
    clock.start();
    std::vector<int> sent(slow.size(), 0);
    std::vector<qint64> firstByteAt(slow.size(), -1), closedAt(slow.size(), -1);
    std::vector<QByteArray> received(slow.size());
    std::vector<std::unique_ptr<QTimer>> drips;
    for (size_t i = 0; i < slow.size(); ++i) {
        QTcpSocket* s = slow[i].get();
        QObject::connect(s, &QTcpSocket::readyRead, [&, i, s] { received[i] += s->readAll(); });
        QObject::connect(s, &QTcpSocket::disconnected, [&, i] { closedAt[i] = clock.elapsed(); });
        drips.push_back(std::make_unique<QTimer>());
        QObject::connect(drips.back().get(), &QTimer::timeout, [&, i, s] {
            if (s->state() == QAbstractSocket::ConnectedState) s->write(head.mid(sent[i]++, 1));
        });
        drips.back()->start(200 + int(i) * 300 / int(slow.size()));
        s->write(head.left(1));
        sent[i] = 1;
        firstByteAt[i] = clock.elapsed();
    }

    // Newcomers one after another from the start: each is served within
    // the threshold of a slow head and a little more.
    int served = 0;
    while (clock.elapsed() < 2 * GuardedTcpServer::kSlowHeadMs + 1000) {
        QElapsedTimer one;
        one.start();
        const HttpReply r = pumpedExchange(port, getRequest("/Graphics"), 5000);
        EXPECT_EQ(r.status, 200) << "newcomer " << served;
        EXPECT_LT(one.elapsed(), GuardedTcpServer::kSlowHeadMs + 1000) << "newcomer " << served;
        ++served;
        pump(100);
    }
    EXPECT_GE(served, 5);
    // Those that gave way had sent part of a head for the threshold at least,
    // and were answered 408.
    int cut = 0;
    for (size_t i = 0; i < slow.size(); ++i) {
        if (closedAt[i] < 0) continue;
        ++cut;
        EXPECT_GE(closedAt[i] - firstByteAt[i], GuardedTcpServer::kSlowHeadMs - 1) << i;   // whole milliseconds of two clocks
        EXPECT_EQ(parseHttpReply(received[i], true).status, 408) << i;
    }
    // A slow head gave way to a newcomer only (a place that came free went
    // to a waiting one): the ten that wait took none from the others.
    EXPECT_GT(cut, 0);
    EXPECT_LE(cut, served);
    for (auto& s : slow) s->abort();   // while what their handlers write to is still here
}

// Clients of one host that hold places and connect again as soon as they
// are closed: each sends `start` when connected (nothing: a silent one), then
// with `dribble` one more byte every 500 ms. What each closed connection got
// is kept.
class ComingBack {
public:
    ComingBack(quint16 port, int count, const QByteArray& start, bool dribble) : port_(port), start_(start)
    {
        // The first ones in batches, so that the listen queue never overflows.
        for (auto& s : openSockets(port, count)) {
            watch(s.release());
            live_.back()->write(start_);
        }
        if (dribble) {
            QObject::connect(&drip_, &QTimer::timeout, [this] {
                for (QTcpSocket* s : live_)
                    if (s->state() == QAbstractSocket::ConnectedState) s->write("b");
            });
            drip_.start(500);
        }
    }
    ~ComingBack()
    {
        stopped_ = true;
        for (QTcpSocket* s : live_) s->abort();
    }
    std::vector<QByteArray> got;   // what each closed connection received

private:
    void watch(QTcpSocket* s)
    {
        s->setParent(&owner_);
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->setProperty("got", s->property("got").toByteArray() + s->readAll()); });
        QObject::connect(s, &QTcpSocket::disconnected, &owner_, [this, s] {
            if (stopped_) return;
            got.push_back(s->property("got").toByteArray() + s->readAll());
            live_.erase(std::find(live_.begin(), live_.end(), s));
            s->deleteLater();
            auto* again = new QTcpSocket;
            QObject::connect(again, &QTcpSocket::connected, again, [this, again] { again->write(start_); });
            watch(again);
            again->connectToHost(QHostAddress::LocalHost, port_);
        });
        live_.push_back(s);
    }

    quint16 port_;
    QByteArray start_;
    bool stopped_ = false;
    QTimer drip_;
    QObject owner_;   // the sockets, closed before the rest goes
    std::vector<QTcpSocket*> live_;
};

TEST_F(WebServerTest, EveryPlaceHeldBySilentClientsOrSlowBodiesThatComeBackANewcomerIsServed)
{
    GuardedTcpServer* listener = form->IdHTTPServer1->listener();
    struct Case {
        const char* what;
        int clients;
        QByteArray start;
        bool dribble;
        int speaksAfterMs;   // the newcomer's request, after it connected
        int answer;          // what the cut clients got (0: nothing, closed)
    };
    const Case cases[] = {
        // More than the places and the waiting line: none is turned away,
        // and a newcomer silent for a round trip is not taken for one of them.
        {"silent", 120, "", false, 100, 0},
        // Bodies of 3,000 bytes sent a byte every 500 ms.
        {"slow bodies", 80,
         "POST /ExecCommand HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3000\r\n\r\n",
         true, 0, 408},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto misbehaving = std::make_unique<ComingBack>(port, c.clients, c.start, c.dribble);
        // The program, its clients and the newcomers share this thread: while
        // a loaded machine holds it off the processor none of them can act,
        // so that time is left out of each newcomer's bound. Three newcomers
        // at least, however long each takes.
        QElapsedTimer clock;
        clock.start();
        int served = 0;
        while (clock.elapsed() < 6000 || served < 3) {
            QElapsedTimer one;
            one.start();
            const qint64 heldThen = threadHeldMs();
            const HttpReply r = exchangeAfter(port, getRequest("/Graphics"), c.speaksAfterMs, 20000);
            const qint64 held = threadHeldMs() - heldThen;
            EXPECT_EQ(r.status, 200) << "newcomer " << served << " at " << clock.elapsed() << " ms";
            // Within the slow body's 2 s and a margin.
            EXPECT_LT(one.elapsed() - held, GuardedTcpServer::kSlowBodyMs + 1000)
                << "newcomer " << served << " after " << one.elapsed() << " ms, the thread held off for " << held << " ms";
            ++served;
            pump(250);
        }
        // The cut ones had their places for the newcomers: a silent one is
        // closed with nothing said, a slow body reads its 408.
        ASSERT_FALSE(misbehaving->got.empty());
        int answered = 0;
        for (const QByteArray& got : misbehaving->got) {
            if (c.answer == 0)
                EXPECT_TRUE(got.isEmpty()) << got.left(40).toStdString();
            else if (parseHttpReply(got, true).status == c.answer)
                ++answered;
        }
        // A slow body that came back when the line was full may have read a 503.
        if (c.answer != 0) {
            EXPECT_GE(answered, served);
        }
        misbehaving.reset();
        ASSERT_TRUE(pumpUntil([&] { return listener->openConnections() == 0 && listener->waitingConnections() == 0; }, 30000));
    }
}

// Clients of one host on a thread of their own, as fast as the kernel lets
// them: each connects, sends `request` (nothing: a silent one), reads what
// comes and keeps its connection, and when the server closes it (refused or
// not) connects and sends again at once. Non-blocking sockets in one poll
// loop, bounded in time.
class Returners {
public:
    Returners(quint16 port, int count, const QByteArray& request)
        : port_(port), request_(request), clients_(size_t(count)), thread_([this] { run(); })
    {
    }
    ~Returners()
    {
        stop_ = true;
        thread_.join();
    }
    std::atomic<long> ended{0};       // connections the server ended
    std::atomic<long> refused{0};     // of them, answered 503
    std::atomic<bool> started{false}; // all have connected once

private:
    struct Client {
        int fd = -1;
        bool connecting = false;
        QByteArray got;
    };
    static constexpr int kLongestRunMs = 60000;

    void open(Client& c)
    {
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        c.got.clear();
        c.connecting = true;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) connected(c);
    }
    void connected(Client& c)
    {
        c.connecting = false;
        if (!request_.isEmpty()) ::send(c.fd, request_.constData(), size_t(request_.size()), MSG_NOSIGNAL);
    }
    // The server ended the connection: it connects again at once.
    void again(Client& c)
    {
        if (c.got.contains(" 503 ")) ++refused;
        ++ended;
        ::close(c.fd);
        open(c);
    }
    void run()
    {
        QElapsedTimer clock;
        clock.start();
        // The first ones in batches, so that the listen queue does not overflow.
        for (size_t i = 0; i < clients_.size(); ++i) {
            open(clients_[i]);
            if (i % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        started = true;
        std::vector<pollfd> polled(clients_.size());
        while (!stop_ && clock.elapsed() < kLongestRunMs) {
            for (size_t i = 0; i < clients_.size(); ++i)
                polled[i] = {clients_[i].fd, short(clients_[i].connecting ? POLLOUT : POLLIN), 0};
            if (::poll(polled.data(), polled.size(), 10) <= 0) continue;
            for (size_t i = 0; i < clients_.size(); ++i) {
                Client& c = clients_[i];
                if (polled[i].revents == 0) continue;
                if (c.connecting) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error == 0)
                        connected(c);
                    else
                        again(c);
                    continue;
                }
                char buffer[4096];
                const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    c.got.append(buffer, int(n));
                else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    again(c);
            }
        }
        for (Client& c : clients_) ::close(c.fd);
    }

    quint16 port_;
    QByteArray request_;
    std::vector<Client> clients_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Raises the soft limit of open files to the hard one: the test's clients
// and the server's connections share this process.
bool roomForDescriptors(rlim_t needed)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur < needed && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur >= needed;
}

// Newcomers one after another for 3 s, each sending its request as soon as
// it is connected, while `clients` returners of one host send `request`:
// every newcomer is answered 200 within 3 s, and no returner is refused.
void everyNewcomerServedAmongReturners(quint16 port, GuardedTcpServer* listener, int clients, const QByteArray& request)
{
    ASSERT_TRUE(roomForDescriptors(rlim_t(2 * clients + 400))) << "too few file descriptors";
    auto returners = std::make_unique<Returners>(port, clients, request);
    ASSERT_TRUE(pumpUntil(
        [&] { return returners->started && listener->openConnections() == GuardedTcpServer::kMaxConnections; }));
    pump(500);
    QElapsedTimer clock;
    clock.start();
    int served = 0, newcomers = 0;
    qint64 longest = 0;
    while (clock.elapsed() < 3000) {
        QElapsedTimer one;
        one.start();
        const HttpReply r = pumpedExchange(port, getRequest("/Graphics"), 5000);
        longest = qMax(longest, one.elapsed());
        EXPECT_EQ(r.status, 200) << "newcomer " << newcomers << " at " << clock.elapsed() << " ms";
        EXPECT_LT(one.elapsed(), 3000) << "newcomer " << newcomers;
        served += r.status == 200;
        ++newcomers;
        pump(100);
    }
    // They came back all along; a silent one gave way with nothing said,
    // and a keep-alive one always found room in the line.
    EXPECT_GT(returners->ended, newcomers);
    EXPECT_EQ(returners->refused, 0);
    std::cout << clients << " returners: " << served << " of " << newcomers << " newcomers served, longest wait "
              << longest << " ms; the returners were ended " << returners->ended << " times\n";
    returners.reset();
    ASSERT_TRUE(pumpUntil([&] { return listener->openConnections() == 0 && listener->waitingConnections() == 0; }));
}

TEST_F(WebServerTest, SilentClientsThatComeBackAtOnceLeaveEveryNewcomerServed)
{
    // More than the places and the waiting line hold: each newcomer finds
    // the line full of silent ones, none of them older than a moment.
    for (const int clients : {200, 300}) {
        SCOPED_TRACE(clients);
        ASSERT_NO_FATAL_FAILURE(everyNewcomerServedAmongReturners(port, form->IdHTTPServer1->listener(), clients, ""));
    }
}

TEST_F(WebServerTest, KeepAliveClientsThatComeBackAtOnceLeaveEveryNewcomerServed)
{
    // Each asks, reads its answer and keeps the connection; closed, it asks
    // again at once: the line fills with their whole requests.
    for (const int clients : {100, 120}) {
        SCOPED_TRACE(clients);
        ASSERT_NO_FATAL_FAILURE(
            everyNewcomerServedAmongReturners(port, form->IdHTTPServer1->listener(), clients, getRequest("/Graphics")));
    }
}

TEST_F(WebServerTest, ConnectionsMadeWhileTheServerIsBusyWaitInTheKernel)
{
    // Clients that connect while the event loop is busy elsewhere (here: not
    // running at all) are held by the kernel until they are accepted; one it
    // dropped would send its connection again only a second later.
    int count = 200;
    QFile bound(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (bound.open(QIODevice::ReadOnly)) count = qMin(count, bound.readAll().trimmed().toInt());
    ASSERT_GT(count, GuardedTcpServer::kMaxConnections);
    std::vector<pollfd> clients;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        clients.push_back({fd, POLLOUT, 0});
    }
    int connected = 0;
    QElapsedTimer clock;
    clock.start();
    while (connected < count && clock.elapsed() < 2000) {
        ::poll(clients.data(), clients.size(), 50);
        connected = 0;
        for (const pollfd& c : clients) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            connected += (c.revents & POLLOUT) && error == 0;
        }
    }
    EXPECT_EQ(connected, count);
    for (const pollfd& c : clients) ::close(c.fd);
    GuardedTcpServer* listener = form->IdHTTPServer1->listener();
    EXPECT_TRUE(pumpUntil([&] { return listener->openConnections() == 0 && listener->waitingConnections() == 0; }));
}

TEST_F(WebServerTest, ARefusalReachesAClientThatGoesOnSending)
{
    GuardedTcpServer* listener = form->IdHTTPServer1->listener();
    struct Case {
        QByteArray request;
        int status;
    } cases[] = {
        {"GET /Graphics HTTP/1.1\r\nX: " + QByteArray(20000, 'x') + "\r\n\r\n", 431},
        {"POST /ExecCommand HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", 413},
        {"POST /ExecCommand HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"garbage\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The client sends its request, then 50 KiB more, 1 KiB every 10 ms,
        // as an upload goes on, and reads only then, as an HTTP library does:
        // a reset would fail its sending and lose the answer.
        std::atomic<bool> done{false}, sendsFailed{false};
        std::atomic<qint64> sendingMs{0};
        QByteArray received;
        std::thread client([&] {
            RawClient raw(port);
            QElapsedTimer sending;
            sending.start();
            if (!raw.send(c.request)) sendsFailed = true;
            for (int i = 0; i < 50 && !sendsFailed; ++i) {
                if (!raw.send(QByteArray(1024, 'z'))) sendsFailed = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            sendingMs = sending.elapsed();
            raw.receiveAll(3000, &received);
            done = true;
        });
        // The refused connection gives up its place at once, though it still drains.
        int drainingSeen = 0, openWhileDraining = 0;
        pumpUntil([&] {
            if (listener->drainingConnections() > 0) {
                drainingSeen = qMax(drainingSeen, listener->drainingConnections());
                openWhileDraining = qMax(openWhileDraining, listener->openConnections());
            }
            return done.load();
        }, 8000);
        client.join();
        // The drain ends kDrainMs after the refusal: a busy machine may have
        // stretched the half second of sending past it (measured).
        if (sendsFailed) {
            EXPECT_GE(sendingMs.load(), GuardedTcpServer::kDrainMs);
        } else {
            EXPECT_EQ(parseHttpReply(received, true).status, c.status) << received.left(60).toStdString();
        }
        EXPECT_EQ(drainingSeen, 1);
        EXPECT_EQ(openWhileDraining, 0);
        ASSERT_TRUE(pumpUntil([&] { return listener->drainingConnections() == 0; }));
    }
}

TEST_F(WebServerTest, DrainingRefusalsAreBoundedInNumberAndTime)
{
    GuardedTcpServer* listener = form->IdHTTPServer1->listener();
    // A hundred clients refused at once that neither read nor close: each
    // could hold a descriptor for as long as it likes.
    std::vector<int> fds;
    int most = 0;
    auto watchDrains = [&] { most = qMax(most, listener->drainingConnections()); };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 100; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_GT(::send(fd, "garbage\r\n\r\n", 11, MSG_NOSIGNAL), 0);
        fds.push_back(fd);
        if (i % 10 == 9) pumpUntil([&] { watchDrains(); return false; }, 30);
    }
    const qint64 lastSent = clock.elapsed();
    ASSERT_TRUE(pumpUntil([&] {
        watchDrains();
        return listener->drainingConnections() == 0 && listener->openConnections() == 0;
    }, GuardedTcpServer::kDrainMs + 3000));
    EXPECT_EQ(most, GuardedTcpServer::kMaxDraining);
    EXPECT_LT(clock.elapsed() - lastSent, GuardedTcpServer::kDrainMs + 1500);
    // Each had its answer, drained or not.
    int answered = 0;
    for (int fd : fds) {
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0 && QByteArray(buffer, int(n)).startsWith("HTTP/1.1 400 ")) ++answered;
        ::close(fd);
    }
    EXPECT_EQ(answered, 100);
    EXPECT_EQ(get("/Graphics").status, 200);
}

TEST_F(WebServerTest, AThousandRequestsFromFiftyClients)
{
    form->Panel22.Caption = QStringLiteral("Battery");
    const QByteArray paths[] = {"/DataGauges", "/Graphics", "/DataSeries", "/DataLast", "/nowhere", "/DataLogCommands"};
    constexpr int kClients = 50, kEach = 20;
    std::atomic<int> good{0}, bad{0}, finished{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            BlockingHttpClient client(port);
            for (int i = 0; i < kEach; ++i) {
                const HttpReply r = client.exchange(getRequest(paths[(c + i) % 6]));
                (r.complete && r.status == 200 ? good : bad)++;
            }
            ++finished;
        });
    }
    QElapsedTimer t;
    t.start();
    while (finished < kClients && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (std::thread& th : clients) th.join();
    EXPECT_EQ(good, kClients * kEach);
    EXPECT_EQ(bad, 0);
    EXPECT_LT(t.elapsed(), 20000);
}

TEST_F(WebServerTest, APipelinedBurstDoesNotHoldUpAnotherClient)
{
    constexpr int kBurst = 20000;
    const QByteArray request = getRequest("/MessageLog");
    std::atomic<int> answered{0};
    std::atomic<bool> burstDone{false}, secondDone{false};
    std::vector<qint64> waits;
    std::thread burst([&] {
        RawClient c(port);
        std::thread reader([&] {
            QByteArray received;
            c.receiveAll(20000, &received);   // the server closes after the last one
            answered = int(received.count("HTTP/1.1 200 OK\r\n"));
        });
        QByteArray all;
        for (int i = 1; i < kBurst; ++i) all += request;
        c.send(all + getRequest("/MessageLog", false));
        reader.join();
        burstDone = true;
    });
    std::thread second([&] {
        BlockingHttpClient client(port);
        while (!burstDone) {
            QElapsedTimer t;
            t.start();
            if (client.exchange(request).status != 200) waits.push_back(-1);
            waits.push_back(t.elapsed());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        secondDone = true;
    });
    // Served until the second client has its last answer too.
    pumpUntil([&] { return burstDone && secondDone; }, 30000);
    burst.join();
    second.join();
    EXPECT_EQ(answered, kBurst);
    ASSERT_FALSE(waits.empty());
    EXPECT_GE(*std::min_element(waits.begin(), waits.end()), 0);   // every one answered 200
    // A quadratic framing of the burst kept the other client waiting for seconds.
    EXPECT_LT(*std::max_element(waits.begin(), waits.end()), 1000);
}

// A client that pipelines one request again and again until it is told to
// stop (its last request asks to close), while a thread of its own reads the
// answers as they come. Flat out, in writes of a thousand requests, it sends
// faster than the server answers; with a pause, five requests at a time,
// each write ending inside a request, so that the server mostly waits for the
// rest of a request begun.
class FastPipeliner {
public:
    // A small send buffer: once told to stop, little is left to answer.
    FastPipeliner(quint16 port, const std::function<QByteArray(bool keepAlive)>& request, int pauseMs = 0)
        : client_(port, 64 * 1024)
    {
        reader_ = std::thread([this] {
            client_.receiveAll(20000, &received_);   // the server closes after the last one
            done_ = true;
        });
        sender_ = std::thread([this, request, pauseMs] {
            const int batchSize = pauseMs > 0 ? 5 : 1000;
            QByteArray batch, carry;
            for (int i = 0; i < batchSize; ++i) batch += request(true);
            while (!stop_) {
                const QByteArray out = carry + batch;
                const qsizetype cut = out.size() - (pauseMs > 0 ? request(true).size() / 2 : 0);
                if (!client_.send(out.left(cut))) break;
                carry = out.mid(cut);
                sent_ += batchSize;
                if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            if (client_.send(carry + request(false))) ++sent_;
        });
    }
    ~FastPipeliner()
    {
        stop_ = true;
        join();
    }
    void stop() { stop_ = true; }
    bool done() const { return done_; }
    void join()
    {
        if (sender_.joinable()) sender_.join();
        if (reader_.joinable()) reader_.join();
    }
    // Once joined.
    long sent() const { return sent_; }
    long answers() const { return long(received_.count("HTTP/1.1 ")); }
    long answered200() const { return long(received_.count("HTTP/1.1 200 OK\r\n")); }
    // The first answer of another status, if any.
    std::string otherStatus() const
    {
        for (qsizetype at = received_.indexOf("HTTP/1.1 "); at >= 0; at = received_.indexOf("HTTP/1.1 ", at + 1))
            if (received_.mid(at + 9, 3) != "200") return received_.mid(at, received_.indexOf('\r', at) - at).toStdString();
        return {};
    }

private:
    RawClient client_;
    std::thread reader_, sender_;
    std::atomic<bool> stop_{false}, done_{false};
    std::atomic<long> sent_{0};
    QByteArray received_;
};

// At the cap, a client that keeps its pipeline going (each write ending
// inside a request) and reads every answer as it comes is never taken for a
// slow request: a head that has really been arriving for the slow threshold
// gives way to a waiting client, not it.
TEST_F(WebServerTest, AtTheCapAFastPipelinerIsNotTakenForASlowRequest)
{
    GuardedTcpServer* listener = form->IdHTTPServer1->listener();
    // Every other place is held by a connection admitted before the
    // pipeliner, so that a waiting client asks one of them, not the
    // pipeliner, to close after its next answer.
    auto others = openSockets(port, GuardedTcpServer::kMaxConnections - 1);
    ASSERT_EQ(others.size(), size_t(GuardedTcpServer::kMaxConnections - 1));
    ASSERT_TRUE(pumpUntil([&] { return listener->openConnections() == GuardedTcpServer::kMaxConnections - 1; }));
    FastPipeliner pipeliner(port, [](bool keepAlive) { return getRequest("/DataGauges", keepAlive); }, 5);
    ASSERT_TRUE(pumpUntil([&] { return listener->openConnections() == GuardedTcpServer::kMaxConnections; }));
    // Answered for a while before the others' heads begin: a clock that ran
    // from the pipeline's first read would make it the oldest slow request.
    pump(500);
    std::vector<QByteArray> received(others.size());
    for (size_t i = 0; i < others.size(); ++i) {
        QObject::connect(others[i].get(), &QTcpSocket::readyRead, [&, i] { received[i] += others[i]->readAll(); });
        others[i]->write("GET /Main HTTP/1.1\r\nHo");   // never ends
    }
    // All of them have been read: none is silent.
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(others.begin(), others.end(), [&](const auto& s) {
            return listener->stateOf(s->localPort()) == ConnectionWatch::State::Head;
        });
    }));

    // A newcomer's whole request waits until a slow head gives way to it.
    const HttpReply r = pumpedExchange(port, getRequest("/Graphics"), 20000);
    EXPECT_EQ(r.status, 200);
    pipeliner.stop();
    ASSERT_TRUE(pumpUntil([&] { return pipeliner.done(); }, 30000));
    pipeliner.join();
    EXPECT_EQ(pipeliner.answers(), pipeliner.sent()) << pipeliner.otherStatus();
    EXPECT_EQ(pipeliner.answered200(), pipeliner.sent()) << pipeliner.otherStatus();
    // The one that gave way was a slow head: it read its 408.
    EXPECT_TRUE(pumpUntil([&] {
        return std::any_of(received.begin(), received.end(),
                           [](const QByteArray& got) { return parseHttpReply(got, true).status == 408; });
    }));
    for (auto& s : others) s->abort();
}

TEST_F(WebServerTest, KeepAliveClientsBeyondTheCapAreAllAnsweredAndNoneIsCut)
{
    // More clients than places and waiting line together, each asking again
    // as soon as it has its answer: the next request is always on its way.
    constexpr int kClients = GuardedTcpServer::kMaxConnections + GuardedTcpServer::kMaxWaiting + 30;
    AnswerTally tally;
    std::atomic<int> finished{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            BlockingHttpClient client(port, 10000);
            while (!stop) tally.exchange(client, getRequest("/DataGauges"));
            ++finished;
        });
    }
    pump(2000);
    stop = true;
    pumpUntil([&] { return finished == kClients; }, 15000);
    for (std::thread& t : clients) t.join();
    // A 503 (the waiting line full) is an answer too.
    EXPECT_EQ(tally.cut, 0) << tally.ok << " answered 200, " << tally.unavailable << " answered 503";
    EXPECT_GT(tally.ok, 1000);
    EXPECT_GT(tally.toldToClose, 0) << "waiting clients got their places from connections that answered first";
}

TEST_F(WebServerTest, AConnectionBetweenRequestsGivesWayOnlyAfterASecondIdle)
{
    GuardedTcpServer* listener = form->IdHTTPServer1->listener();
    // Fifty keep-alive connections, each with its answer: idle from now on.
    auto held = openSockets(port, GuardedTcpServer::kMaxConnections);
    ASSERT_EQ(held.size(), size_t(GuardedTcpServer::kMaxConnections));
    std::vector<QByteArray> received(held.size());
    std::vector<qint64> closedAt(held.size(), -1);
    QElapsedTimer clock;
    clock.start();   // none is idle before this
    for (size_t i = 0; i < held.size(); ++i) {
        QObject::connect(held[i].get(), &QTcpSocket::readyRead, [&, i] { received[i] += held[i]->readAll(); });
        QObject::connect(held[i].get(), &QTcpSocket::disconnected, [&, i] { closedAt[i] = clock.elapsed(); });
        held[i]->write(getRequest("/Graphics"));
    }
    ASSERT_TRUE(pumpUntil([&] {
        for (const QByteArray& r : received)
            if (!parseHttpReply(r, false).complete) return false;
        return true;
    }));

    // A newcomer waits until one of them has been idle for a second; that one
    // is closed with nothing more said, the others stay.
    const HttpReply r = pumpedExchange(port, getRequest("/Graphics"), 3000);
    EXPECT_EQ(r.status, 200);
    const qint64 servedAt = clock.elapsed();
    EXPECT_GE(servedAt, GuardedTcpServer::kIdleGiveWayMs);
    pump(100);
    int closed = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        if (closedAt[i] < 0) continue;
        ++closed;
        EXPECT_GE(closedAt[i], GuardedTcpServer::kIdleGiveWayMs);
        EXPECT_FALSE(parseHttpReply(received[i], false).headers.contains("connection"));
        EXPECT_EQ(received[i].count("HTTP/1.1"), 1);
    }
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(listener->waitingConnections(), 0);
    for (auto& s : held) s->abort();   // while what their handlers write to is still here
}

// A bare server with short deadlines, so that the tests need not wait 10 or 60 s.
class ServerLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<WebServer>([this](const WebRequest& r, QByteArray& reply) { answer(r, reply); });
        server->setLimits(limits());
        QString error;
        ASSERT_TRUE(server->start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
        port = server->port();
    }
    GuardedTcpServer* listener() const { return server->listener(); }
    virtual void answer(const WebRequest&, QByteArray& reply) { reply = replyText; }
    virtual ConnectionLimits limits() const
    {
        ConnectionLimits limits;
        limits.headTimeoutMs = 400;
        limits.bodyTimeoutMs = 400;
        limits.idleTimeoutMs = 800;
        limits.sendStallMs = 2000;
        limits.minReplyBytesPerSecond = 128 * 1024;
        return limits;
    }

    QByteArray replyText = "ok";
    std::unique_ptr<WebServer> server;
    quint16 port = 0;
};

TEST_F(ServerLimits, HeadsAndBodiesHaveDeadlinesAndIdleConnectionsAreClosed)
{
    Watched head(port), body(port), drip(port), idle(port), busy(port);
    head.socket.write("GET / HTTP/1.1\r\nHo");
    body.socket.write("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    // A head sent a byte at a time keeps no deadline away: it counts from the first byte.
    const QByteArray slowHead = getRequest("/");
    int dripped = 0;
    QTimer dripTimer;
    QObject::connect(&dripTimer, &QTimer::timeout, [&] { drip.socket.write(slowHead.mid(dripped++, 1)); });
    dripTimer.start(50);
    idle.socket.write(getRequest("/"));
    // A keep-alive client that asks often is never idle for long. How long
    // it really went between two requests is measured: a busy machine may
    // hold this thread for longer than the idle timeout.
    QTimer busyTimer;
    QElapsedTimer busyClock;
    qint64 lastAsked = 0, longestGap = 0;
    QObject::connect(&busyTimer, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, busyClock.elapsed() - lastAsked);
        lastAsked = busyClock.elapsed();
        busy.socket.write(getRequest("/"));
    });
    busyClock.start();
    busyTimer.start(200);

    ASSERT_TRUE(pumpUntil([&] { return head.closed() && body.closed() && drip.closed() && idle.closed(); }, 20000));
    for (const Watched* w : {&head, &body, &drip}) {
        EXPECT_EQ(parseHttpReply(w->received, true).status, 408) << w->received.toStdString();
        EXPECT_GE(w->closedAfter, 300);
        EXPECT_LT(w->closedAfter, ConnectionLimits().headTimeoutMs);   // the shortened deadline, not the default
    }
    EXPECT_LT(dripped, slowHead.size());
    // The idle one had its answer, then was closed with nothing more said.
    EXPECT_EQ(idle.received, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n"
                                        "Content-Length: 2\r\n\r\nok"));
    EXPECT_GE(idle.closedAfter, 700);
    ASSERT_TRUE(pumpUntil([&] { return busy.received.count("200 OK") >= 8 || busy.closed(); }, 20000));
    // Open, unless it really went an idle timeout (less the write's own turn) without asking.
    if (busy.closed()) {
        EXPECT_GE(qMax(longestGap, busyClock.elapsed() - lastAsked), limits().idleTimeoutMs - 200);
    }
    busyTimer.stop();
    EXPECT_TRUE(pumpUntil([&] { return busy.closed(); }, 20000));
    EXPECT_TRUE(pumpUntil([&] { return listener()->openConnections() == 0; }));
}

TEST_F(ServerLimits, AnHttp10ClientIsAnsweredThenClosedUnlessItAsksToKeepTheConnection)
{
    struct Case {
        QByteArray request;
        bool closes;
    } cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", true},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        Watched client(port);
        client.socket.write(c.request);
        ASSERT_TRUE(pumpUntil([&] { return parseHttpReply(client.received, client.closed()).complete; }, 20000));
        // Closed right after the answer, or kept until the idle timeout (measured).
        pumpUntil([&] { return client.closed(); }, c.closes ? 20000 : 300);
        const HttpReply r = parseHttpReply(client.received, client.closed());
        EXPECT_EQ(r.body, QByteArray("ok"));
        if (c.closes)
            EXPECT_TRUE(client.closed());
        else
            EXPECT_TRUE(!client.closed() || client.closedAfter >= limits().idleTimeoutMs) << client.closedAfter;
        EXPECT_EQ(r.headers.value("connection"), c.closes ? QByteArray("close") : QByteArray());
    }
}

// Replies of 4 to 64 KiB on a keep-alive connection over loopback, where a
// whole reply fits one segment: none waits for the client's delayed ACK
// (40 ms or more) of the bytes sent before it, neither the body after its
// head nor an answer after the one before it in a pipeline, and each comes
// byte for byte as the server builds it. A 2-byte reply asked in between is
// the yardstick of what the machine's load adds to a round trip.
class ReplySizes : public ServerLimits {
protected:
    ConnectionLimits limits() const override { return ConnectionLimits(); }
    // "/N" is answered with N bytes.
    void answer(const WebRequest& r, QByteArray& reply) override { reply = QByteArray(r.document.mid(1).toInt(), 'x'); }
};

TEST_F(ReplySizes, KeepAliveRoundTripsOfRepliesFrom4To64KiBWaitForNoAck)
{
    // The sizes of the replies asked for in one write. Page and script sizes
    // ("/Main", "/chart.js"); 40,000 bytes, which waited even when written in
    // one piece; a loopback segment's worth; a page and its script pipelined.
    const std::vector<std::vector<int>> cases = {{2}, {4096}, {6800}, {25000}, {40000}, {65536}, {6800, 25000}};
    constexpr int kSettle = 2, kTimed = 20;
    std::vector<std::vector<double>> roundTripMs(cases.size());
    std::vector<std::string> wrong;
    std::atomic<bool> done{false};
    std::thread client([&] {
        RawClient c(port);
        for (int round = 0; round < kSettle + kTimed; ++round) {
            for (size_t i = 0; i < cases.size(); ++i) {
                QByteArray requests, expected;
                for (int size : cases[i]) {
                    requests += getRequest("/" + QByteArray::number(size));
                    expected += "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nContent-Length: " +
                                QByteArray::number(size) + "\r\n\r\n" + QByteArray(size, 'x');
                }
                const auto t0 = std::chrono::steady_clock::now();
                QByteArray received;
                c.send(requests);
                c.receive(expected.size(), &received);
                const auto t1 = std::chrono::steady_clock::now();
                if (received != expected) {
                    wrong.push_back(std::to_string(i) + ": " + received.left(200).toStdString());
                    done = true;
                    return;
                }
                if (round >= kSettle) roundTripMs[i].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        }
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 120000));
    client.join();
    ASSERT_TRUE(wrong.empty()) << wrong.front();
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double yardstick = median(roundTripMs[0]);
    for (size_t i = 1; i < cases.size(); ++i)
        EXPECT_LT(median(roundTripMs[i]), yardstick + 20)
            << "case " << i << " (" << cases[i].front() << " bytes first); a 2-byte reply: " << yardstick << " ms";
}

// Two requests on one keep-alive connection, the second (or the first) cut
// across two writes at several places: both are answered, in order, and the
// connection stays open for more.
class Pipelined : public ServerLimits {
protected:
    // Heads long enough that a busy machine, holding this thread between
    // two writes of one request, does not make it a slow one.
    ConnectionLimits limits() const override
    {
        ConnectionLimits limits = ServerLimits::limits();
        limits.headTimeoutMs = limits.bodyTimeoutMs = 3000;
        return limits;
    }
    void answer(const WebRequest& r, QByteArray& reply) override
    {
        reply = r.method + ' ' + r.document.toLatin1() + ' ' + r.formText;
    }
    // The whole reply to a request answered with the text.
    static QByteArray ok200(const QByteArray& text)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nContent-Length: " +
               QByteArray::number(text.size()) + "\r\n\r\n" + text;
    }
};

TEST_F(Pipelined, TwoRequestsCutAcrossTwoWritesAreBothAnsweredInOrder)
{
    const QByteArray get1 = "GET /First HTTP/1.1\r\nHost: a\r\n\r\n";
    const QByteArray get2 = "GET /Second HTTP/1.1\r\nHost: a\r\n\r\n";
    const QByteArray post = "POST /Post HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: 9\r\n\r\nkey=value";
    const QByteArray answers[2] = {ok200("GET /First ") + ok200("GET /Second "),
                                   ok200("GET /First ") + ok200("POST /Post key=value")};
    const QByteArray pairs[2] = {get1 + get2, get1 + post};
    for (int pair = 0; pair < 2; ++pair) {
        const QByteArray& both = pairs[pair];
        const QByteArray second = pair == 0 ? get2 : post;
        // Where the first write ends: inside the first request, right after
        // it, one byte into the second, in its request line, in a header, at
        // its blank line, and (for the post) after its head and in its body.
        QList<qsizetype> cuts = {5, get1.size(), get1.size() + 1, get1.size() + 8, get1.size() + 25,
                                 get1.size() + second.indexOf("\r\n\r\n") + 2, both.size() - 1};
        if (pair == 1) cuts << get1.size() + second.indexOf("\r\n\r\n") + 4 << both.size() - 4;
        for (qsizetype cut : cuts) {
            const std::string what = QByteArray(both.left(cut) + "|" + both.mid(cut)).replace("\r\n", "~").toStdString();
            Watched client(port);
            client.socket.write(both.left(cut));
            client.socket.flush();
            pump(60);   // the server has read the first part before the rest comes
            client.socket.write(both.mid(cut));
            EXPECT_TRUE(pumpUntil([&] { return client.received.size() >= answers[pair].size() || client.closed(); }, 20000))
                << what;
            pump(30);
            EXPECT_EQ(client.received.toStdString(), answers[pair].toStdString()) << what;
            // Open for more, unless the idle timeout has really passed.
            EXPECT_TRUE(!client.closed() || client.closedAfter >= limits().idleTimeoutMs) << what;
        }
    }

    // A second request that never ends has its own head deadline, counted
    // from its first byte, not from the first request's.
    Watched client(port);
    client.socket.write(get1 + "GET /Never HTTP/1.1\r\nHo");
    ASSERT_TRUE(pumpUntil([&] { return client.closed(); }, 20000));
    EXPECT_EQ(client.received.left(ok200("GET /First ").size()), ok200("GET /First "));
    EXPECT_EQ(parseHttpReply(client.received.mid(ok200("GET /First ").size()), true).status, 408);
    EXPECT_GE(client.closedAfter, limits().headTimeoutMs - 100);
    EXPECT_LT(client.closedAfter, ConnectionLimits().headTimeoutMs);   // the shortened deadline, not the default
}

// A pipeline answered for several head timeouts, sent faster than the
// server answers and read as it comes: each request's head and body are
// timed from when they could be read, so none is cut.
TEST_F(ServerLimits, ALongPipelineReadAsItComesIsAnsweredWhole)
{
    struct Case {
        const char* what;
        std::function<QByteArray(bool keepAlive)> request;
    } cases[] = {
        {"GET", [](bool keepAlive) { return getRequest("/DataGauges", keepAlive); }},
        {"POST with a body", [](bool keepAlive) {
             return QByteArray("POST /ExecCommand HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                    (keepAlive ? "" : "Connection: close\r\n") + "Content-Length: 40\r\n\r\n" + QByteArray(40, 'b');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FastPipeliner pipeliner(port, c.request);
        pump(5 * limits().headTimeoutMs);
        pipeliner.stop();
        ASSERT_TRUE(pumpUntil([&] { return pipeliner.done(); }, 30000));
        pipeliner.join();
        EXPECT_GT(pipeliner.sent(), 1000);
        EXPECT_EQ(pipeliner.answers(), pipeliner.sent()) << pipeliner.otherStatus();
        EXPECT_EQ(pipeliner.answered200(), pipeliner.sent()) << pipeliner.otherStatus();
    }
}

// A request line that cannot be valid, with no blank line after it yet, alone
// or behind whole requests, cut across two writes at every byte: the whole
// requests are answered, then the 400, then the close, whatever the cut.
TEST_F(Pipelined, ABadRequestLineIsRefusedWhenItsLineHasComeWhereverTheWritesAreCut)
{
    const QByteArray get = "GET /First HTTP/1.1\r\nHost: a\r\n\r\n";
    const QByteArray post = "POST /Post HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: 3\r\n\r\nk=v";
    const QByteArray refusal = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const struct {
        QByteArray requests, answers;
    } befores[] = {
        {"", ""},
        {get, ok200("GET /First ")},
        {get + post, ok200("GET /First ") + ok200("POST /Post k=v")},
    };
    const QByteArray bads[] = {"GARBAGE\r\n", "GET /Main\r\n", "GET / FOO\r\n", "GET /Main\n"};
    int runs = 0;
    for (const auto& before : befores) {
        for (const QByteArray& bad : bads) {
            const QByteArray both = before.requests + bad;
            // Where the first write ends; 0 is one write.
            for (qsizetype cut = 0; cut < both.size(); ++cut) {
                const std::string what = QByteArray(both.left(cut) + "|" + both.mid(cut)).replace("\r\n", "~").toStdString();
                Watched client(port);
                if (cut > 0) {
                    client.socket.write(both.left(cut));
                    client.socket.flush();
                    pump(2);   // the server reads the first part before the rest comes
                }
                client.socket.write(both.mid(cut));
                EXPECT_TRUE(pumpUntil([&] { return client.closed(); }, 3000)) << what;
                EXPECT_EQ(client.received.toStdString(), (before.answers + refusal).toStdString()) << what;
                ++runs;
            }
        }
    }
    EXPECT_GT(runs, 600);
}

qint64 steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A client as on a real network: a segment of 1,448 bytes and a 16 KiB
// receive buffer, so the kernel takes a large reply a window at a time (on
// loopback's own 64 KiB segments it would take megabytes at once). It reads
// on its own thread, a chunk at a time with a pause between reads.
class SlowReader {
public:
    struct Pace {
        int chunk;           // bytes asked for in one read
        int pauseMs;         // between reads
        qint64 stopAfter;    // it stops reading after this many bytes (-1: never)
    };
    explicit SlowReader(quint16 port)
    {
        fd_ = smallSegmentSocket(port, 16 * 1024, &connected_);
    }
    ~SlowReader()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    bool connected() const { return connected_; }
    bool send(const QByteArray& bytes) { return ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); }
    // Reads as the pace says until `whole` bytes have come, the server
    // closes, or it stops reading.
    void start(Pace pace, qint64 whole)
    {
        thread_ = std::thread([this, pace, whole] {
            timeval tv{0, 100 * 1000};
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            QByteArray buffer(pace.chunk, Qt::Uninitialized);
            while (!stop_ && received_.size() < whole) {
                if (pace.stopAfter >= 0 && received_.size() >= pace.stopAfter) {
                    stoppedAt_ = steadyNowMs();
                    return;
                }
                const ssize_t n = ::recv(fd_, buffer.data(), size_t(pace.chunk), 0);
                if (n > 0) {
                    received_.append(buffer.constData(), n);
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    endedAt_ = steadyNowMs();
                    return;
                }
                if (pace.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pace.pauseMs));
            }
            doneAt_ = steadyNowMs();
        });
    }
    // Whether the server closed the stream (after `whole`, or before it).
    bool ended()
    {
        if (endedAt_ >= 0) return true;
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    bool finished() const { return doneAt_ >= 0 || endedAt_ >= 0 || stoppedAt_ >= 0; }
    void join() { thread_.join(); }
    // Reads what is left at once, until the end: whether there was one.
    void stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        stop_ = false;
        start({64 * 1024, 0, -1}, LLONG_MAX);
        thread_.join();
    }
    // Valid once joined.
    const QByteArray& received() const { return received_; }
    qint64 stoppedAt() const { return stoppedAt_; }   // steady ms, or -1
    qint64 endedAt() const { return endedAt_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    QByteArray received_;
    std::atomic<qint64> doneAt_{-1}, endedAt_{-1}, stoppedAt_{-1};
};

// A reply under way is never cut for its size or its length in time: a
// reader that keeps taking gets it whole, on a keep-alive connection and on
// one that closes after it, and a keep-alive one stays open for the next.
// One that stops taking, or takes too little for the reply's size, is cut.
class SlowReaders : public ServerLimits {
protected:
    ConnectionLimits limits() const override
    {
        ConnectionLimits limits = ServerLimits::limits();
        // Kept alive, a connection whose reply is all with the kernel is
        // idle while its client reads the rest: not closed meanwhile.
        limits.idleTimeoutMs = ConnectionLimits().idleTimeoutMs;
        limits.sendStallMs = 1000;
        limits.minReplyBytesPerSecond = 256 * 1024;
        return limits;
    }
    static QByteArray request(bool keepAlive) { return getRequest("/", keepAlive); }
    // The reply's head and body as the server sends them.
    qint64 wholeReply(bool keepAlive) const
    {
        return replyText.size() + QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n"
                                             "Content-Length: \r\n\r\n").size() +
               QByteArray::number(replyText.size()).size() + (keepAlive ? 0 : QByteArray("Connection: close\r\n").size());
    }
};

TEST_F(SlowReaders, AMultiMegabyteReplyReadSlowlyArrivesWhole)
{
    replyText = QByteArray(3 * 1024 * 1024, 'r');
    for (const bool keepAlive : {true, false}) {
        SCOPED_TRACE(keepAlive ? "keep-alive" : "closing after the reply");
        SlowReader client(port);
        ASSERT_TRUE(client.connected());
        const qint64 began = steadyNowMs();
        ASSERT_TRUE(client.send(request(keepAlive)));
        // 16 KiB every 10 ms: at least 1.9 s for the whole reply, past the
        // stall time and the other deadlines, and well above the floor.
        client.start({16 * 1024, 10, -1}, wholeReply(keepAlive));
        ASSERT_TRUE(pumpUntil([&] { return client.finished(); }, 60000));
        client.join();
        const HttpReply r = parseHttpReply(client.received(), !keepAlive);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.body.size(), replyText.size());
        EXPECT_GT(steadyNowMs() - began, limits().sendStallMs);
        if (keepAlive) {
            EXPECT_FALSE(client.ended());
            EXPECT_EQ(listener()->openConnections(), 1);
        } else {
            EXPECT_TRUE(pumpUntil([&] { return client.ended(); }, 10000));
        }
        // Its place is free once it has gone (or, kept alive, once it goes).
    }
    EXPECT_TRUE(pumpUntil([&] { return listener()->openConnections() == 0; }, 10000));
}

TEST_F(SlowReaders, AClientThatStopsReadingMidReplyIsCutAfterTheStallTime)
{
    replyText = QByteArray(3 * 1024 * 1024, 'r');
    for (const bool keepAlive : {true, false}) {
        SCOPED_TRACE(keepAlive ? "keep-alive" : "closing after the reply");
        SlowReader client(port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(request(keepAlive)));
        ASSERT_TRUE(pumpUntil([&] { return listener()->openConnections() == 1; }));
        client.start({16 * 1024, 0, 256 * 1024}, wholeReply(keepAlive));
        ASSERT_TRUE(pumpUntil([&] { return client.finished(); }, 30000));
        client.join();
        ASSERT_GE(client.stoppedAt(), 0);
        // The kernel takes a little more after the reader stops: the server's
        // last progress, and so the stall time, count from later still.
        ASSERT_TRUE(pumpUntil([&] { return listener()->openConnections() == 0; }, 30000));
        EXPECT_GE(steadyNowMs() - client.stoppedAt(), limits().sendStallMs);
        // Cut off: what the kernels held comes, then the end, short of the whole.
        client.stop();
        EXPECT_GE(client.endedAt(), 0);
        EXPECT_LT(client.received().size(), wholeReply(keepAlive));
    }
}

// A floor high enough that a reader that is never still for long falls below it soon.
class BelowTheFloor : public SlowReaders {
protected:
    ConnectionLimits limits() const override
    {
        ConnectionLimits limits = SlowReaders::limits();
        limits.minReplyBytesPerSecond = 1024 * 1024;
        return limits;
    }
};

TEST_F(BelowTheFloor, AReaderBelowTheFloorIsCutWhenItsReplyIsNotOutInTime)
{
    // 4 MiB at 1 MiB/s: with the kernel within 1 s + 4 s. The reader takes
    // 8 KiB every 100 ms (80 KiB/s): never still for the stall time, yet in
    // 5 s it takes some 400 KiB, far less than the reply beyond what the
    // kernels hold.
    replyText = QByteArray(4 * 1024 * 1024, 'r');
    const qint64 bound = limits().sendStallMs + replyText.size() * 1000 / limits().minReplyBytesPerSecond;
    for (const bool keepAlive : {true, false}) {
        SCOPED_TRACE(keepAlive ? "keep-alive" : "closing after the reply");
        SlowReader client(port);
        ASSERT_TRUE(client.connected());
        const qint64 began = steadyNowMs();
        ASSERT_TRUE(client.send(request(keepAlive)));
        ASSERT_TRUE(pumpUntil([&] { return listener()->openConnections() == 1; }));
        client.start({8 * 1024, 100, -1}, wholeReply(keepAlive));
        ASSERT_TRUE(pumpUntil([&] { return listener()->openConnections() == 0; }, 30000));
        const qint64 cutAfter = steadyNowMs() - began;
        client.stop();
        EXPECT_LT(client.received().size(), wholeReply(keepAlive));
        EXPECT_GE(client.endedAt(), 0);
        EXPECT_GE(cutAfter, bound);
    }
}

// A connection closes after its last answer; its descriptor, and so its
// place, are held until the answer has gone (or its client stops taking it
// and is cut off), so that the descriptors held never pass the places, the
// line and the draining refusals.
TEST_F(ServerLimits, AConnectionClosingAfterItsAnswerHoldsItsPlaceUntilTheAnswerIsOut)
{
    replyText = QByteArray(16 * 1024 * 1024, 'r');   // more than the two sockets' buffers take
    for (const bool reads : {false, true}) {
        SCOPED_TRACE(reads ? "a client that reads" : "a client that does not read");
        RawClient client(port, 0, 4096);
        const qint64 began = steadyNowMs();
        ASSERT_TRUE(client.send(getRequest("/", false)));
        ASSERT_TRUE(pumpUntil([&] { return listener()->heldBytes() > 1024 * 1024; }, 20000));
        EXPECT_EQ(listener()->openConnections(), 1);
        if (reads) {
            // However long it takes: the reply is never cut while it moves.
            QByteArray received;
            std::thread reader([&] { client.receiveAll(20000, &received); });
            const bool freed = pumpUntil([&] { return listener()->openConnections() == 0; }, 60000);
            reader.join();
            EXPECT_TRUE(freed);
            EXPECT_EQ(parseHttpReply(received, true).body.size(), replyText.size());
        } else {
            // Held until the client has taken nothing for the stall time.
            ASSERT_TRUE(pumpUntil([&] { return listener()->openConnections() == 0; }, 30000));
            EXPECT_GE(steadyNowMs() - began, limits().sendStallMs);
        }
    }
}

// Pipelined answers larger than what the kernels hold, on a real network's
// segment: each is written once the one before is with the kernel, so none is
// cut for the next one's sake, however fast or slow the client reads.
class LargePipelined : public SlowReaders {
protected:
    ConnectionLimits limits() const override
    {
        // A reader at 100 KB/s is far above the floor and never still.
        ConnectionLimits limits = SlowReaders::limits();
        limits.sendStallMs = 2000;
        limits.minReplyBytesPerSecond = 16 * 1024;
        return limits;
    }
    // "/a" is answered with 300 KiB of 'a'.
    void answer(const WebRequest& r, QByteArray& reply) override
    {
        reply = QByteArray(kReply, r.document.back().toLatin1());
    }
    static constexpr int kReply = 300 * 1024;
    static qint64 replySize()
    {
        return kReply + QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n"
                                   "Content-Length: 307200\r\n\r\n").size();
    }
};

TEST_F(LargePipelined, TwoAndThreeRepliesReadFlatOutOrAt100KBsArriveWholeAndInOrder)
{
    struct Case {
        QByteArray letters;
        SlowReader::Pace pace;
    } cases[] = {
        {"ab", {64 * 1024, 0, -1}},
        {"abc", {64 * 1024, 0, -1}},
        {"ab", {10 * 1000, 100, -1}},    // 100 KB/s
        {"abc", {10 * 1000, 100, -1}},
    };
    std::vector<std::unique_ptr<SlowReader>> clients;
    for (const Case& c : cases) {
        clients.push_back(std::make_unique<SlowReader>(port));
        ASSERT_TRUE(clients.back()->connected());
        QByteArray requests;   // in one write
        for (const char letter : c.letters) requests += getRequest(QByteArray("/") + letter);
        ASSERT_TRUE(clients.back()->send(requests));
        clients.back()->start(c.pace, replySize() * c.letters.size());
    }
    ASSERT_TRUE(pumpUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->finished(); });
        },
        60000));
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[i].letters.toStdString() + (cases[i].pace.pauseMs ? " at 100 KB/s" : " flat out"));
        clients[i]->join();
        EXPECT_FALSE(clients[i]->ended());   // kept alive: no reset, no close
        QByteArray rest;
        const std::vector<HttpReply> replies = repliesIn(clients[i]->received(), &rest);
        ASSERT_EQ(replies.size(), size_t(cases[i].letters.size()));
        for (size_t r = 0; r < replies.size(); ++r)
            EXPECT_EQ(replies[r].body, QByteArray(kReply, cases[i].letters[qsizetype(r)])) << r;
        EXPECT_TRUE(rest.isEmpty());
    }
    EXPECT_EQ(listener()->openConnections(), int(clients.size()));
}

// A client that asks faster than it reads is held by its one answer's stall
// time: the requests behind that answer are held unanswered, their handlers
// not run, and nothing more is read from it meanwhile.
class UnreadReplies : public ServerLimits {
protected:
    void SetUp() override
    {
        ServerLimits::SetUp();
        // The connection may come and go within one turn of the test's loop.
        QObject::connect(listener(), &QTcpServer::newConnection, [this] { ++admitted_; });
    }
    void answer(const WebRequest& r, QByteArray& reply) override
    {
        ++handled;
        ServerLimits::answer(r, reply);
    }
    int admitted() const { return admitted_; }

    // A client (Client built from args) on its own thread sends the requests
    // in one write and never reads; the server's thread runs until the
    // connection is gone.
    struct Unread {
        bool cut = false;
        qint64 cutAfterSentMs = 0;   // from the end of the client's write
        qint64 cutAfterStartMs = 0;  // from before it connected
        qint64 mostHeld = 0;         // what the server held at the most meanwhile
    };
    template <class Client, class... Args>
    Unread sendAndNeverRead(const QByteArray& requests, Args... args)
    {
        std::atomic<bool> done{false};
        std::atomic<qint64> sent{-1};
        const qint64 started = steadyNowMs();
        std::thread client([&] {
            Client c(args...);
            c.send(requests);
            sent = steadyNowMs();
            while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        Unread result;
        result.cut = pumpUntil(
            [&] {
                result.mostHeld = qMax(result.mostHeld, listener()->heldBytes());
                return admitted() == 1 && listener()->openConnections() == 0;
            },
            30000);
        const qint64 cutAt = steadyNowMs();
        done = true;
        client.join();
        result.cutAfterSentMs = cutAt - sent;
        result.cutAfterStartMs = cutAt - started;
        return result;
    }

    int admitted_ = 0;
    int handled = 0;
};

TEST_F(UnreadReplies, AClientThatDoesNotReadItsRepliesIsCutAfterTheStallTime)
{
    replyText = QByteArray(64 * 1024, 'r');
    QByteArray requests;
    for (int i = 0; i < 400; ++i) requests += getRequest("/");
    // A small receive window, so the replies pile up on the server's side.
    const Unread r = sendAndNeverRead<RawClient>(requests, port, 0, 4096);
    EXPECT_TRUE(r.cut);
    // Not before the client had taken nothing for the stall time (its
    // requests were all sent before it stopped taking anything).
    EXPECT_GE(r.cutAfterSentMs, limits().sendStallMs);
    // The held requests were never answered: their handlers did not run.
    EXPECT_LT(handled, 400);
    // One answer going out, and the requests read before it stalled.
    EXPECT_LE(r.mostHeld, replyText.size() + 3 * GuardedTcpServer::kMaxUnreadBytes);
    replyText = "ok";
    EXPECT_EQ(pumpedGet(port, "/").body, QByteArray("ok"));
}

TEST_F(UnreadReplies, ABurstThatIsNeverReadHoldsLittleAndIsCut)
{
    // 20,000 short requests in one write from a client on a real network's
    // segment with a small receive buffer, which never reads: its answers
    // fill the kernels, then the rest are held or wait in the network.
    QByteArray burst;
    for (int i = 0; i < 20000; ++i) burst += getRequest("/");
    const Unread r = sendAndNeverRead<SlowReader>(burst, port);
    EXPECT_TRUE(r.cut);
    // Not before the stall time. The client's write may last until the cut
    // (the server reads no more once it holds answers, and on a loaded
    // machine the kernels have not taken the whole burst by then), so the
    // stall is timed from before it connected.
    EXPECT_GE(r.cutAfterStartMs, limits().sendStallMs);
    EXPECT_LT(handled, 20000);
    // What was read before it stalled, as it came or as it is held (a
    // request of 35 bytes kept in 71).
    EXPECT_LE(r.mostHeld, 3 * GuardedTcpServer::kMaxUnreadBytes);
    EXPECT_EQ(pumpedGet(port, "/").body, QByteArray("ok"));
}

// The web command LOG hands the day's log to the next "/DataLogCommands".
// Pipelined before a large answer, on a real network's segment, both arrive
// whole and the log is fetched once; held behind an answer whose client goes
// away, its handler never runs and the log waits for the next fetch.
TEST_F(WebServerTest, ALogFetchedInAPipelineArrivesWholeOrWaitsForTheNextFetch)
{
    form->Dati.MainPassword = QStringLiteral("secret");
    QStringList lines;
    for (int i = 0; i < 5000; ++i) lines << QStringLiteral("[14/03/2026 09:00:00] line %1 %2").arg(i).arg(QString(60, 'x'));
    const QByteArray graphics(400 * 1024, 'g');
    form->Web.GraphicsPage.fill({graphics});
    auto logFetched = [&](const QByteArray& json) { return json.startsWith("{\"Data\":\"[14/03/2026 09:00:00] line 0 "); };
    for (const bool logFirst : {true, false}) {
        SCOPED_TRACE(logFirst ? "the log, then a large answer" : "a large answer, then the log, the client gone");
        form->Memo1.setLines(lines);   // some 450 KB
        ASSERT_TRUE(post("/ExecCommand", "#LOG*secret$").body.startsWith("Command LOG received at: "));
        SlowReader client(port);
        ASSERT_TRUE(client.connected());
        if (logFirst) {
            ASSERT_TRUE(client.send(getRequest("/DataLogCommands") + getRequest("/Graphics", false)));
            client.start({16 * 1024, 15, -1}, LLONG_MAX);   // about 1 MB/s, until the server closes
            ASSERT_TRUE(pumpUntil([&] { return client.finished(); }, 30000));
            client.join();
            QByteArray rest;
            const std::vector<HttpReply> replies = repliesIn(client.received(), &rest);
            ASSERT_EQ(replies.size(), 2u);
            EXPECT_TRUE(logFetched(replies[0].body)) << replies[0].body.left(80).toStdString();
            EXPECT_GT(replies[0].body.size(), 400 * 1024);
            EXPECT_TRUE(replies[0].body.endsWith("\"}")) << replies[0].body.right(80).toStdString();
            EXPECT_EQ(replies[1].body, graphics + '\n');
            EXPECT_TRUE(rest.isEmpty());
            // Fetched once.
            EXPECT_TRUE(get("/DataLogCommands").body.startsWith("{\"Data\":\"\","));
        } else {
            ASSERT_TRUE(client.send(getRequest("/Graphics") + getRequest("/DataLogCommands")));
            // It reads a little of the first answer, then goes.
            client.start({16 * 1024, 0, 32 * 1024}, LLONG_MAX);
            ASSERT_TRUE(pumpUntil([&] { return client.finished(); }, 30000));
            client.join();
        }
    }
    // The second connection's "/DataLogCommands" was held and never answered:
    // the log is still there.
    EXPECT_TRUE(pumpUntil([&] { return form->IdHTTPServer1->listener()->openConnections() == 0; }, 30000));
    EXPECT_TRUE(logFetched(get("/DataLogCommands").body));
}

} // namespace
