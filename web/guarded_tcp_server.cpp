#include "web/guarded_tcp_server.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <vector>

#include "web/request_guard.h"

namespace {

QByteArray statusReply(int status)
{
    QByteArray reason;
    switch (status) {
    case 400: reason = "Bad Request"; break;
    case 408: reason = "Request Timeout"; break;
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
// read from the connection: what the client still sends is not buffered.
void refuse(QTcpSocket* socket, int status)
{
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->setReadBufferSize(1);
    socket->write(statusReply(status));
    socket->flush();
    socket->disconnectFromHost();
}

qint64 steadyMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// A client that does not take even the short refusal is cut off after this.
constexpr int kLingerMs = 2000;

} // namespace

// One admitted connection: its request framing, its deadline and its place
// among the open connections. A child of its socket, so it goes with it.
class ConnectionWatch : public QObject {
public:
    ConnectionWatch(GuardedTcpServer* server, QTcpSocket* socket, quint64 admitted)
        : QObject(socket), admitted(admitted), server_(server), socket_(socket)
    {
        idleSince_ = steadyMs();
        expireAt(idleSince_ + server_->limits_.idleTimeoutMs);
    }
    ~ConnectionWatch() override
    {
        if (server_) server_->gone(this);
    }

    QTcpSocket* socket() const { return socket_; }
    qint64 idleSince() const { return idleSince_; }
    qint64 headSince() const { return headSince_; }
    const quint64 admitted;   // the order of admission: the lowest has held its place longest
    bool counted = true;
    bool ending = false;      // answers its next request with "Connection: close"
    void forget() { server_ = nullptr; }
    bool closing() const { return closing_; }
    // When its deadline falls (steady ms), or 0 for none.
    qint64 deadline() const { return deadline_; }

    // Between requests, with nothing to read or send: it may be closed
    // without cutting off a request or a reply.
    bool idle() const
    {
        return !closing_ && guard_.phase() == RequestGuard::Phase::BetweenRequests && socket_->bytesAvailable() == 0 &&
               socket_->bytesToWrite() == 0;
    }

    // Part of a request head has come and the rest has not: nothing whole
    // (no request, no answer on its way) would be cut by closing it.
    bool headArriving() const
    {
        return !closing_ && guard_.phase() == RequestGuard::Phase::Head && !guard_.wholeRequestWaiting();
    }

    // A slow head gives its place as its deadline would take it.
    void refuseHead() { refuseNow(408); }

    // Runs first on each arrival: what is waiting beyond the bytes the
    // HTTP parser left unread last time is new.
    void bytesArrived()
    {
        if (closing_ || !server_) return;
        const qint64 waiting = socket_->bytesAvailable();
        const qint64 seen = qMin(unreadSeen_, waiting);
        unreadSeen_ = waiting;
        if (waiting == seen) return;
        // A request or two fit on the stack: no allocation for each one.
        char small[4096];
        QByteArray large;
        char* unread = small;
        if (waiting > qint64(sizeof small)) {
            large.resize(waiting);
            unread = large.data();
        }
        const qint64 peeked = qMax<qint64>(0, socket_->peek(unread, waiting));
        if (const int status = guard_.feed(QByteArrayView(unread + qMin(seen, peeked), peeked - qMin(seen, peeked)))) {
            refuseNow(status);
            return;
        }
        settle(false);
    }

    // Runs last on each arrival, after the HTTP parser: it reads up to the
    // end of one request and leaves the rest (the start of a pipelined
    // request) for its next turn, which comes without new bytes. Those bytes
    // have been framed already. While a whole request is left, nothing more
    // is read from the client: a burst waits in the network, not with us,
    // and the framing looks at each byte once.
    void parserRead()
    {
        if (closing_) return;
        unreadSeen_ = socket_->bytesAvailable();
        guard_.takeUpTo(taken());
        socket_->setReadBufferSize(guard_.wholeRequestWaiting() ? 1 : GuardedTcpServer::kMaxUnreadBytes);
    }

    // The parser has taken a request and its reply is about to be written.
    bool keepsOpenAfterReply()
    {
        const std::optional<RequestGuard::Request> request = guard_.takeUpTo(taken());
        closeAfterReply_ = ending || (request && !request->keepAlive);
        return !closeAfterReply_;
    }
    bool closeAfterReply() const { return closeAfterReply_; }

    // After a reply or a write to the client: the idle time starts again.
    void settle(bool activity)
    {
        if (closing_ || !server_) return;
        const RequestGuard::Phase now = guard_.phase();
        if (now != phase_) {
            phase_ = now;
            switch (now) {
            case RequestGuard::Phase::Head:
                headSince_ = steadyMs();
                expireAt(headSince_ + server_->limits_.headTimeoutMs);
                return;
            case RequestGuard::Phase::Body: expireAt(steadyMs() + server_->limits_.bodyTimeoutMs); return;
            case RequestGuard::Phase::BetweenRequests: break;
            }
        } else if (now != RequestGuard::Phase::BetweenRequests || !activity) {
            return;
        }
        idleSince_ = steadyMs();
        expireAt(idleSince_ + server_->limits_.idleTimeoutMs);
        if (idle()) server_->becameIdle();
    }

    // Closed as a keep-alive connection may be: at once when nothing is
    // left to send, else cut off.
    void close()
    {
        closing_ = true;
        deadline_ = 0;
        if (socket_->bytesToWrite() == 0)
            socket_->disconnectFromHost();
        else
            socket_->abort();
    }

    // Closed after the reply just written, once the client has it; its place is free now.
    void finish()
    {
        closing_ = true;
        expireAt(steadyMs() + server_->limits_.headTimeoutMs);
        GuardedTcpServer* server = server_;
        server->release(this);
        socket_->disconnectFromHost();
        server->admitWaiting();
    }

    void drop()
    {
        closing_ = true;
        deadline_ = 0;
        socket_->abort();
    }

    void left()
    {
        closing_ = true;
        deadline_ = 0;
        if (server_) {
            server_->release(this);
            server_->admitWaiting();
        }
    }

    // Its deadline has fallen (the server's one timer found it due).
    void expire()
    {
        deadline_ = 0;
        if (closing_) {
            socket_->abort();
            return;
        }
        if (phase_ == RequestGuard::Phase::BetweenRequests)
            close();
        else
            refuseNow(408);
    }

private:
    // What the parser has taken of the bytes framed so far.
    qint64 taken() const { return guard_.fed() - socket_->bytesAvailable(); }

    void refuseNow(int status)
    {
        closing_ = true;
        refuse(socket_, status);
        if (socket_->state() != QAbstractSocket::UnconnectedState) expireAt(steadyMs() + kLingerMs);
    }

    // One timer of the server serves every connection's deadline: moving a
    // deadline (each request does) costs no timer call.
    void expireAt(qint64 at)
    {
        deadline_ = at;
        if (server_) server_->deadlineAt(at);
    }

    GuardedTcpServer* server_;
    QTcpSocket* socket_;
    RequestGuard guard_;
    RequestGuard::Phase phase_ = RequestGuard::Phase::BetweenRequests;
    qint64 deadline_ = 0;
    qint64 idleSince_ = 0;
    qint64 headSince_ = 0;    // the first byte of the head now arriving
    qint64 unreadSeen_ = 0;   // bytes waiting for the parser that the guard has framed
    bool closing_ = false;
    bool closeAfterReply_ = false;
};

GuardedTcpServer::GuardedTcpServer(const ConnectionLimits& limits, QObject* parent)
    : QTcpServer(parent), limits_(limits), review_(new QTimer(this)), deadlines_(new QTimer(this))
{
    setListenBacklogSize(kListenQueue);
    setMaxPendingConnections(kListenQueue);
    review_->setSingleShot(true);
    connect(review_, &QTimer::timeout, this, &GuardedTcpServer::admitWaiting);
    deadlines_->setSingleShot(true);
    connect(deadlines_, &QTimer::timeout, this, &GuardedTcpServer::expireDue);
}

void GuardedTcpServer::deadlineAt(qint64 at)
{
    // Deadlines mostly move later; the timer is moved only for an earlier one.
    if (deadlines_->isActive() && at >= nextDeadline_) return;
    nextDeadline_ = at;
    deadlines_->start(int(qBound<qint64>(0, at - steadyMs(), qint64(INT_MAX))));
}

void GuardedTcpServer::expireDue()
{
    const qint64 now = steadyMs();
    std::vector<QPointer<ConnectionWatch>> due;
    for (ConnectionWatch* w : std::as_const(watches_))
        if (w->deadline() != 0 && w->deadline() <= now) due.emplace_back(w);
    // Expiring closes sockets, which may free places and admit others.
    for (const QPointer<ConnectionWatch>& w : due)
        if (w && w->deadline() != 0 && w->deadline() <= now) w->expire();
    qint64 next = 0;
    for (ConnectionWatch* w : std::as_const(watches_))
        if (w->deadline() != 0 && (next == 0 || w->deadline() < next)) next = w->deadline();
    deadlines_->stop();
    if (next != 0) deadlineAt(next);
}

GuardedTcpServer::~GuardedTcpServer()
{
    // The sockets (and their watches) outlive this part of the object.
    for (ConnectionWatch* w : std::as_const(watches_)) w->forget();
}

qint64 GuardedTcpServer::heldBytes() const
{
    qint64 held = 0;
    for (ConnectionWatch* w : watches_) held += w->socket()->bytesAvailable() + w->socket()->bytesToWrite();
    return held;
}

void GuardedTcpServer::incomingConnection(qintptr handle)
{
    // The listening socket accepts in a loop as long as clients come: a host
    // that reconnects at once after each refusal would keep this thread
    // there. After a few, the rest wait for the next turn of the event loop.
    if (acceptedThisTurn_++ == 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                acceptedThisTurn_ = 0;
                setMaxPendingConnections(kListenQueue);
                resumeAccepting();
            },
            Qt::QueuedConnection);
    if (acceptedThisTurn_ == kAcceptsPerTurn) setMaxPendingConnections(0);
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    if (open_ < kMaxConnections) {
        admit(socket);
        return;
    }
    // At the cap a client waits, unread, for a place; when the waiting line
    // is full too, it is turned away.
    if (waiting_.size() >= size_t(kListenQueue)) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        refuse(socket, 503);
        return;
    }
    socket->setReadBufferSize(RequestGuard::kMaxHead);
    // A client that gives up waiting leaves the line at once.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        waiting_.remove_if([socket](const QPointer<QTcpSocket>& p) { return !p || p == socket; });
        socket->deleteLater();
    });
    waiting_.push_back(socket);
    admitWaiting();
}

void GuardedTcpServer::admit(QTcpSocket* socket)
{
    ++open_;
    socket->setReadBufferSize(kMaxUnreadBytes);
    disconnect(socket, &QTcpSocket::disconnected, this, nullptr);
    auto* watch = new ConnectionWatch(this, socket, ++admissions_);
    watches_.insert(socket, watch);
    // Connected before the HTTP server's own reader, so it sees each new
    // chunk first.
    connect(socket, &QTcpSocket::readyRead, watch, &ConnectionWatch::bytesArrived);
    connect(socket, &QTcpSocket::bytesWritten, watch, [watch] { watch->settle(true); });
    connect(socket, &QTcpSocket::disconnected, watch, &ConnectionWatch::left);
    // The HTTP server connects its reader here (the pending connection is
    // announced at once); what it left unread is noted after it.
    addPendingConnection(socket);
    connect(socket, &QTcpSocket::readyRead, watch, &ConnectionWatch::parserRead);
    // A client that waited may have sent its request already: read it now.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
}

ConnectionWatch* GuardedTcpServer::idleLongest() const
{
    ConnectionWatch* oldest = nullptr;
    for (ConnectionWatch* w : watches_)
        if (w->counted && w->idle() && (!oldest || w->idleSince() < oldest->idleSince())) oldest = w;
    return oldest;
}

ConnectionWatch* GuardedTcpServer::oldestHead() const
{
    ConnectionWatch* oldest = nullptr;
    for (ConnectionWatch* w : watches_)
        if (w->counted && w->headArriving() && (!oldest || w->headSince() < oldest->headSince())) oldest = w;
    return oldest;
}

void GuardedTcpServer::admitWaiting()
{
    while (!waiting_.empty()) {
        QPointer<QTcpSocket> next = waiting_.front();
        if (!next || next->state() != QAbstractSocket::ConnectedState) {
            waiting_.pop_front();
            continue;
        }
        // A connection idle long enough gives its place: its client is not
        // about to send (one that just had its answer may be). Else a head
        // that has been arriving for long does: a client that dribbles its
        // heads would otherwise hold every place until their deadline.
        ConnectionWatch* idle = nullptr;
        ConnectionWatch* slow = nullptr;
        if (open_ >= kMaxConnections) {
            const qint64 now = steadyMs();
            idle = idleLongest();
            if (idle && now - idle->idleSince() < kIdleGiveWayMs) idle = nullptr;
            if (!idle) {
                slow = oldestHead();
                if (!slow || now - slow->headSince() < kSlowHeadMs) break;
            }
            release(idle ? idle : slow);
        }
        waiting_.pop_front();
        admit(next);
        if (idle) idle->close();
        if (slow) slow->refuseHead();
    }
    if (waiting_.empty()) {
        // Nobody needs a place now: no connection is asked to give its own.
        review_->stop();
        for (ConnectionWatch* w : std::as_const(watches_)) w->ending = false;
        return;
    }
    // The rest are asked back: as many connections as clients wait, those
    // held longest first, close after their next answer.
    std::vector<ConnectionWatch*> held;
    size_t ending = 0;
    for (ConnectionWatch* w : std::as_const(watches_)) {
        if (!w->counted || w->closing()) continue;
        if (w->ending)
            ++ending;
        else
            held.push_back(w);
    }
    std::sort(held.begin(), held.end(), [](ConnectionWatch* a, ConnectionWatch* b) { return a->admitted < b->admitted; });
    for (size_t i = 0; i < held.size() && ending < waiting_.size(); ++i, ++ending) held[i]->ending = true;
    // A client that stays idle, or a head still arriving, gives way once its time is up.
    qint64 due = -1;
    if (ConnectionWatch* idle = idleLongest()) due = idle->idleSince() + kIdleGiveWayMs;
    if (ConnectionWatch* slow = oldestHead())
        due = due < 0 ? slow->headSince() + kSlowHeadMs : qMin(due, slow->headSince() + kSlowHeadMs);
    if (due >= 0) review_->start(int(qMax<qint64>(0, due - steadyMs())));
}

void GuardedTcpServer::release(ConnectionWatch* watch)
{
    if (!watch->counted) return;
    watch->counted = false;
    --open_;
}

void GuardedTcpServer::becameIdle()
{
    if (!waiting_.empty() && !review_->isActive()) admitWaiting();
}

void GuardedTcpServer::gone(ConnectionWatch* watch)
{
    watches_.remove(watch->socket());
    release(watch);
    admitWaiting();
}

bool GuardedTcpServer::keepsOpenAfterReply(QTcpSocket* socket)
{
    ConnectionWatch* watch = watches_.value(socket);
    return !watch || watch->keepsOpenAfterReply();
}

void GuardedTcpServer::replied(QTcpSocket* socket)
{
    ConnectionWatch* watch = watches_.value(socket);
    if (!watch) return;
    if (watch->closeAfterReply()) {
        watch->finish();
        return;
    }
    // A client that asks faster than it reads would make the server hold
    // its replies without end.
    if (socket->bytesToWrite() > limits_.maxUnsentBytes) {
        watch->drop();
        return;
    }
    watch->settle(true);
}
