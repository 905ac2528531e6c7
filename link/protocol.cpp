/*
 * Frames the device commands with their CRC and judges the replies by CRC, refusal, echo and
 * acknowledgement; kShapes then gives each query its command, its ReplyRule and the fields that
 * must be numbers, so acceptQueryReply runs acceptReply first and hasReplyShape only on a reply
 * whose framing passed. The splitting helpers cut a payload into fields numbered from 1, so the
 * shape test, statusBits and the parsers count fields the same way.
 */
#include "link/protocol.h"

#include <QList>
#include <algorithm>
#include <initializer_list>

namespace protocol {

namespace {

// Indexed by a four-bit value: rawCrc folds each byte in as two nibbles, high first.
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
        // The top nibble of the running value, XORed with the data nibble, picks the entry; no
        // input leaves the CRC at 0.
        a = quint16((a << 4) ^ kCrcTable[(a >> 12) ^ (b >> 4)]);
        a = quint16((a << 4) ^ kCrcTable[(a >> 12) ^ (b & 0x0F)]);
    }
    return a;
}

quint16 adjustCrc(quint16 crc)
{
    // Each byte is raised on its own, so a raw CRC of 0x0D28 goes out as 0x0E29.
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
    // "QPIGS" gives an eight-byte frame: five command bytes, two CRC bytes, one CR.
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
    // The CRC covers everything before the two CRC bytes and the CR, the opening bracket included.
    const quint16 crc = protocolCrc(reply, n - 3);
    return quint8(reply[n - 3]) == quint8(crc >> 8) && quint8(reply[n - 2]) == quint8(crc & 0xFF);
}

// Seven bytes are "(NAK", two CRC bytes and the CR.
bool isNak(const char* reply, int n)
{
    // "(NAK" + CRC + CR: the payload is exactly "NAK". A one-letter mode
    // reply such as "(N" is not a refusal.
    return n == 7 && reply[0] == '(' && reply[1] == 'N' && reply[2] == 'A' && reply[3] == 'K';
}

bool isEcho(const char* reply, int n, const QByteArray& command)
{
    // Only the first three bytes are compared; a command shorter than three is never echoed.
    return n >= 3 && command.size() >= 3 && reply[0] == command[0] && reply[1] == command[1] &&
           reply[2] == command[2];
}

bool isAck(const char* reply, int n)
{
    // Byte 0 is not looked at here; within acceptReply the bracket has been checked already.
    return n >= 4 && reply[1] == 'A' && reply[2] == 'C' && reply[3] == 'K';
}

bool acceptReply(const QByteArray& reply, int n, const QByteArray& command, ReplyRule rule)
{
    // n above the buffer's size would send the CRC check past the reply's bytes.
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
    // Reached only for a rule value outside the three listed.
    return false;
}

namespace {

// Fields are numbered from 1, as the splitter numbers them.
constexpr quint32 fieldSet(std::initializer_list<int> fields)
{
    // Bit k stands for field k; bit 0 stays unused, so fields run from 1 to 31.
    quint32 set = 0;
    for (int k : fields) set |= quint32(1) << k;
    return set;
}

constexpr quint32 fieldRange(int from, int to)
{
    quint32 set = 0;
    // fieldRange(1, 3) sets bits 1 to 3, giving 14.
    for (int k = from; k <= to; ++k) set |= quint32(1) << k;
    return set;
}

// The status reply's eight-digit field whose last three bytes are the
// charging bits, after its numbers.
constexpr int kStatusField = kStatusFields + 1;
// kStatusField is 17: field 17, right after the 16 numbers.
constexpr int kStatusFieldLength = 8;

struct QueryShape {
    Query query;
    const char* command;
    ReplyRule rule;
    int minFields;      // 0: the payload is not read as fields
    quint32 numbers;    // the fields the program reads as numbers
};

// Status and ChargerStatus share "QPIGS" but are told apart by query, since shapeOf searches by
// query.
const QueryShape kShapes[] = {
    {Query::Status, "QPIGS", ReplyRule::Query, kStatusField, fieldRange(1, kStatusFields)},
    {Query::SecondPv, "QPIGS2", ReplyRule::Query, 3, fieldRange(1, 3)},
    {Query::Rating, "QPIRI", ReplyRule::Query, kRatingFields, fieldSet({8, 9, 17, 23})},
    {Query::Mode, "QMOD", ReplyRule::Query, 0, 0},
    {Query::SerialNumber, "QID", ReplyRule::IdQuery, 0, 0},
    {Query::ProtocolId, "QPI", ReplyRule::IdQuery, 0, 0},
    {Query::ChargerStatus, "QPIGS", ReplyRule::Query, kChargerFields, fieldRange(1, kChargerFields)},
};

const QueryShape& shapeOf(Query query)
{
    for (const QueryShape& s : kShapes)
        if (s.query == query) return s;
    // A value not listed falls back to the Status shape.
    return kShapes[0];
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A sign, then digits with at most one decimal point; one digit at least.
bool isNumber(const QByteArray& text)
{
    // "+0.5" passes; "-", "." and "1.2.3" fail.
    int i = (text.startsWith('-') || text.startsWith('+')) ? 1 : 0;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) digit = true;
        else if (text[i] == '.' && !point) point = true;
        else return false;
    }
    return digit;
}

// The payload's fields as the splitter cuts them: each blank ends a field,
// and a blank at the very end opens no new one.
QList<QByteArray> payloadFields(const QByteArray& payload)
{
    // Splitting an empty array would give one empty field; an empty payload has none.
    if (payload.isEmpty()) return {};
    QList<QByteArray> fields = payload.split(' ');
    // "1 2 " gives two fields; a double blank leaves an empty field, which fails isNumber.
    if (payload.endsWith(' ')) fields.removeLast();
    return fields;
}

} // namespace

QByteArray queryCommand(Query query)
{
    return shapeOf(query).command;
}

bool hasReplyShape(Query query, const char* reply, int n)
{
    if (n < 4) return false;   // not even the bracket before the CRC
    // n - 4 drops the bracket, the two CRC bytes and the CR.
    const QByteArray payload(reply + 1, n - 4);
    if (payload == "ACK" || payload == "NAK") return false;
    const QueryShape& shape = shapeOf(query);
    switch (query) {
    case Query::Mode:
        return payload.size() == 1 && isLetter(payload[0]);
    case Query::ProtocolId:
        return payload.size() == 4 && payload.startsWith("PI") && isDigit(payload[2]) && isDigit(payload[3]);
    case Query::SerialNumber:
        return !payload.isEmpty();
    default:
        break;
    }
    const QList<QByteArray> fields = payloadFields(payload);
    if (fields.size() < shape.minFields) return false;
    // k stays below 32 because the number mask is 32 bits wide.
    for (int k = 1; k <= int(fields.size()) && k < 32; ++k)
        if ((shape.numbers >> k & 1) && !isNumber(fields[k - 1])) return false;
    if (query == Query::Status) {
        // At least 17 fields passed the minFields test, so index 16 exists.
        const QByteArray& bits = fields[kStatusField - 1];
        if (bits.size() != kStatusFieldLength || !std::all_of(bits.cbegin(), bits.cend(), isDigit)) return false;
    }
    return true;
}

bool acceptQueryReply(const QByteArray& reply, int n, Query query)
{
    const QueryShape& shape = shapeOf(query);
    // Framing first, so the shape is only tested on a CRC-good reply.
    return acceptReply(reply, n, shape.command, shape.rule) && hasReplyShape(query, reply.constData(), n);
}

void statusBits(const char* reply, int n, int bits[3])
{
    bits[0] = bits[1] = bits[2] = 0;
    if (n < 4) return;
    const QList<QByteArray> fields = payloadFields(QByteArray(reply + 1, n - 4));
    if (fields.size() < kStatusField) return;
    const QByteArray& field = fields[kStatusField - 1];
    if (field.size() != kStatusFieldLength) return;
    for (int i = 0; i < 3; ++i) {
        // i = 0 reads index 7, the eighth character; i = 2 reads index 5.
        const char c = field[kStatusFieldLength - 1 - i];
        bits[i] = isDigit(c) ? c - '0' : 0;
    }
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
        // The caller's array needs maxFields + 1 slots, since slot 0 is never written.
        fields[k] = field;
        if (i < end) ++i;   // past the blank that ended the field
        ++k;
        // With "(1 " and n = 3, field 1 is "1", the blank is passed and i reaches the end, so the
        // trailing blank opens no field 2.
        if (k > maxFields || i >= end) break;
    }
}

void splitPayloadFields(const char* r, int n, QString* fields, int maxFields)
{
    // n - 3 leaves the two CRC bytes and the CR out; the bracket is skipped by the split starting
    // at byte 1.
    splitReplyFields(r, n - 3, fields, maxFields);
}

QString stripLeadingZeros(const QString& text)
{
    if (text.size() <= 1 || text[0] != QLatin1Char('0')) return text;
    int p = 0;
    while (p < text.size() - 1 && text[p] == QLatin1Char('0')) ++p;
    return text.mid(p);
}

} // namespace protocol
