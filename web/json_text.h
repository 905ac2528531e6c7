#pragma once
#include <QByteArray>
#include <QString>

// The single-line JSON the pages poll: every member name and value is a
// quoted text, numbers included, with no blank and no line break.
namespace webjson {

// A value as 8-bit text inside its quotes. The quote, the backslash and the
// control characters are escaped, so a log line or a label can never break
// the browser's parser; a character beyond ISO-8859-1 goes out as \uXXXX;
// any other character comes out as its ISO-8859-1 byte.
QByteArray escaped(const QString& value);
QByteArray escaped(const QByteArray& latin1);

// A double in fixed notation with two decimals and '.' (40 gives 40.00).
QByteArray fixed2(double value);

// Builds {"name":"value",...} in the order the members are added.
class Object {
public:
    Object& add(const char* name, const QString& value) { return addRaw(name, escaped(value)); }
    Object& add(const char* name, const QByteArray& latin1) { return addRaw(name, escaped(latin1)); }
    Object& addNumber(const char* name, double value) { return addRaw(name, fixed2(value)); }
    QByteArray text() const { return "{" + body_ + "}"; }

private:
    Object& addRaw(const char* name, const QByteArray& escapedValue);
    QByteArray body_;
};

} // namespace webjson
