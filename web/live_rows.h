#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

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

// Pairs each basic row with the computed row of the same record time (the
// two lists may be out of step after a restart or an option switched
// mid-day): the same row number when its time matches, else the nearest row
// of that time; -1 when the computed list has none.
class ComputedRows {
public:
    explicit ComputedRows(const StringGrid& computed) : computed_(computed) {}
    int rowFor(const QString& time, int basicRow);
    const StringGrid& grid() const { return computed_; }

private:
    const StringGrid& computed_;
    QHash<QString, QVector<int>> byTime_;   // built at the first row out of step
    bool indexed_ = false;
};

// Appends the element of basic row r to out (with a trailing ","); false when
// the row has no battery voltage and is left out.
bool appendRow(const StringGrid& basic, ComputedRows& computed, int r, const QByteArray* status, QByteArray& out);

// Rows from firstRow up to the basic grid's last, empty row, as one JSON
// array. When any row went out, *marker becomes the row past them.
QByteArray scan(const StringGrid& basic, const StringGrid& computed, int firstRow, const QByteArray* status,
                int* marker);

} // namespace liverows
