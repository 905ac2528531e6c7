// How text is read from our files and sent to pages.
#include <gtest/gtest.h>

#include "core/text_codec.h"
#include "support/qt_printers.h"

namespace {

std::string shown(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

TEST(TextCodec, EachLineIsUtf8WhenValidElseWindows1252AndUtf16GoesByItsMark)
{
    struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"ASCII", "Title=Home", QStringLiteral("Title=Home")},
        {"UTF-8", "\xD0\xA1\xD0\xBE\xD0\xBB \xE2\x82\xAC" "5 \xE5\xA4\xAA \xF0\x9F\x98\x80",
         QStringLiteral("Сол €5 太 😀")},
        {"UTF-8 after a mark", "\xEF\xBB\xBF[Main]\r\n\xC3\xA9", QStringLiteral("[Main]\r\né")},
        {"only the mark", "\xEF\xBB\xBF", QString()},
        {"three marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[Main]", QStringLiteral("[Main]")},
        // Files joined or pasted into one another hold marks at lines' starts:
        // skipped after any line end, several in a row too.
        {"marks at lines' starts", "a\n\xEF\xBB\xBF" "b\r\xEF\xBB\xBF\xEF\xBB\xBF" "c\r\n\xEF\xBB\xBF\r\n\xEF\xBB\xBF",
         QStringLiteral("a\nb\rc\r\n\r\n")},
        {"a mark inside is a character", "\xEF\xBB\xBFx\xEF\xBB\xBFy \xEF\xBB\xBF\n", QStringLiteral("x\uFEFFy \uFEFF\n")},
        {"half a mark is Windows-1252", "\xEF\xBB" "a", QStringLiteral("ï»a")},
        {"empty", "", QString()},
        // Windows-1252: what a Windows editor writes.
        {"Windows-1252 euro", "Prezzo \x80" "5", QStringLiteral("Prezzo €5")},
        {"Windows-1252 after a mark", "\xEF\xBB\xBF" "caf\xE9 \x80", QStringLiteral("café €")},
        {"all of 0x80..0x9F", QByteArray("\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
                                         "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F"),
         QStringLiteral("€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ")},
        {"Latin-1 letters", "\xE0\xE8\xEC\xF2\xF9 \xB0" "C \xFF", QStringLiteral("àèìòù °C ÿ")},
        // A bad sequence makes its own line Windows-1252, so no byte is lost,
        // and only that line: the line ends between are kept as they stand.
        {"UTF-8 with one stray byte", "\xC3\xA9 \xE9", QStringLiteral("Ã© é")},
        {"one Windows-1252 line among UTF-8 ones",
         "\xD0\x94\xD0\xBE\xD0\xBC\r\ncaff\xE8 \x80\n\xE2\x82\xAC\r\x81\x8D\x8F\x90\x9D\r\r\n\xF0\x9F\x98\x80",
         QStringLiteral("Дом\r\ncaffè €\n€\r\u0081\u008D\u008F\u0090\u009D\r\r\n😀")},
        {"a mark before a Windows-1252 line", "\xC3\xA9\r\n\xEF\xBB\xBF" "caf\xE9", QStringLiteral("é\r\ncafé")},
        {"Windows-1252 first, then UTF-8 after marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xE8\n\xC3\xA8", QStringLiteral("è\nè")},
        // UTF-16 by its mark, either byte order; its line ends are two bytes
        // and a unit may hold the byte of a line end.
        {"UTF-16 LE", QByteArray("\xFF\xFE" "a\0\r\0\n\0\x0A\x0D\x3D\xD8\x00\xDE\r\0", 16), QStringLiteral("a\r\nഊ😀\r")},
        {"UTF-16 BE", QByteArray("\xFE\xFF" "\0a\0\n\x0D\x0A\xD8\x3D\xDE\x00", 12), QStringLiteral("a\nഊ😀")},
        {"UTF-16 after two marks", QByteArray("\xFF\xFE\xFF\xFE" "a\0", 6), QStringLiteral("a")},
        {"UTF-16 with marks at a line's start and inside",
         QByteArray("\xFE\xFF" "\0a\0\r\xFE\xFF\xFE\xFF\0b\xFE\xFF", 14), QStringLiteral("a\rb\uFEFF")},
        {"UTF-16 cut in a unit", QByteArray("\xFE\xFF\0a\0", 5), QStringLiteral("a\uFFFD")},
        {"only a UTF-16 mark", "\xFF\xFE", QString()},
        {"overlong slash", "\xC0\xAF", QStringLiteral("À¯")},
        {"encoded surrogate", "\xED\xA0\x80", QStringLiteral("í\u00A0€")},
        {"cut at the end", "ok \xE2\x82", QStringLiteral("ok â‚")},
        {"NUL kept", QByteArray("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textcodec::decodeFile(c.bytes), c.text) << c.name;
        // Written back, every text is UTF-8 and reads the same again.
        EXPECT_EQ(textcodec::decodeFile(textcodec::encodeFile(c.text)), c.text) << c.name;
    }
    EXPECT_EQ(textcodec::encodeFile(QStringLiteral("€")), QByteArray("\xE2\x82\xAC"));
}

TEST(TextCodec, LinesEndAtCrLfLfOrALoneCr)
{
    const QStringList expected = {QStringLiteral("a"), QString(), QStringLiteral("b"), QStringLiteral("c"),
                                  QStringLiteral("€")};
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"CR LF", "a\r\n\r\nb\r\nc\r\n\xE2\x82\xAC\r\n", expected},
        {"LF, the last line without its end", "\xEF\xBB\xBF" "a\n\nb\nc\n\x80", expected},
        {"CR alone", "a\r\rb\rc\r\xE2\x82\xAC\r", expected},
        {"UTF-16 LE", QByteArray("\xFF\xFE" "a\0\r\0\n\0\r\0\n\0b\0\n\0c\0\r\0\xAC\x20", 22), expected},
        {"mixed", "a\r\n\rb\nc\r\xE2\x82\xAC", expected},
        // LF then CR are two line ends; CR CR LF too.
        {"LF CR and CR CR LF", "a\n\rb\r\r\nc", {QStringLiteral("a"), QString(), QStringLiteral("b"), QString(),
                                                    QStringLiteral("c")}},
        {"nothing", "", {}},
        {"one line end", "\r\n", {QString()}},
        {"a lone CR", "\r", {QString()}},
    };
    for (const auto& c : cases) EXPECT_EQ(textcodec::decodeLines(c.bytes), c.lines) << c.name;
}

TEST(TextCodec, PagesCarryWhatLatin1LacksAsCharacterReferencesAndNothingElseEscaped)
{
    struct {
        QString text;
        QByteArray page;
    } cases[] = {
        {QStringLiteral("My <b>site</b> & more"), "My <b>site</b> & more"},
        {QStringLiteral("café 25 °C ÿ"), "caf\xE9 25 \xB0" "C \xFF"},
        {QStringLiteral("Солнце €5"), "&#1057;&#1086;&#1083;&#1085;&#1094;&#1077; &#8364;5"},
        {QStringLiteral("太陽"), "&#22826;&#38525;"},
        {QStringLiteral("a😀b"), "a&#128512;b"},
        {QString(QChar(0xD83D)) + QStringLiteral("x") + QChar(0xDE00), "&#65533;x&#65533;"},   // halves of a pair
        {QStringLiteral("&#8364;"), "&#8364;"},   // a reference typed as text stays as typed
        {QString(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(textcodec::pageBytes(c.text), c.page) << shown(c.page);

    EXPECT_EQ(textcodec::latin1Bytes(QStringLiteral("Passwört")), QByteArray("Passw\xF6rt"));
    EXPECT_FALSE(textcodec::latin1Bytes(QStringLiteral("Passw€rt")).has_value());
}

TEST(TextCodec, LeftCharsCountsCharactersNotUnits)
{
    const QString text = QStringLiteral("a😀€b");
    EXPECT_EQ(textcodec::leftChars(text, 0), QString());
    EXPECT_EQ(textcodec::leftChars(text, 1), QStringLiteral("a"));
    EXPECT_EQ(textcodec::leftChars(text, 2), QStringLiteral("a😀"));
    EXPECT_EQ(textcodec::leftChars(text, 3), QStringLiteral("a😀€"));
    EXPECT_EQ(textcodec::leftChars(text, 9), text);
    EXPECT_EQ(textcodec::charCount(text), 4);
    EXPECT_EQ(textcodec::charCount(QString(QChar(0xD83D)) + QStringLiteral("x")), 2);   // half a pair is one
}

// The longest start that fits a number of UTF-8 bytes, as the file gets it.
TEST(TextCodec, LeftUtf8FitsBytesAtWholeCharacters)
{
    const QString text = QStringLiteral("aЖ€😀b");   // 1, 2, 3, 4 and 1 bytes
    const QString half = QString(QChar(0xDE00)) + QStringLiteral("a");
    const struct {
        QString text;
        int bytes;
        QString left;
    } cases[] = {
        {text, 0, QString()},
        {text, 1, QStringLiteral("a")},
        {text, 2, QStringLiteral("a")},
        {text, 3, QStringLiteral("aЖ")},
        {text, 5, QStringLiteral("aЖ")},
        {text, 6, QStringLiteral("aЖ€")},
        {text, 9, QStringLiteral("aЖ€")},
        {text, 10, QStringLiteral("aЖ€😀")},
        {text, 11, text},
        {text, 100, text},
        {half, 3, half.left(1)},   // written as U+FFFD
    };
    for (const auto& c : cases) {
        const QString left = textcodec::leftUtf8(c.text, c.bytes);
        EXPECT_EQ(left, c.left) << c.bytes;
        EXPECT_LE(textcodec::encodeFile(left).size(), c.bytes) << c.bytes;
    }
}

} // namespace
