#include <QFile>
#include "core/atomic_file.h"

#include "core/clock.h"
#include "core/form1.h"

void TForm1::LogEvent(const QString& text)
{
    Memo1.append(QLatin1Char('[') + dt::dateTimeText(platform_.clock->now()) + QStringLiteral("] ") + text +
                 QLatin1Char(' '));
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
    QByteArray content;
    for (const QString& line : Memo1.lines()) content += line.toLatin1() + "\r\n";
    // Written aside and renamed, so a power cut never leaves half a day's log;
    // a failed save keeps the previous file and does not stop the caller.
    writeFileAtomically(EventLogName, content);
}

void TForm1::LoadEventLog()
{
    if (EventLogName.isEmpty()) return;
    QFile f(EventLogName);
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return;
    // Latin-1 maps every byte, so a line with stray bytes still loads.
    QStringList lines;
    const QList<QByteArray> raw = f.readAll().split('\n');
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray line = raw[i];
        if (line.endsWith('\r')) line.chop(1);
        if (i == raw.size() - 1 && line.isEmpty()) break;   // after the last line end
        lines << QString::fromLatin1(line);
    }
    // Lines logged before the reload (settings errors, a password that cannot
    // be opened, a file kept aside) come after the day's saved lines.
    Memo1.setLines(lines + Memo1.lines());
}
