#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Where a line of our own files ends. We write CR LF; a file edited or
// converted elsewhere may end its lines in LF or in a CR alone, and every
// reader takes the three alike. A CR that is the last byte of a file is a
// whole line end: our own appends write CR LF in one write, so a CR alone at
// the end was not left by one of them cut short.
namespace lineends {

// Whether a character ends a line (a CR right before an LF with it).
template <typename Char>
constexpr bool isEnd(Char c)
{
    return c == Char('\n') || c == Char('\r');
}

// The first line end in text[from, size): its position, size when there is none.
template <typename Char>
qsizetype findEnd(const Char* text, qsizetype size, qsizetype from)
{
    for (qsizetype i = from; i < size; ++i)
        if (isEnd(text[i])) return i;
    return size;
}
// The same for bytes, at memchr's pace: a file may hold lines of megabytes.
qsizetype findEnd(const char* text, qsizetype size, qsizetype from);

// The length of the line end that findEnd found at `at`: 2 for CR LF, else 1.
// A CR that is the last of `size` counts alone; a reader that may have more
// after it reads on before it asks.
template <typename Char>
int endLength(const Char* text, qsizetype size, qsizetype at)
{
    return text[at] == Char('\r') && at + 1 < size && text[at + 1] == Char('\n') ? 2 : 1;
}

// The position just past the last line end in text[0, size), 0 when it holds
// none: what follows is a line without its line end.
qsizetype pastLastEnd(const char* text, qsizetype size);

// A byte-order mark at a line's start is no part of the line: a file that a
// Windows editor saved with one and that was joined to another, or pasted
// into it, holds one at the start of a line within. Any number of them in a
// row is passed over. In bytes the mark is UTF-8's EF BB BF, in text U+FEFF;
// a mark anywhere else in a line is a character of it.
inline constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
inline constexpr qsizetype kUtf8MarkBytes = sizeof(kUtf8Mark) - 1;
// The position past the marks that start at `at` (`at` when none does).
qsizetype pastMarks(const char* text, qsizetype size, qsizetype at);
qsizetype pastMarks(const char16_t* text, qsizetype size, qsizetype at);
// A text without the marks at the start of its lines (its first line's
// included); the text itself when it holds none.
QByteArray withoutMarks(const QByteArray& text);
QString withoutMarks(const QString& text);

// The lines of a text without their line ends. What follows the last line end
// is a last line of its own; an empty text holds no line.
QList<QByteArray> split(const QByteArray& text);
QStringList split(const QString& text);

} // namespace lineends
