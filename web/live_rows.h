#pragma once
#include <QByteArray>
#include <QString>

class StringGrid;

// The rows of the day (or of a past day) as the chart pages read them:
// {"Y":battery voltage,"Z":solar power,"T":time} per row, with the status
// text "S" before "T" when one is given.
namespace liverows {

// The value part of a grid cell: the text before its first "[".
QString cellValue(const QString& cell);

// The time of a row with one "0" put in front when it is shorter than 8
// characters (9:05:07 becomes 09:05:07).
QString paddedTime(const QString& time);

// Appends the element of row r to out (with a trailing ","); false when the
// row has no battery voltage and is left out.
bool appendRow(const StringGrid& basic, const StringGrid& computed, int r, const QByteArray* status,
               QByteArray& out);

// Rows from firstRow up to the basic grid's last, empty row, as one JSON
// array. When any row went out, *marker becomes the row past them.
QByteArray scan(const StringGrid& basic, const StringGrid& computed, int firstRow, const QByteArray* status,
                int* marker);

} // namespace liverows
