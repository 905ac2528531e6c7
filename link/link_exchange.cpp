#include "link/link_exchange.h"

#include "link/comm.h"
#include "link/protocol.h"

LinkReply ExchangeFrame(TComm& link, const QByteArray& command, int capacity, int minWritten, bool purgeFirst)
{
    if (purgeFirst) link.Purge();
    LinkReply r;
    r.written = link.Write(protocol::buildFrame(command));
    if (r.written < minWritten) return r;
    QByteArray buffer(capacity, '\0');
    r.n = link.Read(buffer.data(), capacity);
    r.bytes = buffer.left(r.n);
    return r;
}
