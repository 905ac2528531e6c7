#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

// A table of texts addressed by column and row, as the list windows and the
// history pages keep their rows. A model only: windows show it.
class StringGrid {
public:
    StringGrid(int cols = 1, int rows = 1) { setSize(cols, rows); }

    int ColCount() const { return cols_; }
    int RowCount() const { return int(rows_.size()); }
    void setColCount(int cols) { setSize(cols, RowCount()); }
    void setRowCount(int rows) { setSize(cols_, rows); }
    void setSize(int cols, int rows);

    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    QStringList row(int row) const;
    void setRow(int row, const QStringList& cells);
    void clear();   // every cell empty, size kept

private:
    int cols_ = 0;
    QVector<QStringList> rows_;
};
