#include "core/line_ends.h"

#include <QStringView>
#include <algorithm>
#include <cstring>

namespace lineends {

namespace {

template <typename Text, typename Char>
QList<Text> splitText(const Text& text, const Char* data)
{
    QList<Text> lines;
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size;) {
        const qsizetype end = findEnd(data, size, at);
        lines.append(text.mid(at, end - at));
        if (end == size) break;
        at = end + endLength(data, size, end);
    }
    return lines;
}

template <typename Text, typename Char>
Text withoutMarksIn(const Text& text, const Char* data)
{
    const qsizetype size = text.size();
    Text out;
    qsizetype kept = 0;   // the text before it is in out or was a mark
    for (qsizetype at = 0; at < size;) {
        const qsizetype past = pastMarks(data, size, at);
        if (past > at) {
            if (kept == 0) out.reserve(size);
            out += text.sliced(kept, at - kept);
            kept = past;
        }
        const qsizetype end = findEnd(data, size, past);
        if (end == size) break;
        at = end + endLength(data, size, end);
    }
    if (kept == 0) return text;
    out += text.sliced(kept);
    return out;
}

} // namespace

qsizetype pastMarks(const char* text, qsizetype size, qsizetype at)
{
    while (size - at >= kUtf8MarkBytes && std::memcmp(text + at, kUtf8Mark, kUtf8MarkBytes) == 0)
        at += kUtf8MarkBytes;
    return at;
}

qsizetype pastMarks(const char16_t* text, qsizetype size, qsizetype at)
{
    while (at < size && text[at] == u'\uFEFF') ++at;
    return at;
}

QByteArray withoutMarks(const QByteArray& text)
{
    // Most files hold no mark at all: one search, and they come back as they are.
    if (!text.contains(kUtf8Mark)) return text;
    return withoutMarksIn(text, text.constData());
}

QString withoutMarks(const QString& text)
{
    if (!text.contains(QChar::ByteOrderMark)) return text;
    return withoutMarksIn(text, QStringView(text).utf16());
}

qsizetype findEnd(const char* text, qsizetype size, qsizetype from)
{
    // memchr for each kind, in windows that grow: a line of megabytes passes
    // at memchr's pace, and a short line costs no more than its first window.
    qsizetype window = 256;
    for (qsizetype at = from; at < size; at += window, window = std::min<qsizetype>(window * 2, 1 << 16)) {
        const qsizetype n = std::min(window, size - at);
        const auto* lf = static_cast<const char*>(std::memchr(text + at, '\n', size_t(n)));
        const auto* cr = static_cast<const char*>(std::memchr(text + at, '\r', size_t(lf ? lf - (text + at) : n)));
        if (cr) return cr - text;
        if (lf) return lf - text;
    }
    return size;
}

qsizetype pastLastEnd(const char* text, qsizetype size)
{
    for (qsizetype i = size; i > 0; --i)
        if (isEnd(text[i - 1])) return i;
    return 0;
}

QList<QByteArray> split(const QByteArray& text) { return splitText(text, text.constData()); }

QStringList split(const QString& text) { return splitText(text, QStringView(text).utf16()); }

} // namespace lineends
