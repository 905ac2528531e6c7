#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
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

namespace {

// Writes a day's lines whole to its own file, or to its fallback when the own
// file cannot be written; false when neither took them. Written aside and
// renamed, so a power cut never leaves half a day's log; a failed save keeps
// the previous file and does not stop the caller. `fallbackHeld`: the lines
// hold every line of the fallback file (or there is none).
bool writeDayEventLog(const QStringList& lines, const QString& name, const QString& fallback, bool& fallbackHeld)
{
    QString content;
    for (const QString& line : lines) content += line + QStringLiteral("\r\n");
    const QByteArray bytes = textcodec::encodeFile(content);
    const bool separate = !fallback.isEmpty() && fallback != name;
    if (writeFileAtomically(name, bytes)) {
        // The day's file now holds the fallback's lines too: one file again.
        if (separate && fallbackHeld) QFile::remove(fallback);
        return true;
    }
    // The day's file cannot be written (its folders gone, a folder at its
    // name): the lines, the other saves' failures among them, go to the day's
    // fallback file. A fallback whose lines they do not hold stays as it is.
    if (!separate || (!fallbackHeld && QFileInfo::exists(fallback))) return false;
    if (!writeFileAtomically(fallback, bytes)) return false;
    fallbackHeld = true;
    return true;
}

// A log saved as UTF-16 (an editor's "Unicode") holds its line ends in two
// bytes each, so it is decoded before it is split; the bounds are those of
// the 8-bit log. The part read starts one unit before the last
// kEventLogReadBytes, at a whole unit, and the line that unit is in is passed
// over: it began before the part.
bool readUtf16Lines(const QString& name, textcodec::Form form, QStringList* lines, bool* whole)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 tail = f.size() - kEventLogReadBytes;
    const qint64 from = tail > 2 ? ((tail + 1) & ~qint64(1)) - 2 : 0;
    const QByteArray bytes = f.seek(from) ? f.readAll() : QByteArray();
    bool all = from == 0 && f.error() == QFileDevice::NoError;
    QStringList read = textcodec::decodeLines(bytes, form);
    if (from > 0 && !read.isEmpty()) read.removeFirst();
    for (const QString& line : std::as_const(read)) {
        if (textcodec::leftUtf8(line, kEventLineBytes).size() < line.size())
            all = false;
        else
            lines->append(line);
    }
    *whole = all;
    return true;
}

// The lines of one of the day's event-log files; false when it is missing or
// cannot be read. A file not read whole is kept beside itself first.
bool readEventLogFile(TForm1& form, const QString& name, QStringList* lines)
{
    QFile head(name);
    const textcodec::Form textForm = textcodec::formOf(head.open(QIODevice::ReadOnly) ? head.read(2) : QByteArray());
    bool whole = true;
    // A UTF-16 file's unread part is not compared with earlier copies: the
    // whole file stands for it.
    QList<csv::Span> unread;
    if (textForm != textcodec::Form::Bytes) {
        if (!readUtf16Lines(name, textForm, lines, &whole)) return false;
    } else {
        QList<QByteArray> raw;
        if (!csv::readBoundedLines(name, kEventLogReadBytes, kEventLineBytes, &raw, &whole, &unread)) return false;
        // The read starts and ends at line ends, so the bound never cuts a
        // character in two; each line is decoded on its own. Every line is
        // given its line end back, so an empty last line stays a line.
        if (!raw.isEmpty()) *lines = textcodec::decodeLines(raw.join('\n') + '\n', textcodec::Form::Bytes);
    }
    if (!whole) form.KeepUnreadFile(name, unread);
    return true;
}

// The lines of the log that neither of its files took go to stderr, each
// once: a save that fails again tells only the lines added since.
void tellUnwrittenLines(TForm1& form)
{
    const EventLog& log = form.Memo1;
    QByteArray told;
    for (int i = 0; i < log.lines().size(); ++i) {
        const EventLog::LineId id = log.idAt(i);
        if (id < form.EventLinesToldBefore ||
            std::binary_search(form.EventLinesTold.cbegin(), form.EventLinesTold.cend(), id))
            continue;
        told += log.lines()[i].toUtf8() + '\n';
    }
    form.EventLinesToldBefore = log.nextId();
    form.EventLinesTold.clear();
    if (told.isEmpty()) return;
    std::fprintf(stderr, "Brackenmoor: event log %s not written; its lines that no file holds:\n%s",
                 qPrintable(form.EventLogName), told.constData());
    std::fflush(stderr);
}

} // namespace

bool TForm1::SaveEventLog()
{
    // An ended day that found no file at midnight goes first, to its own files.
    UnsavedEventLogs.erase(std::remove_if(UnsavedEventLogs.begin(), UnsavedEventLogs.end(),
                                          [](UnsavedEventLog& day) {
                                              return writeDayEventLog(day.lines, day.name, day.fallback,
                                                                      day.fallbackHeld);
                                          }),
                           UnsavedEventLogs.end());
    if (EventLogName.isEmpty()) return true;
    // No save follows an end to try them again: lines that their own day's
    // files still refuse go into the current day's log under a heading rather
    // than being lost. Moved into the memo, they are written once, by this
    // save and any later one alike, and a next run reads them back as the
    // day's; when the day's file fails too, its fallback takes them.
    if (Ending.underWay()) {
        for (const UnsavedEventLog& day : UnsavedEventLogs) {
            LogEvent(QStringLiteral("Lines of ") + dt::dateText(day.day) + QStringLiteral(" that no file took:"));
            // They went to stderr when their day's save failed.
            for (const QString& line : day.lines) {
                Memo1.append(line);
                EventLinesTold.append(Memo1.idAt(int(Memo1.lines().size()) - 1));
            }
        }
        UnsavedEventLogs.clear();
    }
    const bool saved = writeDayEventLog(Memo1.lines(), EventLogName, EventLogFallbackName, EventLogFallbackHeld);
    if (!saved) tellUnwrittenLines(*this);
    return saved;
}

void TForm1::EndEventLogDay(const QDate& ended)
{
    // Lines that neither file took stay with their own day, not in the new
    // day's file: the next save tries them again.
    if (!SaveEventLog())
        UnsavedEventLogs.push_back({ended, Memo1.lines(), EventLogName, EventLogFallbackName, EventLogFallbackHeld});
    Memo1.clear();
}

void TForm1::LoadEventLog()
{
    if (EventLogName.isEmpty()) return;
    QStringList lines;
    bool found = readEventLogFile(*this, EventLogName, &lines);
    // Runs of the day that could not write the day's file wrote its fallback:
    // its lines come in too, each once, so no save of this run drops them.
    if (!EventLogFallbackName.isEmpty() && EventLogFallbackName != EventLogName) {
        QStringList fallback;
        if (readEventLogFile(*this, EventLogFallbackName, &fallback)) {
            lines = MergedEventLines(lines, fallback);
            found = true;
            EventLogFallbackHeld = true;
        } else {
            EventLogFallbackHeld = !QFileInfo::exists(EventLogFallbackName);
        }
    }
    if (!found) return;
    // Lines logged before the reload (settings errors, a password that cannot
    // be opened, a file kept aside) come after the day's saved lines. The
    // files hold the lines read: only the others are told when no save can
    // write them.
    const qsizetype logged = Memo1.lines().size();
    Memo1.setLines(lines + Memo1.lines());
    EventLinesToldBefore = Memo1.nextId() - EventLog::LineId(logged);
    EventLinesTold.clear();
}
