#pragma once
#include <QByteArray>
#include <QObject>
#include <deque>

#include "web/request_guard.h"

class GuardedTcpServer;
class QTcpSocket;

// The web server's steady clock (ms), for every connection deadline.
qint64 steadyMs();
// Whether the client has sent nothing: none of its bytes is with us or
// waiting in the kernel (a loaded event loop may not have read them yet).
bool sentNothing(QTcpSocket* socket);

// One admitted connection of the web server: its request framing, its
// deadlines, its answers going out and the requests held behind them. A
// child of its socket, so it goes with it. The server keeps the line and
// the order in which connections give way; this keeps one connection.
//
// A pipeline is answered one request at a time: a request that the HTTP
// parser hands over while the answer before it is not all with the kernel
// (or while others are held) is held, its handler not run, and answered once
// the answer before it is with the kernel. While any request is held, nothing
// more is read from the client, so what is held is bounded by what had come.
class ConnectionWatch : public QObject {
public:
    // Where a connection stands, as its deadlines and the give-way rules see it.
    enum class State {
        Idle,        // between requests, nothing to send (or nothing heard since it was accepted)
        Head,        // part of a request head has come: its head deadline runs
        Body,        // the head is whole, part of its body is still to come: its body deadline runs
        Answering,   // an answer is going out, not all with the kernel yet: the send deadlines run
        Stalled,     // so, and its client took nothing of it at the last look
        Held,        // whole requests wait behind an answer going out, their handlers not run; nothing is read
        Closing,     // refused, cut, or closing after its answer: no request of it is answered any more
    };

    // A client that waited for its place may have started its request in
    // the line: its head's first byte, and the end of that head, came then
    // (steady ms, or -1).
    ConnectionWatch(GuardedTcpServer* server, QTcpSocket* socket, quint64 admitted, qint64 acceptedAt,
                    qint64 headStartedAt, qint64 bodyStartedAt);
    ~ConnectionWatch() override;

    QTcpSocket* socket() const { return socket_; }
    qint64 idleSince() const { return idleSince_; }
    const quint64 admitted;   // the order of admission: the lowest has held its place longest
    const qint64 acceptedAt;  // steady ms, before any wait in the line
    bool counted = true;
    bool ending = false;      // answers its next request with "Connection: close"
    void forget() { server_ = nullptr; }
    bool closing() const { return closing_; }
    State state() const;
    // When its deadline falls (steady ms), or 0 for none: the earlier of its
    // request's (or its idle time's) and its answer's.
    qint64 deadline() const;
    // The requests held, as the memory they take.
    qint64 heldBytes() const { return heldBytes_; }

    // Between requests, with nothing to read, send or answer: it may be
    // closed without cutting off a request or an answer.
    bool idle() const;
    // Not a byte has come since it was accepted (as far as we have read).
    bool silent() const { return !closing_ && !heard_; }
    // Asks the kernel too: bytes that the event loop has not read yet count.
    bool stillSilent();
    // When this connection, slow to send its request, may give way (steady
    // ms), or -1. Nothing whole (no request, no answer on its way) would be
    // cut by closing it.
    qint64 slowGivesWayAt() const;
    // A slow request gives its place as its deadline would take it.
    void refuseSlow() { refuseNow(408); }
    // Closed as a keep-alive connection may be: at once when nothing is
    // left to send, else cut off.
    void close();

    // Runs first on each arrival of bytes, before the HTTP parser.
    void bytesArrived();
    // Runs last on each arrival, after the HTTP parser.
    void parserRead();
    // The HTTP parser has handed over a request: whether it must wait (the
    // answer before it is not all with the kernel, or requests are held).
    bool answerWaits() const;
    // Holds that request, as the web server packed it, until its turn.
    void hold(QByteArray request);
    // A request is answered now, its reply about to be written: whether the
    // connection stays open after that reply.
    bool keepsOpenAfterReply();
    // That reply has been written (not flushed yet): it is sent on its way.
    void replied();
    // The kernel took bytes: the answer under way moves, and once it is all
    // with the kernel the next held request is answered.
    void progressed();
    // The client has gone.
    void left();
    // Its deadline has fallen (the server's one timer found it due).
    void expire();

private:
    // What the parser has taken of the bytes framed so far.
    qint64 taken() const;
    // Nothing more is read while a whole request waits for the parser or
    // requests wait for their answers.
    bool readingPaused() const;
    void readWhenFree();
    void settle(bool activity);
    // The held requests are answered, one after another while each answer
    // reaches the kernel at once; on the next turn of the event loop, never
    // inside the socket's own signals.
    void answerHeldSoon();
    void answerHeld();
    // The part of a request now arriving (its head, or its body) counts from
    // when the guard began framing it or when its rest could be read,
    // whichever is later (or from when it began in the waiting line): its
    // deadline, and when it is slow enough to give way.
    void timeRequest(qint64 begunInLine = -1);
    // A bad request waits for the answers of the whole requests before it.
    bool refuseWhenAnswered();
    // The HTTP parser reads nothing more of this connection.
    void muteParser();
    void finish();
    void drop();
    void refuseNow(int status);
    // No request of it is answered any more: what is held is let go.
    void stopAnswering();
    void expireAt(qint64 at);
    bool tookSome();
    void noteTaken();
    qint64 clientTaken() const;
    void armSend();
    qint64 floorAt() const;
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
    bool stalled_ = false;        // the last look found nothing taken

    std::deque<QByteArray> held_; // requests waiting for the answer before them, in order
    qint64 heldBytes_ = 0;
    bool answerQueued_ = false, answeringHeld_ = false;

    GuardedTcpServer* server_;
    QTcpSocket* socket_;
    RequestGuard guard_;
    RequestGuard::Phase phase_ = RequestGuard::Phase::BetweenRequests;
    qint64 deadline_ = 0;
    qint64 idleSince_ = 0;
    qint64 headSince_ = 0;    // the head now arriving is timed from then
    qint64 bodySince_ = 0;    // the body now arriving is timed from then
    qint64 timedPart_ = -1;   // the part timed so far (RequestGuard::partBegan()), or -1
    qint64 headStartedAt_, bodyStartedAt_;
    qint64 unreadSeen_ = 0;   // bytes waiting for the parser that the guard has framed
    bool closing_ = false;
    bool closeAfterReply_ = false;
    bool heard_ = false;      // a byte has come since it was accepted
    int refusal_ = 0;         // the status of a bad request that waits for the answers before it
};
