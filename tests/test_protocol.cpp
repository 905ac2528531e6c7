#include <gtest/gtest.h>

#include "core/form1.h"
#include "link/protocol.h"

using protocol::ReplyRule;

namespace {

QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

QByteArray withCrc(const QByteArray& body, quint16 crc)
{
    return body + char(crc >> 8) + char(crc & 0xFF) + '\r';
}

} // namespace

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
        const int len = int(qstrlen(c.data));
        EXPECT_EQ(protocol::rawCrc(c.data, len), c.raw) << c.data;
        EXPECT_EQ(protocol::protocolCrc(c.data, len), c.sent) << c.data;
    }
}

TEST(ProtocolFrames, ReplyAcceptanceRules)
{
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
        for (int p = 1; p < c.reply.size(); ++p)
            if (c.reply[p] == '\r') {
                n = p + 1;
                break;
            }
        EXPECT_EQ(protocol::acceptReply(c.reply, n, c.command, c.rule), c.accepted) << c.what;
    }
}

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
        QString fieldStore[100];
        for (QString& s : fieldStore) s = QStringLiteral("keep");
        protocol::splitReplyFields(c.reply.constData(), int(c.reply.size()), fieldStore, 99);
        for (int k = 0; k < c.fields.size(); ++k) EXPECT_EQ(fieldStore[k + 1], c.fields[k]) << c.what << " field " << k + 1;
        EXPECT_EQ(fieldStore[c.fields.size() + 1], QStringLiteral("keep")) << c.what;
        EXPECT_EQ(fieldStore[0], QStringLiteral("keep")) << c.what;
    }

    // More than 99 fields: the first 99 are kept.
    QByteArray many = "(";
    for (int i = 1; i <= 120; ++i) many += QByteArray::number(i) + ' ';
    QString fieldStore[100];
    protocol::splitReplyFields(many.constData(), int(many.size()), fieldStore, 99);
    EXPECT_EQ(fieldStore[1], QStringLiteral("1"));
    EXPECT_EQ(fieldStore[99], QStringLiteral("99"));

    // The second PV input's variant reads positions below 20 only, nine fields at most,
    // and never past the reply.
    QString pv[10];
    const QByteArray second = "(02.1 118.0 00250 777 88 99";
    protocol::splitReplyFields(second.constData(), int(second.size()), pv, 9, 20);
    EXPECT_EQ(pv[1], QStringLiteral("02.1"));
    EXPECT_EQ(pv[3], QStringLiteral("00250"));
    EXPECT_EQ(pv[4], QStringLiteral("77"));   // position 19 is the last one read
    EXPECT_TRUE(pv[5].isNull());
    const QByteArray shortReply("(1.5 2", 6);
    protocol::splitReplyFields(shortReply.constData(), int(shortReply.size()), pv, 9, 20);
    EXPECT_EQ(pv[2], QStringLiteral("2"));

    struct Strip {
        const char* in;
        const char* out;
    } strips[] = {{"000.0", ".0"}, {"0.5", ".5"}, {"00.5", ".5"}, {"0014", "14"}, {"012", "12"}, {"00000", "0"},
                  {"0", "0"},      {"", ""},     {"230.0", "230.0"}, {"005", "5"}};
    for (const Strip& s : strips) EXPECT_EQ(TForm1::StripLeadingZeros(QString::fromLatin1(s.in)), QString::fromLatin1(s.out)) << s.in;

    const char bytes[] = {'0', '9', '.', '-', 'A', ' ', '\r', char(0xB7)};
    const char* filtered = "09.00000";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(TForm1::FilterReplyChar(bytes[i]), QString(QChar::fromLatin1(filtered[i]))) << i;
}
