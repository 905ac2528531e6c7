#pragma once
#include <QDate>
#include <QString>

// The date on which the running totals next get their history line: one
// day, month or year (period 0, 1, 2) after the start date; any other period
// adds nothing. A month or year step that lands on a day its month lacks
// (31 January + 1 month, 29 February + 1 year) gives the last day of that
// month, so the result is always a valid date after the start.
QDate NextResetDate(int period, const QDate& start);

// The dialog's "Next reset" text for that date and period.
QString NextResetText(int period, const QDate& next);
