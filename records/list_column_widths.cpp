/*
 * Keeps each column's widest cell width. A fit measures only the rows added since the previous one
 * and starts over when the column count changes or rows shrink. Titles are measured in full on
 * every fit.
 */
#include "records/list_column_widths.h"

#include <algorithm>

#include "records/string_grid.h"

void ListColumnWidths::fit(const StringGrid& titles, const StringGrid& rows, const Measure& measure)
{
    const int columns = rows.ColCount();
    // An empty grid gives -1 here, which triggers the restart branch and skips the measuring loop.
    const int filled = rows.RowCount() - 1;   // the last row is always the empty one
    if (columns != widest_.size() || filled < measuredRows_) {
        widest_.fill(0, columns);
        measuredRows_ = 0;
    }
    for (int r = measuredRows_; r < filled; ++r)
        for (int c = 0; c < columns; ++c) widest_[c] = std::max(widest_[c], measure(rows.cell(c, r).left(kMeasuredLength)));
    measuredRows_ = std::max(measuredRows_, filled);
    // The title row is rewritten before each row: measured whole every time.
    titles_.fill(0, columns);
    for (int c = 0; c < columns && c < titles.ColCount(); ++c)
        for (int r = 0; r < titles.RowCount(); ++r) titles_[c] = std::max(titles_[c], measure(titles.cell(c, r).left(kMeasuredLength)));
}

int ListColumnWidths::width(int column) const
{
    if (column < 0 || column >= widest_.size()) return default_;
    // For example, with default 50, widest cell 80, title 30 and margin 8, the width is max(50,
    // 88) = 88.
    return std::max(default_, std::max(widest_[column], titles_.value(column)) + margin_);
}
