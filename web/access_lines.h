#pragma once
#include <QHash>
#include <QString>
#include <array>
#include <limits>

#include "records/event_log.h"

// The event-log lines that web requests make: a page's access line, a
// main-page client's line with its count of requests, a refused command
// password. A LAN host can ask as often as it likes, from as many addresses
// as it likes, so a day's log takes such lines one by one only while it holds
// less than kListedBytes. From then on each kind has one line, stamped with
// the time it began, that counts them and is rewritten where it stands; a
// client that has a line keeps it. A client's line is found by its address
// through an index, never by reading the log. Only lines stamped with the
// request's own day are taken: an ended day's lines that the end kept in
// this day's log under their heading stay that day's, as they were.
class WebAccessLines {
public:
    enum Kind { GaugesPage, HistoricalPage, CommandsPage, UnlistedClient, RefusedPassword, kKinds };
    // Three quarters of what the next start reads back: the rest is left to
    // the program's own lines of the day.
    static constexpr qint64 kListedBytes = kEventLogReadBytes / 4 * 3;

    explicit WebAccessLines(EventLog& log) : log_(log) {}

    // The event text of one access of a kind listed on its own.
    static QString text(Kind kind);
    // A client's line: the request time, the address and its count.
    static QString clientLine(const QString& time, const QString& address, int count);
    // The line that counts a kind: its first counted access at `since`,
    // `count` in all, the last at `last`.
    static QString countingLine(Kind kind, const QString& since, qint64 count, const QString& last);

    // Counts one access at `time` (date, blank, time) on the kind's counting
    // line of that day, and true, once the day's log is full; false while the
    // caller is to log it on its own.
    bool counted(Kind kind, const QString& time);
    // A main-page request of a client that has a line of the request's day:
    // the line goes to the log's end with the request's time and its count
    // raised by one, and true. False when the address has no line of that
    // day. Throws WebFailure when the line's count is no number (only a
    // hand-edited log holds one); the line stays.
    bool renewClient(const QString& address, const QString& time);
    // The log's last line is the address's line, just logged.
    void clientLogged(const QString& address);

private:
    struct Counter {
        EventLog::LineId id = std::numeric_limits<EventLog::LineId>::max();
        qint64 count = 0;
        QString since;
    };
    // After the log was replaced whole (a start reads the day back, midnight
    // clears it) or a request of another day than the last came, its lines
    // are read once for the clients' and counting lines of the day of `time`.
    void sync(const QString& time);

    EventLog& log_;
    quint64 seenResets_ = std::numeric_limits<quint64>::max();
    QString dayText_;   // the date of the time the lines were last read for
    QHash<QString, EventLog::LineId> clients_;
    std::array<Counter, kKinds> counters_;
};
