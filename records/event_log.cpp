#include "records/event_log.h"

#include <QHash>

#include "core/text_codec.h"

QString QuotedSetting(const QString& value) { return textcodec::leftChars(value, 40); }

QString BoundedEventLine(const QString& line) { return textcodec::leftUtf8(line, kEventLineBytes); }

QStringList MergedEventLines(const QStringList& own, const QStringList& fallback)
{
    QHash<QString, int> unmatched;
    for (const QString& line : own) ++unmatched[line];
    QStringList merged = own;
    for (const QString& line : fallback) {
        auto it = unmatched.find(line);
        if (it != unmatched.end() && *it > 0)
            --*it;
        else
            merged.append(line);
    }
    return merged;
}

void EventLog::append(const QString& line)
{
    lines_.append(line);
    emit lineAppended(line);
}

void EventLog::clear()
{
    lines_.clear();
    emit reset();
}

void EventLog::setLines(const QStringList& lines)
{
    lines_ = lines;
    emit reset();
}

void EventLog::removeAt(int index)
{
    if (index < 0 || index >= lines_.size()) return;
    lines_.removeAt(index);
    emit lineRemoved(index);
}
