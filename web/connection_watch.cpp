#include "web/connection_watch.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <climits>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "web/guarded_tcp_server.h"

namespace {

// A client that does not take even the short refusal is cut off after this.
constexpr int kLingerMs = 2000;

// What keeping a held request costs beyond its packed bytes: its array, the
// array's header and the allocator's share.
constexpr qint64 kHeldOverhead = 64;

} // namespace

qint64 steadyMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool sentNothing(QTcpSocket* socket)
{
    if (socket->bytesAvailable() > 0) return false;
    char c;
    return ::recv(int(socket->socketDescriptor()), &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

ConnectionWatch::ConnectionWatch(GuardedTcpServer* server, QTcpSocket* socket, quint64 admitted, qint64 acceptedAt,
                                 qint64 headStartedAt, qint64 bodyStartedAt)
    : QObject(socket), admitted(admitted), acceptedAt(acceptedAt), server_(server), socket_(socket),
      headStartedAt_(headStartedAt), bodyStartedAt_(bodyStartedAt)
{
    heard_ = socket->bytesAvailable() > 0;
    idleSince_ = steadyMs();
    expireAt(idleSince_ + server_->limits_.idleTimeoutMs);
}

ConnectionWatch::~ConnectionWatch()
{
    if (server_) server_->gone(this);
}

ConnectionWatch::State ConnectionWatch::state() const
{
    if (closing_) return State::Closing;
    if (!held_.empty()) return State::Held;
    if (!unsent_.empty()) return stalled_ ? State::Stalled : State::Answering;
    switch (guard_.phase()) {
    case RequestGuard::Phase::Head: return State::Head;
    case RequestGuard::Phase::Body: return State::Body;
    case RequestGuard::Phase::BetweenRequests: break;
    }
    return State::Idle;
}

qint64 ConnectionWatch::deadline() const
{
    if (deadline_ == 0 || sendDeadline_ == 0) return deadline_ + sendDeadline_;
    return qMin(deadline_, sendDeadline_);
}

bool ConnectionWatch::idle() const
{
    return !closing_ && held_.empty() && guard_.phase() == RequestGuard::Phase::BetweenRequests &&
           socket_->bytesAvailable() == 0 && socket_->bytesToWrite() == 0;
}

bool ConnectionWatch::stillSilent()
{
    if (heard_ || !sentNothing(socket_)) heard_ = true;
    return silent();
}

qint64 ConnectionWatch::slowGivesWayAt() const
{
    // Part of a head has come and the rest has not, or the head is whole and
    // part of its body is still to come: timed as its deadline is
    // (timeRequest()). A request that waits for its answer, or an answer
    // still going out, is not cut for the next request's sake.
    if (closing_ || guard_.wholeRequestWaiting() || !unsent_.empty()) return -1;
    switch (guard_.phase()) {
    case RequestGuard::Phase::Head: return headSince_ + GuardedTcpServer::kSlowHeadMs;
    case RequestGuard::Phase::Body: return bodySince_ + GuardedTcpServer::kSlowBodyMs;
    case RequestGuard::Phase::BetweenRequests: break;
    }
    return -1;
}

void ConnectionWatch::close()
{
    stopAnswering();
    deadline_ = sendDeadline_ = 0;
    if (socket_->bytesToWrite() == 0)
        socket_->disconnectFromHost();
    else
        socket_->abort();
}

// What is waiting beyond the bytes the HTTP parser left unread last time is new.
void ConnectionWatch::bytesArrived()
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
            // The parser, which reads right after this, must not read the bad one.
            if (!guard_.wholeRequestAfter(taken())) muteParser();
        } else {
            refuseNow(status);
        }
        return;
    }
    settle(false);
}

// The parser reads up to the end of one request and leaves the rest (the
// start of a pipelined request) for its next turn, which comes without new
// bytes. Those bytes have been framed already. While a whole request is
// left, nothing more is read from the client: a burst waits in the network,
// not with us, and the framing looks at each byte once.
void ConnectionWatch::parserRead()
{
    if (closing_ || refuseWhenAnswered()) return;
    unreadSeen_ = socket_->bytesAvailable();
    if (refusal_ != 0) {
        // The parser has read the last whole request before the bad one.
        if (!guard_.wholeRequestAfter(taken())) muteParser();
        return;
    }
    readWhenFree();
}

qint64 ConnectionWatch::taken() const { return guard_.fed() - socket_->bytesAvailable(); }

bool ConnectionWatch::readingPaused() const { return !held_.empty() || guard_.wholeRequestAfter(taken()); }

void ConnectionWatch::readWhenFree()
{
    socket_->setReadBufferSize(readingPaused() ? 1 : GuardedTcpServer::kMaxUnreadBytes);
    timeRequest();
}

bool ConnectionWatch::answerWaits() const { return !held_.empty() || socket_->bytesToWrite() > 0; }

void ConnectionWatch::hold(QByteArray request)
{
    heldBytes_ += request.size() + kHeldOverhead;
    held_.push_back(std::move(request));
    // A request begun behind it waits too: its clock starts once it is read again.
    deadline_ = 0;
    timedPart_ = -1;
    socket_->setReadBufferSize(1);
}

bool ConnectionWatch::keepsOpenAfterReply()
{
    tookSome();   // what went out before this reply: its bytes are told apart
    const std::optional<RequestGuard::Request> request = guard_.answer();
    closeAfterReply_ = ending || (request && !request->keepAlive);
    return !closeAfterReply_;
}

void ConnectionWatch::replied()
{
    tookSome();   // the reply just written, told apart from what went before it
    socket_->flush();
    tookSome();   // what the kernel took of it at once
    if (socket_->bytesToWrite() > 0) noteTaken();   // a reply that goes out over time
    if (closeAfterReply_) {
        finish();
        return;
    }
    if (refuseWhenAnswered()) return;
    settle(true);
}

void ConnectionWatch::progressed()
{
    tookSome();
    settle(true);
    if (!held_.empty() && socket_->bytesToWrite() == 0) answerHeldSoon();
}

void ConnectionWatch::answerHeldSoon()
{
    if (answerQueued_ || answeringHeld_ || closing_) return;
    answerQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            answerQueued_ = false;
            answerHeld();
        },
        Qt::QueuedConnection);
}

void ConnectionWatch::answerHeld()
{
    const QPointer<ConnectionWatch> alive(this);
    answeringHeld_ = true;
    while (!held_.empty() && !closing_ && server_ && socket_->bytesToWrite() == 0 &&
           socket_->state() == QAbstractSocket::ConnectedState) {
        const QByteArray request = std::move(held_.front());
        held_.pop_front();
        heldBytes_ -= request.size() + kHeldOverhead;
        // Answers that follow one another share one floor (armSend()): the
        // busy time goes on from the answer before.
        server_->answerHeld_(socket_, request);
        if (!alive) return;
    }
    answeringHeld_ = false;
    if (!held_.empty() || closing_ || !server_) return;
    // Reading goes on; a request begun meanwhile counts from now.
    readWhenFree();
}

// A read of a pipeline nearly always ends inside a request: what came of it
// is framed at once, but its rest is read only once the whole requests before
// it have been parsed and answered, which may take longer than its deadline.
// So it counts from then: a client that keeps up with a long pipeline is
// never slow, and a part dribbled once it can be read is cut on time.
void ConnectionWatch::timeRequest(qint64 begunInLine)
{
    const RequestGuard::Phase phase = guard_.phase();
    if (closing_ || refusal_ != 0 || phase == RequestGuard::Phase::BetweenRequests) return;
    if (readingPaused()) {
        deadline_ = 0;
        timedPart_ = -1;
        return;
    }
    if (guard_.partBegan() == timedPart_) return;
    timedPart_ = guard_.partBegan();
    const qint64 since = begunInLine >= 0 ? begunInLine : steadyMs();
    if (phase == RequestGuard::Phase::Head) {
        headSince_ = since;
        expireAt(since + server_->limits_.headTimeoutMs);
    } else {
        bodySince_ = since;
        expireAt(since + server_->limits_.bodyTimeoutMs);
    }
}

// After a reply or a write to the client: the idle time starts again.
void ConnectionWatch::settle(bool activity)
{
    if (closing_ || !server_) return;
    const RequestGuard::Phase now = guard_.phase();
    const bool changed = now != phase_;
    phase_ = now;
    // The request begun in the line counts from then: the first look only.
    const qint64 begunInLine = now == RequestGuard::Phase::Head ? headStartedAt_ : bodyStartedAt_;
    headStartedAt_ = bodyStartedAt_ = -1;
    if (now != RequestGuard::Phase::BetweenRequests) {
        timeRequest(begunInLine);
        return;
    }
    if (!changed && !activity) return;
    idleSince_ = steadyMs();
    // An answer going out, or held, has its own deadlines: the idle time starts once all are out.
    if (!unsent_.empty() || !held_.empty()) {
        deadline_ = 0;
        return;
    }
    expireAt(idleSince_ + server_->limits_.idleTimeoutMs);
    if (idle()) server_->becameIdle();
}

// Closed after the reply just written, once the client has it. Its place
// is free when its descriptor is: at once when the reply is with the
// kernel, else when it has gone (left()) or the reply's own deadlines cut
// it off, as on a keep-alive connection.
void ConnectionWatch::finish()
{
    stopAnswering();
    deadline_ = 0;
    socket_->disconnectFromHost();
    // Nothing left to send, yet not closed: a bound all the same.
    if (unsent_.empty() && socket_->state() != QAbstractSocket::UnconnectedState) expireAt(steadyMs() + kLingerMs);
}

// Cut off with a reset: what the kernel still holds for the client is
// dropped with it, and the client sees an error, not an answer that merely
// ends early.
void ConnectionWatch::drop()
{
    stopAnswering();
    deadline_ = sendDeadline_ = 0;
    const linger reset{1, 0};
    ::setsockopt(int(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    socket_->abort();
}

void ConnectionWatch::left()
{
    stopAnswering();
    deadline_ = sendDeadline_ = 0;
    if (server_) {
        server_->release(this);
        server_->admitWaiting();
    }
}

void ConnectionWatch::stopAnswering()
{
    closing_ = true;
    held_.clear();
    heldBytes_ = 0;
}

void ConnectionWatch::expire()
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
            stalled_ = takenSeen_ <= seen;
            if (!stalled_) progressAt_ = now;
            armSend();
        }
        // It has taken nothing for too long, or too little for its replies' size.
        if (sendDeadline_ != 0 && sendDeadline_ <= now) {
            drop();
            return;
        }
        // Its answer may be all with the kernel now: the next held one goes out.
        if (!held_.empty() && socket_->bytesToWrite() == 0) answerHeldSoon();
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

// Once the last whole request before the bad one has been answered, the
// refusal goes out behind that answer.
bool ConnectionWatch::refuseWhenAnswered()
{
    if (refusal_ == 0 || closing_ || guard_.wholeRequestWaiting()) return false;
    refuseNow(refusal_);
    return true;
}

void ConnectionWatch::muteParser() { QObject::disconnect(socket_, &QTcpSocket::readyRead, nullptr, nullptr); }

// Its place is free at once when the refusal drains (counted among the
// draining) or is out; one still on its way keeps the place until it has
// gone (left()) or kLingerMs cut it off, so that the descriptors held stay
// within the places, the line and the draining.
void ConnectionWatch::refuseNow(int status)
{
    stopAnswering();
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
void ConnectionWatch::expireAt(qint64 at)
{
    deadline_ = at;
    if (server_) server_->deadlineAt(at);
}

// The kernel has taken bytes, or a reply has been written: the replies that
// are not out yet are counted again, from the socket's buffer. True if the
// kernel took some.
bool ConnectionWatch::tookSome()
{
    if (!server_) return false;
    const qint64 left = socket_->bytesToWrite();
    qint64 gone = unsentTotal_ - left;
    if (gone < 0) {
        // Written since the last look (a reply, or a refusal): it goes out behind the rest.
        if (unsent_.empty()) {
            progressAt_ = steadyMs();
            // A held request's answer follows the one before without a pause.
            if (!answeringHeld_) {
                busySince_ = progressAt_;
                busyBytes_ = 0;
            }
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
    stalled_ = false;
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
// judged by it when the kernel has taken nothing new from us (its buffer
// may hold a good part of the reply, and it tells us only when half of that
// is free).
void ConnectionWatch::noteTaken()
{
    takenSeen_ = clientTaken();
    sampledAt_ = steadyMs();
}

qint64 ConnectionWatch::clientTaken() const
{
    int inKernel = 0;
    if (::ioctl(int(socket_->socketDescriptor()), SIOCOUTQ, &inKernel) != 0) inKernel = 0;
    return queuedTotal_ - unsentTotal_ - inKernel;
}

// The reply under way is cut when the client has taken nothing of it for
// the stall time, or when it is not out within the stall time plus a second
// for each minReplyBytesPerSecond of it and of the replies before it since
// the connection last had nothing to send and nothing held: replies that
// follow one another (held ones too) share one stall time, so that many
// answers behind each other hold no place for long either.
void ConnectionWatch::armSend()
{
    if (unsent_.empty()) {
        sendDeadline_ = 0;
        stalled_ = false;
        return;
    }
    const int stall = server_->limits_.sendStallMs;
    sendDeadline_ = qMin(progressAt_ + stall, floorAt());
    sendDeadline_ = qMin(sendDeadline_, qMax(sampledAt_, progressAt_) + stall / 4);
    server_->deadlineAt(sendDeadline_);
}

qint64 ConnectionWatch::floorAt() const
{
    const ConnectionLimits& limits = server_->limits_;
    if (limits.minReplyBytesPerSecond <= 0) return LLONG_MAX;
    return busySince_ + limits.sendStallMs + unsent_.front().through * 1000 / limits.minReplyBytesPerSecond;
}
