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

QString fromWindows1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

} // namespace

QString decodeFile(const QByteArray& bytes)
{
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // The mark is ours to skip, once: the decoder keeps any later one.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(body);
    return utf8.hasError() ? fromWindows1252(body) : text;
}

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
        const char16_t c = text.at(at).unicode();
        // Half a pair is written as U+FFFD, three bytes.
        const int size = units == 2 ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (used + size > bytes) break;
        used += size;
        at += units;
    }
    return text.left(at);
}

} // namespace textcodec
