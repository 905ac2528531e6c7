#include "link/link_exchange.h"

#include <QElapsedTimer>
#include <algorithm>

#include "link/comm.h"
#include "link/link_heartbeat.h"
#include "link/protocol.h"

LinkReply ExchangeFrame(TComm& link, const QByteArray& command, int capacity, int minWritten, bool purgeFirst)
{
    // The watch of the link sees the exchange under way and its own deadline.
    // The read ends at the same deadline, counted from the exchange's start:
    // a line that never goes quiet cannot hold the thread past it.
    const int deadlineMs = LinkHeartbeat::exchangeDeadlineMs(capacity, link.QuietMs());
    QElapsedTimer started;
    started.start();
    LinkHeartbeat* heartbeat = link.Heartbeat();
    if (heartbeat) heartbeat->exchangeStarted(deadlineMs);
    if (purgeFirst) link.Purge();
    LinkReply r;
    r.written = link.Write(protocol::buildFrame(command));
    if (r.written >= minWritten) {
        QByteArray buffer(capacity, '\0');
        r.n = link.Read(buffer.data(), capacity, int(std::max<qint64>(0, deadlineMs - started.elapsed())));
        r.bytes = buffer.left(r.n);
    }
    if (heartbeat) heartbeat->exchangeEnded();
    return r;
}
