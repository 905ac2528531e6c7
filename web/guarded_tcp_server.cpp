#include "web/guarded_tcp_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <vector>

#include <sys/socket.h>

#include "web/connection_watch.h"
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

GuardedTcpServer::GuardedTcpServer(const ConnectionLimits& limits, AnswerHeld answerHeld, QObject* parent)
    : QTcpServer(parent), limits_(limits), answerHeld_(std::move(answerHeld)), review_(new QTimer(this)),
      deadlines_(new QTimer(this))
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
    for (ConnectionWatch* w : watches_)
        held += w->socket()->bytesAvailable() + w->socket()->bytesToWrite() + w->heldBytes();
    return held;
}

std::optional<ConnectionWatch::State> GuardedTcpServer::stateOf(quint16 clientPort) const
{
    for (ConnectionWatch* w : watches_)
        if (w->socket()->peerPort() == clientPort) return w->state();
    return std::nullopt;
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
    // Every write leaves at once: with Nagle's rule a reply's last small
    // segment waits for the client's delayed ACK of the one before (40 ms on
    // loopback, where a whole page is one segment).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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

bool GuardedTcpServer::answerWaits(QTcpSocket* socket) const
{
    const ConnectionWatch* watch = watches_.value(socket);
    return watch && watch->answerWaits();
}

void GuardedTcpServer::hold(QTcpSocket* socket, QByteArray request)
{
    if (ConnectionWatch* watch = watches_.value(socket)) watch->hold(std::move(request));
}

bool GuardedTcpServer::keepsOpenAfterReply(QTcpSocket* socket)
{
    ConnectionWatch* watch = watches_.value(socket);
    return !watch || watch->keepsOpenAfterReply();
}

void GuardedTcpServer::replied(QTcpSocket* socket)
{
    if (ConnectionWatch* watch = watches_.value(socket))
        watch->replied();
    else
        socket->flush();   // out now rather than at the next turn of the event loop
}
