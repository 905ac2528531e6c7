// One connection of the web server, step by step: where it stands (head,
// body, answering, held, stalled, closing) and what moves it from one state
// to the next, seen from a client on a real network's segment.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/http_test_client.h"
#include "web/guarded_tcp_server.h"
#include "web/web_server.h"

namespace {

using State = ConnectionWatch::State;

bool pumpUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A client with a 1,448-byte segment and a 4 KiB receive buffer, read by the
// test's own thread only when a step says so.
class Client {
public:
    explicit Client(quint16 port)
    {
        fd_ = smallSegmentSocket(port, 4096);
        sockaddr_in addr{};
        socklen_t length = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
    }
    ~Client() { ::close(fd_); }
    quint16 port() const { return port_; }
    void send(const QByteArray& bytes) { ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }
    // Reads while the server is served, until `until` says enough.
    bool readUntil(const std::function<bool(const QByteArray&)>& until)
    {
        return pumpUntil(
            [&] {
                char buffer[16384];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) received.append(buffer, n);
                return until(received);
            },
            20000);
    }
    QByteArray received;

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

class ConnectionStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<WebServer>([this](const WebRequest& r, QByteArray& reply) {
            ++handled;
            reply = r.document == QLatin1String("/big") ? QByteArray(kBig, 'b') : QByteArray("ok");
        });
        ConnectionLimits limits;
        limits.sendStallMs = 4000;   // looked at every second
        server->setLimits(limits);
        QString error;
        ASSERT_TRUE(server->start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    static constexpr int kBig = 1024 * 1024;   // far more than the kernels hold for this client
    std::unique_ptr<WebServer> server;
    int handled = 0;
};

TEST_F(ConnectionStates, EachStepMovesAConnectionAsItsStateSays)
{
    Client client(server->port());
    GuardedTcpServer* listener = server->listener();
    auto wholeReplies = [](int count) {
        return [count](const QByteArray& received) {
            QByteArray rest = received;
            for (int i = 0; i < count; ++i) {
                const HttpReply r = parseHttpReply(rest, false);
                if (!r.complete) return false;
                rest.remove(0, rest.indexOf("\r\n\r\n") + 4 + r.body.size());
            }
            return true;
        };
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::optional<State> then;   // none: the connection is gone
        int handledThen;             // the handlers run so far
    } steps[] = {
        {"connected", [] {}, State::Idle, 0},
        {"part of a head", [&] { client.send("POST /big HTTP/1.1\r\nContent-Le"); }, State::Head, 0},
        {"the head ends, its body is to come", [&] { client.send("ngth: 3\r\n\r\n"); }, State::Body, 0},
        {"the body: a large answer goes out", [&] { client.send("abc"); }, State::Answering, 1},
        {"the client takes nothing for a look", [] {}, State::Stalled, 1},
        {"it takes some: moving again",
         [&] { client.readUntil([](const QByteArray& r) { return r.size() >= 64 * 1024; }); }, State::Answering, 1},
        {"a request behind it is held, its handler not run", [&] { client.send(getRequest("/")); }, State::Held, 1},
        {"the client takes the rest: the held one is answered, then nothing is left",
         [&] { client.readUntil(wholeReplies(2)); }, State::Idle, 2},
        {"a large answer, then the close it asked for", [&] { client.send(getRequest("/big", false)); },
         State::Closing, 3},
        {"the client takes nothing for the stall time: cut", [] {}, std::nullopt, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_TRUE(pumpUntil([&] { return listener->stateOf(client.port()) == step.then; }, 20000))
            << (listener->stateOf(client.port()) ? int(*listener->stateOf(client.port())) : -1);
        EXPECT_EQ(handled, step.handledThen);
    }
    EXPECT_EQ(listener->heldBytes(), 0);
    EXPECT_EQ(listener->openConnections(), 0);
}

} // namespace
