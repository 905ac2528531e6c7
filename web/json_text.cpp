#include "web/json_text.h"

namespace webjson {

namespace {

void appendUnit(QByteArray& out, char16_t c)
{
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    out += hex[(c >> 12) & 15];
    out += hex[(c >> 8) & 15];
    out += hex[(c >> 4) & 15];
    out += hex[c & 15];
}

// One character of a value. The replies go out as ISO-8859-1, so a
// character beyond it is written as \uXXXX (a pair of them beyond the basic
// plane); so are the control characters, C1 included, which a browser would
// otherwise read as Windows-1252 letters.
void appendEscaped(QByteArray& out, char16_t c)
{
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    default:
        if (c < 0x20 || (c >= 0x80 && c < 0xA0) || c > 0xFF)
            appendUnit(out, c);
        else
            out += char(c);
    }
}

} // namespace

QByteArray escaped(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (const char ch : in) appendEscaped(out, static_cast<unsigned char>(ch));
    return out;
}

QByteArray escaped(const QString& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (const QChar c : value) appendEscaped(out, c.unicode());
    return out;
}

QByteArray fixed2(double value)
{
    // A value that rounds to zero is written 0.00, never -0.00.
    QByteArray text = QByteArray::number(value, 'f', 2);
    if (text == "-0.00") text = "0.00";
    return text;
}

Object& Object::addRaw(const char* name, const QByteArray& escapedValue)
{
    if (!body_.isEmpty()) body_ += ',';
    body_ += '"';
    body_ += name;
    body_ += "\":\"";
    body_ += escapedValue;
    body_ += '"';
    return *this;
}

} // namespace webjson
