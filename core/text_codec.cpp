#include "core/text_codec.h"

#include <QStringDecoder>

#include "core/line_ends.h"

namespace textcodec {

namespace {

// Windows-1252 at 0x80..0x9F; the five bytes it leaves undefined map to the
// control characters of the same number, as in ISO-8859-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

// Bytes as UTF-8, or nothing when they are not valid UTF-8. A mark here is
// a character: those at a line's start are dropped before.
std::optional<QString> fromUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

// Bytes without the marks at their lines' starts: a line after a mark is
// UTF-8 or Windows-1252 by its own bytes, as is the file after its first.
QString fromBytes(QByteArrayView bytes)
{
    // A UTF-8 sequence holds no line-end byte, so a file whose every line is
    // UTF-8 is valid UTF-8 whole: the common file is decoded in one pass.
    if (std::optional<QString> whole = fromUtf8(bytes)) return *whole;
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype end = lineends::findEnd(bytes.data(), bytes.size(), at);
        const QByteArrayView line = bytes.sliced(at, end - at);
        const std::optional<QString> utf8 = fromUtf8(line);
        text += utf8 ? *utf8 : fromWindows1252(line);
        if (end == bytes.size()) break;
        const int ends = lineends::endLength(bytes.data(), bytes.size(), end);
        text += QLatin1String(bytes.data() + end, ends);
        at = end + ends;
    }
    return text;
}

} // namespace

Form formOf(const QByteArray& start)
{
    if (start.startsWith("\xFF\xFE")) return Form::Utf16LE;
    if (start.startsWith("\xFE\xFF")) return Form::Utf16BE;
    return Form::Bytes;
}

QString decode(const QByteArray& bytes, Form form)
{
    if (form == Form::Bytes) return fromBytes(lineends::withoutMarks(bytes));
    // Every mark is taken as a character and those at a line's start dropped
    // below, so no decoder turns the byte order round on a mark of its own.
    QStringDecoder utf16(form == Form::Utf16LE ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return lineends::withoutMarks(QString(utf16(bytes)));
}

QString decodeFile(const QByteArray& bytes) { return decode(bytes, formOf(bytes)); }

QStringList decodeLines(const QByteArray& bytes, Form form) { return lineends::split(decode(bytes, form)); }

QStringList decodeLines(const QByteArray& bytes) { return lineends::split(decodeFile(bytes)); }

QByteArray encodeFile(const QString& text) { return text.toUtf8(); }

std::optional<QByteArray> latin1Bytes(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char* p = out.data();
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) return std::nullopt;
        *p++ = char(c.unicode());
    }
    return out;
}

QByteArray pageBytes(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c <= 0xFF) {
            out += char(c);
            continue;
        }
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text.at(++i).unicode());
        else if (QChar::isSurrogate(c))
            code = 0xFFFD;   // half a pair stands for no character
        out += "&#" + QByteArray::number(uint(code)) + ';';
    }
    return out;
}

namespace {
// The UTF-16 units of the character that starts at `at`: two for a whole
// pair, one for anything else (half a pair counts as a character).
qsizetype unitsAt(const QString& text, qsizetype at)
{
    return text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
}

// The UTF-8 bytes of the character at `at`, which takes `units` UTF-16 units.
int utf8SizeAt(const QString& text, qsizetype at, qsizetype units)
{
    const char16_t c = text.at(at).unicode();
    // Half a pair is written as U+FFFD, three bytes.
    return units == 2 ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}
} // namespace

qsizetype unitsBefore(const QString& text, qsizetype at)
{
    return at >= 2 && text.at(at - 1).isLowSurrogate() && text.at(at - 2).isHighSurrogate() ? 2 : 1;
}

QString leftChars(const QString& text, int count)
{
    qsizetype at = 0;
    for (int n = 0; n < count && at < text.size(); ++n) at += unitsAt(text, at);
    return text.left(at);
}

int charCount(const QString& text)
{
    int n = 0;
    for (qsizetype at = 0; at < text.size(); at += unitsAt(text, at)) ++n;
    return n;
}

QString leftUtf8(const QString& text, int bytes)
{
    qsizetype at = 0;
    for (int used = 0; at < text.size();) {
        const qsizetype units = unitsAt(text, at);
        const int size = utf8SizeAt(text, at, units);
        if (used + size > bytes) break;
        used += size;
        at += units;
    }
    return text.left(at);
}

qsizetype utf8Size(const QString& text)
{
    qsizetype size = 0;
    for (qsizetype at = 0, units = 0; at < text.size(); at += units) {
        units = unitsAt(text, at);
        size += utf8SizeAt(text, at, units);
    }
    return size;
}

} // namespace textcodec
