#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

// The line protocol of the inverter and the PCM60X charger: a command, two CRC
// bytes and a carriage return; replies open with "(" and end the same way.
namespace protocol {

// Plain CRC-16 (polynomial 0x1021, initial value 0, no final XOR).
quint16 rawCrc(const char* data, int length);

// The CRC as the devices send it: a byte equal to 0x28, 0x0D or 0x0A is raised
// by one, the low and the high byte independently, so that no CRC byte can be
// taken for an opening bracket, a carriage return or a line feed.
quint16 adjustCrc(quint16 crc);
quint16 protocolCrc(const char* data, int length);

// The command bytes, the adjusted CRC high byte first, and a carriage return.
QByteArray buildFrame(const QByteArray& command);

// How a reply is judged.
enum class ReplyRule {
    Query,      // CRC right, and not the "(NAK" refusal
    IdQuery,    // as Query, and not an echo of the command (QID, QPI)
    SetCommand  // CRC right and the reply starts with "(ACK"
};

// n is the count returned by the read (up to and including the first CR).
bool crcMatches(const char* reply, int n);
bool isNak(const char* reply, int n);
bool isEcho(const char* reply, int n, const QByteArray& command);
bool isAck(const char* reply, int n);
bool acceptReply(const QByteArray& reply, int n, const QByteArray& command, ReplyRule rule);

// The queries whose replies become data. A late or stray reply (a slow
// "(ACK", the answer to an earlier query) can pass the CRC test, so each one
// must also have the shape its query expects before any value is taken.
enum class Query {
    Status,         // "QPIGS" to the inverter
    SecondPv,       // "QPIGS2"
    Rating,         // "QPIRI"
    Mode,           // "QMOD"
    SerialNumber,   // "QID"
    ProtocolId,     // "QPI", inverter or charger
    ChargerStatus   // "QPIGS" to the charger
};

// How many fields of a data reply the program reads (numbered from 1): its
// parser splits that many, and the shape test demands at least that many.
constexpr int kStatusFields = 16;    // numbers; the status field with the charging bits follows
constexpr int kRatingFields = 23;
constexpr int kChargerFields = 7;

// The command text a query is sent with.
QByteArray queryCommand(Query query);

// The shape alone, on a reply whose framing is already known good (n as for
// acceptReply). Minimum field counts only: firmware may send more fields.
//   Status: 16 numbers, then the eight-digit status field that carries the
//   charging bits; SecondPv: 3 numbers; Rating: 23 fields, 8, 9, 17 and 23
//   numbers; ChargerStatus: 7 numbers; Mode: one letter; ProtocolId: "PI"
//   and two digits; SerialNumber: anything but nothing. "ACK" and "NAK" are
//   never the payload of a query.
bool hasReplyShape(Query query, const char* reply, int n);

// The whole test of a query's reply: framing, refusal, echo and shape.
bool acceptQueryReply(const QByteArray& reply, int n, Query query);

// The charging bits of a status reply (n as for acceptReply): bits[0..2] = b0,
// b1, b2, the 8th, 7th and 6th characters of the eight-digit status field
// that follows the numbers. Found by field, not by byte position: firmware
// with wider power fields shifts the bytes. 0 where the reply has no digit.
void statusBits(const char* reply, int n, int bits[3]);

// Digits and '.' are kept; every other byte becomes '0'.
QChar filterReplyChar(char byte);

// Splits r[0..n-1] into fields[1..maxFields] (byte 0, the bracket, is skipped;
// one blank ends a field). Only positions below `limit` are read; limit < 0
// means n. Slots above the last field written keep their text.
void splitReplyFields(const char* r, int n, QString* fields, int maxFields, int limit = -1);
// The same over the payload of a framed reply of n bytes only (between "("
// and the CRC), so that no CRC byte or CR reaches a field.
void splitPayloadFields(const char* r, int n, QString* fields, int maxFields);

// "000.0" -> ".0", "0014" -> "14", "00000" -> "0"; texts of length 0 or 1 and
// texts not starting with '0' come back unchanged.
QString stripLeadingZeros(const QString& text);

} // namespace protocol
