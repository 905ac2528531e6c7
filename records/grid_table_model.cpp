/*
 * Shows a StringGrid read-only in Qt views. Counts and display text are read straight from the
 * referenced grid, which must outlive the model, and refresh() resets the model so that views
 * query it again.
 */
#include "records/grid_table_model.h"

#include "records/string_grid.h"

GridTableModel::GridTableModel(const StringGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {}

int GridTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.RowCount(); }

int GridTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.ColCount(); }

QVariant GridTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
    // The grid takes the column first and the row second.
    return grid_.cell(index.column(), index.row());
}

void GridTableModel::refresh()
{
    beginResetModel();
    endResetModel();
}
