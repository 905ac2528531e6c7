/*
 * Converts QDate and QTime values to and from day-count doubles, splitting on floor so that a
 * negative value keeps a positive time fraction, and formats them with the fixed texts.
 */
#include "core/datetime.h"
#include <cmath>

namespace dt {

QDate epoch() { return QDate(1899, 12, 30); }

TDateTime fromDate(const QDate& date) { return double(epoch().daysTo(date)); }

// There are 86400000 ms in a day, so 12:00 gives 0.5.
TDateTime fromTime(const QTime& time) { return time.msecsSinceStartOfDay() / 86400000.0; }

TDateTime fromDateTime(const QDateTime& value) { return fromDate(value.date()) + fromTime(value.time()); }

QDate toDate(TDateTime value) { return epoch().addDays(qint64(std::floor(value))); }

QTime toTime(TDateTime value)
{
    // Floor, not truncation: -0.25 gives day -1 (1899-12-29) and fraction 0.75, which is 18:00.
    double frac = value - std::floor(value);
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    // A fraction just under 1 rounds to 86400000 ms, which QTime rejects, so it is clamped to
    // 23:59:59.999.
    if (ms >= 86400000) ms = 86399999;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime toDateTime(TDateTime value) { return QDateTime(toDate(value), toTime(value)); }

TDateTime dateOnly(TDateTime value) { return std::floor(value); }

TDateTime timeOnly(TDateTime value) { return value - std::floor(value); }

QString dateText(const QDate& date) { return date.toString(QString::fromLatin1(kDateFormat)); }

QString timeText(const QTime& time) { return time.toString(QString::fromLatin1(kTimeFormat)); }

QString dateTimeText(const QDateTime& value) { return dateText(value.date()) + QLatin1Char(' ') + timeText(value.time()); }

// Also without leading zeros ("1/2/2020"), as other systems' short date
// format or a hand edit writes it; "d" and "M" read two digits too.
QDate parseDate(const QString& text) { return QDate::fromString(text.trimmed(), QStringLiteral("d/M/yyyy")); }

} // namespace dt
