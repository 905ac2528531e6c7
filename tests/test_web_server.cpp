// The web server itself: starting, stopping, moving, and standing up to bad
// and heavy traffic on 127.0.0.1.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "support/web_form_test.h"
#include "web/guarded_tcp_server.h"
#include "web/request_guard.h"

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
        {{"GET / HTTP/1.1\r\nno colon here\r\n\r\n"}, 400},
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
    std::atomic<qint64> sent{0};
    std::atomic<bool> done{false};
    HttpReply reply;
    std::thread client([&] {
        BlockingHttpClient c(port, 3000);
        // 32 MiB would take the server's memory if it read them; it must stop at the head.
        const QByteArray head = "POST /ExecCommand HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: 33554432\r\n\r\n";
        reply = c.exchange(head + QByteArray(33554432, 'a'));
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    client.join();
    // Either the refusal came or the server cut the connection while the client was still sending.
    EXPECT_TRUE(reply.status == 413 || (!reply.complete && reply.closed)) << reply.raw.left(100).toStdString();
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
                              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nContent-Length: 6\r\n\r\ng0\ng1\n"));
    EXPECT_TRUE(closed);
}

TEST_F(WebServerTest, ConnectionsBeyondTheCapWaitForAFreeOne)
{
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < GuardedTcpServer::kMaxConnections; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    // The listen queue holds 30; the rest connect on their SYN retry.
    QElapsedTimer t;
    t.start();
    auto allConnected = [&] {
        for (auto& s : idle)
            if (s->state() != QAbstractSocket::ConnectedState) return false;
        return true;
    };
    while (!allConnected() && t.elapsed() < 5000) pump(20);
    ASSERT_TRUE(allConnected());
    pump(50);

    QTcpSocket extra;
    QByteArray received;
    QObject::connect(&extra, &QTcpSocket::readyRead, [&] { received += extra.readAll(); });
    extra.connectToHost(QHostAddress::LocalHost, port);
    extra.write(getRequest("/Graphics"));
    pump(300);
    EXPECT_TRUE(received.isEmpty());
    idle.pop_back();
    t.restart();
    while (!parseHttpReply(received, false).complete && t.elapsed() < 3000) pump(10);
    EXPECT_EQ(parseHttpReply(received, false).status, 200);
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

} // namespace
