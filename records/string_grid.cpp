/*
 * Keeps a rectangular table of strings as rows of equal length; every accessor checks bounds, so a
 * read out of range gives an empty string and such a write is dropped.
 */
#include "records/string_grid.h"

void StringGrid::setSize(int cols, int rows)
{
    cols_ = qMax(0, cols);
    rows_.resize(qMax(0, rows));
    // Pads or trims each row to the column count so that every row holds exactly cols_ cells,
    // which cell() relies on.
    for (QStringList& r : rows_) {
        while (r.size() < cols_) r.append(QString());
        while (r.size() > cols_) r.removeLast();
    }
}

QString StringGrid::cell(int col, int row) const
{
    if (row < 0 || row >= rows_.size() || col < 0 || col >= cols_) return QString();
    return rows_[row][col];
}

void StringGrid::setCell(int col, int row, const QString& text)
{
    if (row < 0 || row >= rows_.size() || col < 0 || col >= cols_) return;
    rows_[row][col] = text;
}

QStringList StringGrid::row(int row) const
{
    return row >= 0 && row < rows_.size() ? rows_[row] : QStringList();
}

void StringGrid::setRow(int row, const QStringList& cells)
{
    // Writes every column: cells missing from the list become empty and extra ones are ignored.
    for (int c = 0; c < cols_; ++c) setCell(c, row, c < cells.size() ? cells[c] : QString());
}

void StringGrid::clear()
{
    for (QStringList& r : rows_)
        for (QString& s : r) s.clear();
}
