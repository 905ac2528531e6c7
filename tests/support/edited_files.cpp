/*
 * Builds byte images of the same text file as different editors might save it. windows1252,
 * joined, utf16 and marked assemble the encodings, marks and line ends. Each EditedFile pairs
 * those bytes with the lines and the line end a reader is expected to recover.
 */
#include "support/edited_files.h"

#include <QHash>
#include <gtest/gtest.h>

// Characters below 0x80, from 0xA0 to 0xFF and the five listed undefined code points become their
// own byte (é, U+00E9, gives 0xE9). The rest come from the table; anything else adds a non-fatal
// test failure and is dropped.
QByteArray windows1252(const QString& text)
{
    // Written out apart from the reader's table, so a slip in either shows.
    static const QHash<char16_t, char> high = {
        {u'€', '\x80'}, {u'‚', '\x82'}, {u'ƒ', '\x83'}, {u'„', '\x84'}, {u'…', '\x85'}, {u'‰', '\x89'},
        {u'Š', '\x8A'}, {u'Œ', '\x8C'}, {u'Ž', '\x8E'}, {u'‘', '\x91'}, {u'’', '\x92'}, {u'“', '\x93'},
        {u'”', '\x94'}, {u'–', '\x96'}, {u'—', '\x97'}, {u'™', '\x99'}, {u'š', '\x9A'}, {u'Ÿ', '\x9F'},
    };
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool undefined = u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D;
        if (u <= 0xFF && (u < 0x80 || u >= 0xA0 || undefined))
            out += char(u);
        else if (high.contains(u))
            out += high.value(u);
        else
            ADD_FAILURE() << "no Windows-1252 byte for U+" << std::hex << int(u);
    }
    return out;
}

namespace {

QByteArray joined(const QList<QByteArray>& lines, const QList<QByteArray>& ends, bool lastEnded = true)
{
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || lastEnded) out += ends[i % ends.size()];
    }
    return out;
}

QByteArray utf16(const QStringList& lines, const QString& eol, bool bigEndian)
{
    // The mark comes first, then every UTF-16 unit in the chosen byte order. The line end is
    // appended after the last line too.
    QByteArray out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const QChar c : lines.join(eol) + eol) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// The lines from `from` to `to` (both included) with `mark` before each.
template <typename Line, typename Mark>
QList<Line> marked(QList<Line> lines, const Mark& mark, qsizetype from, qsizetype to)
{
    // Works on a copy; from and to must be valid indexes with from ≤ to.
    for (qsizetype i = from; i <= to; ++i) lines[i].prepend(mark);
    return lines;
}

} // namespace

// stray must be at least 1, since the line before it is also marked, and every latin line must be
// encodable by windows1252.
std::vector<EditedFile> editedFiles(const QStringList& lines, int stray, const QStringList& latin)
{
    QList<QByteArray> utf8, withStray, latinBytes;
    for (const QString& line : lines) utf8.append(line.toUtf8());
    withStray = utf8;
    // Only this one line is in Windows-1252; the expected lines stay as given, so a reader must
    // decode it back.
    withStray[stray] = windows1252(lines[stray]);
    for (const QString& line : latin) latinBytes.append(windows1252(line));
    const QList<QByteArray> crlf = {"\r\n"};
    // A CR alone is always followed by a CR LF, so an empty line after it
    // never makes the two one line end.
    const QList<QByteArray> mixed = {"\r\n", "\n", "\r"};
    const char* const mark = "\xEF\xBB\xBF";
    const qsizetype last = lines.size() - 1;
    // The cases with mixed ends expect "\r\n", the end their first line gets.
    return {
        {"UTF-8", joined(utf8, crlf), lines, "\r\n"},
        {"UTF-8 with one Windows-1252 line", joined(withStray, crlf), lines, "\r\n"},
        {"Windows-1252", joined(latinBytes, crlf), latin, "\r\n"},
        {"Windows-1252 after a mark", "\xEF\xBB\xBF" + joined(latinBytes, {"\n"}), latin, "\n"},
        {"UTF-16 LE", utf16(lines, QStringLiteral("\r\n"), false), lines, "\r\n"},
        {"UTF-16 BE", utf16(lines, QStringLiteral("\n"), true), lines, "\n"},
        {"two UTF-8 marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + joined(utf8, crlf), lines, "\r\n"},
        {"a mark before every line", joined(marked(utf8, mark, 0, last), crlf), lines, "\r\n"},
        {"two marks before the Windows-1252 line and the one before it",
         joined(marked(withStray, QByteArray(mark) + mark, stray - 1, stray), mixed), lines, "\r\n"},
        {"UTF-16 LE with a mark before every line",
         utf16(marked(lines, QChar::ByteOrderMark, 0, last), QStringLiteral("\r\n"), false), lines, "\r\n"},
        {"mixed line ends, the last line without one", joined(withStray, mixed, false), lines, "\r\n"},
    };
}
