#include "web/request_guard.h"

#include <QList>

namespace {

bool isMethod(const QByteArray& method)
{
    if (method.isEmpty()) return false;
    for (const char c : method)
        if (!(c >= 'A' && c <= 'Z') && c != '-' && c != '_') return false;
    return true;
}

// A header name: letters, digits and the token punctuation of HTTP, nothing else.
bool isHeaderName(const QByteArray& name)
{
    if (name.isEmpty()) return false;
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c)) return false;
    }
    return true;
}

// "METHOD target HTTP/1.x"
bool validRequestLine(const QByteArray& line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3) return false;
    if (!isMethod(parts[0]) || parts[1].isEmpty()) return false;
    return parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0";
}

// Where the head ends (index after its blank line), or -1. Bare line feeds
// are accepted as the parser accepts them.
int headEnd(const QByteArray& data)
{
    const int crlf = data.indexOf("\r\n\r\n");
    const int lf = data.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf <= lf)) return crlf + 4;
    if (lf >= 0) return lf + 2;
    return -1;
}

} // namespace

int RequestGuard::feed(const QByteArray& bytes)
{
    qsizetype pos = 0;
    while (refusal_ == 0 && pos < bytes.size()) {
        if (bodyLeft_ > 0) {
            const qint64 take = qMin<qint64>(bodyLeft_, bytes.size() - pos);
            bodyLeft_ -= take;
            pos += take;
            continue;
        }
        // Positions below are in the carried head bytes followed by this call's bytes.
        const qsizetype carried = head_.size();
        head_ += bytes.mid(pos);
        // Empty lines before a request line are allowed and skipped.
        qsizetype skipped = 0;
        while (head_.startsWith("\r\n") || head_.startsWith("\n")) {
            const int n = head_.startsWith('\r') ? 2 : 1;
            head_.remove(0, n);
            skipped += n;
        }
        const int end = headEnd(head_);
        if (end < 0) {
            if (head_.size() > kMaxHead) refusal_ = 431;
            return refusal_;
        }
        if (end > kMaxHead) return refusal_ = 431;
        // The rest of this call's bytes are the body or the next request.
        pos += skipped + end - carried;
        refusal_ = checkHead(head_.left(end));
        head_.clear();
    }
    return refusal_;
}

RequestGuard::Phase RequestGuard::phase() const
{
    if (bodyLeft_ > 0) return Phase::Body;
    return head_.isEmpty() ? Phase::BetweenRequests : Phase::Head;
}

int RequestGuard::checkHead(const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    if (lines.isEmpty() || !validRequestLine(lines.first())) return 400;
    qint64 length = -1;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& l = lines[i];
        if (l.isEmpty()) continue;
        // A folded line would continue the header before it for one parser
        // and start a new one for another: "Content-Length" or
        // "Transfer-Encoding" could hide there.
        if (l.startsWith(' ') || l.startsWith('\t')) return 400;
        const int colon = l.indexOf(':');
        if (colon <= 0) return 400;
        const QByteArray name = l.left(colon);
        if (!isHeaderName(name)) return 400;
        const QByteArray lower = name.toLower();
        const QByteArray value = l.mid(colon + 1).trimmed();
        if (lower == "transfer-encoding") return 411;
        if (lower == "content-length") {
            if (value.isEmpty() || value.size() > 18) return value.isEmpty() ? 400 : 413;
            for (const char c : value)
                if (c < '0' || c > '9') return 400;
            const qint64 n = value.toLongLong();
            if (length >= 0 && n != length) return 400;
            length = n;
        }
    }
    if (length > kMaxBody) return 413;
    bodyLeft_ = qMax<qint64>(0, length);
    return 0;
}
