#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// How text leaves and enters the program. Every text a user typed keeps its
// letters: the files we keep are UTF-8, the pages carry what ISO-8859-1 lacks
// as character references, and nothing ever turns a letter into "?".
namespace textcodec {

// How a text file of ours (the settings file, the event log) holds its text:
// UTF-16 in either byte order when it starts with that byte-order mark (as
// some Windows editors save), else bytes whose every line is UTF-8 when it is
// valid UTF-8 and Windows-1252 when not (what Windows editors write; every
// byte maps to a character, so nothing is ever lost). Deciding line by line,
// one stray byte changes only its own line.
enum class Form { Bytes, Utf16LE, Utf16BE };
// The form a file's first bytes (two are enough) announce.
Form formOf(const QByteArray& start);
// Bytes of that form as text, their line ends (CR LF, LF or a CR alone) kept
// as they stand; byte-order marks at the start of a line (any number in a
// row) are skipped, as core/line_ends.h says.
// For a part read from within a file, the file's form.
QString decode(const QByteArray& bytes, Form form);
// A whole file as text, in the form its first bytes announce.
QString decodeFile(const QByteArray& bytes);
// The same, as lines without their line ends; the line end of the last line
// does not start an empty line after it.
QStringList decodeLines(const QByteArray& bytes, Form form);
QStringList decodeLines(const QByteArray& bytes);
// What we write into those files: UTF-8, no byte-order mark.
QByteArray encodeFile(const QString& text);

// The bytes of a text in ISO-8859-1, or nothing when a character of it is
// not in ISO-8859-1 (never a lossy stand-in).
std::optional<QByteArray> latin1Bytes(const QString& text);

// A text for a page sent as ISO-8859-1: its ISO-8859-1 characters as bytes,
// every other character as a numeric character reference ("&#8364;").
// Nothing else is escaped: the markup a page line holds stays markup.
QByteArray pageBytes(const QString& text);

// The first `count` characters of a text, a character beyond the basic
// plane (two UTF-16 units) counting as one and never cut in half.
QString leftChars(const QString& text, int count);
// The UTF-16 units of the character that ends just before `at` (at > 0),
// counted as leftChars counts them: two for a whole pair, else one.
qsizetype unitsBefore(const QString& text, qsizetype at);
// How many characters a text holds, counted as leftChars counts them.
int charCount(const QString& text);
// The longest start of a text whose UTF-8 form (as encodeFile writes it)
// takes at most `bytes` bytes, never ending in half a character.
QString leftUtf8(const QString& text, int bytes);
// The bytes of a text's UTF-8 form, as encodeFile writes it.
qsizetype utf8Size(const QString& text);

} // namespace textcodec
