#include "web/json_text.h"

namespace webjson {

QByteArray escaped(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (const char ch : in) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

QByteArray escaped(const QString& value) { return escaped(value.toLatin1()); }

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
