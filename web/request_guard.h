#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <deque>
#include <optional>

// Watches the bytes of one connection as they arrive, before the HTTP parser
// buffers them, and frames the requests itself so that an oversized or
// malformed request is refused without being read whole.
//
// Limits: a request head (request line and headers) of at most 16 KiB and a
// body of at most 64 KiB, declared by Content-Length. A body sent with
// Transfer-Encoding cannot be measured up front, so it is refused (411).
// Header lines are read strictly: a folded line (one that begins with a
// blank or a tab) and a name that is not a plain token are refused (400), so
// this framing and the HTTP parser's can never disagree on where a request ends.
// The request line ("METHOD target HTTP/1.0" or "HTTP/1.1", one space between
// each, ended by CR LF or a bare LF) is judged as soon as its line end has
// come, before the rest of its head: the HTTP parser reads it then, and drops
// the connection without an answer when it cannot be one.
//
// Each byte is looked at once, whatever the chunks, so a burst of pipelined
// requests costs time in proportion to its size.
class RequestGuard {
public:
    static constexpr int kMaxHead = 16 * 1024;
    static constexpr qint64 kMaxBody = 64 * 1024;

    // Where the connection stands after the bytes fed so far.
    enum class Phase {
        BetweenRequests,   // nothing of a next request has come
        Head,              // part of a request head has come
        Body,              // the head is whole, part of its body is still to come
    };

    // A request whose head has been framed: where it ends in the connection's
    // bytes (its body included), and whether its client keeps the connection
    // open after the answer (HTTP/1.1 unless "Connection: close", HTTP/1.0
    // only with "Connection: keep-alive").
    struct Request {
        qint64 end;
        bool keepAlive;
    };

    // 0 while the connection may go on, else the HTTP status to refuse it with
    // (400, 411, 413 or 431). Once refused, it stays refused.
    int feed(QByteArrayView bytes);
    int refusal() const { return refusal_; }
    Phase phase() const;
    // The bytes fed so far.
    qint64 fed() const { return fed_; }
    // Where the part now arriving (a head, or a body) began in the bytes fed:
    // each part of each request has its own.
    qint64 partBegan() const { return partAt_; }

    // The first request not answered yet is answered now: it is forgotten
    // and returned (none when no request head has been framed).
    std::optional<Request> answer();
    // A request not answered yet is whole in the bytes fed.
    bool wholeRequestWaiting() const { return !requests_.empty() && requests_.front().end <= fed_; }
    // A request whole in the bytes fed ends past the offset (the HTTP parser,
    // which has taken the bytes up to the offset, has not read it yet).
    bool wholeRequestAfter(qint64 offset) const;

private:
    int checkHead(QByteArrayView head, Request* request);

    QByteArray head_;        // the start of a head that is not whole yet
    int emptyLine_ = 0;      // 1 after a line feed, 2 after a line feed and a carriage return
    bool lineEnded_ = false; // the head's request line has come whole (and was valid)
    qint64 bodyLeft_ = 0;
    qint64 fed_ = 0;
    qint64 partAt_ = 0;
    int refusal_ = 0;
    std::deque<Request> requests_;   // framed and not answered yet, in order
};
