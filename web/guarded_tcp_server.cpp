#include "web/guarded_tcp_server.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <deque>
#include <vector>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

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

// Whether the client has sent nothing: none of its bytes is with us or
// waiting in the kernel (a loaded event loop may not have read them yet).
bool sentNothing(QTcpSocket* socket)
{
    if (socket->bytesAvailable() > 0) return false;
    char c;
    return ::recv(int(socket->socketDescriptor()), &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

} // namespace

// A refused connection after its answer: once the answer is with the kernel,
// the sending side is shut, and what the client still sends is dropped until
// it closes, so that the close finds no unread input (which would make the
// kernel answer with a reset that can destroy the refusal at the client).
// Bounded in time and bytes. A child of its socket, so it goes with it.
class RefusalDrain : public QObject {
public:
    RefusalDrain(GuardedTcpServer* server, QTcpSocket* socket) : QObject(socket), server_(server), socket_(socket)
    {
        ++server->draining_;
        // What the HTTP parser holds of a request in the making is dropped too.
        if (socket->isTransactionStarted()) socket->commitTransaction();
        socket->setReadBufferSize(kChunk);
        connect(socket, &QTcpSocket::readyRead, this, &RefusalDrain::drop);
        connect(socket, &QTcpSocket::bytesWritten, this, &RefusalDrain::shutWhenSent);
        // Its time counts once the answers are with the kernel; until then a
        // reply under way before the refusal has its own deadlines.
        bound_ = new QTimer(this);
        bound_->setSingleShot(true);
        connect(bound_, &QTimer::timeout, socket, &QTcpSocket::abort);
        if (!server->watches_.contains(socket)) bound_->start(GuardedTcpServer::kDrainMs);   // a newcomer's: nothing before it
        shutWhenSent();
        drop();
    }
    ~RefusalDrain() override
    {
        if (server_) --server_->draining_;
    }

private:
    static constexpr int kChunk = 4096;

    void shutWhenSent()
    {
        if (shut_ || socket_->bytesToWrite() > 0 || socket_->state() != QAbstractSocket::ConnectedState) return;
        shut_ = true;
        ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
        if (!bound_->isActive()) bound_->start(GuardedTcpServer::kDrainMs);
    }

    void drop()
    {
        char chunk[kChunk];
        while (socket_->bytesAvailable() > 0) {
            const qint64 n = socket_->read(chunk, sizeof chunk);
            if (n <= 0) break;
            dropped_ += n;
        }
        if (dropped_ > GuardedTcpServer::kMaxDrainBytes) socket_->abort();
    }

    QPointer<GuardedTcpServer> server_;
    QTcpSocket* socket_;
    QTimer* bound_;
    qint64 dropped_ = 0;
    bool shut_ = false;
};

// One admitted connection: its request framing, its deadline and its place
// among the open connections. A child of its socket, so it goes with it.
class ConnectionWatch : public QObject {
public:
    // A client that waited for its place may have started its request in
    // the line: its head's first byte, and the end of that head, came then
    // (steady ms, or -1).
    ConnectionWatch(GuardedTcpServer* server, QTcpSocket* socket, quint64 admitted, qint64 acceptedAt,
                    qint64 headStartedAt, qint64 bodyStartedAt)
        : QObject(socket), admitted(admitted), acceptedAt(acceptedAt), server_(server), socket_(socket),
          headStartedAt_(headStartedAt), bodyStartedAt_(bodyStartedAt)
    {
        heard_ = socket->bytesAvailable() > 0;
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
    const qint64 acceptedAt;  // steady ms, before any wait in the line
    bool counted = true;
    bool ending = false;      // answers its next request with "Connection: close"
    void forget() { server_ = nullptr; }
    bool closing() const { return closing_; }
    // When its deadline falls (steady ms), or 0 for none: the earlier of its
    // request's (or its idle time's) and its reply's.
    qint64 deadline() const
    {
        if (deadline_ == 0 || sendDeadline_ == 0) return deadline_ + sendDeadline_;
        return qMin(deadline_, sendDeadline_);
    }

    // Between requests, with nothing to read or send: it may be closed
    // without cutting off a request or a reply.
    bool idle() const
    {
        return !closing_ && guard_.phase() == RequestGuard::Phase::BetweenRequests && socket_->bytesAvailable() == 0 &&
               socket_->bytesToWrite() == 0;
    }

    // Not a byte has come since it was accepted (as far as we have read).
    bool silent() const { return !closing_ && !heard_; }
    // Asks the kernel too: bytes that the event loop has not read yet count.
    bool stillSilent()
    {
        if (heard_ || !sentNothing(socket_)) heard_ = true;
        return silent();
    }

    // When this connection, slow to send its request, may give way (steady
    // ms), or -1: part of a head has come and the rest has not (from its
    // first byte), or the head is whole and part of its body is still to come
    // (from the end of the head). Nothing whole (no request, no answer on its
    // way) would be cut by closing it.
    // A reply still going out is not cut for the next request's sake.
    qint64 slowGivesWayAt() const
    {
        if (closing_ || guard_.wholeRequestWaiting() || !unsent_.empty()) return -1;
        switch (guard_.phase()) {
        case RequestGuard::Phase::Head: return headSince_ + GuardedTcpServer::kSlowHeadMs;
        case RequestGuard::Phase::Body: return bodySince_ + GuardedTcpServer::kSlowBodyMs;
        case RequestGuard::Phase::BetweenRequests: break;
        }
        return -1;
    }

    // A slow request gives its place as its deadline would take it.
    void refuseSlow() { refuseNow(408); }

    // Runs first on each arrival: what is waiting beyond the bytes the
    // HTTP parser left unread last time is new.
    void bytesArrived()
    {
        if (closing_ || !server_) return;
        const qint64 waiting = socket_->bytesAvailable();
        heard_ = heard_ || waiting > 0;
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
            // The whole requests that came before the bad one are answered
            // first (they may have come in the same write): the refusal
            // follows the last of their answers.
            if (guard_.wholeRequestWaiting()) {
                refusal_ = status;
                socket_->setReadBufferSize(1);   // nothing after the bad request is wanted
            } else {
                refuseNow(status);
            }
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
        if (closing_ || refuseWhenAnswered()) return;
        unreadSeen_ = socket_->bytesAvailable();
        guard_.takeUpTo(taken());
        socket_->setReadBufferSize(guard_.wholeRequestWaiting() ? 1 : GuardedTcpServer::kMaxUnreadBytes);
    }

    // The parser has taken a request and its reply is about to be written.
    bool keepsOpenAfterReply()
    {
        tookSome();   // what went out before this reply: its bytes are told apart
        const std::optional<RequestGuard::Request> request = guard_.takeUpTo(taken());
        closeAfterReply_ = ending || (request && !request->keepAlive);
        return !closeAfterReply_;
    }
    bool closeAfterReply() const { return closeAfterReply_; }

    // The bytes of the replies that wait behind the one under way.
    qint64 unsentBehind() const { return unsent_.empty() ? 0 : unsentTotal_ - unsent_.front().left; }

    // The kernel has taken bytes, or a reply has been written: the replies
    // that are not out yet are counted again, from the socket's buffer.
    // True if the kernel took some.
    bool tookSome()
    {
        if (!server_) return false;
        const qint64 left = socket_->bytesToWrite();
        qint64 gone = unsentTotal_ - left;
        if (gone < 0) {
            // Written since the last look (a reply, or a refusal): it goes out behind the rest.
            if (unsent_.empty()) {
                progressAt_ = busySince_ = steadyMs();
                busyBytes_ = 0;
            }
            busyBytes_ -= gone;
            unsent_.push_back({-gone, busyBytes_});
            unsentTotal_ = left;
            queuedTotal_ -= gone;
            armSend();
            return false;
        }
        if (gone == 0) return false;
        const qint64 now = steadyMs();
        unsentTotal_ = left;
        progressAt_ = now;
        if (left > 0) noteTaken();
        while (gone > 0 && !unsent_.empty()) {
            Unsent& front = unsent_.front();
            const qint64 n = qMin(gone, front.left);
            front.left -= n;
            gone -= n;
            if (front.left > 0) break;
            unsent_.pop_front();
        }
        armSend();
        return true;
    }

    // What the client has acknowledged so far: a reply still going out is
    // judged by it when the kernel has taken nothing new from us (its
    // buffer may hold a good part of the reply, and it tells us only when
    // half of that is free).
    void noteTaken()
    {
        takenSeen_ = clientTaken();
        sampledAt_ = steadyMs();
    }
    qint64 clientTaken() const
    {
        int inKernel = 0;
        if (::ioctl(int(socket_->socketDescriptor()), SIOCOUTQ, &inKernel) != 0) inKernel = 0;
        return queuedTotal_ - unsentTotal_ - inKernel;
    }

    // The kernel took bytes: the reply under way moves, and once it is all
    // out a keep-alive connection is idle.
    void progressed()
    {
        tookSome();
        settle(true);
    }

    // After a reply or a write to the client: the idle time starts again.
    void settle(bool activity)
    {
        if (closing_ || !server_) return;
        const RequestGuard::Phase now = guard_.phase();
        if (now != phase_) {
            phase_ = now;
            // The request begun in the line counts from then: the first change only.
            const qint64 headStarted = headStartedAt_, bodyStarted = bodyStartedAt_;
            headStartedAt_ = bodyStartedAt_ = -1;
            switch (now) {
            case RequestGuard::Phase::Head:
                headSince_ = headStarted >= 0 ? headStarted : steadyMs();
                expireAt(headSince_ + server_->limits_.headTimeoutMs);
                return;
            case RequestGuard::Phase::Body:
                bodySince_ = bodyStarted >= 0 ? bodyStarted : steadyMs();
                expireAt(bodySince_ + server_->limits_.bodyTimeoutMs);
                return;
            case RequestGuard::Phase::BetweenRequests: break;
            }
        } else if (now != RequestGuard::Phase::BetweenRequests || !activity) {
            return;
        }
        idleSince_ = steadyMs();
        // A reply going out has its own deadlines: the idle time starts once it is out.
        if (!unsent_.empty()) {
            deadline_ = 0;
            return;
        }
        expireAt(idleSince_ + server_->limits_.idleTimeoutMs);
        if (idle()) server_->becameIdle();
    }

    // Closed as a keep-alive connection may be: at once when nothing is
    // left to send, else cut off.
    void close()
    {
        closing_ = true;
        deadline_ = sendDeadline_ = 0;
        if (socket_->bytesToWrite() == 0)
            socket_->disconnectFromHost();
        else
            socket_->abort();
    }

    // Closed after the reply just written, once the client has it. Its
    // place is free when its descriptor is: at once when the reply is with
    // the kernel, else when it has gone (left()) or the reply's own
    // deadlines cut it off, as on a keep-alive connection.
    void finish()
    {
        closing_ = true;
        deadline_ = 0;
        socket_->disconnectFromHost();
        // Nothing left to send, yet not closed: a bound all the same.
        if (unsent_.empty() && socket_->state() != QAbstractSocket::UnconnectedState)
            expireAt(steadyMs() + kLingerMs);
    }

    // Cut off with a reset: what the kernel still holds for the client is
    // dropped with it, and the client sees an error, not an answer that
    // merely ends early.
    void drop()
    {
        closing_ = true;
        deadline_ = sendDeadline_ = 0;
        const linger reset{1, 0};
        ::setsockopt(int(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        socket_->abort();
    }

    void left()
    {
        closing_ = true;
        deadline_ = sendDeadline_ = 0;
        if (server_) {
            server_->release(this);
            server_->admitWaiting();
        }
    }

    // Its deadline has fallen (the server's one timer found it due).
    void expire()
    {
        const qint64 now = steadyMs();
        if (sendDeadline_ != 0 && sendDeadline_ <= now) {
            // The kernel may have taken bytes that have not been told yet.
            if (tookSome()) settle(true);
            // Or the client has taken some of what the kernel holds (looked
            // at a few times within the stall time, so that bytes it took
            // long ago do not count as new).
            if (sendDeadline_ != 0 && sendDeadline_ <= now && !floorPassed(now)) {
                const qint64 seen = takenSeen_;
                noteTaken();
                if (takenSeen_ > seen) progressAt_ = now;
                armSend();
            }
            // It has taken nothing for too long, or too little for its reply's size.
            if (sendDeadline_ != 0 && sendDeadline_ <= now) {
                drop();
                return;
            }
        }
        if (deadline_ == 0 || deadline_ > now) return;
        deadline_ = 0;
        if (closing_) {
            socket_->abort();
            return;
        }
        if (refusal_ != 0)
            refuseNow(refusal_);
        else if (phase_ == RequestGuard::Phase::BetweenRequests)
            close();
        else
            refuseNow(408);
    }

    // A bad request waits for the answers of the whole requests before it:
    // once the parser has taken the last of them (and it has been answered),
    // the refusal goes out, before the parser can read the bad request.
    bool refuseWhenAnswered()
    {
        if (refusal_ == 0 || closing_) return false;
        guard_.takeUpTo(taken());
        if (guard_.wholeRequestWaiting()) return false;
        refuseNow(refusal_);
        return true;
    }

private:
    // What the parser has taken of the bytes framed so far.
    qint64 taken() const { return guard_.fed() - socket_->bytesAvailable(); }

    // Its place is free at once when the refusal drains (counted among the
    // draining) or is out; one still on its way keeps the place until it has
    // gone (left()) or kLingerMs cut it off, so that the descriptors held
    // stay within the places, the line and the draining.
    void refuseNow(int status)
    {
        closing_ = true;
        deadline_ = 0;
        GuardedTcpServer* server = server_;
        if (!server->refuse(socket_, status) && socket_->state() != QAbstractSocket::UnconnectedState) {
            expireAt(steadyMs() + kLingerMs);
            return;
        }
        if (server->release(this)) server->admitWaiting();
    }

    // One timer of the server serves every connection's deadline: moving a
    // deadline (each request does) costs no timer call.
    void expireAt(qint64 at)
    {
        deadline_ = at;
        if (server_) server_->deadlineAt(at);
    }

    // The reply under way is cut when the client has taken nothing of it
    // for the stall time, or when it is not out within the stall time plus
    // a second for each minReplyBytesPerSecond of it and of the replies
    // before it since the connection last had nothing to send: replies that
    // follow one another share one stall time, so that many small ones
    // behind each other hold no place for long either.
    void armSend()
    {
        if (unsent_.empty()) {
            sendDeadline_ = 0;
            return;
        }
        const int stall = server_->limits_.sendStallMs;
        sendDeadline_ = qMin(progressAt_ + stall, floorAt());
        sendDeadline_ = qMin(sendDeadline_, qMax(sampledAt_, progressAt_) + stall / 4);
        server_->deadlineAt(sendDeadline_);
    }
    qint64 floorAt() const
    {
        const ConnectionLimits& limits = server_->limits_;
        if (limits.minReplyBytesPerSecond <= 0) return LLONG_MAX;
        return busySince_ + limits.sendStallMs + unsent_.front().through * 1000 / limits.minReplyBytesPerSecond;
    }
    bool floorPassed(qint64 now) const { return !unsent_.empty() && floorAt() <= now; }

    // A reply written and not all out yet.
    struct Unsent {
        qint64 left;
        qint64 through;   // the bytes sent since busySince_ once it is out
    };
    std::deque<Unsent> unsent_;   // the one under way first
    qint64 unsentTotal_ = 0;      // their bytes left, as the socket's buffer held them at the last look
    qint64 queuedTotal_ = 0;      // the bytes of all replies written, since it was admitted
    qint64 takenSeen_ = 0;        // what the client had acknowledged at the last look
    qint64 sampledAt_ = 0;        // when that was (steady ms)
    qint64 busySince_ = 0;        // when it last had something to send after nothing (steady ms)
    qint64 busyBytes_ = 0;        // the bytes of the replies written since then
    qint64 progressAt_ = 0;       // when the kernel last took bytes of them
    qint64 sendDeadline_ = 0;

    GuardedTcpServer* server_;
    QTcpSocket* socket_;
    RequestGuard guard_;
    RequestGuard::Phase phase_ = RequestGuard::Phase::BetweenRequests;
    qint64 deadline_ = 0;
    qint64 idleSince_ = 0;
    qint64 headSince_ = 0;    // the first byte of the head now arriving
    qint64 bodySince_ = 0;    // the end of the head whose body is now arriving
    qint64 headStartedAt_, bodyStartedAt_;
    qint64 unreadSeen_ = 0;   // bytes waiting for the parser that the guard has framed
    bool closing_ = false;
    bool closeAfterReply_ = false;
    bool heard_ = false;      // a byte has come since it was accepted
    int refusal_ = 0;         // the status of a bad request that waits for the answers before it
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
    const qint64 now = steadyMs();
    if (open_ < kMaxConnections) {
        admit(socket, now, -1, -1);
        return;
    }
    // At the cap a client waits, unread, for a place; when the waiting line
    // is full too, it is turned away.
    if (waiting_.size() >= size_t(kMaxWaiting) && !roomInFullLine(now)) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        refuse(socket, 503);
        return;
    }
    socket->setReadBufferSize(RequestGuard::kMaxHead);
    // A client that gives up waiting leaves the line at once.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        waiting_.remove_if([socket](const Waiter& w) { return !w.socket || w.socket == socket; });
        socket->deleteLater();
    });
    // Its bytes make it a client that needs a place; a whole request, one to serve first.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { waiterSpoke(socket); });
    waiting_.push_back({socket, now, false, nullptr, -1, -1});
    admitWaiting();
}

bool GuardedTcpServer::Waiter::silent() const
{
    return !heard && !framing && socket && socket->bytesAvailable() == 0;
}

bool GuardedTcpServer::Waiter::whole() const
{
    return framing && (framing->refusal() != 0 || framing->wholeRequestWaiting());
}

void GuardedTcpServer::waiterSpoke(QTcpSocket* socket)
{
    const auto w = std::find_if(waiting_.begin(), waiting_.end(), [socket](const Waiter& w) { return w.socket == socket; });
    if (w == waiting_.end()) return;
    const bool spoke = !w->framing, wasWhole = w->whole();
    const qint64 now = steadyMs();
    if (spoke) {
        w->framing = std::make_shared<RequestGuard>();
        w->headStartedAt = now;
    }
    // Its bytes stay unread until it has a place: what came since the last look is framed.
    char unread[RequestGuard::kMaxHead];
    const qint64 n = socket->peek(unread, qMin<qint64>(socket->bytesAvailable(), sizeof unread));
    if (n > w->framing->fed()) w->framing->feed(QByteArrayView(unread + w->framing->fed(), n - w->framing->fed()));
    if (w->bodyStartedAt < 0 && w->framing->phase() == RequestGuard::Phase::Body) w->bodyStartedAt = now;
    if (spoke || w->whole() != wasWhole) admitWaiting();
}

bool GuardedTcpServer::roomInFullLine(qint64 now)
{
    // The connection silent longest, waiting or holding a place, gives way
    // whatever its age: silent ones that come back at once would otherwise
    // never age past the grace, and fill the line for good. With nothing
    // silent, an idle connection or a slow request gives way as to a
    // waiting client.
    for (;;) {
        qint64 due = -1;
        ConnectionWatch* gives = givingWay(now, true, 0, &due);
        // The line is in the order of arrival.
        const auto waiter = std::find_if(waiting_.begin(), waiting_.end(), [](const Waiter& w) { return w.silent(); });
        if (waiter != waiting_.end() && (!gives || !gives->silent() || waiter->acceptedAt < gives->acceptedAt)) {
            QTcpSocket* socket = waiter->socket;
            if (!sentNothing(socket)) {
                waiter->heard = true;   // its bytes are on their way to us
                continue;
            }
            waiting_.erase(waiter);
            socket->abort();
            return true;
        }
        if (!gives) return false;
        release(gives);
        cut(gives);
        return true;
    }
}

void GuardedTcpServer::cut(ConnectionWatch* watch)
{
    if (watch->slowGivesWayAt() >= 0)
        watch->refuseSlow();
    else
        watch->close();
}

void GuardedTcpServer::admit(QTcpSocket* socket, qint64 acceptedAt, qint64 headStartedAt, qint64 bodyStartedAt)
{
    ++open_;
    socket->setReadBufferSize(kMaxUnreadBytes);
    disconnect(socket, nullptr, this, nullptr);   // the line's own handlers
    auto* watch = new ConnectionWatch(this, socket, ++admissions_, acceptedAt, headStartedAt, bodyStartedAt);
    watches_.insert(socket, watch);
    // Connected before the HTTP server's own reader, so it sees each new
    // chunk first.
    connect(socket, &QTcpSocket::readyRead, watch, &ConnectionWatch::bytesArrived);
    connect(socket, &QTcpSocket::bytesWritten, watch, &ConnectionWatch::progressed);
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

ConnectionWatch* GuardedTcpServer::givingWay(qint64 now, bool slowToo, qint64 silentGraceMs, qint64* due)
{
    // Idle ones whose next request is on its way to us (the event loop has not read it yet).
    std::vector<ConnectionWatch*> speaking;
    for (;;) {
        ConnectionWatch *silent = nullptr, *idle = nullptr, *slow = nullptr;
        qint64 slowAt = -1;
        for (ConnectionWatch* w : std::as_const(watches_)) {
            if (!w->counted || std::find(speaking.begin(), speaking.end(), w) != speaking.end()) continue;
            if (w->silent()) {
                if (!silent || w->acceptedAt < silent->acceptedAt) silent = w;
            } else if (w->idle()) {
                if (!idle || w->idleSince() < idle->idleSince()) idle = w;
            } else if (const qint64 at = slowToo ? w->slowGivesWayAt() : -1; at >= 0 && (!slow || at < slowAt)) {
                slow = w;
                slowAt = at;
            }
        }
        const qint64 silentAt = silent ? silent->acceptedAt + silentGraceMs : -1;
        const qint64 idleAt = idle ? idle->idleSince() + kIdleGiveWayMs : -1;
        if (silent && silentAt <= now) {
            if (silent->stillSilent()) return silent;
            continue;   // its bytes are on their way to us
        }
        if (idle && idleAt <= now) {
            if (sentNothing(idle->socket())) return idle;
            speaking.push_back(idle);
            continue;
        }
        if (slow && slowAt <= now) return slow;
        *due = -1;
        for (const qint64 at : {silentAt, idleAt, slowAt})
            if (at >= 0 && (*due < 0 || at < *due)) *due = at;
        return nullptr;
    }
}

std::list<GuardedTcpServer::Waiter>::iterator GuardedTcpServer::nextWaiter(bool placeFree)
{
    auto spoke = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->whole()) return it;
        if (spoke == waiting_.end() && it->framing) spoke = it;
    }
    if (spoke != waiting_.end()) return spoke;
    return placeFree ? waiting_.begin() : waiting_.end();
}

void GuardedTcpServer::admitWaiting()
{
    // Closing a connection may come back here; the loop then runs again.
    if (admitting_) {
        admitAgain_ = true;
        return;
    }
    admitting_ = true;
    do {
        admitAgain_ = false;
        admitWaitingOnce();
    } while (admitAgain_);
    admitting_ = false;
}

void GuardedTcpServer::admitWaitingOnce()
{
    const qint64 now = steadyMs();
    waiting_.remove_if([](const Waiter& w) { return !w.socket || w.socket->state() != QAbstractSocket::ConnectedState; });
    // A client that waits without a word for as long as an idle connection
    // may stay is closed: every wait has an end.
    while (!waiting_.empty() && now - waiting_.front().acceptedAt >= limits_.idleTimeoutMs &&
           sentNothing(waiting_.front().socket)) {
        QTcpSocket* socket = waiting_.front().socket;
        waiting_.pop_front();
        socket->abort();
    }
    qint64 due = -1;
    while (!waiting_.empty()) {
        const bool placeFree = open_ < kMaxConnections;
        const auto next = nextWaiter(placeFree);
        if (next == waiting_.end()) break;
        // A slow request gives way to a request that is whole, not to
        // another one still arriving: nothing would be gained.
        ConnectionWatch* gives = placeFree ? nullptr : givingWay(now, next->whole(), kSilentGraceMs, &due);
        if (!placeFree && !gives) break;
        if (gives) release(gives);
        // A request begun in the line and not whole yet has been arriving since then.
        const Waiter w = *next;
        waiting_.erase(next);
        admit(w.socket, w.acceptedAt, w.whole() ? -1 : w.headStartedAt, w.whole() ? -1 : w.bodyStartedAt);
        if (gives) cut(gives);
    }
    // Those that have sent their requests need places; the others need none yet.
    size_t needing = 0;
    for (const Waiter& w : waiting_)
        if (w.framing) ++needing;
    if (needing == 0) {
        // Nobody needs a place now: no connection is asked to give its own.
        for (ConnectionWatch* w : std::as_const(watches_)) w->ending = false;
        // Only a silent client's own time in the line is up one day.
        if (waiting_.empty())
            review_->stop();
        else
            reviewAt(waiting_.front().acceptedAt + limits_.idleTimeoutMs);
        return;
    }
    // The rest are asked back: as many connections as clients wait, those
    // held longest first, close after their next answer. A silent one would
    // never answer.
    std::vector<ConnectionWatch*> held;
    size_t ending = 0;
    for (ConnectionWatch* w : std::as_const(watches_)) {
        if (!w->counted || w->closing() || w->silent()) continue;
        if (w->ending)
            ++ending;
        else
            held.push_back(w);
    }
    std::sort(held.begin(), held.end(), [](ConnectionWatch* a, ConnectionWatch* b) { return a->admitted < b->admitted; });
    for (size_t i = 0; i < held.size() && ending < needing; ++i, ++ending) held[i]->ending = true;
    // A connection silent or idle for long enough, or a slow request, gives way once its time is up.
    if (due >= 0)
        reviewAt(due);
    else
        review_->stop();
}

bool GuardedTcpServer::release(ConnectionWatch* watch)
{
    if (!watch->counted) return false;
    watch->counted = false;
    --open_;
    return true;
}

bool GuardedTcpServer::refuse(QTcpSocket* socket, int status)
{
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->write(statusReply(status));
    socket->flush();
    if (draining_ < kMaxDraining && socket->state() == QAbstractSocket::ConnectedState) {
        new RefusalDrain(this, socket);
        return true;
    }
    // Nothing more is read from the connection: what the client still sends is not buffered.
    socket->setReadBufferSize(1);
    socket->disconnectFromHost();
    return false;
}

bool GuardedTcpServer::refused(QTcpSocket* socket) const
{
    const ConnectionWatch* watch = watches_.value(socket);
    return watch && watch->closing();
}

void GuardedTcpServer::becameIdle()
{
    if (waiting_.empty()) return;
    // It may give way a second from now: the line is looked at again no later.
    if (!review_->isActive())
        admitWaiting();
    else if (const qint64 at = steadyMs() + kIdleGiveWayMs; at < reviewAt_)
        reviewAt(at);
}

void GuardedTcpServer::reviewAt(qint64 at)
{
    reviewAt_ = at;
    review_->start(int(qBound<qint64>(0, at - steadyMs(), qint64(INT_MAX))));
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
    if (!watch) {
        socket->flush();   // out now rather than at the next turn of the event loop
        return;
    }
    watch->tookSome();   // the reply just written, told apart from what went before it
    socket->flush();
    watch->tookSome();   // what the kernel took of it at once
    if (socket->bytesToWrite() > 0) watch->noteTaken();   // a reply that goes out over time
    if (watch->closeAfterReply()) {
        watch->finish();
        return;
    }
    // A client that asks faster than it reads would make the server hold
    // its replies without end. The one it is reading may be large, and the
    // kernel takes it a window at a time: it does not count.
    if (watch->unsentBehind() > limits_.maxUnsentBytes) {
        watch->drop();
        return;
    }
    if (watch->refuseWhenAnswered()) return;
    watch->settle(true);
}
