/*
 * Holds the event log's lines next to a sorted list of ids that are never reused, along with a
 * running byte total. Every change updates that total, so bytes() never needs to rescan the lines.
 * Each change emits a signal that says what changed, and a view follows the log through those
 * signals. Free functions bound quoted text and line length, and they merge a day's own file with
 * its fallback.
 */
#include "records/event_log.h"

#include <QHash>
#include <algorithm>
#include <numeric>

#include "core/text_codec.h"

QString QuotedSetting(const QString& value) { return textcodec::leftChars(value, 40); }

QString BoundedEventLine(const QString& line) { return textcodec::leftUtf8(line, kEventLineBytes); }

QStringList MergedEventLines(const QStringList& own, const QStringList& fallback)
{
    // Counts each own line so that equal fallback lines cancel it at most that many times.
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

namespace {
// Each line is counted as its UTF-8 bytes plus CR LF.
qint64 savedSize(const QString& line) { return textcodec::utf8Size(line) + 2; }
} // namespace

int EventLog::indexOf(LineId id) const
{
    // Binary search is possible because ids only ever ascend.
    const auto it = std::lower_bound(ids_.cbegin(), ids_.cend(), id);
    return it != ids_.cend() && *it == id ? int(it - ids_.cbegin()) : -1;
}

void EventLog::append(const QString& line)
{
    lines_.append(line);
    ids_.append(nextId_++);
    bytes_ += savedSize(line);
    emit lineAppended(line);
}

void EventLog::clear()
{
    setLines({});
}

void EventLog::setLines(const QStringList& lines)
{
    lines_ = lines;
    ids_.resize(lines_.size());
    // A reset numbers its lines from nextId_ onwards, so no old id comes back.
    std::iota(ids_.begin(), ids_.end(), nextId_);
    nextId_ += LineId(lines_.size());
    bytes_ = 0;
    for (const QString& line : lines_) bytes_ += savedSize(line);
    ++resets_;
    emit reset();
}

void EventLog::removeAt(int index)
{
    if (index < 0 || index >= lines_.size()) return;
    bytes_ -= savedSize(lines_[index]);
    lines_.removeAt(index);
    ids_.removeAt(index);
    emit lineRemoved(index);
}

void EventLog::replaceAt(int index, const QString& line)
{
    if (index < 0 || index >= lines_.size()) return;
    // Adjusts the total by the size difference instead of recounting all the lines.
    bytes_ += savedSize(line) - savedSize(lines_[index]);
    lines_[index] = line;
    emit lineReplaced(index);
}
