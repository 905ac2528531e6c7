#include "web/request_guard.h"

#include <algorithm>
#include <cstring>

namespace {

bool isMethod(QByteArrayView method)
{
    if (method.isEmpty()) return false;
    for (const char c : method)
        if (!(c >= 'A' && c <= 'Z') && c != '-' && c != '_') return false;
    return true;
}

// A header name: letters, digits and the token punctuation of HTTP, nothing else.
bool isHeaderName(QByteArrayView name)
{
    if (name.isEmpty()) return false;
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c)) return false;
    }
    return true;
}

// "METHOD target HTTP/1.x": exactly three parts, one space between each.
bool validRequestLine(QByteArrayView line)
{
    const qsizetype first = line.indexOf(' ');
    if (first < 0) return false;
    const qsizetype second = line.indexOf(' ', first + 1);
    if (second < 0 || line.indexOf(' ', second + 1) >= 0) return false;
    if (!isMethod(line.first(first)) || second == first + 1) return false;
    const QByteArrayView version = line.sliced(second + 1);
    return version == "HTTP/1.1" || version == "HTTP/1.0";
}

// Whether a comma-separated header value holds the token (any case).
bool hasToken(QByteArrayView value, QByteArrayView token)
{
    while (true) {
        const qsizetype comma = value.indexOf(',');
        const QByteArrayView part = comma < 0 ? value : value.first(comma);
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
        if (comma < 0) return false;
        value = value.sliced(comma + 1);
    }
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
            partAt_ = base + pos;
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
                // The request line is judged as soon as its line has come: the
                // HTTP parser reads it then, and would drop the connection
                // without a word if it cannot be one.
                if (!lineEnded_) {
                    lineEnded_ = true;
                    QByteArrayView line = bytes.sliced(start, pos - 1 - start);
                    QByteArray joined;
                    if (!head_.isEmpty()) line = joined = head_ + line.toByteArray();
                    if (line.endsWith('\r')) line.chop(1);
                    if (!validRequestLine(line)) return refusal_ = 400;
                }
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
        lineEnded_ = false;
        if (refusal_ == 0) {
            if (bodyLeft_ > 0) partAt_ = base + end;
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

std::optional<RequestGuard::Request> RequestGuard::answer()
{
    if (requests_.empty()) return std::nullopt;
    const Request request = requests_.front();
    requests_.pop_front();
    return request;
}

bool RequestGuard::wholeRequestAfter(qint64 offset) const
{
    // Ends grow: the first one past the offset tells.
    const auto after = std::upper_bound(requests_.begin(), requests_.end(), offset,
                                        [](qint64 at, const Request& r) { return at < r.end; });
    return after != requests_.end() && after->end <= fed_;
}

// Checks a whole head; on success sets the body's length (request->end, from
// the end of the head) and whether the client keeps the connection open.
// Looks at the head in place: it runs once for every request.
int RequestGuard::checkHead(QByteArrayView head, Request* request)
{
    bool http10 = false, close = false, keepAlive = false;
    qint64 length = -1;
    for (qsizetype at = 0, lineNo = 0; at < head.size(); ++lineNo) {
        const qsizetype lf = head.indexOf('\n', at);
        const qsizetype end = lf < 0 ? head.size() : lf;
        QByteArrayView l = head.sliced(at, end - at);
        at = end + 1;
        if (l.endsWith('\r')) l.chop(1);
        if (lineNo == 0) {
            // Judged when its line ended.
            http10 = l.endsWith("HTTP/1.0");
            continue;
        }
        if (l.isEmpty()) continue;
        // A folded line would continue the header before it for one parser
        // and start a new one for another: "Content-Length" or
        // "Transfer-Encoding" could hide there.
        if (l.startsWith(' ') || l.startsWith('\t')) return 400;
        const qsizetype colon = l.indexOf(':');
        if (colon <= 0) return 400;
        const QByteArrayView name = l.first(colon);
        if (!isHeaderName(name)) return 400;
        const QByteArrayView value = l.sliced(colon + 1).trimmed();
        if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) return 411;
        if (name.compare("connection", Qt::CaseInsensitive) == 0) {
            close = close || hasToken(value, "close");
            keepAlive = keepAlive || hasToken(value, "keep-alive");
        }
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            if (value.isEmpty() || value.size() > 18) return value.isEmpty() ? 400 : 413;
            qint64 n = 0;
            for (const char c : value) {
                if (c < '0' || c > '9') return 400;
                n = n * 10 + (c - '0');
            }
            if (length >= 0 && n != length) return 400;
            length = n;
        }
    }
    if (head.isEmpty()) return 400;
    if (length > kMaxBody) return 413;
    bodyLeft_ = qMax<qint64>(0, length);
    request->end = bodyLeft_;
    request->keepAlive = !close && (!http10 || keepAlive);
    return 0;
}
