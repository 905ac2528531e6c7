#pragma once
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "web/connection_watch.h"

class QTcpSocket;
class RequestGuard;

// How long a connection may take and hold; the web server's defaults, made
// shorter by tests.
struct ConnectionLimits {
    // A request head, from its first byte, and its body, from the end of the
    // head; in a pipeline, from when they can be read if that is later.
    int headTimeoutMs = 10000;
    int bodyTimeoutMs = 10000;
    int idleTimeoutMs = 60000;    // a connection with no request under way
    // A reply under way: cut when the client has taken nothing for this
    // long, or when it is not all out within this long plus a second for
    // each minReplyBytesPerSecond of it and of the answers of its pipeline
    // before it (a client that takes a byte just before each deadline holds
    // no place for ever).
    int sendStallMs = 10000;
    qint64 minReplyBytesPerSecond = 16 * 1024;
};

// The listening socket of the web server. It serves at most kMaxConnections
// connections at once; at the cap a new client waits, unread, in a line of
// kMaxWaiting. At a full line a connection gives way for the newcomer:
//  - the one silent longest since it was accepted, waiting or holding a
//    place, whatever its age (its silence checked with the kernel): silent
//    clients that connect again as soon as they are closed never grow old,
//    and any grace would leave the line to them for good;
//  - else, with nothing silent, one that rules 2 and 3 below name (idle for
//    kIdleGiveWayMs or more, or a slow request);
// only then is the newcomer answered 503. The kernel holds up to
// kListenQueue clients that have connected before the event loop takes them:
// a host that connects again at once after every close keeps a short queue
// full, and the kernel drops a newcomer's connection, which tries again only
// a second later.
//
// Measured on 127.0.0.1 against the Release program (load 8-20 on 8 cores),
// newcomers asking one after another while the other clients come back at once
// whenever they are closed:
//  - clients that send something (keep-alive requests, dribbled heads or
//    bodies) hold a place or a seat in the line until they give way, so
//    newcomers are served while such clients are fewer than the places and the
//    line hold (kMaxConnections + kMaxWaiting, 180): among 175 keep-alive
//    clients, 30 of 30 newcomers served (twice), each after 0.75-0.86 s (the
//    wait for a place idle for a second: count on 1.1 s; 1.08 s was seen);
//    among 175 dribbled heads or bodies, 131 of 131, the longest 1.66 s (a
//    slow request gives way at 2 s). Past 180 the line stays full of them and
//    newcomers can be answered 503: keep-alive 180: 13 of 70 served, 185: 14
//    of 62, 200: 11 of 83; heads 185: 128 of 146, 200: 68 of 140; bodies 185:
//    85 of 145, 300: 7 of 85. With fewer of them: 100 silent connections and
//    60 heads sent a byte every 200-500 ms, 177 of 177 served, the longest
//    1.86 s; 80 bodies of 3,000 bytes sent a byte every 0.5 s, 177 of 177, the
//    longest 1.88 s;
//  - silent clients give way first, so hundreds of them leave room: among 200
//    and 300 that come back the moment they are closed (some 5,000 times a
//    second), every newcomer that speaks at once was served (40 of 40, 39 of
//    39, the longest 53 ms). The limit: until its first bytes come a newcomer
//    is as silent as they are and can be closed itself: speaking 10 ms after
//    it connected, all served; 20 ms, 35 of 36 and 36 of 36; 100 ms, 1 of 29
//    and 2 of 29 (among returners that look for their close every 50 ms: 26 of
//    26 and 13 of 18; among returners three times as fast, some 15,000 a
//    second: 20 ms, 0 of 32; 10 ms, most); among 120 of the slower ones, 57 of
//    57 served 100 ms after. A browser speaks one round trip after it
//    connects.
// Clients hold at most 245 file descriptors: kMaxConnections places,
// kMaxWaiting in the line, kMaxDraining refusals that drain, and a newcomer
// just accepted while another gives way. A connection that gives up its place
// holds no descriptor: one that closes after its answer, or a refusal that
// cannot drain, keeps its place until its answer is with the kernel (or the
// reply's deadlines, or a refusal's kLingerMs, cut it off). The program's own come on top: 9 headless (standard
// streams, three event-loop wake-ups, the signal pipe, the listening socket),
// 13 under X, one more for the inverter's port, and those it inherited.
// Measured with the count of all of them: 192 with silent clients alone and 256
// with dribbled bodies or keep-alive clients beyond the line, 11 before the
// clients came (9 its own, 2 inherited): 181 and 245 for the clients.
//
// A free place goes to the first waiting client whose request is whole, else
// to the first that has sent part of one, else to the first. At the cap, a
// waiting client that has sent its request is given a place by the
// connections in this order:
//  1. one silent since it was accepted, for kSilentGraceMs or more (a real
//     client is silent for one round trip), the one silent longest first:
//     closed with nothing said; it holds nothing anyone waits for;
//  2. one idle between requests for kIdleGiveWayMs or more (one that just had
//     its answer may be sending the next request), idle longest first: closed
//     with nothing said;
//  3. a slow request: a head still arriving kSlowHeadMs after its first byte,
//     or a body still arriving kSlowBodyMs after its head ended (counted as
//     their deadlines are: from the line when it began there, in a pipeline
//     from when it can be read), the oldest first: answered 408 and
//     closed; it gives way to a waiting client whose request is whole, not to
//     one whose request is still arriving too;
//  4. else the connection held longest answers its next request with
//     "Connection: close" and closes after it (as many as clients wait).
// A request that has arrived whole is never cut: its answer goes out, unless
// it is held behind an answer that is cut (below); then it goes unanswered
// and its handler never runs.
//
// A reply goes out as fast as its client takes it, however large it is and
// however long that takes; the kernel takes a window at a time. Its place is
// held meanwhile: none of rules 1-3 names it (it is neither silent nor idle,
// and a request arriving behind it is not slow), rule 4 asks a keep-alive one
// to close after its next answer. It is cut with a reset when the client has
// taken nothing for sendStallMs (what the kernel holds counts as it is
// acknowledged, looked at every quarter of that time), or
// when the reply is not all with the kernel within sendStallMs plus a second
// for each minReplyBytesPerSecond of it (the answers of a pipeline, each
// written as soon as the one before is with the kernel, share the
// sendStallMs, and their bytes add up): a client that takes a byte just
// before each deadline holds no place for ever. So while every place holds a
// reply going out, newcomers wait in the line at most that long for the
// largest of them (then 503 once the line is full); a reply the kernel takes
// at once (a page, a script) holds nothing: its keep-alive connection is idle
// and gives way by rule 2.
//
// Every connection has a RequestGuard in front of it: its check runs on each
// arrival of bytes before the HTTP server reads them, and a refused request
// gets a short status reply and the connection is closed. The whole requests
// that came before it (in the same write too) are answered first, in order,
// unless one of them asked to close; a refusal's own bounds count once their
// answers are with the kernel. A request head or
// body that is not whole within its deadline gets 408 (one begun behind
// whole requests still to be parsed or answered, while nothing more is read,
// counts from when reading goes on); a connection idle past its timeout is
// closed.
//
// Pipelined requests are answered one at a time, in order: a request is
// answered once the answer before it is all with the kernel, so no answer
// ever waits behind another in the program, and one the client is reading
// is never cut for the next one's sake. The next request, handed over by the
// HTTP parser meanwhile, is held by its connection (ConnectionWatch) with
// its handler not run, and answered from there (answerHeld). A burst of small
// answers, each with the kernel at once, holds nothing. Unread input is
// bounded: while a whole request waits for the parser, or any request is
// held, nothing more is read from the client, so the requests held or unread
// are never more than the kMaxUnreadBytes read before (held ones count with
// what keeping them costs). A client that pipelines and never reads is held
// by its one answer's stall time.
//
// A refusal (400, 408, 411, 413, 431, 503) gives up its place at once (one
// that cannot drain, once its answer is with the kernel). So
// that its client reads it rather than a reset (which a close with unread
// input makes the kernel send), the connection drains: once the answer is
// with the kernel, its sending side is shut and what the client still sends
// is read and dropped until the client closes, for kDrainMs and
// kMaxDrainBytes at most. At most kMaxDraining connections drain at once (a
// host that reconnects after every 503 would use up the process's file
// descriptors); beyond them, a refused connection closes once its answer is
// out.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 50;
    // Connected clients that the kernel holds until they are accepted
    // (capped by the system's own bound, net.core.somaxconn).
    static constexpr int kListenQueue = 512;
    static constexpr int kMaxWaiting = 130;
    static constexpr int kSilentGraceMs = 250;
    static constexpr int kIdleGiveWayMs = 1000;
    // A browser sends its head in one write, in at most a few packets that
    // arrive within milliseconds; two seconds leave room for a few lost
    // packets sent again (from 200 ms, doubling) and for a slow link. A
    // request body of this site is a short command sent right behind its head.
    static constexpr int kSlowHeadMs = 2000;
    static constexpr int kSlowBodyMs = 2000;
    static constexpr qint64 kMaxUnreadBytes = 128 * 1024;
    static constexpr int kMaxDraining = 64;
    static constexpr int kDrainMs = 2000;
    static constexpr qint64 kMaxDrainBytes = 1024 * 1024;

    // Answers a held request, as it was packed for hold(), on its socket.
    using AnswerHeld = std::function<void(QTcpSocket* socket, const QByteArray& request)>;

    GuardedTcpServer(const ConnectionLimits& limits, AnswerHeld answerHeld, QObject* parent = nullptr);
    ~GuardedTcpServer() override;
    int openConnections() const { return open_; }
    int waitingConnections() const { return int(waiting_.size()); }
    int drainingConnections() const { return draining_; }
    // What the open connections make us hold: their unread and held
    // requests and their unsent replies.
    qint64 heldBytes() const;
    // Where the open connection from this client port stands, if there is one.
    std::optional<ConnectionWatch::State> stateOf(quint16 clientPort) const;

    // The HTTP parser has handed over a request: whether it must wait for
    // the answer before it (hold() it), or is answered now.
    bool answerWaits(QTcpSocket* socket) const;
    void hold(QTcpSocket* socket, QByteArray request);
    // Called once for each request as it is answered, before its reply is
    // written: whether the connection stays open after that reply.
    bool keepsOpenAfterReply(QTcpSocket* socket);
    // The HTTP server has written a reply on the socket (not flushed yet):
    // it is sent on its way.
    void replied(QTcpSocket* socket);
    // The connection has been refused or is closing (it gave way, or it
    // ends after its last answer): no request of it is answered any more.
    bool refused(QTcpSocket* socket) const;

protected:
    void incomingConnection(qintptr handle) override;

private:
    friend class ConnectionWatch;
    friend class RefusalDrain;
    // A client waiting for a place, unread.
    struct Waiter {
        QPointer<QTcpSocket> socket;
        qint64 acceptedAt;   // steady ms
        bool heard = false;  // the kernel holds bytes of it that we have not read yet
        std::shared_ptr<RequestGuard> framing;   // from its first byte
        qint64 headStartedAt, bodyStartedAt;     // when its first request's head began, and ended (or -1)
        // Its first request is whole (or will be refused): it is answered as
        // soon as it has a place.
        bool whole() const;
        bool silent() const;
    };
    void waiterSpoke(QTcpSocket* socket);
    void admit(QTcpSocket* socket, qint64 acceptedAt, qint64 headStartedAt, qint64 bodyStartedAt);
    void admitWaiting();
    void admitWaitingOnce();
    // The waiting client to give the next place to: the first whose request
    // is whole, else the first that has sent bytes, else (only when a place
    // is free) the first.
    std::list<Waiter>::iterator nextWaiter(bool placeFree);
    // The connection that gives way now, in the order of the header's
    // comment (slow requests only with slowToo; a silent one once it has
    // been silent for silentGraceMs); else null, and *due says when one will
    // (or -1).
    ConnectionWatch* givingWay(qint64 now, bool slowToo, qint64 silentGraceMs, qint64* due);
    // Room in a full line for a newcomer, as the header's comment says.
    bool roomInFullLine(qint64 now);
    // The connection gives up its place (once): true if it held one. The caller closes it.
    bool release(ConnectionWatch* watch);
    // Closes a connection that gives way, as its kind says.
    static void cut(ConnectionWatch* watch);
    // Answers the status and closes (or drains, then closes): true if it drains.
    bool refuse(QTcpSocket* socket, int status);
    void becameIdle();
    void gone(ConnectionWatch* watch);
    // A connection's deadline falls at `at` (steady ms): the one timer fires no later.
    void deadlineAt(qint64 at);
    void expireDue();

    ConnectionLimits limits_;
    AnswerHeld answerHeld_;
    int open_ = 0;
    quint64 admissions_ = 0;
    int acceptedThisTurn_ = 0;
    static constexpr int kAcceptsPerTurn = 16;
    QHash<QTcpSocket*, ConnectionWatch*> watches_;
    std::list<Waiter> waiting_;
    int draining_ = 0;
    bool admitting_ = false, admitAgain_ = false;
    QTimer* review_;   // when the next connection may give way to a waiting client
    qint64 reviewAt_ = 0;   // steady ms
    void reviewAt(qint64 at);
    QTimer* deadlines_;   // the earliest deadline of the open connections
    qint64 nextDeadline_ = 0;
};
