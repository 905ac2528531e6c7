// Bookkeeping of the main page's clients: one event-log line per client
// address with its count of requests, and a polling cycle per request in
// read-on-request mode.
#include "core/form1.h"

#include <limits>

#include "core/clock.h"
#include "web/web_request.h"

namespace {

const QString kIpStart = QStringLiteral("[ipstart]");
const QString kIpEnd = QStringLiteral("[ipend]");

// The address a client line is about, or a null text when the line is no client line.
QString clientOf(const QString& line)
{
    const int start = line.indexOf(kIpStart);
    const int end = line.indexOf(kIpEnd);
    if (start < 0 || end < 0 || end <= start) return QString();
    const int from = start + kIpStart.size();
    return end >= from ? line.mid(from, end - from) : QString();
}

QString clientLine(const QString& time, const QString& address, int count)
{
    return time + kIpStart + address + kIpEnd + QStringLiteral(" requested webpage [CS]") + QString::number(count) +
           QStringLiteral("[CE]");
}

} // namespace

void TForm1::NoteWebClient(const QString& address)
{
    const QString time = WebTime.current(*platform().clock).dateTime;
    if (ReqByWeb.Checked) WakePollThreadForWeb();

    const QStringList& lines = Memo1.lines();
    for (int i = 0; i < lines.size(); ++i) {
        const QString client = clientOf(lines[i]);
        if (client.isNull() || client != address) continue;
        const QString& line = lines[i];
        const int cs = line.indexOf(QLatin1String("[CS]"));
        const int ce = line.indexOf(QLatin1String("[CE]"));
        const QString countText = cs >= 0 && ce >= cs + 4 ? line.mid(cs + 4, ce - cs - 4) : QString();
        bool ok = !countText.isEmpty();
        for (const QChar c : countText) ok = ok && c.isDigit() && c.unicode() < 128;
        const int count = ok ? countText.toInt(&ok) : 0;
        // Only a hand-edited event log can hold a count that is no number.
        if (!ok) throw WebFailure(QStringLiteral("'%1' is not a valid integer value").arg(countText));
        // Moved to the end: two small changes for the window to show, not a new log.
        Memo1.removeAt(i);
        Memo1.append(clientLine(time, address, count == std::numeric_limits<int>::max() ? count : count + 1));
        return;
    }
    LogEvent(clientLine(time, address, 1));
}
