#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// Date-times as the settings and logs keep them: days since 1899-12-30,
// the fraction being the time of day.
using TDateTime = double;

namespace dt {

QDate epoch();
TDateTime fromDateTime(const QDateTime& value);
TDateTime fromDate(const QDate& date);
TDateTime fromTime(const QTime& time);   // time of day on day 0
QDateTime toDateTime(TDateTime value);
QDate toDate(TDateTime value);
QTime toTime(TDateTime value);           // rounded to the millisecond
TDateTime dateOnly(TDateTime value);
TDateTime timeOnly(TDateTime value);

// The fixed formats that stand for the system's short date and long time.
inline constexpr const char* kDateFormat = "dd/MM/yyyy";
inline constexpr const char* kTimeFormat = "HH:mm:ss";
QString dateText(const QDate& date);
QString timeText(const QTime& time);
QString dateTimeText(const QDateTime& value);   // date, blank, time
QDate parseDate(const QString& text);           // dd/MM/yyyy or d/M/yyyy; invalid when it does not parse

} // namespace dt
