/*
 * Checks the serial framing helpers against fixed byte sequences: building a command frame with
 * two check bytes and a closing carriage return, adjusting those check bytes, and deciding whether
 * a read reply is accepted for a command under a ReplyRule. Further tests cover how replies are
 * cut into numbered fields with the character filter and zero stripper, whether a payload has the
 * shape each Query expects, and where the three charging bits come from in the status reply. Most
 * tests are table-driven, with each case's label streamed into its failing expectation.
 */
#include <gtest/gtest.h>

#include "core/form1.h"
#include "link/protocol.h"

using protocol::ReplyRule;

namespace {

// Lets expected frames be written as hex text; for example "0D" gives the single byte 13, the
// carriage return.
QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

// Builds a reply with a chosen check value instead of the computed one, high byte first, then low
// byte, then CR. For example "(5N" with 0x7C0E ends in bytes 0x7C, 0x0E, 13, which lets unadjusted
// or wrong values reach acceptReply.
QByteArray withCrc(const QByteArray& body, quint16 crc)
{
    return body + char(crc >> 8) + char(crc & 0xFF) + '\r';
}

} // namespace

// Each expected frame is the command text, two check bytes and 0x0D. For POP02 the raw value is
// 0xE20A but the frame carries E2 0B, so frames hold the adjusted value, not rawCrc.
TEST(ProtocolFrames, CommandFramesCarryTheAdjustedCrc)
{
    struct Case {
        const char* command;
        const char* frame;
    } cases[] = {
        {"QPIGS", "5150494753B7A90D"},   {"QPIGS2", "515049475332682D0D"}, {"QMOD", "514D4F4449C10D"},
        {"QID", "514944D6EA0D"},         {"QPI", "515049BEAC0D"},          {"QPIRI", "5150495249F8540D"},
        {"POP00", "504F503030C2480D"},   {"POP01", "504F503031D2690D"},    {"POP02", "504F503032E20B0D"},
    };
    for (const Case& c : cases) EXPECT_EQ(protocol::buildFrame(c.command), hex(c.frame)) << c.command;
    EXPECT_EQ(TForm1::ProtocolCrc("abc", 3), 0x9DD6);
    EXPECT_EQ(protocol::rawCrc("POP02", 5), 0xE20A);
}

// In these rows, a byte of the raw value equal to line feed, carriage return or the opening
// bracket is raised by one, with high and low bytes handled apart. So 0x0A0A becomes 0x0B0B and
// not 0x0A0B, and 0x2835 becomes 0x2935. The QPIGS row shows other bytes pass unchanged.
TEST(ProtocolFrames, CrcBytesAreAdjustedIndependently)
{
    struct Case {
        const char* data;
        quint16 raw, sent;
    } cases[] = {
        {"POP02", 0xE20A, 0xE20B},  // low byte line feed
        {"(5N", 0x7C0D, 0x7C0E},    // low byte carriage return
        {"(9", 0x2835, 0x2935},     // high byte bracket
        {"(2V8", 0x0A0A, 0x0B0B},   // both, no carry between them
        {"QPIGS", 0xB7A9, 0xB7A9},
        {"", 0x0000, 0x0000},
    };
    for (const Case& c : cases) {
        // qstrlen makes the empty row a zero-length input, for which both functions give 0.
        const int len = int(qstrlen(c.data));
        EXPECT_EQ(protocol::rawCrc(c.data, len), c.raw) << c.data;
        EXPECT_EQ(protocol::protocolCrc(c.data, len), c.sent) << c.data;
    }
}

// Each row runs one reply through acceptReply with the command it answers and that command's rule.
// The rows cover NAK refusals, check-byte adjustment, the leading bracket, minimum length and
// echoes of the command itself.
TEST(ProtocolFrames, ReplyAcceptanceRules)
{
    // Built once so the same valid echo is tried under both IdQuery and Query.
    const QByteArray qid = protocol::buildFrame("QID");   // an echo has a right CRC
    struct Case {
        const char* what;
        QByteArray reply;
        QByteArray command;
        ReplyRule rule;
        bool accepted;
    } cases[] = {
        {"good status", protocol::buildFrame("(230.0 50.0"), "QPIGS", ReplyRule::Query, true},
        {"one-letter mode N", protocol::buildFrame("(N"), "QMOD", ReplyRule::Query, true},
        {"NAK to a query", protocol::buildFrame("(NAK"), "QPIGS", ReplyRule::Query, false},
        {"NAK to the mode query", protocol::buildFrame("(NAK"), "QMOD", ReplyRule::Query, false},
        {"NAK to QID", protocol::buildFrame("(NAK"), "QID", ReplyRule::IdQuery, false},
        {"adjusted low byte", withCrc("(5N", 0x7C0E), "QMOD", ReplyRule::Query, true},
        {"unadjusted low byte", withCrc("(5N", 0x7C0D), "QMOD", ReplyRule::Query, false},
        {"adjusted high byte", withCrc("(9", 0x2935), "QMOD", ReplyRule::Query, true},
        {"unadjusted high byte", withCrc("(9", 0x2835), "QMOD", ReplyRule::Query, false},
        {"wrong CRC", withCrc("(L", 0x1234), "QMOD", ReplyRule::Query, false},
        {"no bracket, though the CRC passes", QByteArray("\0\0\r", 3), "QPIGS", ReplyRule::Query, false},
        {"bracket and an empty payload", protocol::buildFrame("("), "QPIGS", ReplyRule::Query, true},
        {"two bytes", QByteArray("(\r"), "QPIGS", ReplyRule::Query, false},
        {"nothing", QByteArray(), "QPIGS", ReplyRule::Query, false},
        {"QID echo", qid, "QID", ReplyRule::IdQuery, false},
        {"QPI echo", protocol::buildFrame("QPI"), "QPI", ReplyRule::IdQuery, false},
        {"QID serial", protocol::buildFrame("(92932004102453"), "QID", ReplyRule::IdQuery, true},
        // An adapter echoing the frame: its CRC is valid, yet it is never data.
        {"QID echo under the plain rule", qid, "QID", ReplyRule::Query, false},
        {"QPIGS echo", protocol::buildFrame("QPIGS"), "QPIGS", ReplyRule::Query, false},
        {"QMOD echo", protocol::buildFrame("QMOD"), "QMOD", ReplyRule::Query, false},
        {"set command echo", protocol::buildFrame("POP02"), "POP02", ReplyRule::SetCommand, false},
        {"ACK to a set command", protocol::buildFrame("(ACK"), "POP02", ReplyRule::SetCommand, true},
        {"NAK to a set command", protocol::buildFrame("(NAK"), "POP02", ReplyRule::SetCommand, false},
        {"ACK with a wrong CRC", withCrc("(ACK", 0x1111), "PBCV48.0", ReplyRule::SetCommand, false},
        {"other text to a set command", protocol::buildFrame("(L"), "POP00", ReplyRule::SetCommand, false},
    };
    for (const Case& c : cases) {
        // The count a read returns: up to and with the first CR at position 1 or later.
        int n = int(c.reply.size());
        // Scanning from 1 keeps a leading byte from ending the read. For example withCrc("(5N",
        // 0x7C0D) is '(', '5', 'N', 0x7C, 0x0D, 13, so n becomes 5 and the last byte is cut off,
        // which is why the unadjusted low byte fails.
        for (int p = 1; p < c.reply.size(); ++p)
            if (c.reply[p] == '\r') {
                n = p + 1;
                break;
            }
        // Passing n rather than the full size judges the reply as a short read would see it. In
        // the "\0\0\r" row the two zero check bytes match the zero value the check gives over no
        // payload, so only the missing bracket rejects it.
        EXPECT_EQ(protocol::acceptReply(c.reply, n, c.command, c.rule), c.accepted) << c.what;
    }
}

// Fields are stored from index 1 upward. Index 0 and every slot after the last field keep what
// they held, which the "keep" markers detect.
TEST(ProtocolText, SplitterAndStripper)
{
    struct Case {
        const char* what;
        QByteArray reply;
        QStringList fields;   // fields 1.. as stored
    } cases[] = {
        {"plain", "(230.0 50.0\xB7\xA9\r", {"230.0", "50.0000"}},
        {"two blanks make an empty field", "(1  2", {"1", "", "2"}},
        {"sign and letters become 0", "(-05 A.1", {"005", "0.1"}},
        {"trailing blank", "(7 ", {"7"}},
        {"only the bracket", "(", {""}},
    };
    for (const Case& c : cases) {
        // 100 slots with a limit of 99 fit index 0 plus fields 1 to 99.
        QString fieldStore[100];
        for (QString& s : fieldStore) s = QStringLiteral("keep");
        // The plain row passes the whole frame, so the two check bytes and the CR go through the
        // character filter and join the last field. Each becomes '0', which turns "50.0" into
        // "50.0000". Blanks separate fields, two blanks give an empty field, and a trailing blank
        // starts no new one.
        protocol::splitReplyFields(c.reply.constData(), int(c.reply.size()), fieldStore, 99);
        for (int k = 0; k < c.fields.size(); ++k) EXPECT_EQ(fieldStore[k + 1], c.fields[k]) << c.what << " field " << k + 1;
        EXPECT_EQ(fieldStore[c.fields.size() + 1], QStringLiteral("keep")) << c.what;
        EXPECT_EQ(fieldStore[0], QStringLiteral("keep")) << c.what;
    }

    // Over the payload only, the CRC bytes and the CR reach no field.
    QString payload[3];
    const QByteArray framed = "(230.0 50.0\xB7\xA9\r";
    // It gets the same full length yet leaves out the last three bytes, so field 2 stays "50.0".
    protocol::splitPayloadFields(framed.constData(), int(framed.size()), payload, 2);
    EXPECT_EQ(payload[1], QStringLiteral("230.0"));
    EXPECT_EQ(payload[2], QStringLiteral("50.0"));

    // More than 99 fields: the first 99 are kept.
    QByteArray many = "(";
    for (int i = 1; i <= 120; ++i) many += QByteArray::number(i) + ' ';
    QString fieldStore[100];
    // 120 fields against a limit of 99: the split stops at field 99 and writes nothing past
    // fieldStore[99].
    protocol::splitReplyFields(many.constData(), int(many.size()), fieldStore, 99);
    EXPECT_EQ(fieldStore[1], QStringLiteral("1"));
    EXPECT_EQ(fieldStore[99], QStringLiteral("99"));

    // The second PV input's variant reads positions below 20 only, nine fields at most,
    // and never past the reply.
    QString pv[10];
    const QByteArray second = "(02.1 118.0 00250 777 88 99";
    // The fifth argument bounds reading to positions 0 to 19. '(' is at 0 and "777" starts at 18,
    // so field 4 gets only "77", while field 5 is never written and stays a null QString.
    protocol::splitReplyFields(second.constData(), int(second.size()), pv, 9, 20);
    EXPECT_EQ(pv[1], QStringLiteral("02.1"));
    EXPECT_EQ(pv[3], QStringLiteral("00250"));
    EXPECT_EQ(pv[4], QStringLiteral("77"));   // position 19 is the last one read
    EXPECT_TRUE(pv[5].isNull());
    const QByteArray shortReply("(1.5 2", 6);
    // Reuses pv: this 6-byte reply ends before position 20, so reading stops at its end and field
    // 2 is overwritten with "2".
    protocol::splitReplyFields(shortReply.constData(), int(shortReply.size()), pv, 9, 20);
    EXPECT_EQ(pv[2], QStringLiteral("2"));

    struct Strip {
        const char* in;
        const char* out;
    } strips[] = {{"000.0", ".0"}, {"0.5", ".5"}, {"00.5", ".5"}, {"0014", "14"}, {"012", "12"}, {"00000", "0"},
                  {"0", "0"},      {"", ""},     {"230.0", "230.0"}, {"005", "5"}};
    // Leading zeros are dropped even right before a point ("0.5" gives ".5"). A run of only zeros
    // keeps one ("00000" gives "0"), and the empty string stays empty.
    for (const Strip& s : strips) EXPECT_EQ(TForm1::StripLeadingZeros(QString::fromLatin1(s.in)), QString::fromLatin1(s.out)) << s.in;

    // Digits and the point pass unchanged, while the sign, the letter, the blank, the CR and a
    // byte above 0x7F each become '0'.
    const char bytes[] = {'0', '9', '.', '-', 'A', ' ', '\r', char(0xB7)};
    const char* filtered = "09.00000";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(TForm1::FilterReplyChar(bytes[i]), QString(QChar::fromLatin1(filtered[i]))) << i;
}

// Each row frames "(" plus a payload and expects hasReplyShape on the raw bytes and
// acceptQueryReply on the frame to agree. Mode must be exactly one letter, though its meaning is
// not checked ("X" passes), and a protocol id is PI followed by exactly two digits. A serial
// number is any text but ACK, and even "1" is accepted.
TEST(ProtocolShape, EachQueryTakesOnlyRepliesOfItsOwnShape)
{
    using protocol::Query;
    // Shows 21 fields, the 17th being the eight-character status field "00010110". Extra fields
    // pass, but cutting the reply to 16 fields or shortening that field to seven characters fails.
    const QByteArray status = "230.0 50.0 230.0 50.0 0161 0102 003 393 52.50 001 075 0039 0002 120.5 52.40 00000 "
                              "00010110 00 00 00000 110";
    // Shows 25 fields: 23 still pass and 22 fail.
    const QByteArray rating = "230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 46.0 42.0 56.4 54.0 2 02 030 0 2 3 9 01 0 0 "
                              "54.0 0 1";
    // Shows eight fields, while six are refused.
    const QByteArray charger = "085.3 53.20 08.50 04.20 04.30 00452 032 00000000";
    QByteArray statusLetter = status;
    // Sits in a field the status check reads, so the reply fails.
    statusLetter.replace("0102", "01O2");   // a letter where the active power is
    QByteArray ratingLetter = rating;
    ratingLetter.replace("46.0", "4B.0");   // the re-charge voltage
    QByteArray ratingUnread = rating;
    // The rating check looks only at characters in fields it reads, so a letter in field 10 still
    // passes while one in field 9 fails.
    ratingUnread.replace("42.0", "4X.0");   // field 10: nothing reads it
    struct Case {
        const char* what;
        Query query;
        QByteArray payload;
        bool good;
    } cases[] = {
        {"status", Query::Status, status, true},
        {"status, extra fields", Query::Status, status + " 1 2 3", true},
        {"status, a signed field", Query::Status, QByteArray(status).replace("00000 0001", "-0005 0001"), true},
        {"status, two fields", Query::Status, "230.0 50.0", false},
        {"status, sixteen fields and no status field", Query::Status, status.left(status.indexOf(" 00010110")), false},
        {"status, a short status field", Query::Status, QByteArray(status).replace("00010110", "0001011"), false},
        {"status, a letter in a field", Query::Status, statusLetter, false},
        {"status, a rating reply", Query::Status, rating, false},
        {"status, ACK", Query::Status, "ACK", false},
        {"status, bracket only", Query::Status, "", false},
        {"status, one letter", Query::Status, "L", false},
        {"second PV", Query::SecondPv, "02.1 118.0 00250", true},
        {"second PV, two fields", Query::SecondPv, "02.1 118.0", false},
        {"second PV, two fields and a blank", Query::SecondPv, "02.1 118.0 ", false},
        {"second PV, an empty field", Query::SecondPv, "02.1  118.0", false},
        {"second PV, a sign", Query::SecondPv, "-02.1 118.0 0", true},
        {"second PV, two points", Query::SecondPv, "02.1 11.8.0 0", false},
        {"rating", Query::Rating, rating, true},
        {"rating, 23 fields", Query::Rating, rating.left(rating.lastIndexOf(" 0 1")), true},
        {"rating, 22 fields", Query::Rating, rating.left(rating.lastIndexOf(" 54.0")), false},
        {"rating, a letter in a field it reads", Query::Rating, ratingLetter, false},
        {"rating, a letter in a field it does not read", Query::Rating, ratingUnread, true},
        {"rating, a status reply", Query::Rating, "230.0 50.0", false},
        {"mode", Query::Mode, "L", true},
        {"mode, a letter with no meaning", Query::Mode, "X", true},
        {"mode, ACK", Query::Mode, "ACK", false},
        {"mode, two letters", Query::Mode, "LB", false},
        {"mode, a digit", Query::Mode, "1", false},
        {"mode, nothing", Query::Mode, "", false},
        {"serial number", Query::SerialNumber, "92932004102453", true},
        {"serial number, short", Query::SerialNumber, "1", true},
        {"serial number, ACK", Query::SerialNumber, "ACK", false},
        {"serial number, nothing", Query::SerialNumber, "", false},
        {"protocol id", Query::ProtocolId, "PI30", true},
        {"protocol id, one digit", Query::ProtocolId, "PI3", false},
        {"protocol id, three digits", Query::ProtocolId, "PI300", false},
        {"protocol id, a letter", Query::ProtocolId, "PI3A", false},
        {"protocol id, not PI", Query::ProtocolId, "XX30", false},
        {"protocol id, ACK", Query::ProtocolId, "ACK", false},
        {"charger", Query::ChargerStatus, charger, true},
        {"charger, six fields", Query::ChargerStatus, "099.9 50.00 09.90 01.00 01.00 00500", false},
        {"charger, a letter", Query::ChargerStatus, QByteArray(charger).replace("08.50", "08.5A"), false},
    };
    for (const Case& c : cases) {
        // buildFrame supplies valid check bytes, so any refusal in these rows comes from the
        // payload alone.
        const QByteArray reply = protocol::buildFrame("(" + c.payload);
        const int n = int(reply.size());
        EXPECT_EQ(protocol::hasReplyShape(c.query, reply.constData(), n), c.good) << c.what;
        EXPECT_EQ(protocol::acceptQueryReply(reply, n, c.query), c.good) << c.what;
    }

    // A refusal is no reply for any query, whatever its shape would allow;
    // the framing rules stay: an echo, a wrong CRC.
    for (Query q : {Query::Status, Query::SecondPv, Query::Rating, Query::Mode, Query::SerialNumber,
                    Query::ProtocolId, Query::ChargerStatus}) {
        const QByteArray nak = protocol::buildFrame("(NAK");
        EXPECT_FALSE(protocol::hasReplyShape(q, nak.constData(), int(nak.size()))) << int(q);
        EXPECT_FALSE(protocol::acceptQueryReply(nak, int(nak.size()), q)) << int(q);
        // The echo of the text each query sends has a valid check, yet it is still refused.
        const QByteArray echo = protocol::buildFrame(protocol::queryCommand(q));
        EXPECT_FALSE(protocol::acceptQueryReply(echo, int(echo.size()), q)) << int(q);
    }
    QByteArray wrongCrc = protocol::buildFrame("(L");
    // Byte 2 is the high check byte after '(' and 'L'. Flipping its lowest bit breaks the check
    // while the payload stays a valid mode letter.
    wrongCrc[2] = char(wrongCrc[2] ^ 1);
    EXPECT_FALSE(protocol::acceptQueryReply(wrongCrc, int(wrongCrc.size()), Query::Mode));
}

// The last three characters of field 17 land in bits[2], bits[1] and bits[0], so "00010110" gives
// 1, 1, 0. A letter in place reads as 0, and a missing, overlong or non-Latin-1 field gives all
// zeros.
TEST(ProtocolShape, TheChargingBitsAreTheLastThreeOfTheStatusField)
{
    const QByteArray numbers = "230.0 50.0 230.0 50.0 0161 0102 003 393 52.50 001 075 0039 0002 120.5 52.40 00000";
    // The two fields widen but their count stays the same, so the bits still come from field 17
    // though its byte offset moves.
    const QByteArray wide = QByteArray(numbers).replace("0161 0102", "01012 00969");
    // An 8000-digit status field is refused as a whole, and the case expects zeros rather than its
    // last three ones.
    const QByteArray huge = numbers + ' ' + QByteArray(8000, '1');
    struct Case {
        const char* what;
        QByteArray payload;
        int b2, b1, b0;
    } cases[] = {
        {"4-digit power fields", numbers + " 00010110 00 00 00000 110", 1, 1, 0},
        {"5-digit power fields", wide + " 00010101 00 00 00879 010 0 00 0000", 1, 0, 1},
        {"no fields after it", numbers + " 00000111", 1, 1, 1},
        {"a thousand fields after it", numbers + " 00000011" + QByteArray(" 9").repeated(1000), 0, 1, 1},
        {"no status field", numbers, 0, 0, 0},
        {"a status field of 8000 digits", huge, 0, 0, 0},
        {"letters beyond Latin-1 in it", numbers + " 00001\xE2\x82\xAC", 0, 0, 0},
        {"a letter in it", numbers + " 000001X1", 1, 0, 1},
    };
    for (const Case& c : cases) {
        const QByteArray reply = protocol::buildFrame("(" + c.payload);
        // The preset 7s show that statusBits writes its zeros and does not merely leave the array
        // as it was.
        int bits[3] = {7, 7, 7};
        protocol::statusBits(reply.constData(), int(reply.size()), bits);
        EXPECT_EQ((QList<int>{bits[2], bits[1], bits[0]}), (QList<int>{c.b2, c.b1, c.b0})) << c.what;
    }
}
