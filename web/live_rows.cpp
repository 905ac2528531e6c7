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

bool appendRow(const StringGrid& basic, const StringGrid& computed, int r, const QByteArray* status,
               QByteArray& out)
{
    const QString y = cellValue(basic.cell(5, r));
    if (y.isEmpty()) return false;
    webjson::Object element;
    element.add("Y", y).add("Z", computed.cell(2, r));
    if (status) element.add("S", *status);
    element.add("T", paddedTime(basic.cell(0, r)));
    out += element.text();
    out += ',';
    return true;
}

QByteArray scan(const StringGrid& basic, const StringGrid& computed, int firstRow, const QByteArray* status,
                int* marker)
{
    QByteArray out;
    int delivered = 0;
    for (int r = qMax(0, firstRow); r < basic.RowCount() - 1; ++r)
        if (appendRow(basic, computed, r, status, out)) ++delivered;
    if (delivered > 0 && marker) *marker = basic.RowCount() - 1;
    out.chop(1);
    if (out.isEmpty() && status) out = webjson::Object().add("S", *status).text();
    return "[" + out + "]";
}

} // namespace liverows
