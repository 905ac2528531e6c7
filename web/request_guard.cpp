#include "web/request_guard.h"

#include <QList>
#include <cstring>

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

// Whether a comma-separated header value holds the token (any case).
bool hasToken(QByteArrayView value, QByteArrayView token)
{
    for (const QByteArray& part : value.toByteArray().split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace

int RequestGuard::feed(QByteArrayView bytes)
{
    const qint64 base = fed_;
    const qsizetype n = bytes.size();
    const char* data = bytes.data();
    fed_ += n;
    qsizetype pos = 0;
    while (refusal_ == 0 && pos < n) {
        if (bodyLeft_ > 0) {
            const qint64 take = qMin<qint64>(bodyLeft_, n - pos);
            bodyLeft_ -= take;
            pos += take;
            continue;
        }
        // Empty lines before a request line are skipped, as the parser skips them.
        if (head_.isEmpty()) {
            while (pos < n && (data[pos] == '\r' || data[pos] == '\n')) ++pos;
            if (pos == n) break;
        }
        // The head ends at its first empty line ("\n\n" or "\n\r\n"). No more
        // than one byte past the limit is looked at.
        const qsizetype start = pos;
        const qsizetype limit = qMin<qsizetype>(n, start + kMaxHead + 1 - head_.size());
        qsizetype end = -1;
        while (pos < limit) {
            if (emptyLine_ == 0) {
                const void* lf = memchr(data + pos, '\n', size_t(limit - pos));
                if (!lf) {
                    pos = limit;
                    break;
                }
                pos = static_cast<const char*>(lf) - data;
            }
            const char c = data[pos++];
            if (c == '\n') {
                if (emptyLine_ != 0) {
                    end = pos;
                    break;
                }
                emptyLine_ = 1;
            } else {
                emptyLine_ = (c == '\r' && emptyLine_ == 1) ? 2 : 0;
            }
        }
        const qsizetype length = head_.size() + (pos - start);
        if (length > kMaxHead) return refusal_ = 431;
        if (end < 0) {
            head_.append(bytes.sliced(start, pos - start));
            break;
        }
        QByteArrayView head = bytes.sliced(start, end - start);
        if (!head_.isEmpty()) {
            head_.append(head);
            head = head_;
        }
        Request request{0, true};
        refusal_ = checkHead(head, &request);
        head_.clear();
        emptyLine_ = 0;
        if (refusal_ == 0) {
            request.end += base + end;
            requests_.push_back(request);
        }
    }
    return refusal_;
}

RequestGuard::Phase RequestGuard::phase() const
{
    if (bodyLeft_ > 0) return Phase::Body;
    return head_.isEmpty() ? Phase::BetweenRequests : Phase::Head;
}

std::optional<RequestGuard::Request> RequestGuard::takeUpTo(qint64 offset)
{
    std::optional<Request> last;
    while (!requests_.empty() && requests_.front().end <= offset) {
        last = requests_.front();
        requests_.pop_front();
    }
    return last;
}

// Checks a whole head; on success sets the body's length (request->end, from
// the end of the head) and whether the client keeps the connection open.
int RequestGuard::checkHead(QByteArrayView head, Request* request)
{
    QList<QByteArray> lines = head.toByteArray().split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    if (lines.isEmpty() || !validRequestLine(lines.first())) return 400;
    const bool http10 = lines.first().endsWith("HTTP/1.0");
    bool close = false, keepAlive = false;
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
        if (lower == "connection") {
            close = close || hasToken(value, "close");
            keepAlive = keepAlive || hasToken(value, "keep-alive");
        }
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
    request->end = bodyLeft_;
    request->keepAlive = !close && (!http10 || keepAlive);
    return 0;
}
