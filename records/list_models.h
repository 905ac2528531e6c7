#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/value_index.h"
#include "records/string_grid.h"

// A row of the Basic Variables list; for the title row Time and Day are empty
// and Values hold the fifteen labels.
struct VAR {
    QString Time;
    QString Day;
    QString Values[Basic::SummedCount];
};

// A row of the Computed Variables list; for the title row Values hold the nine labels.
struct VAR_COMP {
    QString Time;
    QString Day;
    QString Values[9];
};

// One list of records: a title row above the rows, a caption and the
// "Lines = n" text. The rows are the day's data store: the recorder adds them,
// the log writers dump them and the web replies read them. A model only;
// windows show it and follow changed().
class ListModel : public QObject {
    Q_OBJECT
public:
    ListModel(int columns, const QString& designCaption, QObject* parent = nullptr);

    StringGrid Grid;       // filled rows, oldest first, then always one empty row
    StringGrid NameGrid;   // the title row, as many columns as Grid
    QString Caption;
    QString Label1;        // "Lines = " + filled rows

    int columns() const { return columns_; }
    int filledRows() const { return Grid.RowCount() - 1; }

    // No filled row; the fixed column count again.
    void Clear();
    void setCaption(const QString& caption);
    // Call after a reader filled Grid itself (csv::loadGrid): the title row
    // follows the grid and the line count is shown.
    void rowsLoaded();

signals:
    void changed();

protected:
    void setTitles(const QStringList& titles);   // the title row from column 0
    void addCells(const QStringList& cells);     // into the empty last row, then one new empty row
    void followGrid();
    void showLineCount();

private:
    int columns_;
};

class TVariablesList : public ListModel {
    Q_OBJECT
public:
    explicit TVariablesList(QObject* parent = nullptr);
    void SetHeader(const VAR& labels);   // "date", then the fifteen labels
    void AddRow(const VAR& row);         // caption "Day = " + Day; Time, then the values
};

class TComputedList : public ListModel {
    Q_OBJECT
public:
    explicit TComputedList(QObject* parent = nullptr);
    void SetHeader(const VAR_COMP& labels);
    void AddRow(const VAR_COMP& row);
};

// The lines of the month's energy log.
class TListEnergy : public ListModel {
    Q_OBJECT
public:
    explicit TListEnergy(QObject* parent = nullptr);
    void SetHeader();   // the fixed titles
};
