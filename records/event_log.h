#pragma once
#include <QObject>
#include <QStringList>

// A day's event log is read back at the next start in lines of at most this
// many bytes (UTF-8, without the line end); a longer line leaves the day's
// log "not read whole". LogEvent never writes one.
inline constexpr int kEventLineBytes = 2000;
// A start reads a day's event log back from at most its last this many bytes,
// so a damaged or hostile file never holds up the start.
inline constexpr qint64 kEventLogReadBytes = 4 << 20;

// A settings value as an event-log line quotes it: its first 40 characters,
// never half of one. The settings file holds texts of up to 2,047
// characters, and a line repeated at every reconnect must stay short.
QString QuotedSetting(const QString& value);

// A line of the event log cut to kEventLineBytes at a whole character.
QString BoundedEventLine(const QString& line);

// A day's event log from its own file and from its fallback file: the own
// file's lines, then the fallback's lines that the own file does not hold, in
// their order. A run that fell back wrote the own file's lines it had loaded
// into the fallback too; each fallback line is matched with at most one equal
// line of the own file, so a line written twice on purpose stays twice.
QStringList MergedEventLines(const QStringList& own, const QStringList& fallback);

// The event log as a model of its own; the main window's memo is its view.
class EventLog : public QObject {
    Q_OBJECT
public:
    // Every line gets an id that no other line of this log ever gets, so a
    // reader can keep a line's place while others are taken out, and a line
    // gone with a reset is never taken for a new one.
    using LineId = quint64;

    using QObject::QObject;
    const QStringList& lines() const { return lines_; }
    LineId idAt(int index) const { return ids_[index]; }
    // Where the line stands now; -1 when it is gone.
    int indexOf(LineId id) const;
    // The lines' size as a save writes them: UTF-8, each with its CR LF.
    qint64 bytes() const { return bytes_; }
    // How often the log was replaced whole (cleared or set).
    quint64 resets() const { return resets_; }
    // The id the next line gets; every line now in the log has a lower one.
    LineId nextId() const { return nextId_; }
    void append(const QString& line);
    // Takes out one line (the web handler moves a client's counter line to
    // the end this way); an index out of range changes nothing.
    void removeAt(int index);
    // Rewrites one line where it stands, keeping its id; an index out of
    // range changes nothing.
    void replaceAt(int index, const QString& line);
    void clear();
    void setLines(const QStringList& lines);

signals:
    void lineAppended(const QString& line);
    void lineRemoved(int index);    // the line that stood at index is gone
    void lineReplaced(int index);   // the line at index has a new text
    void reset();                   // replaced whole

private:
    QStringList lines_;
    QList<LineId> ids_;   // ascending, one per line
    LineId nextId_ = 0;
    qint64 bytes_ = 0;
    quint64 resets_ = 0;
};
