#include "records/event_log.h"

#include "core/text_codec.h"

QString QuotedSetting(const QString& value) { return textcodec::leftChars(value, 40); }

QString BoundedEventLine(const QString& line) { return textcodec::leftUtf8(line, kEventLineBytes); }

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
