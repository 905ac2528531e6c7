#include "link/link_exchange.h"

#include "link/comm.h"
#include "link/link_heartbeat.h"
#include "link/protocol.h"

LinkReply ExchangeFrame(TComm& link, const QByteArray& command, int capacity, int minWritten, bool purgeFirst)
{
    // The watch of the link sees the exchange under way and its own deadline.
    LinkHeartbeat* heartbeat = link.Heartbeat();
    if (heartbeat) heartbeat->exchangeStarted(LinkHeartbeat::exchangeDeadlineMs(capacity, link.QuietMs()));
    if (purgeFirst) link.Purge();
    LinkReply r;
    r.written = link.Write(protocol::buildFrame(command));
    if (r.written >= minWritten) {
        QByteArray buffer(capacity, '\0');
        r.n = link.Read(buffer.data(), capacity);
        r.bytes = buffer.left(r.n);
    }
    if (heartbeat) heartbeat->exchangeEnded();
    return r;
}
