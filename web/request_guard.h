#pragma once
#include <QByteArray>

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

    // 0 while the connection may go on, else the HTTP status to refuse it with
    // (400, 411, 413 or 431). Once refused, it stays refused.
    int feed(const QByteArray& bytes);
    int refusal() const { return refusal_; }
    Phase phase() const;

private:
    int checkHead(const QByteArray& head);

    QByteArray head_;
    qint64 bodyLeft_ = 0;
    int refusal_ = 0;
};
