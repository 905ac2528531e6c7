/*
 * Turns the basic and computed grids into the JSON array of the chart pages. scan walks the basic
 * rows up to the trailing empty one. appendRow skips a row whose column 5 value is empty and takes
 * Z from column 2 of the computed row that ComputedRows pairs by time. ComputedRows tries the same
 * row number first and builds its time index only at the first miss, once per scan.
 */
#include "web/live_rows.h"

#include "records/string_grid.h"
#include "web/json_text.h"

namespace liverows {

QString cellValue(const QString& cell)
{
    const int bracket = cell.indexOf(QLatin1Char('['));
    return bracket < 0 ? cell : cell.left(bracket);
}

QString paddedTime(const QString& time) { return time.size() < 8 ? QLatin1Char('0') + time : time; }

int ComputedRows::rowFor(const QString& time, int basicRow)
{
    // The last grid row is the loader's empty one and is never matched.
    const int filled = computed_.RowCount() - 1;
    if (basicRow < filled && computed_.cell(0, basicRow) == time) return basicRow;
    if (!indexed_) {
        for (int r = 0; r < filled; ++r) byTime_[computed_.cell(0, r)].append(r);
        indexed_ = true;
    }
    const auto it = byTime_.constFind(time);
    if (it == byTime_.constEnd()) return -1;
    // On a tie the earlier listed row wins: for basic row 10 with that time at rows 8 and 12, row
    // 8 is chosen.
    int best = it->first();
    for (int r : *it)
        if (qAbs(r - basicRow) < qAbs(best - basicRow)) best = r;
    return best;
}

bool appendRow(const StringGrid& basic, ComputedRows& computed, int r, const QByteArray* status, QByteArray& out)
{
    const QString y = cellValue(basic.cell(5, r));
    if (y.isEmpty()) return false;
    const QString time = basic.cell(0, r);
    const int paired = computed.rowFor(time, r);
    webjson::Object element;
    element.add("Y", y).add("Z", paired < 0 ? QString() : computed.grid().cell(2, paired));
    if (status) element.add("S", *status);
    element.add("T", paddedTime(time));
    out += element.text();
    out += ',';
    return true;
}

QByteArray scan(const StringGrid& basic, const StringGrid& computed, int firstRow, const QByteArray* status,
                int* marker)
{
    QByteArray out;
    int delivered = 0;
    ComputedRows paired(computed);
    for (int r = qMax(0, firstRow); r < basic.RowCount() - 1; ++r)
        if (appendRow(basic, paired, r, status, out)) ++delivered;
    if (delivered > 0 && marker) *marker = basic.RowCount() - 1;
    // Drops the trailing comma; when nothing was appended, it does nothing.
    out.chop(1);
    if (out.isEmpty() && status) out = webjson::Object().add("S", *status).text();
    return "[" + out + "]";
}

} // namespace liverows
