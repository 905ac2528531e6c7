#include "web/access_lines.h"

#include <QDate>

#include "core/datetime.h"
#include "web/web_request.h"

namespace {

const QString kIpStart = QStringLiteral("[ipstart]");
const QString kIpEnd = QStringLiteral("[ipend]");
const QString kCounted = QStringLiteral(" Counted from here on, the day's event log being full: ");
const QString kLastAt = QStringLiteral(" times, the last at ");

// The address a client line is about, or a null text when the line is no client line.
QString clientOf(const QString& line)
{
    const int start = line.indexOf(kIpStart);
    if (start < 0) return QString();
    const int end = line.indexOf(kIpEnd);
    if (end < 0 || end <= start) return QString();
    const int from = start + kIpStart.size();
    return end >= from ? line.mid(from, end - from) : QString();
}

// The date of a time stamp (date, blank, time); a null text when it holds none.
QStringView dateOf(QStringView stamp)
{
    const qsizetype blank = stamp.indexOf(QLatin1Char(' '));
    return blank < 0 ? QStringView() : stamp.left(blank);
}

// Whether a time stamp is of the day `day`, written `dayText`: a line that
// does not tell its day is of none.
bool ofDay(QStringView stamp, const QString& dayText, const QDate& day)
{
    const QStringView date = dateOf(stamp);
    if (date.isEmpty()) return false;
    if (date == dayText) return true;
    // A hand-edited stamp may write the same day otherwise ("1/3/2026").
    return day.isValid() && dt::parseDate(date.toString()) == day;
}

// The request time of a client line: the text before "[ipstart]", past the
// event-log frame of a line logged for a new client.
QStringView requestTimeOf(const QString& line)
{
    QStringView head = QStringView(line).left(line.indexOf(kIpStart));
    if (head.startsWith(QLatin1Char('['))) {
        const qsizetype close = head.indexOf(QLatin1String("] "));
        if (close >= 0) head = head.mid(close + 2);
    }
    return head;
}

// A decimal count of digits alone, or -1.
qint64 countIn(QStringView text)
{
    bool ok = !text.isEmpty();
    for (const QChar c : text) ok = ok && c.isDigit() && c.unicode() < 128;
    const qint64 count = ok ? text.toLongLong(&ok) : 0;
    return ok ? count : -1;
}

} // namespace

QString WebAccessLines::text(Kind kind)
{
    switch (kind) {
    case GaugesPage: return QStringLiteral("Access gauges page.");
    case HistoricalPage: return QStringLiteral("Access Historical page.");
    case CommandsPage: return QStringLiteral("Access commands page.");
    case UnlistedClient: return QStringLiteral("Main page requested by an address not listed.");
    case RefusedPassword: return QStringLiteral("*Password do not match*");
    case kKinds: break;
    }
    return QString();
}

QString WebAccessLines::clientLine(const QString& time, const QString& address, int count)
{
    return time + kIpStart + address + kIpEnd + QStringLiteral(" requested webpage [CS]") + QString::number(count) +
           QStringLiteral("[CE]");
}

QString WebAccessLines::countingLine(Kind kind, const QString& since, qint64 count, const QString& last)
{
    // Framed as an event of its first time, so it reads and reloads as one.
    return QLatin1Char('[') + since + QStringLiteral("] ") + text(kind) + kCounted + QString::number(count) + kLastAt +
           last + QLatin1Char(' ');
}

void WebAccessLines::sync(const QString& time)
{
    const QStringView day = dateOf(time);
    if (seenResets_ == log_.resets() && day == dayText_) return;
    seenResets_ = log_.resets();
    dayText_ = day.toString();
    const QDate date = dt::parseDate(dayText_);
    auto ofTheDay = [&](QStringView stamp) { return ofDay(stamp, dayText_, date); };
    clients_.clear();
    counters_ = {};
    // The last line of an address or of a kind holds its latest count (a day
    // read back from its file and its fallback can hold an earlier one too).
    // Lines of other days are no one's: an ended day's lines kept under their
    // heading belong to it, and the day's own lines may stand before them.
    const QStringList& lines = log_.lines();
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const QString client = clientOf(line);
        if (!client.isNull()) {
            if (ofTheDay(requestTimeOf(line))) clients_.insert(client, log_.idAt(i));
            continue;
        }
        const int counted = line.indexOf(kCounted);
        if (counted < 0 || !line.startsWith(QLatin1Char('[')) || !line.endsWith(QLatin1Char(' '))) continue;
        const int close = line.indexOf(QLatin1String("] "));
        if (close < 0 || close > counted) continue;
        const QStringView head = QStringView(line).mid(close + 2, counted - close - 2);
        const int number = counted + kCounted.size();
        const int lastAt = line.indexOf(kLastAt, number);
        const qint64 count = lastAt < 0 ? -1 : countIn(QStringView(line).mid(number, lastAt - number));
        if (count < 0 || !ofTheDay(QStringView(line).mid(1, close - 1))) continue;
        for (int kind = 0; kind < kKinds; ++kind) {
            if (head != text(Kind(kind))) continue;
            counters_[kind] = {log_.idAt(i), count, line.mid(1, close - 1)};
            break;
        }
    }
}

bool WebAccessLines::counted(Kind kind, const QString& time)
{
    sync(time);
    Counter& counter = counters_[kind];
    const int at = log_.indexOf(counter.id);
    if (at >= 0) {
        if (counter.count < std::numeric_limits<qint64>::max()) ++counter.count;
        log_.replaceAt(at, countingLine(kind, counter.since, counter.count, time));
        return true;
    }
    if (log_.bytes() < kListedBytes) return false;
    counter.count = 1;
    counter.since = time;
    log_.append(countingLine(kind, time, 1, time));
    counter.id = log_.idAt(int(log_.lines().size()) - 1);
    return true;
}

bool WebAccessLines::renewClient(const QString& address, const QString& time)
{
    sync(time);
    const auto found = clients_.constFind(address);
    const int at = found == clients_.cend() ? -1 : log_.indexOf(*found);
    if (at < 0) return false;
    const QString& line = log_.lines()[at];
    const int cs = line.indexOf(QLatin1String("[CS]"));
    const int ce = line.indexOf(QLatin1String("[CE]"));
    const QStringView countText = cs >= 0 && ce >= cs + 4 ? QStringView(line).mid(cs + 4, ce - cs - 4) : QStringView();
    const qint64 count = countIn(countText);
    if (count < 0 || count > std::numeric_limits<int>::max())
        throw WebFailure(QStringLiteral("'%1' is not a valid integer value").arg(countText));
    // Moved to the end: two small changes for the window to show, not a new log.
    log_.removeAt(at);
    log_.append(clientLine(time, address, count == std::numeric_limits<int>::max() ? int(count) : int(count) + 1));
    clientLogged(address);
    return true;
}

void WebAccessLines::clientLogged(const QString& address)
{
    clients_.insert(address, log_.idAt(int(log_.lines().size()) - 1));
}
