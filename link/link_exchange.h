#pragma once
#include <QByteArray>

class TComm;

// The outcome of one frame sent and its reply read.
struct LinkReply {
    int written = -1;   // the write count (-1: failed)
    int n = 0;          // the read count: up to and with the first CR (0 when nothing was read)
    QByteArray bytes;   // the reply bytes 0..n-1
};

// The I/O half of a transaction; runs on the calling (device) thread, never
// inside a synchronised call. Purges the port first when asked, writes the
// command's frame in one call and, when the write count is at least
// minWritten, reads the reply into a buffer of `capacity` bytes. The read
// ends at the exchange's deadline (LinkHeartbeat::exchangeDeadlineMs, counted
// from the exchange's start) whatever the line sends; a read cut there is a
// failed read (n = 0).
LinkReply ExchangeFrame(TComm& link, const QByteArray& command, int capacity, int minWritten, bool purgeFirst);
