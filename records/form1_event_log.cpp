#include <QFile>
#include "core/atomic_file.h"

#include "core/clock.h"
#include "core/form1.h"
#include "core/text_codec.h"
#include "records/csv_file.h"

void TForm1::LogEvent(const QString& text)
{
    Memo1.append(BoundedEventLine(QLatin1Char('[') + dt::dateTimeText(platform_.clock->now()) + QStringLiteral("] ") +
                                  text + QLatin1Char(' ')));
}

QString TForm1::JoinEventLog() const
{
    // The two characters backslash and n, so the text can stand in JSON.
    QString joined;
    for (const QString& line : Memo1.lines()) joined += line + QStringLiteral("\\n");
    return joined;
}

void TForm1::SaveEventLog()
{
    if (EventLogName.isEmpty()) return;
    QString content;
    for (const QString& line : Memo1.lines()) content += line + QStringLiteral("\r\n");
    // Written aside and renamed, so a power cut never leaves half a day's log;
    // a failed save keeps the previous file and does not stop the caller.
    const QByteArray bytes = textcodec::encodeFile(content);
    if (writeFileAtomically(EventLogName, bytes)) return;
    // The day's folders went while the program ran (a "Log" that became a
    // file): the lines, the other saves' failures among them, go to the
    // day's fallback file, where they would have gone from the start.
    if (!EventLogFallbackName.isEmpty() && EventLogFallbackName != EventLogName)
        writeFileAtomically(EventLogFallbackName, bytes);
}

namespace {
// A day's event log is read from at most its last 4 MiB, each line of at most
// kEventLineBytes, so a damaged or hostile file never holds up the start.
constexpr qint64 kEventLogReadBytes = 4 << 20;
} // namespace

void TForm1::LoadEventLog()
{
    if (EventLogName.isEmpty()) return;
    QList<QByteArray> raw;
    bool whole = true;
    qint64 unreadEnd = 0;
    if (!csv::readBoundedLines(EventLogName, kEventLogReadBytes, kEventLineBytes, &raw, &whole, &unreadEnd)) return;
    // UTF-8, or Windows-1252 for a file written elsewhere: every byte maps
    // to a character, so a line with stray bytes still loads. The read starts
    // and ends at line ends, so the bound never cuts a character in two.
    const QStringList lines = textcodec::decodeLines(raw.join('\n'));
    // Lines logged before the reload (settings errors, a password that cannot
    // be opened, a file kept aside) come after the day's saved lines.
    Memo1.setLines(lines + Memo1.lines());
    if (!whole) KeepUnreadFile(EventLogName, unreadEnd);
}
