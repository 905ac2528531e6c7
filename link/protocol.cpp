#include "link/protocol.h"

namespace protocol {

namespace {

constexpr quint16 kCrcTable[16] = {0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
                                   0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF};

quint8 adjustByte(quint8 b)
{
    return (b == 0x28 || b == 0x0D || b == 0x0A) ? quint8(b + 1) : b;
}

} // namespace

quint16 rawCrc(const char* data, int length)
{
    quint16 a = 0;
    for (int i = 0; i < length; ++i) {
        const quint8 b = quint8(data[i]);
        a = quint16((a << 4) ^ kCrcTable[(a >> 12) ^ (b >> 4)]);
        a = quint16((a << 4) ^ kCrcTable[(a >> 12) ^ (b & 0x0F)]);
    }
    return a;
}

quint16 adjustCrc(quint16 crc)
{
    const quint8 low = adjustByte(quint8(crc & 0xFF));
    const quint8 high = adjustByte(quint8(crc >> 8));
    return quint16(high << 8 | low);
}

quint16 protocolCrc(const char* data, int length)
{
    return adjustCrc(rawCrc(data, length));
}

QByteArray buildFrame(const QByteArray& command)
{
    const quint16 crc = protocolCrc(command.constData(), int(command.size()));
    QByteArray frame = command;
    frame.append(char(crc >> 8));
    frame.append(char(crc & 0xFF));
    frame.append('\r');
    return frame;
}

bool crcMatches(const char* reply, int n)
{
    if (n < 3) return false;
    const quint16 crc = protocolCrc(reply, n - 3);
    return quint8(reply[n - 3]) == quint8(crc >> 8) && quint8(reply[n - 2]) == quint8(crc & 0xFF);
}

bool isNak(const char* reply, int n)
{
    // "(NAK" + CRC + CR: the payload is exactly "NAK". A one-letter mode
    // reply such as "(N" is not a refusal.
    return n == 7 && reply[0] == '(' && reply[1] == 'N' && reply[2] == 'A' && reply[3] == 'K';
}

bool isEcho(const char* reply, int n, const QByteArray& command)
{
    return n >= 3 && command.size() >= 3 && reply[0] == command[0] && reply[1] == command[1] &&
           reply[2] == command[2];
}

bool isAck(const char* reply, int n)
{
    return n >= 4 && reply[1] == 'A' && reply[2] == 'C' && reply[3] == 'K';
}

bool acceptReply(const QByteArray& reply, int n, const QByteArray& command, ReplyRule rule)
{
    if (n < 3 || n > reply.size()) return false;
    const char* r = reply.constData();
    // Every reply opens with "(": anything else (an adapter echoing the
    // frame back, with its own valid CRC) is never data.
    if (r[0] != '(') return false;
    if (!crcMatches(r, n)) return false;
    switch (rule) {
    case ReplyRule::Query:
        return !isNak(r, n);
    case ReplyRule::IdQuery:
        return !isNak(r, n) && !isEcho(r, n, command);
    case ReplyRule::SetCommand:
        return isAck(r, n);
    }
    return false;
}

QChar filterReplyChar(char byte)
{
    if ((byte >= '0' && byte <= '9') || byte == '.') return QChar::fromLatin1(byte);
    return QChar::fromLatin1('0');
}

void splitReplyFields(const char* r, int n, QString* fields, int maxFields, int limit)
{
    const int end = (limit < 0 || limit > n) ? n : limit;
    int i = 1;
    int k = 1;
    for (;;) {
        QString field;
        // The end is tested before a byte is read.
        while (i < end && r[i] != ' ') {
            field.append(filterReplyChar(r[i]));
            ++i;
        }
        fields[k] = field;
        if (i < end) ++i;   // past the blank that ended the field
        ++k;
        if (k > maxFields || i >= end) break;
    }
}

QString stripLeadingZeros(const QString& text)
{
    if (text.size() <= 1 || text[0] != QLatin1Char('0')) return text;
    int p = 0;
    while (p < text.size() - 1 && text[p] == QLatin1Char('0')) ++p;
    return text.mid(p);
}

} // namespace protocol
